// The main window's status bar: its parts from values, and the refresh.
#include "Tools/Hostwarden/MainWindow/StatusBar.h"

#include <fmt/printf.h>

#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/SystemInfo/SystemFormat.h"

namespace hw {

using kv::win32::StatusBarPart;

// Turns a set of values into the parts of the status bar, and composes the status text that one of
// those parts shows. StatusBar::Refresh stamps its own counter into the values, has StatusBarParts
// build the list and hands that list to the window. The counter is the sole state; the other two
// functions depend on nothing but their arguments. The number of parts varies from refresh to
// refresh, because a part without data is left out rather than shown empty.
std::vector<StatusBarPart> StatusBarParts(const StatusBarValues& v) {
  // Ticks 0 to 7 give the normal view, 8 to 15 the alternate one, 16 to 23 the normal one again.
  // Without a running server there are no server figures to switch to, so the view stays normal.
  const bool alternate = v.serverRunning && (v.tick & 8u) != 0;
  std::vector<StatusBarPart> parts;
  parts.push_back({130, IDI_STATUS_BAR_SYSTEM, fmt::sprintf("System Load: %2.1f%%", v.cpuLoad),
                   "Shows the global CPU usage of the system."});
  if (alternate) {
    parts.push_back({300, IDI_STATUS_BAR_CLOCK, "Server Uptime: " + FormatDuration(v.serverUptime, kSecond),
                     "Shows how long the server has been running"});
  } else {
    parts.push_back({300, IDI_STATUS_BAR_CLOCK, "System Uptime: " + FormatDuration(v.systemUptime, kSecond),
                     "Shows how long the system has been running"});
  }
  // There are three outcomes: memory figures, the operating system, or no part at all when the
  // server runs but its counters could not be read. Zeros are not shown in that last case.
  if (v.serverRunning && v.memoryValid) {
    parts.push_back({240, IDI_STATUS_BAR_SYSTEM,
                     fmt::sprintf(" Memory usage: %s (Peak:%s)", FormatByteSize(v.workingSet),
                                  FormatByteSize(v.peakWorkingSet)),
                     "Shows how much memory is being used"});
  } else if (!v.serverRunning) {
    parts.push_back({300, IDI_STATUS_BAR_INFO, "Operating System: " + v.operatingSystem,
                     "Shows the operating system version"});
  }
  // The counters take the place of the status line in the alternate view, so a status text is out
  // of sight for those eight ticks.
  if (alternate) {
    const kv::win32::ProcessIoCounters& io = v.io;
    parts.push_back({240, IDI_STATUS_BAR_INFO,
                     fmt::sprintf(" %u reads (%s), %u writes (%s), %u misc (%s)", io.readOperations,
                                  FormatByteSize(io.readBytes), io.writeOperations, FormatByteSize(io.writeBytes),
                                  io.otherOperations, FormatByteSize(io.otherBytes)),
                     "Shows the server I/Od"});
  } else if (!v.statusLine.empty()) {
    parts.push_back({130, IDI_STATUS_BAR_INFO, v.statusLine, "Information about the server status"});
  }
  return parts;
}

std::string ComposeStatusLine(const std::string& status, const std::string& restartStatus,
                              const std::string& hangNote) {
  // A countdown or hang note without a status is dropped, since both merely qualify the status.
  // With all three given, "Running", "5 min" and "no reply" become "Running (5 min) - no reply".
  if (status.empty()) return {};
  std::string line = status;
  if (!restartStatus.empty()) line += " (" + restartStatus + ")";
  if (!hangNote.empty()) line += " - " + hangNote;
  return line;
}

// Takes the values by copy, so setting the tick doesn't touch the caller's object; a tick the
// caller has filled in is overwritten.
void StatusBar::Refresh(kv::win32::DialogControls& controls, int id, StatusBarValues values) {
  values.tick = m_StatusBarTick;
  controls.SetStatusBarParts(id, StatusBarParts(values));
  // Advances after the parts are shown, so the first refresh uses tick 0. The counter is unsigned
  // and wraps to 0 after 2^32 refreshes, a multiple of 16, so the alternation keeps its rhythm
  // across the wrap.
  ++m_StatusBarTick;
}

}  // namespace hw
