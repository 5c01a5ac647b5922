// The embedded HTTP server over loopback: answers, static files and their refusal, the enable
// flag, time-outs and the connection caps.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <future>
#include <thread>

#include "HttpServer/HttpClientBase.h"
#include "HttpServer/StaticPath.h"
#include "WebTestSupport.h"

namespace {

using webtest::Exchange;
using webtest::GetRequest;
using webtest::HttpAnswer;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(StaticPathTest, RefusedPaths) {
  const std::string refused[] = {
      "../secret.txt", "a/../../b", "..", "a/..", "..%2fsecret", "%2e%2e/secret", "%2E%2E%2Fx", "%252e%252e/x",
      "a%5c..%5cb", "a%00b", "C:/Windows/win.ini", "c:secret", "a\\b", "/etc/passwd", "//server/share/x",
      "file.txt::$DATA", "a/./b", "name.", "name ", "%20name", "CON", "nul.txt", "Com1", "lpt9.log", "aux/x.txt",
      "a*b", "a?b", "a|b", "a\"b", "a<b", std::string(2000, 'a'),
      // Non-ASCII characters: superscript digits name devices, others are read as ASCII look-alikes.
      "COM\xc2\xb9", "lpt\xc2\xb2.txt", "caf\xc3\xa9.txt", "a\xef\xbc\x8e\xef\xbc\x8e/x", "\x80", "\xff",
  };
  for (const std::string& path : refused) EXPECT_FALSE(kv::IsAllowedStaticPath(path)) << path;
  const char* allowed[] = {"style.css", "favicon.ico", "images/logo.png", "My%20File.txt", "a%3Cb%3E.txt",
                           "consoles.txt", "com10.txt", "", "sub//file.txt"};
  for (const char* path : allowed) EXPECT_TRUE(kv::IsAllowedStaticPath(path)) << path;
}

TEST(StaticPathTest, NormalisedSpelling) {
  EXPECT_EQ(kv::NormalizeStaticPath("a/b//c.txt"), "a\\b\\c.txt");
  EXPECT_EQ(kv::NormalizeStaticPath("My%20File.txt"), "My File.txt");
  EXPECT_EQ(kv::NormalizeStaticPath("a%3Cb%3e.txt"), "a_b_.txt");
  EXPECT_EQ(kv::NormalizeStaticPath("users/42.png"), "users\\42.jpg");
  EXPECT_EQ(kv::NormalizeStaticPath("other/42.png"), "other\\42.png");
}

TEST(StaticPathTest, SeasonalFolders) {
  const auto at = [](int month, int day) {
    kv::CalendarTime c;
    c.year = 2025;
    c.month = month;
    c.day = day;
    return kv::FromUtcCalendar(c);
  };
  EXPECT_EQ(kv::SeasonalFolder(at(12, 5)), "");
  EXPECT_EQ(kv::SeasonalFolder(at(12, 6)), "christmas\\");
  EXPECT_EQ(kv::SeasonalFolder(at(12, 31)), "christmas\\");
  EXPECT_EQ(kv::SeasonalFolder(at(1, 1)), "newyear\\");
  EXPECT_EQ(kv::SeasonalFolder(at(1, 14)), "newyear\\");
  EXPECT_EQ(kv::SeasonalFolder(at(1, 15)), "");
}

class HttpServerTest : public webtest::WebServerTest {};

TEST_F(HttpServerTest, ListeningThreadAndSettingsAreLogged) {
  StartServer("pw");
  // The listening thread writes its first line when it gets to run.
  for (int i = 0; i < 200 && Lines("HttpServerBase::ThreadFn - Start").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Lines("HttpServerBase::ThreadFn - Start").size(), 1u);
  EXPECT_EQ(Lines("SetListeningPort: 0").size(), 1u);
  EXPECT_EQ(Lines("SetEnabled: 1").size(), 1u);
  m_Server->Stop();
  EXPECT_EQ(Lines("HttpServerBase::ThreadFn - Quit").size(), 1u);
}

TEST_F(HttpServerTest, UnparsableRequestsGetThe501Page) {
  StartServer("pw");
  for (const char* request : {"DELETE / HTTP/1.1\r\n\r\n", "get / HTTP/1.1\r\n\r\n", "GET /\r\n\r\n",
                              "GET index.html HTTP/1.1\r\n\r\n"}) {
    const HttpAnswer a = Exchange(m_Port, request);
    EXPECT_EQ(a.status, 501) << request;
    EXPECT_EQ(a.head.rfind("HTTP/1.1 501 Method Not Implemented\r\n", 0), 0u);
    EXPECT_NE(a.body.find("<p>This minimalistic server can only process GET requests - Did not understand the "
                          "request.</p>"),
              std::string::npos);
  }
}

TEST_F(HttpServerTest, MultipartPostIsLoggedAndRefused) {
  StartServer("pw");
  const HttpAnswer a = Exchange(
      m_Port, "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 4\r\n\r\n--b\n");
  EXPECT_EQ(a.status, 501);
  EXPECT_EQ(Lines("HttpQuery: Content type 'multipart/form-data; boundary=b' was not actually tested, it will "
                  "probably miserably fail.")
                .size(),
            1u);
  // Nothing was stored anywhere.
  EXPECT_TRUE(std::filesystem::is_empty(m_Folder.Sub("Storage")));
}

TEST_F(HttpServerTest, OptionsGetsOnlyA204Header) {
  StartServer("pw");
  const HttpAnswer a = Exchange(m_Port, "OPTIONS / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(a.status, 204);
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(a.Header("Content-Length"), "");
  EXPECT_EQ(a.Header("Content-Type"), "");
  EXPECT_EQ(a.Header("X-Frame-Options"), "DENY");
  EXPECT_EQ(a.Header("X-Content-Type-Options"), "nosniff");
}

TEST_F(HttpServerTest, StaticFilesFromTheRootFolderAndTheResources) {
  WriteFile(m_Html + "/style.css", "h1 { color: red; }");
  WriteFile(m_Html + "/page.html", "<p>page</p>");
  WriteFile(m_Html + "/My File.txt", "spaced");
  StartServer("pw");

  HttpAnswer a = Get("/style.css");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "h1 { color: red; }");
  EXPECT_EQ(a.Header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(a.Header("Cache-Control"), "max-age=3600");
  EXPECT_EQ(a.Header("Content-Length"), "18");

  a = Get("/page.html");
  EXPECT_EQ(a.body, "<p>page</p>");
  EXPECT_EQ(a.Header("Cache-Control"), "");

  EXPECT_EQ(Get("/My%20File.txt").body, "spaced");

  a = Get("/favicon.ico");  // not in the folder: the embedded icon
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, std::string("\0\0\1\0icon", 8));
  EXPECT_EQ(a.Header("Content-Type"), "image/x-icon; charset=utf-8");
}

TEST_F(HttpServerTest, EmbeddedStyleSheetWhenTheFolderHasNone) {
  StartServer("pw");
  const HttpAnswer a = Get("/style.css");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "body { color: black; }");
}

