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
#include "Tools/Hostwarden/Settings/SettingsRecord.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"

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
  unsigned scriptTimeLimitSeconds = 0;
  BackupRequest backupRequest;
  kv::WindowHandle owner = nullptr;
};
struct AfterStopResult {
  ScriptRun before;
  ScriptRun after;
  BackupOutcome backup;
};

std::uint64_t WholeSeconds(std::uint64_t ticks) { return ticks / kv::kTicksPerSecond; }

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

// ---- The state machine ----

LifecycleConditions Lifecycle::Conditions() const {
  const LifecycleSettings& s = m_Inputs.settings;
  LifecycleConditions c;
  c.imageFound = m_Server.ServerImageFound();
  c.afterStopWork = s.scriptExecute == kRunScriptBeforeBackups || s.scriptExecute == kRunScriptAfterBackups ||
                    s.backupEnabled;
  // With updates off an installed server is launched as it is; without one SteamCMD installs it.
  c.updateWanted = !(s.autoUpdateStrategy == kDontUpdateOnRestart && m_Server.ServerImageFound());
  c.runStartScript = m_Launch.runScriptOnStart;
  c.launchGraceOver = m_LaunchGraceUntil != 0 && m_Clock.NowUtc() >= m_LaunchGraceUntil;
  c.installWaitOver = m_NotInstalledSince != 0 && m_Clock.NowUtc() >= m_NotInstalledSince + kInstallWait;
  return c;
}

LifecycleTransition Lifecycle::Handle(LifecycleEvent event, const LifecycleConditions& conditions) {
  const LifecycleTransition t = NextLifecycleState(m_State, event, conditions);
  if (t.next != m_State)
    kv::Log(kv::INFO1, e_Hostwarden, "Life cycle: %s -> %s", LifecycleStateName(m_State), LifecycleStateName(t.next));
  m_State = t.next;
  Perform(t.action);
  return t;
}

void Lifecycle::Perform(LifecycleAction action) {
  switch (action) {
    case LifecycleAction::None:
      break;
    case LifecycleAction::SendWarning:
      SendNotice(m_Warning, [this](bool) {
        Handle(LifecycleEvent::NoticeDelivered);
        m_Events.refreshWindow = true;
      });
      break;
    case LifecycleAction::PostClose:
      PostClose();
      break;
    case LifecycleAction::RunAfterStopWork:
      RunAfterStopWork();
      break;
    case LifecycleAction::StartUpdateRun:
      StartUpdateRun();
      break;
    case LifecycleAction::RunStartScript:
      RunStartScript();
      break;
    case LifecycleAction::Launch:
      Launch();
      break;
    case LifecycleAction::SendReadyNotice:
      OnServerReadyLogged();
      break;
    case LifecycleAction::ReportLaunchNotSeen:
      kv::Log(kv::DATAERROR, e_Hostwarden, "The launched game server was not seen running within %u seconds",
              kLaunchGraceSeconds);
      m_LaunchGraceUntil = 0;
      if (m_CrashLoop.OnCrash(0)) {
        kv::Log(IMPORTANT, e_Hostwarden, "%s", m_CrashLoop.PauseText());
        SendDiscordNotice(m_CrashLoop.PauseText());
      }
      break;
    case LifecycleAction::ReportNotInstalled:
      kv::Log(kv::DATAERROR, e_Hostwarden,
              "The start found no installed game server after the update run: the start is abandoned");
      break;
  }
}

// ---- Requests ----

void Lifecycle::StartGameServer(const ServerLaunch& launch, StartSource source) {
  const LifecycleState before = m_State;
  const LifecycleTransition t = NextLifecycleState(m_State, LifecycleEvent::Start, {});
  if (t.next == before && before != LifecycleState::UpdateDue) {
    kv::Log(IMPORTANT, e_Hostwarden, "Start request ignored: the life cycle is busy (%s)", LifecycleStateName(before));
    return;
  }
  kv::Log(IMPORTANT, e_Hostwarden, "Starting the game server");
  if (source == StartSource::Operator && m_CrashLoop.Paused())
    kv::Log(IMPORTANT, e_Hostwarden, "Automatic start resumes: the server was started by the operator");
  if (source == StartSource::Operator) m_CrashLoop.Resume();
  m_ManuallyStopped = false;
  m_RestartReason.clear();
  m_Launch = launch;
  Handle(LifecycleEvent::Start);
}

