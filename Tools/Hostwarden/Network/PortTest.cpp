// The port accessibility test.
#include "Tools/Hostwarden/Network/PortTest.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "Core/IO/URLLoader.h"
#include "Core/Net/Ipv4Address.h"
#include "Core/Net/Socket.h"
#include "Tools/Hostwarden/Network/PortCheckEndpoint.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/DebugTrace.h"
#include "Win32Toolbox/SystemTools.h"

namespace hw {

namespace net = kv::net;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Finds out whether server ports can be reached from outside by opening each one here, asking the
// service to contact it and waiting for its PING. RunPortAccessibilityTest takes the ports one
// after another through TestUdpPort and TestTcpPort, which share a pattern: start the socket
// library, open and bind, send the request, then wait against a steady-clock limit. The request
// has to follow the bind, and for TCP the listen, because the service may answer at once. Failures
// add a line to one shared report, and the final message depends on whether that report is empty.
constexpr std::size_t kBufferBytes = 512;
constexpr char kPing[4] = {'P', 'I', 'N', 'G'};
constexpr char kPong[4] = {'P', 'O', 'N', 'G'};
constexpr unsigned kRequestTotalSeconds = 30;
constexpr std::size_t kMaxRequestAnswerBytes = 4096;

// The socket library for the span of one port's test.
class SocketLibraryScope {
 public:
  SocketLibraryScope() : m_Started(net::SocketLibraryStartup(2, 2)) {}
  ~SocketLibraryScope() {
    // Only a successful startup is paired with a cleanup; an unmatched one would upset the
    // library's count of users.
    if (m_Started) net::SocketLibraryCleanup();
  }
  // A copy would run the cleanup twice for one startup.
  SocketLibraryScope(const SocketLibraryScope&) = delete;
  SocketLibraryScope& operator=(const SocketLibraryScope&) = delete;
  bool Started() const { return m_Started; }

 private:
  bool m_Started;
};

unsigned MillisecondsUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  // A passed deadline gives 0, not a negative number that would turn into a huge unsigned wait.
  // Less than one whole millisecond left also counts as 0.
  return left > 0 ? static_cast<unsigned>(left) : 0;
}

// Listeners bind to the address when it is a dotted IPv4 address, else to every local address.
std::string BindAddressFor(const std::string& address) {
  // The "localhost" of PortTestAddress is not dotted, so it listens on every interface and not
  // just on loopback, where a check from outside could not arrive.
  return kv::IsValidIpv4Address(address) ? address : std::string("0.0.0.0");
}

// Has to be asked before a port is narrowed to 16 bits, where 65537 would quietly become port 1.
bool IsPortNumber(int port) { return port >= 1 && port <= 65535; }

void AddLine(std::string& report, const char* format, const std::string& address, int port) {
  // The format must take a %s for the address and then a %u for the port.
  report += fmt::sprintf(format, address, static_cast<unsigned>(port));
}

// "2 seconds", "0.5 seconds".
std::string SecondsText(unsigned milliseconds) { return fmt::format("{:g} seconds", milliseconds / 1000.0); }

}  // namespace

void RequestPortCheck(const std::string& serviceBase, std::string_view protocol, int port) {
  // Any protocol text other than "tcp" asks for the UDP check.
  const std::string_view path = protocol == "tcp" ? kTcpCheckPath : kUdpCheckPath;
  kv::URLLoader loader;
  loader.SetConnectTimeout(kPortCheckConnectTimeoutSeconds);
  loader.SetTimeout(kRequestTotalSeconds);
  loader.SetMaxResponseBytes(kMaxRequestAnswerBytes);
  // The answer is not used: the listener's result is what counts.
  (void)loader.Load(PortCheckUrl(serviceBase, path) + std::to_string(port));
}

PortCheckRequest PortCheckServiceRequest(const std::string& serviceBase) {
  // The thread gets its own string made from protocol, because the viewed text need not outlive
  // this call.
  return [serviceBase](std::string_view protocol, int port) {
    try {
      // "Port Checking Thread": takes values only and ends by itself.
      std::thread([serviceBase, protocol = std::string(protocol), port] {
        RequestPortCheck(serviceBase, protocol, port);
      }).detach();
    } catch (const std::system_error& e) {
      // The failure goes no further than the log: the test keeps listening, and the port then
      // fails through its own time-out.
      kv::Log(kv::CODEERROR, kv::e_Hostwarden, "Could not start the port checking thread: %s", e.what());
    }
  };
}

std::string PortTestAddress(bool multihomeChecked, const std::string& multihomeAddress) {
  return multihomeChecked ? multihomeAddress : std::string("localhost");
}

