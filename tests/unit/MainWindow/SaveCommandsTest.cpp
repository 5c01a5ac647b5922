// Saving from the main window, over in-memory controls and a scratch folder: "Save Changes" and
// the changes that enable it, the redeploy restart a save asks for, the question before a start
// with unsaved changes, the branch commands of the Preferences menu, Ctrl+S in the log view, the
// status icons and the background check's timer, and every field typed, saved and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "Core/Time/Clock.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/MainWindow/SettingControls.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/Settings/Settings.h"
#include "WindowRig.h"

namespace {

using D = SettingsDocument;
using hw::MainWindow;
namespace mb = kv::sys::mb;

// Clock ticks per second. The pickers work in ticks, the saved durations are in seconds and the
// background check period is in milliseconds, so the expected numbers below differ in scale.
constexpr std::uint64_t kSecond = kv::kTicksPerSecond;
// Pickers carry a date beside the time of day. Durations are compared by the remainder after whole
// days.
constexpr std::uint64_t kDay = 86'400 * kSecond;
constexpr const char* kSaveFailed =
    "Some problem occurred when trying to save the settings: Please look at the log files and report the issue.";
constexpr const char* kQuestion =
    "You have unsaved changes, starting the server without saving them will reset the values.\r\n\r\n"
    "Do you want to save your changes before starting the server?";
// Expected both in the saved map list and in the restart message, as the path the map changes
// from.
constexpr const char* kAshreachPath = "/Game/Maps/TarvokSandbox/TarvokSandbox";

// Index of a log view tab, assigned directly to m_LogTab.
constexpr int kErrorsTab = 1;

// The window over the subsystems, with the operator's edits.
class SaveRig : public hwtest::WindowRig {
 public:
  // The operator's edits, each with the notification its control sends.
  void Type(int id, const std::string& text) {
    // The text is set before the notification goes out, because the window reads the control while
    // handling it. SetText alone tells the window nothing, which one test below relies on.
    controls->SetText(id, text);
    window.OnCommand(id, MainWindow::kEditChanged);
  }
  void Tick(int id, bool checked) {
    // Notification code 0 is BN_CLICKED, what a check box sends once its state has changed.
    controls->SetChecked(id, checked);
    window.OnCommand(id, 0);
  }
  void Choose(int id, int index) {
    controls->SetSelection(id, index);
    window.OnCommand(id, MainWindow::kSelectionChanged);
  }
  void Pick(int id, std::uint64_t time) {
    // No notification data is passed, so the window has to take the new time from the control.
    controls->SetTime(id, time);
    window.OnNotify(id, MainWindow::kTimePickerChanged, nullptr);
  }
  bool SaveEnabled() const { return controls->IsEnabled(IDC_SAVE_CHANGES); }

  std::string PathOf(D document) const { return settings.Document(document).GetPath(); }
  bool Exists(D document) const { return std::filesystem::exists(hwtest::SystemPath(PathOf(document))); }
  std::string File(D document) const { return hwtest::GetFile(hwtest::ToUtf8(hwtest::SystemPath(PathOf(document)))); }
  // The line break is part of the search, so "Port=780" is not found in "Port=7800". The start of
  // the line is not checked.
  bool FileHas(D document, const std::string& line) const { return File(document).find(line + "\r\n") != std::string::npos; }

  // Saves what a fresh window shows, so that nothing differs afterwards.
  void SaveEverything() {
    // A fresh window already counts as changed, so the button can be clicked without typing
    // anything. The ASSERT leaves only this helper, not the calling test. Messages are cleared so
    // that later exact comparisons start from an empty list.
    Click(IDC_SAVE_CHANGES);
    ASSERT_FALSE(SaveEnabled());
    messages.clear();
  }
  std::size_t Count(const std::string& line) { return hwtest::CountLines(log.Lines(), line); }
  // The configuration folder of the other installation.
  std::string OtherConfigFolder() const {
    // Computes the layout with the branch flag flipped and leaves the installation alone. After a
    // switch the same call names the folder that was left.
    hw::LayoutInputs inputs = installation.Inputs();
    inputs.usePublicBetaBranch = !inputs.usePublicBetaBranch;
    return hw::ComputeLayout(inputs).m_ConfigFolder;
  }
};

// Each test gets its own rig. The question test further down builds one SaveRig per answer
// instead, so it does not use this fixture.
class SaveCommandsTest : public ::testing::Test, public SaveRig {};

// ---- "Save Changes" ----

TEST_F(SaveCommandsTest, SaveWritesWhatWasTypedAndDisablesItself) {
  EXPECT_TRUE(SaveEnabled()) << "a fresh window's pickers differ from the record's zero durations";
  EXPECT_FALSE(Exists(D::Engine));
  Type(IDC_SERVER_NAME, "Scenario Server");
  Type(IDC_GAME_PORT, "7800");
  EXPECT_EQ(controls->GetText(IDC_RAW_UDP_PORT), "7801") << "the raw port follows the game port as it is typed";
  // 4:30 is 16,200 seconds. The file is expected to hold it with one day added: 86,400 + 16,200 =
  // 102,600.
  Pick(IDC_RESTART_TIME, (4 * 3600 + 30 * 60) * kSecond);
  // (lines that earlier tests logged while nothing captured may arrive with the first capture)
  const std::size_t savesBefore = Count("Saving ini files");
  Click(IDC_SAVE_CHANGES);

  EXPECT_TRUE(FileHas(D::Engine, "ServerName=Scenario Server"));
  EXPECT_TRUE(FileHas(D::Engine, "Port=7800"));
  EXPECT_TRUE(FileHas(D::ServerSettings, "HostwardenAutoRestartTime=102600"));
  // This delay was not touched: 87,000 is one day plus 600 seconds, the ten minutes the fresh
  // window shows.
  EXPECT_TRUE(FileHas(D::ServerSettings, "HostwardenAutoRestartWarningDelay1=87000"));
  EXPECT_TRUE(FileHas(D::RootLauncher, "UsePublicBetaBranch=False"));
  // The list is written as name|path entries separated by commas, with the selected map first.
  EXPECT_TRUE(FileHas(D::Launcher, std::string("StartupMap=Ashreach|") + kAshreachPath +
                                       ",Isle of Morrak|/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak"));
  EXPECT_TRUE(FileHas(D::Game, "MaxPlayers=40"));
  EXPECT_FALSE(SaveEnabled());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Count("Saving ini files"), savesBefore + 1);
  // The record holds the typed numbers straight after the save, before any refresh reads the
  // files.
  EXPECT_EQ(settings.Record().m_GamePort, 7800);
  EXPECT_EQ(settings.Record().m_RawUdpPort, 7801);

