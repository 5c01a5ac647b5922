// The server's life cycle as the window drives it: the per-second tick that shows the server's
// state and carries start, stop and restart requests through the after-stop work, the update run
// and the launch; and the window refresh every five seconds.
#include "Core/Application.h"
#include "Core/Debug/Logger.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/MessageBox.h"

using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace {

// Drop-down 1087.
constexpr int kScriptBeforeBackups = 2;
constexpr int kScriptAfterBackups = 3;
// Drop-down 1093: "Don't Auto-Update on Restart".
constexpr int kNoUpdateOnRestart = 0;

}  // namespace

void Hostwarden::LifecycleTick() {
  // 1. A user script is being started, or a question waits for its answer.
  if (m_ScriptRunning || kv::IsMessageBoxOpen()) return;
  kv::win32::DialogControls& controls = Controls();
  bool buttonEnabled = true;

  if (m_SteamCmdProcessId != 0) {
    // 2. Updating.
    CaptureSteamCmdOutput();
    m_UpdateBeforeStart = false;
    m_VersionInfoStale = true;
    m_ServerRevision.clear();
    m_ServerSnapshot.clear();
    m_StatusText = "SteamCMD is running updates";
    controls.SetIcon(IDC_START_STOP, IDI_BUSY_1 + static_cast<int>(m_StatusAnimation % 4));
    ++m_StatusAnimation;
    buttonEnabled = false;
  } else if (m_ServerProcessId != 0) {
    // 3. Running.
    m_LaunchInFlightUntil = 0;
    if (m_ReadyNoticePending) {
      m_ReadyNoticePending = false;
      OnServerReady();
    }
    if (m_ShuttingDown) {
      m_RestartReason.clear();
      m_StatusText = "Game server is shutting down";
      controls.SetIcon(IDC_START_STOP, IDI_START_STOP_STOP);
      buttonEnabled = false;
    } else {
      m_StatusText = m_PlayerCount > 0
                         ? fmt::sprintf("%d player%s connected", m_PlayerCount, m_PlayerCount >= 2 ? "s" : "")
                         : std::string("Game server is running");
      controls.SetIcon(IDC_START_STOP, IDI_SWITCH_ON);
      RestartStep();
    }
  } else {
    // 4a. After-stop work, once per stop request.
    if (m_ShuttingDown) {
      m_ShuttingDown = false;
      const int script = controls.GetSelection(IDC_SCRIPT_EXECUTE);
      if (script == kScriptBeforeBackups) RunUserScript();
      if (controls.IsChecked(IDC_BACKUP_ON_SHUTDOWN)) BackupServerFiles();
      if (script == kScriptAfterBackups) RunUserScript();
    }

    const bool launchInFlight = m_LaunchInFlightUntil != 0 && kv::NowUtc() < m_LaunchInFlightUntil;
    if (m_LaunchInFlightUntil != 0 && !launchInFlight) {
      kv::Log(kv::DATAERROR, e_Hostwarden, "The launched game server was not seen running within %u seconds",
              kLaunchGraceSeconds);
      m_LaunchInFlightUntil = 0;
      m_ReadyNoticePending = false;
    }

    if (m_UpdateBeforeStart) {
      // 4b. The update run before a start.
      buttonEnabled = false;
      if (controls.GetSelection(IDC_UPDATE_STRATEGY) == kNoUpdateOnRestart && m_ServerImageFound) {
        m_UpdateBeforeStart = false;
      } else if (RunSteamCMD()) {
        // The run is under way. A short run can be over before the next tick sees it: the
        // request is settled now, not by the updating state, or the update would run again.
        m_UpdateBeforeStart = false;
      } else {
        m_StatusText = "Failed patching the server";
        m_StartPending = false;
        kv::ShowMessageBox(kv::sys::mb::kIconInformation, "Failed patching the game server located at %s",
                           m_ServerExePath);
      }
    } else {
      // 4c.
      m_VersionInfoStale = false;
      if (m_StartPending && m_ServerImageFound) {
        buttonEnabled = false;
        kv::Log(IMPORTANT, e_Hostwarden, "STEAMCMD OUTPUT:\r\n------------------------\r\n%s------------------------",
                m_SteamCmdOutput);
        if (m_RunScriptOnStart) {
          m_RunScriptOnStart = false;
          RunUserScript();
        }
        if (!WriteModListFile()) {
          m_StartPending = false;
          controls.Enable(IDC_START_STOP, true);
          return;
        }
        LaunchServerProcess();
      } else if (launchInFlight) {
        // Launched, and its process has not shown up yet: still launching.
        buttonEnabled = false;
      } else if (!m_ServerImageFound) {
        m_StatusText = "The game server executable could not be located";
        controls.SetIcon(IDC_START_STOP, IDI_INSTALL);
      } else {
        m_StatusText = "Server is not running";
        controls.SetIcon(IDC_START_STOP, IDI_SWITCH_OFF);
        if (m_StartIfNotRunning && !m_ManuallyStopped) {
          kv::Log(IMPORTANT, e_Hostwarden,
                  "Server is not running, auto-start is enabled, the server was not manually stopped: Launching the "
                  "startup procedure");
          StartGameServer();
        }
      }
    }
  }

  // 5.
  controls.Enable(IDC_START_STOP, buttonEnabled);
}

std::string Hostwarden::StatusLine() const {
  if (m_StatusText.empty()) return {};
  std::string line = m_StatusText;
  if (!m_RestartStatusText.empty()) line += " (" + m_RestartStatusText + ")";
  if (!m_ZombieText.empty()) line += " - " + m_ZombieText;
  return line;
}

