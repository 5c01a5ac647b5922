// The life cycle as the window's timers drive it: the per-second tick (state, status text,
// start/stop icon and enabling; after-stop work, update run, launch, auto-start) and the
// five-second window refresh (version line, restart buttons, restart request file, delayed
// restart), against scripted processes, a scripted SteamCMD and in-memory controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Time/Clock.h"
#include "FakeProcessApi.h"
#include "FakeSteamCmdSystem.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/MessageBox.h"

namespace {

namespace win32 = kv::win32;
using hwtest::FakeProcess;
using hwtest::FakeProcessApi;
using hwtest::FakeSteamCmdSystem;

// The server, the SteamCMD console and SteamCMD itself have different ids, so the scripted process
// tables can add and remove each one separately.
constexpr std::uint32_t kServerId = 4242;
constexpr std::uint32_t kConsoleId = 700;
constexpr std::uint32_t kSteamCmdId = 701;

// Needs the whole message to match, so a line with extra text before or after it is not counted.
std::size_t Count(const std::vector<hwtest::CapturedLine>& lines, const std::string& message) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.message == message; }));
}

// For messages whose tail varies. A message shorter than the prefix compares as different and is
// not counted.
std::size_t CountStartingWith(const std::vector<hwtest::CapturedLine>& lines, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const auto& l) { return l.message.compare(0, prefix.size(), prefix) == 0; }));
}

// Runs a Hostwarden object in a world where nothing moves by itself. RunServer, EndServer,
// InstallServer and EndSteamCmd change the scripted processes and files, and Second lets the
// program notice. Because of that, a test changes the world first and then calls Second as often
// as the program needs ticks to react.
class LifecycleTest : public ::testing::Test {
 protected:
  LifecycleTest() {
    auto controls = std::make_unique<win32::MemoryDialogControls>();
    c = controls.get();
    hw.SetControls(std::move(controls));
    hw.m_ProcessApi = &api;
    hw.m_SteamCmdSystem = &steamCmd;
    // The base folder ends in a backslash and must be set before ComputeLayout. The SteamCMD paths
    // handed to the scripted system below are read after that call.
    hw.m_BaseFolder = hwtest::ToUtf8(folder.Path()) + "\\";
    hw.m_SystemAffinityMask = hwtest::kSystemMask;
    hw.ComputeLayout();
    steamCmd.batchPath = hw.m_SteamCmdBatchPath;
    steamCmd.steamCmdImage = hw.m_SteamCmdPath;
    steamCmd.launchedConsole = kConsoleId;
    steamCmd.steamCmdId = kSteamCmdId;
    // SteamCMD appears as a child of the launched console, which is the process whose end marks
    // the end of the run.
    steamCmd.parentOfSteamCmd = kConsoleId;
    hwtest::PutFileAt(hw.m_SteamCmdPath, "program");
    // The order of the items in these three lists matters, because the tests choose an entry by
    // its index. Update strategy 0 is no update and 1 is an update on restart; script entry 2 runs
    // before backups and 3 after them.
    for (const char* item : {"Normal Priority", "Above Normal Priority", "High Priority"})
      c->AddItem(IDC_PROCESS_PRIORITY, item);
    for (const char* item : {"Don't Run Scripts", "Run .BAT on Startup", "Run .BAT before Backups", "Run .BAT after Backups"})
      c->AddItem(IDC_SCRIPT_EXECUTE, item);
    for (const char* item : {"Don't Auto-Update on Restart", "Auto-Update on Restart", "Check for Updates and Restart"})
      c->AddItem(IDC_UPDATE_STRATEGY, item);
    c->SetSelection(IDC_SCRIPT_EXECUTE, 0);
    // By default a start goes through SteamCMD. Tests that want a launch without it choose entry
    // 0.
    c->SetSelection(IDC_UPDATE_STRATEGY, 1);
    c->SetText(IDC_MAX_PLAYERS, "40");
    hw.ShowAffinityMask(hwtest::kSystemMask);
    // Records the script instead of running it and reports success.
    hw.m_RunScriptAndWait = [this](kv::WindowHandle, const std::string& program, const std::string&, std::uint32_t&) {
      events.push_back("script " + program);
      return true;
    };
    kv::SetClockForTesting([this] { return now; });
    // Stands in for the user. The text is recorded first, then onMessage runs while the box still
    // counts as open, and last the current answer is returned.
    kv::SetMessageBoxHandlerForTesting([this](const std::string& text, const std::string&, unsigned) {
      messages.push_back(text);
      if (onMessage) onMessage();
      return answer;
    });
  }
  // Both hooks are global and capture this fixture. Left in place, they would be called by later
  // tests after the fixture is gone.
  ~LifecycleTest() override {
    kv::SetClockForTesting({});
    kv::SetMessageBoxHandlerForTesting({});
  }

