// The port-check service: its admission of checks, its reading of the caller and the port, its
// command line, and the service over loopback (callers on addresses of 127.0.0.0/8).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "PortCheckTestSupport.h"
#include "Tools/PortCheck/CallerGate.h"
#include "Tools/PortCheck/PortCheckOptions.h"
#include "Tools/PortCheck/PortCheckServer.h"

namespace {

using portcheck::CallerGate;
using Admission = CallerGate::Admission;

constexpr std::uint32_t kA = 0x0A000001, kB = 0x0A000002;

TEST(CallerGate, OneCheckAtATimeAndTenAMinutePerCaller) {
  std::int64_t now = 10'000;
  // The gate reads time, in milliseconds, only through this function, so the test moves the window
  // by changing now.
  CallerGate gate({}, [&] { return now; });
  EXPECT_EQ(gate.Begin(kA), Admission::Admitted);
  // A caller stays busy from Begin until End. This refusal must not count as a check: the nine
  // admissions in the loop below bring the total to exactly ten.
  EXPECT_EQ(gate.Begin(kA), Admission::Busy);
  EXPECT_EQ(gate.Begin(kB), Admission::Admitted) << "callers are apart";
  gate.End(kA);
  gate.End(kB);
  for (int i = 1; i < 10; ++i) {
    now += 1000;
    ASSERT_EQ(gate.Begin(kA), Admission::Admitted) << i;
    gate.End(kA);
  }
  now += 1000;  // 10 s after the first of ten checks
  EXPECT_EQ(gate.Begin(kA), Admission::RateLimited);
  // The first check was made at 10'000 and leaves the window at 70'000; now is 20'000, so 50'000
  // remain.
  EXPECT_EQ(gate.RetryAfterMs(kA), 50'000);
  EXPECT_TRUE(gate.FirstRefusal(kA));
  EXPECT_FALSE(gate.FirstRefusal(kA)) << "one log line per run of refusals";
  EXPECT_EQ(gate.Begin(kB), Admission::Admitted);
  gate.End(kB);
  now += 50'000;  // the first check leaves the window
  // At 70'000 the first check is exactly 60'000 old and no longer counts, so the window excludes
  // its far edge. The second, made at 11'000, still counts until 71'000, so just one place has
  // come free.
  EXPECT_EQ(gate.Begin(kA), Admission::Admitted);
  gate.End(kA);
  EXPECT_EQ(gate.Begin(kA), Admission::RateLimited) << "the second one has not left yet";
  EXPECT_TRUE(gate.FirstRefusal(kA)) << "a new run after an admission";
}

TEST(CallerGate, CallersWithoutChecksAreForgottenAndTheirNumberIsBounded) {
  std::int64_t now = 10'000;
  CallerGate::Limits limits;
  limits.maxCallers = 2000;
  CallerGate gate(limits, [&] { return now; });
  // Each check is ended at once, so what keeps these callers remembered is the check in their
  // window, not a running one.
  for (std::uint32_t i = 0; i < 2000; ++i) {
    ASSERT_EQ(gate.Begin(kA + i), Admission::Admitted);
    gate.End(kA + i);
  }
  EXPECT_EQ(gate.Begin(kA + 5000), Admission::Full) << "every caller still has a check in the window";
  EXPECT_LE(gate.RememberedCallers(), 2000u);
  now += 60'000;
  EXPECT_EQ(gate.Begin(kA + 5000), Admission::Admitted);
  // The admission at the limit drops the 2000 callers whose checks have expired, leaving just the
  // new one.
  EXPECT_EQ(gate.RememberedCallers(), 1u);
}

TEST(CallerAddressTest, TheForwardedAddressCountsOnlyFromATrustedProxy) {
  const std::uint32_t proxy = 0x7f000003, peer = 0x7f000004;
  const std::set<std::uint32_t> trusted = {proxy};
  struct Case {
    std::uint32_t from;
    const char* forwardedFor;
    std::optional<std::uint32_t> caller;
  };
  // From a trusted proxy the last entry of the header is taken, since entries before it may have
  // been written by the caller itself. An entry that is not a usable IPv4 address gives no caller
  // at all, rather than falling back to the proxy's own address. 0xC6336407 is 198.51.100.7.
  const Case cases[] = {
      {peer, "", peer},
      {peer, "198.51.100.7", peer},  // anyone may send the header
      {proxy, "198.51.100.7", 0xC6336407},
      {proxy, "203.0.113.9, 198.51.100.7", 0xC6336407},  // the address the proxy saw
      {proxy, " 198.51.100.7 ", 0xC6336407},
      {proxy, "", std::nullopt},
      {proxy, "198.51.100.7, unknown", std::nullopt},
      {proxy, "0.0.0.0", std::nullopt},
      {proxy, "2001:db8::1", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(portcheck::CallerAddress(c.from, c.forwardedFor, trusted), c.caller) << c.forwardedFor;
}

TEST(CheckPortTest, OnlyDecimalPortsFromOneTo65535) {
  // Leading zeros are accepted up to five characters in all: "00080" is 80, while "000080" is
  // refused for its length although its value would fit.
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"1", 1},          {"7777", 7777},       {"65535", 65535},     {"00080", 80},
      {"0", std::nullopt}, {"65536", std::nullopt}, {"99999", std::nullopt}, {"", std::nullopt},
      {"-1", std::nullopt}, {"+80", std::nullopt},  {"80 ", std::nullopt},  {"0x50", std::nullopt},
      {"000080", std::nullopt},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(portcheck::ParseCheckPort(text), port) << text;
}

TEST(PortCheckOptionsTest, CommandLine) {
  std::string error;
  // Options take their value either as the next argument or after an equals sign, and a repeated
  // --trust-proxy adds to the set instead of replacing it.
  auto options = portcheck::ParsePortCheckOptions(
      {"--port", "8090", "--bind=127.0.0.1", "--log", "/tmp/pc.log", "--trust-proxy", "10.0.0.1",
       "--trust-proxy=10.0.0.2"},
      error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->settings.port, 8090);
  EXPECT_EQ(options->settings.bindAddress, "127.0.0.1");
  EXPECT_EQ(options->logFile, "/tmp/pc.log");
  EXPECT_EQ(options->settings.trustedProxies, (std::set<std::uint32_t>{0x0A000001, 0x0A000002}));
  EXPECT_FALSE(options->help);

  options = portcheck::ParsePortCheckOptions({}, error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->settings.port, 8080);
  EXPECT_EQ(options->settings.bindAddress, "0.0.0.0");
  EXPECT_TRUE(options->settings.trustedProxies.empty());

  // In order: a port of zero, a missing value, a name where an address is needed, an octet above
  // 255, an empty value, an unknown option and a bare argument. Port 0 is refused here although
  // the settings themselves accept it, as the fixture below shows.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--port", "0"}, {"--port"}, {"--bind", "localhost"}, {"--trust-proxy", "10.0.0.256"}, {"--log="},
           {"--target", "10.0.0.1"}, {"8080"}}) {
    // Cleared so that the text checked below must come from this call and not from the previous
    // one.
    error.clear();
    EXPECT_FALSE(portcheck::ParsePortCheckOptions(bad, error)) << bad[0];
    EXPECT_FALSE(error.empty());
  }
}

// The service on a free port of 127.0.0.1 with a clock of the test's own and short checks.
class PortCheckServiceTest : public ::testing::Test {
 protected:
  // Each test calls this itself, because the trusted proxies must be known before the service
  // starts. Port 0 lets the system choose a free port, which is read back into m_Port for the
  // requests.
  void Start(std::set<std::uint32_t> trustedProxies = {}) {
    portcheck::PortCheckSettings settings;
    settings.bindAddress = "127.0.0.1";
    settings.port = 0;
    settings.trustedProxies = std::move(trustedProxies);
    // The clock reaches into the fixture, so the service must not outlive it; TearDown stops the
    // service while the members still exist.
    settings.clock = [this] { return m_Now.load(); };
    settings.reachBack.boundMs = kBoundMs;
    settings.reachBack.udpResendMs = 200;
    m_Server = std::make_unique<portcheck::PortCheckServer>(settings);
    ASSERT_TRUE(m_Server->Start());
    m_Port = m_Server->GetListeningPort();
    ASSERT_NE(m_Port, 0);
  }
  void TearDown() override {
    if (m_Server) m_Server->Stop();
  }
  // The address in from is the one the request is sent from, and so the one the service sees as
  // its peer. Different loopback addresses thus act as different callers.
  pctest::Answer Get(const std::string& target, const std::string& from, const std::string& headers = {}) {
    return pctest::Get(m_Port, target, from, headers);
  }
  static std::string Check(const char* protocol, std::uint16_t port) {
    return std::string("/") + protocol + ".php?port=" + std::to_string(port);
  }