  // The refresh reads the written files back without finding anything unsaved.
  window.RefreshWindow();
  EXPECT_FALSE(SaveEnabled());
  EXPECT_EQ(controls->GetText(IDC_SERVER_NAME), "Scenario Server");
}

TEST_F(SaveCommandsTest, SaveButtonCountsOnlyChangesThatCanBeSaved) {
  SaveEverything();
  // The name and password are long enough to be valid, so typing them back after a case below
  // gives a state without changes. The second save makes them the baseline.
  Type(IDC_SERVER_NAME, "Ten letters or more");
  Type(IDC_ADMIN_PASSWORD, "a long admin password");
  Click(IDC_SAVE_CHANGES);
  // Result 1 shows as green. The array is filled directly, so the update pass must be run by hand
  // before the icons follow.
  window.m_PortTestResults.fill(1);
  window.UpdateSaveButton();
  ASSERT_FALSE(SaveEnabled());
  ASSERT_EQ(controls->GetIcon(IDC_GAME_PORT_STATUS), IDI_LIGHT_GREEN);

  struct Case {
    int control;
    const char* text;
    bool enabled;
    bool gamePortsTested;  // the game and raw port keep their test results
  };
  // A value that cannot be saved does not enable the button, and an invalid port such as 70000
  // (the highest is 65535) does not discard test results either. The valid port comes last because
  // it drops the game and raw port results, which the earlier rows expect to find.
  const Case cases[] = {
      {IDC_SERVER_NAME, "", false, true},
      {IDC_ADMIN_PASSWORD, "abcd", false, true},
      {IDC_GAME_PORT, "70000", false, true},
      {IDC_GAME_PORT, "7800", true, false},
  };
  for (const Case& c : cases) {
    const std::string before = controls->GetText(c.control);
    Type(c.control, c.text);
    EXPECT_EQ(SaveEnabled(), c.enabled) << c.control << " " << c.text;
    EXPECT_EQ(controls->GetIcon(IDC_GAME_PORT_STATUS), c.gamePortsTested ? IDI_LIGHT_GREEN : IDI_LIGHT_GREY) << c.text;
    EXPECT_EQ(controls->GetIcon(IDC_RAW_UDP_PORT_STATUS), c.gamePortsTested ? IDI_LIGHT_GREEN : IDI_LIGHT_GREY) << c.text;
    // The query port's own number did not change, so its result survives even a new game port.
    EXPECT_EQ(controls->GetIcon(IDC_QUERY_PORT_STATUS), IDI_LIGHT_GREEN) << c.text;
    // Back to the saved text, so that the next case is judged on its own change alone.
    Type(c.control, before);
  }
}

