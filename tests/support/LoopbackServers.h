#pragma once
// In-process servers on 127.0.0.1 for the notice tests, over the socket shim: an RCON server
// with the game server's answering habits, and an HTTP sink that records one request and
// answers as told. Each serves one connection on its own thread; every wait is bounded.

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Net/Socket.h"
#include "LogTestSupport.h"
#include "Tools/Hostwarden/Notices/RconClient.h"

namespace loopback {

namespace net = kv::net;

inline std::string Int32Bytes(std::int32_t value) {
  std::string out;
  const auto u = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xff));
  return out;
}

inline std::string Packet(std::int32_t id, std::int32_t type, const std::string& body) {
  return Int32Bytes(static_cast<std::int32_t>(body.size() + 10)) + Int32Bytes(id) + Int32Bytes(type) + body +
         std::string(2, '\0');
}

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

// Serves one connection on its own thread; the destructor waits for it.
class OneConnectionServer {
 public:
  OneConnectionServer() {
    m_Listener.reset(net::ListenTcp4("127.0.0.1", 0, 4, &m_Port));
  }
  virtual ~OneConnectionServer() { Join(); }
  std::uint16_t Port() const { return m_Port; }
  std::string PortText() const { return std::to_string(m_Port); }
  bool Listening() const { return m_Listener.valid(); }
  void Join() {
    if (m_Thread.joinable()) m_Thread.join();
  }

 protected:
  void Start() {
    m_Thread = std::thread([this] {
      if (net::WaitReadable(m_Listener.get(), 15000) != 1) return;
      net::UniqueSocket client(net::AcceptConnection(m_Listener.get()));
      if (client) Serve(client.get());
    });
  }
  virtual void Serve(net::SocketHandle client) = 0;

 private:
  net::UniqueSocket m_Listener;
  std::uint16_t m_Port = 0;
  std::thread m_Thread;
};

// The game server's RCON as the simulated server answers it: authentication gets an empty
// response value and then the authentication response (request id, or -1 for a wrong
// password); a command gets one response value with the answer text.
class RconServer : public OneConnectionServer {
 public:
  enum class Mode { Normal, Split, Double, Garbage, Silent };

  RconServer(std::string password, Mode mode, std::string answerPrefix = "Broadcasted message: ")
      : m_Password(std::move(password)), m_Mode(mode), m_AnswerPrefix(std::move(answerPrefix)) {
    Start();
  }
  ~RconServer() override { Join(); }

  std::vector<RconPacket> Received() {
    Join();
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Received;
  }

  // Overrides the reply to a command (wire bytes sent as they are), and closes after it.
  std::string m_CommandReply;
  bool m_CloseAfterCommandReply = false;

 private:
  void Reply(net::SocketHandle s, std::vector<std::string> packets) {
    if (m_Mode == Mode::Silent) return;
    if (m_Mode == Mode::Garbage)
      for (auto& p : packets) p.replace(0, 4, Int32Bytes(static_cast<std::int32_t>(0xDEADBEEF)));
    if (m_Mode == Mode::Double) {
      std::string all;
      for (auto& p : packets) all += p;
      SendAll(s, all);
      return;
    }
    for (auto& p : packets) {
      if (m_Mode != Mode::Split) {
        SendAll(s, p);
        continue;
      }
      net::SetNoDelay(s, true);
      SendAll(s, p.substr(0, 2));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      SendAll(s, p.substr(2, 5));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      SendAll(s, p.substr(7));
    }
  }

  void Serve(net::SocketHandle s) override {
    for (;;) {
      char sizeField[4];
      if (!ReadExactly(s, sizeField, 4)) return;
      const std::int32_t size = RconReadInt32(sizeField);
      if (size < 10 || size > 10240) return;
      std::string rest(static_cast<std::size_t>(size), '\0');
      if (!ReadExactly(s, rest.data(), rest.size())) return;
      const RconPacket packet = RconDecodePacket(size, rest);
      {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Received.push_back(packet);
      }
      if (packet.type == kRconTypeAuth) {
        const std::int32_t id = packet.body == m_Password ? packet.id : -1;
        Reply(s, {Packet(id, kRconTypeResponseValue, ""), Packet(id, kRconTypeAuthResponse, "")});
      } else if (!m_CommandReply.empty()) {
        SendAll(s, m_CommandReply);
        if (m_CloseAfterCommandReply) return;
      } else {
        const std::string text = packet.body.substr(packet.body.find(' ') + 1);
        std::vector<std::string> replies{Packet(packet.id, kRconTypeResponseValue, m_AnswerPrefix + text)};
        if (m_Mode == Mode::Double) replies.push_back(Packet(packet.id, kRconTypeResponseValue, ""));
        Reply(s, replies);
      }
    }
  }

  std::string m_Password;
  Mode m_Mode;
  std::string m_AnswerPrefix;
  std::mutex m_Lock;
  std::vector<RconPacket> m_Received;
};

// Records one HTTP request (head and body by Content-Length) and sends `answer` back as it is;
// with `holdMs` it first keeps the connection open that long without answering.
class HttpSink : public OneConnectionServer {
 public:
  explicit HttpSink(std::string answer, int holdMs = 0) : m_Answer(std::move(answer)), m_HoldMs(holdMs) { Start(); }
  ~HttpSink() override {
    m_Stop = true;
    Join();
  }
  std::string Head() {
    Join();
    return m_Head;
  }
  std::string Body() {
    Join();
    return m_Body;
  }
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
    std::string data;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (net::WaitReadable(s, 5000) != 1) return;
      const int n = net::ReceiveSome(s, buffer, sizeof buffer);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    m_Head = data.substr(0, headEnd + 2);
    std::size_t length = 0;
    const std::string cl = HeaderOf(m_Head, "Content-Length");
    if (cl != "<none>") length = std::stoul(cl);
    m_Body = data.substr(headEnd + 4);
    while (m_Body.size() < length) {
      if (net::WaitReadable(s, 5000) != 1) return;
      const int n = net::ReceiveSome(s, buffer, sizeof buffer);
      if (n <= 0) return;
      m_Body.append(buffer, static_cast<std::size_t>(n));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_HoldMs);
    while (!m_Stop && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SendAll(s, m_Answer);
  }

  std::string m_Answer;
  int m_HoldMs;
  std::atomic<bool> m_Stop{false};
  std::string m_Head;
  std::string m_Body;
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