int TestUdpPort(const std::string& address, int port, std::string& report, const PortCheckRequest& request,
                const PortTestTimeouts& timeouts) {
  // Declared before the socket so that it is destroyed after it; the socket must be closed while
  // the library is still up.
  SocketLibraryScope library;
  if (!library.Started()) {
    AddLine(report, "- Failed initializing Winsock for %s:%u:UDP \r\n", address, port);
    return kPortSocketLibraryFailed;
  }
  net::UniqueSocket s(net::OpenUdp4Socket());
  if (!s) {
    AddLine(report, "- Failed creating new socket for %s:%u:UDP \r\n", address, port);
    return kPortSocketFailed;
  }
  net::SetReceiveTimeout(s.get(), timeouts.udpReceiveMs);
  if (!IsPortNumber(port) || !net::BindIpv4(s.get(), BindAddressFor(address), static_cast<std::uint16_t>(port))) {
    AddLine(report, "- Failed binding socket for %s:%u:UDP \r\n", address, port);
    return kPortBindFailed;
  }
  if (request) request("udp", port);

  // Each datagram is waited for at most the receive time-out, and all of them together at most
  // the total: datagrams other than "PING" cannot hold the test.
  const auto end = SteadyClock::now() + std::chrono::milliseconds(timeouts.udpTotalMs);
  for (;;) {
    // With the default limits a silent port fails after 1600 ms. If stray datagrams have used up
    // 7000 of the 8000 ms, the next wait is only 1000 ms.
    const unsigned wait = std::min(timeouts.udpReceiveMs, MillisecondsUntil(end));
    char buffer[kBufferBytes] = {};
    std::uint32_t from = 0;
    std::uint16_t fromPort = 0;
    const int n = wait == 0 || net::WaitReadable(s.get(), wait) != 1
                      ? -1
                      : net::ReceiveDatagram(s.get(), buffer, sizeof buffer, &from, &fromPort);
    // A receive error ends the test just as a time-out does, with the same line and result.
    if (n < 0) {
      AddLine(report, "- Timed out waiting for data on %s:%u:UDP \r\n", address, port);
      return kPortNoPing;
    }
    // Only the first four bytes are compared, so a longer datagram that starts with PING counts
    // too. A shorter or different one goes back to waiting.
    if (n >= 4 && std::memcmp(buffer, kPing, 4) == 0) {
      // The arrival of PING already proves that the port is reachable, so the outcome of sending
      // PONG does not affect the result.
      net::SendDatagram(s.get(), kPong, sizeof kPong, from, fromPort);
      return kPortAccessible;
    }
  }
}

int TestTcpPort(const std::string& address, int port, std::string& report, const PortCheckRequest& request,
                const PortTestTimeouts& timeouts) {
  SocketLibraryScope library;
  if (!library.Started()) {
    AddLine(report, "- Failed initializing Winsock for %s:%u:TCP \r\n", address, port);
    return kPortSocketLibraryFailed;
  }
  net::UniqueSocket listener(net::OpenTcp4Socket());
  if (!listener) {
    AddLine(report, "- Failed creating new socket for %s:%u:TCP \r\n", address, port);
    return kPortSocketFailed;
  }
  // A connection can vanish between the wait and the accept; on a non-blocking listener the accept
  // then returns instead of holding the test past its deadline.
  if (!net::SetBlocking(listener.get(), false)) kv::DebugTrace("ioctlsocket failed");
  if (!IsPortNumber(port) ||
      !net::BindIpv4(listener.get(), BindAddressFor(address), static_cast<std::uint16_t>(port))) {
    AddLine(report, "- Failed binding socket for %s:%u:TCP \r\n", address, port);
    return kPortBindFailed;
  }
  if (!net::ListenOn(listener.get(), 3)) {
    AddLine(report, "- Failed listening on %s:%u:TCP \r\n", address, port);
    return kPortNotReached;
  }
  if (request) request("tcp", port);

  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeouts.tcpDeadlineMs);
  net::UniqueSocket peer;
  while (!peer) {
    const unsigned left = MillisecondsUntil(deadline);
    // Only an error or the passed deadline gives up. A wait that returns 0 goes on to an accept
    // that yields no peer, and the loop checks the time left again.
    if (left == 0 || net::WaitReadable(listener.get(), left) < 0) {
      report += fmt::sprintf("- No connection within %s on %s:%u:TCP \r\n", SecondsText(timeouts.tcpDeadlineMs),
                             address, static_cast<unsigned>(port));
      return kPortNotReached;
    }
    peer.reset(net::AcceptConnection(listener.get()));
  }
  // Only the first connection is examined, so the listener is closed at once and takes no others.
  listener.reset();
  net::SetBlocking(peer.get(), false);

  // "PING" may come in pieces and some time after the connection: wait for it until the deadline.
  std::string received;
  for (;;) {
    // The deadline is the one the accept used: with 2000 ms in all, a connection made after 1500
    // ms leaves 500 ms for its PING.
    const unsigned left = MillisecondsUntil(deadline);
    if (left == 0) {
      report += fmt::sprintf("- No PING within %s on %s:%u:TCP \r\n", SecondsText(timeouts.tcpDeadlineMs), address,
                             static_cast<unsigned>(port));
      return kPortNotReached;
    }
    const int ready = net::WaitReadable(peer.get(), left);
    if (ready == 0) continue;
    char buffer[kBufferBytes] = {};
    const int n = ready < 0 ? -1 : net::ReceiveSome(peer.get(), buffer, sizeof buffer);
    // A time-out error on a socket reported as readable means no data yet, not a broken
    // connection, so the wait goes on until the deadline.
    if (n < 0 && ready > 0 && net::IsTimeoutError(net::LastSocketError())) continue;
    if (n <= 0) break;  // closed, or failed
    received.append(buffer, static_cast<std::size_t>(n));
    // Compares only as many bytes as have come, up to four: "PI" matches so far and waits for the
    // rest, while "GE" fails at once without using up the deadline.
    const std::size_t compared = std::min<std::size_t>(received.size(), sizeof kPing);
    if (std::memcmp(received.data(), kPing, compared) != 0) break;  // something else
    if (received.size() < sizeof kPing) continue;
    net::SendSome(peer.get(), kPong, sizeof kPong);
    // The peer closes first where it does so promptly, so that this port is free for the next
    // test at once (the side that closes first holds the port for a while).
    const auto closeBy = SteadyClock::now() + std::chrono::milliseconds(timeouts.tcpCloseWaitMs);
    // Reads and discards what the peer still sends until it closes. The limit covers the whole
    // loop, not each read, so a peer that keeps sending cannot prolong it.
    for (unsigned wait; (wait = MillisecondsUntil(closeBy)) > 0 && net::WaitReadable(peer.get(), wait) == 1;) {
      if (net::ReceiveSome(peer.get(), buffer, sizeof buffer) <= 0) break;
    }
    return kPortAccessible;
  }
  // Reached when the peer closed, the receive failed or the first bytes were not PING. A missed
  // deadline has returned above as kPortNotReached.
  AddLine(report, "- Timed out waiting for data on %s:%u:TCP \r\n", address, port);
  return kPortNoPing;
}

