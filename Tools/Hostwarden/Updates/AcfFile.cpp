// Steam's KeyValues text read into a flat map of "|"-joined key paths.
#include "Tools/Hostwarden/Updates/AcfFile.h"

#include <limits>

#include "Core/String/StringTools.h"
#include "Core/System.h"

namespace hw {

namespace {

// What a taken line is trimmed of, and where its key ends.
constexpr std::string_view kLineBlanks = " \t\r\n";
// What the line after it is trimmed of before it is compared with "{".
constexpr std::string_view kBraceBlanks = " \t\f\v\n\r";
// What a key and its value are trimmed of.
constexpr std::string_view kKeyValueTrim = " \t\r\n\"";

std::string_view TrimView(std::string_view text, std::string_view chars) {
  const std::size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

// A block name without one leading and one trailing double quote.
std::string_view Unquote(std::string_view name) {
  if (!name.empty() && name.front() == '"') name.remove_prefix(1);
  if (!name.empty() && name.back() == '"') name.remove_suffix(1);
  return name;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading blanks, an optional sign and the digits after it; `end` is where reading stopped.
// False when the number does not fit in 64 bits (signed); no digits read as 0.
bool ReadLeadingNumber(std::string_view text, std::int64_t& value, std::size_t& end, bool& anyDigit) {
  std::size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  bool fits = true;
  anyDigit = false;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    anyDigit = true;
    const unsigned digit = static_cast<unsigned>(text[pos] - '0');
    if (magnitude > (limit - digit) / 10) fits = false;
    else magnitude = magnitude * 10 + digit;
    ++pos;
  }
  end = pos;
  if (!fits) return false;
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

}  // namespace

std::vector<std::string> AcfFile::SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.emplace_back(kEndLine);
  return lines;
}

std::string AcfFile::TextOfBytes(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string wide;
    wide.reserve((bytes.size() - 2) / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                               static_cast<unsigned char>(bytes[i + 1]) << 8);
      if (c == 0) break;
      wide.push_back(c);
    }
    return kv::Utf16ToUtf8(wide);
  }
  return std::string(bytes.substr(0, bytes.find('\0')));
}

bool AcfFile::Load(const std::string& path) {
  std::uint64_t size = 0;
  if (!kv::sys::GetFileSizeAt(path, size) || size > kMaxFileBytes) return false;
  std::string bytes;
  if (!kv::sys::ReadWholeFile(path, bytes) || bytes.size() <= 3) return false;
  Parse(TextOfBytes(bytes));
  return true;
}

void AcfFile::Parse(std::string_view text) {
  m_Values.clear();
  m_StoredBytes = 0;
  const std::vector<std::string> lines = SplitLines(text);
  std::size_t position = 0;
  ParseBlock("acf", lines, position);
}

void AcfFile::ParseBlock(const std::string& prefix, const std::vector<std::string>& lines, std::size_t& position) {
  // Each block is read by the same loop: a "{" pushes the block's prefix, its "}" pops it, the
  // end line ends every block at once. Blocks whose key path would be too long are followed
  // (to find where they end) without storing what they hold.
  std::vector<std::string> prefixes{prefix};
  std::size_t skippedDepth = 0;
  const auto atEnd = [&] { return position >= lines.size() || lines[position] == kEndLine; };
  while (!atEnd()) {
    const std::string_view taken = TrimView(lines[position], kLineBlanks);
    ++position;
    if (position < lines.size() && TrimView(lines[position], kBraceBlanks) == "{") {
      ++position;
      const std::string_view name = Unquote(taken);
      if (skippedDepth == 0 && prefixes.back().size() + 1 + name.size() <= kMaxKeyPathBytes) {
        std::string inner;
        inner.reserve(prefixes.back().size() + 1 + name.size());
        inner.append(prefixes.back()).append("|").append(name);
        prefixes.push_back(std::move(inner));
      } else {
        ++skippedDepth;
      }
      continue;
    }
    if (taken == "}") {
      if (skippedDepth > 0) {
        --skippedDepth;
        continue;
      }
      prefixes.pop_back();
      if (prefixes.empty()) return;  // the block this call was given is finished
      continue;
    }
    const std::size_t gap = taken.find_first_of(kLineBlanks);
    if (gap == std::string_view::npos || skippedDepth > 0) continue;
    const std::string_view key = TrimView(taken.substr(0, gap), kKeyValueTrim);
    const std::string_view value = TrimView(taken.substr(gap), kKeyValueTrim);
    const std::string& current = prefixes.back();
    if (current.size() + 1 + key.size() > kMaxKeyPathBytes) continue;
    std::string keyPath;
    keyPath.reserve(current.size() + 1 + key.size());
    keyPath.append(current).append("|").append(key);
    Store(keyPath, std::string(value));
  }
}

void AcfFile::Store(const std::string& keyPath, std::string value) {
  const std::size_t cost = keyPath.size() + value.size();
  if (m_StoredBytes + cost > kMaxStoredBytes) return;
  m_StoredBytes += cost;
  m_Values[keyPath] = std::move(value);
}

const std::string* AcfFile::Find(const std::string& keyPath) const {
  const auto found = m_Values.find(keyPath);
  return found == m_Values.end() ? nullptr : &found->second;
}

kv::DateTime DateTimeFromUnixText(std::string_view text) {
  std::int64_t seconds = 0;
  std::size_t end = 0;
  bool anyDigit = false;
  if (!ReadLeadingNumber(text, seconds, end, anyDigit)) return 0;
  // Only times from 1601 on whose count of 100-ns units fits in 64 bits.
  constexpr std::int64_t kOffset = static_cast<std::int64_t>(kv::kUnixEpochOffsetSeconds);
  constexpr std::int64_t kLatest = static_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max() / kv::kTicksPerSecond) - kOffset;
  if (seconds <= -kOffset || seconds > kLatest) return 0;
  return kv::FromUnixSeconds(seconds);
}

bool AcfFile::GetDateTime(const std::string& keyPath, kv::DateTime& value) const {
  value = 0;
  const std::string* text = Find(keyPath);
  if (text == nullptr) return false;
  value = DateTimeFromUnixText(*text);
  return value != 0;
}

bool AcfFile::GetInteger(const std::string& keyPath, std::int64_t& value) const {
  value = 0;
  const std::string* text = Find(keyPath);
  if (text == nullptr || text->empty()) return false;
  std::int64_t number = 0;
  std::size_t end = 0;
  bool anyDigit = false;
  if (!ReadLeadingNumber(*text, number, end, anyDigit) || !anyDigit || end != text->size()) return false;
  value = number;
  return true;
}

}  // namespace hw
