// The RCON client: packet coding and the exchange over the socket shim.
#include "Tools/Hostwarden/Notices/RconClient.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "Core/Debug/Logger.h"

namespace net = kv::net;

// ---- Packet coding ----

static void AppendInt32(std::string& out, std::int32_t value) {
  // Low byte first: 17 becomes 11 00 00 00 in hex. Shifting the unsigned value keeps negative
  // numbers simple; -1 gives four ff bytes.
  const auto u = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xff));
}

// The reverse of AppendInt32; `bytes` must hold at least four bytes. The cast to unsigned char
// keeps a byte of 0x80 or more from being sign-extended and spoiling the higher bits.
std::int32_t RconReadInt32(const char* bytes) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<std::int32_t>(u);
}

// Layout: size, id, type, body, two zero bytes. A body over the limit is logged and gives no
// packet, so the callers send nothing.
std::optional<std::string> RconBuildPacket(std::int32_t id, std::int32_t type, std::string_view body) {
  if (body.size() > kRconMaxBodyLength) {
    kv::Log(kv::DATAERROR, kv::e_Hostwarden, "Warning: Rcon Command string too long (%d). Maximum allowed: %d.",
            static_cast<long long>(body.size()), static_cast<int>(kRconMaxBodyLength));
    return std::nullopt;
  }
  std::string packet;
  packet.reserve(body.size() + 14);
  // The size field does not count itself: 4 (id) + 4 (type) + 2 (end) = 10 plus the body. The 8
  // characters of "alert hi" give a size of 18 and 22 bytes in all, which is the 14 reserved
  // above.
  AppendInt32(packet, static_cast<std::int32_t>(body.size() + 10));
  AppendInt32(packet, id);
  AppendInt32(packet, type);
  packet.append(body);
  packet.append(2, '\0');
  return packet;
}

bool RconIsValidPacketSize(std::int32_t size) {
  // As unsigned, a negative size turns into a huge number and fails the upper bound: -1 becomes
  // 4294967295.
  const auto u = static_cast<std::uint32_t>(size);
  return u >= static_cast<std::uint32_t>(kRconMinPacketSize) && u <= static_cast<std::uint32_t>(kRconMaxPacketSize);
}

// `rest` is everything behind the size field. Each field is read only when its bytes are there, so
// a short packet leaves the remaining fields at their initial values.
RconPacket RconDecodePacket(std::int32_t size, std::string_view rest) {
  RconPacket packet;
  packet.size = size;
  if (rest.size() >= 4) packet.id = RconReadInt32(rest.data());
  if (rest.size() >= 8) packet.type = RconReadInt32(rest.data() + 4);
  // The body area ends before the two terminator bytes, whatever they hold.
  if (rest.size() >= 10) {
    // With 18 bytes in `rest` the body area is the 8 bytes from offset 8. The text then ends at
    // the first zero byte in it, or at its end when there is none.
    const std::string_view body = rest.substr(8, rest.size() - 10);
    packet.body = std::string(body.substr(0, body.find('\0')));
  }
  return packet;
}

// ---- The exchange ----

bool RconConnect(RconConnection& connection, const std::string& host, const std::string& port) {
  // Drops an earlier socket first, so a failed attempt does not leave the old connection in place.
  connection.m_Socket.reset();
  net::SocketAddress address;
  if (!net::ResolveFirstTcpAddress(host, port, address)) {
    kv::Log(kv::DATAERROR, kv::e_Hostwarden, "getaddrinfo failed hostname resolution for Rcon access on host %s:%s",
            host, port);
    return false;
  }
  // Held locally until the connection stands; the early returns below therefore leave
  // connection.m_Socket empty.
  net::UniqueSocket socket(net::OpenSocket(address));
  if (!socket) {
    kv::Log(kv::DATAERROR, kv::e_Hostwarden, "Failed creating Rcon socket");
    return false;
  }
  if (!net::SetReceiveTimeout(socket.get(), connection.m_IoTimeoutMs)) {
    kv::Log(kv::DATAERROR, kv::e_VfsNetwork, "Cannot set SO_RCVTIMEO on the Rcon socket. (Error %d)",
            net::LastSocketError());
    return false;
  }
  // RconSendPacket has no deadline of its own and relies on this limit for each send.
  if (!net::SetSendTimeout(socket.get(), connection.m_IoTimeoutMs)) {
    kv::Log(kv::DATAERROR, kv::e_VfsNetwork, "Cannot set SO_SNDTIMEO on the Rcon socket. (Error %d)",
            net::LastSocketError());
    return false;
  }
  if (!net::ConnectWithTimeout(socket.get(), address, connection.m_ConnectTimeoutMs)) {
    kv::Log(kv::DATAERROR, kv::e_Hostwarden, "Failed connecting to the Game Server Rcon socket");
    return false;
  }
  connection.m_Socket = std::move(socket);
  return true;
}

