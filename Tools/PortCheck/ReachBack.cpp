// The service's "PING" to a caller's port.
#include "Tools/PortCheck/ReachBack.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "Core/Net/Socket.h"

namespace portcheck {

namespace net = kv::net;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Plain arrays without a closing zero, so sizeof gives the 4 bytes that go over the wire.
constexpr char kPing[4] = {'P', 'I', 'N', 'G'};
constexpr char kPong[4] = {'P', 'O', 'N', 'G'};

// Cuts to whole milliseconds: 0 means the deadline has passed or is less than 1 ms away.
unsigned MillisecondsUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<unsigned>(left) : 0;
}

}  // namespace

// These words are part of the service's answers as well as its log, so changing one changes what
// clients read. Failed shares the last return with any value outside the enum.
const char* ReachBackOutcomeName(ReachBackOutcome outcome) {
  switch (outcome) {
    case ReachBackOutcome::Pong: return "pong";
    case ReachBackOutcome::NoReply: return "no_reply";
    case ReachBackOutcome::Refused: return "refused";
    case ReachBackOutcome::BadReply: return "bad_reply";
    case ReachBackOutcome::Failed: break;
  }
  return "failed";
}

// One loop both sends and waits. With the defaults a silent port gets a "PING" at about 0, 500,
// 1000, 1500 and 2000 ms, and NoReply follows at 2500.
ReachBackOutcome ReachBackUdp(std::uint32_t address, std::uint16_t port, const ReachBackTimeouts& timeouts) {
  net::UniqueSocket s(net::OpenUdp4Socket());
  if (!s) return ReachBackOutcome::Failed;
  const auto end = SteadyClock::now() + std::chrono::milliseconds(timeouts.boundMs);
  auto nextPing = SteadyClock::now();
  for (;;) {
    if (SteadyClock::now() >= nextPing) {
      if (net::SendDatagram(s.get(), kPing, sizeof kPing, address, port) < 0) return ReachBackOutcome::Refused;
      // At least 1 ms, or a resend time of 0 would send a datagram on every turn of the loop.
      nextPing = SteadyClock::now() + std::chrono::milliseconds(std::max(1u, timeouts.udpResendMs));
    }
    // Waits only until the nearer of the two times, so neither a resend nor the end is slept
    // through.
    const unsigned left = MillisecondsUntil(std::min(end, nextPing));
    if (MillisecondsUntil(end) == 0) return ReachBackOutcome::NoReply;
    // Less than a millisecond is left before the next "PING": go round until it is due.
    if (left == 0) continue;
    const int ready = net::WaitReadable(s.get(), left);
    if (ready < 0) return ReachBackOutcome::Failed;
    if (ready == 0) continue;
    char buffer[512];
    std::uint32_t from = 0;
    std::uint16_t fromPort = 0;
    const int n = net::ReceiveDatagram(s.get(), buffer, sizeof buffer, &from, &fromPort);
    // Windows reports a datagram that found no listener on the next receive.
    if (n < 0) return ReachBackOutcome::Refused;
    // The socket is not connected, so datagrams from other senders can arrive too; they neither
    // answer nor end the check.
    if (from != address || fromPort != port) continue;  // not from the port being checked
    // Bytes after "PONG" do no harm, while an empty or shorter datagram is a BadReply.
    return n >= 4 && std::memcmp(buffer, kPong, 4) == 0 ? ReachBackOutcome::Pong : ReachBackOutcome::BadReply;
  }
}

// The end is fixed before connecting, so time spent there is taken from the wait for the answer: a
// connection made after 2000 of 2500 ms leaves 500.
ReachBackOutcome ReachBackTcp(std::uint32_t address, std::uint16_t port, const ReachBackTimeouts& timeouts) {
  const auto end = SteadyClock::now() + std::chrono::milliseconds(timeouts.boundMs);
  net::UniqueSocket s(net::OpenTcp4Socket());
  if (!s) return ReachBackOutcome::Failed;
  if (!net::ConnectWithTimeout(s.get(), net::Ipv4StreamAddress(address, port), timeouts.boundMs)) {
    return net::IsTimeoutError(net::LastSocketError()) ? ReachBackOutcome::NoReply : ReachBackOutcome::Refused;
  }
  // A socket send timeout of 0 means no limit, so at least 1 ms is set.
  net::SetSendTimeout(s.get(), std::max(1u, MillisecondsUntil(end)));
  if (net::SendSome(s.get(), kPing, sizeof kPing) != static_cast<int>(sizeof kPing)) return ReachBackOutcome::NoReply;
  std::string reply;
  // TCP keeps no message borders: "PO" and "NG" may come in two reads, so bytes are gathered until
  // there are four. A close after "PO" is a BadReply, a close before any byte or running out of
  // time a NoReply.
  while (reply.size() < sizeof kPong) {
    const unsigned left = MillisecondsUntil(end);
    if (left == 0 || net::WaitReadable(s.get(), left) != 1) return ReachBackOutcome::NoReply;
    char buffer[512];
    const int n = net::ReceiveSome(s.get(), buffer, sizeof buffer);
    if (n <= 0) return reply.empty() ? ReachBackOutcome::NoReply : ReachBackOutcome::BadReply;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  return std::memcmp(reply.data(), kPong, 4) == 0 ? ReachBackOutcome::Pong : ReachBackOutcome::BadReply;
}

}  // namespace portcheck
