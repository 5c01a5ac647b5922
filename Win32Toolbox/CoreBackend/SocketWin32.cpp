// Winsock behind the socket shim of Core/Net/Socket.h.
#include "Core/Net/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kv::net {

// Maps the socket functions onto Winsock, turning SOCKET values into SocketHandle and SOCKET_ERROR
// or INVALID_SOCKET into -1 or kInvalidSocket. This startup call has to succeed before the other
// functions can work, because Winsock refuses calls until WSAStartup has run. Clients go from an
// address through OpenSocket and ConnectWithTimeout to SendSome and ReceiveSome, while servers
// bind, listen and accept, or let ListenTcp4 do the first two. Failure reasons stay in Winsock's
// per-thread error code, which LastSocketError reads. Addresses and ports are passed in host byte
// order and converted next to the system calls.
bool SocketLibraryStartup(int majorVersion, int minorVersion) {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(majorVersion, minorVersion), &data) == 0;
}

// Winsock counts startups, so each successful SocketLibraryStartup needs one matching call here.
void SocketLibraryCleanup() { ::WSACleanup(); }

// Winsock does not report through errno. The next Winsock call on this thread may replace the
// code, so fetch it at once.
int LastSocketError() { return ::WSAGetLastError(); }
// WSAETIMEDOUT comes from an expired send or receive timeout and from ConnectWithTimeout;
// WSAEWOULDBLOCK comes from a non-blocking socket that is not ready.
bool IsTimeoutError(int error) { return error == WSAETIMEDOUT || error == WSAEWOULDBLOCK; }
int CloseSocket(SocketHandle socket) { return ::closesocket(static_cast<SOCKET>(socket)); }

// Uses the first address the lookup yields and ignores the rest. The output is written only once
// the lookup has succeeded.
bool ResolveFirstTcpAddress(const std::string& host, const std::string& port, SocketAddress& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* result = nullptr;
  // The result list belongs to the library and must go back through freeaddrinfo on every path
  // that received one.
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &result) != 0 || result == nullptr) {
    if (result) ::freeaddrinfo(result);
    return false;
  }
  address = SocketAddress{};
  address.family = result->ai_family;
  address.type = result->ai_socktype;
  address.protocol = result->ai_protocol;
  // Limits the copy to the size of bytes; the stored length is the number of bytes copied, which
  // connect later receives.
  const std::size_t length = std::min<std::size_t>(result->ai_addrlen, address.bytes.size());
  std::memcpy(address.bytes.data(), result->ai_addr, length);
  address.length = static_cast<unsigned>(length);
  ::freeaddrinfo(result);
  return true;
}

SocketHandle OpenSocket(const SocketAddress& address) {
  const SOCKET s = ::socket(address.family, address.type, address.protocol);
  // SOCKET is unsigned, so a test for a negative value would never match; failure is the one value
  // INVALID_SOCKET.
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

// Winsock expects the timeout as a DWORD in milliseconds, not as a timeval, so no conversion is
// needed. Zero means no time limit.
static bool SetTimeoutOption(SocketHandle socket, int option, unsigned milliseconds) {
  const DWORD value = milliseconds;
  return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                      sizeof value) == 0;
}

bool SetReceiveTimeout(SocketHandle socket, unsigned milliseconds) {
  return SetTimeoutOption(socket, SO_RCVTIMEO, milliseconds);
}
bool SetSendTimeout(SocketHandle socket, unsigned milliseconds) {
  return SetTimeoutOption(socket, SO_SNDTIMEO, milliseconds);
}

bool SetNoDelay(SocketHandle socket, bool on) {
  // The option is read as a BOOL, which is four bytes wide; passing a one-byte bool would give the
  // wrong size.
  const BOOL value = on ? TRUE : FALSE;
  return ::setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
                      sizeof value) == 0;
}

