// The restart schedule of the running server: its computation, the per-second restart step with
// the warning messages and the early restart, and the delayed restart.
#include "Tools/Hostwarden/Notices/RestartScheduler.h"

#include <algorithm>

#include <fmt/printf.h>

#include "Core/Debug/Logger.h"

namespace hw {

void RestartScheduler::Compute(const RestartScheduleInputs& inputs) {
  RestartScheduleInputs in = inputs;
  in.delayedRestartUtc = m_DelayedRestartTime;
  in.delayedRestartLocal = m_DelayedRestartTime != 0 ? LocalWallClock(m_DelayedRestartTime) : 0;
  const RestartSchedule schedule = ComputeRestartSchedule(in);
  m_RestartStatusText = schedule.statusText;
  if (schedule.secondsComputed) m_SecondsToNextRestart = schedule.secondsToNextRestart;
  // The restart time is counted in whole seconds from the moment of the computation, so two
  // computations of the same restart differ by a fraction of a second. The warning times stay
  // where they were: a warning sent just before its time moved later would be sent again.
  const kv::DateTime drift = schedule.nextRestartTime > m_NextRestartTime ? schedule.nextRestartTime - m_NextRestartTime
                                                                          : m_NextRestartTime - schedule.nextRestartTime;
  if (schedule.nextRestartTime != 0 && m_NextRestartTime != 0 && drift < 2 * kv::kTicksPerSecond &&
      schedule.warningTimes.size() == m_WarningTimes.size()) {
    bool sameDelays = true;
    for (std::size_t i = 0; i < m_WarningTimes.size(); ++i)
      sameDelays = sameDelays && m_NextRestartTime - m_WarningTimes[i] == schedule.nextRestartTime - schedule.warningTimes[i];
    if (sameDelays) return;
  }
  // A restart whose time has passed but that the restart step has not asked for yet stays due: a
  // refresh that runs first in the second after it would otherwise move it to the next day.
  if (schedule.nextRestartTime != 0 && m_NextRestartTime != 0 && m_NextRestartTime <= inputs.nowUtc &&
      m_RestartRequestedFor != m_NextRestartTime)
    return;
  m_NextRestartTime = schedule.nextRestartTime;
  if (schedule.nextRestartTime != 0) m_WarningTimes = schedule.warningTimes;
}

void RestartScheduler::RequestDelayedRestart(kv::DateTime now, std::int64_t longestWarningDelaySeconds) {
  m_DelayedRestartTime = now + static_cast<kv::DateTime>(longestWarningDelaySeconds + 10) * kv::kTicksPerSecond;
}

RestartStepResult RestartScheduler::Step(const RestartStepInputs& in) {
  RestartStepResult result;
  const kv::DateTime now = in.now;
  if (m_NextRestartTime == 0) return result;
  if (m_NextRestartTime < now) {
    if (m_RestartRequestedFor != m_NextRestartTime) {
      m_RestartRequestedFor = m_NextRestartTime;
      kv::Log(kv::IMPORTANT, kv::e_Hostwarden, "Starting the server auto-restart procedure...");
      result.restart = true;
    }
    return result;
  }
  std::string reason;
  if (m_LastWarningCheck != 0) {
    for (std::size_t i = 0; i < m_WarningTimes.size(); ++i) {
      const kv::DateTime due = m_WarningTimes[i];
      // Each warning once: in the check whose interval (last check, now] holds its time.
      if (due <= m_LastWarningCheck || due > now) continue;
      if (m_DelayedRestartTime == 0) {
        reason = fmt::sprintf("Server is scheduled to automatically restart every %u hours",
                              static_cast<unsigned>(24 / std::max(1, in.autoRestartsPerDay)));
      }
      if (ShouldRestartEarly(in.playerCount, in.shuttingDown, in.autoRestartMinimumUpTime, in.autoRestartsPerDay,
                             in.longestWarningDelaySeconds, in.serverUptime)) {
        reason = "No players are connected, initiating early shutdown.";
        result.notices.push_back({reason, reason});
        kv::Log(kv::IMPORTANT, kv::e_Hostwarden, "%s", reason);
        result.restart = true;
        result.early = true;
        break;  // the server is stopping: the remaining warnings are moot
      }
      result.notices.push_back({in.warningMessages[i], reason});
    }
  }
  m_LastWarningCheck = now;
  return result;
}

}  // namespace hw