void Lifecycle::StopGameServer() { Handle(LifecycleEvent::StopNow); }

void Lifecycle::RestartGameServer(const ServerLaunch& launch) {
  m_Launch = launch;
  Handle(LifecycleEvent::RestartNow);
}

void Lifecycle::AnnounceAndStop(const std::string& message) {
  if (NextLifecycleState(m_State, LifecycleEvent::Stop, {}).next == m_State) return;  // one under way already
  m_Warning = message;
  Handle(LifecycleEvent::Stop);
}

void Lifecycle::AnnounceAndRestart(const std::string& message, const ServerLaunch& launch) {
  if (NextLifecycleState(m_State, LifecycleEvent::Restart, {}).next == m_State) return;
  m_Warning = message;
  m_Launch = launch;
  Handle(LifecycleEvent::Restart);
}

void Lifecycle::PostClose() {
  const bool restart = m_State == LifecycleState::RestartRequested;
  if (restart) {
    kv::Log(IMPORTANT, e_Hostwarden, "Restarting the game server");
    ++m_Restarts;
  }
  kv::Log(IMPORTANT, e_Hostwarden, "Shutting down the game server");
  const bool posted = m_Server.RequestClose();
  if (posted) m_ManuallyStopped = true;
  if (restart) {
    // The start that follows: auto-start is free again, the reason is spent.
    kv::Log(IMPORTANT, e_Hostwarden, "Starting the game server");
    m_ManuallyStopped = false;
    m_RestartReason.clear();
  }
  Handle(posted ? LifecycleEvent::ClosePosted : LifecycleEvent::CloseRefused);
}

void Lifecycle::SendNotice(const std::string& message, Notifier::Done done) {
  m_Notifier.Broadcast(message, CurrentNotice(), std::move(done));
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
  } else {
    // A fast server can name itself ready before the poll has found its process.
    (void)Handle(LifecycleEvent::ReadyLogged);
  }
}

void Lifecycle::SendServerReadyNotice(const std::string& extraLine, const std::string& externalIP) {
  NoticeContext context = CurrentNotice();
  context.values.externalIP = externalIP;
  m_Notifier.SendServerReady(extraLine, context);
}

// ---- The tick ----