TEST_F(HttpServerTest, FilesAreCachedForTheLifeOfTheProcess) {
  WriteFile(m_Html + "/a.txt", "first");
  StartServer("pw");
  EXPECT_EQ(Get("/a.txt").body, "first");
  WriteFile(m_Html + "/a.txt", "second");
  EXPECT_EQ(Get("/A.TXT").body, "first");  // the cache compares paths without regard to case
}

TEST_F(HttpServerTest, SeasonalCopyWinsAndStaysInTheCache) {
  WriteFile(m_Html + "/banner.txt", "plain");
  WriteFile(m_Html + "/newyear/banner.txt", "happy new year");
  logtest::ManualClock clock;
  clock.Set(2026, 1, 10, 12, 0, 0, 0);
  StartServer("pw");
  EXPECT_EQ(Get("/banner.txt").body, "happy new year");
  clock.Set(2026, 1, 20, 12, 0, 0, 0);
  EXPECT_EQ(Get("/banner.txt").body, "happy new year");
}

TEST_F(HttpServerTest, PathsOutsideTheRootFoldersAreRefusedLikeMissingFiles) {
  WriteFile(m_Folder.Sub("secret.txt"), "secret");
  WriteFile(m_Html + "/sub/inner.txt", "inner");
  StartServer("pw");
  EXPECT_EQ(Get("/sub/inner.txt").body, "inner");
  for (const char* target : {"/../secret.txt", "/sub/../../secret.txt", "/..%2fsecret.txt", "/%2e%2e/secret.txt",
                             "/%252e%252e/secret.txt", "/sub%5c..%5c..%5csecret.txt", "//etc/passwd", "/C:/x",
                             "/missing.txt"}) {
    const HttpAnswer a = Get(target);
    EXPECT_EQ(a.status, 500) << target;
    EXPECT_NE(a.body.find("<p>The requested file could not be opened</p>"), std::string::npos) << target;
    EXPECT_EQ(a.body.find("secret"), std::string::npos) << target;
  }
}

