#pragma once
// The restart schedule of the running server: its computation from the window's restart values,
// the per-second restart step (the due restart, each warning once in the second its time passes,
// an early restart when nobody is connected) and the delayed restart. It decides; the life cycle
// sends the notices it names and carries out the restart it asks for.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Notices/RestartSchedule.h"

namespace hw {

struct TestState;

// What the restart step reads each second.
struct RestartStepInputs {
  kv::DateTime now = 0;
  std::uint32_t playerCount = 0;
  bool shuttingDown = false;
  std::uint64_t serverUptime = 0;          // 100-ns units
  int autoRestartsPerDay = 1;              // saved setting
  std::uint64_t autoRestartMinimumUpTime = 0;  // saved setting
  std::array<std::string, 3> warningMessages;  // saved settings
  std::int64_t longestWarningDelaySeconds = 0; // from the window's warning pickers
};

// One notice to send, and the "{reason}" text it sets (empty: the reason stays as it is).
struct RestartNotice {
  std::string message;
  std::string reason;
};

struct RestartStepResult {
  std::vector<RestartNotice> notices;  // in order
  bool restart = false;                // restart the server after the notices have gone out
  bool early = false;                  // the restart is an early one (nobody connected)
};

class RestartScheduler {
 public:
  // Recomputes the next restart, the warning times and the status text. Part of the window
  // refresh.
  void Compute(const RestartScheduleInputs& in);
  // The per-second step for a running server that is not stopping.
  RestartStepResult Step(const RestartStepInputs& in);

  // A one-off restart after the longest warning delay and 10 seconds more.
  void RequestDelayedRestart(kv::DateTime now, std::int64_t longestWarningDelaySeconds);
  void AbortDelayedRestart() { m_DelayedRestartTime = 0; }
  bool IsDelayedRestartPending() const { return m_DelayedRestartTime != 0; }
  kv::DateTime DelayedRestartTime() const { return m_DelayedRestartTime; }

  // When the next restart is due; 0 = no restart scheduled.
  kv::DateTime NextRestartTime() const { return m_NextRestartTime; }
  // Seconds from the last computation to the next restart slot; 0 until the first computation.
  std::int64_t SecondsToNextRestart() const { return m_SecondsToNextRestart; }
  // When warning 1, 2 and 3 are due.
  const std::array<kv::DateTime, 3>& WarningTimes() const { return m_WarningTimes; }
  // When the restart step last looked at the warnings; 0 before the first look.
  kv::DateTime LastWarningCheck() const { return m_LastWarningCheck; }
  // "Restart in ...", "Skipping today's auto-restart", "Auto restart disabled" or empty.
  const std::string& RestartStatusText() const { return m_RestartStatusText; }

 private:
  friend struct TestState;  // tests/support/TestState.h
  // When the next restart is due; 0 = no restart scheduled.
  kv::DateTime m_NextRestartTime = 0;
  // Seconds from the last computation to the next restart slot; 0 until the first computation.
  std::int64_t m_SecondsToNextRestart = 0;
  // When warning 1, 2 and 3 are due.
  std::array<kv::DateTime, 3> m_WarningTimes{};
  // When the restart step last looked at the warnings; 0 before the first look.
  kv::DateTime m_LastWarningCheck = 0;
  // "Restart in ...", "Skipping today's auto-restart", "Auto restart disabled" or empty.
  std::string m_RestartStatusText;

  // Deadline of a pending delayed restart; 0 = none.
  kv::DateTime m_DelayedRestartTime = 0;
  // The restart time whose restart was asked for: it is asked for once.
  kv::DateTime m_RestartRequestedFor = 0;
};

}  // namespace hw
