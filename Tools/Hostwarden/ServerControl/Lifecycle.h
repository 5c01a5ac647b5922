#pragma once
// The server's life cycle: one state machine that carries start, stop and restart requests
// through their steps (the warning before a stop, the close request, the after-stop script and
// backup, the update run, the start-up script, the mod list, the launch) and decides, once a
// second after the status poll, what state the server is in. Where a request stands is one
// LifecycleState whose transitions are the table of LifecycleState.h; this class carries out
// what a transition asks for. Every step that can block runs on the task worker; its result
// comes back to the owner's thread and moves the machine on.
//
// The supervisor hands in the values of each tick (LifecycleInputs) and passes on the
// LifecycleView the tick returns; what else must happen (messages for the operator, the log
// view) it takes from TakeEvents() after each tick and after each completion.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Installation/InstallationLayout.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogMonitor.h"
#include "Tools/Hostwarden/Notices/NoticeContext.h"
#include "Tools/Hostwarden/Notices/Notifier.h"
#include "Tools/Hostwarden/Notices/RestartScheduler.h"
#include "Tools/Hostwarden/ServerControl/CrashLoopGuard.h"
#include "Tools/Hostwarden/ServerControl/LifecycleState.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdRunner.h"
#include "Win32Toolbox/ProcessTools.h"

namespace hw {

// The saved settings the life cycle acts on.
struct LifecycleSettings {
  int scriptExecute = 0;
  std::string scriptPath;
  bool backupEnabled = false;
  std::string backupPath;
  bool backupTrimmingEnabled = false;
  int backupTrimmingLimit = 7;
  int autoUpdateStrategy = 1;
  bool startIfNotRunning = false;
  std::string modList;
  int autoRestartsPerDay = 1;
  std::uint64_t autoRestartMinimumUpTime = 0;
  std::array<std::string, 3> warningMessages;
  unsigned scriptTimeLimitSeconds = 1800;  // a user script still running then is ended
  unsigned crashLoopCrashes = 3;           // the crash-loop guard's limits
  unsigned crashLoopSeconds = 120;
};

// What a start launches: the command line and whether the start-up script runs first.
struct ServerLaunch {
  std::string parameters;
  bool runScriptOnStart = false;
};

// What the tick acts on, once per tick.
struct LifecycleInputs {
  bool questionOpen = false;     // a question waits for the operator's answer: nothing moves
  LifecycleSettings settings;
  NoticeContext notice;          // the notice values; the life cycle fills in the reason
  ServerLaunch launch;           // what a start now would launch
  bool validateFiles = false;    // "Validate Files" is ticked
  std::int64_t longestWarningDelaySeconds = 0;
  kv::WindowHandle owner = nullptr;
};

// The server's state as the tick sees it; each has its status text, start/stop icon and button
// state (the window maps the state to the icon).
enum class ServerState {
  Updating,      // "SteamCMD is running updates", the busy animation, disabled
  Stopping,      // "Game server is shutting down", disabled
  Running,       // "Game server is running" or the players connected, enabled
  UpdateDue,     // text and icon unchanged, disabled
  Launching,     // text and icon unchanged, disabled
  NotInstalled,  // "The game server executable could not be located", enabled
  Stopped,       // "Server is not running", enabled
};

// What the window shows of the server's state.
struct LifecycleView {
  bool changed = false;  // false: the tick did nothing (work runs, or a question is open)
  ServerState state = ServerState::Stopped;
  std::uint32_t animationStep = 0;  // the busy animation's frame while updating
  std::string statusText;
  bool startStopEnabled = true;
};

struct OperatorMessage {
  unsigned flags = 0;  // message box icon flags
  std::string text;
};

// What the window must do besides, gathered since it last asked.
struct LifecycleEvents {
  std::vector<OperatorMessage> messages;
  bool showSteamCmdTab = false;     // a SteamCMD run started: its tab comes to the front
  bool refreshLogView = false;      // the SteamCMD output grew
  bool uncheckValidateFiles = false;  // the update run took the validation
  bool refreshWindow = false;       // a stop or restart was carried out
};

class Lifecycle {
 public:
  Lifecycle(ServerProcess& server, SteamCmdRunner& steamCmd, ServerLogMonitor& log, Notifier& notifier,
            RestartScheduler& scheduler, kv::Worker& worker, kv::win32::ProcessApi& api, const kv::Clock& clock,
            const InstallationLayout& layout);

