// The life cycle's transition table.
#include "Tools/Hostwarden/ServerControl/LifecycleState.h"

namespace hw {

// The outer switch picks the state and the inner one the event. Paired states such as Stopping and
// RestartStopping share a branch and differ in where they lead, or in LaunchingReady's case in the
// notice sent. The conditions in `c` are read in just a few branches: after a stop ends, and on
// NotRunning in UpdateDue, LaunchDue and the two launching states.
LifecycleTransition NextLifecycleState(LifecycleState state, LifecycleEvent event, const LifecycleConditions& c) {
  using S = LifecycleState;
  using E = LifecycleEvent;
  using A = LifecycleAction;
  // An ignored event gives the same state, no action and `again` false, so it neither repeats work
  // nor makes the tick look twice.
  const LifecycleTransition stay{state};
  // Requests that a running server (with or without a start waiting for it) takes.
  const auto request = [&]() -> LifecycleTransition {
    // Idle, UpdateDue and LaunchDue fall back on this. As there is one state and no queue, a Stop
    // that arrives while a start waits replaces that start, and a Start in LaunchDue goes back to
    // UpdateDue, where the update is considered again.
    switch (event) {
      case E::Start:
        return {S::UpdateDue};
      case E::Stop:
        return {S::StopRequested, A::SendWarning};
      case E::StopNow:
        return {S::StopRequested, A::PostClose};
      case E::Restart:
        return {S::RestartRequested, A::SendWarning};
      case E::RestartNow:
        return {S::RestartRequested, A::PostClose};
      default:
        return stay;
    }
  };

  switch (state) {
    case S::Idle:
      return request();

    case S::StopRequested:
    case S::RestartRequested: {
      const bool restart = state == S::RestartRequested;
      switch (event) {
        // The state stays as it is, because the answer to PostClose, ClosePosted or CloseRefused,
        // is handled in this same branch.
        case E::NoticeDelivered:
          return {state, A::PostClose};
        case E::ClosePosted:
          return {restart ? S::RestartStopping : S::Stopping};
        case E::CloseRefused:
          // Without a window nothing was sent: a stop ends here, a restart's start waits.
          return {restart ? S::UpdateDue : S::Idle};
        // Further requests are ignored once one is under way: a Restart does not turn a stop into
        // a restart, and StopNow does not cut a warning short.
        default:
          return stay;
      }
    }

    case S::Stopping:
    case S::RestartStopping: {
      if (event != E::NotRunning) return stay;
      const bool restart = state == S::RestartStopping;
      if (c.afterStopWork) return {restart ? S::RestartAfterStop : S::AfterStop, A::RunAfterStopWork};
      // With no after-stop work there is no completion event to wait for, so `again` is set. For a
      // restart the second look can then take UpdateDue further in the same tick.
      return {restart ? S::UpdateDue : S::Idle, A::None, true};
    }

    case S::AfterStop:
      // For a plain stop both outcomes end in Idle; the difference counts only for a restart,
      // where a failure drops the start.
      return event == E::AfterStopDone || event == E::AfterStopFailed ? LifecycleTransition{S::Idle} : stay;
    case S::RestartAfterStop:
      if (event == E::AfterStopDone) return {S::UpdateDue};
      if (event == E::AfterStopFailed) return {S::Idle};
      return stay;

    case S::UpdateDue:
      switch (event) {
        case E::Updating:
          // A run of this installation is in progress already: it is the update.
          return {S::LaunchDue};
        // The update run starts only on NotRunning. While the server runs, the tick's Running
        // event falls through to request(), which leaves the start waiting.
        case E::NotRunning:
          if (!c.updateWanted) return {S::LaunchDue};
          return {S::UpdateStarting, A::StartUpdateRun};
        default:
          return request();
      }

    case S::UpdateStarting:
      switch (event) {
        case E::UpdateRunStarted:
          return {S::LaunchDue};
        case E::UpdateRunFailed:
          return {S::Idle};
        // Requests are not taken here, so a Stop cannot overtake the run being started; they count
        // again from LaunchDue on.
        default:
          return stay;
      }

    case S::LaunchDue:
      switch (event) {
        case E::NotRunning:
          // The poll that sees an update run end still counts the server as absent: only a server
          // missing for a while abandons the start.
          if (!c.imageFound) return c.installWaitOver ? LifecycleTransition{S::Idle, A::ReportNotInstalled} : stay;
          if (c.runStartScript) return {S::StartScript, A::RunStartScript};
          // The state stays LaunchDue because Launched or LaunchFailed follows at once and is
          // handled below, before another NotRunning could launch a second time.
          return {S::LaunchDue, A::Launch};
        // An update run that started can still fail later, when it is ended as hung; by then the
        // state is already LaunchDue, and the start is dropped here.
        case E::UpdateRunFailed:
          return {S::Idle};
        case E::Launched:
          return {S::Launching};
        case E::LaunchFailed:
          return {S::Idle};
        default:
          return request();
      }

    case S::StartScript:
      // The launch goes ahead whether or not the script could be started.
      return event == E::ScriptDone ? LifecycleTransition{S::LaunchDue, A::Launch} : stay;

    case S::Launching:
    case S::LaunchingReady: {
      const bool ready = state == S::LaunchingReady;
      switch (event) {
        case E::Running:
          // The notice needs both signs, the log line first and then the process. If Running comes
          // first, the state is Idle and a later ReadyLogged changes nothing.
          return {S::Idle, ready ? A::SendReadyNotice : A::None};
        case E::ReadyLogged:
          return {S::LaunchingReady};
        case E::NotRunning:
          if (c.launchGraceOver) return {S::Idle, A::ReportLaunchNotSeen};
          return stay;
        default:
          return stay;
      }
    }
  }
  // Each enumerator returns inside the switch, so this is reached only by a value outside the
  // enumeration.
  return stay;
}

// The switch has no default, so a compiler that checks enumerations can warn when a new state is
// not named here. The names are string literals and need no freeing.
const char* LifecycleStateName(LifecycleState state) {
  switch (state) {
    case LifecycleState::Idle: return "Idle";
    case LifecycleState::StopRequested: return "StopRequested";
    case LifecycleState::RestartRequested: return "RestartRequested";
    case LifecycleState::Stopping: return "Stopping";
    case LifecycleState::RestartStopping: return "RestartStopping";
    case LifecycleState::AfterStop: return "AfterStop";
    case LifecycleState::RestartAfterStop: return "RestartAfterStop";
    case LifecycleState::UpdateDue: return "UpdateDue";
    case LifecycleState::UpdateStarting: return "UpdateStarting";
    case LifecycleState::LaunchDue: return "LaunchDue";
    case LifecycleState::StartScript: return "StartScript";
    case LifecycleState::Launching: return "Launching";
    case LifecycleState::LaunchingReady: return "LaunchingReady";
  }
  return "?";
}

bool IsWorkRunning(LifecycleState state) {
  return state == LifecycleState::AfterStop || state == LifecycleState::RestartAfterStop ||
         state == LifecycleState::StartScript;
}

// Covers both halves of a stop: before the close request is posted and while the server is still
// ending. After-stop work no longer counts.
bool IsStopRequested(LifecycleState state) {
  return state == LifecycleState::StopRequested || state == LifecycleState::RestartRequested ||
         state == LifecycleState::Stopping || state == LifecycleState::RestartStopping;
}

// RestartRequested is not included, since its close request has not been posted yet. Launching is
// not included either, because the starter has already been launched.
bool IsStartPending(LifecycleState state) {
  switch (state) {
    case LifecycleState::RestartStopping:
    case LifecycleState::RestartAfterStop:
    case LifecycleState::UpdateDue:
    case LifecycleState::UpdateStarting:
    case LifecycleState::LaunchDue:
    case LifecycleState::StartScript:
      return true;
    default:
      return false;
  }
}

}  // namespace hw
