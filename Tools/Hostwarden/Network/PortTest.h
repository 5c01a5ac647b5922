#pragma once
// The port accessibility test: for each server port a listener on that port and a request that
// asks the port-check service to reach it from outside; the service sends "PING" and the
// listener answers "PONG". Blocking functions bounded by their time-outs, for a worker: values
// in, values out, each port's result handed to a callback as it comes, and the report text and
// message box kind at the end. The owner's thread shows them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Tools/Hostwarden/Network/PortTestResults.h"

namespace hw {

// One port's result.
enum PortTestResult : int {
  kPortNotTested = 0,
  kPortAccessible = 1,
  kPortNotReached = 2,          // no connection (or no PING on it) in time, or the listen failed
  kPortSocketLibraryFailed = 3,
  kPortSocketFailed = 4,        // the socket could not be created
  kPortBindFailed = 5,          // the port is taken or not a port
  kPortNoPing = 6,              // nothing (UDP), or the peer closed or sent something else (TCP)
};

// The product's bounds; tests may shorten them.
struct PortTestTimeouts {
  unsigned udpReceiveMs = 1600;   // each wait for a datagram
  unsigned udpTotalMs = 8000;     // all waits of one UDP port together (datagrams that are ignored)
  unsigned tcpDeadlineMs = 2000;  // the connection and its "PING" together
  unsigned tcpCloseWaitMs = 250;  // after "PONG": the peer's close, so the port is free again at once
};

// Asks the port-check service to reach `port` over `protocol` ("udp" or "tcp"); returns at once.
using PortCheckRequest = std::function<void(std::string_view protocol, int port)>;

// The product's request: a detached "Port Checking Thread" that loads the service's
// "/udp.php?port=N" or "/tcp.php?port=N" at `serviceBase` through the default route and
// ignores the answer; it ends by itself within its time-outs and touches nothing of the program.
PortCheckRequest PortCheckServiceRequest(const std::string& serviceBase);
// The request itself, blocking (connection within 15 s, the whole request within 30 s).
void RequestPortCheck(const std::string& serviceBase, std::string_view protocol, int port);

// The address the listeners use: "localhost" unless the "Multihome" box is ticked, then the
// multihome field's text as typed. A text that is not a dotted IPv4 address binds the
// listeners to every local address; the report shows the text as it is.
std::string PortTestAddress(bool multihomeChecked, const std::string& multihomeAddress);

// One port over UDP: binds `port`, asks for the check and waits for a "PING" datagram (others
// are ignored), answering "PONG" to its sender. Appends the failure's line to `report`.
int TestUdpPort(const std::string& address, int port, std::string& report, const PortCheckRequest& request,
                const PortTestTimeouts& timeouts = {});
// One port over TCP: listens on `port`, asks for the check, takes one connection and waits for
// its "PING" until the deadline, answering "PONG". Every result but success adds its line to
// `report`, a port nobody reached included.
int TestTcpPort(const std::string& address, int port, std::string& report, const PortCheckRequest& request,
                const PortTestTimeouts& timeouts = {});

// The ports to test, as the window shows them when the test starts.
struct PortTestPlan {
  std::string address;  // PortTestAddress
  int gamePort = 0;
  int rawPort = 0;
  int queryPort = 0;
  int rconPort = 0;
  int webPort = 0;
  bool rconEnabled = false;
  bool webEnabled = false;
};

struct PortTestOutcome {
  PortTestResults results{};
  std::string report;        // one line per port that failed; empty when all tested ones answered
  unsigned messageFlags = 0;  // the message box's icon: information on success, else warning
  std::string message;       // the message box's text
};

// Called on the testing thread after each port, in the order game, raw UDP, query, RCON, web
// page (a port whose "Enable" box is clear gets kPortNotTested without a test).
using PortResultCallback = std::function<void(PortTestPort port, int result)>;

// The whole test: the three UDP ports, then RCON and the web page over TCP when enabled.
PortTestOutcome RunPortAccessibilityTest(const PortTestPlan& plan, const PortCheckRequest& request,
                                         const PortResultCallback& onResult = {},
                                         const PortTestTimeouts& timeouts = {});

// The five port indicators' icons for the results: not tested grey, accessible green, any
// other result red.
int PortIndicatorIcon(int result);
std::vector<StatusIcon> PortIndicatorIcons(const PortTestResults& results);

}  // namespace hw