TEST_F(HttpServerTest, DisablingClosesTheListeningSocket) {
  StartServer("pw");
  EXPECT_EQ(Get("/style.css").status, 200);
  m_Server->ApplyWebPageSettings(false, m_Port, "pw");
  EXPECT_EQ(Lines("SetEnabled: 0").size(), 1u);
  EXPECT_EQ(m_Server->GetListeningPort(), 0);
  EXPECT_FALSE(webtest::Connect(m_Port).valid() && Get("/style.css").received);
  // Enabled again on the same port.
  m_Server->ApplyWebPageSettings(true, m_Port, "pw");
  EXPECT_EQ(Get("/style.css").status, 200);
}

TEST_F(HttpServerTest, AClientThatSendsNothingIsClosedWithoutAnAnswer) {
  StartServer("pw");
  webtest::net::UniqueSocket s = webtest::Connect(m_Port);
  ASSERT_TRUE(s.valid());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(webtest::ReadToEnd(s.get(), 5000), "");
  // Closed by the server's idle time-out (shortened for the test), not by the reader's.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  for (int i = 0; i < 200 && m_Server->GetClientCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(m_Server->GetClientCount(), 0u);
}

TEST_F(HttpServerTest, ABodyShorterThanItsLengthGetsNoPageUntilTheClientGivesUp) {
  StartServer("pw");
  // The client stops sending: closed by the idle time-out without an answer.
  webtest::net::UniqueSocket s = webtest::Connect(m_Port);
  webtest::SendAll(s.get(), webtest::PostRequest("/loginResult", "password=x").substr(0, 120));
  EXPECT_EQ(webtest::ReadToEnd(s.get(), 5000), "");
  // The client closes its side early: the request cannot be understood.
  webtest::net::UniqueSocket t = webtest::Connect(m_Port);
  const std::string request = webtest::PostRequest("/loginResult", "password=x&operation=Log+in");
  webtest::SendAll(t.get(), request.substr(0, request.size() - 5));
  kv::net::ShutdownSend(t.get());
  EXPECT_EQ(webtest::ParseAnswer(webtest::ReadToEnd(t.get())).status, 501);
}

TEST_F(HttpServerTest, OversizedRequestsGet503AndTheServerGoesOn) {
  StartServer("pw");
  HttpAnswer a = Exchange(m_Port, "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n");
  EXPECT_EQ(a.status, 503);
  a = Exchange(m_Port, webtest::PostRequest("/loginResult", std::string(70 * 1024, 'a')));
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(Get("/").status, 200);
}

