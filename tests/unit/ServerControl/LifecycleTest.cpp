// The life cycle with its real collaborators (status poll, SteamCMD runner, log monitor, notifier,
// restart scheduler) over a scripted process table, a scripted SteamCMD and workers the test
// drives: the state of each tick with its status text and button, the start from a fresh folder
// through SteamCMD to one launch, the launch grace, updates switched off, a failed or hung update
// run, a bad mod list, the after-stop script and backup in their order, auto-start, the stop and
// restart announced to the players, the ready notice and the restart request file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/Time/Clock.h"
#include "TestState.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Notices/RestartSchedule.h"
#include "Tools/Hostwarden/ServerControl/Lifecycle.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"
#include "WindowRig.h"

namespace {

using hw::ServerState;
using hwtest::CountLines;
using hwtest::CountLinesStartingWith;
using hwtest::IndexOfLine;

// The launch tests compare this whole string with the parameters of the recorded launch, so it has
// to arrive there unaltered.
constexpr const char* kParameters = "/Game/Maps/TarvokSandbox/TarvokSandbox -MaxPlayers=40";

// The subsystems, and the window's part played by the test: the values each tick reads, the
// poll before it, what the tick shows and the operator messages it asks for.
class LifecycleRig : public hwtest::SubsystemRig {
 public:
  // The defaults make a start go through SteamCMD first, so a test that wants a bare launch has to
  // switch updates off itself. The three warning texts pair up by position with the delays of 600,
  // 300 and 120 seconds that the schedule tests pass to the scheduler, and the longest delay below
  // has to stay equal to the first of these.
  LifecycleRig() {
    in.settings.autoUpdateStrategy = kUpdateOnRestart;
    in.settings.warningMessages = {"Restart in 10 minutes", "Restart in 5 minutes", "Restart in 2 minutes"};
    in.notice.discordEnabled = true;
    in.notice.discordWebHook = hwtest::kNoticeHook;
    in.launch.parameters = kParameters;
    in.longestWarningDelaySeconds = 600;
  }

  // Asks the runner about its run first, because the server poll takes that answer as an argument.
  // The wishes are left at their defaults.
  hw::PollResult Poll() {
    return server.PollServerProcess(false, steamCmdRunner.CheckRunInProgress(), hw::ServerWishes{});
  }
  // One second of the window's timer: the poll, the tick, then (unless `drain` is clear) what
  // the workers finished.
  const hw::LifecycleView& Second(bool drain = true) {
    // The order matters: the clock moves before the poll, and the tick works on what that poll
    // found. A change a test makes to the process table is therefore noticed one call later. With
    // `drain` clear, finished work stays queued, which lets a test look at the state while a
    // script, a backup or a notice is still under way. The returned reference is to `view`, so the
    // next call overwrites it.
    AdvanceSecond();
    Poll();
    view = lifecycle.LifecycleTick(in);
    if (view.changed) shown = view;
    TakeEvents();
    if (drain) Drain();
    return view;
  }
  void Seconds(unsigned count) {
    for (unsigned i = 0; i < count; ++i) Second();
  }
  void Drain() {
    // Completions can raise messages and refreshes of their own, so the events are collected once
    // more after they have run. Otherwise these would turn up a tick late.
    completions->RunPending();
    TakeEvents();
  }
  void TakeEvents() {
    // Events are added up over the whole test, so an expected count of one also proves that
    // nothing was raised twice. The rig records the request to uncheck the validate box but leaves
    // `in.validateFiles` alone; a test that goes on ticking has to clear it.
    const hw::LifecycleEvents events = lifecycle.TakeEvents();
    for (const hw::OperatorMessage& message : events.messages) messages.push_back(message.text);
    if (events.showSteamCmdTab) ++steamCmdTabShown;
    if (events.refreshWindow) ++windowRefreshes;
    if (events.uncheckValidateFiles) ++validationsTaken;
  }
  void Start() { lifecycle.StartGameServer(in.launch, hw::Lifecycle::StartSource::Operator); }
  // Counts over the whole log since the rig was built, so a repeated attempt shows up as 2.
  std::size_t Count(const std::string& message) { return CountLines(log.Lines(), message); }

