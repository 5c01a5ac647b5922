/*
 * Reads the text once from left to right, four parts in a fixed loop, and gives no address at the
 * first character that breaks the form.
 */
#include "Core/Net/Ipv4Address.h"

namespace kv {

std::optional<std::uint32_t> ParseIpv4Address(std::string_view text) {
  std::uint32_t address = 0;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    const std::size_t digits = pos - start;
    // The digit cap keeps value at 999 or less, so it cannot overflow; "0" passes, "01" and "256"
    // fail.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    address = (address << 8) | value;
  }
  // Refuses leftovers such as the last digit of "1.2.3.4567".
  if (pos != text.size()) return std::nullopt;
  return address;
}

}  // namespace kv
