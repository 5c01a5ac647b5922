/*
 * Turns log entries into time-stamped lines, appends them to a size-limited text and signals the
 * window that there is something to read. One lock guards the text and the callback. An atomic
 * flag holds back further notices until the reader acknowledges the last one.
 */
#include "Tools/Hostwarden/MainWindow/LauncherLog.h"

#include <fmt/printf.h>

#include "Core/Time/Clock.h"

namespace hw {

void LauncherLog::SetChangeNotice(std::function<bool()> changed) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Changed = std::move(changed);
}

void LauncherLog::Write(const kv::LogEntry& entry, std::string_view, kv::Logger&) {
  const kv::CalendarTime t = kv::ToLocalCalendar(entry.m_Time);
  const std::string line = fmt::sprintf("[%04d-%02d-%02d %02d:%02d:%02d] %s\r\n", t.year, t.month, t.day, t.hour,
                                        t.minute, t.second, entry.m_Message);
  // Copied under the lock and called after it is released, so the callback does not run while
  // m_Lock is held.
  std::function<bool()> changed;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Text += line;
    if (m_Text.size() > kLimit) {
      // Keep the newer half, cut at a line boundary.
      std::size_t cut = m_Text.size() - kLimit / 2;
      // With kLimit at 1048576, a text of 1048600 bytes gives a cut of 524312, which then moves
      // forward past the next line feed.
      const std::size_t lineEnd = m_Text.find('\n', cut);
      cut = lineEnd == std::string::npos ? cut : lineEnd + 1;
      m_Text.erase(0, cut);
    }
    changed = m_Changed;
  }
  // exchange lets one notice through until Acknowledge. A failed notice lowers the flag again, so
  // the next line retries.
  if (changed && !m_NoticePosted.exchange(true)) {
    if (!changed()) m_NoticePosted = false;
  }
}

std::string LauncherLog::Text() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Text;
}

}  // namespace hw