  hw::LifecycleInputs in;
  hw::LifecycleView view;   // the last tick's
  hw::LifecycleView shown;  // what the window shows: the last tick that changed something
  std::vector<std::string> messages;
  int steamCmdTabShown = 0;
  int windowRefreshes = 0;
  int validationsTaken = 0;
};

// ---- What the tick shows ----

TEST(LifecycleTest, EachStateHasItsStatusTextAndButton) {
  using Prepare = std::function<void(LifecycleRig&)>;
  struct Case {
    const char* name;
    Prepare prepare;
    ServerState state;
    const char* status;
    bool enabled;
  };
  // `prepare` brings a new rig to the point just before the tick under test, and the loop then
  // runs that one tick. Cases whose operation needs a server already seen, or a text already set,
  // run an extra tick of their own first.
  const Case cases[] = {
      {"stopped", [](LifecycleRig& r) { r.InstallServer(); }, ServerState::Stopped, "Server is not running", true},
      {"not installed", [](LifecycleRig&) {}, ServerState::NotInstalled,
       "The game server executable could not be located", true},
      {"running",
       [](LifecycleRig& r) {
         r.InstallServer();
         r.RunServer();
       },
       ServerState::Running, "Game server is running", true},
      {"one player",
       [](LifecycleRig& r) {
         r.InstallServer();
         r.RunServer();
         hw::TestState::SetPlayerCount(r.logMonitor, 1);
       },
       ServerState::Running, "1 player connected", true},
      {"players",
       [](LifecycleRig& r) {
         r.InstallServer();
         r.RunServer();
         hw::TestState::SetPlayerCount(r.logMonitor, 7);
       },
       ServerState::Running, "7 players connected", true},
      {"stopping",
       [](LifecycleRig& r) {
         r.InstallServer();
         r.RunServer();
         hw::TestState::SetPlayerCount(r.logMonitor, 3);
         // This tick lets the life cycle see the running server before it is told to stop. The
         // process stays in the table afterwards, so the state has to come from the stop request
         // and not from a missing process.
         r.Second();
         r.lifecycle.StopGameServer();
       },
       ServerState::Stopping, "Game server is shutting down", false},
      {"stopping, the warning not out yet",
       [](LifecycleRig& r) {
         r.InstallServer();
         r.RunServer();
         r.Second();
         // The held worker keeps the notice from going out, so the stop itself has not happened
         // yet. The button has to be locked already, or a second click could get in between.
         r.noticeWorker.hold = true;
         r.lifecycle.AnnounceAndStop("Going down");
       },
       ServerState::Stopping, "Game server is shutting down", false},
      {"updating",
       [](LifecycleRig& r) {
         r.InstallServer();
         // Both halves are needed: the runner must believe it has a run, and the console's id must
         // be in the process table for the poll to find that run alive.
         hw::TestState::SetSteamCmdRun(r.steamCmdRunner, hwtest::kSteamCmdId, hwtest::kConsoleId);
         r.steamCmd.running[hwtest::kConsoleId] = "C:\\windows\\system32\\cmd.exe";
       },
       ServerState::Updating, "SteamCMD is running updates", false},
      // The two waiting states leave the text as it was.
      {"update due",
       [](LifecycleRig& r) {
         r.InstallServer();
         // Sets the text to "Server is not running" before the start is asked for. The tick in the
         // loop then starts the update run and must leave that text in place.
         r.Second();
         r.Start();
       },
       ServerState::UpdateDue, "Server is not running", false},
      {"launching",
       [](LifecycleRig& r) {
         r.InstallServer();
         r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
         r.Second();
         r.Start();
         r.Second();  // the update is skipped
       },
       ServerState::Launching, "Server is not running", false},
  };
  // A new rig for each case keeps the process table, the log and the pending requests of one case
  // out of the next.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LifecycleRig r;
    k.prepare(r);
    const hw::LifecycleView view = r.Second();
    EXPECT_TRUE(view.changed);
    EXPECT_EQ(view.state, k.state);
    EXPECT_EQ(view.statusText, k.status);
    EXPECT_EQ(r.lifecycle.StatusText(), k.status);
    EXPECT_EQ(view.startStopEnabled, k.enabled);
  }
}

TEST(LifecycleTest, NothingChangesWhileAMessageBoxIsOpen) {
  LifecycleRig r;
  r.InstallServer();
  r.Second();
  ASSERT_EQ(r.view.statusText, "Server is not running");

  // A running server and a start request wait while a question is open.
  r.in.questionOpen = true;
  r.RunServer();
  EXPECT_FALSE(r.Second().changed);
  EXPECT_EQ(r.lifecycle.StatusText(), "Server is not running");
  // The server goes away before the start is requested, so the request meets a stopped server. It
  // must be kept while the question is open, not dropped: the first tick after the box closes
  // starts SteamCMD for it.
  r.EndServer();
  r.Start();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(r.Second().changed);
  EXPECT_TRUE(r.steamCmd.starts.empty());
  EXPECT_EQ(r.Launches(), 0u);

  r.in.questionOpen = false;
  EXPECT_TRUE(r.Second().changed);
  EXPECT_EQ(r.steamCmd.starts.size(), 1u);
}

TEST(LifecycleTest, NothingChangesWhileTheStartupScriptRuns) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  r.in.settings.scriptExecute = kRunScriptOnStartup;
  // The quoted part is the program and the rest its parameters. The quotes are stripped and the
  // space before `-fast` stays with the parameters, which is why the recorder below can join the
  // two without adding one.
  r.in.settings.scriptPath = "\"C:\\My Tools\\start.bat\" -fast";
  r.in.launch.runScriptOnStart = true;
  std::vector<std::string> order;
  // Looks at the launch count at the moment the script is started, so the recorded text itself
  // proves that the script came before the launch.
  r.api.scriptRunner = [&](const std::string& program, const std::string& parameters) {
    order.push_back("script " + program + parameters + (r.Launches() == 0 ? " before the launch" : ""));
    return hwtest::Started();
  };
  r.Start();
  r.Second();  // the update is skipped
  r.Second(false);  // the script is started on the worker; its end is not applied yet
  ASSERT_EQ(r.lifecycle.State(), hw::LifecycleState::StartScript);
  EXPECT_EQ(r.Launches(), 0u);
  // Further ticks without draining stand for a script that takes its time. The state has to hold,
  // with neither a launch nor a second start of the script.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(r.Second(false).changed);
  EXPECT_EQ(r.Launches(), 0u);

  // The launch comes from the script's completion and needs no further tick: draining alone takes
  // the count from 0 to 1.
  r.Drain();  // the script has ended: the launch follows
  EXPECT_EQ(order, std::vector<std::string>{"script C:\\My Tools\\start.bat -fast before the launch"});
  EXPECT_EQ(r.Launches(), 1u);
  EXPECT_EQ(r.LastLaunchParameters(), kParameters);
  r.Seconds(3);
  EXPECT_EQ(r.api.scriptRuns.size(), 1u);
  EXPECT_EQ(r.Launches(), 1u);
}

// ---- Start, update, launch ----