TEST_F(HttpServerTest, ConnectionCapsAnswer503PerAddressAndOverall) {
  kv::HttpLimits limits = webtest::ShortLimits();
  limits.idleTimeoutMs = 3000;
  limits.headerTimeoutMs = 3000;
  limits.maxConnections = 4;
  limits.maxConnectionsPerAddress = 2;
  StartServer("pw", limits);
  // Two idle connections fill the cap of 127.0.0.1: a third gets the short 503 answer.
  std::vector<webtest::net::UniqueSocket> idle;
  for (int i = 0; i < 2; ++i) idle.push_back(webtest::Connect(m_Port, "127.0.0.1"));
  for (int i = 0; i < 100 && m_Server->GetClientCount() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  HttpAnswer a = Exchange(m_Port, GetRequest("/"), "127.0.0.1");
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.Header("Retry-After"), "2");
  // Another address still gets in, until the overall cap: then the same answer.
  for (int i = 0; i < 2; ++i) idle.push_back(webtest::Connect(m_Port, "127.0.0.3"));
  for (int i = 0; i < 100 && m_Server->GetClientCount() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  a = Exchange(m_Port, GetRequest("/"), "127.0.0.4");
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(Lines("Connection limit reached").size(), 1u);  // once, not per refusal
  idle.clear();
  for (int i = 0; i < 300 && m_Server->GetClientCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Get("/").status, 200);
}

// Slow clients from one address fill only that address's slots: another address is served
// while they still hold them, and one that trickles its header in byte by byte loses its
// slot when the header's time is up, however often it sends.
TEST_F(HttpServerTest, FourSlowClientsFromOneAddressLeaveAnotherAddressServed) {
  kv::HttpLimits limits;  // the product's caps: 4 per address
  limits.idleTimeoutMs = 1000;
  limits.headerTimeoutMs = 4000;
  limits.requestTimeoutMs = 8000;
  StartServer("pw", limits);
  std::vector<webtest::net::UniqueSocket> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(webtest::Connect(m_Port, "127.0.0.1"));
    ASSERT_TRUE(slow.back().valid());
    webtest::SendAll(slow.back().get(), "GET / HTTP/1.1\r\n");
  }
  for (int i = 0; i < 100 && m_Server->GetClientCount() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(m_Server->GetClientCount(), 4u);
  // A fifth from the same address is told to come back; another address is served, while all
  // four slow connections are still open.
  EXPECT_EQ(Exchange(m_Port, GetRequest("/"), "127.0.0.1").status, 503);
  EXPECT_EQ(Get("/", {}, "127.0.0.2").status, 200);
  for (int i = 0; i < 100 && m_Server->GetClientCount() > 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(m_Server->GetClientCount(), 4u);  // the served one has gone, the slow ones are still there

  // Trickling: a byte every 300 ms (well within the idle time) does not keep the slots past the
  // header's 4 s.
  const auto start = std::chrono::steady_clock::now();
  std::vector<bool> closed(slow.size(), false);
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (closed[i]) continue;
      if (webtest::net::SendSome(slow[i].get(), "X", 1) != 1) closed[i] = true;
      char byte;
      if (webtest::net::WaitReadable(slow[i].get(), 0) == 1 && webtest::net::ReceiveSome(slow[i].get(), &byte, 1) <= 0)
        closed[i] = true;
    }
    if (m_Server->GetClientCount() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(m_Server->GetClientCount(), 0u) << "the trickling clients still hold their slots after " << held << " s";
  EXPECT_EQ(Get("/", {}, "127.0.0.1").status, 200);
}

TEST_F(HttpServerTest, ARequestForAForeignHostIsRefused) {
  StartServer("pw");
  struct Case {
    const char* hostLine;  // the Host header line, or "" for none
    int status;
  };
  const Case cases[] = {
      {"Host: localhost\r\n", 200},
      {"Host: LocalHost:8080\r\n", 200},
      {"Host: localhost.\r\n", 200},
      {"Host: 127.0.0.1\r\n", 200},
      {"Host: 127.1.2.3:80\r\n", 200},
      {"Host: status.example.org\r\n", 400},  // a foreign name pointed at this machine
      {"Host: localhost.evil.example\r\n", 400},
      {"Host: evil.example:8080\r\n", 400},
      {"Host: 10.9.8.7\r\n", 400},  // not an address of this machine
      {"Host: \r\n", 400},
      {"Host: local host\r\n", 400},
      {"", 400},
  };
  for (const Case& c : cases) {
    const HttpAnswer a = Exchange(m_Port, std::string("GET /style.css HTTP/1.1\r\n") + c.hostLine + "\r\n");
    EXPECT_EQ(a.status, c.status) << c.hostLine;
    if (c.status == 400) {
      EXPECT_EQ(a.body.find("color"), std::string::npos) << c.hostLine;
    }
  }
  EXPECT_EQ(Lines("for the host 'status.example.org' refused").size(), 1u);
  // Names of the root INI file's setting are served too.
  WebPageOptions options;
  options.allowedHostNames = {"status.example.org", "Games.Example.Net"};
  m_Server->ApplyWebPageOptions(options);
  EXPECT_EQ(Exchange(m_Port, "GET / HTTP/1.1\r\nHost: status.example.org:8080\r\n\r\n").status, 200);
  EXPECT_EQ(Exchange(m_Port, "GET / HTTP/1.1\r\nHost: games.example.net\r\n\r\n").status, 200);
  EXPECT_EQ(Exchange(m_Port, "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n").status, 400);
}

TEST_F(HttpServerTest, AFloodOfRefusedPathsWritesAHandfulOfLines) {
  kv::HttpLimits limits = webtest::ShortLimits();
  limits.logIntervalMs = 1500;
  StartServer("pw", limits);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(Get("/../secret" + std::to_string(i) + ".txt").status, 500);
  std::vector<std::string> lines = Lines("Refused the file path");
  EXPECT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 3u);
  // The next line after the interval tells how many were left out.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  Get("/../last.txt");
  lines = Lines("Refused the file path");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines.back().find("'../last.txt' ("), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find(" more like it left out)"), std::string::npos) << lines.back();
  // Other kinds are limited on their own: the first oversized request is still logged.
  Exchange(m_Port, "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n");
  EXPECT_EQ(Lines("is too large").size(), 1u);
}

