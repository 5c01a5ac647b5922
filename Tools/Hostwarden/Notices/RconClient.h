#pragma once
// The RCON client: Source RCON packets (coding as pure functions over values) and one exchange
// over a short-lived TCP connection. Each connection owns its buffers, so exchanges on several
// threads never share one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Core/Net/Socket.h"

inline constexpr std::int32_t kRconRequestId = 42;
inline constexpr std::int32_t kRconRefusedId = -1;
inline constexpr std::int32_t kRconTypeAuth = 3;            // SERVERDATA_AUTH
inline constexpr std::int32_t kRconTypeCommand = 2;         // SERVERDATA_EXECCOMMAND
inline constexpr std::int32_t kRconTypeAuthResponse = 2;    // SERVERDATA_AUTH_RESPONSE
inline constexpr std::int32_t kRconTypeResponseValue = 0;   // SERVERDATA_RESPONSE_VALUE
inline constexpr std::size_t kRconMaxBodyLength = 10240;
inline constexpr std::int32_t kRconMinPacketSize = 10;      // empty body
inline constexpr std::int32_t kRconMaxPacketSize = 10240;   // size field of an incoming packet
inline constexpr unsigned kRconIoTimeoutMs = 10000;         // each send, each received packet
inline constexpr unsigned kRconConnectTimeoutMs = 5000;

struct RconPacket {
  std::int32_t size = 0;  // bytes behind the size field: body length + 10
  std::int32_t id = 0;
  std::int32_t type = 0;
  std::string body;       // up to its first NUL
};

// ---- Packet coding ----

// The wire bytes (size field included) of a packet, or nothing when the body is longer than
// 10240 bytes (logged).
std::optional<std::string> RconBuildPacket(std::int32_t id, std::int32_t type, std::string_view body);
std::int32_t RconReadInt32(const char* bytes);  // little-endian
bool RconIsValidPacketSize(std::int32_t size);
// A packet from its size field and the `size` bytes behind it. The body is the text of the body
// area (the bytes between the type and the two terminator bytes) up to its first NUL.
RconPacket RconDecodePacket(std::int32_t size, std::string_view rest);

// ---- Reading replies ----

// Where the bytes of replies come from: receives up to `length` bytes into `data` and returns
// how many arrived, 0 when the peer closed the connection, or a negative number after an error
// or a time-out.
using RconByteSource = std::function<int(char* data, std::size_t length)>;

// Reads one whole packet by its size field, however its bytes are split. Logs what goes wrong
// (a closed connection, a size field or packet cut short, a size out of range: then up to the
// stated size is read once more and dropped) and returns nothing.
std::optional<RconPacket> RconReadPacket(const RconByteSource& source);

enum class RconLoginResult {
  Accepted,   // the authentication response carries the request's id
  Refused,    // the server answered with the id -1: a wrong password
  WrongId,    // an answer with another id: not taken as a login
  NoAnswer,   // no whole packet came back (logged by RconReadPacket)
};

// The next whole packet of a connection, or nothing (logged) when none came.
using RconPacketReader = std::function<std::optional<RconPacket>()>;

struct RconLoginReply {
  RconLoginResult result = RconLoginResult::NoAnswer;
  std::int32_t id = 0;  // the request id of the deciding packet
};

// Reads the server's answer to the login packet with the id `requestId`. The empty response
// value that servers send ahead of the authentication response is passed over.
RconLoginReply RconReadLoginReply(const RconPacketReader& readPacket, std::int32_t requestId);

// ---- The exchange ----

struct RconConnection {
  kv::net::UniqueSocket m_Socket;
  unsigned m_IoTimeoutMs = kRconIoTimeoutMs;
  unsigned m_ConnectTimeoutMs = kRconConnectTimeoutMs;
};

// Resolves host and port, opens the socket with its time-outs and connects within the connect
// time-out. Any socket still held is closed first.
bool RconConnect(RconConnection& connection, const std::string& host, const std::string& port);
// Sends the password; true when the server accepted it with the request's id. A refused
// password and an answer with another id are logged (never the password) and give false.
bool RconAuthenticate(RconConnection& connection, std::string_view password);
// Sends one command and reads its reply; a non-empty reply body is logged.
bool RconSendCommand(RconConnection& connection, std::string_view command);
// Writes all bytes of a built packet.
bool RconSendPacket(RconConnection& connection, std::string_view packet);
// Reads one whole packet by its size field, however the bytes arrive; the whole packet must
// arrive within the connection's I/O time-out.
std::optional<RconPacket> RconReceivePacket(RconConnection& connection);
// Drops up to `count` bytes that are waiting (one receive call).
void RconDiscard(RconConnection& connection, std::size_t count);