TEST(LifecycleTest, StartFromAFreshFolderRunsSteamCmdThenWritesTheModListAndLaunchesOnce) {
  // `InstallServer` is left out on purpose, so the start meets an empty folder and the server
  // appears later, as the result of the SteamCMD run.
  LifecycleRig r;
  r.steamCmd.screens = {"Loading Steam API...OK\n", "Loading Steam API...OK\nUpdate state (0x61) downloading\n"};
  r.in.validateFiles = true;
  r.Start();
  EXPECT_EQ(r.Second().state, ServerState::UpdateDue);  // the update run starts
  ASSERT_EQ(r.steamCmd.starts.size(), 1u);
  // Checks the batch file as it was when SteamCMD started, because its content may be different by
  // the time the test looks at it.
  EXPECT_NE(r.steamCmd.starts[0].batchAtStart.find("validate"), std::string::npos);
  EXPECT_EQ(r.validationsTaken, 1) << "the run takes the validation";
  EXPECT_EQ(r.steamCmdTabShown, 1);
  EXPECT_FALSE(r.view.startStopEnabled);
  // Plays the window's part of clearing the box after the run has taken the validation.
  r.in.validateFiles = false;

  std::vector<std::uint32_t> frames;
  for (int i = 0; i < 5; ++i) {
    r.Second();
    EXPECT_EQ(r.view.state, ServerState::Updating);
    EXPECT_EQ(r.view.statusText, "SteamCMD is running updates");
    EXPECT_FALSE(r.view.startStopEnabled);
    frames.push_back(r.view.animationStep);
  }
  // The animation has four steps and wraps around, so the fifth tick is back at 0. The tick that
  // started the run is not counted, as its state was still UpdateDue.
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{0, 1, 2, 3, 0}));
  // The second screen repeats the first line. The output has to hold that line once, so a new
  // screen must not simply be appended to the old one.
  EXPECT_EQ(r.steamCmdRunner.Output(), "Loading Steam API...OK\nUpdate state (0x61) downloading\n");
  // The version info turns stale through the update run and must be fresh again by the time the
  // server has been launched, as checked further down.
  EXPECT_TRUE(r.server.VersionInfoStale());

  // SteamCMD installs the server and closes its console.
  r.InstallServer();
  r.EndSteamCmd();
  r.Second();  // the poll that sees the run end still counts the server as absent
  EXPECT_EQ(r.Launches(), 0u);
  r.Second();
  EXPECT_EQ(r.Launches(), 1u);
  EXPECT_EQ(r.LastLaunchParameters(), kParameters);
  EXPECT_TRUE(hwtest::Exists(r.Layout().m_ModListPath));
  // The SteamCMD output is logged as one entry holding the last screen, and it is written once for
  // the run, not once for each tick that read it.
  EXPECT_EQ(r.Count("STEAMCMD OUTPUT:\r\n------------------------\r\nLoading Steam API...OK\nUpdate state "
                    "(0x61) downloading\n------------------------"),
            1u);
  EXPECT_EQ(r.steamCmd.starts.size(), 1u);
  EXPECT_FALSE(r.server.VersionInfoStale());

  // The starter takes its time: the launch is in flight, not repeated, even with auto-start.
  r.in.settings.startIfNotRunning = true;
  // Twenty ticks stay well inside the launch grace of 60 seconds. Auto-start sees no server during
  // this time and would launch a second copy if the launch in flight did not hold it back.
  for (int i = 0; i < 20; ++i) {
    r.Second();
    EXPECT_EQ(r.view.state, ServerState::Launching);
    EXPECT_FALSE(r.view.startStopEnabled);
  }
  EXPECT_TRUE(r.lifecycle.IsLaunchInFlight());
  EXPECT_EQ(r.Launches(), 1u);
  r.RunServer();
  r.Second();
  EXPECT_EQ(r.view.statusText, "Game server is running");
  EXPECT_TRUE(r.view.startStopEnabled);
  EXPECT_FALSE(r.lifecycle.IsLaunchInFlight());
  EXPECT_EQ(r.Launches(), 1u);
  // The life cycle's own counter has to agree with the launches recorded by the rig; the two
  // differ when the shell refuses a launch.
  EXPECT_EQ(r.lifecycle.Launches(), 1u);
  EXPECT_EQ(r.steamCmd.starts.size(), 1u);
  EXPECT_TRUE(r.messages.empty());
}

TEST(LifecycleTest, LaunchThatNeverShowsUpIsRetriedByAutoStartAfterTheGracePeriod) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.startIfNotRunning = true;
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  r.Second();  // auto-start requests a start
  EXPECT_EQ(r.Count("Server is not running, auto-start is enabled, the server was not manually stopped: Launching "
                    "the startup procedure"),
            1u);
  r.Second();  // the update is skipped
  r.Second();  // launch
  ASSERT_EQ(r.Launches(), 1u);
  // One second short of the grace, so the launch still counts as in flight and auto-start has to
  // keep quiet.
  r.Seconds(hw::Lifecycle::kLaunchGraceSeconds - 1);
  EXPECT_EQ(r.Launches(), 1u);
  // Five ticks leave room for the grace to run out and for the usual three steps after it:
  // auto-start's request, the skipped update and the second launch.
  r.Seconds(5);
  EXPECT_EQ(r.Launches(), 2u);
  EXPECT_EQ(r.Count("The launched game server was not seen running within 60 seconds"), 1u);
}

TEST(LifecycleTest, LaunchRefusedByTheShellIsReportedAndSpent) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  r.api.shellResult = 2;  // file not found
  r.Start();
  r.Second();
  r.Second();
  // The rig counts the attempt made through the shell, while the life cycle's counter at the end
  // of the test stays at 0 because the attempt failed.
  EXPECT_EQ(r.Launches(), 1u);
  EXPECT_EQ(r.view.statusText, "Failed starting the server");
  EXPECT_FALSE(r.lifecycle.IsStartPending()) << "a refused launch spends the request";
  EXPECT_FALSE(r.lifecycle.IsLaunchInFlight());
  EXPECT_EQ(r.messages, std::vector<std::string>{"Failed starting the game server located at " +
                                                 r.Layout().m_ServerExePath + ", got error 2"});
  // Auto-start is off here, so a second attempt or message could come only from a request that was
  // not spent.
  r.Seconds(5);
  EXPECT_EQ(r.Launches(), 1u);
  EXPECT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.lifecycle.Launches(), 0u);
}

TEST(LifecycleTest, UpdatesOffSkipSteamCmdOnlyWhileTheServerIsInstalled) {
  LifecycleRig r;
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  r.Start();
  r.Second();
  EXPECT_EQ(r.steamCmd.starts.size(), 1u) << "nothing installed: SteamCMD runs anyway";
  // A short run: over before any tick has seen it going. It is not run a second time.
  r.InstallServer();
  // No tick lies between the start of the run and its end. The life cycle must still recognise the
  // run as done; if it waited to see SteamCMD going first, it would start it again or hang.
  r.EndSteamCmd();
  r.Second();  // the poll that sees the run end still counts the server as absent
  r.Second();
  EXPECT_EQ(r.Launches(), 1u);

  r.RunServer();
  r.Second();
  // The server is installed this time, so the restart goes straight on: one tick skips the update,
  // the next launches, and the SteamCMD count stays at 1.
  r.lifecycle.RestartGameServer(r.in.launch);
  r.EndServer();
  r.Second();
  r.Second();
  EXPECT_EQ(r.steamCmd.starts.size(), 1u);
  EXPECT_EQ(r.Launches(), 2u);
}

