/*
 * Answers RCON clients over TCP and can distort its replies on purpose, so that a client's
 * handling of odd servers can be tried out. Start opens the listener and leaves it to a detached
 * accept thread, which gives each admitted client a detached thread of its own. There Serve reads
 * length-prefixed packets, asks for the password first and passes commands to the handler; replies
 * leave through SendAnswer, which shapes them by the current mode. The handler can thus run on
 * several threads at once, and the RconServer object must outlive all these threads. While g_Hung
 * is set, the threads stall at their check points with the sockets left open.
 */
#include "RconServer.h"

#include "SimLog.h"

#include <ws2tcpip.h>

#include <cstring>
#include <thread>

namespace sim {
namespace {

constexpr int kMaxClients = 16;
// Applied to receiving and sending alike: a client that stays silent for 60 seconds makes recv
// fail, which ends its connection.
constexpr DWORD kIdleTimeoutMs = 60000;

// Reads exactly count bytes; false when the peer closed, timed out or failed.
bool ReceiveAll(SOCKET s, char* out, int count) {
  // TCP keeps no packet borders, so one recv may return only part of what was asked for, and the
  // loop collects the rest.
  int got = 0;
  while (got < count) {
    int n = recv(s, out + got, count - got, 0);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

bool SendAll(SOCKET s, const char* data, int count) {
  int sent = 0;
  while (sent < count) {
    int n = send(s, data + sent, count - sent, 0);
    if (n == SOCKET_ERROR) return false;
    sent += n;
  }
  return true;
}

// Writes the lowest byte first: 10 becomes 0A 00 00 00. Going through unsigned makes -1 come out
// as four FF bytes.
void PutInt(std::string& out, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

std::int32_t GetInt(const char* p) {
  std::uint32_t u = 0;
  // Each byte passes through unsigned char, because a plain char of 0x80 or more could be
  // sign-extended and set all the higher bits.
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return static_cast<std::int32_t>(u);
}

// Polls once a second, so work resumes up to a second after the flag is cleared.
void WaitWhileHung() {
  while (g_Hung) Sleep(1000);
}

}  // namespace

// The name must match exactly, including case; for an unknown one `mode` stays unchanged.
bool ParseRconMode(const std::string& name, RconMode& mode) {
  static const struct { const char* name; RconMode mode; } kModes[] = {
      {"normal", RconMode::Normal}, {"split", RconMode::Split},   {"double", RconMode::Double},
      {"garbage", RconMode::Garbage}, {"silent", RconMode::Silent}};
  for (const auto& m : kModes)
    if (name == m.name) {
      mode = m.mode;
      return true;
    }
  return false;
}

const char* RconModeName(RconMode mode) {
  switch (mode) {
    case RconMode::Normal: return "normal";
    case RconMode::Split: return "split";
    case RconMode::Double: return "double";
    case RconMode::Garbage: return "garbage";
    case RconMode::Silent: return "silent";
  }
  return "?";
}

std::string EncodeRconPacket(const RconPacket& packet) {
  std::string out;
  // The size field does not count itself: 4 bytes of id, 4 of type, the body and two zero bytes.
  // The body "list" gives 14, and 18 bytes on the wire.
  PutInt(out, static_cast<std::int32_t>(packet.body.size() + 10));
  PutInt(out, packet.id);
  PutInt(out, packet.type);
  out += packet.body;
  out.push_back('\0');
  out.push_back('\0');
  return out;
}

bool RconServer::Start(const RconSettings& settings, CommandHandler handler) {
  // Settings and handler are stored before the accept thread exists, as the client threads read
  // them without a lock.
  m_Settings = settings;
  m_Handler = std::move(handler);
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  m_Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (m_Listener == INVALID_SOCKET) return false;
  // Must be set before bind; it keeps another socket from binding the same port.
  BOOL exclusive = TRUE;
  setsockopt(m_Listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(settings.port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  // An empty or unreadable address means listening on all interfaces.
  if (!settings.bindAddress.empty() &&
      inet_pton(AF_INET, settings.bindAddress.c_str(), &addr.sin_addr) != 1)
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(m_Listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR ||
      listen(m_Listener, SOMAXCONN) == SOCKET_ERROR) {
    Log().Line("LogRcon:Error: Cannot listen on RCON port " + std::to_string(settings.port) +
               " (error " + std::to_string(WSAGetLastError()) + ")");
    closesocket(m_Listener);
    m_Listener = INVALID_SOCKET;
    return false;
  }
  Log().Line("LogRcon: RCON listening on port " + std::to_string(settings.port));
  std::thread([this] { AcceptLoop(); }).detach();
  return true;
}

void RconServer::AcceptLoop() {
  for (;;) {
    sockaddr_in from{};
    int len = sizeof from;
    SOCKET client = accept(m_Listener, reinterpret_cast<sockaddr*>(&from), &len);
    WaitWhileHung();
    // The short pause keeps a lasting accept error from turning this loop into a busy one.
    if (client == INVALID_SOCKET) {
      Sleep(50);
      continue;
    }
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    std::string peer = std::string(ip) + ":" + std::to_string(ntohs(from.sin_port));
    // Only this thread raises the count, and it does so before the client's thread starts, so the
    // limit cannot be overshot. A seventeenth client is closed without an answer.
    if (m_Clients >= kMaxClients) {
      Log().Line("LogRcon:Warning: Too many RCON clients, refusing " + peer);
      closesocket(client);
      continue;
    }
    ++m_Clients;
    // Socket and peer text are captured by copy because the loop's variables are gone by the time
    // they are used. Serve merely returns; the socket is closed here, whatever ended the
    // conversation.
    std::thread([this, client, peer] {
      Serve(client, peer);
      closesocket(client);
      --m_Clients;
    }).detach();
  }
}

bool RconServer::SendAnswer(SOCKET client, std::vector<RconPacket> packets) {
  RconMode mode = Mode();
  // Reports success, so the connection stays open and the client waits for an answer that does not
  // come.
  if (mode == RconMode::Silent) return true;
  if (mode == RconMode::Double) {
    // This mode needs at least two packets, so a single one gets an empty companion with the same
    // id. All of them then go out in one send.
    if (packets.size() == 1) packets.push_back({packets[0].id, kResponseValue, ""});
    std::string all;
    for (const auto& p : packets) all += EncodeRconPacket(p);
    return SendAll(client, all.data(), static_cast<int>(all.size()));
  }
  for (const auto& p : packets) {
    std::string wire = EncodeRconPacket(p);
    if (mode == RconMode::Garbage) {
      std::string size;
      // Only the size field is replaced; id, type and body still follow unchanged.
      PutInt(size, kGarbageSize);
      wire.replace(0, 4, size);
    }
    if (mode == RconMode::Split) {
      // Pieces cut inside the size field and inside the header, each its own TCP segment.
      const int cuts[] = {0, 2, 7, static_cast<int>(wire.size())};
      // The shortest packet has 14 bytes, so the cuts are in order for any body: it goes out as
      // bytes 0-1, 2-6 and 7-13.
      for (int i = 0; i < 3; ++i) {
        if (i > 0) Sleep(80);
        if (!SendAll(client, wire.data() + cuts[i], cuts[i + 1] - cuts[i])) return false;
      }
    } else if (!SendAll(client, wire.data(), static_cast<int>(wire.size()))) {
      return false;
    }
  }
  return true;
}

void RconServer::Serve(SOCKET client, std::string peer) {
  DWORD timeout = kIdleTimeoutMs;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  // Without this the system could hold back small pieces and merge them, undoing the split mode.
  BOOL noDelay = TRUE;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  bool authenticated = false;
  std::string buffer(static_cast<size_t>(kRconMaxBody) + 10, '\0');
  for (;;) {
    char sizeField[4];
    if (!ReceiveAll(client, sizeField, 4)) return;
    WaitWhileHung();
    std::int32_t size = GetInt(sizeField);
    // The lower bound covers id, type and the two zero bytes, so the subtraction of 10 below
    // cannot go negative. The upper bound is the length of the buffer.
    if (size < 10 || size > kRconMaxBody + 10) {
      Log().Line("LogRcon:Warning: Dropping RCON client " + peer + ": invalid packet size " +
                 std::to_string(size));
      return;
    }
    if (!ReceiveAll(client, buffer.data(), size)) return;
    RconPacket request;
    request.id = GetInt(buffer.data());
    request.type = GetInt(buffer.data() + 4);
    // The body ends at its first zero byte or after size - 10 characters, so remains of a longer
    // earlier packet in the reused buffer are not picked up.
    request.body.assign(buffer.data() + 8, strnlen(buffer.data() + 8, static_cast<size_t>(size - 10)));

    if (request.type == kAuth) {
      // An empty configured password refuses every login. A wrong password also withdraws an
      // earlier login, but the connection stays open for another try.
      authenticated = !m_Settings.password.empty() && request.body == m_Settings.password;
      // An id of -1 tells the client that the login failed.
      std::int32_t id = authenticated ? request.id : -1;
      if (authenticated)
        Log().Line("LogRcon: RCON client " + peer + " authenticated");
      else
        Log().Line("LogRcon:Warning: RCON client " + peer + " gave a wrong password");
      // As the protocol has it: an empty response value, then the authentication response.
      if (!SendAnswer(client, {{id, kResponseValue, ""}, {id, kAuthResponse, ""}})) return;
      continue;
    }
    if (!authenticated) {
      Log().Line("LogRcon:Warning: RCON client " + peer + " sent a command before authenticating");
      return;
    }
    if (request.type == kResponseValue) {
      // The end-of-reply probe of multi-packet clients: an empty value, then the marker packet.
      std::string marker("\x00\x00\x00\x01", 4);
      // Requests of one connection are handled in order, so this answer follows the complete reply
      // to the command sent before it. The marker's length is given explicitly because its leading
      // zeros would otherwise end the string.
      if (!SendAnswer(client, {{request.id, kResponseValue, ""}, {request.id, kResponseValue, marker}}))
        return;
      continue;
    }
    if (request.type != kExecCommand) {
      Log().Line("LogRcon:Warning: RCON client " + peer + " sent packet type " +
                 std::to_string(request.type));
      continue;
    }
    // An empty command skips the handler and still gets an empty reply.
    std::string reply = request.body.empty() ? std::string() : m_Handler(request.body);
    std::vector<RconPacket> answer;
    // Long replies go out in parts of at most 4096 bytes, all with the request's id.
    size_t pos = 0;
    // The body runs at least once, so an empty reply still yields one packet. 5000 bytes go out as
    // 4096 and 904, while exactly 4096 make one packet with no empty one after it.
    do {
      answer.push_back({request.id, kResponseValue, reply.substr(pos, 4096)});
      pos += 4096;
    } while (pos < reply.size());
    if (!SendAnswer(client, std::move(answer))) return;
  }
}

}  // namespace sim