// A bare server whose connections answer "ok"; making a connection object waits until the
// test lets it go on.
class OkClient : public kv::HttpClientBase {
 public:
  using kv::HttpClientBase::HttpClientBase;
  void HandleRequest() override {
    if (ReceiveRequest()) SendResponse(200, "text/plain", "ok");
  }
};

class HeldServer : public kv::HttpServerBase {
 public:
  HeldServer() : kv::HttpServerBase(webtest::ShortLimits()) {}
  ~HeldServer() override { StopThread(); }

  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_Held; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Released = true;
    m_Changed.notify_all();
  }

 protected:
  std::shared_ptr<kv::HttpClientBase> CreateClient(kv::net::UniqueSocket socket, std::uint32_t address) override {
    {
      std::unique_lock<std::mutex> lock(m_Lock);
      m_Held = true;
      m_Changed.notify_all();
      m_Changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_Released; });
    }
    return std::make_shared<OkClient>(*this, std::move(socket), address);
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool m_Held = false;
  bool m_Released = false;
};

TEST_F(HttpServerTest, DisablingClosesAConnectionAcceptedJustBefore) {
  HeldServer server;
  ASSERT_TRUE(server.StartThread());
  ASSERT_TRUE(server.SetListeningPort(0));
  server.SetEnabled(true);
  const std::uint16_t port = server.GetListeningPort();
  webtest::net::UniqueSocket late = webtest::Connect(port);
  ASSERT_TRUE(late.valid());
  webtest::SendAll(late.get(), GetRequest("/"));
  // Accepted, and held up before it joins the live connections: the page is switched off now.
  ASSERT_TRUE(server.WaitUntilHeld());
  server.SetEnabled(false);
  server.Release();
  EXPECT_EQ(webtest::ReadToEnd(late.get()), "");  // closed, never served
  EXPECT_EQ(server.GetClientCount(), 0u);
  // Switched on again, the page serves new connections.
  ASSERT_TRUE(server.SetListeningPort(port));
  server.SetEnabled(true);
  EXPECT_EQ(Exchange(port, GetRequest("/")).body, "ok");
}

