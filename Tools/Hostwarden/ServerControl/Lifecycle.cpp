// The server's life cycle: the per-second tick that decides the server's state and carries start,
// stop and restart requests through the after-stop work, the update run and the launch, and the
// requests themselves.
#include "Tools/Hostwarden/ServerControl/Lifecycle.h"

#include <fmt/printf.h>

#include <algorithm>

#include "Core/Debug/Logger.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"
#include "Tools/Hostwarden/Backups/ServerBackup.h"
#include "Tools/Hostwarden/Backups/UserScript.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"

namespace hw {

using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace {

// Message box icons (the system's values).
constexpr unsigned kIconInformation = 0x40;
constexpr std::uintptr_t kHighestShellError = 32;

// The after-stop work as one job: the script before the backup, the backup, the script after.
struct AfterStopWork {
  bool scriptBefore = false;
  bool backup = false;
  bool scriptAfter = false;
  std::string scriptPath;
  BackupRequest backupRequest;
  kv::WindowHandle owner = nullptr;
};
struct AfterStopResult {
  ScriptRun before;
  ScriptRun after;
  BackupOutcome backup;
};

}  // namespace

Lifecycle::Lifecycle(ServerProcess& server, SteamCmdRunner& steamCmd, ServerLogMonitor& log, Notifier& notifier,
                     RestartScheduler& scheduler, kv::Worker& worker, kv::win32::ProcessApi& api,
                     const kv::Clock& clock, const InstallationLayout& layout)
    : m_Server(server),
      m_SteamCmd(steamCmd),
      m_Log(log),
      m_Notifier(notifier),
      m_Scheduler(scheduler),
      m_Worker(worker),
      m_Api(api),
      m_Clock(clock),
      m_Layout(layout) {}

LifecycleEvents Lifecycle::TakeEvents() { return std::exchange(m_Events, LifecycleEvents{}); }

void Lifecycle::Message(unsigned flags, std::string text) { m_Events.messages.push_back({flags, std::move(text)}); }

NoticeContext Lifecycle::CurrentNotice() const {
  NoticeContext context = m_Inputs.notice;
  context.values.reason = m_RestartReason;
  return context;
}

// ---- Requests ----

void Lifecycle::StartGameServer(const std::string& parameters, bool runScriptOnStart) {
  kv::Log(IMPORTANT, e_Hostwarden, "Starting the game server");
  m_UpdateBeforeStart = true;
  m_ManuallyStopped = false;
  m_RestartReason.clear();
  m_ServerParameters = parameters;
  m_StartPending = true;
  m_RunScriptOnStart = runScriptOnStart;
}

void Lifecycle::StopGameServer() {
  kv::Log(IMPORTANT, e_Hostwarden, "Shutting down the game server");
  if (!m_Server.RequestClose()) return;
  m_ShuttingDown = true;
  m_ManuallyStopped = true;
}

void Lifecycle::RestartGameServer(const std::string& parameters, bool runScriptOnStart) {
  kv::Log(IMPORTANT, e_Hostwarden, "Restarting the game server");
  StopGameServer();
  StartGameServer(parameters, runScriptOnStart);
}

void Lifecycle::SendNotice(const std::string& message, Notifier::Done done) {
  m_Notifier.Broadcast(message, CurrentNotice(), std::move(done));
}

void Lifecycle::AnnounceAndStop(const std::string& message) {
  if (m_Phase == LifecyclePhase::Announcing) return;
  m_Phase = LifecyclePhase::Announcing;
  SendNotice(message, [this](bool) {
    if (m_Phase == LifecyclePhase::Announcing) m_Phase = LifecyclePhase::Idle;
    StopGameServer();
    m_Events.refreshWindow = true;
  });
}

void Lifecycle::AnnounceAndRestart(const std::string& message, const std::string& parameters, bool runScriptOnStart) {
  if (m_Phase == LifecyclePhase::Announcing) return;
  m_Phase = LifecyclePhase::Announcing;
  SendNotice(message, [this, parameters, runScriptOnStart](bool) {
    if (m_Phase == LifecyclePhase::Announcing) m_Phase = LifecyclePhase::Idle;
    RestartGameServer(parameters, runScriptOnStart);
    m_Events.refreshWindow = true;
  });
}

void Lifecycle::ToggleDelayedRestart(std::int64_t longestWarningDelaySeconds) {
  if (m_Scheduler.IsDelayedRestartPending()) {
    SendNotice("Delayed Restart aborted");
    m_Scheduler.AbortDelayedRestart();
  } else {
    SendNotice("Delayed Restart requested");
    m_RestartReason = "Manual Delayed Restart requested";
    m_Scheduler.RequestDelayedRestart(m_Clock.NowUtc(), longestWarningDelaySeconds);
  }
}

void Lifecycle::CheckRequiresRestart(std::int64_t longestWarningDelaySeconds) {
  const std::string& path = m_Layout.m_RequiresRestartPath;
  if (!kv::sys::FileExists(path)) {
    m_RequiresRestartSeen = false;
    return;
  }
  if (m_RequiresRestartSeen) return;
  m_RequiresRestartSeen = true;
  std::string text;
  m_RequiresRestartText = "(No reason provided)";
  if (kv::sys::ReadWholeFile(path, text)) {
    text.erase(text.find_last_not_of(kv::kWhiteSpace) + 1);
    if (!text.empty()) m_RequiresRestartText = text;
  }
  kv::Log(IMPORTANT, e_Hostwarden, "Found a 'RequiresRestart.txt' file with the following content: %s",
          m_RequiresRestartText);
  // The file's text comes from outside: it goes out as the reason, never as a template.
  m_RestartReason = "The server requested a restart: " + m_RequiresRestartText;
  SendNotice("{reason}");
  m_Scheduler.RequestDelayedRestart(m_Clock.NowUtc(), longestWarningDelaySeconds);
}

void Lifecycle::CancelDelayedRestartUnlessRunning() {
  if (!IsRunningSteadily()) m_Scheduler.AbortDelayedRestart();
}

void Lifecycle::OnServerReadyLogged() {
  if (m_Server.IsRunning()) {
    ++m_ServerReadyCount;
    m_Notifier.SendServerReady(std::string(), CurrentNotice());
  } else if (m_LaunchInFlightUntil != 0) {
    // A fast server can name itself ready before the poll has found its process.
    m_ReadyNoticePending = true;
  }
}

// ---- The tick ----

LifecycleView Lifecycle::LifecycleTick(const LifecycleInputs& in) {
  LifecycleView view;
  // A server the hang check gave up on is ended whatever else the tick waits for.
  if (const std::uint32_t processId = m_Server.TakeZombieKill()) KillHungServer(processId);
  // A user script is being started or runs, or a question waits for its answer.
  if (m_Phase == LifecyclePhase::StartScript || m_Phase == LifecyclePhase::AfterStop || in.messageBoxOpen)
    return view;
  m_Inputs = in;
  view.changed = true;
  view.startStopEnabled = true;

  if (m_SteamCmd.IsUpdating()) {
    bool hung = false;
    if (m_SteamCmd.CaptureSteamCmdOutput(hung)) m_Events.refreshLogView = true;
    m_UpdateBeforeStart = false;
    m_Server.MarkVersionStale();
    m_StatusText = "SteamCMD is running updates";
    view.state = ServerState::Updating;
    view.animationStep = m_StatusAnimation++ % 4;
    view.startStopEnabled = false;
    if (hung) UpdateRunFailed("SteamCMD showed nothing new for 15 minutes and was ended.");
  } else if (m_Server.IsRunning()) {
    StepRunning(in, view);
  } else {
    StepNotRunning(in, view);
  }
  view.statusText = m_StatusText;
  return view;
}

void Lifecycle::StepRunning(const LifecycleInputs& in, LifecycleView& view) {
  m_LaunchInFlightUntil = 0;
  m_AutoStartPause = kFirstAutoStartPause;
  m_AutoStartNotBefore = 0;
  if (m_ReadyNoticePending) {
    m_ReadyNoticePending = false;
    OnServerReadyLogged();
  }
  if (IsShuttingDown()) {
    m_RestartReason.clear();
    m_StatusText = "Game server is shutting down";
    view.state = ServerState::Stopping;
    view.startStopEnabled = false;
    return;
  }
  const std::uint32_t players = m_Log.m_PlayerCount;
  m_StatusText = players > 0 ? fmt::sprintf("%d player%s connected", players, players >= 2 ? "s" : "")
                             : std::string("Game server is running");
  view.state = ServerState::Running;

  // The restart schedule: the due restart, the warnings, an early restart.
  RestartStepInputs step;
  step.now = m_Clock.NowUtc();
  step.playerCount = players;
  step.shuttingDown = m_ShuttingDown;
  step.serverUptime = m_Server.m_ServerUptime;
  step.autoRestartsPerDay = in.settings.autoRestartsPerDay;
  step.autoRestartMinimumUpTime = in.settings.autoRestartMinimumUpTime;
  step.warningMessages = in.settings.warningMessages;
  step.longestWarningDelaySeconds = in.longestWarningDelaySeconds;
  const RestartStepResult result = m_Scheduler.Step(step);
  for (std::size_t i = 0; i < result.notices.size(); ++i) {
    const RestartNotice& notice = result.notices[i];
    if (!notice.reason.empty()) m_RestartReason = notice.reason;
    const bool last = i + 1 == result.notices.size();
    if (last && result.restart) {
      // The restart follows its notice.
      AnnounceAndRestart(notice.message, in.serverParameters, in.runScriptOnStart);
    } else {
      SendNotice(notice.message);
    }
  }
  // The due restart: warnings asked for earlier may still be on their way (notices go out one
  // after the other), so the restart follows them; nothing more is sent.
  if (result.restart && result.notices.empty())
    AnnounceAndRestart(std::string(), in.serverParameters, in.runScriptOnStart);
}

void Lifecycle::StepNotRunning(const LifecycleInputs& in, LifecycleView& view) {
  // The after-stop work, once per stop request.
  if (m_ShuttingDown) {
    m_ShuttingDown = false;
    if (StartAfterStopWork(in)) {
      view.changed = false;  // the server's state shows again once the work is done
      return;
    }
  }

  const kv::DateTime now = m_Clock.NowUtc();
  const bool launchInFlight = m_LaunchInFlightUntil != 0 && now < m_LaunchInFlightUntil;
  if (m_LaunchInFlightUntil != 0 && !launchInFlight) {
    kv::Log(kv::DATAERROR, e_Hostwarden, "The launched game server was not seen running within %u seconds",
            kLaunchGraceSeconds);
    m_LaunchInFlightUntil = 0;
    m_ReadyNoticePending = false;
  }

  if (m_UpdateBeforeStart) {
    // The update run before a start.
    view.state = ServerState::UpdateDue;
    view.startStopEnabled = false;
    if (m_Phase == LifecyclePhase::UpdateStarting) return;  // SteamCMD is being started
    if (in.settings.autoUpdateStrategy == kDontUpdateOnRestart && m_Server.m_ServerImageFound) {
      m_UpdateBeforeStart = false;
    } else {
      StartUpdateRun(in);
    }
    return;
  }

  m_Server.ClearVersionStale();
  if (m_StartPending && m_Server.m_ServerImageFound) {
    view.state = ServerState::Launching;
    view.startStopEnabled = false;
    kv::Log(IMPORTANT, e_Hostwarden, "STEAMCMD OUTPUT:\r\n------------------------\r\n%s------------------------",
            m_SteamCmd.Output());
    if (m_RunScriptOnStart) {
      m_RunScriptOnStart = false;
      m_Phase = LifecyclePhase::StartScript;
      kv::win32::ProcessApi* api = &m_Api;
      const std::string scriptPath = in.settings.scriptPath;
      const kv::WindowHandle owner = in.owner;
      m_Worker.Run([api, scriptPath, owner] { return RunUserScript(*api, owner, scriptPath); },
                   [this](const ScriptRun& run) {
                     m_Phase = LifecyclePhase::Idle;
                     // A start-up script that cannot be started is reported (and auto-start is
                     // suspended); the launch goes ahead all the same.
                     if (!run.started) StartScriptFailed(run.program, run.parameters);
                     (void)LaunchStep();
                   });
      return;
    }
    // A mod list that cannot be written drops the start, and the button is free again.
    if (!LaunchStep()) view.startStopEnabled = true;
  } else if (launchInFlight) {
    // Launched, and its process has not shown up yet: still launching.
    view.state = ServerState::Launching;
    view.startStopEnabled = false;
  } else if (!m_Server.m_ServerImageFound) {
    m_StatusText = "The game server executable could not be located";
    view.state = ServerState::NotInstalled;
  } else {
    m_StatusText = "Server is not running";
    view.state = ServerState::Stopped;
    if (in.settings.startIfNotRunning && !m_ManuallyStopped) {
      if (now < m_AutoStartNotBefore) {
        if (!m_AutoStartWaitLogged) {
          kv::Log(IMPORTANT, e_Hostwarden, "Auto-start waits %u seconds after the failed update run",
                  static_cast<unsigned>((m_AutoStartNotBefore - now) / kv::kTicksPerSecond));
          m_AutoStartWaitLogged = true;
        }
        return;
      }
      kv::Log(IMPORTANT, e_Hostwarden,
              "Server is not running, auto-start is enabled, the server was not manually stopped: Launching the "
              "startup procedure");
      StartGameServer(in.serverParameters, in.runScriptOnStart);
    }
  }
}

bool Lifecycle::StartAfterStopWork(const LifecycleInputs& in) {
  AfterStopWork work;
  work.scriptBefore = in.settings.scriptExecute == kRunScriptBeforeBackups;
  work.scriptAfter = in.settings.scriptExecute == kRunScriptAfterBackups;
  work.backup = in.settings.backupEnabled;
  if (!work.scriptBefore && !work.scriptAfter && !work.backup) return false;
  work.scriptPath = in.settings.scriptPath;
  work.owner = in.owner;
  BackupRequest& backup = work.backupRequest;
  backup.savedFolder = m_Layout.m_SavedFolder;
  backup.backupFolder = in.settings.backupPath;
  backup.trimmingEnabled = in.settings.backupTrimmingEnabled;
  backup.trimmingLimit = in.settings.backupTrimmingLimit;
  backup.baseFolder = m_Layout.m_BaseFolder;
  backup.serverFolder = m_Layout.m_ServerFolder;
  backup.now = m_Clock.NowUtc();

  m_Phase = LifecyclePhase::AfterStop;
  kv::win32::ProcessApi* api = &m_Api;
  m_Worker.Run(
      [api, work] {
        AfterStopResult result;
        if (work.scriptBefore) result.before = RunUserScript(*api, work.owner, work.scriptPath);
        if (work.backup) result.backup = BackupServerFiles(work.backupRequest);
        if (work.scriptAfter) result.after = RunUserScript(*api, work.owner, work.scriptPath);
        result.before.started = result.before.started || !work.scriptBefore;
        result.after.started = result.after.started || !work.scriptAfter;
        return result;
      },
      [this](const AfterStopResult& result) {
        m_Phase = LifecyclePhase::Idle;
        if (!result.before.started) StartScriptFailed(result.before.program, result.before.parameters);
        if (!result.after.started) StartScriptFailed(result.after.program, result.after.parameters);
      });
  return true;
}

void Lifecycle::KillHungServer(std::uint32_t processId) {
  // The server comes back only through auto-start, as after a crash.
  kv::win32::ProcessApi* api = &m_Api;
  m_Worker.Run([api, processId] { return api->CloseOrTerminateProcess(processId, ZombieCheck::kKillGraceMs); },
               [this, processId](bool killed) { m_Server.ZombieKillDone(processId, killed); });
}

void Lifecycle::StartScriptFailed(const std::string& program, const std::string& parameters) {
  m_StartPending = false;
  m_ManuallyStopped = true;
  m_StatusText = "Failed starting the startup script";
  Message(kIconInformation,
          fmt::sprintf("Failed starting the startup script '%s' with parameters '%s'", program, parameters));
}

void Lifecycle::StartUpdateRun(const LifecycleInputs& in) {
  m_Phase = LifecyclePhase::UpdateStarting;
  if (in.validateFiles) m_Events.uncheckValidateFiles = true;
  m_SteamCmd.StartRun(in.settings.modList, in.validateFiles, in.owner,
                      [this](const SteamCmdStartResult& result) { OnUpdateRunStarted(result); });
}

void Lifecycle::OnUpdateRunStarted(const SteamCmdStartResult& result) {
  if (m_Phase == LifecyclePhase::UpdateStarting) m_Phase = LifecyclePhase::Idle;
  if (result.launched || result.started) m_Events.showSteamCmdTab = true;
  if (result.started) {
    // The run is under way; its end is seen by the status poll.
    m_UpdateBeforeStart = false;
    return;
  }
  if (!result.failureMessage.empty()) Message(kIconInformation, result.failureMessage);
  UpdateRunFailed(std::string());
}

void Lifecycle::UpdateRunFailed(const std::string& detail) {
  // The start attempt ends here, reported once; auto-start tries again after a growing pause.
  m_StatusText = "Failed patching the server";
  m_StartPending = false;
  m_UpdateBeforeStart = false;
  std::string text = fmt::sprintf("Failed patching the game server located at %s", m_Layout.m_ServerExePath);
  if (!detail.empty()) text += "\r\n\r\n" + detail;
  if (m_Server.m_ServerImageFound || kv::sys::FileExists(m_Layout.m_ServerExePath))
    text += "\r\n\r\nThe installed server was not updated. It can still be started without updating (\"Don't "
            "Auto-Update on Restart\").";
  kv::Log(kv::DATAERROR, e_Hostwarden, "%s", text);
  Message(kIconInformation, text);
  const kv::DateTime now = m_Clock.NowUtc();
  m_AutoStartNotBefore = now + m_AutoStartPause;
  m_AutoStartPause = std::min(m_AutoStartPause * 2, kLongestAutoStartPause);
  m_AutoStartWaitLogged = false;
}

bool Lifecycle::LaunchStep() {
  const ModListWrite modList =
      WriteModListFile(m_Inputs.settings.modList, m_Layout.m_WorkshopContentFolder, m_Layout.m_ModListPath);
  if (!modList.ok) {
    m_StartPending = false;
    Message(kIconInformation, modList.message);
    return false;
  }
  m_StartPending = false;
  m_ReadyNoticePending = false;
  const std::uintptr_t result = m_Server.LaunchServerProcess(m_Inputs.owner, m_ServerParameters);
  if (result > kHighestShellError) {
    // The starter needs a moment to bring up the server process; until the poll finds it the
    // launch counts as under way.
    m_LaunchInFlightUntil = m_Clock.NowUtc() + std::uint64_t{kLaunchGraceSeconds} * kv::kTicksPerSecond;
    ++m_Launches;
  } else {
    m_LaunchInFlightUntil = 0;
    m_StatusText = "Failed starting the server";
    Message(kIconInformation, fmt::sprintf("Failed starting the game server located at %s, got error %u",
                                           m_Layout.m_ServerExePath, static_cast<unsigned>(result)));
  }
  return true;
}

}  // namespace hw