  // Puts the two files in place that make the server count as installed. Their content does not
  // matter here. A running program learns of them at its next poll.
  void InstallServer() {
    for (const char* relative : {"TarvokSandbox/Binaries/Win64/TarvokSandboxServer-Win64-Shipping.exe",
                                 "TarvokSandbox/Binaries/Win64/Kelvane.dll"}) {
      const std::string path = folder / (std::string("TarvokVeylDedicatedServer/") + relative);
      // In a fresh base folder none of these directories exist, so they are made before the file
      // is written.
      std::filesystem::create_directories(hwtest::NativePath(path).parent_path());
      hwtest::PutFile(path, "x");
    }
  }
  std::string ServerImage() const {
    return hw.m_ServerFolder + "TarvokSandbox\\Binaries\\Win64\\TarvokSandboxServer-Win64-Shipping.exe";
  }
  // Adds the server process with the image path of the installed server, a window that is not null
  // and a start time one hour back. The program does not know of it until the next poll.
  void RunServer() {
    FakeProcess& p = api.processes[kServerId];
    p.image = ServerImage();
    p.window = reinterpret_cast<kv::WindowHandle>(0x1234);
    p.times.creation = now - 3600 * kv::kTicksPerSecond;
  }
  void EndServer() { api.processes.erase(kServerId); }
  // The console is listed in both fakes and has to leave both, or the status poll would still see
  // the run. Clearing started keeps Second from listing it again.
  void EndSteamCmd() {
    api.otherRunning.erase(kConsoleId);
    steamCmd.running.erase(kConsoleId);
    steamCmd.started = false;
  }
  // One second of timer 1.
  void Second() {
    // The program clock and the scripted SteamCMD's millisecond clock advance together by one
    // second.
    now += kv::kTicksPerSecond;
    steamCmd.nowMs += 1000;
    // The poll goes first, so the tick acts on the state of this same second. A SteamCMD run begun
    // by the tick has its console listed afterwards, so the poll first sees it one second later.
    hw.PollServerProcess(false);
    hw.LifecycleTick();
    // The console of a started SteamCMD run is a running process for the status poll too.
    if (steamCmd.started && steamCmd.running.count(kConsoleId)) api.otherRunning.insert(kConsoleId);
  }
  // Counts the starts of the starter program. The bar after the name keeps other records out, and
  // the shipping image that RunServer uses has a different name.
  std::size_t Launches() const {
    return static_cast<std::size_t>(std::count_if(api.shellOpens.begin(), api.shellOpens.end(), [](const std::string& s) {
      return s.find("TarvokSandboxServer.exe|") != std::string::npos;
    }));
  }
  std::string Status() const { return hw.m_StatusText; }
  int Icon() const { return c->GetIcon(IDC_START_STOP); }
  bool ButtonEnabled() const { return c->IsEnabled(IDC_START_STOP); }

