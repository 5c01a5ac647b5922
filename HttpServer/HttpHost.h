#pragma once
// Whom a request is meant for and where it comes from: the Host header checked against the
// names this server answers to (a page on another site cannot reach the server by pointing its
// own name at this machine), and the Origin or Referer of a request compared with the server
// it was sent to. Pure: texts in, answers out.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The host name of a Host header's value, lower-cased, without its port and trailing dot (an
// IPv6 literal keeps its brackets). Empty when the value is not a host: blank, control bytes,
// a port that is not a number, characters that no host name has.
std::string HostNameOf(std::string_view hostHeader);

// True when `hostHeader` names this server: "localhost", a loopback address (127.x.x.x),
// `localAddress` (the IPv4 address the connection came in on, host order; 0 when unknown) or
// one of `allowed` (host names or IPv4 addresses, compared without regard to case).
bool IsAllowedHost(std::string_view hostHeader, std::uint32_t localAddress, const std::vector<std::string>& allowed);

// True when `origin` (an Origin header's value, or a Referer URL) names the server that was
// reached as `hostHeader` over plain HTTP: "http://", the same host and the same port (80 when
// none is given). "null", another scheme, host or port, and user information are not.
bool NamesThisServer(std::string_view origin, std::string_view hostHeader);

}  // namespace kv
