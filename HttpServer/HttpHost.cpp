// The Host header and the origin of a request.
#include "HttpServer/HttpHost.h"

#include "Core/Net/Ipv4Address.h"

namespace kv {

namespace {

// Decides from header texts alone whether a request is meant for this server and whether it came
// from its own pages. Both questions go through SplitAuthority, which checks a "host[:port]" text
// and brings it to one normal form, so that callers can compare plain strings. IsAllowedHost tests
// the host part against the loopback, local and configured names; NamesThisServer compares host
// and port of two texts. Malformed input yields an empty name or false. No state is kept between
// calls.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// The limit of five digits fits the largest port, 65535. An empty text fails, so "host:" with
// nothing after the colon is malformed and does not fall back to port 80.
bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "host" and "port" of "host[:port]" (brackets kept around an IPv6 literal); false when
// malformed. The port is "80" when none is given.
bool SplitAuthority(std::string_view authority, std::string& host, std::string& port) {
  host.clear();
  port = "80";
  std::string_view hostPart = authority;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    hostPart = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    // For "[::1]:8080" hostPart is "[::1]" and rest is ":8080". Anything but a colon and digits
    // after the bracket is refused.
    if (!rest.empty()) {
      if (rest.front() != ':' || !AllDigits(rest.substr(1))) return false;
      port.assign(rest.substr(1));
    }
    for (char c : hostPart.substr(1, hostPart.size() - 2)) {
      const char l = LowerAscii(c);
      if (!((l >= 'a' && l <= 'f') || (l >= '0' && l <= '9') || l == ':' || l == '.')) return false;
    }
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      hostPart = authority.substr(0, colon);
      if (!AllDigits(authority.substr(colon + 1))) return false;
      port.assign(authority.substr(colon + 1));
    }
    for (char c : hostPart)
      if (!IsHostCharacter(LowerAscii(c))) return false;
  }
  for (char c : hostPart) host.push_back(LowerAscii(c));
  while (!host.empty() && host.back() == '.') host.pop_back();
  // "080" and "80" are the same port.
  while (port.size() > 1 && port.front() == '0') port.erase(0, 1);
  // A host made of dots alone, such as ".", is empty by now and fails here, as do empty brackets.
  return !host.empty() && host != "[]";
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace

std::string HostNameOf(std::string_view hostHeader) {
  std::string host, port;
  if (!SplitAuthority(hostHeader, host, port)) return {};
  return host;
}

bool IsAllowedHost(std::string_view hostHeader, std::uint32_t localAddress, const std::vector<std::string>& allowed) {
  const std::string host = HostNameOf(hostHeader);
  if (host.empty()) return false;
  if (host == "localhost") return true;
  if (const auto address = ParseIpv4Address(host)) {
    if ((*address >> 24) == 127) return true;
    if (localAddress != 0 && *address == localAddress) return true;
  }
  for (const std::string& name : allowed) {
    std::string_view n = name;
    while (!n.empty() && n.back() == '.') n.remove_suffix(1);
    if (EqualsNoCase(n, host)) return true;
  }
  return false;
}

bool NamesThisServer(std::string_view origin, std::string_view hostHeader) {
  constexpr std::string_view kScheme = "http://";
  if (origin.size() < kScheme.size() || !EqualsNoCase(origin.substr(0, kScheme.size()), kScheme)) return false;
  std::string_view authority = origin.substr(kScheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string originHost, originPort, host, port;
  if (!SplitAuthority(authority, originHost, originPort) || !SplitAuthority(hostHeader, host, port)) return false;
  return originHost == host && originPort == port;
}

}  // namespace kv
