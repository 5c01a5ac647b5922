#pragma once
// The KeyValues reader on any bytes, read as a manifest file's bytes are: it keeps its bounds
// (key paths under the root and not longer than the bound, values trimmed and on one line), and
// the line endings do not matter (CR LF, LF and CR read alike). Shared by the fuzz target and
// the corpus replay test.

#include <cstdint>
#include <string>
#include <string_view>

#include "Tools/Hostwarden/Updates/AcfFile.h"

namespace fuzz {

inline std::string CheckAcfFile(const std::uint8_t* data, std::size_t size) {
  const std::string text = hw::AcfFile::TextOfBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (text.find('\0') != std::string::npos) return "the text holds a zero byte";
  hw::AcfFile acf;
  acf.Parse(text);
  std::size_t stored = 0;
  for (const auto& [key, value] : acf.Values()) {
    if (key.rfind("acf|", 0) != 0) return "a key path outside the root: " + key;
    if (key.size() > hw::AcfFile::kMaxKeyPathBytes) return "a key path past the bound";
    if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      return "a key path or value across lines";
    if (!value.empty() && std::string_view(" \t\"").find(value.front()) != std::string_view::npos)
      return "a value not trimmed at its start";
    if (!value.empty() && std::string_view(" \t\"").find(value.back()) != std::string_view::npos)
      return "a value not trimmed at its end";
    stored += key.size() + value.size();
  }
  if (stored > hw::AcfFile::kMaxStoredBytes) return "more stored than the bound";

  // Every LF as CR LF: the same lines, the same map.
  std::string crlf;
  crlf.reserve(text.size() * 2);
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  hw::AcfFile again;
  again.Parse(crlf);
  if (again.Values() != acf.Values()) return "CR LF line endings read differently from LF";
  return {};
}

}  // namespace fuzz
