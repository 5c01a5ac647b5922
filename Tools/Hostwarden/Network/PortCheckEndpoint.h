#pragma once
// The port-check service: an HTTP service that tells a caller its external IPv4 address and
// connects back to a port of the caller on request ("PING", answered by "PONG"). Its base address
// is a setting of the launcher's root INI file; the build's default is kPortCheckServiceUrl.

#include <string>
#include <string_view>

namespace hw {

// The build's default base address of the port-check service (scheme, host and an optional
// port, without a trailing path).
inline constexpr const char* kPortCheckServiceUrl = "http://portcheck.ostrova.example";

// Every request to the service may take this long to connect.
inline constexpr unsigned kPortCheckConnectTimeoutSeconds = 15;

// The service's paths.
inline constexpr std::string_view kExternalAddressPath = "/ip.php";
inline constexpr std::string_view kUdpCheckPath = "/udp.php?port=";
inline constexpr std::string_view kTcpCheckPath = "/tcp.php?port=";

// The address of one request: the base address without its trailing slashes, then the path.
std::string PortCheckUrl(std::string_view serviceBase, std::string_view path);

}  // namespace hw