// A failed update run ends that start attempt, reported once; the installed server could still
// be started without updating, and the message says so.
TEST(LifecycleTest, FailedUpdateRunIsReportedOnceAndEndsTheStart) {
  struct Case {
    bool installed;
    std::string tail;
  };
  const Case cases[] = {
      {true,
       "\r\n\r\nThe installed server was not updated. It can still be started without updating (\"Don't Auto-Update "
       "on Restart\")."},
      {false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.installed);
    LifecycleRig r;
    if (k.installed) r.InstallServer();
    r.steamCmd.shellResult = 2;
    // Auto-start is off in this test. After the failure nothing may ask for a start again, so
    // thirty more ticks must leave both counts where they are.
    r.Start();
    r.Second();
    EXPECT_EQ(r.lifecycle.StatusText(), "Failed patching the server");
    EXPECT_FALSE(r.lifecycle.IsStartPending());
    ASSERT_EQ(r.messages.size(), 2u);  // SteamCMD's own failure, then the patching one
    EXPECT_NE(r.messages[0].find("Failed running SteamCMD.exe"), std::string::npos);
    EXPECT_EQ(r.messages[1], "Failed patching the game server located at " + r.Layout().m_ServerExePath + k.tail);

    r.Seconds(30);
    EXPECT_EQ(r.steamCmd.starts.size(), 1u) << "not tried again every second";
    EXPECT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.Launches(), 0u);
    EXPECT_TRUE(r.view.startStopEnabled);
  }
}

// The pause doubles with each failure in a row: 60, 120, then 240 seconds. The first tick requests
// the start and the second runs SteamCMD, so the runs fall on seconds 2, 63, 184 and 425. The
// pause after the fourth run lasts beyond second 500, where the loop ends, so there are four runs
// and four logged pauses.
TEST(LifecycleTest, AutoStartAfterAFailedUpdateRunWaitsAGrowingPause) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.startIfNotRunning = true;
  r.steamCmd.shellResult = 2;
  std::vector<std::uint64_t> runAt;  // seconds since the test began
  const kv::DateTime begin = r.clock.NowUtc();
  for (int i = 0; i < 500; ++i) {
    // Compares the count before and after the tick, so a run is noted with the second in which it
    // was started.
    const std::size_t before = r.steamCmd.starts.size();
    r.Second();
    if (r.steamCmd.starts.size() != before) runAt.push_back((r.clock.NowUtc() - begin) / kv::kTicksPerSecond);
  }
  ASSERT_EQ(runAt.size(), 4u);
  // The pause after each failure (then one tick for the new start's update run).
  EXPECT_EQ(runAt[1] - runAt[0], 61u);
  EXPECT_EQ(runAt[2] - runAt[1], 121u);
  EXPECT_EQ(runAt[3] - runAt[2], 241u);
  EXPECT_EQ(CountLinesStartingWith(r.log.Lines(), "Auto-start waits "), 4u) << "logged once per pause";
  EXPECT_EQ(r.Launches(), 0u);

  // A server that runs again ends the waiting: the next crash is taken up at once.
  r.steamCmd.shellResult = 42;
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  // The server must be seen by a tick before it ends, since it is the sight of the running server
  // that ends the pause. The pause after the fourth failure would otherwise still hold auto-start
  // back.
  r.RunServer();
  r.Second();
  r.EndServer();
  // The failed attempts have logged this line too, so the crash is judged by the increase. The
  // increase has to come with the first tick that finds the server gone.
  const std::size_t starts = CountLines(r.log.Lines(), "Starting the game server");
  r.Second();
  EXPECT_EQ(CountLines(r.log.Lines(), "Starting the game server"), starts + 1);
}

TEST(LifecycleTest, SteamCmdThatShowsNothingNewIsEndedAndReported) {
  LifecycleRig r;
  r.InstallServer();
  r.steamCmd.screens = {"Loading Steam API...OK\n"};
  r.Start();
  r.Second();
  // The first tick starts the run and the second reads its screen. The silence is measured from
  // that screen on, so this tick has to come before the jump in time.
  r.Second();
  ASSERT_EQ(r.view.state, ServerState::Updating);
  // Moves the clock without ticking. The next tick adds one second more, finds the same screen
  // after 901 seconds and gives the run up.
  r.AdvanceSeconds(15 * 60);
  r.Second();
  // The console is ended as well as SteamCMD, and after it. A console left running would keep its
  // process in the table.
  EXPECT_EQ(r.steamCmd.ended, (std::vector<std::uint32_t>{hwtest::kSteamCmdId, hwtest::kConsoleId}));
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("SteamCMD showed nothing new for 15 minutes and was ended."), std::string::npos);
  EXPECT_EQ(r.lifecycle.StatusText(), "Failed patching the server");
  EXPECT_FALSE(r.lifecycle.IsStartPending());
  r.Seconds(5);
  EXPECT_EQ(r.Launches(), 0u);
  EXPECT_EQ(r.steamCmd.starts.size(), 1u);
  EXPECT_EQ(r.messages.size(), 1u);
}

TEST(LifecycleTest, BadModListDropsTheStart) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  r.in.settings.modList = "not a mod";
  r.Start();
  r.Second();
  // The first tick skips the update. The mod list is not looked at before the launch step in this
  // one, so the bad entry stops the start there.
  r.Second();
  EXPECT_EQ(r.Launches(), 0u);
  EXPECT_FALSE(r.lifecycle.IsStartPending());
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("Found some issues while generating the list of mods"), std::string::npos);
  EXPECT_TRUE(r.view.startStopEnabled) << "the button is free again";
  r.Second();
  EXPECT_EQ(r.Launches(), 0u);
  EXPECT_EQ(r.messages.size(), 1u);
}

// ---- Stop, after-stop work, auto-start ----

