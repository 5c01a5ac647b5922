// The restart schedule of the running server: its computation from the window's restart
// controls, the per-second restart step with the warning messages and the early restart, and
// the delayed restart.

#include <algorithm>

#include "Core/Debug/Logger.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/Notices/RestartSchedule.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"

namespace {

std::array<std::uint64_t, 3> WarningPickerValues(const kv::win32::DialogControls& controls) {
  return {controls.GetTime(IDC_WARNING_DELAY_1), controls.GetTime(IDC_WARNING_DELAY_2),
          controls.GetTime(IDC_WARNING_DELAY_3)};
}

}  // namespace

void Hostwarden::ComputeRestartSchedule() {
  const kv::win32::DialogControls& controls = Controls();
  hw::RestartScheduleInputs in;
  in.autoRestartEnabled = controls.IsChecked(IDC_RESTART_DAILY);
  in.restartsPerDay = settings_codec::DecodePlainNumber(controls.GetText(IDC_RESTARTS_PER_DAY));
  in.baseTime = controls.GetTime(IDC_RESTART_TIME);
  in.minimumUpTime = controls.GetTime(IDC_MINIMUM_UPTIME);
  std::copy(m_WarningDelay.begin(), m_WarningDelay.end(), in.warningDelays.begin());
  in.serverRunning = m_ServerProcessId != 0;
  in.serverUptime = m_ServerUptime;
  in.nowUtc = kv::NowUtc();
  in.nowLocal = hw::LocalWallClock(in.nowUtc);
  in.delayedRestartUtc = m_DelayedRestartTime;
  if (in.delayedRestartUtc != 0) in.delayedRestartLocal = hw::LocalWallClock(in.delayedRestartUtc);

  const hw::RestartSchedule schedule = hw::ComputeRestartSchedule(in);
  m_RestartStatusText = schedule.statusText;
  m_NextRestartTime = schedule.nextRestartTime;
  if (schedule.secondsComputed) m_SecondsToNextRestart = schedule.secondsToNextRestart;
  if (schedule.nextRestartTime != 0) m_WarningTimes = schedule.warningTimes;
}

std::int64_t Hostwarden::LongestWarningDelay() const { return hw::LongestWarningDelay(WarningPickerValues(Controls())); }

void Hostwarden::RequestDelayedRestart() {
  m_DelayedRestartTime = kv::NowUtc() + static_cast<kv::DateTime>(LongestWarningDelay() + 10) * kv::kTicksPerSecond;
}

void Hostwarden::AbortDelayedRestart() { m_DelayedRestartTime = 0; }

void Hostwarden::CancelDelayedRestartUnlessRunning() {
  if (m_ServerProcessId == 0 || m_ShuttingDown) AbortDelayedRestart();
}

void Hostwarden::ToggleDelayedRestart() {
  if (m_DelayedRestartTime != 0) {
    SendRestartNotice("Delayed Restart aborted");
    AbortDelayedRestart();
  } else {
    SendRestartNotice("Delayed Restart requested");
    m_RestartReason = "Manual Delayed Restart requested";
    RequestDelayedRestart();
  }
}

void Hostwarden::RestartStep() {
  const kv::DateTime now = kv::NowUtc();
  if (m_NextRestartTime == 0) return;
  if (m_NextRestartTime < now) {
    kv::Log(kv::IMPORTANT, kv::e_Hostwarden, "Starting the server auto-restart procedure...");
    RequestScheduledRestart();
    return;
  }
  if (m_LastWarningCheck != 0) {
    for (std::size_t i = 0; i < m_WarningTimes.size(); ++i) {
      const kv::DateTime due = m_WarningTimes[i];
      // Each warning once: in the check whose interval (last check, now] holds its time.
      if (due <= m_LastWarningCheck || due > now) continue;
      if (m_DelayedRestartTime == 0)
        m_RestartReason = fmt::sprintf("Server is scheduled to automatically restart every %u hours",
                                       static_cast<unsigned>(24 / std::max(1, m_AutoRestartsPerDay)));
      if (hw::ShouldRestartEarly(m_PlayerCount, m_ShuttingDown, m_AutoRestartMinimumUpTime, m_AutoRestartsPerDay,
                                 LongestWarningDelay(), m_ServerUptime)) {
        m_RestartReason = "No players are connected, initiating early shutdown.";
        SendRestartNotice(m_RestartReason);
        kv::Log(kv::IMPORTANT, kv::e_Hostwarden, "%s", m_RestartReason);
        RequestScheduledRestart();
        break;  // the server is stopping: the remaining warnings are moot
      }
      SendRestartNotice(m_WarningMessage[i]);
    }
  }
  m_LastWarningCheck = now;
}

bool Hostwarden::SendRestartNotice(const std::string& message) {
  if (m_RestartNoticeSender) return m_RestartNoticeSender(message);
  return BroadcastMessage(message);
}

void Hostwarden::RequestScheduledRestart() {
  if (m_RestartRequester) {
    m_RestartRequester();
    return;
  }
  RestartGameServer();
}
