#pragma once
// An in-process stand-in for the port-check service's reach-back, for the port test's unit
// tests: a port check request starts a thread that does to 127.0.0.1:port what the mode says
// and records what came back. Every wait is bounded; the destructor ends and joins the threads.

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Core/Net/Socket.h"
#include "Tools/Hostwarden/Network/PortTest.h"

namespace porttest {

namespace net = kv::net;

enum class PeerMode {
  Ping,              // "PING", then wait for the answer
  Silent,            // nothing at all (a firewall)
  HelloThenPing,     // UDP: a "HELLO" datagram first
  HelloFlood,        // UDP: "HELLO" every 50 ms, never "PING"
  WrongReply,        // "PANG"
  LatePingInPieces,  // TCP: connects, waits, then "PI" and "NG" apart
  ConnectOnly,       // TCP: connects and sends nothing
  CloseAtOnce,       // TCP: connects and closes
};

constexpr std::uint32_t kLoopback = 0x7f000001;

class PortPeer {
 public:
  explicit PortPeer(PeerMode udp = PeerMode::Ping, PeerMode tcp = PeerMode::Ping) : m_Udp(udp), m_Tcp(tcp) {}
  ~PortPeer() {
    m_Stop = true;
    for (std::thread& t : m_Threads) t.join();
  }
  PortPeer(const PortPeer&) = delete;
  PortPeer& operator=(const PortPeer&) = delete;

  hw::PortCheckRequest Request() {
    return [this](std::string_view protocol, int port) {
      std::lock_guard<std::mutex> lock(m_Lock);
      m_Requests.push_back(std::string(protocol) + " " + std::to_string(port));
      const bool udp = protocol == "udp";
      m_Threads.emplace_back([this, udp, port] {
        const std::string reply = udp ? Udp(static_cast<std::uint16_t>(port)) : Tcp(static_cast<std::uint16_t>(port));
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Replies.push_back(reply);
      });
    };
  }
  // "udp 7777", "tcp 8080", in the order asked.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Requests;
  }
  // What each exchange got back (after the threads ended).
  std::vector<std::string> Replies() {
    Join();
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Replies;
  }
  void Join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      threads.swap(m_Threads);
    }
    for (std::thread& t : threads) t.join();
  }

 private:
  static std::string ReadReply(net::SocketHandle s, bool datagram, unsigned waitMs) {
    std::string reply;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (reply.size() < 4 && std::chrono::steady_clock::now() < end) {
      if (net::WaitReadable(s, 50) != 1) continue;
      char buffer[512];
      const int n = datagram ? net::ReceiveDatagram(s, buffer, sizeof buffer, nullptr, nullptr)
                             : net::ReceiveSome(s, buffer, sizeof buffer);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
  }
  void Pause(unsigned ms) {
    for (unsigned waited = 0; waited < ms && !m_Stop; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::string Udp(std::uint16_t port) {
    if (m_Udp == PeerMode::Silent) return "";
    net::UniqueSocket s(net::OpenUdp4Socket());
    const auto send = [&](const char* text) { net::SendDatagram(s.get(), text, std::strlen(text), kLoopback, port); };
    if (m_Udp == PeerMode::HelloFlood) {
      for (int i = 0; i < 200 && !m_Stop; ++i) {
        send("HELLO");
        Pause(50);
      }
      return "";
    }
    if (m_Udp == PeerMode::HelloThenPing) {
      send("HELLO");
      Pause(50);
    }
    send(m_Udp == PeerMode::WrongReply ? "PANG" : "PING");
    return ReadReply(s.get(), true, 2000);
  }

  std::string Tcp(std::uint16_t port) {
    if (m_Tcp == PeerMode::Silent) return "";
    net::UniqueSocket s(net::OpenTcp4Socket());
    if (!net::ConnectWithTimeout(s.get(), net::Ipv4StreamAddress(kLoopback, port), 2000)) return "<not connected>";
    const auto send = [&](const char* text) { net::SendSome(s.get(), text, std::strlen(text)); };
    switch (m_Tcp) {
      case PeerMode::CloseAtOnce:
        return "";
      case PeerMode::ConnectOnly:
        return ReadReply(s.get(), false, 5000);  // until the test closes the connection
      case PeerMode::LatePingInPieces:
        Pause(300);
        send("PI");
        Pause(100);
        send("NG");
        break;
      case PeerMode::WrongReply:
        send("PANG");
        break;
      default:
        send("PING");
    }
    return ReadReply(s.get(), false, 2000);
  }

  const PeerMode m_Udp;
  const PeerMode m_Tcp;
  std::atomic<bool> m_Stop{false};
  std::mutex m_Lock;
  std::vector<std::thread> m_Threads;
  std::vector<std::string> m_Requests;
  std::vector<std::string> m_Replies;
};

// A UDP port that nothing uses (bound once, then closed).
inline int FreeUdpPort() {
  net::UniqueSocket s(net::OpenUdp4Socket());
  if (!s || !net::BindIpv4(s.get(), "0.0.0.0", 0)) return 0;
  return net::LocalPort(s.get());
}

// A TCP port that nothing listens on.
inline int FreeTcpPort() {
  std::uint16_t port = 0;
  net::UniqueSocket s(net::ListenTcp4("0.0.0.0", 0, 1, &port));
  return port;
}

}  // namespace porttest
