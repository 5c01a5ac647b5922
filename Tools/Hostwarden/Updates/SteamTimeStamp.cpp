// The date of a Workshop change-log entry.
#include "Tools/Hostwarden/Updates/SteamTimeStamp.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace hw {

namespace {

constexpr std::uint64_t kBadNumber = std::numeric_limits<std::uint64_t>::max();

// Reads a text the way the scanf directives used here do, without any buffer of its own.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : m_Text(text) {}

  // A blank directive: any run of white space, possibly none.
  void SkipSpace() {
    while (m_Pos < m_Text.size() && IsSpace(m_Text[m_Pos])) ++m_Pos;
  }
  // "%u": white space, an optional sign, at least one digit. A sign "-" or a number too large
  // still converts, to kBadNumber (out of every calendar range).
  bool Unsigned(std::uint64_t& value) {
    SkipSpace();
    bool negative = false;
    std::size_t pos = m_Pos;
    if (pos < m_Text.size() && (m_Text[pos] == '+' || m_Text[pos] == '-')) negative = m_Text[pos++] == '-';
    if (pos >= m_Text.size() || !IsDigit(m_Text[pos])) return false;
    value = 0;
    for (; pos < m_Text.size() && IsDigit(m_Text[pos]); ++pos) {
      if (value > 100'000'000'000ULL) value = kBadNumber;  // far beyond any field; keeps reading
      else value = value * 10 + static_cast<unsigned>(m_Text[pos] - '0');
    }
    if (negative && value != 0) value = kBadNumber;
    m_Pos = pos;
    return true;
  }
  // "%[^,]": at least one character other than a comma.
  bool UpToComma(std::string_view& value) {
    const std::size_t end = std::min(m_Text.find(',', m_Pos), m_Text.size());
    if (end == m_Pos) return false;
    value = m_Text.substr(m_Pos, end - m_Pos);
    m_Pos = end;
    return true;
  }
  // "%s": white space, then at least one other character.
  bool Word(std::string_view& value) {
    SkipSpace();
    std::size_t end = m_Pos;
    while (end < m_Text.size() && !IsSpace(m_Text[end])) ++end;
    if (end == m_Pos) return false;
    value = m_Text.substr(m_Pos, end - m_Pos);
    m_Pos = end;
    return true;
  }
  // An ordinary character of the pattern: must come next.
  bool Literal(char c) {
    if (m_Pos >= m_Text.size() || m_Text[m_Pos] != c) return false;
    ++m_Pos;
    return true;
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  std::string_view m_Text;
  std::size_t m_Pos = 0;
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// 1 to 12 for a word whose first three letters name a month; 0 otherwise.
int MonthOf(std::string_view word) {
  static constexpr std::string_view kMonths = "jan.feb.mar.apr.may.jun.jul.aug.sep.oct.nov.dec.";
  if (word.size() < 3) return 0;
  for (std::size_t month = 0; month < 12; ++month) {
    const std::string_view name = kMonths.substr(month * 4, 3);
    if (LowerAscii(word[0]) == name[0] && LowerAscii(word[1]) == name[1] && LowerAscii(word[2]) == name[2])
      return static_cast<int>(month) + 1;
  }
  return 0;
}

bool IsLeapYear(std::uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint64_t DaysInMonth(std::uint64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : static_cast<std::uint64_t>(kDays[month - 1]);
}

}  // namespace

kv::DateTime ParseSteamTimeStamp(std::string_view text, int currentYear) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos) return 0;

  // The date: "%u %[^,], %u" (day, month, year), else "%s %u, %u" (month, day, year).
  std::uint64_t day = 0, year = 0;
  std::string_view monthWord;
  int fields = 0;
  {
    Scanner s(text);
    if (s.Unsigned(day)) {
      ++fields;
      s.SkipSpace();
      if (s.UpToComma(monthWord)) {
        ++fields;
        if (s.Literal(',')) {
          s.SkipSpace();
          if (s.Unsigned(year)) ++fields;
        }
      }
    }
  }
  if (fields == 0) {
    Scanner s(text);
    if (s.Word(monthWord)) {
      ++fields;
      s.SkipSpace();
      if (s.Unsigned(day)) {
        ++fields;
        if (s.Literal(',')) {
          s.SkipSpace();
          if (s.Unsigned(year)) ++fields;
        }
      }
    }
  }
  if (fields == 2) {
    if (currentYear < 0) return 0;
    year = static_cast<std::uint64_t>(currentYear);
  } else if (fields != 3) {
    return 0;
  }
  const int month = MonthOf(monthWord);
  if (month == 0) return 0;

  // The time: "@ %u:%u%s" from the at sign.
  std::uint64_t hour = 0, minute = 0;
  std::string_view suffix;
  Scanner s(text.substr(at));
  if (!s.Literal('@')) return 0;
  s.SkipSpace();
  if (!s.Unsigned(hour) || !s.Literal(':') || !s.Unsigned(minute) || !s.Word(suffix)) return 0;
  if (hour > 23 || minute > 59) return 0;
  if (suffix.front() == 'P' || suffix.front() == 'p') {
    if (hour != 12) hour += 12;
  } else if (hour == 12) {
    hour = 0;
  }

  if (year < 1601 || year > 9999 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59) return 0;
  kv::CalendarTime c;
  c.year = static_cast<int>(year);
  c.month = month;
  c.day = static_cast<int>(day);
  c.hour = static_cast<int>(hour);
  c.minute = static_cast<int>(minute);
  return kv::FromUtcCalendar(c);
}

}  // namespace hw