TEST(LifecycleTest, AfterStopWorkRunsOnceInTheChosenOrder) {
  struct Case {
    int script;
    bool backup;
    std::vector<std::string> order;
  };
  // The on-start setting must not run the script after a stop, so that case expects the backup
  // alone.
  const Case cases[] = {
      {kDontRunScripts, true, {"backup"}},
      {kRunScriptOnStartup, true, {"backup"}},
      {kRunScriptBeforeBackups, true, {"script", "backup"}},
      {kRunScriptAfterBackups, true, {"backup", "script"}},
      {kRunScriptBeforeBackups, false, {"script"}},
      {kDontRunScripts, false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.script << (k.backup ? " with backup" : ""));
    LifecycleRig r;
    r.InstallServer();
    // Gives the backup something to copy. Finding `game.db` below the backup folder is then the
    // proof that the backup has run.
    hwtest::PutFileAt(r.Layout().m_SavedFolder + "game.db", "saves");
    const std::filesystem::path backups = hwtest::NativePath(r.folder / "Backups");
    r.in.settings.scriptExecute = k.script;
    r.in.settings.scriptPath = "after.bat";
    r.in.settings.backupEnabled = k.backup;
    r.in.settings.backupPath = r.folder / "Backups";
    // The overload with an error code is used because the backup folder may not exist yet. Opening
    // it then sets the error, the loop body is not entered and the answer is no backup so far.
    const auto backedUp = [&] {
      std::error_code error;
      for (auto it = std::filesystem::recursive_directory_iterator(backups, error);
           !error && it != std::filesystem::recursive_directory_iterator(); ++it)
        if (it->path().filename() == "game.db") return true;
      return false;
    };
    std::vector<std::string> order;
    // The backup has no hook of its own, so its place in the order is worked out from the disk.
    // The script runner calls this before it notes itself. With the script after the backup it
    // finds the file and records "backup", "script"; with the script first it finds nothing, and
    // the call after the tick adds "backup" behind it.
    const auto noteBackup = [&] {
      if (backedUp() && std::find(order.begin(), order.end(), "backup") == order.end()) order.push_back("backup");
    };
    r.api.scriptRunner = [&](const std::string& program, const std::string&) {
      EXPECT_EQ(program, "after.bat");
      noteBackup();
      order.push_back("script");
      return hwtest::Started();
    };

    r.RunServer();
    r.Second();
    r.lifecycle.StopGameServer();
    r.Second();
    EXPECT_EQ(r.view.statusText, "Game server is shutting down");
    r.EndServer();
    r.Second();  // the after-stop work runs on the worker, then its end is applied
    noteBackup();
    EXPECT_EQ(order, k.order);
    // Further ticks show that the work is not repeated while the server stays down, and that a
    // plain stop does not turn into a start.
    r.Seconds(3);
    EXPECT_EQ(r.view.statusText, "Server is not running");
    EXPECT_EQ(r.api.scriptRuns.size(), static_cast<std::size_t>(std::count(k.order.begin(), k.order.end(), "script")));
    EXPECT_EQ(CountLinesStartingWith(r.log.Lines(), "Starting the backup to folder"), k.backup ? 1u : 0u);
    EXPECT_EQ(r.Launches(), 0u);
  }
}

TEST(LifecycleTest, NothingChangesWhileTheAfterStopWorkRuns) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.scriptExecute = kRunScriptAfterBackups;
  r.in.settings.scriptPath = "after.bat";
  r.RunServer();
  r.Second();
  // The restart request is made while the process is still in the table. It is kept through the
  // after-stop work, and the update begins on the first tick after that work's end has been
  // applied.
  r.lifecycle.RestartGameServer({kParameters, false});
  r.EndServer();
  r.Second(false);  // the work is under way
  ASSERT_EQ(r.lifecycle.State(), hw::LifecycleState::RestartAfterStop);
  EXPECT_FALSE(r.Second(false).changed);
  EXPECT_TRUE(r.steamCmd.starts.empty()) << "the update waits for the after-stop work";
  r.Drain();
  r.Second();
  EXPECT_EQ(r.steamCmd.starts.size(), 1u);
}

TEST(LifecycleTest, AfterStopScriptThatCannotStartIsReportedAndKeepsAutoStartOff) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.scriptExecute = kRunScriptBeforeBackups;
  r.in.settings.scriptPath = "\"C:\\Scripts\\after.bat\" nightly";
  r.in.settings.startIfNotRunning = true;
  r.api.scriptRunner = [](const std::string&, const std::string&) { return hwtest::NotStarted(2); };
  r.RunServer();
  r.Second();
  // A restart is pending when the script fails, and auto-start is on as well. The failure has to
  // stop both: it drops the request and marks the server as manually stopped, which is what keeps
  // auto-start from bringing it back.
  r.lifecycle.RestartGameServer({kParameters, false});
  r.EndServer();
  r.Second();
  EXPECT_EQ(r.messages, std::vector<std::string>{
                            "Failed starting the startup script 'C:\\Scripts\\after.bat' with parameters ' nightly'"});
  EXPECT_EQ(r.lifecycle.StatusText(), "Failed starting the startup script");
  EXPECT_FALSE(r.lifecycle.IsStartPending());
  EXPECT_TRUE(r.lifecycle.IsManuallyStopped());
  r.Seconds(5);
  EXPECT_EQ(r.Launches(), 0u);
}

// A start-up script that cannot be started is reported and keeps auto-start off; the launch goes
// ahead all the same.
TEST(LifecycleTest, StartupScriptThatCannotStartIsReportedButTheServerLaunches) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  r.in.settings.scriptExecute = kRunScriptOnStartup;
  r.in.settings.scriptPath = "start.bat";
  r.in.settings.startIfNotRunning = true;
  r.in.launch.runScriptOnStart = true;
  r.api.scriptRunner = [](const std::string&, const std::string&) { return hwtest::NotStarted(2); };
  r.Start();
  // The first tick skips the update. In the second the script is refused and the launch still
  // follows, so the failure text stays in the status line although the server has been launched.
  r.Seconds(2);
  EXPECT_EQ(r.messages,
            std::vector<std::string>{"Failed starting the startup script 'start.bat' with parameters ''"});
  EXPECT_EQ(r.lifecycle.StatusText(), "Failed starting the startup script");
  EXPECT_TRUE(r.lifecycle.IsManuallyStopped());
  EXPECT_EQ(r.Launches(), 1u);

  // The launched server crashes: auto-start stays off.
  r.RunServer();
  r.Second();
  r.EndServer();
  // A hundred seconds is longer than the launch grace and the first auto-start pause of 60
  // seconds, so neither of them can be the reason that nothing is launched.
  r.Seconds(100);
  EXPECT_EQ(r.Launches(), 1u);
}

