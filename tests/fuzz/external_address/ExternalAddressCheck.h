#pragma once
// The reading of the port-check service's "/ip.php" answer: whatever the bytes, an address taken
// is a dotted IPv4 address of four parts that reads back the same, with nothing around it but
// the white space trimmed off; and the answer as shown in a log line is printable and bounded.
// Shared by the fuzz target and the corpus replay test.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Core/Net/Ipv4Address.h"
#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/Network/ExternalAddress.h"

namespace fuzz {

inline std::string CheckExternalAddressAnswer(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> address = hw::ParseExternalAddressAnswer(answer);
  if (address) {
    if (address->empty() || address->size() > 15) return "an address of an impossible length";
    if (address->find_first_not_of("0123456789.") != std::string::npos) return "an address with other characters";
    const std::optional<std::uint32_t> value = kv::ParseIpv4Address(*address);
    if (!value) return "an address the IPv4 parser refuses";
    const std::string written = std::to_string(*value >> 24) + "." + std::to_string(*value >> 16 & 0xff) + "." +
                                std::to_string(*value >> 8 & 0xff) + "." + std::to_string(*value & 0xff);
    if (written != *address) return "an address that does not read back the same";
    if (kv::Trim(answer) != *address) return "an address with more around it than white space";
    if (hw::ParseExternalAddressAnswer(*address) != address) return "an address not taken again as it is";
  }
  constexpr std::size_t kLimit = 40;
  const std::string shown = hw::EscapedAnswerText(answer, kLimit);
  for (const char c : shown) {
    if (c < 0x20 || c > 0x7e) return "a log text with a byte that is not printable";
  }
  if (shown.size() > 4 * kLimit + 3) return "a log text longer than its bound";
  return {};
}

}  // namespace fuzz
