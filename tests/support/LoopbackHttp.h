#pragma once
// In-process servers on 127.0.0.1 over the socket shim, for tests of the HTTP client and of
// what is built on it: a server base that serves a fixed number of connections one after the
// other on its own thread, and an HTTP sink that records each request and answers as told.
// Every wait is bounded. Needs nothing above Core.

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Debug/Logger.h"
#include "Core/Net/Socket.h"
#include "LogTestSupport.h"

namespace loopback {

namespace net = kv::net;

// Reads exactly `length` bytes; false on close, error or 5 s without data.
inline bool ReadExactly(net::SocketHandle s, char* data, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    if (net::WaitReadable(s, 5000) != 1) return false;
    const int n = net::ReceiveSome(s, data + got, length - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

inline void SendAll(net::SocketHandle s, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = net::SendSome(s, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

class SocketLibrary {
 public:
  SocketLibrary() : m_Started(net::SocketLibraryStartup(2, 2)) {}
  ~SocketLibrary() {
    if (m_Started) net::SocketLibraryCleanup();
  }

 private:
  bool m_Started;
};

// Serves `connections` connections, one after the other, on its own thread (each accept waits
// at most 15 s, less once StopWaiting was called); the destructor waits for it.
class OneConnectionServer {
 public:
  explicit OneConnectionServer(int connections = 1) : m_Connections(connections) {
    m_Listener.reset(net::ListenTcp4("127.0.0.1", 0, 4, &m_Port));
  }
  virtual ~OneConnectionServer() { Join(); }
  std::uint16_t Port() const { return m_Port; }
  std::string PortText() const { return std::to_string(m_Port); }
  bool Listening() const { return m_Listener.valid(); }
  void Join() {
    if (m_Thread.joinable()) m_Thread.join();
  }
  // Ends the wait for connections that did not come (and any hold of an answer).
  void StopWaiting() { m_Stop = true; }

 protected:
  void Start() {
    m_Thread = std::thread([this] {
      for (int i = 0; i < m_Connections; ++i) {
        int ready = 0;
        for (int waited = 0; ready == 0 && waited < 15000 && !m_Stop; waited += 100)
          ready = net::WaitReadable(m_Listener.get(), 100);
        if (ready != 1) return;
        net::UniqueSocket client(net::AcceptConnection(m_Listener.get()));
        if (client) Serve(client.get());
      }
    });
  }
  virtual void Serve(net::SocketHandle client) = 0;

  std::atomic<bool> m_Stop{false};

 private:
  net::UniqueSocket m_Listener;
  std::uint16_t m_Port = 0;
  int m_Connections;
  std::thread m_Thread;
};

// Records HTTP requests (head and body by Content-Length), one per connection, and sends the
// answers back as they are, one per connection in turn; with `holdMs` it first keeps each
// connection open that long without answering (until the sink is destroyed).
class HttpSink : public OneConnectionServer {
 public:
  explicit HttpSink(std::string answer, int holdMs = 0) : HttpSink(std::vector<std::string>{std::move(answer)}, holdMs) {}
  HttpSink(std::vector<std::string> answers, int holdMs)
      : OneConnectionServer(static_cast<int>(answers.size())), m_Answers(std::move(answers)), m_HoldMs(holdMs) {
    Start();
  }
  ~HttpSink() override {
    StopWaiting();
    Join();
  }
  // The first request's head and body (after every connection was served).
  std::string Head() { return Heads().empty() ? std::string() : Heads()[0]; }
  std::string Body() { return Bodies().empty() ? std::string() : Bodies()[0]; }
  std::vector<std::string> Heads() {
    Join();
    return m_Heads;
  }
  std::vector<std::string> Bodies() {
    Join();
    return m_Bodies;
  }
  // Requests received so far (without waiting).
  int Received() const { return m_Received.load(); }
  // The value of a request header (first one, name compared without case), or "<none>".
  std::string Header(const std::string& name) { return HeaderOf(Head(), name); }
  static std::string HeaderOf(const std::string& head, const std::string& name) {
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
      const std::size_t end = head.find("\r\n", pos + 2);
      const std::string line = head.substr(pos + 2, end - pos - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos && colon == name.size()) {
        bool same = true;
        for (std::size_t i = 0; i < colon; ++i)
          same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                             std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return line.substr(colon + 2);
      }
      pos = end;
    }
    return "<none>";
  }

  static std::string Response(int status, const std::string& reason, const std::string& body,
                              const std::string& extraHeaders = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  void Serve(net::SocketHandle s) override {
    const std::size_t index = m_Heads.size();
    m_Heads.emplace_back();
    m_Bodies.emplace_back();
    std::string data;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (net::WaitReadable(s, 5000) != 1) return;
      const int n = net::ReceiveSome(s, buffer, sizeof buffer);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    std::string& head = m_Heads[index];
    std::string& body = m_Bodies[index];
    head = data.substr(0, headEnd + 2);
    std::size_t length = 0;
    const std::string cl = HeaderOf(head, "Content-Length");
    if (cl != "<none>") length = std::stoul(cl);
    body = data.substr(headEnd + 4);
    while (body.size() < length) {
      if (net::WaitReadable(s, 5000) != 1) return;
      const int n = net::ReceiveSome(s, buffer, sizeof buffer);
      if (n <= 0) return;
      body.append(buffer, static_cast<std::size_t>(n));
    }
    ++m_Received;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_HoldMs);
    while (!m_Stop && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SendAll(s, m_Answers[index]);
  }

  std::vector<std::string> m_Answers;
  int m_HoldMs;
  std::atomic<int> m_Received{0};
  std::vector<std::string> m_Heads;
  std::vector<std::string> m_Bodies;
};

// A test that records the log lines and has the socket library started.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::StopLogging();
    kv::AddAppender(m_Sink.get());
    kv::StartLogging(0);
  }
  void TearDown() override {
    kv::RemoveAppender(m_Sink.get());
    kv::StopLogging();
  }
  std::vector<std::string> Lines(const std::string& marker) {
    kv::WaitForLogQueueEmpty();
    return m_Sink->LinesWith(marker);
  }
  // Starts recording afresh (between the rows of a table).
  void ResetSink() {
    kv::WaitForLogQueueEmpty();
    kv::RemoveAppender(m_Sink.get());
    m_Sink = std::make_unique<logtest::RecordingSink>();
    kv::AddAppender(m_Sink.get());
  }

  SocketLibrary m_Library;
  std::unique_ptr<logtest::RecordingSink> m_Sink = std::make_unique<logtest::RecordingSink>();
};

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
inline std::uint16_t ClosedPort() {
  std::uint16_t port = 0;
  net::UniqueSocket s(net::ListenTcp4("127.0.0.1", 0, 1, &port));
  return port;
}

}  // namespace loopback
