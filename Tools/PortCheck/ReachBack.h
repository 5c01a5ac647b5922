#pragma once
// The check itself: the service reaches back to a port of the caller's own address, sends
// "PING" and waits for "PONG". Over UDP the "PING" datagram is sent again now and then until an
// answer comes, as datagrams may be lost. Every check ends within its bound, whatever the peer
// does.

#include <cstdint>

namespace portcheck {

struct ReachBackTimeouts {
  unsigned boundMs = 2500;      // the whole check: connection, "PING" and the wait for "PONG"
  unsigned udpResendMs = 500;   // a UDP "PING" goes out again after this long without an answer
};

enum class ReachBackOutcome {
  Pong,      // the port answered "PONG"
  NoReply,   // nothing came within the bound
  Refused,   // the connection (or the datagram) was refused
  BadReply,  // the port answered something else
  Failed,    // the service's own socket failed
};

// "pong", "no_reply", "refused", "bad_reply", "failed".
const char* ReachBackOutcomeName(ReachBackOutcome outcome);

// `address` in host order.
ReachBackOutcome ReachBackUdp(std::uint32_t address, std::uint16_t port, const ReachBackTimeouts& timeouts);
ReachBackOutcome ReachBackTcp(std::uint32_t address, std::uint16_t port, const ReachBackTimeouts& timeouts);

}  // namespace portcheck
