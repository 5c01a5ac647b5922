// BSD sockets behind the socket shim of Core/Net/Socket.h (native builds).
#include "Core/Net/Socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kv::net {

// Wraps BSD socket calls in functions that report failure through a bool, -1 or kInvalidSocket and
// leave the reason in errno for LastSocketError. A client resolves a name or builds an address
// with Ipv4StreamAddress, opens a socket for it, connects with a time limit and then moves bytes
// with SendSome and ReceiveSome. A server either calls ListenTcp4 or goes through open, options,
// bind and listen one by one, then accepts. IPv4 addresses and ports cross this interface in host
// byte order and are swapped just around the system calls. No state is kept here, so startup and
// cleanup have nothing to do.
bool SocketLibraryStartup(int, int) { return true; }
void SocketLibraryCleanup() {}

// Read this straight after the failing call, since a later library call may overwrite errno.
int LastSocketError() { return errno; }
// EAGAIN is what send and recv report when a timeout set on the socket runs out, and ETIMEDOUT is
// what ConnectWithTimeout sets. A non-blocking socket with nothing ready gives EAGAIN as well.
bool IsTimeoutError(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT; }
int CloseSocket(SocketHandle socket) { return ::close(socket); }

// Takes just the first result of the lookup and does not try the others. On failure the caller's
// address is left untouched.
bool ResolveFirstTcpAddress(const std::string& host, const std::string& port, SocketAddress& address) {
  addrinfo hints{};
  // Either IPv4 or IPv6 may come back, so the family has to travel with the address into
  // OpenSocket.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &result) != 0 || result == nullptr) {
    if (result) ::freeaddrinfo(result);
    return false;
  }
  address = SocketAddress{};
  address.family = result->ai_family;
  address.type = result->ai_socktype;
  address.protocol = result->ai_protocol;
  // The copy is capped at the room in bytes, so memcpy cannot run past the buffer, and length
  // records what was really copied.
  const std::size_t length = std::min<std::size_t>(result->ai_addrlen, address.bytes.size());
  std::memcpy(address.bytes.data(), result->ai_addr, length);
  address.length = static_cast<unsigned>(length);
  ::freeaddrinfo(result);
  return true;
}

SocketHandle OpenSocket(const SocketAddress& address) {
  // Setting close-on-exec in the same call leaves no moment in which a program started by another
  // thread could inherit the descriptor.
  const int s = ::socket(address.family, address.type | SOCK_CLOEXEC, address.protocol);
  return s < 0 ? kInvalidSocket : s;
}

// Splits milliseconds into the seconds and microseconds of a timeval: 2500 becomes 2 s and 500000
// us. Zero turns the timeout off, so calls then wait without limit.
static bool SetTimeoutOption(SocketHandle socket, int option, unsigned milliseconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
  tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  return ::setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

bool SetReceiveTimeout(SocketHandle socket, unsigned milliseconds) {
  return SetTimeoutOption(socket, SO_RCVTIMEO, milliseconds);
}
bool SetSendTimeout(SocketHandle socket, unsigned milliseconds) {
  return SetTimeoutOption(socket, SO_SNDTIMEO, milliseconds);
}

// Turning this on disables Nagle's algorithm, so small writes go out at once instead of waiting to
// be merged.
bool SetNoDelay(SocketHandle socket, bool on) {
  const int value = on ? 1 : 0;
  return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

// Makes the socket non-blocking for the duration of the attempt, starts the connect and polls
// until it finishes or time runs out. The former flags are put back on success and failure alike;
// closing the socket stays with the caller.
bool ConnectWithTimeout(SocketHandle socket, const SocketAddress& address, unsigned milliseconds) {
  const int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  bool connected = false;
  int error = 0;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(address.bytes.data()), address.length) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    // A fixed deadline keeps signals from stretching the wait: if a 5000 ms wait is interrupted
    // after 2000 ms, the next poll gets about 3000 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      pollfd p{socket, POLLOUT, 0};
      // A negative timeout would make poll wait forever, so a deadline already passed becomes 0,
      // which checks once and returns.
      const int n = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // poll returns 0 on a timeout without setting errno, so the code is supplied here.
        error = n == 0 ? ETIMEDOUT : errno;
        break;
      }
      // Writable means only that the attempt has ended. SO_ERROR tells whether it succeeded.
      socklen_t length = sizeof error;
      if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) connected = true;
      break;
    }
  } else {
    error = errno;
  }
  ::fcntl(socket, F_SETFL, flags);
  // Restoring the flags may have changed errno, so the connect error is put back last.
  if (!connected) errno = error;
  return connected;
}

// May send fewer bytes than asked, so a caller with more to send must continue from the returned
// count.
int SendSome(SocketHandle socket, const void* data, std::size_t length) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default.
    const ssize_t n = ::send(socket, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int>(n);
  }
}

// For a TCP socket and a non-zero length, 0 means the peer has finished sending; -1 is an error or
// a timeout.
int ReceiveSome(SocketHandle socket, void* data, std::size_t length) {
  for (;;) {
    const ssize_t n = ::recv(socket, data, length, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int>(n);
  }
}

// Returns 1 when a read would not block, 0 on timeout and -1 on error. End of stream and a pending
// socket error count as readable too, so 1 does not promise data.
int WaitReadable(SocketHandle socket, unsigned milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    pollfd p{socket, POLLIN, 0};
    const int n = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    return n > 0 ? 1 : 0;
  }
}