LifecycleView Lifecycle::LifecycleTick(const LifecycleInputs& in) {
  LifecycleView view;
  // A server the hang check gave up on is ended whatever else the tick waits for.
  if (const std::uint32_t processId = m_Server.TakeZombieKill()) KillHungServer(processId);
  m_CrashLoop.Configure(in.settings.crashLoopCrashes, in.settings.crashLoopSeconds);
  // Work runs on the worker, or a question waits for its answer.
  if (IsWorkRunning() || in.questionOpen) return view;
  m_Inputs = in;
  view.changed = true;
  view.startStopEnabled = true;

  WatchForCrashes(m_Server.IsRunning() && !m_SteamCmd.IsUpdating());
  if (m_SteamCmd.IsUpdating()) {
    bool hung = false;
    if (m_SteamCmd.CaptureSteamCmdOutput(hung)) m_Events.refreshLogView = true;
    Handle(LifecycleEvent::Updating);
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

void Lifecycle::WatchForCrashes(bool running) {
  if (running) {
    m_LastUptimeSeconds = WholeSeconds(m_Server.ServerUptime());
    m_CrashLoop.OnRunning(m_LastUptimeSeconds);
  } else if (m_WasRunning && !IsStopRequested(m_State)) {
    // It ended without being asked to.
    ++m_Crashes;
    if (m_CrashLoop.OnCrash(m_LastUptimeSeconds)) {
      kv::Log(IMPORTANT, e_Hostwarden, "%s", m_CrashLoop.PauseText());
      SendDiscordNotice(m_CrashLoop.PauseText());
    }
  }
  m_WasRunning = running;
}

void Lifecycle::StepRunning(const LifecycleInputs& in, LifecycleView& view) {
  m_AutoStartPause = kFirstAutoStartPause;
  m_AutoStartNotBefore = 0;
  m_LaunchGraceUntil = 0;
  Handle(LifecycleEvent::Running);
  if (IsShuttingDown()) {
    m_RestartReason.clear();
    m_StatusText = "Game server is shutting down";
    view.state = ServerState::Stopping;
    view.startStopEnabled = false;
    return;
  }
  const std::uint32_t players = m_Log.PlayerCount();
  m_StatusText = players > 0 ? fmt::sprintf("%d player%s connected", players, players >= 2 ? "s" : "")
                             : std::string("Game server is running");
  view.state = ServerState::Running;

  // The restart schedule: the due restart, the warnings, an early restart.
  RestartStepInputs step;
  step.now = m_Clock.NowUtc();
  step.playerCount = players;
  step.shuttingDown = false;
  step.serverUptime = m_Server.ServerUptime();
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
      AnnounceAndRestart(notice.message, in.launch);
    } else {
      SendNotice(notice.message);
    }
  }
  // The due restart: warnings asked for earlier may still be on their way (notices go out one
  // after the other), so the restart follows them; nothing more is sent.
  if (result.restart && result.notices.empty()) AnnounceAndRestart(std::string(), in.launch);
}

void Lifecycle::StepNotRunning(const LifecycleInputs& in, LifecycleView& view) {
  if (m_State != LifecycleState::LaunchDue || m_Server.ServerImageFound())
    m_NotInstalledSince = 0;
  else if (m_NotInstalledSince == 0)
    m_NotInstalledSince = m_Clock.NowUtc();
  // The request moves on as far as it can without waiting: after a stop the after-stop work (or,
  // without any, straight on to the update of a restart), the update run, the launch.
  m_FailedLaunch = FailedLaunch::None;
  for (int step = 0; step < 4; ++step) {
    const LifecycleState before = m_State;
    const LifecycleTransition t = Handle(LifecycleEvent::NotRunning, Conditions());
    if (IsWorkRunning()) {
      view.changed = false;  // the server's state shows again once the work is done
      return;
    }
    if (!t.again || m_State == before) break;
  }
  // Past the update (none due, or over): the installed server's version is probed again.
  if (m_State != LifecycleState::UpdateDue && m_State != LifecycleState::UpdateStarting) m_Server.ClearVersionStale();
  if (m_FailedLaunch != FailedLaunch::None) {
    // The launch failed in this tick: its text stays for a second; a mod list the operator must
    // mend frees the button at once.
    view.state = ServerState::Launching;
    view.startStopEnabled = m_FailedLaunch == FailedLaunch::ModList;
    return;
  }

  switch (m_State) {
    case LifecycleState::UpdateDue:
    case LifecycleState::UpdateStarting:
      view.state = ServerState::UpdateDue;
      view.startStopEnabled = false;
      return;
    case LifecycleState::LaunchDue:
    case LifecycleState::Launching:
    case LifecycleState::LaunchingReady:
      view.state = ServerState::Launching;
      view.startStopEnabled = false;
      return;
    case LifecycleState::StopRequested:
    case LifecycleState::RestartRequested:
      // The server ended while its warning was on its way: the request goes on when it is out.
      m_StatusText = "Server is not running";
      view.state = ServerState::Stopped;
      view.startStopEnabled = false;
      return;
    default:
      break;
  }

  if (!m_Server.ServerImageFound()) {
    m_StatusText = "The game server executable could not be located";
    view.state = ServerState::NotInstalled;
    return;
  }
  view.state = ServerState::Stopped;
  if (m_CrashLoop.Paused()) {
    m_StatusText = m_CrashLoop.PauseText();
    return;
  }
  m_StatusText = "Server is not running";
  if (!in.settings.startIfNotRunning || m_ManuallyStopped) return;
  const kv::DateTime now = m_Clock.NowUtc();
  if (now < m_AutoStartNotBefore) {
    if (!m_AutoStartWaitLogged) {
      kv::Log(IMPORTANT, e_Hostwarden, "Auto-start waits %u seconds after the failed start",
              static_cast<unsigned>((m_AutoStartNotBefore - now) / kv::kTicksPerSecond));
      m_AutoStartWaitLogged = true;
    }
    return;
  }
  kv::Log(IMPORTANT, e_Hostwarden,
          "Server is not running, auto-start is enabled, the server was not manually stopped: Launching the "
          "startup procedure");
  StartGameServer(in.launch, StartSource::Automatic);
}

