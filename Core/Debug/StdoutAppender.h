#pragma once
// The standard-output sink: local time, the thread (for threads other than the logger's
// creator, each in a colour of its own) and the line in its level's colour.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "Core/Debug/Logger.h"

namespace kv {

// The console colour attribute of a level (15 white ... 11 light cyan); 7 for unknown levels.
int GetLevelColour(int level);
// An ANSI escape sequence for a console colour attribute (bits 0-3 foreground blue, green, red,
// intensity; bits 4-7 the same for the background).
std::string AnsiColour(int attribute);
inline constexpr std::string_view kAnsiReset = "\x1b[0m";

class StdoutAppender : public LogAppender {
 public:
  void Write(const LogEntry& entry, std::string_view line, Logger& logger) override;
  void Flush() override;
  int GetKind() const override { return kStdout; }

  // The whole text Write puts out for one entry.
  std::string FormatEntry(const LogEntry& entry, std::string_view line, const Logger& logger);

 private:
  std::map<std::uint64_t, int> m_ThreadColours;
  int m_NextThreadColour = 1;
};

}  // namespace kv
