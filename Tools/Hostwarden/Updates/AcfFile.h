#pragma once
// Steam's KeyValues text (app manifests, the Workshop manifest, SteamCMD's app-information print)
// read into a flat map: each leaf value under its key path, the root word "acf", the names of the
// enclosing blocks from the outermost inwards and the value's own key, joined by "|" (the
// manifest value LastUpdated is "acf|AppState|LastUpdated"). Keys compare byte-wise; a key path
// seen twice keeps its later value.
//
// The reader is line-based: a line followed by a line "{" opens a block of that name (one pair
// of surrounding double quotes removed), "}" closes the current block, any other line is a key
// and a value split at the first blank or tab. No escapes, no comments; a brace on the same line
// as its block name is stored as a value "{" and its block's "}" then ends the enclosing block.
//
// Outside text cannot make it crash or grow without bound: the reader keeps its own stack (no
// recursion), a key path longer than kMaxKeyPathBytes is not stored (nor anything inside a block
// whose path is that long), the map stops taking entries once it holds kMaxStoredBytes, and
// Load refuses files larger than kMaxFileBytes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Time/Clock.h"

namespace hw {

class AcfFile {
 public:
  using Map = std::map<std::string, std::string>;

  // The line that ends every list of lines (see SplitLines).
  static constexpr std::string_view kEndLine = "<end>";
  static constexpr std::size_t kMaxKeyPathBytes = 1024;
  static constexpr std::size_t kMaxStoredBytes = 64u << 20;
  static constexpr std::uint64_t kMaxFileBytes = 64u << 20;

  // The text split at every CR and LF, empty pieces dropped, followed by the line "<end>".
  static std::vector<std::string> SplitLines(std::string_view text);

  // A file's bytes as text: after the bytes FF FE, UTF-16 little-endian text up to its first zero
  // character, converted to UTF-8; otherwise the bytes as they are up to the first zero byte.
  static std::string TextOfBytes(std::string_view bytes);

  // Reads a file and replaces the map with its contents (its bytes as TextOfBytes reads them).
  // False, with the map left as it was, when the file cannot be read, holds 3 bytes or fewer, or
  // is larger than kMaxFileBytes.
  [[nodiscard]] bool Load(const std::string& path);

  // Replaces the map with what the text holds (the text as a file would give it, without a
  // file).
  void Parse(std::string_view text);

  // Reads the lines from `position` (moved on past what was read) into the map with the key
  // paths beginning with `prefix`, until the end line or the "}" that closes this block.
  // `lines` must end with kEndLine.
  void ParseBlock(const std::string& prefix, const std::vector<std::string>& lines, std::size_t& position);

  // The value read as a Unix time (leading blanks, an optional sign, then digits up to the first
  // other character; no digits read as 0), as a date-time. False when the key is absent or the
  // date-time is 0 or cannot be represented; `value` is then 0.
  bool GetDateTime(const std::string& keyPath, kv::DateTime& value) const;

  // The value as a signed 64-bit decimal number (leading blanks and a sign allowed) that makes
  // up the whole value. False, with `value` 0, when the key is absent, the value is empty, has
  // anything after the number or does not fit.
  bool GetInteger(const std::string& keyPath, std::int64_t& value) const;

  // The value under a key path; null when absent.
  const std::string* Find(const std::string& keyPath) const;
  const Map& Values() const { return m_Values; }

 private:
  void Store(const std::string& keyPath, std::string value);

  Map m_Values;
  std::size_t m_StoredBytes = 0;
};

// A Unix time read as GetDateTime reads it, as a date-time; 0 when there is none.
kv::DateTime DateTimeFromUnixText(std::string_view text);

}  // namespace hw
