// The update checks from the main window, over in-memory controls with the checks' worker run by
// hand: when the background timer starts a check, one check at a time with the check button
// disabled meanwhile, a finding applied only when the owner's thread runs the result (reason,
// notice, delayed restart), the report box of the check button, the installation shared between
// the hidden app-information run and an update run, and the root file's options for the checks.
#include <gtest/gtest.h>

#include <fmt/printf.h>

#include <functional>
#include <string>
#include <vector>

#include "../Updates/FakeUpdateCheckSystem.h"
#include "Core/IO/IniFile.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/Settings/LauncherOptions.h"
#include "Tools/Hostwarden/Updates/UpdateChecker.h"
#include "TestState.h"
#include "Win32Toolbox/DebugTrace.h"
#include "WindowRig.h"

namespace {

constexpr std::uint64_t kSecond = kv::kTicksPerSecond;
constexpr unsigned kBackgroundTimer = hw::MainWindow::kBackgroundCheckTimer;
constexpr const char* kAlreadyChecking =
    "Already checking for updates: this request is ignored until the running check has finished";

// The window over the subsystems with the update checker on a worker the test runs by hand, a
// running server of the installation, "Check for Updates and Restart", the daily restart six
// hours ahead and warnings of 60, 30 and 10 seconds. SteamCMD prints build 2 of the server; no
// manifest is installed, so the server needs an update.
class UpdateCheckRig : public hwtest::WindowRig {
 public:
  UpdateCheckRig() {
    kv::SetDebugTraceSinkForTesting([](const std::string&) {});
    updateWorker.hold = true;
    supervisor.SetUpdateChecker(&checker);
    const std::uint32_t id = Layout().m_ServerAppId;
    system.appInfoOutput = fmt::sprintf(
        "Connecting anonymously to Steam Public...OK\n\"%u\"\n{\n\t\"common\"\n\t{\n\t\t\"name\"\t\t\"Server\"\n\t}\n"
        "\t\"depots\"\n\t{\n\t\t\"branches\"\n\t\t{\n\t\t\t\"public\"\n\t\t\t{\n\t\t\t\t\"buildid\"\t\t\"2\"\n"
        "\t\t\t\t\"timeupdated\"\t\t\"1700000000\"\n\t\t\t}\n\t\t}\n\t}\n}\n",
        id);
    RecordNotices();
    const std::uint64_t nowOfDay = kv::ToLocalCalendar(clock.NowUtc()).hour * 3600ULL +
                                   kv::ToLocalCalendar(clock.NowUtc()).minute * 60ULL;
    Save([&](SettingsRecord& r) {
      r.m_AutoUpdateStrategy = kCheckForUpdatesAndRestart;
      r.m_AutoRestartEnabled = true;
      r.m_AutoRestartsPerDay = 1;
      r.m_AutoRestartTime = (nowOfDay + 6 * 3600) % 86'400 * kSecond;
      r.m_AutoRestartMinimumUpTime = 0;
      r.m_WarningDelay = {60 * kSecond, 30 * kSecond, 10 * kSecond};
    });
    InstallServer();
    RunServer();
    Second();
    window.RefreshWindow();  // the restart schedule is computed
  }
  ~UpdateCheckRig() override { kv::SetDebugTraceSinkForTesting({}); }

  std::size_t Count(const std::string& line) { return hwtest::CountLines(log.Lines(), line); }
  bool CheckButtonEnabled() const { return controls->IsEnabled(IDC_CHECK_FOR_UPDATES); }

