#pragma once
// The server's RCON listener: Source RCON over TCP. Each client gets a thread; a client is
// served only after it authenticated with the RCON password. How replies go out on the wire
// can be switched at run time for tests (RconMode).

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

enum class RconMode : int {
  Normal,   // every packet in its own send
  Split,    // every packet in three pieces with pauses between them
  Double,   // all packets of one answer in one send; a command reply gets a second packet
  Garbage,  // the size field of every packet replaced by kGarbageSize
  Silent,   // requests are read and acted on, but nothing is ever sent back
};

inline constexpr std::int32_t kGarbageSize = static_cast<std::int32_t>(0xDEADBEEF);
inline constexpr int kRconMaxBody = 10240;  // accepted body length of incoming packets

bool ParseRconMode(const std::string& name, RconMode& mode);
const char* RconModeName(RconMode mode);

enum RconType : std::int32_t {
  kResponseValue = 0,
  kExecCommand = 2,
  kAuthResponse = 2,
  kAuth = 3,
};

struct RconPacket {
  std::int32_t id = 0;
  std::int32_t type = 0;
  std::string body;
};

// The wire form of a packet: size, id, type, body, two NUL bytes.
std::string EncodeRconPacket(const RconPacket& packet);

struct RconSettings {
  std::string bindAddress;  // empty: every interface
  int port = 25575;
  std::string password;
};

class RconServer {
 public:
  using CommandHandler = std::function<std::string(const std::string& command)>;

  // Opens the listening socket and starts the accepting thread; false when it cannot listen.
  bool Start(const RconSettings& settings, CommandHandler handler);
  void SetMode(RconMode mode) { m_Mode = static_cast<int>(mode); }
  RconMode Mode() const { return static_cast<RconMode>(m_Mode.load()); }

 private:
  void AcceptLoop();
  void Serve(SOCKET client, std::string peer);
  bool SendAnswer(SOCKET client, std::vector<RconPacket> packets);

  RconSettings m_Settings;
  CommandHandler m_Handler;
  SOCKET m_Listener = INVALID_SOCKET;
  std::atomic<int> m_Mode{0};
  std::atomic<int> m_Clients{0};
};

}  // namespace sim
