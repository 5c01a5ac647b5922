#pragma once
// Helpers of the port-check service's tests: a raw HTTP exchange from a chosen loopback address,
// and the caller's side of a check, a UDP or TCP port on a loopback address that answers
// "PING" as it is told and records what came in.

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Net/Ipv4Address.h"
#include "Core/Net/Socket.h"
#include "LoopbackHttp.h"

namespace pctest {

namespace net = kv::net;

struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};

// One request from `from` to 127.0.0.1:port; status 0 when nothing came back.
inline Answer Exchange(std::uint16_t port, const std::string& request, const std::string& from) {
  Answer answer;
  net::SocketAddress address;
  if (!net::ResolveFirstTcpAddress("127.0.0.1", std::to_string(port), address)) return answer;
  net::UniqueSocket s(net::OpenTcp4Socket());
  if (!s || !net::BindIpv4(s.get(), from, 0) || !net::ConnectWithTimeout(s.get(), address, 5000)) return answer;
  loopback::SendAll(s.get(), request);
  std::string raw;
  char buffer[4096];
  while (net::WaitReadable(s.get(), 10000) == 1) {
    const int n = net::ReceiveSome(s.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t end = raw.find("\r\n\r\n");
  answer.head = raw.substr(0, end);
  if (end != std::string::npos) answer.body = raw.substr(end + 4);
  if (raw.rfind("HTTP/1.1 ", 0) == 0 && raw.size() >= 12) answer.status = std::stoi(raw.substr(9, 3));
  return answer;
}

inline Answer Get(std::uint16_t port, const std::string& target, const std::string& from,
                  const std::string& extraHeaders = {}) {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extraHeaders + "\r\n", from);
}

// A caller's port: binds `address` (a free port when 0), and on its own thread answers each
// "PING" with `reply` (nothing when empty), recording every message that came in.
class CallerPort {
 public:
  CallerPort(bool udp, const std::string& address, std::string reply, std::uint16_t port = 0)
      : m_Udp(udp), m_Reply(std::move(reply)) {
    if (udp) {
      m_Socket.reset(net::OpenUdp4Socket());
      if (m_Socket && net::BindIpv4(m_Socket.get(), address, port)) m_Port = net::LocalPort(m_Socket.get());
    } else {
      m_Socket.reset(net::ListenTcp4(address, port, 16, &m_Port));
    }
    m_Thread = std::thread([this] { Run(); });
  }
  ~CallerPort() {
    m_Stop = true;
    m_Thread.join();
  }
  CallerPort(const CallerPort&) = delete;
  CallerPort& operator=(const CallerPort&) = delete;

  std::uint16_t Port() const { return m_Port; }
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Received;
  }

 private:
  void Keep(std::string text) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Received.push_back(std::move(text));
  }
  void Run() {
    if (!m_Socket) return;
    while (!m_Stop) {
      if (net::WaitReadable(m_Socket.get(), 20) != 1) continue;
      char buffer[512];
      if (m_Udp) {
        std::uint32_t from = 0;
        std::uint16_t fromPort = 0;
        const int n = net::ReceiveDatagram(m_Socket.get(), buffer, sizeof buffer, &from, &fromPort);
        if (n < 0) continue;
        Keep(std::string(buffer, static_cast<std::size_t>(n)));
        if (!m_Reply.empty()) net::SendDatagram(m_Socket.get(), m_Reply.data(), m_Reply.size(), from, fromPort);
        continue;
      }
      net::UniqueSocket peer(net::AcceptConnection(m_Socket.get()));
      if (!peer) continue;
      std::string got;
      while (got.size() < 4 && !m_Stop && net::WaitReadable(peer.get(), 3000) == 1) {
        const int n = net::ReceiveSome(peer.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      Keep(got);
      if (!m_Reply.empty()) net::SendSome(peer.get(), m_Reply.data(), m_Reply.size());
      // Waits for the service to close first.
      while (!m_Stop && net::WaitReadable(peer.get(), 3000) == 1 && net::ReceiveSome(peer.get(), buffer, sizeof buffer) > 0) {
      }
    }
  }

  const bool m_Udp;
  const std::string m_Reply;
  net::UniqueSocket m_Socket;
  std::uint16_t m_Port = 0;
  std::atomic<bool> m_Stop{false};
  std::mutex m_Lock;
  std::vector<std::string> m_Received;
  std::thread m_Thread;
};

}  // namespace pctest
