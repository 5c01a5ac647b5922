// One Workshop mod's change-log page through the real HTTP client against servers on 127.0.0.1:
// HTTPS first and HTTP after a refused handshake, the cookie and the path as sent, both schemes
// failing, and a server that never answers held to the total bound.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "LoopbackHttp.h"
#include "Tools/Hostwarden/Updates/UpdateCheckSystem.h"
#include "Tools/Hostwarden/Updates/WorkshopCheck.h"
#include "Win32Toolbox/DebugTrace.h"

namespace {

namespace net = kv::net;
using loopback::HttpSink;

// Answers a TLS handshake with a "handshake failure" alert and closes; answers a plain HTTP
// request with the page. Serves `connections` connections one after the other.
class TlsRefusingHttpServer : public loopback::OneConnectionServer {
 public:
  TlsRefusingHttpServer(std::string answer, int connections) : OneConnectionServer(connections), m_Answer(std::move(answer)) {
    Start();
  }
  ~TlsRefusingHttpServer() override {
    StopWaiting();
    Join();
  }
  std::vector<std::string> Heads() {
    Join();
    return m_Heads;
  }
  int TlsAttempts() {
    Join();
    return m_TlsAttempts;
  }

 private:
  void Serve(net::SocketHandle s) override {
    std::string data;
    char buffer[4096];
    for (;;) {
      if (net::WaitReadable(s, 5000) != 1) return;
      const int n = net::ReceiveSome(s, buffer, sizeof buffer);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
      if (static_cast<unsigned char>(data[0]) == 0x16) {  // a TLS handshake record
        ++m_TlsAttempts;
        loopback::SendAll(s, std::string("\x15\x03\x01\x00\x02\x02\x28", 7));
        return;
      }
      const std::size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        m_Heads.push_back(data.substr(0, end + 2));
        loopback::SendAll(s, m_Answer);
        return;
      }
    }
  }

  std::string m_Answer;
  std::vector<std::string> m_Heads;
  int m_TlsAttempts = 0;
};

// Accepts one connection and holds it, silent, until destroyed; later connections wait unaccepted.
class SilentServer : public loopback::OneConnectionServer {
 public:
  SilentServer() : OneConnectionServer(1) { Start(); }
  ~SilentServer() override {
    StopWaiting();
    Join();
  }

 private:
  void Serve(net::SocketHandle) override {
    while (!m_Stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

class WorkshopPageLoadTest : public loopback::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    kv::SetDebugTraceSinkForTesting([](const std::string&) {});
    settings.workshopManifestPath = folder / "appworkshop_3418270.acf";
    hwtest::PutFile(settings.workshopManifestPath,
                    "\"AppWorkshop\"\n{\n\"WorkshopItemDetails\"\n{\n\"111\"\n{\n\"timetouched\" \"1700000000\"\n}\n}\n}\n");
  }
  void TearDown() override {
    kv::SetDebugTraceSinkForTesting({});
    LoggingTest::TearDown();
  }
  std::vector<std::string> Errors() {
    std::vector<std::string> messages;
    for (const std::string& line : Lines("Mod Check"))
      messages.push_back(line.substr(line.find("Mod Check"), line.size() - line.find("Mod Check") - 2));  // without CR LF
    return messages;
  }

  hwtest::ScratchFolder folder;
  hw::WorkshopCheckSettings settings;
  const kv::DateTime now = kv::FromUnixSeconds(1710000000);  // 2024
};

TEST_F(WorkshopPageLoadTest, HttpsRefusedThenHttp) {
  const std::string page = "<div class=\"workshopItemTitle\">Loopback &amp; Co</div>\n<div class=\"changelog headline\">"
                           "\n Update: 12 Jan @ 3:45pm\n</div>";
  TlsRefusingHttpServer server(HttpSink::Response(200, "OK", page), 2);
  settings.communityHost = "127.0.0.1:" + std::to_string(server.Port());

  const hw::WorkshopItemTimes times = hw::GetWorkshopItemLastUpdateTime(hw::SystemUpdateCheck(), settings, 111, now);

  EXPECT_EQ(times.name, "Loopback & Co");
  EXPECT_EQ(times.availableTime, kv::FromUnixSeconds(1705074300));  // 2024-01-12 15:45 UTC
  EXPECT_EQ(times.installedTime, kv::FromUnixSeconds(1700000000));
  EXPECT_EQ(server.TlsAttempts(), 1);
  const std::vector<std::string> heads = server.Heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), "GET /sharedfiles/filedetails/changelog/111 HTTP/1.1");
  EXPECT_EQ(HttpSink::HeaderOf(heads[0], "Cookie"), "timezoneOffset=0,0;");
  EXPECT_EQ(HttpSink::HeaderOf(heads[0], "Host"), settings.communityHost);
  // The HTTPS failure's code is the client's (a refused handshake); then HTTP went through.
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Mod Check: Got error ", 0), 0u) << errors[0];
  EXPECT_TRUE(errors[0].ends_with(" when loading workshop page for item 111 using HTTPS, trying HTTP now")) << errors[0];
}

TEST_F(WorkshopPageLoadTest, BothSchemesRefused) {
  settings.communityHost = "127.0.0.1:" + std::to_string(loopback::ClosedPort());
  const hw::WorkshopItemTimes times = hw::GetWorkshopItemLastUpdateTime(hw::SystemUpdateCheck(), settings, 111, now);
  EXPECT_EQ(times.availableTime, 0u);
  EXPECT_EQ(times.installedTime, 0u);  // the manifest is not read after two failures
  EXPECT_EQ(Errors(), (std::vector<std::string>{
                          "Mod Check: Got error 4 when loading workshop page for item 111 using HTTPS, trying HTTP now",
                          "Mod Check: Also got error 4 when loading workshop page for item 111 using HTTP"}));
}

TEST_F(WorkshopPageLoadTest, SilentServerIsHeldToTheTotalBound) {
  SilentServer server;
  settings.communityHost = "127.0.0.1:" + std::to_string(server.Port());
  settings.timeoutSeconds = 1;
  const auto start = std::chrono::steady_clock::now();
  const hw::WorkshopItemTimes times = hw::GetWorkshopItemLastUpdateTime(hw::SystemUpdateCheck(), settings, 111, now);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(times.availableTime, 0u);
  EXPECT_LT(elapsed, std::chrono::seconds(20));  // two attempts of about a second each
  EXPECT_EQ(Errors(), (std::vector<std::string>{
                          "Mod Check: Got error 5 when loading workshop page for item 111 using HTTPS, trying HTTP now",
                          "Mod Check: Also got error 5 when loading workshop page for item 111 using HTTP"}));
}

}  // namespace
