#pragma once
// Helpers of the web server tests: a raw HTTP exchange over loopback (from a chosen loopback
// address), a remote control that records what is posted, and a fixture that runs Hostwarden's
// web server on a free port with short time-outs.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "LoopbackServers.h"
#include "Core/Net/Socket.h"
#include "Core/System.h"
#include "Tools/Hostwarden/Status/StatusSnapshot.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/WebStatus/HttpServer.h"

namespace webtest {

namespace net = kv::net;

struct HttpAnswer {
  bool received = false;  // any bytes came back
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;
  std::string raw;

  // The value of the first header line called `name` (exact case), or "".
  std::string Header(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = head.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

inline HttpAnswer ParseAnswer(const std::string& raw) {
  HttpAnswer a;
  a.raw = raw;
  a.received = !raw.empty();
  const std::size_t end = raw.find("\r\n\r\n");
  a.head = raw.substr(0, end);
  if (end != std::string::npos) a.body = raw.substr(end + 4);
  if (raw.rfind("HTTP/1.1 ", 0) == 0 && raw.size() >= 12) a.status = std::stoi(raw.substr(9, 3));
  return a;
}

// A connected socket from `from` (a loopback address) to 127.0.0.1:port; invalid on failure.
inline net::UniqueSocket Connect(std::uint16_t port, const std::string& from = "127.0.0.1") {
  net::SocketAddress address;
  if (!net::ResolveFirstTcpAddress("127.0.0.1", std::to_string(port), address)) return {};
  net::UniqueSocket s(net::OpenTcp4Socket());
  if (!s || !net::BindIpv4(s.get(), from, 0)) return {};
  if (!net::ConnectWithTimeout(s.get(), address, 5000)) return {};
  return s;
}

inline void SendAll(net::SocketHandle s, const std::string& bytes) { loopback::SendAll(s, bytes); }

// Everything the server sends until it closes (or `timeoutMs` of silence).
inline std::string ReadToEnd(net::SocketHandle s, unsigned timeoutMs = 5000) {
  std::string out;
  char buffer[8192];
  while (net::WaitReadable(s, timeoutMs) == 1) {
    const int n = net::ReceiveSome(s, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

inline HttpAnswer Exchange(std::uint16_t port, const std::string& request, const std::string& from = "127.0.0.1") {
  net::UniqueSocket s = Connect(port, from);
  if (!s) return {};
  SendAll(s.get(), request);
  return ParseAnswer(ReadToEnd(s.get()));
}

// `headers`: further header lines, each ending in CR LF.
inline std::string GetRequest(const std::string& target, const std::string& cookie = {},
                              const std::string& headers = {}) {
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nUser-Agent: test\r\n";
  if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
  return request + headers + "\r\n";
}

inline std::string PostRequest(const std::string& target, const std::string& body, const std::string& cookie = {},
                               const std::string& headers = {}) {
  std::string request = "POST " + target +
                        " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n";
  if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
  return request + headers + "\r\n" + body;
}

// The Origin header of the status page's own forms (the tests' requests name "localhost").
inline const std::string kSameOrigin = "Origin: http://localhost\r\n";

// The form token that the status page's operation buttons carry; empty when it shows none.
inline std::string FormTokenOf(const std::string& page) {
  const std::string marker = "name='token' value='";
  const std::size_t at = page.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t start = at + marker.size();
  return page.substr(start, page.find('\'', start) - start);
}

class RecordingRemote : public hw::RemoteControl {
 public:
  bool Post(hw::RemoteOperation operation) override {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Posted.push_back(operation);
    return true;
  }
  std::vector<hw::RemoteOperation> Posted() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Posted;
  }

 private:
  mutable std::mutex m_Lock;
  std::vector<hw::RemoteOperation> m_Posted;
};

// Limits that keep the tests fast.
inline kv::HttpLimits ShortLimits() {
  kv::HttpLimits limits;
  limits.idleTimeoutMs = 400;
  limits.headerTimeoutMs = 2000;
  limits.requestTimeoutMs = 2000;
  limits.sendTimeoutMs = 2000;
  return limits;
}

// Hostwarden's web server on a free port of 127.0.0.1 with a temporary Html folder, recording
// the log lines.
class WebServerTest : public loopback::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    m_Html = m_Folder.Sub("Html");
    std::filesystem::create_directories(m_Html);
    Publish([](hw::StatusSnapshot&) {});
  }
  void TearDown() override {
    if (m_Server) m_Server->Stop();
    m_Server.reset();
    LoggingTest::TearDown();
  }

  // Starts the server enabled with `password`.
  void StartServer(const std::string& password, kv::HttpLimits limits = ShortLimits()) {
    WebStatusOptions options;
    options.limits = limits;
    options.clock = [this] { return m_Now.load(); };
    m_Server = std::make_unique<HttpServer>(
        m_Board, m_Remote,
        [this](int id, std::string& bytes) {
          const auto it = m_Resources.find(id);
          if (it == m_Resources.end()) return false;
          bytes = it->second;
          return true;
        },
        options);
    ASSERT_TRUE(m_Server->StartListening(m_Folder.Sub("Storage"), m_Html + "/"));
    m_Server->ApplyWebPageSettings(true, 0, password);
    m_Port = m_Server->GetListeningPort();
    ASSERT_NE(m_Port, 0);
  }

  // Publishes a snapshot changed by `change` from a stopped server's defaults.
  template <typename Change>
  void Publish(Change change) {
    auto s = std::make_shared<hw::StatusSnapshot>();
    s->sequence = ++m_Sequence;
    s->version = "1.7.3";
    s->serverName = "Test Server";
    s->mapName = "TheIsland";
    s->maxPlayers = 40;
    change(*s);
    m_Board.Publish(std::move(s));
  }
  void PublishRunning() {
    Publish([](hw::StatusSnapshot& s) {
      s.serverProcessId = 4242;
      s.memoryValid = true;
    });
  }

  HttpAnswer Get(const std::string& target, const std::string& cookie = {}, const std::string& from = "127.0.0.1") {
    return Exchange(m_Port, GetRequest(target, cookie), from);
  }
  // Logs in through the login form's POST (same origin).
  HttpAnswer Login(const std::string& password, const std::string& from = "127.0.0.1",
                   const std::string& headers = kSameOrigin) {
    return Exchange(m_Port, PostRequest("/loginResult", "password=" + password + "&operation=Log+in", {}, headers),
                    from);
  }
  // The form token of the session `cookie` ("HostwardenSession=..."), as its page carries it.
  std::string FormTokenFor(const std::string& cookie) {
    return m_Server->Logins().FormToken(cookie.substr(cookie.find('=') + 1));
  }
  // An operation button pressed on the status page of the session `cookie`: the page's form
  // posted with its token from this server's origin.
  HttpAnswer Operate(const std::string& cookie, const std::string& operation) {
    return Exchange(m_Port, PostRequest("/remote", "token=" + FormTokenFor(cookie) + "&operation=" + operation, cookie,
                                        kSameOrigin));
  }
  // The "name=value" of a Set-Cookie line, for sending back.
  static std::string CookieOf(const HttpAnswer& a) {
    const std::string line = a.Header("Set-Cookie");
    return line.substr(0, line.find(';'));
  }

  std::atomic<std::uint64_t> m_Now{kv::FromUnixSeconds(1'750'000'000)};
  hw::StatusBoard m_Board;
  RecordingRemote m_Remote;
  std::map<int, std::string> m_Resources{{IDR_WEB_ICON, std::string("\0\0\1\0icon", 8)},
                                         {IDR_WEB_STYLE, "body { color: black; }"}};
  logtest::TempFolder m_Folder;
  std::string m_Html;
  std::unique_ptr<HttpServer> m_Server;
  std::uint16_t m_Port = 0;
  std::uint64_t m_Sequence = 0;
};

}  // namespace webtest