// A page that is never switched on holds no listening thread; switched on, it starts one and
// serves, and after a stop it does not start again by itself.
TEST_F(HttpServerTest, TheListeningThreadStartsOnlyWhenThePageIsSwitchedOn) {
  HeldServer server;
  server.Release();
  ASSERT_TRUE(server.SetListeningPort(0));
  ASSERT_TRUE(server.StartThread());
  EXPECT_FALSE(server.HasListeningThread());
  server.SetEnabled(true);
  EXPECT_TRUE(server.HasListeningThread());
  EXPECT_EQ(Exchange(server.GetListeningPort(), GetRequest("/")).body, "ok");
  server.SetEnabled(false);
  EXPECT_TRUE(server.HasListeningThread());  // kept: it sleeps until switched on again
  server.StopThread();
  EXPECT_FALSE(server.HasListeningThread());
  server.SetEnabled(true);
  EXPECT_FALSE(server.HasListeningThread());
}

// The listening thread holds its lock while it waits for connections and takes it again at once:
// asking for the port must not wait for that lock (a caller could wait for ever).
TEST_F(HttpServerTest, TheListeningPortIsToldWhileTheThreadWaitsForConnections) {
  HeldServer server;
  server.Release();
  ASSERT_TRUE(server.SetListeningPort(0));
  ASSERT_TRUE(server.StartThread());
  server.SetEnabled(true);
  const std::uint16_t port = server.GetListeningPort();
  ASSERT_NE(port, 0);
  // Once the thread waits for connections, with the listening lock held and taken again at once,
  // asking for the port must still answer at once (a caller that waited for that lock could be
  // passed over for ever).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto asked = std::async(std::launch::async, [&server, port] {
    for (int i = 0; i < 200; ++i)
      if (server.GetListeningPort() != port) return false;
    return true;
  });
  const bool answered = asked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  server.StopThread();  // lets a caller that still waits have the lock
  EXPECT_TRUE(answered) << "200 questions for the port took more than 5 s";
  EXPECT_TRUE(asked.get());
}

TEST_F(HttpServerTest, QuickRestartBindsTheSamePortAgain) {
  StartServer("pw");
  // Connections answered and closed by the server leave closing connections on the port.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Get("/").status, 200);
  const std::uint16_t port = m_Port;
  m_Server->Stop();
  m_Server.reset();
  HttpServer again(m_Board, m_Remote, {});
  EXPECT_TRUE(again.SetListeningPort(port));
  EXPECT_EQ(again.GetListeningPort(), port);
  EXPECT_TRUE(Lines("Cannot bind").empty());
  // While it listens, no other socket can bind the port, not even one that asks to share it.
  HttpServer other(m_Board, m_Remote, {});
  EXPECT_FALSE(other.SetListeningPort(port));
  webtest::net::UniqueSocket sharing(webtest::net::OpenTcp4Socket());
  ASSERT_TRUE(sharing.valid());
  ASSERT_TRUE(webtest::net::SetReuseAddress(sharing.get()));
  EXPECT_FALSE(webtest::net::BindIpv4(sharing.get(), "0.0.0.0", port));
  again.Stop();
}

TEST_F(HttpServerTest, StopAllClientsEndsLiveConnectionsAtOnce) {
  kv::HttpLimits limits = webtest::ShortLimits();
  limits.idleTimeoutMs = 20000;
  limits.headerTimeoutMs = 20000;
  limits.requestTimeoutMs = 20000;
  StartServer("pw", limits);
  std::vector<webtest::net::UniqueSocket> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(webtest::Connect(m_Port));
  for (int i = 0; i < 100 && m_Server->GetClientCount() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(m_Server->GetClientCount(), 3u);
  const auto start = std::chrono::steady_clock::now();
  m_Server->StopAllClients(false);
  EXPECT_EQ(m_Server->GetClientCount(), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Get("/").status, 200);  // the listening socket stayed
}

TEST_F(HttpServerTest, APortInUseIsLoggedAndLeavesNoSocket) {
  StartServer("pw");
  HttpServer other(m_Board, m_Remote, {});
  EXPECT_FALSE(other.SetListeningPort(m_Port));
  EXPECT_EQ(Lines("Cannot bind the web status socket on port " + std::to_string(m_Port)).size(), 1u);
  EXPECT_EQ(Lines("HttpServerBase thread can't create the listening socket").size(), 1u);
  EXPECT_EQ(other.GetListeningPort(), 0);
}

}  // namespace
