#pragma once
// Small texts of the HTTP server: HTML escaping of values, outside text made safe for a log
// line, and an IPv4 address as text.

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// Every value written into a page goes through this: & < > " ' become character references.
std::string HtmlEscape(std::string_view text);

// Outside text for a log line: control bytes become '?', and it is cut to `limit` bytes with
// "..." (a request cannot forge or flood log lines).
std::string TextForLog(std::string_view text, std::size_t limit = 200);

// "a.b.c.d" of an address in host order; "Unknown" for 0.
std::string Ipv4AddressText(std::uint32_t address);

}  // namespace kv