TEST_F(SaveCommandsTest, ChangeNotificationsOfEveryKindUpdateTheButton) {
  SaveEverything();
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<void()> undo;
  };
  // Each undo must restore exactly what was saved, or the button stays enabled and spoils the
  // following cases. The time picker's undo is one day plus five minutes, the form with a day
  // added in which durations are saved.
  const Case cases[] = {
      {"edit", [&] { Type(IDC_DISCORD_NAME, "Warden"); }, [&] { Type(IDC_DISCORD_NAME, ""); }},
      {"check box", [&] { Tick(IDC_VAC, true); }, [&] { Tick(IDC_VAC, false); }},
      {"Validate Files", [&] { Tick(IDC_VALIDATE_FILES, true); }, [&] { Tick(IDC_VALIDATE_FILES, false); }},
      {"processor box", [&] { Tick(IDC_AFFINITY_FIRST + 1, false); }, [&] { Tick(IDC_AFFINITY_FIRST + 1, true); }},
      {"drop-down", [&] { Choose(IDC_SERVER_REGION, 2); }, [&] { Choose(IDC_SERVER_REGION, 0); }},
      {"map drop-down", [&] { Choose(IDC_STARTUP_MAP, 1); }, [&] { Choose(IDC_STARTUP_MAP, 0); }},
      {"time picker", [&] { Pick(IDC_WARNING_DELAY_2, 7 * 60 * kSecond); },
       [&] { Pick(IDC_WARNING_DELAY_2, 86'400 * kSecond + 5 * 60 * kSecond); }},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_TRUE(SaveEnabled()) << c.name;
    c.undo();
    EXPECT_FALSE(SaveEnabled()) << c.name;
  }
  // Notifications that are not changes leave the button alone.
  controls->SetText(IDC_SERVER_NAME, "typed but not reported");
  window.OnCommand(IDC_SERVER_NAME, 0x100);  // EN_SETFOCUS
  window.OnNotify(IDC_RESTART_TIME, -2, nullptr);  // NM_CLICK
  // The changed text is still in the control, but no change notification arrived, so nothing
  // compared it with the saved name.
  EXPECT_FALSE(SaveEnabled());
}

TEST_F(SaveCommandsTest, TheMapEntryRestartsTheServerWithItsReason) {
  SaveEverything();
  RecordNotices();
  SaveEverything();
  InstallServer();
  RunServer();
  Second();
  // Type sends the notification of a plain edit. A drop-down with an edit field reports typed text
  // with a code of its own, so that one is sent separately on the next line.
  Type(IDC_STARTUP_MAP, "Frontier|/Game/Maps/Frontier");
  window.OnCommand(IDC_STARTUP_MAP, MainWindow::kEditTextChanged);
  EXPECT_TRUE(SaveEnabled());
  Click(IDC_SAVE_CHANGES);

  // The message is a heading followed by one line per reason, each reason indented by a space and
  // ended by a line break. The same text has to reach the message box, the log and Discord.
  const std::string message = std::string(
                                  "The server needs to redeploy and restart for the following reasons:\r\n Map path "
                                  "has changed from '") +
                              kAshreachPath + "' to '/Game/Maps/Frontier'\r\n";
  EXPECT_EQ(messages, std::vector<std::string>{message});
  EXPECT_EQ(Count(message), 1u);
  EXPECT_EQ(SentNotices(), std::vector<std::string>{message}) << "Discord hears it";
  EXPECT_EQ(Count("Restarting the game server"), 1u);
  // The old server has not ended yet: a restart is a shutdown under way together with a start that
  // waits for it, so both flags are set at once.
  EXPECT_TRUE(lifecycle.IsShuttingDown());
  EXPECT_TRUE(lifecycle.IsStartPending());
  // The new map moves to the front and the former one stays in the list behind it. The drop-down
  // shows the same order.
  EXPECT_TRUE(File(D::Launcher).find("StartupMap=Frontier|/Game/Maps/Frontier,Ashreach|") != std::string::npos);
  EXPECT_EQ(controls->GetItemText(IDC_STARTUP_MAP, 0), "Frontier|/Game/Maps/Frontier");
  EXPECT_FALSE(SaveEnabled());
}

TEST_F(SaveCommandsTest, ValidateFilesRestartsAndStaysTicked) {
  SaveEverything();
  InstallServer();
  RunServer();
  Second();
  // The tick alone is a reason to restart, with no other setting changed.
  Tick(IDC_VALIDATE_FILES, true);
  Click(IDC_SAVE_CHANGES);
  EXPECT_EQ(messages, std::vector<std::string>{"The server needs to redeploy and restart for the following "
                                               "reasons:\r\n Server content need to validate\r\n"});
  EXPECT_EQ(Count("Restarting the game server"), 1u);
  // The box stays ticked after the save and no longer counts as an unsaved change.
  EXPECT_TRUE(controls->IsChecked(IDC_VALIDATE_FILES));
  EXPECT_FALSE(SaveEnabled());
}

TEST_F(SaveCommandsTest, ASaveWithoutReasonsDoesNotRestart) {
  InstallServer();
  RunServer();
  Second();
  // Neither a new name nor the BattlEye box is a reason to redeploy, so the running server is left
  // alone although both are saved.
  Type(IDC_SERVER_NAME, "Renamed");
  Tick(IDC_BATTLEYE, true);
  Click(IDC_SAVE_CHANGES);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Count("Restarting the game server"), 0u);
  EXPECT_FALSE(lifecycle.IsShuttingDown());
  EXPECT_FALSE(lifecycle.IsStartPending());
}

TEST_F(SaveCommandsTest, AFailedSaveShowsTheErrorAndKeepsTheWindow) {
  // A folder standing at the path of Game.ini makes writing that file fail, while the other files
  // can still be written.
  std::filesystem::create_directories(hwtest::SystemPath(PathOf(D::Game)));
  Type(IDC_SERVER_NAME, "Saved");
  // The RCON password belongs to Game.ini and the server name to Engine.ini, so one edit is lost
  // and the other is saved.
  Type(IDC_RCON_PASSWORD, "not saved");
  Click(IDC_SAVE_CHANGES);
  EXPECT_EQ(messages, std::vector<std::string>{kSaveFailed});
  EXPECT_EQ(controls->GetText(IDC_RCON_PASSWORD), "not saved");
  EXPECT_TRUE(SaveEnabled()) << "Game.ini does not hold what the window shows";
  // Files are saved one by one: a failure in one does not take back what was written to another.
  EXPECT_TRUE(FileHas(D::Engine, "ServerName=Saved"));
  // Only the start of the line is compared, as the rest of it is not fixed here.
  EXPECT_EQ(hwtest::CountLinesStartingWith(log.Lines(), "The settings were not saved to '" + PathOf(D::Game)), 1u);
}

// ---- The question before a start ----

TEST(SaveCommandsQuestion, StartWithUnsavedChangesAsksFirst) {
  struct Case {
    int answer;
    bool saved;
    bool started;
  };
  // Yes saves and starts, No starts without saving, and Cancel does neither.
  const Case cases[] = {{mb::kAnswerYes, true, true}, {mb::kAnswerNo, false, true}, {mb::kAnswerCancel, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // A new rig for each answer, since saved files and a pending start would otherwise carry over
    // into the next case.
    SaveRig rig;
    rig.InstallServer();
    rig.Type(IDC_SERVER_NAME, "Unsaved name");
    rig.answer = c.answer;
    rig.Click(IDC_START_STOP);
    EXPECT_EQ(rig.messages, std::vector<std::string>{kQuestion});
    // Neither file exists in a new rig, so its presence shows that this click saved.
    EXPECT_EQ(rig.Exists(D::Engine), c.saved);
    EXPECT_EQ(rig.Exists(D::RootLauncher), c.saved);
    EXPECT_EQ(rig.lifecycle.IsStartPending(), c.started);
    EXPECT_EQ(rig.SaveEnabled(), !c.saved) << "unsaved edits stay unsaved";
    EXPECT_EQ(rig.controls->GetText(IDC_SERVER_NAME), "Unsaved name");
  }
}

TEST_F(SaveCommandsTest, StartWithoutUnsavedChangesDoesNotAsk) {
  // Without this save the fresh window would count as changed and the question would appear.
  SaveEverything();
  InstallServer();
  Click(IDC_START_STOP);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(lifecycle.IsStartPending());
}

TEST_F(SaveCommandsTest, AFailedSaveBeforeAStartDoesNotStart) {
  InstallServer();
  // Nothing has to be typed, because a fresh window already has unsaved changes. The folder at the
  // path of Engine.ini makes the save after the answer Yes fail.
  std::filesystem::create_directories(hwtest::SystemPath(PathOf(D::Engine)));
  answer = mb::kAnswerYes;
  Click(IDC_START_STOP);
  // The order matters: first the question, then the error. The answer Yes does not start the
  // server once the save has failed.
  EXPECT_EQ(messages, (std::vector<std::string>{kQuestion, kSaveFailed}));
  EXPECT_FALSE(lifecycle.IsStartPending());
}

// ---- The branch commands ----

TEST_F(SaveCommandsTest, SwitchBranchAsksThenMovesToTheOtherInstallation) {
  RecordNotices();
  SaveEverything();
  Second();  // notices take the settings as the last second read them
  // Kept to check that switching back returns to exactly this folder.
  const std::string liveConfig = Layout().m_ConfigFolder;
  // Written before the switch, so that the window has something of the other installation to show.
  // Without it the name check below would prove nothing.
  hwtest::PutFileAt(OtherConfigFolder() + "Engine.ini", "[OnlineSubsystem]\r\nServerName=Beta Server\r\n");
  const std::string question =
      "Warning: 'Live' and 'Public Beta' are two separate installations of the game server with completely independent "
      "parameters.\r\n\r\nPlease confirm that you want to switch from 'Live' to 'Public Beta'";

  answer = mb::kAnswerNo;
  window.OnCommand(IDM_USE_PUBLIC_BETA, 0);
  EXPECT_EQ(messages, std::vector<std::string>{question});
  // Answering No leaves the layout as it is and sends no notice.
  EXPECT_FALSE(Layout().m_UsePublicBetaBranch);
  EXPECT_TRUE(SentNotices().empty());

  messages.clear();
  answer = mb::kAnswerYes;
  window.OnCommand(IDM_USE_PUBLIC_BETA, 0);
  EXPECT_EQ(messages, std::vector<std::string>{question});
  EXPECT_TRUE(Layout().m_UsePublicBetaBranch);
  EXPECT_NE(Layout().m_ConfigFolder, liveConfig);
  EXPECT_TRUE(FileHas(D::RootLauncher, "UsePublicBetaBranch=True"));
  EXPECT_EQ(SentNotices(), std::vector<std::string>{"The server is switching from 'Live' to 'Public Beta'"});
  EXPECT_EQ(controls->GetText(IDC_SERVER_NAME), "Beta Server") << "the other installation's files are read";
  EXPECT_TRUE(controls->IsMenuChecked(IDM_USE_PUBLIC_BETA));

  messages.clear();
  // The answer is still Yes from above. The same command switches back, so the question names the
  // two branches the other way round.
  window.OnCommand(IDM_USE_PUBLIC_BETA, 0);
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Warning: 'Live' and 'Public Beta' are two separate installations of the game server with "
                          "completely independent parameters.\r\n\r\nPlease confirm that you want to switch from "
                          "'Public Beta' to 'Live'"});
  EXPECT_FALSE(Layout().m_UsePublicBetaBranch);
  EXPECT_EQ(Layout().m_ConfigFolder, liveConfig);
  EXPECT_TRUE(FileHas(D::RootLauncher, "UsePublicBetaBranch=False"));
  EXPECT_FALSE(controls->IsMenuChecked(IDM_USE_PUBLIC_BETA));
}