  static constexpr unsigned kBoundMs = 800;
  loopback::SocketLibrary m_Library;
  // Atomic because the service may read the clock while the test moves it. It stands still unless
  // a test advances it, so the rate limit does not depend on how fast the test runs.
  std::atomic<std::int64_t> m_Now{1'000'000};
  std::unique_ptr<portcheck::PortCheckServer> m_Server;
  std::uint16_t m_Port = 0;
};

TEST_F(PortCheckServiceTest, TellsTheCallerItsAddress) {
  Start();
  const pctest::Answer a = Get("/ip.php", "127.0.0.7");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "127.0.0.7");
  EXPECT_NE(a.head.find("Content-Type: text/plain"), std::string::npos);
  EXPECT_EQ(Get("/index.html", "127.0.0.7").status, 404);
}

TEST_F(PortCheckServiceTest, ReachesBackToTheCallersPortAndSaysWhatHappened) {
  Start();
  struct Case {
    bool udp;
    // An empty reply means that the port receives the ping but stays silent, which gives no_reply
    // once the bound has passed.
    const char* reply;  // the caller port's answer to "PING"
    const char* outcome;
  };
  const Case cases[] = {
      {true, "PONG", "pong"}, {true, "PANG", "bad_reply"}, {true, "", "no_reply"},
      {false, "PONG", "pong"}, {false, "PANG", "bad_reply"}, {false, "", "no_reply"},
  };
  for (const Case& c : cases) {
    pctest::CallerPort caller(c.udp, "127.0.0.5", c.reply);
    ASSERT_NE(caller.Port(), 0);
    const pctest::Answer a = Get(Check(c.udp ? "udp" : "tcp", caller.Port()), "127.0.0.5");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, std::string(c.udp ? "UDP " : "TCP ") + std::to_string(caller.Port()) + ": " + c.outcome);
    ASSERT_FALSE(caller.Received().empty()) << c.outcome;
    EXPECT_EQ(caller.Received()[0], "PING");
    m_Now += 60'000;  // out of the rate limit's way
  }
  // Nothing listens: TCP is refused.
  const std::uint16_t closed = loopback::ClosedPort();
  // A refused connection is told apart from no_reply, where the port was reached but did not
  // answer.
  EXPECT_EQ(Get(Check("tcp", closed), "127.0.0.1").body, "TCP " + std::to_string(closed) + ": refused");
}

