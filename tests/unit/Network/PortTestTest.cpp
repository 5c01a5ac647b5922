// The port accessibility test against an in-process peer on loopback: the results, the report
// lines and the final message, and the indicators' icons.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/printf.h>

#include "LoopbackHttp.h"
#include "PortPeer.h"
#include "Tools/Hostwarden/Network/PortTest.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/SystemTools.h"

namespace {

namespace net = kv::net;
using porttest::PeerMode;
using porttest::PortPeer;

// Short waits where the texts do not show them.
hw::PortTestTimeouts Short() {
  hw::PortTestTimeouts t;
  t.udpReceiveMs = 400;
  // In the "HELLO" flood a datagram comes about every 50 ms, so the 400 ms receive wait does not
  // run out and this total has to end the test.
  t.udpTotalMs = 1200;
  // The TCP report lines print this wait in whole seconds: 1000 gives the "within 1 seconds" that
  // the cases below expect.
  t.tcpDeadlineMs = 1000;
  return t;
}

std::string Line(const char* format, const std::string& address, int port) {
  // The formats use %u, so a negative port appears wrapped: -1 reads 4294967295 in the expected
  // line.
  return fmt::sprintf(format, address, static_cast<unsigned>(port));
}

class PortTest : public ::testing::Test {
 protected:
  // As a fixture member it is there before a test body opens its first socket and goes only after
  // the body's sockets have closed.
  loopback::SocketLibrary m_Library;
};

TEST_F(PortTest, UdpPortByWhatThePeerDoes) {
  struct Case {
    PeerMode mode;
    int result;
    const char* line;   // the report line, empty for none
    const char* reply;  // what the peer got back
  };
  const Case cases[] = {
      {PeerMode::Ping, hw::kPortAccessible, "", "PONG"},
      {PeerMode::HelloThenPing, hw::kPortAccessible, "", "PONG"},
      {PeerMode::Silent, hw::kPortNoPing, "- Timed out waiting for data on %s:%u:UDP \r\n", ""},
      {PeerMode::WrongReply, hw::kPortNoPing, "- Timed out waiting for data on %s:%u:UDP \r\n", ""},
      // Datagrams that are not "PING" cannot hold the test beyond its total wait.
      {PeerMode::HelloFlood, hw::kPortNoPing, "- Timed out waiting for data on %s:%u:UDP \r\n", ""},
  };
  for (const Case& c : cases) {
    // The helper has closed its own socket again when it returns, so the tested function can bind
    // the port. It gives 0 when it could not bind one.
    const int port = porttest::FreeUdpPort();
    ASSERT_NE(port, 0);
    // The line already there shows that a failure is appended to the report and a success leaves
    // the report as it was.
    std::string report = "earlier line\r\n";
    PortPeer peer(c.mode);
    // The request callback starts the peer's thread, which sends to the port just bound. For Ping
    // the tested side reads "PING", answers "PONG" and returns kPortAccessible; for WrongReply it
    // reads "PANG", sends no answer and waits until its time is up.
    EXPECT_EQ(hw::TestUdpPort("localhost", port, report, peer.Request(), Short()), c.result) << int(c.mode);
    const std::string line = *c.line ? Line(c.line, "localhost", port) : "";
    EXPECT_EQ(report, "earlier line\r\n" + line) << int(c.mode);
    EXPECT_EQ(peer.Requests(), std::vector<std::string>{"udp " + std::to_string(port)});
    // Replies joins the peer's threads before it reads the list, so the answer is complete.
    // Joining does not set the stop flag, so the flood case first finishes its 200 sends, about
    // ten seconds in all.
    EXPECT_EQ(peer.Replies(), std::vector<std::string>{c.reply}) << int(c.mode);
  }
}

// The modes separate two kinds of failure: data other than "PING" or a closed connection counts as
// no ping, while no connection, or one that stays open without sending, counts as not reached.
TEST_F(PortTest, TcpPortByWhatThePeerDoes) {
  struct Case {
    PeerMode mode;
    int result;
    const char* line;
    const char* reply;
  };
  const Case cases[] = {
      {PeerMode::Ping, hw::kPortAccessible, "", "PONG"},
      // "PING" some time after the connection, in two pieces, still counts.
      {PeerMode::LatePingInPieces, hw::kPortAccessible, "", "PONG"},
      {PeerMode::WrongReply, hw::kPortNoPing, "- Timed out waiting for data on %s:%u:TCP \r\n", ""},
      {PeerMode::CloseAtOnce, hw::kPortNoPing, "- Timed out waiting for data on %s:%u:TCP \r\n", ""},
      // A port nobody reached, and a connection without "PING", report their own lines.
      {PeerMode::Silent, hw::kPortNotReached, "- No connection within 1 seconds on %s:%u:TCP \r\n", ""},
      {PeerMode::ConnectOnly, hw::kPortNotReached, "- No PING within 1 seconds on %s:%u:TCP \r\n", ""},
  };
  for (const Case& c : cases) {
    const int port = porttest::FreeTcpPort();
    ASSERT_NE(port, 0);
    std::string report;
    // The second argument is the TCP mode; the first, for UDP, plays no part here.
    PortPeer peer(PeerMode::Ping, c.mode);
    // LatePingInPieces sends "PI" after about 300 ms and "NG" about 100 ms later, so the whole
    // word is there at roughly 400 ms, inside the 1000 ms deadline. A single read would see only
    // "PI", so the pieces have to be put together.
    EXPECT_EQ(hw::TestTcpPort("localhost", port, report, peer.Request(), Short()), c.result) << int(c.mode);
    EXPECT_EQ(report, *c.line ? Line(c.line, "localhost", port) : "") << int(c.mode);
    EXPECT_EQ(peer.Requests(), std::vector<std::string>{"tcp " + std::to_string(port)});
    // For ConnectOnly the peer reads until the tested side closes the connection, so its empty
    // reply also shows that nothing was sent to it.
    EXPECT_EQ(peer.Replies(), std::vector<std::string>{c.reply}) << int(c.mode);
  }
}

TEST_F(PortTest, ThePartsTimeOutsShowInTheTcpLine) {
  const int port = porttest::FreeTcpPort();
  std::string report;
  PortPeer peer(PeerMode::Ping, PeerMode::Silent);
  // No time-outs are passed, so the defaults apply and the line says 2 seconds where Short() gives
  // 1.
  EXPECT_EQ(hw::TestTcpPort("localhost", port, report, peer.Request()), hw::kPortNotReached);
  EXPECT_EQ(report, Line("- No connection within 2 seconds on %s:%u:TCP \r\n", "localhost", port));
}

TEST_F(PortTest, APortThatCannotBeBoundIsReportedWithoutARequest) {
  // Taken by another socket on every address, or not a port at all.
  net::UniqueSocket udpTaker(net::OpenUdp4Socket());
  // Port 0 lets the system pick a free port, which is read back below. The socket lives to the end
  // of the test and keeps the port taken.
  ASSERT_TRUE(net::BindIpv4(udpTaker.get(), "0.0.0.0", 0));
  const int takenUdp = net::LocalPort(udpTaker.get());
  std::uint16_t takenTcp = 0;
  net::UniqueSocket tcpTaker(net::ListenTcp4("0.0.0.0", 0, 1, &takenTcp));
  ASSERT_TRUE(tcpTaker.valid());

  PortPeer peer;
  // 0 and 70000 lie outside 1 to 65535 and must fail like a taken port. Cut to 16 bits, 70000
  // would become 4464 and a different port would be tested.
  for (const int port : {takenUdp, 0, 70000}) {
    std::string report;
    EXPECT_EQ(hw::TestUdpPort("localhost", port, report, peer.Request(), Short()), hw::kPortBindFailed) << port;
    EXPECT_EQ(report, Line("- Failed binding socket for %s:%u:UDP \r\n", "localhost", port));
  }
  for (const int port : {static_cast<int>(takenTcp), -1}) {
    std::string report;
    EXPECT_EQ(hw::TestTcpPort("localhost", port, report, peer.Request(), Short()), hw::kPortBindFailed) << port;
    EXPECT_EQ(report, Line("- Failed binding socket for %s:%u:TCP \r\n", "localhost", port));
  }
  // One peer served all five attempts, so an empty list shows that binding comes before the
  // request and that a failed bind ends the test there.
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(PortTest, AMultihomeAddressIsBoundAndNamedInTheReport) {
  // Without multihome the configured address is ignored and "localhost" stands in its place.
  EXPECT_EQ(hw::PortTestAddress(false, "127.0.0.1"), "localhost");
  EXPECT_EQ(hw::PortTestAddress(true, "127.0.0.1"), "127.0.0.1");
  const int port = porttest::FreeUdpPort();
  std::string report;
  PortPeer peer;
  EXPECT_EQ(hw::TestUdpPort("127.0.0.1", port, report, peer.Request(), Short()), hw::kPortAccessible);
  EXPECT_EQ(report, "");
  // The report names the address as typed.
  net::UniqueSocket taker(net::OpenUdp4Socket());
  // This bind succeeds only if the tested function has released the port it used a moment ago. The
  // report is still empty at this point, so the next check can compare it whole.
  ASSERT_TRUE(net::BindIpv4(taker.get(), "127.0.0.1", static_cast<std::uint16_t>(port)));
  EXPECT_EQ(hw::TestUdpPort("127.0.0.1", port, report, peer.Request(), Short()), hw::kPortBindFailed);
  EXPECT_EQ(report, Line("- Failed binding socket for %s:%u:UDP \r\n", "127.0.0.1", port));
}

// The game, raw and query ports are UDP, the rcon and web ports TCP. All five get a port number
// even when a flag is off, so the flags alone decide whether the TCP ports are tested.
hw::PortTestPlan FreePlan(bool rcon, bool web) {
  hw::PortTestPlan plan;
  plan.address = "localhost";
  plan.gamePort = porttest::FreeUdpPort();
  plan.rawPort = porttest::FreeUdpPort();
  plan.queryPort = porttest::FreeUdpPort();
  plan.rconPort = porttest::FreeTcpPort();
  plan.webPort = porttest::FreeTcpPort();
  plan.rconEnabled = rcon;
  plan.webEnabled = web;
  return plan;
}

TEST_F(PortTest, EveryPortAnsweringGivesTheSuccessMessage) {
  const hw::PortTestPlan plan = FreePlan(true, true);
  PortPeer peer;
  std::vector<std::pair<hw::PortTestPort, int>> seen;
  const hw::PortTestOutcome outcome = hw::RunPortAccessibilityTest(
      plan, peer.Request(), [&](hw::PortTestPort port, int result) { seen.emplace_back(port, result); }, Short());
  EXPECT_EQ(outcome.results, (hw::PortTestResults{1, 1, 1, 1, 1}));
  const std::vector<std::pair<hw::PortTestPort, int>> expected = {
      {hw::kGamePortTest, 1}, {hw::kRawPortTest, 1}, {hw::kQueryPortTest, 1}, {hw::kRconPortTest, 1}, {hw::kWebPortTest, 1}};
  // The callback must have run for all five ports by the time the call returns, in the same order
  // as the entries of `results`.
  EXPECT_EQ(seen, expected);
  // The peer notes each request as it is made, so this fixes the order as well: three UDP ports,
  // then two TCP ports.
  EXPECT_EQ(peer.Requests(), (std::vector<std::string>{
                                 "udp " + std::to_string(plan.gamePort), "udp " + std::to_string(plan.rawPort),
                                 "udp " + std::to_string(plan.queryPort), "tcp " + std::to_string(plan.rconPort),
                                 "tcp " + std::to_string(plan.webPort)}));
  EXPECT_EQ(outcome.report, "");
  EXPECT_EQ(outcome.messageFlags, kv::sys::mb::kIconInformation);
  EXPECT_EQ(outcome.message, "Success! The specified ports seem to be accessible from outside your local network.");
}

TEST_F(PortTest, DisabledTcpPortsAreNotTestedAndShowGrey) {
  const hw::PortTestPlan plan = FreePlan(false, false);
  PortPeer peer;
  std::vector<std::pair<hw::PortTestPort, int>> seen;
  const hw::PortTestOutcome outcome = hw::RunPortAccessibilityTest(
      plan, peer.Request(), [&](hw::PortTestPort port, int result) { seen.emplace_back(port, result); }, Short());
  EXPECT_EQ(outcome.results, (hw::PortTestResults{1, 1, 1, 0, 0}));
  // A disabled port still reaches the callback, with result 0, so there are five calls but three
  // requests. The assertion also guards the indexing below.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[3], std::make_pair(hw::kRconPortTest, 0));
  EXPECT_EQ(seen[4], std::make_pair(hw::kWebPortTest, 0));
  EXPECT_EQ(peer.Requests().size(), 3u) << "no TCP request";
  EXPECT_EQ(outcome.messageFlags, kv::sys::mb::kIconInformation);
  const std::vector<hw::StatusIcon> icons = hw::PortIndicatorIcons(outcome.results);
  // The icons keep the order of the results, so index 3 is the rcon port and index 4 the web port.
  EXPECT_EQ(icons[3], (hw::StatusIcon{IDC_RCON_PORT_STATUS, IDI_LIGHT_GREY}));
  EXPECT_EQ(icons[4], (hw::StatusIcon{IDC_WEB_PAGE_PORT_STATUS, IDI_LIGHT_GREY}));
}

TEST_F(PortTest, AnUnreachedTcpPortNeverEndsInSuccess) {
  const hw::PortTestPlan plan = FreePlan(true, false);
  PortPeer peer(PeerMode::Ping, PeerMode::Silent);
  // An empty callback is allowed; the results then come back only in the outcome.
  const hw::PortTestOutcome outcome = hw::RunPortAccessibilityTest(plan, peer.Request(), {}, Short());
  // The three UDP ports answer, the rcon port gets kPortNotReached, which is 2, and the disabled
  // web port stays 0. One failure is enough for the warning icon.
  EXPECT_EQ(outcome.results, (hw::PortTestResults{1, 1, 1, 2, 0}));
  const std::string line = Line("- No connection within 1 seconds on %s:%u:TCP \r\n", "localhost", plan.rconPort);
  EXPECT_EQ(outcome.report, line);
  EXPECT_EQ(outcome.messageFlags, kv::sys::mb::kIconWarning);
  // The report stands inside the message. Its line already ends in a line break, so the one that
  // follows makes a blank line before the advice.
  EXPECT_EQ(outcome.message, "The testing of the port was not successful:\r\n\r\n" + line +
                                 "\r\nPlease check that no other application is using these ports and that the ports "
                                 "are accessible through your firewall and router");
}

TEST(PortIndicators, GreyUntestedGreenAccessibleRedOtherwise) {
  // Only 0 and 1 have colours of their own; 2, 6 and 3 stand for the other results and must all
  // come out red.
  const hw::PortTestResults results{0, 1, 2, 6, 3};
  const std::vector<hw::StatusIcon> expected = {
      {IDC_GAME_PORT_STATUS, IDI_LIGHT_GREY},  {IDC_RAW_UDP_PORT_STATUS, IDI_LIGHT_GREEN},
      {IDC_QUERY_PORT_STATUS, IDI_LIGHT_RED},  {IDC_RCON_PORT_STATUS, IDI_LIGHT_RED},
      {IDC_WEB_PAGE_PORT_STATUS, IDI_LIGHT_RED},
  };
  EXPECT_EQ(hw::PortIndicatorIcons(results), expected);
  // The comparison above uses the same names on both sides and would still pass if the resources
  // were renumbered; these checks fix the numbers themselves.
  EXPECT_EQ(IDI_LIGHT_GREY, 132);
  EXPECT_EQ(IDI_LIGHT_GREEN, 113);
  EXPECT_EQ(IDI_LIGHT_RED, 114);
}

// The product's request: one GET of the service's check path with the port, on its own thread.
TEST_F(PortTest, TheRequestAsksTheServiceForThePort) {
  loopback::HttpSink service(loopback::HttpSink::Response(200, "OK", "UDP 7777: pong"));
  ASSERT_TRUE(service.Listening());
  // The base address ends in a slash here and has none in the second half of the test; both must
  // give a path with exactly one slash.
  hw::PortCheckServiceRequest("http://127.0.0.1:" + service.PortText() + "/")("udp", 7777);
  EXPECT_EQ(service.Head().substr(0, service.Head().find("\r\n")), "GET /udp.php?port=7777 HTTP/1.1");
  // The request's own thread ends by itself once it has read the answer; the test's process
  // must not end under it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  loopback::HttpSink tcpService(loopback::HttpSink::Response(200, "OK", ""));
  // The request is called directly here, not through the function that starts a thread for it, so
  // no pause is needed afterwards.
  hw::RequestPortCheck("http://127.0.0.1:" + tcpService.PortText(), "tcp", 27020);
  EXPECT_EQ(tcpService.Head().substr(0, tcpService.Head().find("\r\n")), "GET /tcp.php?port=27020 HTTP/1.1");
}

}  // namespace