TEST_F(SaveCommandsTest, SwitchingAwayFromARunningServerWaitsForItToStop) {
  RecordNotices();
  SaveEverything();
  InstallServer();
  RunServer();
  Second();
  // Holds the notice before it is sent, which makes the moment between the saved choice and the
  // shutdown visible.
  noticeWorker.hold = true;
  window.OnCommand(IDM_USE_PUBLIC_BETA, 0);
  // The choice is written to the file at once, although the layout follows only after the server
  // has stopped.
  EXPECT_TRUE(FileHas(D::RootLauncher, "UsePublicBetaBranch=True"));
  EXPECT_FALSE(Layout().m_UsePublicBetaBranch) << "the running server's installation stays until it stops";
  EXPECT_EQ(Count("Shutting down the game server"), 0u) << "the players hear it first";
  // Sending the held notice is not enough: its completion has to run on the window's side as well,
  // and only then does the shutdown begin.
  noticeWorker.RunHeld();
  window.RunCompletions();
  EXPECT_EQ(Count("Shutting down the game server"), 1u);
  // Now the process ends. After two more seconds and a refresh the window has moved to the other
  // installation.
  EndServer();
  Seconds(2);
  window.RefreshWindow();
  EXPECT_TRUE(Layout().m_UsePublicBetaBranch);
}