TEST_F(PortCheckServiceTest, ARequestNamingAnotherHostIsIgnored) {
  Start();
  pctest::CallerPort own(true, "127.0.0.5", "PONG");
  // These two listen on the same port number at the other address, so a check led astray by the
  // query or the headers would arrive at a listener that records it.
  pctest::CallerPort other(true, "127.0.0.9", "PONG", own.Port());
  pctest::CallerPort otherTcp(false, "127.0.0.9", "PONG", own.Port());
  ASSERT_NE(own.Port(), 0);
  const std::string port = std::to_string(own.Port());
  const pctest::Answer a = Get("/udp.php?port=" + port + "&host=127.0.0.9&ip=127.0.0.9&target=127.0.0.9:" + port,
                               "127.0.0.5", "X-Forwarded-For: 127.0.0.9\r\nX-Real-IP: 127.0.0.9\r\n");
  EXPECT_EQ(a.body, "UDP " + port + ": pong");
  // Exactly one datagram: the answer ends the check before a resend is due.
  EXPECT_EQ(own.Received(), std::vector<std::string>{"PING"});
  // A target in absolute form is not a request of the service at all.
  EXPECT_NE(Get("http://127.0.0.9:" + port + "/tcp.php?port=" + port, "127.0.0.5").status, 200);
  // No proxy is trusted in this test, so the header is ignored and the peer's address is given.
  EXPECT_EQ(Get("/ip.php", "127.0.0.5", "X-Forwarded-For: 127.0.0.9\r\n").body, "127.0.0.5");
  EXPECT_TRUE(other.Received().empty());
  EXPECT_TRUE(otherTcp.Received().empty());
}

TEST_F(PortCheckServiceTest, BehindATrustedProxyTheForwardedCallerIsReached) {
  Start({0x7f000003});
  pctest::CallerPort caller(true, "127.0.0.8", "PONG");
  // Holds the caller's port number at the proxy's address, so a check sent to the connection's
  // peer instead of the forwarded caller would show up here.
  pctest::CallerPort proxyPort(true, "127.0.0.3", "PONG", caller.Port());
  const std::string port = std::to_string(caller.Port());
  EXPECT_EQ(Get("/udp.php?port=" + port, "127.0.0.3", "X-Forwarded-For: 203.0.113.9, 127.0.0.8\r\n").body,
            "UDP " + port + ": pong");
  EXPECT_EQ(caller.Received(), std::vector<std::string>{"PING"});
  EXPECT_TRUE(proxyPort.Received().empty());
  EXPECT_EQ(Get("/ip.php", "127.0.0.3", "X-Forwarded-For: 127.0.0.8\r\n").body, "127.0.0.8");
  EXPECT_EQ(Get("/ip.php", "127.0.0.3").status, 400) << "a proxy that names nobody";
  EXPECT_EQ(Get("/ip.php", "127.0.0.4", "X-Forwarded-For: 127.0.0.8\r\n").body, "127.0.0.4") << "not a proxy";
}

