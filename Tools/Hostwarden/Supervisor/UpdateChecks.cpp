// The supervisor's update checks: when the background check starts, the check's request taken as
// values on the owner's thread, the installation held for the hidden app-information run, and a
// finding applied on the owner's thread (the restart reason, the broadcast, the delayed restart).
#include "Tools/Hostwarden/Supervisor/Supervisor.h"

#include "Core/Debug/Logger.h"

namespace hw {

bool Supervisor::BackgroundCheckDue(const WindowValues& window) {
  BuildInputs(window, InputMode::WindowWhereItCounts);
  BackgroundCheckState state;
  state.autoUpdateStrategy = m_Inputs.updateStrategyShown;
  state.delayedRestartPending = m_Parts.scheduler.IsDelayedRestartPending();
  // The hourglass button is enabled exactly while the server runs and is not stopping.
  state.delayedRestartButtonEnabled = m_Parts.lifecycle.IsRunningSteadily();
  state.longestWarningDelaySeconds = m_Inputs.LongestWarningDelaySeconds();
  state.secondsToNextRestart = m_Parts.scheduler.SecondsToNextRestart();
  return ShouldStartBackgroundCheck(state);
}

UpdateCheckRequest Supervisor::BuildUpdateCheckRequest() {
  const InstallationLayout& layout = m_Parts.installation.Layout();
  UpdateCheckRequest request;
  request.modList = m_Inputs.modListShown;
  request.serverAppId = layout.m_ServerAppId;
  request.workshopAppId = layout.m_WorkshopAppId;
  request.baseFolder = layout.m_BaseFolder;
  request.steamCmdPath = layout.m_SteamCmdPath;
  request.serverFolder = layout.m_ServerFolder;
  request.workshopManifestPath = layout.m_WorkshopManifestPath;
  request.steamLoginParameters = m_Parts.steamCmd.GetSteamLoginParameters();
  request.communityHost = m_Parts.settings.Options().CommunityHost();
  return request;
}

bool Supervisor::StartUpdateCheck(const WindowValues& window, bool byOperator) {
  if (!m_UpdateChecker) return false;
  // One check at a time: the checker logs the refusal.
  if (m_UpdateChecker->IsChecking()) return m_UpdateChecker->Start(UpdateCheckRequest{}, {});

  BuildInputs(window, InputMode::WindowWhereItCounts);
  UpdateCheckRequest request = BuildUpdateCheckRequest();
  // The hidden run moves SteamCMD's app-information cache aside: it takes the installation as an
  // update run does, and while one is under way the server is not asked about this time.
  SteamCmdRunner& steamCmd = m_Parts.steamCmd;
  const bool held = m_Parts.completions && steamCmd.HoldForAppInfoRun();
  request.steamCmdRunUnderWay = !held;
  std::weak_ptr<Supervisor*> self = m_Self;
  if (held) {
    // The installation is free again as soon as the server's part is done, not after the mods.
    request.serverChecked = [self, completions = m_Parts.completions] {
      completions->Post([self] {
        if (const auto alive = self.lock(); alive && *alive) (*alive)->m_Parts.steamCmd.ReleaseAppInfoRun();
      });
    };
  }
  // The delayed restart of a finding waits for the longest warning as the pickers show it now.
  const std::int64_t longestWarning = m_Inputs.LongestWarningDelaySeconds();
  const bool started = m_UpdateChecker->Start(request, [self, byOperator, longestWarning](const UpdateCheckResult& result) {
    if (const auto alive = self.lock(); alive && *alive) (*alive)->ApplyUpdateCheckResult(result, byOperator, longestWarning);
  });
  if (!started) {
    if (held) steamCmd.ReleaseAppInfoRun();
    return false;
  }
  m_Events.updateCheckChanged = true;
  return true;
}

void Supervisor::ApplyUpdateCheckResult(const UpdateCheckResult& result, bool byOperator,
                                        std::int64_t longestWarningDelaySeconds) {
  // A check that ended early (it failed on its own) still frees the installation.
  m_Parts.steamCmd.ReleaseAppInfoRun();
  m_Events.updateCheckChanged = true;
  if (byOperator) m_Events.updateCheckReport = result.report;
  if (result.found) {
    // The players hear why, and the server restarts after the longest warning; the restart's
    // update run installs what was found.
    Lifecycle& lifecycle = m_Parts.lifecycle;
    lifecycle.SetRestartReason(result.restartReason);
    lifecycle.SendNotice(result.restartReason);
    m_Parts.scheduler.RequestDelayedRestart(m_Parts.clock.NowUtc(), longestWarningDelaySeconds);
    m_Events.refreshWindow = true;
  }
  GatherLifecycleEvents();
}

}  // namespace hw
