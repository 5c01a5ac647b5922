#include "Core/Debug/StdoutAppender.h"

#include <fmt/printf.h>

#include <cstdio>

#include "Core/Time/Clock.h"

namespace kv {

namespace {
constexpr int kLevelColours[] = {15, 15, 15, 14, 6, 13, 12, 11};
}

int GetLevelColour(int level) {
  return level >= 0 && level < static_cast<int>(std::size(kLevelColours)) ? kLevelColours[level] : 7;
}

std::string AnsiColour(int attribute) {
  // Console attributes order the bits blue, green, red; ANSI orders them red, green, blue.
  const auto ansi = [](int bits) { return ((bits & 4) ? 1 : 0) | (bits & 2) | ((bits & 1) ? 4 : 0); };
  const int fg = attribute & 0xF;
  const int bg = (attribute >> 4) & 0xF;
  std::string sequence = fmt::sprintf("\x1b[%d", (fg & 8 ? 90 : 30) + ansi(fg));
  if (bg != 0) sequence += fmt::sprintf(";%d", (bg & 8 ? 100 : 40) + ansi(bg));
  return sequence + "m";
}

std::string StdoutAppender::FormatEntry(const LogEntry& entry, std::string_view line,
                                        const Logger& logger) {
  const CalendarTime c = ToLocalCalendar(entry.m_Time);
  std::string text(kAnsiReset);
  text += fmt::sprintf("[%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  text += fmt::sprintf(".%03u] ", static_cast<unsigned>(c.millisecond));
  if (entry.m_Thread != logger.GetCreatorThread()) {
    auto [it, added] = m_ThreadColours.try_emplace(entry.m_Thread, m_NextThreadColour);
    if (added) m_NextThreadColour = m_NextThreadColour % 16 + 1;
    text += AnsiColour(it->second);
    text += fmt::sprintf("[TID:%llu] ", static_cast<unsigned long long>(entry.m_Thread));
  }
  text += AnsiColour(GetLevelColour(entry.m_Debuglevel));
  text.append(line);
  text += kAnsiReset;
  return text;
}

void StdoutAppender::Write(const LogEntry& entry, std::string_view line, Logger& logger) {
  std::string text = FormatEntry(entry, line, logger);
#ifdef _WIN32
  // Standard output is a text-mode stream there: it turns every LF into CR LF by itself.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
#endif
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The debugger mirror exists only in the Windows console build of the framework.
}

void StdoutAppender::Flush() { std::fflush(stdout); }

}  // namespace kv
