#pragma once
// The main window's status bar: the machine's load, the system's or the server's uptime, the
// server's memory or the operating system, and the server's I/O counters or its status line,
// rebuilt once a second. Every eighth second the running server's view alternates (the server's
// uptime instead of the system's, its I/O counters instead of the status line).
//
// The parts come from values (StatusBarParts, pure); StatusBar keeps the refresh count and shows
// the parts through the window's controls. The machine's figures are the supervisor's
// once-a-second sample, which every reader (the bar, the status snapshot) shares.

#include <cstdint>
#include <string>
#include <vector>

#include "Win32Toolbox/DialogControls.h"
#include "Win32Toolbox/ProcessTools.h"
#include "Win32Toolbox/SystemInfo.h"

namespace hw {

// What one refresh shows.
struct StatusBarValues {
  float cpuLoad = 0.0f;            // percent, the machine's last sample
  std::uint64_t systemUptime = 0;  // 100-ns units
  std::string operatingSystem;
  bool serverRunning = false;
  std::uint64_t serverUptime = 0;  // 100-ns units
  bool memoryValid = false;        // the server's memory counters were read
  std::uint64_t workingSet = 0;    // bytes
  std::uint64_t peakWorkingSet = 0;
  kv::win32::ProcessIoCounters io;  // the server's I/O counters
  std::string statusLine;           // the composed status line; empty: no status part
  std::uint32_t tick = 0;           // refreshes before this one: its bit 3 picks the alternate view
};

// The parts of one refresh, left to right: load; uptime; memory (a running server whose memory
// was read) or the operating system (no server); I/O counters (alternate view) or the status
// line (when there is one).
std::vector<kv::win32::StatusBarPart> StatusBarParts(const StatusBarValues& values);

// The status line: the status, then " (" countdown ")" when there is a countdown, then " - "
// hang note when there is one; empty without a status. A new text every time: the parts it is
// made of stay as they are.
std::string ComposeStatusLine(const std::string& status, const std::string& restartStatus,
                              const std::string& hangNote);

class StatusBar {
 public:
  // Shows the parts of `values` (the tick filled in from here) on the status bar `id`; then the
  // tick advances.
  void Refresh(kv::win32::DialogControls& controls, int id, StatusBarValues values);
  std::uint32_t Tick() const { return m_StatusBarTick; }

 private:
  std::uint32_t m_StatusBarTick = 0;  // wraps around
};

}  // namespace hw