  hwtest::ManualWorker updateWorker{completions};
  hwtest::FakeUpdateCheckSystem system;
  hw::UpdateChecker checker{updateWorker, system, clock};
};

class UpdateCheckCommandsTest : public ::testing::Test, public UpdateCheckRig {};

// ---- The background check ----

TEST(UpdateCheckTimer, StartsACheckOnlyWhenEveryConditionHolds) {
  struct Case {
    const char* name;
    std::function<void(UpdateCheckRig&)> change;
    bool starts;
  };
  const Case cases[] = {
      {"every condition holds", [](UpdateCheckRig&) {}, true},
      {"the strategy shown is not the checking one",
       [](UpdateCheckRig& rig) { rig.controls->SetSelection(IDC_UPDATE_STRATEGY, kUpdateOnRestart); }, false},
      {"a delayed restart is pending", [](UpdateCheckRig& rig) { rig.Click(IDC_DELAYED_RESTART); }, false},
      {"the server does not run",
       [](UpdateCheckRig& rig) {
         rig.EndServer();
         rig.Second();
       },
       false},
      {"the longest warning does not fit before the next restart",
       [](UpdateCheckRig& rig) { rig.controls->SetTime(IDC_WARNING_DELAY_1, 7 * 3600 * kSecond); }, false},
      {"no restart schedule was ever computed",
       [](UpdateCheckRig& rig) { hw::TestState::SetSecondsToNextRestart(rig.scheduler, 0); },
       false},
  };
  for (const Case& c : cases) {
    UpdateCheckRig rig;
    c.change(rig);
    rig.window.OnTimer(kBackgroundTimer);
    EXPECT_EQ(rig.updateWorker.Submitted(), c.starts ? 1u : 0u) << c.name;
    EXPECT_EQ(rig.CheckButtonEnabled(), !c.starts) << c.name;
  }
}

TEST_F(UpdateCheckCommandsTest, AFindingIsAppliedOnTheOwnersThreadOnly) {
  const std::string before = lifecycle.RestartReason();
  window.OnTimer(kBackgroundTimer);
  ASSERT_EQ(updateWorker.Submitted(), 1u);
  EXPECT_FALSE(CheckButtonEnabled()) << "no second check while one runs";

  // Another expiry and the button while the check runs: refused, nothing started.
  window.OnTimer(kBackgroundTimer);
  Click(IDC_CHECK_FOR_UPDATES);
  EXPECT_EQ(updateWorker.Submitted(), 1u);
  EXPECT_EQ(Count(kAlreadyChecking), 2u);

  // The check ran off the owner's thread: nothing of the server's is touched until its result is
  // applied.
  ASSERT_EQ(updateWorker.RunHeld(), 1u);
  EXPECT_FALSE(scheduler.IsDelayedRestartPending());
  EXPECT_EQ(lifecycle.RestartReason(), before);
  EXPECT_TRUE(SentNotices().empty());

  const std::string reason = fmt::sprintf("Found things to update: #%u (Server)", Layout().m_ServerAppId);
  window.RunCompletions();
  EXPECT_EQ(lifecycle.RestartReason(), reason);
  EXPECT_EQ(SentNotices(), std::vector<std::string>{reason});
  ASSERT_TRUE(scheduler.IsDelayedRestartPending());
  EXPECT_EQ(scheduler.DelayedRestartTime(), clock.NowUtc() + (60 + 10) * kSecond) << "the longest warning and 10 s";
  EXPECT_EQ(controls->GetIcon(IDC_DELAYED_RESTART), IDI_HOURGLASS_PENDING);
  EXPECT_EQ(Count(fmt::sprintf("Found some elements to update: #%u (Server): Auto Restart has been started",
                               Layout().m_ServerAppId)),
            1u);
  EXPECT_TRUE(CheckButtonEnabled());
  EXPECT_TRUE(messages.empty()) << "the background check shows no report";

  // A pending delayed restart holds the next background check back.
  window.OnTimer(kBackgroundTimer);
  EXPECT_EQ(updateWorker.Submitted(), 1u);
}

TEST_F(UpdateCheckCommandsTest, NothingFoundChangesNothing) {
  system.appInfoOutput.clear();  // no app information: the server fails, and nothing is found
  window.OnTimer(kBackgroundTimer);
  updateWorker.RunHeld();
  window.RunCompletions();
  EXPECT_EQ(Count("- Did not find anything to update"), 1u);
  EXPECT_FALSE(scheduler.IsDelayedRestartPending());
  EXPECT_TRUE(SentNotices().empty());
  EXPECT_TRUE(CheckButtonEnabled());
}

// ---- The check button ----

TEST_F(UpdateCheckCommandsTest, TheButtonChecksTheModListAsShownAndReportsWhenDone) {
  hwtest::PutFileAt(Layout().m_BaseFolder + "Hostwarden.ini", "[Options]\nSteamCommunityHost=127.0.0.1:8123\n");
  ASSERT_TRUE(settings.ReloadBranchSettings());
  system.pages["https://127.0.0.1:8123/sharedfiles/filedetails/changelog/123"] =
      hwtest::FakeUpdateCheckSystem::ChangeLog("Roads &amp; Rails", "12 Jan, 2021 @ 3:45pm");
  // Typed, not saved: the check takes the box as it stands; a local pak file is not checked.
  controls->SetText(IDC_MOD_LIST, "123, C:\\Mods\\local.pak");

  Click(IDC_CHECK_FOR_UPDATES);
  EXPECT_FALSE(CheckButtonEnabled());
  EXPECT_TRUE(messages.empty()) << "the window answers while the check runs";
  Seconds(2);
  EXPECT_TRUE(messages.empty());

  updateWorker.RunHeld();
  window.RunCompletions();
  ASSERT_EQ(messages.size(), 1u);
  const std::string& text = messages[0];
  EXPECT_EQ(text.rfind("Bias: ", 0), 0u) << text;
  EXPECT_NE(text.find("\nUTC  : "), std::string::npos) << text;
  EXPECT_NE(text.find("\nLocal: "), std::string::npos) << text;
  const std::string report = fmt::sprintf(
      "\n\n#%u (Server)\nInstall=(?) (Build 0)\nUPDATE=2023.11.14 22.13.20 (Build 2)"
      "\n#123 (Roads & Rails)\nInstall=(?) UPDATE=2021.01.12 15.45.00",
      Layout().m_ServerAppId);
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), report.size())), report) << text;
  EXPECT_EQ(system.pageRequests.size(), 1u);
  EXPECT_TRUE(CheckButtonEnabled());
  // The operator's check restarts for what it found, as the background check does.
  EXPECT_TRUE(scheduler.IsDelayedRestartPending());
}

