// The life cycle's transition table: every request's path, and what each state does with the
// events it does not expect.
#include <gtest/gtest.h>

#include <string>

#include "Tools/Hostwarden/ServerControl/LifecycleState.h"

namespace {

using hw::LifecycleAction;
using hw::LifecycleConditions;
using hw::LifecycleEvent;
using hw::LifecycleState;
using S = LifecycleState;
using E = LifecycleEvent;
using A = LifecycleAction;

// One expectation of the table: the state, event and conditions passed to NextLifecycleState, then
// the next state, the action and the again flag it must return. The rows are filled by position,
// so a new field belongs at the end with a default, or every row shifts.
struct Row {
  S state;
  E event;
  LifecycleConditions c;
  S next;
  A action;
  // Left out in most rows, yet still compared, so those rows demand false. It is true only where
  // the server has ended and there is no after-stop work: Stopping goes to Idle and
  // RestartStopping to UpdateDue.
  bool again = false;
};

// Base for the rows that observe whether the server runs: the image is found and every other
// condition keeps its default.
LifecycleConditions Installed() {
  LifecycleConditions c;
  c.imageFound = true;
  return c;
}
// Takes a plain function pointer, so the lambda passed in must not capture anything. The change is
// applied on top of Installed(), which lets each variant differ from it in just the condition
// under test.
LifecycleConditions With(void (*change)(LifecycleConditions&)) {
  LifecycleConditions c = Installed();
  change(c);
  return c;
}

TEST(LifecycleStateTest, TransitionTable) {
  const LifecycleConditions none;
  const LifecycleConditions installed = Installed();
  const LifecycleConditions work = With([](LifecycleConditions& c) { c.afterStopWork = true; });
  // Paired with the plain installed row: in UpdateDue, NotRunning starts an update run with
  // installed but goes straight to LaunchDue with this one.
  const LifecycleConditions noUpdate = With([](LifecycleConditions& c) { c.updateWanted = false; });
  const LifecycleConditions script = With([](LifecycleConditions& c) { c.runStartScript = true; });
  const LifecycleConditions graceOver = With([](LifecycleConditions& c) { c.launchGraceOver = true; });
  // Built without Installed(), with imageFound cleared explicitly so that these rows don't depend
  // on its default.
  LifecycleConditions missing;
  missing.imageFound = false;
  // Separates waiting from giving up. In LaunchDue, NotRunning with missing stays there with no
  // action; once installWaitOver is set, it falls back to Idle with ReportNotInstalled.
  LifecycleConditions missingLong = missing;
  missingLong.installWaitOver = true;

  // Rows are grouped by request, and a path is followed by looking up each next state as a later
  // row's start. A plain start reads: Idle on Start gives UpdateDue, NotRunning gives
  // UpdateStarting with StartUpdateRun, UpdateRunStarted gives LaunchDue, NotRunning asks for
  // Launch, Launched gives Launching, and Running ends in Idle. Only Running and NotRunning rows
  // pass conditions other than none.
  const Row rows[] = {
      // Requests of an idle life cycle.
      {S::Idle, E::Start, none, S::UpdateDue, A::None},
      {S::Idle, E::Stop, none, S::StopRequested, A::SendWarning},
      {S::Idle, E::StopNow, none, S::StopRequested, A::PostClose},
      {S::Idle, E::Restart, none, S::RestartRequested, A::SendWarning},
      {S::Idle, E::RestartNow, none, S::RestartRequested, A::PostClose},
      {S::Idle, E::NotRunning, installed, S::Idle, A::None},
      {S::Idle, E::Running, installed, S::Idle, A::None},
      {S::Idle, E::NoticeDelivered, none, S::Idle, A::None},

      // A stop: warning, close request, the server's end, the after-stop work.
      {S::StopRequested, E::NoticeDelivered, none, S::StopRequested, A::PostClose},
      {S::StopRequested, E::ClosePosted, none, S::Stopping, A::None},
      {S::StopRequested, E::CloseRefused, none, S::Idle, A::None},
      {S::StopRequested, E::NotRunning, installed, S::StopRequested, A::None},  // waits for its warning
      {S::StopRequested, E::Start, none, S::StopRequested, A::None},
      {S::StopRequested, E::Restart, none, S::StopRequested, A::None},
      {S::Stopping, E::Running, installed, S::Stopping, A::None},
      {S::Stopping, E::NotRunning, work, S::AfterStop, A::RunAfterStopWork},
      {S::Stopping, E::NotRunning, installed, S::Idle, A::None, true},
      {S::Stopping, E::Start, none, S::Stopping, A::None},
      {S::AfterStop, E::NotRunning, installed, S::AfterStop, A::None},
      {S::AfterStop, E::AfterStopDone, none, S::Idle, A::None},
      {S::AfterStop, E::AfterStopFailed, none, S::Idle, A::None},

      // A restart: the same, then the start.
      {S::RestartRequested, E::NoticeDelivered, none, S::RestartRequested, A::PostClose},
      {S::RestartRequested, E::ClosePosted, none, S::RestartStopping, A::None},
      {S::RestartRequested, E::CloseRefused, none, S::UpdateDue, A::None},  // the start waits for the server
      {S::RestartStopping, E::NotRunning, work, S::RestartAfterStop, A::RunAfterStopWork},
      {S::RestartStopping, E::NotRunning, installed, S::UpdateDue, A::None, true},
      {S::RestartAfterStop, E::AfterStopDone, none, S::UpdateDue, A::None},
      {S::RestartAfterStop, E::AfterStopFailed, none, S::Idle, A::None},  // a failed script drops the start

      // A start: the update run.
      {S::UpdateDue, E::NotRunning, installed, S::UpdateStarting, A::StartUpdateRun},
      {S::UpdateDue, E::NotRunning, missing, S::UpdateStarting, A::StartUpdateRun},
      {S::UpdateDue, E::NotRunning, noUpdate, S::LaunchDue, A::None},
      {S::UpdateDue, E::Updating, none, S::LaunchDue, A::None},  // a run under way is the update
      {S::UpdateDue, E::Running, installed, S::UpdateDue, A::None},  // waits for the server to end
      {S::UpdateDue, E::Start, none, S::UpdateDue, A::None},
      {S::UpdateDue, E::Stop, none, S::StopRequested, A::SendWarning},
      {S::UpdateStarting, E::UpdateRunStarted, none, S::LaunchDue, A::None},
      {S::UpdateStarting, E::UpdateRunFailed, none, S::Idle, A::None},
      {S::UpdateStarting, E::NotRunning, installed, S::UpdateStarting, A::None},
      {S::UpdateStarting, E::Start, none, S::UpdateStarting, A::None},

      // The launch.
      {S::LaunchDue, E::Updating, none, S::LaunchDue, A::None},
      {S::LaunchDue, E::UpdateRunFailed, none, S::Idle, A::None},  // a hung run was ended
      {S::LaunchDue, E::NotRunning, installed, S::LaunchDue, A::Launch},
      {S::LaunchDue, E::NotRunning, script, S::StartScript, A::RunStartScript},
      {S::LaunchDue, E::NotRunning, missing, S::LaunchDue, A::None},
      {S::LaunchDue, E::NotRunning, missingLong, S::Idle, A::ReportNotInstalled},
      {S::LaunchDue, E::Launched, none, S::Launching, A::None},
      {S::LaunchDue, E::LaunchFailed, none, S::Idle, A::None},
      {S::StartScript, E::NotRunning, installed, S::StartScript, A::None},
      {S::StartScript, E::ScriptDone, none, S::LaunchDue, A::Launch},
      {S::Launching, E::NotRunning, installed, S::Launching, A::None},
      {S::Launching, E::NotRunning, graceOver, S::Idle, A::ReportLaunchNotSeen},
      {S::Launching, E::Running, installed, S::Idle, A::None},
      {S::Launching, E::ReadyLogged, none, S::LaunchingReady, A::None},
      {S::Launching, E::Start, none, S::Launching, A::None},  // never a second launch
      {S::LaunchingReady, E::Running, installed, S::Idle, A::SendReadyNotice},
      {S::LaunchingReady, E::NotRunning, graceOver, S::Idle, A::ReportLaunchNotSeen},
  };
  // Each row is a separate call with its own inputs; nothing carries over from one row to the
  // next, so their order is free.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(hw::LifecycleStateName(row.state)) + " / event " +
                 std::to_string(static_cast<int>(row.event)));
    const hw::LifecycleTransition t = hw::NextLifecycleState(row.state, row.event, row.c);
    // A std::string on one side makes this a comparison of text, and a failure prints the state
    // names instead of numbers.
    EXPECT_EQ(hw::LifecycleStateName(t.next), std::string(hw::LifecycleStateName(row.next)));
    EXPECT_EQ(static_cast<int>(t.action), static_cast<int>(row.action));
    EXPECT_EQ(t.again, row.again);
  }
}