TEST_F(PortCheckServiceTest, PortsOutsideOneTo65535AreRefused) {
  Start();
  // The last case decodes to valid digits followed by a NUL; it must be refused whole, not read as
  // 7777 up to the NUL.
  for (const char* port : {"0", "65536", "abc", "", "-1", "+80", "7777%00"}) {
    EXPECT_EQ(Get(std::string("/udp.php?port=") + port, "127.0.0.5").status, 400) << port;
    EXPECT_EQ(Get(std::string("/tcp.php?port=") + port, "127.0.0.5").status, 400) << port;
  }
  EXPECT_EQ(Get("/udp.php", "127.0.0.5").status, 400);
  // The port is judged before a check is counted, so bad requests start none.
  EXPECT_EQ(m_Server->GetCounts().checks.load(), 0u);
}

TEST_F(PortCheckServiceTest, TenChecksAMinutePerCaller) {
  Start();
  pctest::CallerPort caller(true, "127.0.0.5", "PONG");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Get(Check("udp", caller.Port()), "127.0.0.5").status, 200) << i;
  const pctest::Answer limited = Get(Check("udp", caller.Port()), "127.0.0.5");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body, "Too many checks: at most 10 a minute");
  // The clock has not moved since the first check, so the whole 60 seconds remain.
  EXPECT_NE(limited.head.find("Retry-After: 60"), std::string::npos);
  EXPECT_EQ(caller.Received().size(), 10u) << "a refused check sends nothing";
  EXPECT_EQ(Get("/ip.php", "127.0.0.5").status, 200) << "only checks are counted";

  pctest::CallerPort another(true, "127.0.0.6", "PONG");
  EXPECT_EQ(Get(Check("udp", another.Port()), "127.0.0.6").status, 200);
  // All ten checks were made at the same clock value and leave the window together.
  m_Now += 60'000;
  EXPECT_EQ(Get(Check("udp", caller.Port()), "127.0.0.5").status, 200);
}

TEST_F(PortCheckServiceTest, OneCheckAtATimePerCaller) {
  Start();
  // A silent port keeps the first check running for about kBoundMs, which is the time the second
  // request has to find it busy.
  pctest::CallerPort silent(true, "127.0.0.5", "");
  pctest::Answer first;
  // The loop after this waits for the check to be counted; without it the second request could
  // arrive first and be the one admitted.
  std::thread running([&] { first = Get(Check("udp", silent.Port()), "127.0.0.5"); });
  while (m_Server->GetCounts().checks.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  const pctest::Answer second = Get(Check("udp", silent.Port()), "127.0.0.5");
  EXPECT_EQ(second.status, 429);
  // The status is the same as for the rate limit, so the body is what tells the two refusals
  // apart.
  EXPECT_EQ(second.body, "A check for this address is already running");
  pctest::CallerPort another(false, "127.0.0.6", "PONG");
  EXPECT_EQ(Get(Check("tcp", another.Port()), "127.0.0.6").body, "TCP " + std::to_string(another.Port()) + ": pong")
      << "another caller is not held up";
  // The thread writes first, so it may be read only after the join.
  running.join();
  EXPECT_EQ(first.body, "UDP " + std::to_string(silent.Port()) + ": no_reply");
}

TEST_F(PortCheckServiceTest, ACallerThatNeverAnswersCostsAtMostTheBound) {
  Start();
  // A UDP port that takes the datagrams and a TCP port whose connection is accepted by the system
  // but never read or answered.
  pctest::CallerPort udp(true, "127.0.0.5", "");
  std::uint16_t tcpPort = 0;
  // Nothing calls accept on this socket; the system completes the handshake from the backlog, so
  // connecting succeeds and the wait for an answer is what runs into the bound.
  kv::net::UniqueSocket tcp(kv::net::ListenTcp4("127.0.0.5", 0, 4, &tcpPort));
  for (const std::string& target : {Check("udp", udp.Port()), Check("tcp", tcpPort)}) {
    const auto start = std::chrono::steady_clock::now();
    const pctest::Answer a = Get(target, "127.0.0.5");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_NE(a.body.find(": no_reply"), std::string::npos) << target;
    // The bound, and a generous allowance for a loaded machine: never the HTTP time-outs.
    EXPECT_LT(took.count(), kBoundMs + 3000) << target;
  }
  // With a resend every 200 ms inside a bound of 800 ms about four datagrams are expected; asking
  // for two leaves room for a slow machine.
  EXPECT_GE(udp.Received().size(), 2u) << "the datagram is sent again while no answer comes";
}

}  // namespace