// ---- The steps ----

void Lifecycle::RunAfterStopWork() {
  const LifecycleSettings& s = m_Inputs.settings;
  AfterStopWork work;
  work.scriptBefore = s.scriptExecute == kRunScriptBeforeBackups;
  work.scriptAfter = s.scriptExecute == kRunScriptAfterBackups;
  work.backup = s.backupEnabled;
  work.scriptPath = s.scriptPath;
  work.scriptTimeLimitSeconds = s.scriptTimeLimitSeconds;
  work.owner = m_Inputs.owner;
  BackupRequest& backup = work.backupRequest;
  backup.savedFolder = m_Layout.m_SavedFolder;
  backup.backupFolder = s.backupPath;
  backup.trimmingEnabled = s.backupTrimmingEnabled;
  backup.trimmingLimit = s.backupTrimmingLimit;
  backup.baseFolder = m_Layout.m_BaseFolder;
  backup.serverFolder = m_Layout.m_ServerFolder;
  backup.now = m_Clock.NowUtc();

  kv::win32::ProcessApi* api = &m_Api;
  m_Worker.Run(
      [api, work] {
        AfterStopResult result;
        const auto script = [&] { return RunUserScript(*api, work.owner, work.scriptPath, work.scriptTimeLimitSeconds); };
        if (work.scriptBefore) result.before = script();
        if (work.backup) result.backup = BackupServerFiles(work.backupRequest);
        if (work.scriptAfter) result.after = script();
        result.before.started = result.before.started || !work.scriptBefore;
        result.after.started = result.after.started || !work.scriptAfter;
        return result;
      },
      [this](const AfterStopResult& result) {
        const bool failed = !result.before.started || !result.after.started;
        Handle(failed ? LifecycleEvent::AfterStopFailed : LifecycleEvent::AfterStopDone);
        if (!result.before.started) StartScriptFailed(result.before.program, result.before.parameters);
        if (!result.after.started) StartScriptFailed(result.after.program, result.after.parameters);
      });
}

void Lifecycle::RunStartScript() {
  kv::Log(IMPORTANT, e_Hostwarden, "STEAMCMD OUTPUT:\r\n------------------------\r\n%s------------------------",
          m_SteamCmd.Output());
  kv::win32::ProcessApi* api = &m_Api;
  const std::string scriptPath = m_Inputs.settings.scriptPath;
  const unsigned limit = m_Inputs.settings.scriptTimeLimitSeconds;
  const kv::WindowHandle owner = m_Inputs.owner;
  m_Worker.Run([api, scriptPath, owner, limit] { return RunUserScript(*api, owner, scriptPath, limit); },
               [this](const ScriptRun& run) {
                 // A start-up script that cannot be started is reported (and auto-start is
                 // suspended); the launch goes ahead all the same.
                 if (!run.started) StartScriptFailed(run.program, run.parameters);
                 Handle(LifecycleEvent::ScriptDone);
               });
}

void Lifecycle::KillHungServer(std::uint32_t processId) {
  // The server comes back only through auto-start, as after a crash.
  kv::win32::ProcessApi* api = &m_Api;
  m_Worker.Run([api, processId] { return api->CloseOrTerminateProcess(processId, ZombieCheck::kKillGraceMs); },
               [this, processId](bool killed) { m_Server.ZombieKillDone(processId, killed); });
}