  // The per-second step after the status poll.
  LifecycleView LifecycleTick(const LifecycleInputs& in);
  LifecycleEvents TakeEvents();

  // Who asked for a start: the operator's start (from the window or the status page) resumes
  // automatic starts after a crash loop; an automatic start does not.
  enum class StartSource { Operator, Automatic };

  // Requests. A start is carried out by the ticks: update run, start-up script, launch. A
  // request the current state does not take is logged and dropped.
  void StartGameServer(const ServerLaunch& launch, StartSource source);
  // Asks the server's window to close at once; nothing happens when it has none.
  void StopGameServer();
  // Stops and starts again, without a warning to the players.
  void RestartGameServer(const ServerLaunch& launch);
  // The operator's (or the status page's, or the schedule's) stop and restart: the message goes
  // to the players first, then the request is carried out.
  void AnnounceAndStop(const std::string& message);
  void AnnounceAndRestart(const std::string& message, const ServerLaunch& launch);
  // A message to the players with the current restart reason; `done` (optional) afterwards.
  void SendNotice(const std::string& message, Notifier::Done done = {});
  // A message to the Discord web hooks only (not to the players), with the current restart reason.
  void SendDiscordNotice(const std::string& message) { m_Notifier.SendDiscord(message, CurrentNotice()); }

  // The hourglass button: requests a delayed restart, or aborts the pending one, and tells the
  // players.
  void ToggleDelayedRestart(std::int64_t longestWarningDelaySeconds);
  // The window refresh's duties while the server runs and is not stopping: a newly appeared
  // "RequiresRestart.txt" is handled once. Otherwise a pending delayed restart ends.
  void CheckRequiresRestart(std::int64_t longestWarningDelaySeconds);
  void CancelDelayedRestartUnlessRunning();
  // The log named the server ready: the ready notice goes out (or once its process is found).
  void OnServerReadyLogged();
  // The ready notice again with an extra line (outside text), its placeholders filled with the
  // external address given.
  void SendServerReadyNotice(const std::string& extraLine, const std::string& externalIP);

  // The auto-start box differs from the saved setting: auto-start stays off until the next start.
  void SetManuallyStopped() { m_ManuallyStopped = true; }

  LifecycleState State() const { return m_State; }
  bool IsShuttingDown() const { return IsStopRequested(m_State); }
  bool IsStartPending() const { return hw::IsStartPending(m_State); }
  bool IsLaunchInFlight() const { return m_State == LifecycleState::Launching || m_State == LifecycleState::LaunchingReady; }
  // The after-stop script and backup (or the start-up script) run on the task worker.
  bool IsWorkRunning() const { return hw::IsWorkRunning(m_State); }
  // Runs steadily: not stopping, not announcing a stop.
  bool IsRunningSteadily() const { return m_Server.IsRunning() && !IsShuttingDown(); }
  // Nothing under way and the server not running: a start would be taken.
  bool IsIdle() const { return m_State == LifecycleState::Idle; }

  const std::string& StatusText() const { return m_StatusText; }
  const std::string& RestartReason() const { return m_RestartReason; }
  void SetRestartReason(std::string reason) { m_RestartReason = std::move(reason); }
  bool IsManuallyStopped() const { return m_ManuallyStopped; }
  std::uint64_t Launches() const { return m_Launches; }
  // Restarts carried out (the close of a restart posted) and crashes seen (the server ended
  // without being asked to) since the program started.
  std::uint64_t Restarts() const { return m_Restarts; }
  std::uint64_t Crashes() const { return m_Crashes; }
  unsigned ServerReadyCount() const { return m_ServerReadyCount; }
  // Automatic starts are paused after a crash loop; the text says why (empty otherwise).
  bool IsAutoStartPaused() const { return m_CrashLoop.Paused(); }
  std::string AutoStartPauseText() const { return m_CrashLoop.Paused() ? m_CrashLoop.PauseText() : std::string(); }

