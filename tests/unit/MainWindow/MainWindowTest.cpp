// The main window over the subsystems, as its timers and buttons drive it: the version line, the
// buttons it enables, the start/stop button's icon per state, the status line, the priority and
// processor choices, what each button tells the players, the command line built from the
// window's values, auto-start and the box that suspends it, the ready notice from the server's
// log and the restart request file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Core/Time/Clock.h"
#include "TestState.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"
#include "WindowRig.h"

namespace {

namespace win32 = kv::win32;
using hwtest::CountLines;
using hwtest::FakeProcess;

class MainWindowTest : public ::testing::Test, public hwtest::WindowRig {
 protected:
  std::size_t Count(const std::string& message) { return CountLines(log.Lines(), message); }
  void TickBoxes(std::uint64_t mask) {
    for (int i = 0; i < 8; ++i) controls->SetChecked(IDC_AFFINITY_FIRST + i, (mask >> i) & 1);
  }
  // Updates off: a start launches the installed server without SteamCMD.
  void UpdatesOff() {
    Save([](SettingsRecord& r) { r.m_AutoUpdateStrategy = kDontUpdateOnRestart; });
  }
};

// ---- The window refresh ----

TEST_F(MainWindowTest, VersionLineFollowsTheInstallation) {
  window.UpdateVersionLine();
  EXPECT_EQ(controls->GetText(IDC_VERSION_LINE),
            "No Server installed: Please click on the install button (located bottom right!)");
  server.MarkVersionStale();
  window.UpdateVersionLine();
  EXPECT_EQ(controls->GetText(IDC_VERSION_LINE), "The Server is being installed or patched");
  InstallServer();
  Second();
  hw::TestState::SetVersion(server, "51234", "0.9.2");
  window.UpdateVersionLine();
  EXPECT_EQ(controls->GetText(IDC_VERSION_LINE), "Server 51234/0.9.2 (" + ServerImage() + ")");
  const int changes = controls->Get(IDC_VERSION_LINE).textChanges;
  window.UpdateVersionLine();
  EXPECT_EQ(controls->Get(IDC_VERSION_LINE).textChanges, changes) << "an unchanged line is not set again";
}

TEST_F(MainWindowTest, RestartButtonsAndPortTestFollowTheServer) {
  InstallServer();
  window.RefreshWindow();
  EXPECT_TRUE(controls->IsEnabled(IDC_TEST_PORTS));
  EXPECT_FALSE(controls->IsEnabled(IDC_RESTART));
  EXPECT_FALSE(controls->IsEnabled(IDC_DELAYED_RESTART));
  RunServer();
  Second();
  window.RefreshWindow();
  EXPECT_FALSE(controls->IsEnabled(IDC_TEST_PORTS));
  EXPECT_TRUE(controls->IsEnabled(IDC_RESTART));
  EXPECT_TRUE(controls->IsEnabled(IDC_DELAYED_RESTART));
  EXPECT_EQ(controls->GetIcon(IDC_DELAYED_RESTART), IDI_HOURGLASS);

  Click(IDC_DELAYED_RESTART);
  EXPECT_TRUE(scheduler.IsDelayedRestartPending());
  EXPECT_EQ(scheduler.DelayedRestartTime(), clock.NowUtc() + 610 * kv::kTicksPerSecond)
      << "the longest warning (10 minutes in the window) and 10 seconds";
  EXPECT_EQ(controls->GetIcon(IDC_DELAYED_RESTART), IDI_HOURGLASS_PENDING);

  // While a stop waits for its notice, the restart buttons are off.
  noticeWorker.hold = true;
  lifecycle.AnnounceAndStop("Going down");
  window.RefreshWindow();
  EXPECT_FALSE(controls->IsEnabled(IDC_RESTART));
  EXPECT_FALSE(controls->IsEnabled(IDC_DELAYED_RESTART));
  EXPECT_FALSE(controls->IsEnabled(IDC_TEST_PORTS));

  // The server stops for another reason: the delayed restart goes with it.
  noticeWorker.RunHeld();
  window.RunCompletions();
  Second();
  window.RefreshWindow();
  EXPECT_FALSE(controls->IsEnabled(IDC_RESTART));
  EXPECT_FALSE(scheduler.IsDelayedRestartPending());
  EXPECT_EQ(controls->GetIcon(IDC_DELAYED_RESTART), IDI_HOURGLASS);
  EndServer();
  Second();
  window.RefreshWindow();
  EXPECT_TRUE(controls->IsEnabled(IDC_TEST_PORTS));
}

TEST_F(MainWindowTest, StatusBarShowsTheStatusWithCountdownAndHangNote) {
  InstallServer();
  RunServer();
  Second();
  struct Case {
    const char* restart;
    const char* zombie;
    const char* line;
  };
  const Case cases[] = {
      {"", "", "Game server is running"},
      {"Restart in 5 hours", "", "Game server is running (Restart in 5 hours)"},
      {"Skipping today's auto-restart", "Been a Zombie for 2 minutes",
       "Game server is running (Skipping today's auto-restart) - Been a Zombie for 2 minutes"},
  };
  for (const Case& k : cases) {
    hw::TestState::SetRestartStatusText(scheduler, k.restart);
    hw::TestState::SetZombieText(server, k.zombie);
    window.RefreshStatusBar();
    EXPECT_EQ(window.StatusLine(), k.line);
    EXPECT_EQ(controls->GetStatusBarParts(IDC_STATUS_BAR).back().text, k.line);
  }
}

// ---- The start/stop button ----

TEST_F(MainWindowTest, StartStopButtonShowsTheServersState) {
  Second();
  EXPECT_EQ(StartStopIcon(), IDI_INSTALL);
  EXPECT_TRUE(StartStopEnabled());
  InstallServer();
  Second();
  EXPECT_EQ(StartStopIcon(), IDI_SWITCH_OFF);
  EXPECT_TRUE(StartStopEnabled());
  RunServer();
  Second();
  EXPECT_EQ(StartStopIcon(), IDI_SWITCH_ON);
  EXPECT_TRUE(StartStopEnabled());
  lifecycle.StopGameServer();
  Second();
  EXPECT_EQ(StartStopIcon(), IDI_START_STOP_STOP);
  EXPECT_FALSE(StartStopEnabled());
  EndServer();
  Second();
  EXPECT_EQ(StartStopIcon(), IDI_SWITCH_OFF);
  EXPECT_TRUE(StartStopEnabled());

  // A start: the update run is due (the icon stays), then SteamCMD's busy animation.
  Click(IDC_START_STOP);
  Second();
  EXPECT_EQ(StartStopIcon(), IDI_SWITCH_OFF);
  EXPECT_FALSE(StartStopEnabled());
  std::vector<int> icons;
  for (int i = 0; i < 5; ++i) {
    Second();
    icons.push_back(StartStopIcon());
    EXPECT_FALSE(StartStopEnabled());
  }
  EXPECT_EQ(icons, (std::vector<int>{IDI_BUSY_1, IDI_BUSY_2, IDI_BUSY_3, IDI_BUSY_4, IDI_BUSY_1}));
  EXPECT_EQ(window.m_LogTab, hw::MainWindow::kSteamCmdTab) << "the run's log comes to the front";

  // Launching: the icon stays as it was.
  EndSteamCmd();
  Seconds(2);
  ASSERT_EQ(Launches(), 1u);
  const int launchingIcon = StartStopIcon();
  Second();
  EXPECT_EQ(StartStopIcon(), launchingIcon);
  EXPECT_FALSE(StartStopEnabled());
  RunServer();
  Second();
  EXPECT_EQ(StartStopIcon(), IDI_SWITCH_ON);
  EXPECT_TRUE(StartStopEnabled());
}

// A question runs a message loop of its own in which the timers keep firing: while it waits for
// its answer, the tick leaves the status, the button and every request as they are.
TEST_F(MainWindowTest, NothingChangesWhileAQuestionIsOpen) {
  InstallServer();
  UpdatesOff();
  Second();
  ASSERT_EQ(lifecycle.StatusText(), "Server is not running");
  RunServer();
  std::string statusInside;
  int iconInside = 0;
  onMessage = [&] {
    Seconds(3);
    statusInside = lifecycle.StatusText();
    iconInside = StartStopIcon();
  };
  (void)kv::ShowMessageBox(kv::sys::mb::kYesNo | kv::sys::mb::kIconQuestion, "a question");
  EXPECT_EQ(statusInside, "Server is not running");
  EXPECT_EQ(iconInside, IDI_SWITCH_OFF);
  Second();
  EXPECT_EQ(lifecycle.StatusText(), "Game server is running");
  EXPECT_EQ(StartStopIcon(), IDI_SWITCH_ON);

  // A start asked for just before the question waits for its answer.
  EndServer();
  Second();
  answer = kv::sys::mb::kAnswerNo;
  Click(IDC_START_STOP);
  (void)kv::ShowMessageBox(kv::sys::mb::kYesNo | kv::sys::mb::kIconQuestion, "another question");
  EXPECT_EQ(Launches(), 0u);
  onMessage = {};
  Seconds(2);
  EXPECT_EQ(Launches(), 1u);
}

// An unattended box that only informs ("Failed patching the game server ...", Steam down at
// night) holds nothing: the server that crashed meanwhile is brought back while it is open.
TEST_F(MainWindowTest, InformingBoxDoesNotHoldCrashRecovery) {
  InstallServer();
  UpdatesOff();
  Save([](SettingsRecord& r) { r.m_StartIfNotRunning = true; });
  RunServer();
  Second();
  ASSERT_EQ(lifecycle.StatusText(), "Game server is running");
  std::size_t launchesInside = 0;
  onMessage = [&] {
    EndServer();  // the server crashes while nobody answers the box
    Seconds(3);
    launchesInside = Launches();
  };
  (void)kv::ShowMessageBox(kv::sys::mb::kIconInformation, "Failed patching the game server located at X");
  EXPECT_EQ(launchesInside, 1u) << "auto-start went on while the box was open";
}

TEST_F(MainWindowTest, DisabledStartButtonIgnoresPostedClicks) {
  Click(IDC_START_STOP);
  Second();
  ASSERT_EQ(steamCmd.starts.size(), 1u);
  Second();
  ASSERT_FALSE(StartStopEnabled());
  Click(IDC_START_STOP);  // e.g. a click posted by the status page
  EXPECT_EQ(Count("Start/stop request ignored: the server is busy (SteamCMD is running updates)"), 1u);
  InstallServer();
  EndSteamCmd();
  Second();  // the poll that sees the run end still counts the server as absent
  Second();
  EXPECT_EQ(steamCmd.starts.size(), 1u);
  EXPECT_EQ(Launches(), 1u);
  Seconds(3);
  EXPECT_EQ(steamCmd.starts.size(), 1u);
  EXPECT_EQ(Launches(), 1u);
}

// The status page's start and stop reach the supervisor through the completion queue: a page
// that is out of date starts only a stopped server and stops only a running one.
TEST_F(MainWindowTest, StatusPageStartAndStopFollowTheServersState) {
  InstallServer();
  UpdatesOff();
  RunServer();
  Second();
  const auto remote = [&](hw::RemoteOperation operation) {
    ASSERT_TRUE(supervisor.Post(operation));
    window.RunCompletions();
  };
  remote(hw::RemoteOperation::Start);
  EXPECT_EQ(Count("WebStatus: START ignored: the server is running"), 1u);
  EXPECT_FALSE(lifecycle.IsShuttingDown());
  remote(hw::RemoteOperation::Stop);
  window.RunCompletions();
  EXPECT_TRUE(lifecycle.IsShuttingDown());
  EXPECT_EQ(api.closeMessages.size(), 1u);
  Second();
  EndServer();
  Seconds(2);
  remote(hw::RemoteOperation::Stop);
  EXPECT_EQ(Count("WebStatus: STOP ignored: the server is not running"), 1u);
  remote(hw::RemoteOperation::Start);
  EXPECT_TRUE(lifecycle.IsStartPending());
}

// The button acts on the server as it is at the click: a server started by hand a moment ago
// (not seen by a poll yet) is stopped, not started a second time.
TEST_F(MainWindowTest, StartStopButtonPollsBeforeItActs) {
  InstallServer();
  Second();
  ASSERT_TRUE(StartStopEnabled());
  RunServer();
  Click(IDC_START_STOP);
  window.RunCompletions();
  EXPECT_FALSE(lifecycle.IsStartPending());
  EXPECT_EQ(api.closeMessages.size(), 1u);
  EXPECT_TRUE(lifecycle.IsManuallyStopped());
}

TEST_F(MainWindowTest, RestartButtonAsksOnlyWhileTheServerRuns) {
  InstallServer();
  Click(IDC_RESTART);
  EXPECT_TRUE(messages.empty());
  RunServer();
  Second();
  answer = kv::sys::mb::kAnswerNo;
  Click(IDC_RESTART);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Are you sure you want to restart the Server?");
  window.RunCompletions();
  EXPECT_FALSE(lifecycle.IsShuttingDown());
  EXPECT_TRUE(api.closeMessages.empty());

  answer = kv::sys::mb::kAnswerYes;
  Click(IDC_RESTART);
  window.RunCompletions();
  EXPECT_TRUE(lifecycle.IsShuttingDown());
  EXPECT_TRUE(lifecycle.IsStartPending());
  EXPECT_EQ(api.closeMessages.size(), 1u);
}

// What the window's buttons and the status page tell the players, and the reason each sets.
TEST_F(MainWindowTest, ButtonsAndRequestsTellThePlayers) {
  RecordNotices();
  Save([](SettingsRecord& r) {
    r.m_AutoUpdateStrategy = kDontUpdateOnRestart;
    r.m_ServerName = "Ashreach";
  });
  InstallServer();
  RunServer();
  Second();
  std::vector<std::string> reasons;
  // The server stops and comes back.
  const auto cycle = [&] {
    window.RunCompletions();
    reasons.push_back(lifecycle.RestartReason());
    Second();
    ASSERT_TRUE(lifecycle.IsShuttingDown());
    EndServer();
    Seconds(2);
    RunServer();
    Second();
  };

  Click(IDC_SEND_MESSAGE);  // nothing typed: nothing sent
  EXPECT_TRUE(SentNotices().empty());
  controls->SetText(IDC_USER_MESSAGE, "Hello {servername}");
  Click(IDC_SEND_MESSAGE);
  EXPECT_EQ(controls->GetItemText(IDC_USER_MESSAGE, 0), "Hello {servername}") << "kept for the next time";

  Click(IDC_DELAYED_RESTART);
  EXPECT_EQ(lifecycle.RestartReason(), "Manual Delayed Restart requested");
  Click(IDC_DELAYED_RESTART);

  Click(IDC_RESTART);  // confirmed; no text of its own: the reason goes out
  cycle();
  controls->SetText(IDC_RESTARTED_MESSAGE, "Back in a minute ({reason})");
  Click(IDC_RESTART);
  cycle();
  ASSERT_TRUE(supervisor.Post(hw::RemoteOperation::Restart));
  window.RunCompletions();
  EXPECT_EQ(Count("Message Loop: MESSAGE_RESTART_SERVER"), 1u);
  cycle();

  controls->SetText(IDC_SHUTDOWN_MESSAGE, "");
  Click(IDC_START_STOP);
  window.RunCompletions();
  EXPECT_TRUE(lifecycle.IsShuttingDown());
  EXPECT_EQ(lifecycle.RestartReason(), "Manual Shutdown of the Game Server has been requested");
  EXPECT_EQ(Launches(), 3u);

  EXPECT_EQ(SentNotices(), (std::vector<std::string>{
                               "Hello Ashreach",
                               "Delayed Restart requested",
                               "Delayed Restart aborted",
                               "Manual Restart of the Game Server has been requested",
                               "Back in a minute (Manual Restart of the Game Server has been requested)",
                               "Manual Restart initiated from web status page",
                               "Manual Shutdown of the Game Server has been requested",
                           }));
  EXPECT_EQ(reasons, (std::vector<std::string>{"", "", ""})) << "the restart's start clears the reason";
}

TEST_F(MainWindowTest, ShutdownTextOfTheWindowGoesOutBeforeTheStop) {
  RecordNotices();
  Save([](SettingsRecord& r) { r.m_ServerName = "Ashreach"; });
  controls->SetText(IDC_SHUTDOWN_MESSAGE, "Closing for the night, {servername}");
  InstallServer();
  RunServer();
  Second();
  noticeWorker.hold = true;
  Click(IDC_START_STOP);
  Second();
  EXPECT_EQ(StartStopIcon(), IDI_START_STOP_STOP);
  EXPECT_TRUE(api.closeMessages.empty());
  noticeWorker.RunHeld();
  window.RunCompletions();
  EXPECT_EQ(api.closeMessages.size(), 1u);
  EXPECT_EQ(SentNotices(), std::vector<std::string>{"Closing for the night, Ashreach"});
}

// ---- The command line of a start ----

TEST_F(MainWindowTest, ParametersAreBuiltFromTheWindowsValues) {
  struct Case {
    std::string map;  // the selected map entry
    std::string extra;
    std::string multihome;  // saved
    bool allCores;
    std::string players;
    std::string expected;
  } cases[] = {
      {"Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox", "", "", false, "40",
       "/Game/Maps/TarvokSandbox/TarvokSandbox -MaxPlayers=40"},
      {"Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox", "", "", false, "",
       "/Game/Maps/TarvokSandbox/TarvokSandbox -MaxPlayers="},
      {"Morrak|/Game/DLC|x", "-log -NoSound", "192.168.1.20", true, "12",
       "/Game/DLC|x -log -NoSound -MULTIHOME=192.168.1.20 -useallavailablecores -MaxPlayers=12"},
      {"NoPath", "", "0.0.0.0", false, "8", " -MULTIHOME=0.0.0.0 -MaxPlayers=8"},
      {"A|/m", "-ini:Engine:[/Script/Engine.GameSession]:MaxPlayers=4", "", false, "4",
       "/m -ini:Engine:[/Script/Engine.GameSession]:MaxPlayers=4 -MaxPlayers=4"},
      {"A|/m", "", "192.168.1", false, "1", "/m -MaxPlayers=1"},
      {"A|/m", "", "256.1.1.1", false, "1", "/m -MaxPlayers=1"},
      {"A|/m", "", "1.2.3.4.5", false, "1", "/m -MaxPlayers=1"},
      {"A|/m", "", "1.2.3.", false, "1", "/m -MaxPlayers=1"},
      {"A|/m", "", " 1.2.3.4", false, "1", "/m -MaxPlayers=1"},
      {"A|/m", "", "010.0.0.1", false, "1", "/m -MaxPlayers=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map + " / " + c.multihome);
    controls->ClearItems(IDC_STARTUP_MAP);
    controls->AddItem(IDC_STARTUP_MAP, "Other|/Game/Other");
    controls->AddItem(IDC_STARTUP_MAP, c.map);
    controls->SetSelection(IDC_STARTUP_MAP, 1);
    controls->SetText(IDC_EXTRA_PARAMETERS, c.extra);
    controls->SetChecked(IDC_USE_ALL_CORES, c.allCores);
    controls->SetText(IDC_MAX_PLAYERS, c.players);
    settings.Record().m_MultihomeIP = c.multihome;
    window.RefreshWindow();
    EXPECT_EQ(hw::BuildServerParameters(supervisor.Inputs().launch), c.expected);
  }
}

TEST_F(MainWindowTest, StartButtonLaunchesWithTheWindowsValues) {
  InstallServer();
  UpdatesOff();
  controls->ClearItems(IDC_STARTUP_MAP);
  controls->AddItem(IDC_STARTUP_MAP, "Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox");
  controls->SetSelection(IDC_STARTUP_MAP, 0);
  controls->SetText(IDC_MAX_PLAYERS, "");  // not saved: the window's values count
  Second();
  answer = kv::sys::mb::kAnswerNo;  // start without saving
  Click(IDC_START_STOP);
  EXPECT_TRUE(lifecycle.IsStartPending());
  Seconds(2);
  ASSERT_EQ(Launches(), 1u);
  EXPECT_EQ(LastLaunchParameters(), "/Game/Maps/TarvokSandbox/TarvokSandbox -MaxPlayers=");
}

// The saved script choice decides whether the script runs before a launch; the other choices
// belong to the stop.
TEST(MainWindowScriptTest, StartupScriptRunsBeforeTheLaunchOnlyWithItsChoice) {
  for (const int choice : {kRunScriptOnStartup, kDontRunScripts, kRunScriptBeforeBackups, kRunScriptAfterBackups}) {
    SCOPED_TRACE(choice);
    hwtest::WindowRig rig;
    rig.InstallServer();
    rig.Save([choice](SettingsRecord& r) {
      r.m_AutoUpdateStrategy = kDontUpdateOnRestart;
      r.m_ScriptExecute = choice;
      r.m_ScriptPath = "start.bat";
    });
    std::size_t launchesAtScript = 99;
    rig.api.scriptRunner = [&](const std::string&, const std::string&) {
      launchesAtScript = rig.Launches();
      return hwtest::Started();
    };
    rig.Second();
    rig.Click(IDC_START_STOP);
    rig.Seconds(2);
    ASSERT_EQ(rig.Launches(), 1u);
    if (choice == kRunScriptOnStartup) {
      EXPECT_EQ(rig.api.scriptRuns, std::vector<std::string>{"start.bat|"});
      EXPECT_EQ(launchesAtScript, 0u) << "the script runs before the launch";
    } else {
      EXPECT_TRUE(rig.api.scriptRuns.empty());
    }
  }
}

// ---- Priority and processors ----

TEST_F(MainWindowTest, PriorityAndProcessorChoicesActOnTheRunningServer) {
  InstallServer();
  FakeProcess& p = RunServer();
  p.priority = win32::kAboveNormalPriorityClass;
  p.affinity = 0x5;
  Second();
  EXPECT_EQ(controls->GetSelection(IDC_PROCESS_PRIORITY), 1) << "the window adopts the server's priority";
  EXPECT_TRUE(controls->IsChecked(IDC_AFFINITY_FIRST + 0));
  EXPECT_FALSE(controls->IsChecked(IDC_AFFINITY_FIRST + 1));
  EXPECT_TRUE(controls->IsChecked(IDC_AFFINITY_FIRST + 2));
  EXPECT_FALSE(controls->IsChecked(IDC_AFFINITY_FIRST + 3));
  EXPECT_FALSE(controls->IsEnabled(IDC_AFFINITY_FIRST + 4)) << "a processor the system lacks";
  Second();
  EXPECT_TRUE(api.prioritySets.empty());
  EXPECT_TRUE(api.affinitySets.empty());

  controls->SetSelection(IDC_PROCESS_PRIORITY, 2);
  Second();
  EXPECT_EQ(api.prioritySets, std::vector<std::uint32_t>{win32::kHighPriorityClass});
  EXPECT_EQ(Count("SetPriorityClass: 8000 -> 80"), 1u);

  TickBoxes(0x6);
  Second();
  EXPECT_EQ(api.affinitySets, std::vector<std::uint64_t>{0x6});

  // Only a box of a processor the system lacks: no processor wanted, nothing applied.
  TickBoxes(0x10);
  Second();
  EXPECT_EQ(api.affinitySets.size(), 1u);

  // Raised from outside: shown, not undone.
  p.priority = win32::kNormalPriorityClass;
  p.affinity = 0x3;
  Second();
  Second();
  EXPECT_EQ(controls->GetSelection(IDC_PROCESS_PRIORITY), 0);
  EXPECT_TRUE(controls->IsChecked(IDC_AFFINITY_FIRST + 0));
  EXPECT_TRUE(controls->IsChecked(IDC_AFFINITY_FIRST + 1));
  EXPECT_FALSE(controls->IsChecked(IDC_AFFINITY_FIRST + 2));
  EXPECT_EQ(api.prioritySets.size(), 1u);
  EXPECT_EQ(api.affinitySets.size(), 1u);
}

TEST_F(MainWindowTest, StartedServerBringsItsLogToTheFrontAndAStoppedOneForgetsItsMap) {
  InstallServer();
  window.m_LogTab = hw::MainWindow::kSteamCmdTab;
  controls->SetTabSelection(IDC_LOG_TABS, hw::MainWindow::kSteamCmdTab);
  RunServer();
  Second();
  EXPECT_EQ(window.m_LogTab, hw::MainWindow::kServerLogTab);
  EXPECT_EQ(controls->GetTabSelection(IDC_LOG_TABS), hw::MainWindow::kServerLogTab);

  hw::TestState::SetRunningMapName(logMonitor, "Ashreach");
  EndServer();
  Second();
  EXPECT_EQ(logMonitor.RunningMapName(), "");
}

// ---- Auto-start ----

TEST(MainWindowAutoStartTest, ChangingTheAutoStartBoxKeepsAutoStartOffUntilTheNextStart) {
  for (const bool boxInWindow : {true, false}) {
    SCOPED_TRACE(boxInWindow);
    hwtest::WindowRig rig;
    rig.InstallServer();
    rig.Save([](SettingsRecord& r) {
      r.m_AutoUpdateStrategy = kDontUpdateOnRestart;
      r.m_StartIfNotRunning = true;
    });
    rig.controls->SetChecked(IDC_START_IF_NOT_RUNNING, boxInWindow);  // not saved
    rig.RunServer();
    rig.Second();
    rig.window.RefreshWindow();
    rig.EndServer();  // crash
    rig.Seconds(5);
    EXPECT_EQ(rig.Launches(), boxInWindow ? 1u : 0u);

    // The box back as saved: the next start switches auto-start on again.
    if (!boxInWindow) {
      rig.controls->SetChecked(IDC_START_IF_NOT_RUNNING, true);
      rig.window.RefreshWindow();
      rig.Click(IDC_START_STOP);
      rig.Seconds(2);
      ASSERT_EQ(rig.Launches(), 1u);
      rig.RunServer();
      rig.Second();
      rig.EndServer();
      rig.Seconds(3);
      EXPECT_EQ(rig.Launches(), 2u);
    }
  }
}

// ---- The server's log and files ----

// A server that names itself ready before the poll has found its process still gets its ready
// notice, once; a ready line read while no launch is under way (an old log) does not.
TEST_F(MainWindowTest, ReadyLineReadBeforeTheProcessIsSeenIsNotLost) {
  RecordNotices();
  Save([](SettingsRecord& r) {
    r.m_AutoUpdateStrategy = kDontUpdateOnRestart;
    r.m_ServerName = "Ashreach";
  });
  controls->SetText(IDC_READY_MESSAGE, "Ready: {servername}");
  InstallServer();
  const std::string logPath = Layout().m_ServerLogPath;
  hwtest::PutFileAt(logPath, "LogInit: (Engine Initialization) took 2 s\r\n" + std::string(200, 'x') + "\r\n");
  window.RefreshLogView(false);
  Second();
  EXPECT_EQ(lifecycle.ServerReadyCount(), 0u);

  Click(IDC_START_STOP);
  Seconds(2);
  ASSERT_EQ(Launches(), 1u);
  // The new server's log (shorter than the old one, so it is read afresh).
  hwtest::PutFileAt(logPath, "LogInit: Starting\r\nLogInit: (Engine Initialization) took 1 s\r\n");
  window.RefreshLogView(false);
  EXPECT_EQ(lifecycle.ServerReadyCount(), 0u);
  RunServer();
  Second();
  EXPECT_EQ(lifecycle.ServerReadyCount(), 1u);
  Second();
  window.RefreshLogView(false);
  EXPECT_EQ(lifecycle.ServerReadyCount(), 1u);
  EXPECT_EQ(SentNotices(), std::vector<std::string>{"Ready: Ashreach"});
}

TEST_F(MainWindowTest, RestartRequestFileIsHandledOnlyWhileTheServerRuns) {
  RecordNotices();
  InstallServer();
  const std::string path = Layout().m_RequiresRestartPath;
  hwtest::PutFileAt(path, "reason");
  window.RefreshWindow();
  EXPECT_FALSE(scheduler.IsDelayedRestartPending());
  EXPECT_EQ(hwtest::CountLinesStartingWith(log.Lines(), "Found a 'RequiresRestart.txt' file"), 0u);

  RunServer();
  Second();
  window.RefreshWindow();
  EXPECT_TRUE(scheduler.IsDelayedRestartPending());
  EXPECT_EQ(controls->GetIcon(IDC_DELAYED_RESTART), IDI_HOURGLASS_PENDING);
  clock.Advance(5 * kv::kTicksPerSecond);
  window.RefreshWindow();
  EXPECT_EQ(hwtest::CountLinesStartingWith(log.Lines(), "Found a 'RequiresRestart.txt' file"), 1u);
  EXPECT_EQ(SentNotices(), std::vector<std::string>{"The server requested a restart: reason"});
}

// ---- Closing ----

// Closing while the after-stop backup is written waits for it (ending the process then would
// leave half a backup); the operator may take the close back.
TEST_F(MainWindowTest, ClosingDuringABackupWaitsForIt) {
  InstallServer();
  Save([&](SettingsRecord& r) {
    r.m_AutoUpdateStrategy = kDontUpdateOnRestart;
    r.m_BackupEnabled = true;
    r.m_BackupPath = folder / "Backups";
  });
  RunServer();
  Second();
  Click(IDC_START_STOP);
  window.RunCompletions();
  EndServer();
  AdvanceSecond();
  window.Second();  // the after-stop work starts; its end is not applied yet
  ASSERT_TRUE(supervisor.IsWorkRunning());

  messages.clear();
  Click(IDM_FILE_EXIT);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Are you sure you want to close the Hostwarden?");
  EXPECT_EQ(messages[1].rfind("A backup of the game server is being written", 0), 0u) << messages[1];
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(window.IsClosePending());

  // Taken back, then asked again: it closes once the backup is done.
  Click(IDM_FILE_EXIT);
  EXPECT_FALSE(window.IsClosePending());
  Click(IDM_FILE_EXIT);
  ASSERT_TRUE(window.IsClosePending());
  Second();
  EXPECT_EQ(exits, std::vector<int>{0});

  // Without a backup under way the close is at once.
  exits.clear();
  Click(IDM_FILE_EXIT);
  EXPECT_EQ(exits, std::vector<int>{0});
}

// ---- Faults of the window mended ----

// Edits typed into an INI file's tab stay while the server's log grows; the tab shows the file
// afresh only when the file itself was read again.
TEST_F(MainWindowTest, EditsInAnIniTabAreKeptWhileTheServerLogGrows) {
  InstallServer();
  RunServer();
  Second();
  controls->SetTabSelection(IDC_LOG_TABS, hw::MainWindow::kServerSettingsTab);
  window.OnNotify(IDC_LOG_TABS, -551, nullptr);  // the tab strip's selection changed
  ASSERT_EQ(window.m_LogTab, hw::MainWindow::kServerSettingsTab);
  controls->SetText(IDC_LOG_VIEW, "[ServerSettings]\nAdminPassword=typed but not saved\n");
  const std::string logPath = Layout().m_ServerLogPath;
  for (int i = 0; i < 3; ++i) {
    hwtest::PutFileAt(logPath, "LogInit: line " + std::string(100 * (i + 1), 'x') + "\r\n");
    clock.Advance(5 * kv::kTicksPerSecond);
    window.RefreshWindow();
  }
  EXPECT_EQ(controls->GetText(IDC_LOG_VIEW), "[ServerSettings]\nAdminPassword=typed but not saved\n");
  // The log tab itself follows its file.
  controls->SetTabSelection(IDC_LOG_TABS, hw::MainWindow::kServerLogTab);
  window.OnNotify(IDC_LOG_TABS, -551, nullptr);
  EXPECT_NE(controls->GetText(IDC_LOG_VIEW).find("LogInit: line"), std::string::npos);
}

// A growing server log reaches the view as its new lines only; a log that starts over, or
// another tab, is shown whole.
TEST_F(MainWindowTest, TheLogViewIsGivenOnlyTheLinesAddedToTheLog) {
  InstallServer();
  RunServer();
  Second();
  ASSERT_EQ(window.m_LogTab, hw::MainWindow::kServerLogTab);
  const std::string logPath = Layout().m_ServerLogPath;
  std::string written;
  auto refresh = [&](const std::string& line) {
    written += line;
    hwtest::PutFileAt(logPath, written);
    clock.Advance(5 * kv::kTicksPerSecond);
    window.RefreshWindow();
  };
  refresh("LogInit: one\r\n");
  const std::string first = controls->GetText(IDC_LOG_VIEW);
  ASSERT_NE(first.find("LogInit: one"), std::string::npos);
  const int sets = controls->Get(IDC_LOG_VIEW).textChanges;
  const int appends = controls->Get(IDC_LOG_VIEW).appends;
  refresh("LogInit: two\r\n");
  refresh("LogInit: three é\r\n");
  window.RefreshWindow();  // nothing new: nothing given
  std::string expected;
  logMonitor.GetTabText(hw::MainWindow::kServerLogTab, expected);
  EXPECT_EQ(controls->GetText(IDC_LOG_VIEW), expected);
  EXPECT_NE(expected.find("LogInit: three é"), std::string::npos);
  EXPECT_EQ(controls->Get(IDC_LOG_VIEW).textChanges, sets);
  EXPECT_EQ(controls->Get(IDC_LOG_VIEW).appends, appends + 2);
  EXPECT_TRUE(controls->IsLastLineVisible(IDC_LOG_VIEW));

  // Another tab and back: each shown whole.
  controls->SetTabSelection(IDC_LOG_TABS, hw::MainWindow::kLauncherLogTab);
  window.OnNotify(IDC_LOG_TABS, -551, nullptr);
  controls->SetTabSelection(IDC_LOG_TABS, hw::MainWindow::kServerLogTab);
  window.OnNotify(IDC_LOG_TABS, -551, nullptr);
  EXPECT_EQ(controls->GetText(IDC_LOG_VIEW), expected);
  EXPECT_EQ(controls->Get(IDC_LOG_VIEW).appends, appends + 2);
  // A text that is no longer the shown one followed by more is shown whole.
  controls->SetText(IDC_LOG_VIEW, "changed behind the view's back");
  window.m_LogViewShown.hash ^= 1;
  refresh("LogInit: four\r\n");
  logMonitor.GetTabText(hw::MainWindow::kServerLogTab, expected);
  EXPECT_EQ(controls->GetText(IDC_LOG_VIEW), expected);
  EXPECT_EQ(controls->Get(IDC_LOG_VIEW).appends, appends + 2);
}

// The saved processor choice is the window's last step at creation: an adopted server moves
// onto the saved processors, and the window holds no unsaved change for them.
TEST(MainWindowStartupTest, TheSavedProcessorChoiceIsAppliedToAnAdoptedServer) {
  hwtest::WindowRig rig([](hwtest::SubsystemRig& r) {
    r.InstallServer();
    r.settings.Record().m_ServerAffinityMask = 0x3;
    r.RunServer().affinity = 0xF;  // running on every processor when the program starts
  });
  // (A fresh installation's pickers differ from its record until the first save; the processors
  // are no unsaved change.)
  const auto processorsUnsaved = [&] {
    return rig.settings.HasUnsavedChanges(rig.window.Values(), {}).Has(SettingId::ServerAffinityMask);
  };
  EXPECT_FALSE(processorsUnsaved()) << "no unsaved processor change at start-up";
  EXPECT_TRUE(rig.controls->IsChecked(IDC_AFFINITY_FIRST + 0));
  EXPECT_TRUE(rig.controls->IsChecked(IDC_AFFINITY_FIRST + 1));
  EXPECT_FALSE(rig.controls->IsChecked(IDC_AFFINITY_FIRST + 2));
  rig.Second();
  EXPECT_EQ(rig.api.affinitySets, std::vector<std::uint64_t>{0x3});
  EXPECT_FALSE(processorsUnsaved());
}

// A start from the status page while the window holds unsaved changes asks nothing on the
// server's desktop: it launches the saved settings.
TEST_F(MainWindowTest, StatusPageStartWithUnsavedChangesAsksNothing) {
  InstallServer();
  UpdatesOff();
  Second();
  controls->SetText(IDC_MAX_PLAYERS, "7");  // not saved
  Second();
  ASSERT_TRUE(controls->IsEnabled(IDC_SAVE_CHANGES));
  messages.clear();
  ASSERT_TRUE(supervisor.Post(hw::RemoteOperation::Start));
  window.RunCompletions();
  Seconds(2);
  ASSERT_EQ(Launches(), 1u);
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(LastLaunchParameters().substr(LastLaunchParameters().rfind(' ') + 1), "-MaxPlayers=40");
}

}  // namespace