TEST(LifecycleTest, CrashedServerIsStartedAgainOnceButNotAfterAStop) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  r.in.settings.startIfNotRunning = true;
  r.RunServer();
  // Auto-start is judged on a server that has been seen running and then disappears without a stop
  // request. After this crash one tick makes the request, one skips the update and one launches.
  r.Second();
  r.EndServer();  // crash
  r.Second();
  EXPECT_EQ(r.Count("Server is not running, auto-start is enabled, the server was not manually stopped: Launching "
                    "the startup procedure"),
            1u);
  r.Second();
  r.Second();
  EXPECT_EQ(r.Launches(), 1u);
  r.RunServer();
  r.Second();

  r.lifecycle.StopGameServer();
  // The stop is seen by a tick before the process ends. From then on the end of the process is
  // expected, and the auto-start line must stay at its single entry from the crash.
  r.Second();
  r.EndServer();
  r.Seconds(100);
  EXPECT_EQ(r.Launches(), 1u);
  EXPECT_EQ(r.view.statusText, "Server is not running");
  EXPECT_EQ(r.Count("Server is not running, auto-start is enabled, the server was not manually stopped: Launching "
                    "the startup procedure"),
            1u);
}

TEST(LifecycleTest, AutoStartStaysOffAfterTheBoxChangedUntilTheNextStart) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  r.in.settings.startIfNotRunning = true;
  r.RunServer();
  r.Second();
  // Sets the same mark as a real stop, but while the server runs. It has to outlast the end of the
  // process, so the crash that follows is not taken up.
  r.lifecycle.SetManuallyStopped();  // the box in the window differs from the saved setting
  r.EndServer();
  r.Seconds(100);
  EXPECT_EQ(r.Launches(), 0u);

  // The next explicit start switches auto-start back on.
  r.Start();
  r.Seconds(2);
  ASSERT_EQ(r.Launches(), 1u);
  r.RunServer();
  r.Second();
  r.EndServer();
  // Three ticks are just enough for auto-start's request, the skipped update and the launch, which
  // proves that the explicit start cleared the mark.
  r.Seconds(3);
  EXPECT_EQ(r.Launches(), 2u);
}

// ---- What the players are told ----

TEST(LifecycleTest, AnnouncedStopHappensAfterTheNoticeHasGoneOut) {
  LifecycleRig r;
  r.InstallServer();
  r.RunServer();
  r.Second();
  // Holding the worker stretches the time between the announcement and the stop, so the test can
  // look at the state in between.
  r.noticeWorker.hold = true;
  r.lifecycle.SetRestartReason("Manual Shutdown of the Game Server has been requested");
  r.lifecycle.AnnounceAndStop("Going down: {reason}");
  // Must be ignored because a stop is already waiting. The single busy notice, the single close
  // message and the single notice sent at the end all depend on that.
  r.lifecycle.AnnounceAndStop("Going down again");  // a second click while the first waits
  EXPECT_TRUE(r.lifecycle.IsShuttingDown());
  r.Second();
  EXPECT_EQ(r.view.state, ServerState::Stopping);
  EXPECT_TRUE(r.api.closeMessages.empty()) << "nothing is stopped before the notice has gone out";
  EXPECT_EQ(r.noticeWorker.BusyCount(), 1u);

  ASSERT_EQ(r.noticeWorker.RunHeld(), 1u);  // the notice goes out
  EXPECT_TRUE(r.api.closeMessages.empty()) << "the stop is the notice's completion";
  // Sending the notice and acting on it are two steps: the worker sends, and the stop runs when
  // its completion is applied here.
  r.Drain();
  EXPECT_EQ(r.api.closeMessages.size(), 1u);
  EXPECT_EQ(r.windowRefreshes, 1);
  EXPECT_EQ(r.SentNotices(),
            std::vector<std::string>{"Going down: Manual Shutdown of the Game Server has been requested"});
  const auto lines = r.log.Lines();
  // The log entry for the Discord attempt marks when the notice was handled. A failed delivery
  // must not hold up the stop; what counts is that the attempt came first.
  EXPECT_LT(IndexOfLine(lines, "SendDiscordWebhookMessage: Failed sending the message 'Going down", true),
            IndexOfLine(lines, "Shutting down the game server"));
  EXPECT_TRUE(r.lifecycle.IsManuallyStopped());
  EXPECT_FALSE(r.lifecycle.IsStartPending());
}

TEST(LifecycleTest, AnnouncedRestartHappensAfterTheNoticeHasGoneOut) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  r.RunServer();
  r.Second();
  r.noticeWorker.hold = true;
  // These parameters differ from those in `in.launch`, so the launch at the end shows that the
  // restart carries its own through the wait for the notice and for the old process to end.
  r.lifecycle.AnnounceAndRestart("Back in a minute", {"/Game/Other -MaxPlayers=8", false});
  r.Seconds(3);
  EXPECT_TRUE(r.api.closeMessages.empty());
  // The start is not requested until the notice is done. The old server is still running at this
  // point and has not been asked to close.
  EXPECT_FALSE(r.lifecycle.IsStartPending());
  r.noticeWorker.RunHeld();
  r.Drain();
  EXPECT_EQ(r.api.closeMessages.size(), 1u);
  EXPECT_TRUE(r.lifecycle.IsStartPending());
  r.EndServer();
  r.Seconds(2);
  EXPECT_EQ(r.Launches(), 1u);
  EXPECT_EQ(r.LastLaunchParameters(), "/Game/Other -MaxPlayers=8");

  const auto lines = r.log.Lines();
  const long notice = IndexOfLine(lines, "SendDiscordWebhookMessage: Failed sending the message 'Back in a minute'", true);
  // A negative index would satisfy the less-than check below, so the notice must first be shown to
  // be in the log.
  ASSERT_GE(notice, 0);
  EXPECT_LT(notice, IndexOfLine(lines, "Restarting the game server"));
  EXPECT_LT(IndexOfLine(lines, "Restarting the game server"), IndexOfLine(lines, "Shutting down the game server"));
}