void Lifecycle::StartScriptFailed(const std::string& program, const std::string& parameters) {
  m_ManuallyStopped = true;
  m_StatusText = "Failed starting the startup script";
  Message(kIconInformation,
          fmt::sprintf("Failed starting the startup script '%s' with parameters '%s'", program, parameters));
}

void Lifecycle::StartUpdateRun() {
  if (m_Inputs.validateFiles) m_Events.uncheckValidateFiles = true;
  m_SteamCmd.StartRun(m_Inputs.settings.modList, m_Inputs.validateFiles, m_Inputs.owner,
                      [this](const SteamCmdStartResult& result) { OnUpdateRunStarted(result); });
}

void Lifecycle::OnUpdateRunStarted(const SteamCmdStartResult& result) {
  if (result.launched || result.started) m_Events.showSteamCmdTab = true;
  if (result.started) {
    // The run is under way; its end is seen by the status poll.
    Handle(LifecycleEvent::UpdateRunStarted);
    return;
  }
  if (!result.failureMessage.empty()) Message(kIconInformation, result.failureMessage);
  UpdateRunFailed(std::string());
}

void Lifecycle::UpdateRunFailed(const std::string& detail) {
  // The start attempt ends here, reported once; auto-start tries again after a growing pause.
  Handle(LifecycleEvent::UpdateRunFailed);
  m_StatusText = "Failed patching the server";
  std::string text = fmt::sprintf("Failed patching the game server located at %s", m_Layout.m_ServerExePath);
  if (!detail.empty()) text += "\r\n\r\n" + detail;
  if (m_Server.ServerImageFound() || kv::sys::FileExists(m_Layout.m_ServerExePath))
    text += "\r\n\r\nThe installed server was not updated. It can still be started without updating (\"Don't "
            "Auto-Update on Restart\").";
  kv::Log(kv::DATAERROR, e_Hostwarden, "%s", text);
  Message(kIconInformation, text);
  PauseAutoStart();
}

void Lifecycle::PauseAutoStart() {
  const kv::DateTime now = m_Clock.NowUtc();
  m_AutoStartNotBefore = now + m_AutoStartPause;
  m_AutoStartPause = std::min(m_AutoStartPause * 2, kLongestAutoStartPause);
  m_AutoStartWaitLogged = false;
}

void Lifecycle::Launch() {
  // With a start-up script the script's step logged the SteamCMD output already.
  if (!m_Launch.runScriptOnStart)
    kv::Log(IMPORTANT, e_Hostwarden, "STEAMCMD OUTPUT:\r\n------------------------\r\n%s------------------------",
            m_SteamCmd.Output());
  // A mod list that cannot be written drops the start.
  const ModListWrite modList =
      WriteModListFile(m_Inputs.settings.modList, m_Layout.m_WorkshopContentFolder, m_Layout.m_ModListPath);
  if (!modList.ok) {
    Message(kIconInformation, modList.message);
    m_FailedLaunch = FailedLaunch::ModList;
    PauseAutoStart();
    Handle(LifecycleEvent::LaunchFailed);
    return;
  }
  const std::uintptr_t result = m_Server.LaunchServerProcess(m_Inputs.owner, m_Launch.parameters);
  if (result > kHighestShellError) {
    // The starter needs a moment to bring up the server process; until the poll finds it the
    // launch counts as under way.
    m_LaunchGraceUntil = m_Clock.NowUtc() + std::uint64_t{kLaunchGraceSeconds} * kv::kTicksPerSecond;
    ++m_Launches;
    Handle(LifecycleEvent::Launched);
  } else {
    m_LaunchGraceUntil = 0;
    m_StatusText = "Failed starting the server";
    Message(kIconInformation, fmt::sprintf("Failed starting the game server located at %s, got error %u",
                                           m_Layout.m_ServerExePath, static_cast<unsigned>(result)));
    m_FailedLaunch = FailedLaunch::Shell;
    PauseAutoStart();
    Handle(LifecycleEvent::LaunchFailed);
  }
}

}  // namespace hw