  // Order matters from here to hw: it holds plain pointers to api and steamCmd, so they are
  // declared before it and destroyed after it.
  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  FakeProcessApi api;
  FakeSteamCmdSystem steamCmd;
  Hostwarden hw;
  win32::MemoryDialogControls* c = nullptr;
  // A fixed start time makes the tests independent of the real clock.
  kv::DateTime now = kv::FromUnixSeconds(1'750'000'000);
  std::vector<std::string> events;
  std::vector<std::string> messages;
  std::function<void()> onMessage;
  int answer = kv::sys::mb::kAnswerYes;
};

// ---- What the tick shows ----

TEST_F(LifecycleTest, EachStateHasItsStatusIconAndButton) {
  // One row sets up a state from the flags and gives the status text, icon and button state
  // expected after a single poll and tick.
  struct Case {
    const char* name;
    bool installed, running, shuttingDown, steamCmd;
    std::uint32_t players;
    const char* status;
    int icon;
    bool enabled;
  };
  const Case cases[] = {
      {"stopped", true, false, false, false, 0, "Server is not running", IDI_SWITCH_OFF, true},
      {"not installed", false, false, false, false, 0, "The game server executable could not be located", IDI_INSTALL,
       true},
      {"running", true, true, false, false, 0, "Game server is running", IDI_SWITCH_ON, true},
      {"one player", true, true, false, false, 1, "1 player connected", IDI_SWITCH_ON, true},
      {"players", true, true, false, false, 7, "7 players connected", IDI_SWITCH_ON, true},
      {"stopping", true, true, true, false, 3, "Game server is shutting down", IDI_START_STOP_STOP, false},
      {"updating", true, false, false, true, 0, "SteamCMD is running updates", IDI_BUSY_1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Takes the server away again, both on disk and in the remembered image path, so a row does
    // not inherit the installation of the one before.
    std::filesystem::remove_all(hwtest::SystemPath(hw.m_ServerFolder));
    hw.m_ServerProcessImagePath.clear();
    EndServer();
    if (k.installed) InstallServer();
    if (k.running) RunServer();
    hw.m_ShuttingDown = k.shuttingDown;
    hw.m_PlayerCount = k.players;
    // Restarts the animation, so the updating row shows the first busy icon.
    hw.m_StatusAnimation = 0;
    hw.m_SteamCmdProcessId = k.steamCmd ? kSteamCmdId : 0;
    hw.m_SteamCmdConsoleProcessId = k.steamCmd ? kConsoleId : 0;
    // Without a running console the poll would take the SteamCMD run as finished before the tick
    // could show it.
    if (k.steamCmd) api.otherRunning.insert(kConsoleId);
    hw.m_ManuallyStopped = true;  // no auto-start here
    hw.PollServerProcess(false);
    hw.LifecycleTick();
    EXPECT_EQ(Status(), k.status);
    EXPECT_EQ(Icon(), k.icon);
    EXPECT_EQ(ButtonEnabled(), k.enabled);
    api.otherRunning.clear();
    hw.m_SteamCmdProcessId = hw.m_SteamCmdConsoleProcessId = 0;
    hw.m_ShuttingDown = false;
    // Drops any update request, so that the tick of the next row does not act on it.
    hw.m_UpdateBeforeStart = false;
  }
}

TEST_F(LifecycleTest, NothingChangesWhileAMessageBoxIsOpenOrAScriptStarts) {
  InstallServer();
  hw.m_ManuallyStopped = true;
  Second();
  ASSERT_EQ(Status(), "Server is not running");
  RunServer();
  // The poll has now found the server, so a tick would change the status. The checks below show
  // that it is held back.
  hw.PollServerProcess(false);

  hw.m_ScriptRunning = true;
  hw.LifecycleTick();
  EXPECT_EQ(Status(), "Server is not running");
  EXPECT_EQ(Icon(), IDI_SWITCH_OFF);
  hw.m_ScriptRunning = false;

  std::string statusInside;
  // Runs a tick from inside the message box handler, as a window timer can fire while a modal box
  // is open.
  onMessage = [&] {
    hw.LifecycleTick();
    statusInside = Status();
  };
  kv::ShowMessageBox(kv::sys::mb::kIconInformation, "a question");
  EXPECT_EQ(statusInside, "Server is not running");
  // Once the box is closed the same tick goes through, so the change was put off and not lost.
  hw.LifecycleTick();
  EXPECT_EQ(Status(), "Game server is running");
}

// ---- Start, update, launch ----

TEST_F(LifecycleTest, StartRunsSteamCmdThenWritesTheModListAndLaunchesOnce) {
  // A fresh base folder: nothing installed yet.
  steamCmd.screens = {"Loading Steam API...OK\n", "Loading Steam API...OK\nUpdate state (0x61) downloading\n"};
  hw.StartGameServer();
  Second();  // the update run starts
  ASSERT_EQ(steamCmd.starts.size(), 1u);
  EXPECT_FALSE(ButtonEnabled());

  std::vector<int> icons;
  // There are four busy icons, one per tick, so the fifth tick is back at the first.
  for (int i = 0; i < 5; ++i) {
    Second();
    icons.push_back(Icon());
    EXPECT_EQ(Status(), "SteamCMD is running updates");
    EXPECT_FALSE(ButtonEnabled());
  }
  EXPECT_EQ(icons, (std::vector<int>{IDI_BUSY_1, IDI_BUSY_2, IDI_BUSY_3, IDI_BUSY_4, IDI_BUSY_1}));
  // The second scripted screen repeats the first line. The output equals that screen alone, so a
  // new screen replaces the old one and is not added to it.
  EXPECT_EQ(hw.m_SteamCmdOutput, "Loading Steam API...OK\nUpdate state (0x61) downloading\n");

  // SteamCMD installs the server and closes its console.
  InstallServer();
  // The server files are in place before the run ends. Otherwise the start would go on with
  // nothing to launch.
  EndSteamCmd();
  Second();  // the poll that sees the run end still counts the server as absent
  Second();
  EXPECT_EQ(Launches(), 1u);
  EXPECT_TRUE(hwtest::Exists(hw.m_ModListPath));
  EXPECT_EQ(Count(log.Lines(), "STEAMCMD OUTPUT:\r\n------------------------\r\nLoading Steam API...OK\nUpdate state "
                               "(0x61) downloading\n------------------------"),
            1u);
  EXPECT_EQ(steamCmd.starts.size(), 1u);

  // The starter takes its time: the launch is in flight, not repeated, even with auto-start.
  hw.m_StartIfNotRunning = true;
  // Twenty seconds are well inside the launch grace period. The button stays disabled and
  // auto-start must not launch a second server.
  for (int i = 0; i < 20; ++i) {
    Second();
    EXPECT_FALSE(ButtonEnabled());
  }
  EXPECT_EQ(Launches(), 1u);
  // The process showing up ends the launch in flight, which enables the button again.
  RunServer();
  Second();
  EXPECT_EQ(Status(), "Game server is running");
  EXPECT_TRUE(ButtonEnabled());
  EXPECT_EQ(Launches(), 1u);
  EXPECT_EQ(steamCmd.starts.size(), 1u);
}

TEST_F(LifecycleTest, LaunchThatNeverShowsUpIsRetriedByAutoStartAfterTheGracePeriod) {
  InstallServer();
  hw.m_StartIfNotRunning = true;
  c->SetSelection(IDC_UPDATE_STRATEGY, 0);  // no update run
  Second();  // auto-start requests a start
  Second();  // the update is skipped
  Second();  // launch
  ASSERT_EQ(Launches(), 1u);
  // Runs one tick less than the grace period; for the 60 seconds named in the log message that is
  // 59 ticks. Writing i + 1 on the left avoids subtracting from an unsigned limit.
  for (unsigned i = 0; i + 1 < Hostwarden::kLaunchGraceSeconds; ++i) Second();
  EXPECT_EQ(Launches(), 1u);
  // Five more ticks leave room for the timeout, a new auto-start request, the skipped update and
  // the second launch.
  for (int i = 0; i < 5; ++i) Second();
  EXPECT_EQ(Launches(), 2u);
  EXPECT_EQ(Count(log.Lines(), "The launched game server was not seen running within 60 seconds"), 1u);
}

TEST_F(LifecycleTest, UpdatesOffSkipSteamCmdOnlyWhileTheServerIsInstalled) {
  c->SetSelection(IDC_UPDATE_STRATEGY, 0);
  hw.StartGameServer();
  Second();
  EXPECT_EQ(steamCmd.starts.size(), 1u) << "nothing installed: SteamCMD runs anyway";
  // A short run: over before any tick has seen it going. It is not run a second time.
  InstallServer();
  EndSteamCmd();
  Second();  // the poll that sees the run end still counts the server as absent
  Second();
  EXPECT_EQ(Launches(), 1u);

  RunServer();
  Second();
  // Now the server is installed, so the restart skips SteamCMD: the count of runs stays at 1 while
  // the launches go to 2.
  hw.RestartGameServer();
  EndServer();
  Second();
  Second();
  EXPECT_EQ(steamCmd.starts.size(), 1u);
  EXPECT_EQ(Launches(), 2u);
}

TEST_F(LifecycleTest, FailedUpdateRunIsReportedAndTriedAgain) {
  InstallServer();
  // Makes the scripted start of SteamCMD fail, so the update ends within the tick that began it.
  steamCmd.shellResult = 2;
  hw.StartGameServer();
  Second();
  EXPECT_EQ(Status(), "Failed patching the server");
  // The start is given up but the wish to update stays set, which is why the next tick tries
  // SteamCMD again and nothing is launched.
  EXPECT_FALSE(hw.m_StartPending);
  EXPECT_TRUE(hw.m_UpdateBeforeStart);
  ASSERT_EQ(messages.size(), 2u);  // the SteamCMD failure, then the patching one
  EXPECT_EQ(messages[1], "Failed patching the game server located at " + hw.m_ServerExePath);
  Second();
  EXPECT_EQ(steamCmd.starts.size(), 2u);
  EXPECT_EQ(Launches(), 0u);
}

TEST_F(LifecycleTest, BadModListDropsTheStart) {
  InstallServer();
  c->SetSelection(IDC_UPDATE_STRATEGY, 0);
  // This text cannot be turned into a mod list, which shows when the launch step tries to write
  // the list.
  hw.m_ModList = "not a mod";
  hw.StartGameServer();
  Second();
  Second();
  EXPECT_EQ(Launches(), 0u);
  EXPECT_FALSE(hw.m_StartPending);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Found some issues while generating the list of mods"), std::string::npos);
  EXPECT_TRUE(ButtonEnabled());
  // The start was dropped, not put off: a further tick neither launches nor would it ask again.
  Second();
  EXPECT_EQ(Launches(), 0u);
}

// ---- Stop, after-stop work, auto-start ----

TEST_F(LifecycleTest, AfterStopWorkRunsOnceInTheChosenOrder) {
  // Pairs an entry of the script list with the expected order of script and backup after a stop.
  struct Case {
    int script;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {0, {"backup"}},
      {2, {"script", "backup"}},
      {3, {"backup", "script"}},
  };
  InstallServer();
  c->SetText(IDC_SCRIPT_PATH, "after.bat");
  c->SetChecked(IDC_BACKUP_ON_SHUTDOWN, true);
  hw.m_BackupPath = "relative";  // refused, but the attempt is logged
  for (const Case& k : cases) {
    SCOPED_TRACE(k.script);
    c->SetSelection(IDC_SCRIPT_EXECUTE, k.script);
    events.clear();
    RunServer();
    Second();
    hw.StopGameServer();
    Second();
    EXPECT_EQ(Status(), "Game server is shutting down");
    // The captured log grows over all the cases, so each one counts from the number of backup
    // lines already there.
    const std::size_t backupsBefore = CountStartingWith(log.Lines(), "The backup folder 'relative'");
    // Finds the order from the log: if the backup line of this case is already there when the
    // script runs, the script came "after", otherwise "before".
    hw.m_RunScriptAndWait = [&](kv::WindowHandle, const std::string&, const std::string&, std::uint32_t&) {
      events.push_back(CountStartingWith(log.Lines(), "The backup folder 'relative'") > backupsBefore ? "after"
                                                                                                       : "before");
      return true;
    };
    EndServer();
    Second();
    // A second tick with the server gone must not repeat the work, so exactly one backup line is
    // expected.
    Second();
    const std::size_t backups = CountStartingWith(log.Lines(), "The backup folder 'relative'") - backupsBefore;
    EXPECT_EQ(backups, 1u);
    // Turns the recorded event into an order. With entry 2 the script sees no new backup line,
    // records "before" and gives script, backup; with entry 0 there is no event and the backup
    // stands alone.
    std::vector<std::string> order;
    if (!events.empty() && events[0] == "after") order = {"backup", "script"};
    if (!events.empty() && events[0] == "before") order = {"script", "backup"};
    if (events.empty()) order = {"backup"};
    EXPECT_EQ(order, k.order);
    EXPECT_LE(events.size(), 1u);
    EXPECT_EQ(Status(), "Server is not running");
  }
}

TEST_F(LifecycleTest, CrashedServerIsStartedAgainOnceButNotAfterTheStopButton) {
  InstallServer();
  c->SetSelection(IDC_UPDATE_STRATEGY, 0);
  hw.m_StartIfNotRunning = true;
  RunServer();
  // The server has to be seen running once before it vanishes, so that its end counts as a crash.
  Second();
  EndServer();  // crash
  Second();
  EXPECT_EQ(Count(log.Lines(), "Server is not running, auto-start is enabled, the server was not manually stopped: "
                               "Launching the startup procedure"),
            1u);
  Second();
  Second();
  EXPECT_EQ(Launches(), 1u);
  RunServer();
  Second();

  hw.StopGameServer();
  Second();
  EndServer();
  // A hundred ticks go past the 60-second launch grace as well, so no late retry may start the
  // server that was stopped by hand.
  for (int i = 0; i < 100; ++i) Second();
  EXPECT_EQ(Launches(), 1u);
  EXPECT_EQ(Status(), "Server is not running");
}

TEST_F(LifecycleTest, TogglingTheAutoStartBoxKeepsAutoStartOffUntilTheNextStart) {
  InstallServer();
  c->SetSelection(IDC_UPDATE_STRATEGY, 0);
  hw.RefreshWindow();  // the settings are loaded
  struct Case {
    bool boxInWindow;
    std::size_t launches;
  };
  // In the first case the box agrees with the saved setting and the crashed server is started
  // again. In the second they differ and it must stay down.
  for (const Case& k : {Case{true, 1u}, Case{false, 0u}}) {
    SCOPED_TRACE(k.boxInWindow);
    const std::size_t before = Launches();
    hw.m_StartIfNotRunning = true;
    hw.m_ManuallyStopped = false;
    c->SetChecked(IDC_START_IF_NOT_RUNNING, k.boxInWindow);  // not saved
    RunServer();
    Second();
    // The refresh runs while the server is up and compares the box with the setting, before the
    // crash gives auto-start its chance.
    hw.RefreshWindow();
    EndServer();
    // Enough ticks for the request, the skipped update and the launch, so a count of 0 means that
    // auto-start held back.
    for (int i = 0; i < 5; ++i) Second();
    EXPECT_EQ(Launches() - before, k.launches);
    now += 120 * kv::kTicksPerSecond;  // past the launch grace
  }
}

// ---- Buttons ----

TEST_F(LifecycleTest, StartStopButtonIsIgnoredWhileDisabled) {
  hw.StartGameServer();
  Second();
  ASSERT_EQ(steamCmd.starts.size(), 1u);
  Second();
  ASSERT_FALSE(ButtonEnabled());
  // The command reaches the handler even though the button is disabled. Had it been taken, the
  // update flag would be set and a second SteamCMD run would follow.
  hw.OnCommand(IDC_START_STOP, 0);  // e.g. a click posted by the status page
  EXPECT_FALSE(hw.m_UpdateBeforeStart);
  InstallServer();
  EndSteamCmd();
  Second();  // the poll that sees the run end still counts the server as absent
  Second();
  EXPECT_EQ(steamCmd.starts.size(), 1u);
  EXPECT_EQ(Launches(), 1u);
}

TEST_F(LifecycleTest, RestartButtonAsksOnlyWhileTheServerRuns) {
  InstallServer();
  // With no server running there is nobody to disturb, so no question is asked.
  hw.OnCommand(IDC_RESTART, 0);
  EXPECT_TRUE(messages.empty());
  RunServer();
  Second();
  answer = kv::sys::mb::kAnswerNo;
  hw.OnCommand(IDC_RESTART, 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Are you sure you want to restart the Server?");
  EXPECT_FALSE(hw.m_ShuttingDown);
  answer = kv::sys::mb::kAnswerYes;
  hw.OnCommand(IDC_RESTART, 0);
  EXPECT_TRUE(hw.m_ShuttingDown);
  EXPECT_TRUE(hw.m_StartPending);
  // The refused restart sent no close message, so the one counted here belongs to the confirmed
  // restart.
  EXPECT_EQ(api.closeMessages.size(), 1u);
}

// ---- The window refresh ----

TEST_F(LifecycleTest, VersionLineFollowsTheInstallation) {
  hw.PollServerProcess(false);
  hw.UpdateVersionLine();
  EXPECT_EQ(c->GetText(IDC_VERSION_LINE), "No Server installed: Please click on the install button (located bottom right!)");
  // With no server found, this flag alone changes the hint to install into the notice that an
  // installation is going on.
  hw.m_VersionInfoStale = true;
  hw.UpdateVersionLine();
  EXPECT_EQ(c->GetText(IDC_VERSION_LINE), "The Server is being installed or patched");
  InstallServer();
  hw.PollServerProcess(false);
  hw.m_ServerRevision = "51234";
  hw.m_ServerSnapshot = "0.9.2";
  hw.UpdateVersionLine();
  EXPECT_EQ(c->GetText(IDC_VERSION_LINE), "Server 51234/0.9.2 (" + ServerImage() + ")");
  // Counts how often the control's text was set. A second update with the same values must leave
  // the count alone.
  const int changes = c->Get(IDC_VERSION_LINE).textChanges;
  hw.UpdateVersionLine();
  EXPECT_EQ(c->Get(IDC_VERSION_LINE).textChanges, changes);
}

TEST_F(LifecycleTest, RestartButtonsAndPortTestFollowTheServer) {
  InstallServer();
  hw.RefreshWindow();
  EXPECT_TRUE(c->IsEnabled(IDC_TEST_PORTS));
  EXPECT_FALSE(c->IsEnabled(IDC_RESTART));
  EXPECT_FALSE(c->IsEnabled(IDC_DELAYED_RESTART));
  RunServer();
  Second();
  hw.RefreshWindow();
  EXPECT_FALSE(c->IsEnabled(IDC_TEST_PORTS));
  EXPECT_TRUE(c->IsEnabled(IDC_RESTART));
  EXPECT_TRUE(c->IsEnabled(IDC_DELAYED_RESTART));
  EXPECT_EQ(c->GetIcon(IDC_DELAYED_RESTART), IDI_HOURGLASS);

  // The same button requests the delayed restart and shows it as pending through its icon.
  hw.OnCommand(IDC_DELAYED_RESTART, 0);
  EXPECT_NE(hw.m_DelayedRestartTime, 0u);
  EXPECT_EQ(c->GetIcon(IDC_DELAYED_RESTART), IDI_HOURGLASS_PENDING);

  // The server stops for another reason: the delayed restart goes with it.
  hw.StopGameServer();
  Second();
  // The refresh, not the tick, updates these buttons and cancels the delayed restart, so it has to
  // follow the stop.
  hw.RefreshWindow();
  EXPECT_FALSE(c->IsEnabled(IDC_RESTART));
  EXPECT_EQ(hw.m_DelayedRestartTime, 0u);
  EXPECT_EQ(c->GetIcon(IDC_DELAYED_RESTART), IDI_HOURGLASS);
}

TEST_F(LifecycleTest, RestartRequestFileIsHandledOncePerAppearance) {
  InstallServer();
  RunServer();
  Second();
  const std::string path = hw.m_RequiresRestartPath;
  // The blank lines at the end must be cut off, and the placeholder must stay unexpanded in the
  // reason and in the log.
  hwtest::PutFileAt(path, "Mod {rcon_password} updated\r\n\r\n  \n");
  hw.RefreshWindow();
  EXPECT_EQ(hw.m_RestartReason, "The server requested a restart: Mod {rcon_password} updated");
  EXPECT_EQ(hw.m_RequiresRestartText, "Mod {rcon_password} updated");
  const kv::DateTime deadline = hw.m_DelayedRestartTime;
  // The clock has not moved since the refresh, so the deadline is exactly the longest warning
  // delay plus 10 seconds from now.
  EXPECT_EQ(deadline, now + static_cast<kv::DateTime>(hw.LongestWarningDelay() + 10) * kv::kTicksPerSecond);
  EXPECT_EQ(Count(log.Lines(), "Found a 'RequiresRestart.txt' file with the following content: Mod {rcon_password} updated"),
            1u);

  // Had the file been handled again, the deadline would have moved by these 5 seconds.
  now += 5 * kv::kTicksPerSecond;
  hw.RefreshWindow();  // still there: not again
  EXPECT_EQ(hw.m_DelayedRestartTime, deadline);

  std::filesystem::remove(hwtest::SystemPath(path));
  // This refresh has to see the file missing. That makes the next file count as a new appearance,
  // even though its path is the same.
  hw.RefreshWindow();
  hwtest::PutFileAt(path, "");
  hw.RefreshWindow();
  EXPECT_EQ(hw.m_RequiresRestartText, "(No reason provided)");
  EXPECT_EQ(CountStartingWith(log.Lines(), "Found a 'RequiresRestart.txt' file"), 2u);
}

TEST_F(LifecycleTest, RestartRequestFileIsIgnoredWhileTheServerIsDown) {
  InstallServer();
  const std::string path = hw.m_RequiresRestartPath;
  hwtest::PutFileAt(path, "reason");
  // With no server there is nothing to restart, so the file is neither logged nor turned into a
  // delayed restart.
  hw.RefreshWindow();
  EXPECT_EQ(hw.m_DelayedRestartTime, 0u);
  EXPECT_EQ(CountStartingWith(log.Lines(), "Found a 'RequiresRestart.txt' file"), 0u);
}

}  // namespace

namespace {

TEST_F(LifecycleTest, StatusBarShowsTheStatusWithCountdownAndHangNote) {
  // The first three texts go in and the last is the expected line. An empty status leaves the bar
  // empty even when a countdown is set.
  struct Case {
    const char* status;
    const char* restart;
    const char* zombie;
    const char* line;
  };
  const Case cases[] = {
      {"", "Restart in 5 hours", "", ""},
      {"Game server is running", "", "", "Game server is running"},
      {"Game server is running", "Restart in 5 hours", "", "Game server is running (Restart in 5 hours)"},
      {"2 players connected", "Skipping today's auto-restart", "Been a Zombie for 2 minutes",
       "2 players connected (Skipping today's auto-restart) - Been a Zombie for 2 minutes"},
  };
  for (const Case& k : cases) {
    hw.m_StatusText = k.status;
    hw.m_RestartStatusText = k.restart;
    hw.m_ZombieText = k.zombie;
    hw.RefreshStatusBar();
    EXPECT_EQ(c->GetText(IDC_STATUS_BAR), k.line);
  }
}

}  // namespace

namespace {

// What the window's buttons, the status page and the restart request file tell the players.
TEST_F(LifecycleTest, ButtonsAndRequestsTellThePlayers) {
  std::vector<std::string> sent;
  hw.m_RestartNoticeSender = [&](const std::string& message) {
    // Adds the restart reason as it stands at the moment of sending, which shows whether the
    // reason was set before or after the notice went out.
    sent.push_back(message + " | " + hw.m_RestartReason);
    return true;
  };
  c->SetSelection(IDC_UPDATE_STRATEGY, 0);
  InstallServer();
  RunServer();
  Second();

  hw.OnCommand(IDC_SEND_MESSAGE, 0);  // nothing typed: nothing sent
  c->SetText(IDC_USER_MESSAGE, "Hello {server_name}");
  hw.OnCommand(IDC_SEND_MESSAGE, 0);
  // The typed text is kept as the first entry of the list, with its placeholder unexpanded.
  EXPECT_EQ(c->GetItemText(IDC_USER_MESSAGE, 0), "Hello {server_name}");

  // The first press requests the delayed restart and the second aborts it. The abort notice
  // therefore goes out with the reason that the request has set.
  hw.OnCommand(IDC_DELAYED_RESTART, 0);
  hw.OnCommand(IDC_DELAYED_RESTART, 0);

  hw.OnCommand(IDC_RESTART, 0);  // confirmed; no text of its own: the reason goes out
  Second();
  EXPECT_TRUE(hw.m_ShuttingDown);
  // Completes the restart: the process ends, two ticks bring the launch, and the new process is
  // seen by the tick after it. The next restart needs the server running again.
  EndServer();
  Second();
  Second();
  RunServer();
  Second();
  // A text of its own replaces the reason in the notice, but the reason itself is still recorded,
  // as the expected list shows.
  c->SetText(IDC_RESTARTED_MESSAGE, "Back in a minute");
  hw.OnCommand(IDC_RESTART, 0);
  Second();
  EndServer();
  Second();
  Second();
  RunServer();
  Second();

  // A restart asked for by the status page comes as a window message. Its notice goes out while
  // the reason is empty.
  hw.OnAppMessage(Hostwarden::MESSAGE_RESTART_SERVER, 0, 0);
  EXPECT_TRUE(hw.m_ShuttingDown);
  EXPECT_EQ(Count(log.Lines(), "Message Loop: MESSAGE_RESTART_SERVER"), 1u);
  Second();
  EndServer();
  Second();
  Second();
  RunServer();
  Second();

  // With the shutdown text empty, the reason is sent in its place.
  c->SetText(IDC_SHUTDOWN_MESSAGE, "");
  hw.OnCommand(IDC_START_STOP, 0);
  EXPECT_TRUE(hw.m_ShuttingDown);

  const std::vector<std::string> expected = {
      "Hello {server_name} | ",
      "Delayed Restart requested | ",
      "Delayed Restart aborted | Manual Delayed Restart requested",
      "Manual Restart of the Game Server has been requested | Manual Restart of the Game Server has been requested",
      "Back in a minute | Manual Restart of the Game Server has been requested",
      "Manual Restart initiated from web status page | ",
      "Manual Shutdown of the Game Server has been requested | Manual Shutdown of the Game Server has been requested",
  };
  EXPECT_EQ(sent, expected);
}

}  // namespace

namespace {

// A server that names itself ready before the poll has found its process still gets its ready
// notice, once; a ready line read while no launch is under way (an old log) does not.
TEST_F(LifecycleTest, ReadyLineReadBeforeTheProcessIsSeenIsNotLost) {
  InstallServer();
  c->SetSelection(IDC_UPDATE_STRATEGY, 0);
  // The padding makes this old log 245 bytes long. The new one below has 62, so the next read sees
  // a shorter file and starts from its beginning.
  hwtest::PutFileAt(hw.m_ServerLogPath, "LogInit: (Engine Initialization) took 2 s\r\n" + std::string(200, 'x') + "\r\n");
  hw.RefreshLogView(false);
  Second();
  EXPECT_FALSE(hw.m_ReadyNoticePending);

  hw.StartGameServer();
  Second();
  Second();
  ASSERT_EQ(Launches(), 1u);
  // The new server's log (shorter than the old one, so it is read afresh).
  hwtest::PutFileAt(hw.m_ServerLogPath, "LogInit: Starting\r\nLogInit: (Engine Initialization) took 1 s\r\n");
  hw.RefreshLogView(false);
  // The ready line has been read during the launch, but no process is known yet, so the notice is
  // held back.
  EXPECT_EQ(hw.m_ServerReadyCount, 0u);
  RunServer();
  // The poll finds the process and the held notice goes out without any new log line.
  Second();
  EXPECT_EQ(hw.m_ServerReadyCount, 1u);
  Second();
  // Neither another tick nor another read of the same log may send the notice a second time.
  hw.RefreshLogView(false);
  EXPECT_EQ(hw.m_ServerReadyCount, 1u);
}

}  // namespace