// ---- The installation: one SteamCMD at a time ----

TEST_F(UpdateCheckCommandsTest, AnUpdateRunWaitsForTheHiddenRunAndNotForTheMods) {
  controls->SetText(IDC_MOD_LIST, "123");
  window.OnTimer(kBackgroundTimer);
  ASSERT_TRUE(steamCmdRunner.IsHeldForAppInfoRun());

  bool started = false;
  steamCmdRunner.StartRun("", false, nullptr, [&](const hw::SteamCmdStartResult&) { started = true; });
  EXPECT_EQ(Count("SteamCMD is busy with the update check: the update run starts once it is done"), 1u);
  EXPECT_TRUE(steamCmdRunner.IsStarting());
  completions->RunPending();
  EXPECT_FALSE(started);

  // The hidden run is over once the server's part is done: the update run starts then, while the
  // check goes on with the mods.
  system.duringRun = [&] { EXPECT_FALSE(started); };
  updateWorker.RunHeld();
  while (completions->RunPending() > 0) {
  }
  EXPECT_FALSE(steamCmdRunner.IsHeldForAppInfoRun());
  EXPECT_TRUE(started);
  EXPECT_EQ(system.commandLines.size(), 1u);
}

TEST_F(UpdateCheckCommandsTest, AnUpdateRunUnderWayLeavesTheServerUnchecked) {
  hw::TestState::SetSteamCmdRun(steamCmdRunner, hwtest::kSteamCmdId, hwtest::kConsoleId);
  ASSERT_TRUE(steamCmdRunner.IsRunUnderWay());

  Click(IDC_CHECK_FOR_UPDATES);
  EXPECT_FALSE(steamCmdRunner.IsHeldForAppInfoRun());
  updateWorker.RunHeld();
  window.RunCompletions();
  EXPECT_TRUE(system.commandLines.empty()) << "the cache was not swapped under the update run";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(fmt::sprintf("\n#%u () [FAIL]", Layout().m_ServerAppId)), std::string::npos)
      << messages[0];
  EXPECT_FALSE(scheduler.IsDelayedRestartPending());
}

// ---- The root file's options for the checks ----

TEST(UpdateCheckOptions, CommunityHostAndShortestPeriod) {
  struct Case {
    const char* text;
    std::string host;
    unsigned shortest;
  };
  const Case cases[] = {
      {"", "steamcommunity.com", 300},
      {"SteamCommunityHost=127.0.0.1:8123\nShortestBackgroundCheckSeconds=5\n", "127.0.0.1:8123", 5},
      {"SteamCommunityHost=community.test\n", "community.test", 300},
      // Not a host with an optional port: the default.
      {"SteamCommunityHost=http://evil/\nShortestBackgroundCheckSeconds=0\n", "steamcommunity.com", 300},
      {"SteamCommunityHost=host:70000\n", "steamcommunity.com", 300},
      {"SteamCommunityHost=a b\n", "steamcommunity.com", 300},
  };
  for (const Case& c : cases) {
    kv::IniFile ini;
    ini.ParseText(std::string("[Options]\n") + c.text);
    const hw::LauncherOptions options = hw::ReadLauncherOptions(ini);
    EXPECT_EQ(options.CommunityHost(), c.host) << c.text;
    EXPECT_EQ(options.shortestBackgroundCheckSeconds, c.shortest) << c.text;
  }
}

TEST_F(UpdateCheckCommandsTest, TheShortestPeriodComesFromTheRootFile) {
  hwtest::PutFileAt(Layout().m_BaseFolder + "Hostwarden.ini", "[Options]\nShortestBackgroundCheckSeconds=10\n");
  ASSERT_TRUE(settings.ReloadBranchSettings());
  controls->SetTime(IDC_BACKGROUND_CHECK_PERIOD, 4 * kSecond);
  window.UpdateSaveButton();
  EXPECT_EQ(window.m_BackgroundCheckPeriod, 10'000u);
  EXPECT_EQ(controls->GetTime(IDC_BACKGROUND_CHECK_PERIOD), 10 * kSecond);
  controls->SetTime(IDC_BACKGROUND_CHECK_PERIOD, 30 * kSecond);
  window.UpdateSaveButton();
  EXPECT_EQ(window.m_BackgroundCheckPeriod, 30'000u);
}

}  // namespace