// One send may take only part of the packet, say 10 of 22 bytes, so the loop goes on with the
// other 12. After a failure the server may hold a partial packet.
bool RconSendPacket(RconConnection& connection, std::string_view packet) {
  std::size_t sent = 0;
  while (sent < packet.size()) {
    const int n = net::SendSome(connection.m_Socket.get(), packet.data() + sent, packet.size() - sent);
    // Zero counts as a failure too; otherwise a send without progress would loop forever.
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// ---- Reading replies ----

namespace {

// Closed and Failed are kept apart because RconReadPacket logs them differently.
enum class ReceiveEnd { Complete, Closed, Failed };

// Receives exactly `length` bytes unless the peer closes or the source fails; `count` tells
// how many arrived.
ReceiveEnd ReceiveExactly(const RconByteSource& source, char* data, std::size_t length, std::size_t& count) {
  count = 0;
  while (count < length) {
    const int n = source(data + count, length - count);
    if (n == 0) return ReceiveEnd::Closed;
    if (n < 0) return ReceiveEnd::Failed;
    // Limits the count to `length` even if a source reports more than it was asked for, so the
    // next offset stays inside the buffer.
    count += std::min(static_cast<std::size_t>(n), length - count);
  }
  return ReceiveEnd::Complete;
}

void LogConnectionLost() { kv::Log(kv::DATAERROR, kv::e_Hostwarden, "Rcon: Connection lost."); }

}  // namespace

// Reads the four-byte size, checks it, then reads exactly that many bytes. Each way to an empty
// result logs its reason here, so callers need not log it again.
std::optional<RconPacket> RconReadPacket(const RconByteSource& source) {
  char sizeField[4];
  std::size_t count = 0;
  switch (ReceiveExactly(source, sizeField, sizeof sizeField, count)) {
    case ReceiveEnd::Closed:
      LogConnectionLost();
      return std::nullopt;
    case ReceiveEnd::Failed:
      // Prints -1 when no byte came, else the number of bytes received before the failure.
      kv::Log(kv::DATAERROR, kv::e_Hostwarden, "Rcon: recv() failed. Invalid packet size (%d).",
              count == 0 ? -1 : static_cast<int>(count));
      return std::nullopt;
    case ReceiveEnd::Complete:
      break;
  }
  const std::int32_t size = RconReadInt32(sizeField);
  if (!RconIsValidPacketSize(size)) {
    kv::Log(kv::DATAERROR, kv::e_Hostwarden, "Rcon: invalid packet size (%d). Must over 10 and less than %d.", size,
            kRconMaxPacketSize);
    // What follows such a size field is dropped, as far as one receive brings it.
    std::vector<char> scratch(size < 0 ? static_cast<std::size_t>(kRconMaxPacketSize)
                                       : std::min<std::size_t>(static_cast<std::size_t>(size), kRconMaxPacketSize));
    // A size of 0 makes an empty buffer and reads nothing; a negative one reads up to
    // kRconMaxPacketSize bytes.
    if (!scratch.empty() && source(scratch.data(), scratch.size()) == 0) LogConnectionLost();
    return std::nullopt;
  }
  // Allocated only after the size check, so the peer's number can't ask for more than
  // kRconMaxPacketSize.
  std::string rest(static_cast<std::size_t>(size), '\0');
  switch (ReceiveExactly(source, rest.data(), rest.size(), count)) {
    case ReceiveEnd::Closed:
      LogConnectionLost();
      return std::nullopt;
    case ReceiveEnd::Failed:
      kv::Log(kv::DATAERROR, kv::e_Hostwarden,
              "Rcon: Warning: recv() return value (%d) does not match expected packet size (%d).",
              count == 0 ? -1 : static_cast<int>(count), size);
      return std::nullopt;
    case ReceiveEnd::Complete:
      break;
  }
  return RconDecodePacket(size, rest);
}

// Reads one packet, or two when the first is an empty response value. A first packet with the
// refusal id is final whatever its type, so no second read waits for an answer that may not come.
RconLoginReply RconReadLoginReply(const RconPacketReader& readPacket, std::int32_t requestId) {
  std::optional<RconPacket> reply = readPacket();
  if (!reply) return {};
  // Servers that follow the protocol send an empty response value ahead of the authentication
  // response; the decision is in the latter, and reading it here keeps it from being taken for
  // the command's reply.
  if (reply->type == kRconTypeResponseValue && reply->id != kRconRefusedId) {
    reply = readPacket();
    if (!reply) return {};
  }
  if (reply->id == kRconRefusedId) return {RconLoginResult::Refused, reply->id};
  return {reply->id == requestId ? RconLoginResult::Accepted : RconLoginResult::WrongId, reply->id};
}

// ---- The exchange ----

namespace {

using Clock = std::chrono::steady_clock;

// The connection's socket as a byte source: every receive of one packet shares one deadline.
RconByteSource SocketSource(RconConnection& connection, Clock::time_point deadline) {
  // Keeps a reference to the connection, so the source must not outlive it.
  return [&connection, deadline](char* data, std::size_t length) -> int {
    // Worked out anew for each receive: with a 10000 ms limit and 4000 ms gone, the next wait gets
    // 6000 ms. A peer sending single bytes can't stretch the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || net::WaitReadable(connection.m_Socket.get(), static_cast<unsigned>(left)) != 1) return -1;
    const int n = net::ReceiveSome(connection.m_Socket.get(), data, length);
    // 0 passes through unchanged, as ReceiveExactly takes it for a closed connection.
    return n < 0 ? -1 : n;
  };
}

}  // namespace

// Makes a single receive, so it may drop fewer than `count` bytes. A count of 0 returns without
// waiting, and silence until the time-out is not logged.
void RconDiscard(RconConnection& connection, std::size_t count) {
  if (count == 0 || net::WaitReadable(connection.m_Socket.get(), connection.m_IoTimeoutMs) != 1) return;
  std::vector<char> scratch(count);
  if (net::ReceiveSome(connection.m_Socket.get(), scratch.data(), scratch.size()) == 0) LogConnectionLost();
}

// The deadline is fixed once per packet and covers the size field and the rest. A login that reads
// two packets gets this limit for each.
std::optional<RconPacket> RconReceivePacket(RconConnection& connection) {
  return RconReadPacket(SocketSource(connection, Clock::now() + std::chrono::milliseconds(connection.m_IoTimeoutMs)));
}

bool RconAuthenticate(RconConnection& connection, std::string_view password) {
  const std::optional<std::string> packet = RconBuildPacket(kRconRequestId, kRconTypeAuth, password);
  if (!packet || !RconSendPacket(connection, *packet)) return false;
  // The reader is passed as a callable so that RconReadLoginReply can fetch a second packet when
  // it needs one.
  const RconLoginReply reply = RconReadLoginReply([&connection] { return RconReceivePacket(connection); }, kRconRequestId);
  switch (reply.result) {
    case RconLoginResult::Accepted:
      return true;
    case RconLoginResult::Refused:
      kv::Log(kv::DATAERROR, kv::e_Hostwarden, "Rcon: the server refused the login: the RCON password is wrong.");
      return false;
    case RconLoginResult::WrongId:
      kv::Log(kv::DATAERROR, kv::e_Hostwarden,
              "Rcon: the login was answered with the request id %d instead of %d: not taken as a login.", reply.id,
              kRconRequestId);
      return false;
    // Nothing to log here: RconReadPacket has already named the reason.
    case RconLoginResult::NoAnswer:
      return false;
  }
  return false;
}

// Needs a connection that RconAuthenticate accepted. Success means that one reply packet with the
// request id came back, not that its text was examined.
bool RconSendCommand(RconConnection& connection, std::string_view command) {
  const std::optional<std::string> packet = RconBuildPacket(kRconRequestId, kRconTypeCommand, command);
  if (!packet || !RconSendPacket(connection, *packet)) return false;
  const std::optional<RconPacket> reply = RconReceivePacket(connection);
  // Login and command share one request id, so the id can't tell their replies apart; the login's
  // packets must have been read before this.
  if (!reply || reply->id != kRconRequestId) return false;
  // Only a reply larger than the minimum carries text worth logging; an empty acknowledgement
  // passes silently.
  if (reply->size > kRconMinPacketSize)
    kv::Log(kv::DATAERROR, kv::e_Hostwarden, "Sent RCON command '%s', received '%s' back", std::string(command),
            reply->body);
  return true;
}