PortTestOutcome RunPortAccessibilityTest(const PortTestPlan& plan, const PortCheckRequest& request,
                                         const PortResultCallback& onResult, const PortTestTimeouts& timeouts) {
  PortTestOutcome outcome;
  const auto record = [&](PortTestPort which, int result) {
    // Stored before the callback runs, so the outcome is complete even when no callback was given.
    outcome.results[which] = result;
    if (onResult) onResult(which, result);
  };
  // Each test finishes before record is entered, and the tests never overlap, so their waits add
  // up: with default limits and nobody answering, 3 x 1600 + 2 x 2000 = 8800 ms.
  record(kGamePortTest, TestUdpPort(plan.address, plan.gamePort, outcome.report, request, timeouts));
  record(kRawPortTest, TestUdpPort(plan.address, plan.rawPort, outcome.report, request, timeouts));
  record(kQueryPortTest, TestUdpPort(plan.address, plan.queryPort, outcome.report, request, timeouts));
  // A disabled port adds no line to the report, so it does not stand in the way of the success
  // message.
  record(kRconPortTest,
         plan.rconEnabled ? TestTcpPort(plan.address, plan.rconPort, outcome.report, request, timeouts) : kPortNotTested);
  record(kWebPortTest,
         plan.webEnabled ? TestTcpPort(plan.address, plan.webPort, outcome.report, request, timeouts) : kPortNotTested);

  namespace mb = kv::sys::mb;
  // Success is judged by the report, not by the result codes. Every failing return must therefore
  // add its line, or the message would call the test a success.
  if (outcome.report.empty()) {
    outcome.messageFlags = mb::kIconInformation;
    outcome.message = "Success! The specified ports seem to be accessible from outside your local network.";
  } else {
    outcome.messageFlags = mb::kIconWarning;
    outcome.message = fmt::sprintf(
        "The testing of the port was not successful:\r\n\r\n%s\r\nPlease check that no other application is using "
        "these ports and that the ports are accessible through your firewall and router",
        outcome.report);
  }
  return outcome;
}

int PortIndicatorIcon(int result) {
  if (result == kPortNotTested) return IDI_LIGHT_GREY;
  // All codes other than these two share the red icon, so a new failure code needs no change here.
  return result == kPortAccessible ? IDI_LIGHT_GREEN : IDI_LIGHT_RED;
}

std::vector<StatusIcon> PortIndicatorIcons(const PortTestResults& results) {
  return {
      {IDC_GAME_PORT_STATUS, PortIndicatorIcon(results[kGamePortTest])},
      {IDC_RAW_UDP_PORT_STATUS, PortIndicatorIcon(results[kRawPortTest])},
      {IDC_QUERY_PORT_STATUS, PortIndicatorIcon(results[kQueryPortTest])},
      {IDC_RCON_PORT_STATUS, PortIndicatorIcon(results[kRconPortTest])},
      {IDC_WEB_PAGE_PORT_STATUS, PortIndicatorIcon(results[kWebPortTest])},
  };
}

}  // namespace hw
