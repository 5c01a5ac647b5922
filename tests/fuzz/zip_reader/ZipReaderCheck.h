#pragma once
// The zip reader and the inflater on any bytes: they either give an entry that holds what its
// directory states (size within the ceiling, CRC right) or fail with a reason and no content.
// Shared by the fuzz target and the corpus replay test.

#include <string>
#include <string_view>

#include "Tools/Hostwarden/SteamCmd/SteamCmdArchive.h"

namespace fuzz {

// A small ceiling keeps every run quick; the product's is 32 MB.
inline constexpr std::size_t kZipFuzzCeiling = 1u << 20;

inline std::string CheckZipReader(const std::uint8_t* data, std::size_t size) {
  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"steamcmd.exe", "readme.txt"}) {
    std::string content = "stale", error;
    if (hw::ExtractZipEntry(archive, name, content, error, kZipFuzzCeiling)) {
      if (content.size() > kZipFuzzCeiling) return std::string("an entry beyond the ceiling: ") + name;
      if (!error.empty()) return "an error text beside a success";
    } else {
      if (!content.empty()) return "content left behind a failure";
      if (error.empty()) return "a failure without a reason";
    }
  }
  // The same bytes as a raw deflate stream.
  std::string output = "stale", error;
  const std::size_t limit = 1u << 16;
  if (hw::Inflate(archive, limit, output, error)) {
    if (output.size() > limit) return "inflated beyond the limit";
  } else if (!output.empty() || error.empty()) {
    return "an inflate failure with output or without a reason";
  }
  return {};
}

}  // namespace fuzz
