#pragma once
// In-process servers on 127.0.0.1 for the notice tests, over the socket shim: an RCON server
// with the game server's answering habits, and (from LoopbackHttp.h) an HTTP sink that records
// requests and answers as told. Each serves its connections on its own thread; every wait is
// bounded.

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
#include "LoopbackHttp.h"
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

}  // namespace loopback
