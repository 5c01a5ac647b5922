#pragma once
// The server's life cycle: one state machine that carries start, stop and restart requests
// through their steps (the warning before a stop, the close request, the after-stop script and
// backup, the update run, the start-up script, the mod list, the launch) and decides, once a
// second after the status poll, what state the server is in. Every step that can block runs on
// the task worker; its result comes back to the window's thread and moves the machine on.
//
// The window reads its values once per tick into LifecycleInputs and shows the LifecycleView the
// tick returns; what else it must do (messages for the operator, the log view) it takes from
// TakeEvents() after each tick and after each completion.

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
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdRunner.h"
#include "Win32Toolbox/ProcessTools.h"

namespace hw {

// Where a request stands. The server's own state (running or not, installed or not, SteamCMD
// running) comes from the status poll each second.
enum class LifecyclePhase {
  Idle,            // nothing under way
  Announcing,      // a stop or restart waits for its warning to the players to go out
  AfterStop,       // the after-stop script and backup run (task worker)
  UpdateStarting,  // SteamCMD is being put in place, started and looked for (task worker)
  StartScript,     // the start-up script runs before the launch (task worker)
};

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
};

// What the tick reads of the window, once per tick.
struct LifecycleInputs {
  bool messageBoxOpen = false;
  LifecycleSettings settings;
  NoticeContext notice;          // the window's notice values; the life cycle fills in the reason
  std::string serverParameters;  // the command line a start now would use
  bool runScriptOnStart = false;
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
  bool changed = false;  // false: the tick did nothing (a script runs, or a message box is open)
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

  // Requests. A start is carried out by the ticks: update run, start-up script, launch.
  void StartGameServer(const std::string& parameters, bool runScriptOnStart);
  // Asks the server's window to close; nothing happens when it has none.
  void StopGameServer();
  void RestartGameServer(const std::string& parameters, bool runScriptOnStart);
  // The operator's (or the status page's) stop and restart: the message goes to the players
  // first, then the request is carried out.
  void AnnounceAndStop(const std::string& message);
  void AnnounceAndRestart(const std::string& message, const std::string& parameters, bool runScriptOnStart);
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

  // The auto-start box differs from the saved setting: auto-start stays off until the next start.
  void SetManuallyStopped() { m_ManuallyStopped = true; }

  LifecyclePhase Phase() const { return m_Phase; }
  bool IsShuttingDown() const { return m_ShuttingDown || m_Phase == LifecyclePhase::Announcing; }
  bool IsStartPending() const { return m_StartPending; }
  bool IsLaunchInFlight() const { return m_LaunchInFlightUntil != 0; }
  // Runs steadily: not stopping, not announcing a stop.
  bool IsRunningSteadily() const { return m_Server.IsRunning() && !IsShuttingDown(); }

  std::string m_StatusText;      // the one-line server status
  std::string m_RestartReason;   // the "{reason}" placeholder's text
  bool m_ManuallyStopped = false;
  std::uint64_t m_Launches = 0;  // launches handed to the system since the program started
  unsigned m_ServerReadyCount = 0;

  // How long a launched server may take to show up before the launch counts as failed.
  static constexpr unsigned kLaunchGraceSeconds = 60;
  // Auto-start after a failed update run waits this long, doubling up to the limit.
  static constexpr kv::DateTime kFirstAutoStartPause = 60 * kv::kTicksPerSecond;
  static constexpr kv::DateTime kLongestAutoStartPause = 3600 * kv::kTicksPerSecond;

 private:
  void StepRunning(const LifecycleInputs& in, LifecycleView& view);
  void StepNotRunning(const LifecycleInputs& in, LifecycleView& view);
  bool StartAfterStopWork(const LifecycleInputs& in);
  void StartUpdateRun(const LifecycleInputs& in);
  void OnUpdateRunStarted(const SteamCmdStartResult& result);
  void UpdateRunFailed(const std::string& detail);
  // Writes the mod list and launches; false when the mod list stopped the start.
  bool LaunchStep();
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

  LifecyclePhase m_Phase = LifecyclePhase::Idle;
  // The request under way.
  bool m_StartPending = false;       // a start was requested and the server has not been launched yet
  bool m_UpdateBeforeStart = false;  // the update run comes before the launch
  bool m_RunScriptOnStart = false;
  bool m_ShuttingDown = false;       // a stop was requested and the server has not ended yet
  std::string m_ServerParameters;    // command line of the next launch
  std::uint32_t m_StatusAnimation = 0;
  // A launch was handed to the system and its process has not been found yet: until this time
  // the server counts as launching, not stopped, so auto-start does not launch it a second time.
  kv::DateTime m_LaunchInFlightUntil = 0;
  // The log named the server ready while its launch was still in flight.
  bool m_ReadyNoticePending = false;
  // Auto-start after failed update runs.
  kv::DateTime m_AutoStartNotBefore = 0;
  kv::DateTime m_AutoStartPause = kFirstAutoStartPause;
  bool m_AutoStartWaitLogged = false;
  // The restart request file.
  bool m_RequiresRestartSeen = false;
  std::string m_RequiresRestartText;
  // What the last tick was given: the values the steps that complete later act on.
  LifecycleInputs m_Inputs;
  LifecycleEvents m_Events;
};

}  // namespace hw
