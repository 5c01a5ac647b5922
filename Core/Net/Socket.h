#pragma once
// A thin shim over the operating system's sockets, so that the RCON client, the HTTP server and
// the port tests compile with Winsock and with BSD sockets alike. Implemented for Winsock in
// Win32Toolbox/CoreBackend/SocketWin32.cpp and for POSIX in SocketPosix.cpp beside it; nothing here includes a
// system header.
//
// Errors are values: functions return false, an invalid handle or -1, and LastSocketError()
// tells the system's error code of the calling thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/UniqueResource.h"

namespace kv::net {

#ifdef _WIN32
using SocketHandle = std::uintptr_t;  // SOCKET
inline constexpr SocketHandle kInvalidSocket = ~SocketHandle{0};
#else
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;
#endif

// The socket library of the process: WSAStartup with the requested version on Windows (each
// successful start-up must be matched by one SocketLibraryCleanup); nothing to do on POSIX.
bool SocketLibraryStartup(int majorVersion, int minorVersion);
void SocketLibraryCleanup();

// The last socket error of the calling thread (WSAGetLastError / errno).
int LastSocketError();
// True when the error means that a time-out ran out (WSAETIMEDOUT, EAGAIN / EWOULDBLOCK).
bool IsTimeoutError(int error);
int CloseSocket(SocketHandle socket);

// The first address that the resolver gives for host and port (any family, stream, TCP).
struct SocketAddress {
  int family = 0;
  int type = 0;
  int protocol = 0;
  std::array<unsigned char, 128> bytes{};  // the sockaddr
  unsigned length = 0;
};
// False when the name does not resolve; the other results of the resolver are dropped.
bool ResolveFirstTcpAddress(const std::string& host, const std::string& port, SocketAddress& address);

// A socket for that address's family, type and protocol; kInvalidSocket on failure.
SocketHandle OpenSocket(const SocketAddress& address);
// SO_RCVTIMEO / SO_SNDTIMEO in milliseconds.
bool SetReceiveTimeout(SocketHandle socket, unsigned milliseconds);
bool SetSendTimeout(SocketHandle socket, unsigned milliseconds);
// TCP_NODELAY.
bool SetNoDelay(SocketHandle socket, bool on);
// Connects within `milliseconds` (non-blocking connect and a wait for completion); the socket
// is blocking again afterwards. False on refusal, time-out or any other error.
bool ConnectWithTimeout(SocketHandle socket, const SocketAddress& address, unsigned milliseconds);

// One send / receive call. Returns the byte count, 0 when the peer closed (receive), -1 on
// error (LastSocketError tells which). A send never raises a signal.
int SendSome(SocketHandle socket, const void* data, std::size_t length);
int ReceiveSome(SocketHandle socket, void* data, std::size_t length);
// Waits until the socket can be read (data, end of stream or an error). 1 ready, 0 time-out,
// -1 error.
int WaitReadable(SocketHandle socket, unsigned milliseconds);

// A listening TCP socket on an IPv4 address text and port (0 = any free port); `boundPort`
// receives the port in use. kInvalidSocket on failure.
SocketHandle ListenTcp4(const std::string& address, std::uint16_t port, int backlog, std::uint16_t* boundPort);
// Accepts one connection; kInvalidSocket on failure.
SocketHandle AcceptConnection(SocketHandle listener);
// Shuts down both directions (wakes a thread blocked in accept or receive on some systems).
void ShutdownSocket(SocketHandle socket);

// The steps of a listening socket one by one, for servers that report each step's failure.
// An IPv4 stream socket (TCP); kInvalidSocket on failure.
SocketHandle OpenTcp4Socket();
// SO_REUSEADDR on.
bool SetReuseAddress(SocketHandle socket);
// The address option of a server's listening socket, before it is bound: on Windows
// SO_EXCLUSIVEADDRUSE (no other socket, whatever its options, can bind the port beside it; never
// combined with SO_REUSEADDR, which there lets another program take the port over); on POSIX
// SO_REUSEADDR (a restart binds despite closed connections in TIME_WAIT, and a port that is
// listened on is never shared).
bool SetExclusiveAddressUse(SocketHandle socket);
// True when the error means that the address and port are in use (WSAEADDRINUSE, EADDRINUSE).
bool IsAddressInUseError(int error);
// Binds to an IPv4 address text ("0.0.0.0" for every local address) and port (0 = any).
bool BindIpv4(SocketHandle socket, const std::string& address, std::uint16_t port);
// listen() with `backlog`; MaxListenBacklog() is the system's maximum (SOMAXCONN).
bool ListenOn(SocketHandle socket, int backlog);
int MaxListenBacklog();
// The local port a socket is bound to; 0 when unknown.
std::uint16_t LocalPort(SocketHandle socket);
// The local IPv4 address of a connected socket (the address the peer reached), host order; 0
// when unknown or not IPv4.
std::uint32_t LocalIpv4Address(SocketHandle socket);
// Blocking or non-blocking mode (on Windows an accepted socket inherits the listener's mode).
bool SetBlocking(SocketHandle socket, bool blocking);
// Accepts one connection and tells the peer's IPv4 address in host order (0 when the peer is
// not IPv4); kInvalidSocket on failure (on a non-blocking listener also when none is waiting).
SocketHandle AcceptConnection(SocketHandle listener, std::uint32_t* peerIpv4);
// Shuts down the sending direction only: the peer reads the end of the stream after the data.
void ShutdownSend(SocketHandle socket);

// The address of an IPv4 stream (TCP) peer: an IPv4 address in host order and a port, for
// ConnectWithTimeout without a name lookup.
SocketAddress Ipv4StreamAddress(std::uint32_t ipv4, std::uint16_t port);

// Datagrams over IPv4 (UDP). An IPv4 datagram socket; kInvalidSocket on failure.
SocketHandle OpenUdp4Socket();
// Sends one datagram to an IPv4 address (host order) and port; the byte count or -1.
int SendDatagram(SocketHandle socket, const void* data, std::size_t length, std::uint32_t ipv4, std::uint16_t port);
// Receives one datagram, cut to `length` bytes (a longer one is not an error); tells the
// sender's IPv4 address (host order, 0 when not IPv4) and port. The byte count or -1.
int ReceiveDatagram(SocketHandle socket, void* data, std::size_t length, std::uint32_t* fromIpv4,
                    std::uint16_t* fromPort);

// Owns one socket; closes it when destroyed. Move-only.
struct SocketTraits {
  using Handle = SocketHandle;
  static constexpr SocketHandle Invalid() { return kInvalidSocket; }
  static void Close(SocketHandle socket) { CloseSocket(socket); }
};
using UniqueSocket = UniqueResource<SocketTraits>;

}  // namespace kv::net