  // How long a launched server may take to show up before the launch counts as failed.
  static constexpr unsigned kLaunchGraceSeconds = 60;
  // Auto-start after a failed update run waits this long, doubling up to the limit.
  static constexpr kv::DateTime kFirstAutoStartPause = 60 * kv::kTicksPerSecond;
  static constexpr kv::DateTime kLongestAutoStartPause = 3600 * kv::kTicksPerSecond;

 private:
  // Moves the request on by `event`, carries out the action and the events it leads to at once.
  // Returns the transition taken (the first one).
  LifecycleTransition Handle(LifecycleEvent event, const LifecycleConditions& conditions = {});
  void Perform(LifecycleAction action);
  LifecycleConditions Conditions() const;
  void StepRunning(const LifecycleInputs& in, LifecycleView& view);
  void StepNotRunning(const LifecycleInputs& in, LifecycleView& view);
  void WatchForCrashes(bool running);
  void PostClose();
  void RunAfterStopWork();
  void StartUpdateRun();
  void OnUpdateRunStarted(const SteamCmdStartResult& result);
  void UpdateRunFailed(const std::string& detail);
  // A start failed: auto-start waits a pause that grows with each failure in a row.
  void PauseAutoStart();
  void RunStartScript();
  void Launch();
  void StartScriptFailed(const std::string& program, const std::string& parameters);
  // Ends a server the hang check gave up on (task worker); the poll hears how it went.
  void KillHungServer(std::uint32_t processId);
  NoticeContext CurrentNotice() const;
  void Message(unsigned flags, std::string text);

  ServerProcess& m_Server;
  SteamCmdRunner& m_SteamCmd;
  ServerLogMonitor& m_Log;
  Notifier& m_Notifier;
  RestartScheduler& m_Scheduler;
  kv::Worker& m_Worker;
  kv::win32::ProcessApi& m_Api;
  const kv::Clock& m_Clock;
  const InstallationLayout& m_Layout;

  // Where the request under way stands, and the values of the start it leads to.
  LifecycleState m_State = LifecycleState::Idle;
  ServerLaunch m_Launch;
  std::string m_Warning;  // the warning a stop or restart sends first

  std::string m_StatusText;     // the one-line server status
  std::string m_RestartReason;  // the "{reason}" placeholder's text
  bool m_ManuallyStopped = false;
  std::uint64_t m_Launches = 0;  // launches handed to the system since the program started
  std::uint64_t m_Restarts = 0;
  std::uint64_t m_Crashes = 0;
  unsigned m_ServerReadyCount = 0;
  std::uint32_t m_StatusAnimation = 0;
  // Until this time a launched server counts as launching, not stopped.
  kv::DateTime m_LaunchGraceUntil = 0;
  // A launch that failed in this tick, and how.
  enum class FailedLaunch { None, ModList, Shell };
  FailedLaunch m_FailedLaunch = FailedLaunch::None;
  // Since when a launch due has found no installed server (0: it has one, or none is due).
  kv::DateTime m_NotInstalledSince = 0;
  static constexpr kv::DateTime kInstallWait = 5 * kv::kTicksPerSecond;
  // Auto-start after failed starts (update run, mod list, launch).
  kv::DateTime m_AutoStartNotBefore = 0;
  kv::DateTime m_AutoStartPause = kFirstAutoStartPause;
  bool m_AutoStartWaitLogged = false;
  // Crash loops: the server's state and uptime at the last tick.
  CrashLoopGuard m_CrashLoop;
  bool m_WasRunning = false;
  std::uint64_t m_LastUptimeSeconds = 0;
  // The restart request file.
  bool m_RequiresRestartSeen = false;
  std::string m_RequiresRestartText;
  // What the last tick was given: the values the steps that complete later act on.
  LifecycleInputs m_Inputs;
  LifecycleEvents m_Events;
};

}  // namespace hw