TEST_F(SaveCommandsTest, LiveModsOnPublicBetaIsSavedAtOnceWithoutAQuestion) {
  SaveEverything();
  // An edit left unsaved on purpose: the menu command writes its own setting and must not lose or
  // save this one.
  Type(IDC_SERVER_NAME, "Unsaved name");
  // Remembered to show that the option changes neither the Workshop nor the folders while Live is
  // in use.
  const std::uint32_t workshop = Layout().m_WorkshopAppId;
  const std::string config = Layout().m_ConfigFolder;
  window.OnCommand(IDM_LIVE_MODS_ON_PUBLIC_BETA, 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(controls->IsMenuChecked(IDM_LIVE_MODS_ON_PUBLIC_BETA));
  EXPECT_TRUE(FileHas(D::RootLauncher, "UseLiveModsOnPublicBeta=True"));
  EXPECT_TRUE(installation.Inputs().useLiveModsOnPublicBeta);
  EXPECT_EQ(Layout().m_WorkshopAppId, workshop) << "on Live the Workshop stays";
  EXPECT_EQ(Layout().m_ConfigFolder, config);
  window.RefreshWindow();
  EXPECT_EQ(controls->GetText(IDC_SERVER_NAME), "Unsaved name") << "the window keeps what it holds unsaved";
  EXPECT_TRUE(SaveEnabled());

  // The command toggles, so a second call clears the check mark and writes False.
  window.OnCommand(IDM_LIVE_MODS_ON_PUBLIC_BETA, 0);
  EXPECT_FALSE(controls->IsMenuChecked(IDM_LIVE_MODS_ON_PUBLIC_BETA));
  EXPECT_TRUE(FileHas(D::RootLauncher, "UseLiveModsOnPublicBeta=False"));
}

TEST_F(SaveCommandsTest, ReplicationCopiesTheOtherInstallationAndKeepsWhatItLacks) {
  // This installation (Live): its own values, and keys of the game's own.
  hwtest::PutFileAt(PathOf(D::Engine), "[OnlineSubsystem]\r\nServerName=Live Server\r\nBeaconPort=15000\r\n");
  // Neither this password nor GameKey has a counterpart in the other installation, so both must
  // survive the copy.
  hwtest::PutFileAt(PathOf(D::ServerSettings), "[ServerSettings]\r\nAdminPassword=live-admin\r\nGameKey=kept\r\n");
  hwtest::PutFileAt(PathOf(D::Game), "[RconPlugin]\r\nRconPort=25575\r\n");
  // The other installation (Public Beta), without a ServerSettings.ini.
  const std::string betaConfig = OtherConfigFolder();
  hwtest::PutFileAt(betaConfig + "Engine.ini", "[OnlineSubsystem]\r\nServerName=Beta Server\r\n[URL]\r\nPort=7900\r\n");
  hwtest::PutFileAt(betaConfig + "Game.ini", "[RconPlugin]\r\nRconPort=25600\r\n");
  // Brings the files just written into the window before anything is copied.
  window.RefreshWindow();
  ASSERT_EQ(controls->GetText(IDC_SERVER_NAME), "Live Server");

  answer = mb::kAnswerNo;
  // The copy runs from the other installation into the current one. The question names that
  // direction, and No changes nothing.
  window.OnCommand(IDM_REPLICATE_SETTINGS, 0);
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Warning: 'Live' and 'Public Beta' are two separate installations of the game server with "
                          "completely independent parameters.\r\n\r\nPlease confirm that you want to copy the settings "
                          "from 'Public Beta' into 'Live'"});
  EXPECT_TRUE(FileHas(D::Engine, "ServerName=Live Server"));

  answer = mb::kAnswerYes;
  window.OnCommand(IDM_REPLICATE_SETTINGS, 0);
  // Copying the settings does not switch the branch.
  EXPECT_FALSE(Layout().m_UsePublicBetaBranch);
  EXPECT_TRUE(FileHas(D::Engine, "ServerName=Beta Server"));
  EXPECT_TRUE(FileHas(D::Engine, "Port=7900"));
  EXPECT_TRUE(FileHas(D::Engine, "BeaconPort=15000")) << "the destination's other keys stay";
  EXPECT_TRUE(FileHas(D::Game, "RconPort=25600"));
  EXPECT_TRUE(FileHas(D::ServerSettings, "AdminPassword=live-admin")) << "no source file: the destination's values";
  EXPECT_TRUE(FileHas(D::ServerSettings, "GameKey=kept"));
  EXPECT_TRUE(FileHas(D::RootLauncher, "UsePublicBetaBranch=False"));
  EXPECT_FALSE(std::filesystem::exists(hwtest::SystemPath(betaConfig + "ServerSettings.ini"))) << "the source is only read";
  // The whole text is compared, so even a reordered or added key in the source would show.
  EXPECT_EQ(hwtest::GetFile(hwtest::ToUtf8(hwtest::SystemPath(betaConfig + "Engine.ini"))),
            "[OnlineSubsystem]\r\nServerName=Beta Server\r\n[URL]\r\nPort=7900\r\n");
  EXPECT_EQ(controls->GetText(IDC_SERVER_NAME), "Beta Server");
  EXPECT_EQ(controls->GetText(IDC_GAME_PORT), "7900");
  // The record agrees with the files after the copy, including the value that the source lacked.
  EXPECT_EQ(settings.Record().m_AdminPassword, "live-admin");
}

// ---- Ctrl+S in the log view ----

