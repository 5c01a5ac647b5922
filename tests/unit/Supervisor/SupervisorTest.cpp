// The supervisor without a window: which values count where, the cycle of poll and tick with the
// status it publishes, the status page's operations through the completion queue (fresh poll,
// saved settings, no question on the server's desktop), the crash-loop guard and the last day's
// record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"
#include "Tools/Hostwarden/Supervisor/Supervisor.h"
#include "Tools/Hostwarden/Supervisor/SupervisorInputs.h"
#include "WindowRig.h"
#include "Win32Toolbox/MessageBox.h"

namespace {

using hwtest::CountLines;

constexpr std::uint64_t kSecond = kv::kTicksPerSecond;

// ---- Which value counts where ----

TEST(SupervisorInputsTest, EachInputTakesItsValueFromTheSourceItsRowNames) {
  hw::Settings saved;
  SettingsRecord& s = saved.Record();
  s.m_ProcessPriority = 0;
  s.m_AutoRestartsPerDay = 1;
  s.m_ModList = "111";
  s.m_WarningDelay = {600 * kSecond, 300 * kSecond, 120 * kSecond};
  s.m_StartIfNotRunning = false;
  s.m_RconEnabled = false;
  s.m_RconPassword = "saved-rcon";
  s.m_MultihomeEnabled = true;
  s.m_MultihomeIP = "10.0.0.5";
  s.m_ServerShutdownMessage = "saved bye";
  s.m_MapList = "Saved|/Game/Saved,Other|/Game/Other";
  s.m_ScriptExecute = kRunScriptOnStartup;

  hw::WindowValues window = hw::SavedAsWindowValues(saved);
  SettingsRecord& w = window.record;
  w.m_ProcessPriority = 2;
  w.m_AutoRestartsPerDay = 4;
  w.m_ModList = "222";
  w.m_WarningDelay = {900 * kSecond, 60 * kSecond, 30 * kSecond};
  w.m_StartIfNotRunning = true;
  w.m_RconEnabled = true;
  w.m_RconPassword = "typed-rcon";
  w.m_MultihomeIP = "10.0.0.9";
  w.m_ServerShutdownMessage = "typed bye";
  w.m_ScriptExecute = kDontRunScripts;
  window.mapEntry = "Typed|/Game/Typed";
  window.maxPlayersText = "12";

  const hw::SupervisorInputs in = hw::BuildSupervisorInputs(saved, window, hw::InputMode::WindowWhereItCounts);
  EXPECT_EQ(in.wishes.priorityIndex, 2) << "the poll acts on what the window shows";
  EXPECT_EQ(in.schedule.restartsPerDay, 4) << "the schedule follows the window as typed";
  EXPECT_EQ(in.lifecycle.autoRestartsPerDay, 1) << "the restart step counts with the saved setting";
  EXPECT_EQ(in.LongestWarningDelaySeconds(), 900);
  EXPECT_EQ(in.lifecycle.modList, "111") << "the update run installs the saved mod list";
  EXPECT_EQ(in.modListShown, "222") << "the update checks look at the mod list as shown";
  EXPECT_FALSE(in.lifecycle.startIfNotRunning);
  EXPECT_TRUE(in.startIfNotRunningShown);
  EXPECT_TRUE(in.notice.rconEnabled);
  EXPECT_EQ(in.notice.rconPassword, "saved-rcon") << "RCON logs in with the saved password";
  EXPECT_EQ(in.notice.rconHost, "10.0.0.5");
  EXPECT_EQ(in.shutdownMessage, "typed bye");
  EXPECT_EQ(in.Launch().parameters, "/Game/Typed -MULTIHOME=10.0.0.5 -MaxPlayers=12");
  EXPECT_TRUE(in.Launch().runScriptOnStart) << "the start-up script is the saved choice";

  // The status page's operations see nothing unsaved.
  const hw::SupervisorInputs remote = hw::BuildSupervisorInputs(saved, window, hw::InputMode::SavedOnly);
  EXPECT_EQ(remote.wishes.priorityIndex, 0);
  EXPECT_EQ(remote.schedule.restartsPerDay, 1);
  EXPECT_EQ(remote.LongestWarningDelaySeconds(), 600);
  EXPECT_FALSE(remote.notice.rconEnabled);
  EXPECT_EQ(remote.shutdownMessage, "saved bye");
  EXPECT_EQ(remote.Launch().parameters, "/Game/Saved -MULTIHOME=10.0.0.5 -MaxPlayers=40");
}

TEST(SupervisorInputsTest, EveryRowIsNamedOnce) {
  std::vector<std::string> names;
  for (const hw::SupervisorInputRow& row : hw::SupervisorInputRows()) {
    EXPECT_TRUE(row.take != nullptr) << row.input;
    names.emplace_back(row.input);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// ---- The cycle without a window ----

class SupervisorTest : public ::testing::Test, public hwtest::SupervisorRig {
 protected:
  SupervisorTest() {
    InstallServer();
    settings.Record().m_AutoUpdateStrategy = kDontUpdateOnRestart;
    window = hw::SavedAsWindowValues(settings);
    kv::SetMessageBoxHandlerForTesting([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      if (onBox) onBox();
      return kv::sys::mb::kAnswerYes;
    });
  }
  ~SupervisorTest() override { kv::SetMessageBoxHandlerForTesting({}); }

  // One second of the timer, then what the workers finished.
  void Second() {
    AdvanceSecond();
    (void)supervisor.Second(window);
    completions->RunPending();
    events = supervisor.TakeEvents();
  }
  void Seconds(unsigned count) {
    for (unsigned i = 0; i < count; ++i) Second();
  }
  void Remote(hw::RemoteOperation operation) {
    ASSERT_TRUE(supervisor.Post(operation));
    completions->RunPending();
  }
  std::size_t Count(const std::string& line) { return CountLines(log.Lines(), line); }
  // Seconds until the next launch (at most ten); false when none came.
  bool WaitForLaunch() {
    const std::size_t before = Launches();
    for (int i = 0; i < 10 && Launches() == before; ++i) Second();
    return Launches() > before;
  }
  // The launched server comes up and dies `secondsUp` later; the next second sees it gone.
  void CrashAfter(unsigned secondsUp) {
    RunServer().times.creation = clock.NowUtc();
    Seconds(secondsUp);
    EndServer();
    Second();
  }
  void AutoStartOn() {
    settings.Record().m_StartIfNotRunning = true;
    window.record.m_StartIfNotRunning = true;
  }

  hw::WindowValues window;
  hw::SupervisorEvents events;
  std::vector<std::string> boxes;
  std::function<void()> onBox;
};

TEST_F(SupervisorTest, EachSecondPollsTicksAndPublishes) {
  RunServer();
  Second();
  const auto snapshot = statusBoard.Current();
  EXPECT_EQ(snapshot->serverProcessId, hwtest::kServerId);
  EXPECT_EQ(snapshot->statusText, "Game server is running");
  EXPECT_EQ(snapshot->version, "1.7.3");
  EXPECT_TRUE(events.serverStarted);
  const std::uint64_t first = snapshot->sequence;
  Second();
  EXPECT_EQ(statusBoard.Current()->sequence, first + 1);

  // A crash with auto-start on: the next second brings the server back, once.
  AutoStartOn();
  EndServer();
  Seconds(3);
  EXPECT_EQ(Launches(), 1u);
  EXPECT_EQ(statusBoard.Current()->statusText, "Server is not running");
}

// A completion whose wake-up message was lost is run by the next second.
TEST_F(SupervisorTest, TheSecondDrainsTheCompletionQueue) {
  RunServer();
  Second();
  ASSERT_TRUE(supervisor.Post(hw::RemoteOperation::Stop));  // nobody runs the queue
  AdvanceSecond();
  (void)supervisor.Second(window);
  EXPECT_TRUE(lifecycle.IsShuttingDown());
}

// The status page's operations: a fresh poll decides, then the start or stop path runs.
TEST_F(SupervisorTest, RemoteStopOfAServerThatJustEndedStartsNothing) {
  RunServer();
  Second();
  EndServer();  // gone since the last second: the page's stop comes too late
  Remote(hw::RemoteOperation::Stop);
  EXPECT_EQ(Count("WebStatus: STOP ignored: the server is not running"), 1u);
  EXPECT_FALSE(lifecycle.IsStartPending());
  Seconds(3);
  EXPECT_EQ(Launches(), 0u);

  // And a start of a server that was started by hand a moment ago starts nothing either.
  RunServer();
  Remote(hw::RemoteOperation::Start);
  EXPECT_EQ(Count("WebStatus: START ignored: the server is running"), 1u);
  EXPECT_FALSE(lifecycle.IsStartPending());
}

TEST_F(SupervisorTest, RemoteStartUsesTheSavedSettingsAndNeverAsks) {
  settings.Record().m_MapList = "Saved|/Game/Saved";
  window.mapEntry = "Unsaved|/Game/Unsaved";  // typed in the window, not saved
  window.maxPlayersText = "3";
  window.record.m_ServerName = "changed";
  Second();
  Remote(hw::RemoteOperation::Start);
  Seconds(2);
  ASSERT_EQ(Launches(), 1u);
  EXPECT_EQ(LastLaunchParameters(), "/Game/Saved -MaxPlayers=40");
  EXPECT_TRUE(boxes.empty()) << "no question on the server's desktop";
}

TEST_F(SupervisorTest, RemoteOperationsWaitForAQuestionsAnswer) {
  RunServer();
  Second();
  bool stoppingInside = true;
  onBox = [&] {
    Remote(hw::RemoteOperation::Stop);
    Second();
    stoppingInside = lifecycle.IsShuttingDown();
  };
  (void)kv::ShowMessageBox(kv::sys::mb::kYesNo | kv::sys::mb::kIconQuestion, "Are you sure?");
  EXPECT_FALSE(stoppingInside);
  onBox = {};
  Second();
  EXPECT_TRUE(lifecycle.IsShuttingDown()) << "carried out once the question was answered";
}

TEST_F(SupervisorTest, RemoteRestartActsOnlyOnAServerRunningSteadily) {
  Second();
  Remote(hw::RemoteOperation::Restart);
  EXPECT_EQ(Count("WebStatus: RESTART ignored: the server is not running steadily"), 1u);
  RunServer();
  Second();
  Remote(hw::RemoteOperation::Restart);
  completions->RunPending();
  EXPECT_TRUE(lifecycle.IsShuttingDown());
  EXPECT_EQ(api.closeMessages.size(), 1u);
}

// ---- The crash-loop guard ----

// A server that dies right after every start is launched three times, then automatic starts
// pause (logged, shown, told to Discord once) until the operator starts it.
TEST_F(SupervisorTest, CrashLoopPausesAutomaticStartsUntilTheOperatorStarts) {
  AutoStartOn();
  settings.Record().m_DiscordEnabled = true;
  settings.Record().m_DiscordWebHooks = hwtest::kNoticeHook;
  window.record.m_DiscordEnabled = true;
  window.record.m_DiscordWebHooks = hwtest::kNoticeHook;
  for (int i = 0; i < 5 && WaitForLaunch(); ++i) CrashAfter(5);
  EXPECT_EQ(Launches(), 3u);
  const std::string pause = "Automatic start paused: the server crashed 3 times within 2 minutes of starting";
  EXPECT_EQ(Count(pause), 1u);
  EXPECT_EQ(statusBoard.Current()->statusText, pause);
  EXPECT_TRUE(statusBoard.Current()->autoStartPaused);
  noticeWorker.RunHeld();
  EXPECT_EQ(SentNotices(), std::vector<std::string>{pause}) << "Discord hears it once";
  Seconds(30);
  EXPECT_EQ(Launches(), 3u) << "the pause holds";

  // The operator's start (here from the status page) resumes.
  Remote(hw::RemoteOperation::Start);
  EXPECT_TRUE(WaitForLaunch());
  EXPECT_EQ(Launches(), 4u);
  EXPECT_FALSE(lifecycle.IsAutoStartPaused());
  EXPECT_EQ(Count("Automatic start resumes: the server was started by the operator"), 1u);
}

TEST_F(SupervisorTest, ACrashAfterTheServerRanLongEnoughIsNoLoop) {
  AutoStartOn();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(WaitForLaunch());
    CrashAfter(130);  // up for more than two minutes
  }
  EXPECT_TRUE(WaitForLaunch());
  EXPECT_EQ(Launches(), 6u);
  EXPECT_FALSE(lifecycle.IsAutoStartPaused());
}

// The limits come from the launcher's root file.
TEST_F(SupervisorTest, CrashLoopLimitsAreSettingsOfTheRootFile) {
  hwtest::PutFileAt(Layout().m_BaseFolder + "Hostwarden.ini",
                    "[Options]\nCrashLoopCrashes=1\nCrashLoopSeconds=30\nUserScriptTimeLimitMinutes=5\n");
  ASSERT_TRUE(settings.ReloadBranchSettings());
  EXPECT_EQ(settings.Options().crashLoopCrashes, 1u);
  EXPECT_EQ(settings.Options().UserScriptTimeLimitSeconds(), 300u);
  AutoStartOn();
  ASSERT_TRUE(WaitForLaunch());
  CrashAfter(3);
  EXPECT_FALSE(WaitForLaunch());
  EXPECT_EQ(Count("Automatic start paused: the server crashed 1 time within 30 seconds of starting"), 1u);

  // Unreadable values keep their defaults, and say so.
  const std::string root = Layout().m_BaseFolder + "Hostwarden.ini";
  hwtest::PutFileAt(root, "[Options]\nCrashLoopCrashes=many\n");
  const auto native = hwtest::SystemPath(root);
  std::filesystem::last_write_time(native, std::filesystem::last_write_time(native) + std::chrono::seconds(10));
  ASSERT_TRUE(settings.ReloadBranchSettings());
  EXPECT_EQ(settings.Options().crashLoopCrashes, 3u);
  EXPECT_EQ(hwtest::CountLinesStartingWith(log.Lines(), "Hostwarden.ini: CrashLoopCrashes=many is not a number"), 1u);
}

// ---- The last day ----

// A sample once a minute from what the second already measured, the restarts and crashes as
// they happen; the snapshots share one copy of the day until something is recorded.
TEST_F(SupervisorTest, RecordsASampleAMinuteAndTheDaysRestartsAndCrashes) {
  RunServer().workingSet = 3ULL << 30;
  Second();
  const std::shared_ptr<const hw::DayHistory> first = statusBoard.Current()->history;
  ASSERT_TRUE(first);
  ASSERT_EQ(first->Size(), 1u);
  const hw::DaySample* sample = first->At(0);
  EXPECT_TRUE(sample->serverRunning);
  EXPECT_EQ(sample->memoryMB, 3072u);
  EXPECT_GE(sample->cpuLoad, 0.0f);
  EXPECT_LE(sample->cpuLoad, 100.0f);
  Second();
  EXPECT_EQ(statusBoard.Current()->history, first) << "shared, not copied every second";
  Seconds(60);
  ASSERT_EQ(statusBoard.Current()->history->Size(), 2u);
  EXPECT_EQ(first->Size(), 1u) << "a published day never changes";

  // The status page's restart: marked once its close goes out.
  Remote(hw::RemoteOperation::Restart);
  completions->RunPending();  // the warning has gone out: the close follows
  ASSERT_EQ(api.closeMessages.size(), 1u);
  Second();
  const std::int64_t restartTime = kv::ToUnixSeconds(clock.NowUtc());
  EndServer();
  Second();
  ASSERT_TRUE(WaitForLaunch());
  RunServer();
  Seconds(2);
  // A crash: the server ends without being asked to.
  EndServer();
  Second();
  const std::int64_t crashTime = kv::ToUnixSeconds(clock.NowUtc());
  const std::shared_ptr<const hw::DayHistory> day = statusBoard.Current()->history;
  ASSERT_EQ(day->EventCount(), 2u);
  EXPECT_EQ(day->EventAt(0).kind, hw::DayEventKind::Restart);
  EXPECT_EQ(day->EventAt(0).time, restartTime);
  EXPECT_EQ(day->EventAt(1).kind, hw::DayEventKind::Crash);
  EXPECT_EQ(day->EventAt(1).time, crashTime);
  // The stopped server's minute has no memory figure.
  Seconds(60);
  const hw::DayHistory& later = *statusBoard.Current()->history;
  EXPECT_FALSE(later.At(later.Size() - 1)->serverRunning);
}

}  // namespace
