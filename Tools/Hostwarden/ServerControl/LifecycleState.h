#pragma once
// Where a start, stop or restart request stands: one state, and every transition in one place.
// Pure: a state, an event and what the tick knows go in; the next state and what to do next come
// out. The life cycle (Lifecycle) carries the action out and reports how it went as the next
// event, so a request moves through its steps one transition at a time:
//
//   stop:    StopRequested -(warning sent)-> -(close posted)-> Stopping -(server gone)->
//            AfterStop -(script and backup done)-> Idle
//   restart: RestartRequested -> RestartStopping -> RestartAfterStop -> then as a start
//   start:   UpdateDue -(SteamCMD started, or no update wanted)-> LaunchDue -(start-up script)->
//            -(mod list written, starter launched)-> Launching -(process seen)-> Idle

namespace hw {

enum class LifecycleState {
  Idle,              // nothing under way
  StopRequested,     // a stop: its warning to the players goes out, then the close request
  RestartRequested,  // a restart: the same, and a start follows
  Stopping,          // the server was asked to close; waiting for it to end
  RestartStopping,   // the same, and a start follows
  AfterStop,         // the after-stop script and backup run (task worker)
  RestartAfterStop,  // the same, and a start follows
  UpdateDue,         // a start waits for its update run
  UpdateStarting,    // SteamCMD is put in place and started (task worker)
  LaunchDue,         // the update is done or not wanted: the launch comes next
  StartScript,       // the start-up script runs before the launch (task worker)
  Launching,         // the starter was launched; the server's process has not been seen yet
  LaunchingReady,    // the same, and the log already named the server ready
};

enum class LifecycleEvent {
  Start,             // a start is requested
  Stop,              // a stop is requested; its warning goes out first
  StopNow,           // a stop without a warning
  Restart,           // a restart is requested; its warning goes out first
  RestartNow,        // a restart without a warning
  NoticeDelivered,   // the warning went out (or could not be delivered)
  ClosePosted,       // the server's window took the close request
  CloseRefused,      // the server has no window: nothing was sent
  Updating,          // the tick: an update run is in progress
  Running,           // the tick: the server runs
  NotRunning,        // the tick: the server does not run
  AfterStopDone,     // the after-stop work has ended
  AfterStopFailed,   // ... and a script of it could not be started: a start that would follow is dropped
  UpdateRunStarted,  // SteamCMD runs
  UpdateRunFailed,   // SteamCMD could not be started, or was ended as hung
  ScriptDone,        // the start-up script has ended (or could not be started)
  Launched,          // the shell started the server's starter
  LaunchFailed,      // the mod list could not be written or the shell refused
  ReadyLogged,       // the log named the server ready
};

enum class LifecycleAction {
  None,
  SendWarning,          // NoticeDelivered follows
  PostClose,            // ClosePosted or CloseRefused follows at once
  RunAfterStopWork,     // AfterStopDone follows
  StartUpdateRun,       // UpdateRunStarted or UpdateRunFailed follows
  RunStartScript,       // ScriptDone follows
  Launch,               // Launched or LaunchFailed follows at once
  SendReadyNotice,      // the server that was launched runs and named itself ready
  ReportLaunchNotSeen,  // the launched server did not show up within its grace
  ReportNotInstalled,   // the start found no installed server after its update
};

// What the tick knows while the server does not run.
struct LifecycleConditions {
  bool imageFound = false;       // the server's image is installed
  bool afterStopWork = false;    // a script or a backup follows a stop
  bool updateWanted = true;      // the update run comes before the launch
  bool runStartScript = false;   // the pending start runs the start-up script first
  bool launchGraceOver = false;  // the launched server was not seen within its grace
  bool installWaitOver = false;  // a launch due has found no installed server for a while
};

struct LifecycleTransition {
  LifecycleState next;
  LifecycleAction action = LifecycleAction::None;
  bool again = false;  // nothing waits in between: the same tick looks again
};

// The transition table. An event a state does not expect leaves it as it is.
LifecycleTransition NextLifecycleState(LifecycleState state, LifecycleEvent event, const LifecycleConditions& c);

const char* LifecycleStateName(LifecycleState state);

// Work runs on the task worker: the tick waits for it without looking.
bool IsWorkRunning(LifecycleState state);
// A stop or restart is under way and the server has not ended yet.
bool IsStopRequested(LifecycleState state);
// A start will follow (now, or after the stop under way once the server was asked to close).
bool IsStartPending(LifecycleState state);

}  // namespace hw