// Whatever happens, a state either takes an event or stays as it is with nothing to do: no event
// makes a state do something without moving on (which would repeat the action every second).
TEST(LifecycleStateTest, AnActionComesOnlyWithAMoveOrAsTheStepOfTheState) {
  // The bounds are the numeric values of LaunchingReady and ReadyLogged. An enumerator with a
  // higher value would not be visited, so adding one after them means moving the bound.
  for (int state = 0; state <= static_cast<int>(S::LaunchingReady); ++state) {
    for (int event = 0; event <= static_cast<int>(E::ReadyLogged); ++event) {
      for (const bool found : {false, true}) {
        // Only imageFound varies here; the other conditions stay at their defaults, and their
        // branches are covered by the table above.
        LifecycleConditions c;
        c.imageFound = found;
        const auto s = static_cast<S>(state);
        const auto e = static_cast<E>(event);
        const hw::LifecycleTransition t = hw::NextLifecycleState(s, e, c);
        // Passes over results that do nothing or change state. ScriptDone in StartScript, for
        // example, also asks for Launch but moves to LaunchDue, so it needs no exception.
        if (t.action == A::None || t.next != s) continue;
        // Staying with an action: only the steps that the following event moves on.
        const bool stepOfState = (s == S::StopRequested || s == S::RestartRequested) && t.action == A::PostClose;
        // LaunchDue keeps its state while asking for the launch, because Launched or LaunchFailed
        // is what takes it to Launching or Idle. PostClose is likewise followed by ClosePosted or
        // CloseRefused.
        const bool launchStep = s == S::LaunchDue && t.action == A::Launch;
        EXPECT_TRUE(stepOfState || launchStep) << hw::LifecycleStateName(s) << " event " << event;
      }
    }
  }
}