// Switches the socket to non-blocking mode, starts the connect and waits in select for its
// outcome. It returns true only for an established connection; otherwise the reason is left for
// LastSocketError and the caller still owns the socket.
bool ConnectWithTimeout(SocketHandle handle, const SocketAddress& address, unsigned milliseconds) {
  const SOCKET socket = static_cast<SOCKET>(handle);
  u_long nonBlocking = 1;
  if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) return false;
  bool connected = false;
  int error = 0;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(address.bytes.data()), static_cast<int>(address.length)) == 0) {
    // Winsock reports a connect in progress as WSAEWOULDBLOCK, where POSIX uses EINPROGRESS.
    connected = true;
  } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
    // Two sets are needed because select signals a successful connect as writable but a failed one
    // in the exception set. Watching only the first would turn a quick refusal into a full
    // timeout.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 us.
    tv.tv_sec = static_cast<long>(milliseconds / 1000);
    tv.tv_usec = static_cast<long>((milliseconds % 1000) * 1000);
    // Winsock ignores the first argument, so 0 is fine here.
    const int n = ::select(0, nullptr, &writable, &failed, &tv);
    if (n == 0) {
      error = WSAETIMEDOUT;
    } else if (n < 0) {
      error = ::WSAGetLastError();
    } else {
      int soError = 0;
      int length = sizeof soError;
      // Success needs all signs to agree: no pending socket error, writable, and not in the
      // exception set.
      if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) == 0 &&
          soError == 0 && FD_ISSET(socket, &writable) && !FD_ISSET(socket, &failed)) {
        connected = true;
      } else {
        // If no error code was stored, the failure is reported as a refused connection, so the
        // caller does not see an error of 0.
        error = soError ? soError : WSAECONNREFUSED;
      }
    }
  } else {
    error = ::WSAGetLastError();
  }
  // Winsock offers no query for the current mode, so there is no earlier state to restore: the
  // socket is set to blocking, even if it was non-blocking on entry.
  u_long blocking = 0;
  ::ioctlsocket(socket, FIONBIO, &blocking);
  // The mode switch may have replaced the error code, so it is set again after it.
  if (!connected) ::WSASetLastError(error);
  return connected;
}