TEST_F(SaveCommandsTest, CtrlSSavesOnlyTheIniTabs) {
  SaveEverything();
  // This is a whole Engine.ini and not an addition to one: saving the tab replaces the file with
  // it.
  const std::string typed = "[OnlineSubsystem]\r\nServerName=Typed in the view\r\n";
  std::vector<std::string> before;
  for (D document : {D::Launcher, D::Engine, D::ServerSettings, D::Game}) before.push_back(File(document));
  // The logs, the SteamCMD output and the program's own log are not INI files.
  for (int tab : {MainWindow::kServerLogTab, kErrorsTab, MainWindow::kPlayersTab, 3, 4, MainWindow::kSteamCmdTab,
                  MainWindow::kLauncherLogTab}) {
    // The tab index is set directly and the view is given INI text, so a save that ignored the tab
    // would write that text into one of the four files compared below.
    window.m_LogTab = tab;
    controls->SetText(IDC_LOG_VIEW, typed);
    window.OnCommand(IDM_LOG_VIEW_SAVE, 0);
  }
  std::vector<std::string> after;
  for (D document : {D::Launcher, D::Engine, D::ServerSettings, D::Game}) after.push_back(File(document));
  EXPECT_EQ(after, before);
  EXPECT_TRUE(messages.empty());

  // The Engine tab: the view's text is the file, and it comes in as an outside edit would.
  window.m_LogTab = MainWindow::kEngineTab;
  controls->SetText(IDC_LOG_VIEW, typed);
  window.OnCommand(IDM_LOG_VIEW_SAVE, 0);
  // Exact equality: keys that the earlier save had written and the view does not show are gone
  // from the file.
  EXPECT_EQ(File(D::Engine), typed);
  EXPECT_EQ(settings.Record().m_ServerName, "Typed in the view");
  EXPECT_EQ(controls->GetText(IDC_SERVER_NAME), "Typed in the view");
  EXPECT_EQ(controls->GetText(IDC_LOG_VIEW), typed);
  // The window took its values from the file just written, so there is nothing left to save.
  EXPECT_FALSE(SaveEnabled());
}

// ---- The change-detection pass ----

TEST_F(SaveCommandsTest, StatusIconsFollowWhatIsTyped) {
  struct Case {
    int edit;
    const char* text;
    int statusControl;
    int icon;
  };
  // The rows run in order on one window, each replacing the text before it. They sit on the
  // limits: four letters of admin password are red, five amber and ten green, while a tick rate of
  // 19 is amber, 20 green, 1000 amber and 1001 red. An empty server password is only amber, but an
  // empty name is red.
  const Case cases[] = {
      {IDC_SERVER_NAME, "", IDC_SERVER_NAME_STATUS, IDI_LIGHT_RED},
      {IDC_SERVER_NAME, "Short", IDC_SERVER_NAME_STATUS, IDI_LIGHT_AMBER},
      {IDC_SERVER_NAME, "Long enough", IDC_SERVER_NAME_STATUS, IDI_LIGHT_GREEN},
      {IDC_SERVER_PASSWORD, "", IDC_SERVER_PASSWORD_STATUS, IDI_LIGHT_AMBER},
      {IDC_SERVER_PASSWORD, "0123456789", IDC_SERVER_PASSWORD_STATUS, IDI_LIGHT_GREEN},
      {IDC_ADMIN_PASSWORD, "abcd", IDC_ADMIN_PASSWORD_STATUS, IDI_LIGHT_RED},
      {IDC_ADMIN_PASSWORD, "abcde", IDC_ADMIN_PASSWORD_STATUS, IDI_LIGHT_AMBER},
      {IDC_ADMIN_PASSWORD, "abcdefghij", IDC_ADMIN_PASSWORD_STATUS, IDI_LIGHT_GREEN},
      {IDC_MAX_PLAYERS, "30", IDC_MAX_PLAYERS_STATUS, IDI_LIGHT_GREEN},
      {IDC_MAX_PLAYERS, "45", IDC_MAX_PLAYERS_STATUS, IDI_LIGHT_AMBER},
      {IDC_MAX_PLAYERS, "80", IDC_MAX_PLAYERS_STATUS, IDI_LIGHT_RED},
      {IDC_MAX_PLAYERS, "0", IDC_MAX_PLAYERS_STATUS, IDI_LIGHT_RED},
      {IDC_MAX_TICK_RATE, "20", IDC_MAX_TICK_RATE_STATUS, IDI_LIGHT_GREEN},
      {IDC_MAX_TICK_RATE, "19", IDC_MAX_TICK_RATE_STATUS, IDI_LIGHT_AMBER},
      {IDC_MAX_TICK_RATE, "1000", IDC_MAX_TICK_RATE_STATUS, IDI_LIGHT_AMBER},
      {IDC_MAX_TICK_RATE, "1001", IDC_MAX_TICK_RATE_STATUS, IDI_LIGHT_RED},
      {IDC_MOD_LIST, "123,456", IDC_MOD_LIST_STATUS, IDI_LIGHT_GREEN},
      {IDC_MOD_LIST, "not a mod", IDC_MOD_LIST_STATUS, IDI_LIGHT_RED},
  };
  for (const Case& c : cases) {
    Type(c.edit, c.text);
    EXPECT_EQ(controls->GetIcon(c.statusControl), c.icon) << c.edit << " '" << c.text << "'";
  }
  // Grey while the box is off, red when it is ticked without an address, green once a valid
  // address is typed.
  EXPECT_EQ(controls->GetIcon(IDC_MULTIHOME_STATUS), IDI_LIGHT_GREY);
  Tick(IDC_MULTIHOME, true);
  EXPECT_EQ(controls->GetIcon(IDC_MULTIHOME_STATUS), IDI_LIGHT_RED);
  Type(IDC_MULTIHOME_IP, "192.168.1.20");
  EXPECT_EQ(controls->GetIcon(IDC_MULTIHOME_STATUS), IDI_LIGHT_GREEN);
  for (int status : {IDC_GAME_PORT_STATUS, IDC_RAW_UDP_PORT_STATUS, IDC_QUERY_PORT_STATUS, IDC_RCON_PORT_STATUS,
                     IDC_WEB_PAGE_PORT_STATUS})
    EXPECT_EQ(controls->GetIcon(status), IDI_LIGHT_GREY) << "no port test yet";
  // The first three results are for the game, raw and query port, and the last is for the web
  // page. 0 shows grey, 1 green, and both 2 and 3 red.
  window.m_PortTestResults = {1, 2, 0, 1, 3};
  window.UpdateSaveButton();
  EXPECT_EQ(controls->GetIcon(IDC_GAME_PORT_STATUS), IDI_LIGHT_GREEN);
  EXPECT_EQ(controls->GetIcon(IDC_RAW_UDP_PORT_STATUS), IDI_LIGHT_RED);
  EXPECT_EQ(controls->GetIcon(IDC_QUERY_PORT_STATUS), IDI_LIGHT_GREY);
  EXPECT_EQ(controls->GetIcon(IDC_WEB_PAGE_PORT_STATUS), IDI_LIGHT_RED);

  // While the ports are tested, the raw port stays as it is.
  window.m_PortTestRunning = true;
  // With a test running, the raw port keeps 7778 instead of following to 7901.
  Type(IDC_GAME_PORT, "7900");
  EXPECT_EQ(controls->GetText(IDC_RAW_UDP_PORT), "7778");
  window.m_PortTestRunning = false;
  // Nothing new is typed here: the next update pass alone brings the raw port to 7900 + 1.
  window.UpdateSaveButton();
  EXPECT_EQ(controls->GetText(IDC_RAW_UDP_PORT), "7901");
}

