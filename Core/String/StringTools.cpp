/*
 * Converts between UTF-8 and UTF-16, compares text without regard to case, and tidies strings,
 * paths and log text. DecodeUtf8 is the shared step: it takes one character and moves the position
 * on, and the UTF-8 converter, the comparisons and the wildcard match walk their text with it.
 * Malformed UTF-8 yields U+FFFD instead of an error. Trim, NormalizeSeparators, ReplaceAll and
 * LogExcerpt work on bytes instead. No state is kept between calls.
 */
#include "Core/String/StringTools.h"

namespace kv {

// `pos` must be below s.size(). Every path moves it on by at least one byte, so the callers' loops
// end on malformed input too.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // The sequence is cut off by the end of the text. Only the lead byte is skipped, so that the
  // bytes after it are decoded afresh.
  if (pos + extra >= s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    c = (c << 6) | (b & 0x3F);
  }
  pos += extra + 1;
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, values past Unicode's end and surrogates. C0 80 decodes to 0, below
  // the minimum of 0x80 for two bytes, and gives one U+FFFD for the whole sequence.
  if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  return c;
}

// Does not check `c`: the caller passes a valid code point, as Utf16ToUtf8 does by replacing lone
// surrogates first.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = DecodeUtf8(text, pos);
    if (c >= 0x10000) {
      // Splits the 20 bits left after the subtraction: 0x1F600 gives 0xF600, hence the pair D83D
      // DE00.
      const char32_t v = c - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The bounds test comes before the look at the next unit. A high surrogate without its partner
    // falls to the next branch and becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

char32_t ToLowerChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    // In these two runs the capitals have odd numbers, for example 0x139 and its small letter
    // 0x13A.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  // This Cyrillic block lies 80 below its small letters (0x400 to 0x450), unlike the 32 of the
  // main alphabet.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

namespace {
// Compares `a` against the start of `b` character by character; returns the number of bytes
// of `b` consumed when all of `a` matched, or npos.
std::size_t MatchPrefixNoCase(std::string_view prefix, std::string_view text) {
  std::size_t i = 0, j = 0;
  while (i < prefix.size()) {
    if (j >= text.size()) return std::string_view::npos;
    if (ToLowerChar(DecodeUtf8(prefix, i)) != ToLowerChar(DecodeUtf8(text, j)))
      return std::string_view::npos;
  }
  return j;
}
}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // A match must also use up `b`: "ab" against "ABC" consumes 2 of 3 bytes and is unequal. The
  // npos of a mismatch cannot equal a size.
  return MatchPrefixNoCase(a, b) == b.size();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return MatchPrefixNoCase(prefix, text) != std::string_view::npos;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  // Byte lengths of differently cased characters can differ; compare from every character
  // start that leaves enough bytes.
  for (std::size_t start = 0; start <= text.size(); ++start) {
    if (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) continue;
    if (EqualsNoCase(text.substr(start), suffix)) return true;
  }
  return false;
}

std::string Trim(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  // Cannot be npos, as a character outside `chars` was found above.
  const auto last = text.find_last_not_of(chars);
  return std::string(text.substr(first, last - first + 1));
}

std::string NormalizeSeparators(std::string_view path, bool keepLeadingPair) {
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  const auto isSep = [](char c) { return c == '/' || c == '\\'; };
  if (keepLeadingPair && path.size() >= 2 && isSep(path[0]) && isSep(path[1])) {
    out = "\\\\";
    i = 2;
    while (i < path.size() && isSep(path[i])) ++i;
  }
  for (; i < path.size(); ++i) {
    if (isSep(path[i])) {
      // A run of either kind of slash becomes one backslash: "a//b/c" gives "a\b\c". With
      // keepLeadingPair, "//srv//x" gives "\\srv\x".
      if (out.empty() || out.back() != '\\') out += '\\';
    } else {
      out += path[i];
    }
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty `from` would be found at every position and the loop would not end.
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Continues after the inserted text, so replacing "a" by "aa" does not find its own output.
    pos += to.size();
  }
}

bool MatchesWildcardNoCase(std::string_view name, std::string_view pattern) {
  // Whole characters are compared, so that "?" stands for one character and not one byte of it.
  std::u32string n, p;
  for (std::size_t pos = 0; pos < name.size();) n.push_back(ToLowerChar(DecodeUtf8(name, pos)));
  for (std::size_t pos = 0; pos < pattern.size();) p.push_back(ToLowerChar(DecodeUtf8(pattern, pos)));
  // Greedy matching with one backtracking point for the last "*".
  std::size_t i = 0, j = 0, star = std::u32string::npos, mark = 0;
  while (i < n.size()) {
    if (j < p.size() && (p[j] == U'?' || p[j] == n[i])) {
      ++i;
      ++j;
    } else if (j < p.size() && p[j] == U'*') {
      star = j++;
      mark = i;
    } else if (star != std::u32string::npos) {
      // On a mismatch the last star takes one more character and the rest is tried again. For
      // "abcbd" and "a*bd" the first "b" fails at "c"; the retry from the second "b" succeeds.
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == U'*') ++j;
  return j == p.size();
}

// Escapes control bytes, non-ASCII bytes and the backslash itself, so that a backslash in the text
// cannot be mistaken for an escape.
std::string LogExcerpt(std::string_view text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '\\') {
      // An escape is written whole or not at all. The dots come on top of `limit`, so the result
      // may be three longer: with limit 5, "ab" and a newline give "ab...".
      if (out.size() + 4 > limit) return out + "...";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      if (out.size() + 1 > limit) return out + "...";
      out += c;
    }
  }
  return out;
}

}  // namespace kv