// Checks the three state predicates side by side, since they are independent and may overlap.
TEST(LifecycleStateTest, WhatEachStateMeans) {
  struct Case {
    S state;
    bool work;
    bool stopping;
    bool startPending;
  };
  // RestartStopping is both stopping and start pending, while RestartAfterStop and StartScript are
  // both work and start pending. No state is work and stopping at once. Launching and
  // LaunchingReady have no flag set, as the launch has already gone out.
  const Case cases[] = {
      {S::Idle, false, false, false},
      {S::StopRequested, false, true, false},
      {S::RestartRequested, false, true, false},  // the start is requested once the close went out
      {S::Stopping, false, true, false},
      {S::RestartStopping, false, true, true},
      {S::AfterStop, true, false, false},
      {S::RestartAfterStop, true, false, true},
      {S::UpdateDue, false, false, true},
      {S::UpdateStarting, false, false, true},
      {S::LaunchDue, false, false, true},
      {S::StartScript, true, false, true},
      {S::Launching, false, false, false},
      {S::LaunchingReady, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hw::LifecycleStateName(c.state));
    EXPECT_EQ(hw::IsWorkRunning(c.state), c.work);
    EXPECT_EQ(hw::IsStopRequested(c.state), c.stopping);
    EXPECT_EQ(hw::IsStartPending(c.state), c.startPending);
  }
}

}  // namespace