// A warning moment with nobody connected restarts early: the notice first, then the restart.
TEST(LifecycleTest, EarlyRestartFollowsItsNotice) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.autoRestartMinimumUpTime = 2 * 3600 * kv::kTicksPerSecond;
  r.RunServer();
  r.Second();
  // Ten seconds are added to the longest delay, so the 600-second warning still lies ahead, 10
  // seconds from now. Without that margin it would fall due at once.
  r.lifecycle.ToggleDelayedRestart(r.in.longestWarningDelaySeconds);  // restart in 610 s
  // The rig's tick does not work out the schedule, so the test does it once by hand. The times
  // come from the rig's clock, which keeps the warning moments in step with the ticks.
  hw::RestartScheduleInputs schedule;
  schedule.warningDelays = {600 * kv::kTicksPerSecond, 300 * kv::kTicksPerSecond, 120 * kv::kTicksPerSecond};
  schedule.serverRunning = true;
  schedule.serverUptime = r.server.ServerUptime();
  schedule.nowUtc = r.clock.NowUtc();
  schedule.nowLocal = hw::LocalWallClock(schedule.nowUtc);
  r.scheduler.Compute(schedule);
  ASSERT_NE(r.scheduler.NextRestartTime(), 0u);

  r.noticeWorker.hold = true;
  // The first warning falls at 610 - 600 = 10 seconds. No player count was set, so this moment
  // leads to the early restart in place of the "Restart in 10 minutes" warning.
  r.Seconds(12);  // the first warning moment passes
  EXPECT_TRUE(r.lifecycle.IsShuttingDown());
  EXPECT_TRUE(r.api.closeMessages.empty());
  r.noticeWorker.RunHeld();
  r.Drain();
  EXPECT_EQ(r.api.closeMessages.size(), 1u);
  EXPECT_EQ(r.SentNotices(), (std::vector<std::string>{"Delayed Restart requested",
                                                       "No players are connected, initiating early shutdown."}));
  const auto lines = r.log.Lines();
  EXPECT_LT(IndexOfLine(lines, "SendDiscordWebhookMessage: Failed sending the message 'No players", true),
            IndexOfLine(lines, "Restarting the game server"));
}

// With players connected every warning goes out on its moment, and the restart comes after them.
TEST(LifecycleTest, WarningsGoOutBeforeTheScheduledRestart) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  // Connected players are what keeps the first warning moment from turning into an early restart.
  hw::TestState::SetPlayerCount(r.logMonitor, 2);
  r.RunServer();
  r.Second();
  r.lifecycle.ToggleDelayedRestart(r.in.longestWarningDelaySeconds);
  hw::RestartScheduleInputs schedule;
  schedule.warningDelays = {600 * kv::kTicksPerSecond, 300 * kv::kTicksPerSecond, 120 * kv::kTicksPerSecond};
  schedule.serverRunning = true;
  schedule.serverUptime = r.server.ServerUptime();
  schedule.nowUtc = r.clock.NowUtc();
  schedule.nowLocal = hw::LocalWallClock(schedule.nowUtc);
  r.scheduler.Compute(schedule);

  // The warnings fall due after 10, 310 and 490 seconds and the restart after 610. At 600 seconds
  // all three are out and the server must still be untouched; the 15 seconds that follow carry the
  // test past the restart.
  r.Seconds(600);
  EXPECT_TRUE(r.api.closeMessages.empty());
  r.Seconds(15);
  EXPECT_EQ(r.api.closeMessages.size(), 1u);
  EXPECT_EQ(r.SentNotices(), (std::vector<std::string>{"Delayed Restart requested", "Restart in 10 minutes",
                                                       "Restart in 5 minutes", "Restart in 2 minutes"}));
  const auto lines = r.log.Lines();
  EXPECT_EQ(CountLines(lines, "Starting the server auto-restart procedure..."), 1u);
  EXPECT_LT(IndexOfLine(lines, "SendDiscordWebhookMessage: Failed sending the message 'Restart in 2 minutes'", true),
            IndexOfLine(lines, "Restarting the game server"));
}

// Notices go out one after the other and may be slow (RCON, Discord): a restart that falls due
// while warnings are still on their way waits for them.
TEST(LifecycleTest, DueRestartWaitsForTheWarningsStillOnTheirWay) {
  LifecycleRig r;
  r.InstallServer();
  hw::TestState::SetPlayerCount(r.logMonitor, 2);
  r.RunServer();
  r.Second();
  // Set before the restart is requested, so that the request's own notice is held back too and
  // four notices are waiting when the restart falls due.
  r.noticeWorker.hold = true;
  r.lifecycle.ToggleDelayedRestart(r.in.longestWarningDelaySeconds);
  hw::RestartScheduleInputs schedule;
  schedule.warningDelays = {600 * kv::kTicksPerSecond, 300 * kv::kTicksPerSecond, 120 * kv::kTicksPerSecond};
  schedule.serverRunning = true;
  schedule.serverUptime = r.server.ServerUptime();
  schedule.nowUtc = r.clock.NowUtc();
  schedule.nowLocal = hw::LocalWallClock(schedule.nowUtc);
  r.scheduler.Compute(schedule);

  r.Seconds(615);
  // The procedure starts on time at 610 seconds and is logged once, although later ticks find it
  // still waiting. The close message is what has to be held back behind the queue.
  EXPECT_EQ(r.Count("Starting the server auto-restart procedure..."), 1u);
  EXPECT_TRUE(r.lifecycle.IsShuttingDown());
  EXPECT_TRUE(r.api.closeMessages.empty()) << "the warnings have not gone out yet";
  // Lets the held notices go in the order they were queued; the list checked below would show a
  // warning that was lost or overtaken. The stop follows when the completions are applied.
  r.noticeWorker.RunHeld();
  r.Drain();
  EXPECT_EQ(r.api.closeMessages.size(), 1u);
  EXPECT_EQ(r.SentNotices(), (std::vector<std::string>{"Delayed Restart requested", "Restart in 10 minutes",
                                                       "Restart in 5 minutes", "Restart in 2 minutes"}));
  const auto lines = r.log.Lines();
  EXPECT_LT(IndexOfLine(lines, "SendDiscordWebhookMessage: Failed sending the message 'Restart in 2 minutes'", true),
            IndexOfLine(lines, "Restarting the game server"));
}

