#pragma once
// The RCON client's reading of a server's bytes: the answer to the login and the packets after
// it, read from the bytes whole and split in pseudo-random receives, must agree up to the first
// failure (after which the client closes the connection), and every packet read must be one
// the protocol allows. Shared by the fuzz target and the corpus replay test.
//
// Input: four bytes seed the splits, the rest is what the server sends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "Tools/Hostwarden/Notices/RconClient.h"

namespace fuzz {

struct RconReading {
  RconLoginReply login;
  std::vector<RconPacket> packets;  // read after the login, up to the first failure

  bool operator==(const RconReading& other) const {
    if (login.result != other.login.result || login.id != other.login.id) return false;
    if (packets.size() != other.packets.size()) return false;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const RconPacket& a = packets[i];
      const RconPacket& b = other.packets[i];
      if (a.size != b.size || a.id != b.id || a.type != b.type || a.body != b.body) return false;
    }
    return true;
  }
};

// Reads `bytes` as a connection would deliver them, each receive bringing at most the next
// piece's length; a source with nothing left reports a closed connection.
inline RconReading ReadRcon(std::string_view bytes, const std::vector<std::size_t>& pieces) {
  std::size_t pos = 0, next = 0;
  const RconByteSource source = [&](char* data, std::size_t length) -> int {
    if (pos >= bytes.size()) return 0;
    std::size_t take = next < pieces.size() ? pieces[next++] : bytes.size() - pos;
    take = std::min({take, length, bytes.size() - pos});
    std::copy_n(bytes.data() + pos, take, data);
    pos += take;
    return static_cast<int>(take);
  };
  RconReading reading;
  reading.login = RconReadLoginReply([&] { return RconReadPacket(source); }, kRconRequestId);
  if (reading.login.result == RconLoginResult::NoAnswer) return reading;
  for (;;) {
    std::optional<RconPacket> packet = RconReadPacket(source);
    if (!packet) break;
    reading.packets.push_back(std::move(*packet));
  }
  return reading;
}

inline std::string CheckRconReply(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  Splitter splitter(input.Word());
  const std::string_view bytes = input.Rest();
  const RconReading whole = ReadRcon(bytes, {});
  for (const RconPacket& packet : whole.packets) {
    if (!RconIsValidPacketSize(packet.size)) return "a packet with a size out of range";
    if (packet.body.size() + kRconMinPacketSize > static_cast<std::size_t>(packet.size))
      return "a body longer than its packet";
    if (packet.body.find('\0') != std::string::npos) return "a body holding a NUL";
  }
  if (whole.login.result == RconLoginResult::Accepted && whole.login.id != kRconRequestId)
    return "a login accepted with another id";
  for (int i = 0; i < 3; ++i) {
    if (!(ReadRcon(bytes, splitter.Pieces(bytes.size(), 64)) == whole))
      return "read in pieces, the packets differ from those read whole";
  }
  return {};
}

}  // namespace fuzz