TEST_F(SaveCommandsTest, BackgroundCheckPeriodFollowsItsPicker) {
  // In milliseconds: 300,000 is five minutes.
  EXPECT_EQ(window.m_BackgroundCheckPeriod, 300'000u) << "the window's first refresh started it";
  EXPECT_FALSE(controls->IsEnabled(IDC_BACKGROUND_CHECK_PERIOD)) << "only with \"Check for Updates and Restart\"";
  Choose(IDC_UPDATE_STRATEGY, kCheckForUpdatesAndRestart);
  EXPECT_TRUE(controls->IsEnabled(IDC_BACKGROUND_CHECK_PERIOD));

  // Periods above zero but under five minutes are raised to five, and the picker itself is
  // corrected to show it.
  Pick(IDC_BACKGROUND_CHECK_PERIOD, 3 * 60 * kSecond);
  EXPECT_EQ(controls->GetTime(IDC_BACKGROUND_CHECK_PERIOD), 5 * 60 * kSecond);
  EXPECT_EQ(Count("Setting the background mod check to every 5 minutes"), 2u) << "at creation and now";
  // The day is dropped and 90 minutes remain: 5,400 seconds, or 5,400,000 milliseconds.
  Pick(IDC_BACKGROUND_CHECK_PERIOD, kDay + 90 * 60 * kSecond);
  EXPECT_EQ(window.m_BackgroundCheckPeriod, 5'400'000u);
  EXPECT_EQ(Count("Setting the background mod check to every 90 minutes"), 1u);
  // Zero is not raised to the minimum. It turns the check off.
  Pick(IDC_BACKGROUND_CHECK_PERIOD, 0);
  EXPECT_EQ(window.m_BackgroundCheckPeriod, 0u);
  EXPECT_EQ(Count("Background mod check is now disabled"), 1u);
  window.UpdateSaveButton();
  EXPECT_EQ(Count("Background mod check is now disabled"), 1u) << "logged once per change";

  // The picker's value is saved, and an unchanged picker is no change.
  Pick(IDC_BACKGROUND_CHECK_PERIOD, 20 * 60 * kSecond);
  Click(IDC_SAVE_CHANGES);
  // Twenty minutes are 1,200 seconds, saved with one day added: 86,400 + 1,200 = 87,600.
  EXPECT_TRUE(FileHas(D::ServerSettings, "HostwardenBackgroundCheckDelay=87600"));
  window.RefreshWindow();
  // The second refresh shows that reading the saved value back does not itself produce a change.
  window.RefreshWindow();
  EXPECT_FALSE(SaveEnabled());
}

TEST_F(SaveCommandsTest, AHangTimeOutUnderAMinuteBecomesAMinute) {
  SaveEverything();
  Pick(IDC_ZOMBIE_CHECK_DELAY, 20 * kSecond);
  EXPECT_EQ(controls->GetTime(IDC_ZOMBIE_CHECK_DELAY), 60 * kSecond);
  EXPECT_TRUE(SaveEnabled());
  // The minimum is applied to the time of day alone: ten seconds become sixty, and the two days
  // stay. Judged as a whole, the value would be far above a minute and go uncorrected.
  Pick(IDC_ZOMBIE_CHECK_DELAY, 2 * kDay + 10 * kSecond);
  EXPECT_EQ(controls->GetTime(IDC_ZOMBIE_CHECK_DELAY), 2 * kDay + 60 * kSecond) << "the picker keeps its date";
}

TEST_F(SaveCommandsTest, TheAutoStartBoxClickedWithoutSavingKeepsTheServerDown) {
  SaveEverything();
  ASSERT_FALSE(lifecycle.IsManuallyStopped());
  // The click takes effect on the lifecycle at once, before any save, while the setting itself
  // still waits to be saved.
  Tick(IDC_START_IF_NOT_RUNNING, true);
  EXPECT_TRUE(lifecycle.IsManuallyStopped());
  EXPECT_TRUE(SaveEnabled());
}

TEST_F(SaveCommandsTest, TheRestartScheduleFollowsTheRestartSettingsAsTheyAreTyped) {
  SaveEverything();
  InstallServer();
  RunServer();
  Second();
  window.RefreshWindow();
  ASSERT_EQ(scheduler.RestartStatusText(), "Auto restart disabled");
  // No save follows: the schedule is worked out from what the window shows.
  Tick(IDC_RESTART_DAILY, true);
  // Finding the text at position 0 is a test of the prefix, as the remaining time depends on the
  // clock.
  EXPECT_EQ(scheduler.RestartStatusText().rfind("Restart in ", 0), 0u) << scheduler.RestartStatusText();
  Tick(IDC_RESTART_DAILY, false);
  EXPECT_EQ(scheduler.RestartStatusText(), "Auto restart disabled");
}

// ---- Every field typed, saved and read back ----

TEST_F(SaveCommandsTest, EveryFieldTypedIsReadBackAfterASave) {
  SaveEverything();
  // Messages are kept newest first, so the order in which these two are added is the reverse of
  // the one expected at the end.
  settings.AddUserMessage("first");
  settings.AddUserMessage("newest");
  // Walks the table of fields and picks the edit by kind of control, so a field added to the table
  // is tested without a change here, provided its kind accepts the generic value.
  for (const SettingField& f : SettingFields()) {
    const hw::SettingControl& c = hw::ControlOf(f.id);
    switch (c.kind) {
      case hw::ControlKind::Edit:
        if (std::holds_alternative<NumberField>(f.field)) {
          // One more than the number shown, so that a field which was never saved cannot pass by
          // holding its old value.
          const int value = settings_codec::DecodePlainNumber(controls->GetText(c.control));
          Type(c.control, std::to_string(value + 1));
        } else if (f.id == SettingId::ModList) {
          // Must be a list of numbers, because other text is marked red as invalid.
          Type(c.control, "123,456");
        } else if (f.id == SettingId::MultihomeIP) {
          Type(c.control, "10.1.2.3");
        } else if (f.encoding == SettingEncoding::SlashPath) {
          // The key is part of the text, so that values exchanged between two fields with
          // different keys are noticed.
          Type(c.control, "C:\\Typed\\" + std::string(f.key));
        } else {
          Type(c.control, "typed " + std::string(f.key));
        }
        break;
      case hw::ControlKind::CheckBox:
        Tick(c.control, !controls->IsChecked(c.control));
        break;
      case hw::ControlKind::DropDown:
        // Picks an entry other than the current one: 2 if 1 is selected, otherwise 1. The list
        // needs an entry at index 2 in the first case.
        Choose(c.control, controls->GetSelection(c.control) == 1 ? 2 : 1);
        break;
      case hw::ControlKind::TimePicker:
        // Seven minutes later, wrapped at midnight: 23:55 becomes 00:02. The remainder also drops
        // the date, so the value stays a time of day.
        Pick(c.control, (controls->GetTime(c.control) + 7 * 60 * kSecond) % kDay);
        break;
      case hw::ControlKind::AffinityBoxes:
        // Clears the second processor's box, which is bit 1 of the mask. The last check expects
        // exactly that bit to be missing.
        Tick(c.control + 1, false);
        break;
      case hw::ControlKind::EditDropDown:
        // The map is the only field of this kind that is typed. Its name and path are checked by
        // hand at the end.
        if (f.id == SettingId::MapList) Type(c.control, "Frontier|/Game/Maps/Frontier");
        break;
      case hw::ControlKind::None:
      case hw::ControlKind::MenuCheck:
        break;
    }
  }
  // The loop flips each box, and Multihome has to end up ticked for the address typed above to be
  // in use.
  ASSERT_TRUE(controls->IsChecked(IDC_MULTIHOME));
  // Taken before the save, so the comparison rests on what was typed and not on what the save or a
  // later refresh made of it.
  const hw::WindowValues typed = window.Values();
  EXPECT_TRUE(SaveEnabled());
  Click(IDC_SAVE_CHANGES);
  ASSERT_EQ(messages.size(), 1u) << "the new map asks for a restart";

  // A new object reads the files alone, so a value that remained only in the window's own settings
  // cannot hide a failed write.
  hw::Settings fresh{hwtest::kSystemMask};
  fresh.SetRootFolder(folder / "Base" + "\\");
  fresh.SetConfigFolder(Layout().m_ConfigFolder);
  (void)fresh.ReloadBranchSettings();
  ASSERT_TRUE(fresh.ReloadLauncherSettings());
  ASSERT_TRUE(fresh.ReloadEngineSettings());
  ASSERT_TRUE(fresh.ReloadServerSettings());
  ASSERT_TRUE(fresh.ReloadGameSettings());
  const SettingsRecord& r = fresh.Record();
  for (const SettingField& f : SettingFields()) {
    const hw::ControlKind kind = hw::ControlOf(f.id).kind;
    // These kinds are left out: the first two were not typed in the loop, and the map drop-down is
    // compared separately below.
    if (kind == hw::ControlKind::None || kind == hw::ControlKind::MenuCheck || kind == hw::ControlKind::EditDropDown)
      continue;
    // Each field holds a callable that returns a reference to its member of a record, and visit
    // calls it for whichever type the field has. It wants a record that is not const, hence the
    // casts, but the values are only read.
    const bool same = std::visit(
        [&](auto member) {
          const auto& read = member(const_cast<SettingsRecord&>(r));
          const auto& wanted = member(const_cast<SettingsRecord&>(typed.record));
          // The remainder is compiled only for 64-bit members, as text has none, and is applied
          // only to durations. A picker at 4:30 holds 16,200 seconds and the file 102,600: equal
          // once whole days are removed.
          if constexpr (std::is_same_v<std::decay_t<decltype(read)>, std::uint64_t>) {
            if (f.encoding == SettingEncoding::Duration) return read % kDay == wanted % kDay;
          }
          return read == wanted;
        },
        f.field);
    EXPECT_TRUE(same) << f.member << " was typed but did not read back";
  }
  EXPECT_EQ(r.m_StartupMapName, "Frontier");
  EXPECT_EQ(r.m_StartupMapPath, "/Game/Maps/Frontier");
  EXPECT_EQ(r.m_UserMessages, (std::vector<std::string>{"newest", "first"}));
  // This flag is not typed anywhere. It has to follow from the update strategy that was saved.
  EXPECT_EQ(r.m_SteamCMDDisabled, typed.record.m_AutoUpdateStrategy == kDontUpdateOnRestart);
  // The value 2 is bit 1, the processor whose box was cleared. The other processors of the system
  // mask remain.
  EXPECT_EQ(r.m_ServerAffinityMask, hwtest::kSystemMask & ~std::uint64_t{2});
}

}  // namespace
