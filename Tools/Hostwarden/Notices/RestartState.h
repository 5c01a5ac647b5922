#pragma once
// State of the daily restart schedule and of the delayed restart. Hostwarden derives from it.
// Times are 100-ns units since 1601-01-01 UTC; 0 means none.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct RestartState {
  // When the next restart is due; 0 = no restart scheduled.
  std::uint64_t m_NextRestartTime = 0;
  // Seconds from the last computation to the next restart slot; 0 until the first computation.
  // Read by the background update check.
  std::int64_t m_SecondsToNextRestart = 0;
  // When warning 1, 2 and 3 are due.
  std::array<std::uint64_t, 3> m_WarningTimes{};
  // When the restart step last looked at the warnings; 0 before the first look.
  std::uint64_t m_LastWarningCheck = 0;
  // "Restart in ...", "Skipping today's auto-restart", "Auto restart disabled" or empty.
  std::string m_RestartStatusText;
  // Deadline of a pending delayed restart; 0 = none. The update-check thread sets it too.
  std::atomic<std::uint64_t> m_DelayedRestartTime{0};

  // Where the messages to the players (restart step, life cycle, buttons) and the restart step's
  // restart requests go; when empty, BroadcastMessage and RestartGameServer. Tests put their own
  // in.
  std::function<bool(const std::string& message)> m_RestartNoticeSender;
  std::function<void()> m_RestartRequester;
};
