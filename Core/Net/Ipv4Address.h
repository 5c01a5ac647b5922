#pragma once
// Dotted-decimal IPv4 address texts.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kv {

// Four decimal parts 0 to 255 separated by dots, nothing else: no blanks, no leading zeros
// (which other parsers read as octal), no shortened forms. The address in host order.
std::optional<std::uint32_t> ParseIpv4Address(std::string_view text);
inline bool IsValidIpv4Address(std::string_view text) { return ParseIpv4Address(text).has_value(); }

}  // namespace kv