int SendSome(SocketHandle socket, const void* data, std::size_t length) {
  // send takes an int, and a larger length would not fit. Longer data goes out in part, and the
  // caller goes on from the returned count.
  const int chunk = static_cast<int>(std::min<std::size_t>(length, 0x7fffffff));
  const int n = ::send(static_cast<SOCKET>(socket), static_cast<const char*>(data), chunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

// 0 means the peer closed its sending side, provided length was not zero; -1 covers errors and
// timeouts.
int ReceiveSome(SocketHandle socket, void* data, std::size_t length) {
  const int chunk = static_cast<int>(std::min<std::size_t>(length, 0x7fffffff));
  const int n = ::recv(static_cast<SOCKET>(socket), static_cast<char*>(data), chunk, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

// Returns 1 if a read would not block, 0 on timeout and -1 on error. Signals do not interrupt
// select on Windows, so one call with the whole timeout is enough and no deadline is tracked. A
// closed connection also counts as readable.
int WaitReadable(SocketHandle socket, unsigned milliseconds) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(static_cast<SOCKET>(socket), &readable);
  timeval tv{};
  tv.tv_sec = static_cast<long>(milliseconds / 1000);
  tv.tv_usec = static_cast<long>((milliseconds % 1000) * 1000);
  const int n = ::select(0, &readable, nullptr, nullptr, &tv);
  if (n < 0) return -1;
  return n > 0 ? 1 : 0;
}

// Binds and listens in one step. Unlike the POSIX version it does not set SO_REUSEADDR, which on
// Windows would let sockets share a port that is in use.
SocketHandle ListenTcp4(const std::string& address, std::uint16_t port, int backlog, std::uint16_t* boundPort) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = ::htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return kInvalidSocket;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  int length = sizeof local;
  // Order matters: getsockname runs after bind and fills local with the real port, so a request
  // for port 0 yields the number the system picked.
  if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    ::closesocket(s);
    return kInvalidSocket;
  }
  if (boundPort) *boundPort = ::ntohs(local.sin_port);
  return static_cast<SocketHandle>(s);
}

SocketHandle AcceptConnection(SocketHandle listener) {
  const SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

// Stops sending and receiving but does not release the handle; CloseSocket must still follow.
void ShutdownSocket(SocketHandle socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

SocketHandle OpenTcp4Socket() {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

// Broader than on POSIX: on Windows this lets the socket bind a port that another socket is
// actively using. Set it before BindIpv4.
bool SetReuseAddress(SocketHandle socket) {
  const BOOL reuse = TRUE;
  return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
                      sizeof reuse) == 0;
}

// Keeps other sockets from binding the same address and port, even with SO_REUSEADDR. It must be
// set before the bind and cannot be combined with SetReuseAddress on one socket.
bool SetExclusiveAddressUse(SocketHandle socket) {
  const BOOL exclusive = TRUE;
  return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                      reinterpret_cast<const char*>(&exclusive), sizeof exclusive) == 0;
}

bool IsAddressInUseError(int error) { return error == WSAEADDRINUSE; }

bool BindIpv4(SocketHandle socket, const std::string& address, std::uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = ::htons(port);
  // Malformed text gives 0 with no error code set, so the branch sets WSAEINVAL for
  // LastSocketError.
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    ::WSASetLastError(WSAEINVAL);
    return false;
  }
  return ::bind(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

bool ListenOn(SocketHandle socket, int backlog) { return ::listen(static_cast<SOCKET>(socket), backlog) == 0; }
int MaxListenBacklog() { return SOMAXCONN; }

// Gives 0 when the query fails, which on Windows includes a socket that is not bound yet, and for
// a family other than IPv4.
std::uint16_t LocalPort(SocketHandle socket) {
  sockaddr_in local{};
  int length = sizeof local;
  if (::getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET)
    return 0;
  return ::ntohs(local.sin_port);
}

std::uint32_t LocalIpv4Address(SocketHandle socket) {
  sockaddr_in local{};
  int length = sizeof local;
  if (::getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET)
    return 0;
  return ::ntohl(local.sin_addr.s_addr);
}

bool SetBlocking(SocketHandle socket, bool blocking) {
  // FIONBIO asks for the non-blocking mode, so the flag is the reverse of the parameter.
  u_long mode = blocking ? 0 : 1;
  return ::ioctlsocket(static_cast<SOCKET>(socket), FIONBIO, &mode) == 0;
}

// Also reports the peer's address in host order, or 0 when the peer is not IPv4. peerIpv4 may be
// null, and it stays unchanged when accept fails.
SocketHandle AcceptConnection(SocketHandle listener, std::uint32_t* peerIpv4) {
  sockaddr_storage peer{};
  int length = sizeof peer;
  const SOCKET s = ::accept(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&peer), &length);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  if (peerIpv4) {
    *peerIpv4 = peer.ss_family == AF_INET ? ::ntohl(reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr.s_addr) : 0;
  }
  return static_cast<SocketHandle>(s);
}

// Signals end of stream to the peer but leaves receiving open, so a reply can still be read.
void ShutdownSend(SocketHandle socket) { ::shutdown(static_cast<SOCKET>(socket), SD_SEND); }

SocketAddress Ipv4StreamAddress(std::uint32_t ipv4, std::uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = ::htons(port);
  peer.sin_addr.s_addr = ::htonl(ipv4);
  SocketAddress address;
  address.family = AF_INET;
  address.type = SOCK_STREAM;
  address.protocol = IPPROTO_TCP;
  // Stores the whole sockaddr_in as raw bytes, the form in which ConnectWithTimeout hands it to
  // connect.
  std::memcpy(address.bytes.data(), &peer, sizeof peer);
  address.length = sizeof peer;
  return address;
}

SocketHandle OpenUdp4Socket() {
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

// The target goes with each call, so the socket needs no connect. Port and address are given in
// host order.
int SendDatagram(SocketHandle socket, const void* data, std::size_t length, std::uint32_t ipv4, std::uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = ::htons(port);
  peer.sin_addr.s_addr = ::htonl(ipv4);
  const int chunk = static_cast<int>(std::min<std::size_t>(length, 0x7fffffff));
  const int n = ::sendto(static_cast<SOCKET>(socket), static_cast<const char*>(data), chunk, 0,
                         reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  return n == SOCKET_ERROR ? -1 : n;
}

int ReceiveDatagram(SocketHandle socket, void* data, std::size_t length, std::uint32_t* fromIpv4,
                    std::uint16_t* fromPort) {
  sockaddr_storage peer{};
  int peerLength = sizeof peer;
  const int chunk = static_cast<int>(std::min<std::size_t>(length, 0x7fffffff));
  // Winsock fills the buffer but reports an error for an oversized datagram. The next check turns
  // that into a normal result: 1500 bytes arriving in a 512-byte buffer return 512.
  int n = ::recvfrom(static_cast<SOCKET>(socket), static_cast<char*>(data), chunk, 0,
                     reinterpret_cast<sockaddr*>(&peer), &peerLength);
  // A datagram longer than the buffer arrives cut, as on other systems.
  if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEMSGSIZE) n = chunk;
  if (n == SOCKET_ERROR) return -1;
  const bool ipv4 = peer.ss_family == AF_INET;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
  // Either output may be null. Both are reached only after a successful receive and become 0 for a
  // sender that is not IPv4.
  if (fromIpv4) *fromIpv4 = ipv4 ? ::ntohl(in->sin_addr.s_addr) : 0;
  if (fromPort) *fromPort = ipv4 ? ::ntohs(in->sin_port) : 0;
  return n;
}

}  // namespace kv::net
