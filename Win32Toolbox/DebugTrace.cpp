/*
 * Stamps each message with the current UTC time and hands the line to the installed sink, or to
 * the platform's debugger output when none is set.
 */
#include "Win32Toolbox/DebugTrace.h"

#include <fmt/printf.h>

#include <mutex>

#include "Core/Time/Clock.h"

namespace kv {

namespace {
std::mutex g_SinkLock;
std::function<void(const std::string&)> g_Sink;
}  // namespace

void DebugTrace(std::string_view text) {
  const CalendarTime t = ToUtcCalendar(NowUtc());
  // Only milliseconds are zero-padded: 7 ms past 9:05:03 prints as 9:5:3.007.
  const std::string line = fmt::sprintf("[%u-%u-%u %u:%u:%u.%03u] %s\n", t.year, t.month, t.day, t.hour, t.minute,
                                        t.second, t.millisecond, text);
  {
    std::lock_guard<std::mutex> guard(g_SinkLock);
    if (g_Sink) {
      // Runs with g_SinkLock held, so a sink must not call DebugTrace or replace itself.
      g_Sink(line);
      return;
    }
  }
  sys::WriteDebuggerOutput(line);
}

void SetDebugTraceSinkForTesting(std::function<void(const std::string& line)> sink) {
  std::lock_guard<std::mutex> guard(g_SinkLock);
  g_Sink = std::move(sink);
}

}  // namespace kv