void Hostwarden::RefreshStatusBar() {
  const std::string line = StatusLine();
  if (Controls().GetText(IDC_STATUS_BAR) != line) Controls().SetText(IDC_STATUS_BAR, line);
}

void Hostwarden::UpdateVersionLine() {
  std::string text;
  if (m_ServerImageFound) {
    text = "Server " + m_ServerRevision + "/" + m_ServerSnapshot + " (" + m_ServerProcessImagePath + ")";
  } else if (m_VersionInfoStale) {
    text = "The Server is being installed or patched";
  } else {
    text = "No Server installed: Please click on the install button (located bottom right!)";
  }
  if (Controls().GetText(IDC_VERSION_LINE) != text) Controls().SetText(IDC_VERSION_LINE, text);
}

void Hostwarden::CheckRequiresRestart() {
  if (!kv::sys::FileExists(m_RequiresRestartPath)) {
    m_RequiresRestartSeen = false;
    return;
  }
  if (m_RequiresRestartSeen) return;
  m_RequiresRestartSeen = true;
  std::string text;
  m_RequiresRestartText = "(No reason provided)";
  if (kv::sys::ReadWholeFile(m_RequiresRestartPath, text)) {
    text.erase(text.find_last_not_of(kv::kWhiteSpace) + 1);
    if (!text.empty()) m_RequiresRestartText = text;
  }
  kv::Log(IMPORTANT, e_Hostwarden, "Found a 'RequiresRestart.txt' file with the following content: %s",
          m_RequiresRestartText);
  // The file's text comes from outside: it goes out as the reason, never as a template.
  m_RestartReason = "The server requested a restart: " + m_RequiresRestartText;
  SendRestartNotice("{reason}");
  RequestDelayedRestart();
}

void Hostwarden::RefreshWindow() {
  kv::win32::DialogControls& controls = Controls();
  // 1. Change detection and what hangs on it.
  if (controls.IsChecked(IDC_START_IF_NOT_RUNNING) != m_StartIfNotRunning) m_ManuallyStopped = true;
  UpdateSaveButton();
  ComputeRestartSchedule();
  RefreshNoticeContext();

  // 2.
  UpdateVersionLine();
  RefreshLogView(false);

  // 3.
  ReloadBranchSettings();
  ReloadLauncherSettings();
  ReloadEngineSettings();
  ReloadServerSettings();
  ReloadGameSettings();

  // 4.
  controls.SetMenuChecked(IDM_USE_PUBLIC_BETA, m_UsePublicBetaBranch);
  controls.SetMenuChecked(IDM_LIVE_MODS_ON_PUBLIC_BETA, m_UseLiveModsOnPublicBeta);

  // 5-6.
  const bool running = m_ServerProcessId != 0;
  const bool runningSteadily = running && !m_ShuttingDown;
  controls.Enable(IDC_TEST_PORTS, !running);
  controls.Enable(IDC_RESTART, runningSteadily);
  controls.Enable(IDC_DELAYED_RESTART, runningSteadily);
  if (runningSteadily) {
    CheckRequiresRestart();
  } else {
    CancelDelayedRestartUnlessRunning();
  }

  // 7.
  controls.SetIcon(IDC_DELAYED_RESTART, m_DelayedRestartTime != 0 ? IDI_HOURGLASS_PENDING : IDI_HOURGLASS);

  // 8.
  if (m_TitleNeedsRefresh) {
    controls.SetCaption(GetTitle());
    m_TitleNeedsRefresh = false;
  }
}

void Hostwarden::OnStartStopButton() {
  // The button is disabled while an update runs, the server stops or a launch is under way; a
  // click posted by the status page in that time would start a second run.
  if (!Controls().IsEnabled(IDC_START_STOP)) {
    kv::Log(IMPORTANT, e_Hostwarden, "Start/stop request ignored: the server is busy (%s)", m_StatusText);
    return;
  }
  PollServerProcess(false);
  if (m_ServerProcessId != 0) {
    m_RestartReason = "Manual Shutdown of the Game Server has been requested";
    const std::string message = Controls().GetText(IDC_SHUTDOWN_MESSAGE);
    SendRestartNotice(message.empty() ? m_RestartReason : message);
    StopGameServer();
    RefreshWindow();
  } else {
    // The unsaved-changes question comes with saving; nothing to ask yet.
    StartGameServer();
  }
}

void Hostwarden::OnRestartButton() {
  PollServerProcess(false);
  if (m_ServerProcessId == 0) return;
  if (kv::ShowMessageBox(kv::sys::mb::kYesNo | kv::sys::mb::kIconQuestion,
                         "Are you sure you want to restart the Server?") != kv::sys::mb::kAnswerYes)
    return;
  m_RestartReason = "Manual Restart of the Game Server has been requested";
  const std::string message = Controls().GetText(IDC_RESTARTED_MESSAGE);
  SendRestartNotice(message.empty() ? m_RestartReason : message);
  RestartGameServer();
}

void Hostwarden::OnSendMessageButton() {
  const std::string message = Controls().GetText(IDC_USER_MESSAGE);
  if (message.empty()) return;
  SendRestartNotice(message);
  AddUserMessage(message);
}

void Hostwarden::OnRemoteRestart() {
  kv::Log(kv::CODEWARNING, kv::e_Server, "Message Loop: MESSAGE_RESTART_SERVER");
  SendRestartNotice("Manual Restart initiated from web status page");
  RestartGameServer();
}