TEST(LifecycleTest, ReadyNoticeGoesOutOnceForTheRunningServer) {
  LifecycleRig r;
  r.InstallServer();
  r.in.settings.autoUpdateStrategy = kDontUpdateOnRestart;
  r.in.notice.serverReadyMessage = "Ready: {servername}";
  r.in.notice.values.serverName = "Ashreach Test";

  // A ready line while no launch is under way and no server runs (an old log): nothing.
  r.Second();
  // The life cycle has to drop this line, not remember it. If it were kept, the notice would go
  // out as soon as the server launched below is seen.
  r.lifecycle.OnServerReadyLogged();
  EXPECT_EQ(r.lifecycle.ServerReadyCount(), 0u);

  // Named ready before the poll has found the launched process: sent once the process is seen.
  r.Start();
  r.Seconds(2);
  ASSERT_EQ(r.Launches(), 1u);
  // The line arrives while the launch is in flight, so it is remembered. The count stays at 0
  // until a tick sees the process, then goes to 1 and does not rise on later ticks.
  r.lifecycle.OnServerReadyLogged();
  EXPECT_EQ(r.lifecycle.ServerReadyCount(), 0u);
  r.RunServer();
  r.Second();
  EXPECT_EQ(r.lifecycle.ServerReadyCount(), 1u);
  r.Seconds(3);
  EXPECT_EQ(r.lifecycle.ServerReadyCount(), 1u);
  EXPECT_EQ(r.SentNotices(), std::vector<std::string>{"Ready: Ashreach Test"});

  // Named ready while it runs: at once.
  r.lifecycle.OnServerReadyLogged();
  // A second ready line counts again, and without a tick in between, because the server is already
  // known to be running.
  EXPECT_EQ(r.lifecycle.ServerReadyCount(), 2u);
}

TEST(LifecycleTest, RestartRequestFileIsHandledOncePerAppearance) {
  LifecycleRig r;
  r.InstallServer();
  // Gives the placeholder in the file's text a real value, so the password would show up in the
  // notice if that text were expanded like a template.
  r.in.notice.values.rconPassword = "secret";
  r.RunServer();
  r.Second();
  const std::string path = r.Layout().m_RequiresRestartPath;
  // The blank lines and spaces at the end must not reach the reason or the log entry, both of
  // which end with the word "updated".
  hwtest::PutFileAt(path, "Mod {rcon_password} updated\r\n\r\n  \n");
  r.lifecycle.CheckRequiresRestart(600);
  EXPECT_EQ(r.lifecycle.RestartReason(), "The server requested a restart: Mod {rcon_password} updated");
  const kv::DateTime deadline = r.scheduler.DelayedRestartTime();
  // The 600 seconds passed in plus the margin of 10, the same sum as for a delayed restart
  // requested by hand.
  EXPECT_EQ(deadline, r.clock.NowUtc() + 610 * kv::kTicksPerSecond);
  EXPECT_EQ(r.Count("Found a 'RequiresRestart.txt' file with the following content: Mod {rcon_password} updated"),
            1u);

  // Time has to pass here, or handling the file again would give the same deadline and go
  // unnoticed. Now it would move the deadline by 5 seconds.
  r.AdvanceSeconds(5);
  r.lifecycle.CheckRequiresRestart(600);  // still there: not again
  EXPECT_EQ(r.scheduler.DelayedRestartTime(), deadline);

  std::filesystem::remove(hwtest::SystemPath(path));
  // The check has to see the folder without the file once. That makes the next file a new
  // appearance; replacing the file between two checks would not show this.
  r.lifecycle.CheckRequiresRestart(600);
  // An empty file is still a request, and the reason falls back to a fixed text.
  hwtest::PutFileAt(path, "");
  r.lifecycle.CheckRequiresRestart(600);
  EXPECT_EQ(r.lifecycle.RestartReason(), "The server requested a restart: (No reason provided)");
  EXPECT_EQ(CountLinesStartingWith(r.log.Lines(), "Found a 'RequiresRestart.txt' file"), 2u);
  // The file's text goes out as the reason, never as a template.
  EXPECT_EQ(r.SentNotices(), (std::vector<std::string>{"The server requested a restart: Mod {rcon_password} updated",
                                                       "The server requested a restart: (No reason provided)"}));
  EXPECT_TRUE(hwtest::Exists(path)) << "the file is never deleted";
}

TEST(LifecycleTest, DelayedRestartIsCancelledWhenTheServerStopsForAnotherReason) {
  LifecycleRig r;
  r.InstallServer();
  r.RunServer();
  r.Second();
  r.lifecycle.ToggleDelayedRestart(600);
  ASSERT_TRUE(r.scheduler.IsDelayedRestartPending());
  EXPECT_EQ(r.lifecycle.RestartReason(), "Manual Delayed Restart requested");
  r.lifecycle.CancelDelayedRestartUnlessRunning();
  EXPECT_TRUE(r.scheduler.IsDelayedRestartPending()) << "the server runs";
  // The process is still in the table after this call. A server that has been told to stop no
  // longer counts as running here, so the cancel goes through without waiting for its end.
  r.lifecycle.StopGameServer();
  r.lifecycle.CancelDelayedRestartUnlessRunning();
  EXPECT_FALSE(r.scheduler.IsDelayedRestartPending());

  // The same call requests a restart when none is pending and aborts one that is. With the request
  // at the top that makes two "requested" notices and one "aborted"; the cancel in between told
  // the players nothing.
  r.lifecycle.ToggleDelayedRestart(600);
  r.lifecycle.ToggleDelayedRestart(600);
  EXPECT_FALSE(r.scheduler.IsDelayedRestartPending());
  EXPECT_EQ(r.SentNotices(), (std::vector<std::string>{"Delayed Restart requested", "Delayed Restart requested",
                                                       "Delayed Restart aborted"}));
}

}  // namespace
