#pragma once
// Text helpers. Everything inside the program is UTF-8 std::string; UTF-16 only at the
// system calls that need it.

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// UTF-8 <-> UTF-16. Invalid sequences become U+FFFD; surrogate pairs are joined and split.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Decodes one UTF-8 character at `pos` (advancing it); invalid bytes give U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t c);

// Lower-case of one character (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic).
char32_t ToLowerChar(char32_t c);

// Case-insensitive comparisons over UTF-8 characters, whole texts.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// A file name against a pattern with "*" (any run) and "?" (one character), letter case ignored.
bool MatchesWildcardNoCase(std::string_view name, std::string_view pattern);

// White space of the INI and command-line rules: space, tab, form feed, vertical tab, CR, LF.
inline constexpr std::string_view kWhiteSpace = " \t\f\v\r\n";
std::string Trim(std::string_view text, std::string_view chars = kWhiteSpace);

// Runs of slashes and backslashes become one backslash. With keepLeadingPair, a leading pair
// of separators (a network path) stays a pair.
std::string NormalizeSeparators(std::string_view path, bool keepLeadingPair = false);

void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// Outside text made safe for one log line: control characters, the backslash and bytes from
// 0x7F up are written as "\xNN"; a result longer than `limit` bytes is cut and ends in "...".
std::string LogExcerpt(std::string_view text, std::size_t limit);

}  // namespace kv