// Port 0 lets the system choose a free port, which the caller learns through boundPort.
SocketHandle ListenTcp4(const std::string& address, std::uint16_t port, int backlog, std::uint16_t* boundPort) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  // Only numeric dotted IPv4 text passes; a host name such as localhost is refused before a socket
  // exists.
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return kInvalidSocket;
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return kInvalidSocket;
  // Lets a restarted server bind its port while old connections are still in TIME_WAIT.
  const int reuse = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t length = sizeof local;
  // getsockname must follow bind, because it overwrites local with the port actually assigned.
  if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    ::close(s);
    return kInvalidSocket;
  }
  if (boundPort) *boundPort = ntohs(local.sin_port);
  return s;
}

SocketHandle AcceptConnection(SocketHandle listener) {
  for (;;) {
    const int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0 && errno == EINTR) continue;
    return s < 0 ? kInvalidSocket : s;
  }
}

// Ends both directions but keeps the descriptor open, so CloseSocket is still needed.
void ShutdownSocket(SocketHandle socket) { ::shutdown(socket, SHUT_RDWR); }

SocketHandle OpenTcp4Socket() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return s < 0 ? kInvalidSocket : s;
}

bool SetReuseAddress(SocketHandle socket) {
  const int reuse = 1;
  return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0;
}

// POSIX has no separate exclusive option. On Linux SO_REUSEADDR still refuses a second listener on
// the same address and port.
bool SetExclusiveAddressUse(SocketHandle socket) { return SetReuseAddress(socket); }

bool IsAddressInUseError(int error) { return error == EADDRINUSE; }

bool BindIpv4(SocketHandle socket, const std::string& address, std::uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    // inet_pton returns 0 for malformed text without setting errno, so a reason is set for
    // LastSocketError.
    errno = EINVAL;
    return false;
  }
  return ::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

bool ListenOn(SocketHandle socket, int backlog) { return ::listen(socket, backlog) == 0; }
int MaxListenBacklog() { return SOMAXCONN; }

// 0 stands for a failed query, a socket that is not IPv4, or one not yet bound.
std::uint16_t LocalPort(SocketHandle socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
    return 0;
  return ntohs(local.sin_port);
}

std::uint32_t LocalIpv4Address(SocketHandle socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
    return 0;
  return ntohl(local.sin_addr.s_addr);
}

bool SetBlocking(SocketHandle socket, bool blocking) {
  const int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags < 0) return false;
  // Changes only O_NONBLOCK and writes the other status flags back as they were.
  return ::fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

SocketHandle AcceptConnection(SocketHandle listener, std::uint32_t* peerIpv4) {
  for (;;) {
    sockaddr_storage peer{};
    // accept4 overwrites length, so buffer and length are set up afresh for each retry.
    socklen_t length = sizeof peer;
    const int s = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (s < 0 && errno == EINTR) continue;
    if (s < 0) return kInvalidSocket;
    if (peerIpv4) {
      *peerIpv4 = peer.ss_family == AF_INET ? ntohl(reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr.s_addr) : 0;
    }
    return s;
  }
}

// The peer sees end of stream, while this side can still receive its remaining data.
void ShutdownSend(SocketHandle socket) { ::shutdown(socket, SHUT_WR); }

SocketAddress Ipv4StreamAddress(std::uint32_t ipv4, std::uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(ipv4);
  SocketAddress address;
  address.family = AF_INET;
  address.type = SOCK_STREAM;
  address.protocol = IPPROTO_TCP;
  std::memcpy(address.bytes.data(), &peer, sizeof peer);
  address.length = sizeof peer;
  return address;
}

SocketHandle OpenUdp4Socket() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return s < 0 ? kInvalidSocket : s;
}

int SendDatagram(SocketHandle socket, const void* data, std::size_t length, std::uint32_t ipv4, std::uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(ipv4);
  for (;;) {
    const ssize_t n =
        ::sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<int>(n);
  }
}

// Returns the size of one datagram; 0 is a valid empty datagram, not a closed connection. A
// datagram longer than the buffer is cut and its rest is lost.
int ReceiveDatagram(SocketHandle socket, void* data, std::size_t length, std::uint32_t* fromIpv4,
                    std::uint16_t* fromPort) {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const ssize_t n = ::recvfrom(socket, data, length, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (n < 0 && errno == EINTR) continue;
    // On an error the sender outputs keep their old values. A sender that is not IPv4 is reported
    // as address 0 and port 0.
    if (n >= 0) {
      const bool ipv4 = peer.ss_family == AF_INET;
      const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
      if (fromIpv4) *fromIpv4 = ipv4 ? ntohl(in->sin_addr.s_addr) : 0;
      if (fromPort) *fromPort = ipv4 ? ntohs(in->sin_port) : 0;
    }
    return static_cast<int>(n);
  }
}

}  // namespace kv::net
