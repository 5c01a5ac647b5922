// Loading the settings record from the INI files, and what the window shows of it: start-up
// values, every encoding's edge cases, re-import of outside edits, the map list and the user
// messages, branch switches, the web page settings, the window's values read back, and what the
// trace and log lines may carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "FakeProcessApi.h"
#include "FakeSteamCmdSystem.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/MainWindow/SettingControls.h"
#include "Tools/Hostwarden/MainWindow/SettingsView.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/Settings/Settings.h"
#include "Win32Toolbox/DebugTrace.h"
#include "Win32Toolbox/MessageBox.h"

namespace {

using kv::win32::MemoryDialogControls;
using D = SettingsDocument;

// Settings that stand for a time of day or a delay are held as counts of this unit, while the INI
// files store plain seconds. A stored 45 is therefore expected in the record as 45 * kSecond,
// which is 450,000,000.
constexpr std::uint64_t kSecond = 10'000'000;
// A map entry is a display name and a game path joined by "|". Entries are joined by "," into a
// map list, so the tests can build a list by putting a comma between these two constants.
constexpr const char* kAshreach = "Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox";
constexpr const char* kMorrak = "Isle of Morrak|/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak";

// Writes a file the program names with backslashes and moves its write time on, so that a
// rewrite within the same clock tick still counts as a change.
void PutEdited(const std::string& path, const std::string& text, int& edits) {
  hwtest::PutFileAt(path, text);
  // The shift grows with the caller's counter: the first write moves the time on by 1 second, the
  // second by 2. Two writes that got the same time from the file system thus still end 1 second
  // apart. The counter has to live as long as the files it serves, or a later write could repeat
  // an earlier shift.
  hwtest::ShiftWriteTime(hwtest::ToUtf8(hwtest::SystemPath(path)), std::chrono::seconds(++edits));
}

// A log capture that skips what earlier tests queued before it started.
struct Capture {
  hwtest::LogCapture log;
  // This initialiser reads `log`, so it must stay declared after it: members are initialised in
  // declaration order. The count taken here marks where the current test's own lines begin.
  std::size_t skip = log.Lines().size();
  std::vector<hwtest::CapturedLine> Lines() {
    std::vector<hwtest::CapturedLine> lines = log.Lines();
    // The lines come back as a copy, so erasing the first `skip` of them leaves the capture as it
    // was, and Lines() can be called again later in the test.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(skip));
    return lines;
  }
  // Matches at position 0 only, because rfind with a start position of 0 cannot look further into
  // the text. A message that merely mentions the prefix later on is not collected.
  std::vector<std::string> MessagesStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : Lines())
      if (line.message.rfind(prefix, 0) == 0) found.push_back(line.message);
    return found;
  }
};

// One installation's settings in a folder of its own, shown on in-memory controls the way the
// window shows them: start-up values first, then every document that a load read.
struct ShownSettings {
  explicit ShownSettings(const std::string& configFolder) {
    // The folder decides where Document(...).GetPath() points, so it has to be set before Put or
    // Load uses a path.
    settings.SetConfigFolder(configFolder);
    // Puts the built-in maps into the record before the view shows the start-up values. A load
    // that finds no stored map list then still leaves both maps in the drop-down.
    settings.RebuildMapList(SettingsRecord::kBuiltInMapList, "");
    view.ShowStartupValues(settings);
  }
  void Put(D document, const std::string& text) { PutEdited(settings.Document(document).GetPath(), text, edits); }
  // Loads the documents that changed, in the program's order, and shows each one read.
  void Load() {
    // Each Reload call returns true only when it read its document, and only then are that
    // document's controls redrawn. A document without a file, or one that has not changed, leaves
    // its controls as they are.
    if (settings.ReloadLauncherSettings()) view.ShowDocument(D::Launcher, settings);
    if (settings.ReloadEngineSettings()) view.ShowDocument(D::Engine, settings);
    if (settings.ReloadServerSettings()) view.ShowDocument(D::ServerSettings, settings);
    if (settings.ReloadGameSettings()) view.ShowDocument(D::Game, settings);
  }
  const SettingsRecord& Record() const { return settings.Record(); }

  // One bit stands for one processor, so 0xFF is processors 0 to 7. It is also the value that the
  // affinity mask cases fall back to, seen there as 255.
  hw::Settings settings{0xFF};  // eight processors
  MemoryDialogControls ui;
  // Bound to `ui` and `settings`, so it must be declared after both. The constructor body already
  // uses it to show the start-up values.
  hw::SettingsView view{ui, settings};
  int edits = 0;
};

class SettingsLoading : public ::testing::Test {
 protected:
  // The config folder of case `name` inside the scratch folder.
  std::string Folder(const std::string& name) const { return hwtest::ToUtf8(folder.Path()) + "\\" + name + "\\"; }

  // Shared by the cases of one test, which is why Folder() gives them subfolders. Two cases under
  // the same name would see each other's files.
  hwtest::ScratchFolder folder;
};

// ---- The window over the settings ----

// The program's identity as the window's caption shows it: the caption names the branch of the
// installation in use.
class TestProgram final : public kv::Application {
 public:
  explicit TestProgram(const hw::Installation& installation) : m_Installation(installation) {}
  int GetApplicationKind() const override { return 2; }
  std::string GetProductName() const override { return "Tarvok Veyl"; }
  std::string GetApplicationName() const override { return "Hostwarden"; }
  std::string GetVersion() const override { return "1.7.3"; }
  std::string GetTitle() const override {
    // The layout is read again at each call, through the reference to the installation. After a
    // branch switch the same object therefore gives the new suffix without being told, and the
    // caption tests rely on that.
    return kv::Application::GetTitle() + (m_Installation.Layout().m_UsePublicBetaBranch ? " - Public Beta" : " - Live");
  }
  bool IsInteractive() const override { return false; }  // message boxes answer by themselves

 private:
  const hw::Installation& m_Installation;
};

// Who takes the web page settings over, recorded.
struct RecordingWebPage final : hw::WebPageSettingsListener {
  struct Call {
    bool enabled;
    int port;
    std::string password;
    // The defaulted comparison covers all three fields and lets the tests compare whole vectors of
    // calls, so order, number and content of the hand-overs are checked in one step.
    bool operator==(const Call&) const = default;
  };
  void ApplyWebPageSettings(bool enabled, int port, const std::string& password) override {
    calls.push_back({enabled, port, password});
  }
  std::vector<Call> calls;
};

// The main window over the subsystems it binds, with fakes for the operating system, on
// in-memory controls, managing an installation in a scratch folder.
class SettingsWindow : public ::testing::Test {
 protected:
  // This body runs after all the members below have been built, so the server, the SteamCMD runner
  // and the others received installation.Layout() before the base folder was known. Only from here
  // on does the installation describe the scratch folder.
  SettingsWindow() {
    hw::LayoutInputs inputs;
    inputs.baseFolder = hwtest::ToUtf8(folder.Path()) + "\\";
    installation.SetInputs(inputs);
    settings.SetRootFolder(inputs.baseFolder);
    // Has to follow SetInputs, since the config folder is taken from the layout that those inputs
    // produce.
    settings.SetConfigFolder(installation.Layout().m_ConfigFolder);
    // Must happen before Open(), because OnInitWindow fills the controls. The window owns them
    // from here on, and the tests reach them again through Ui().
    window.SetControls(std::make_unique<MemoryDialogControls>());
  }

  // The window's creation: start-up values, then the first refresh and the first second.
  void Open() { window.OnInitWindow(); }
  // The window refresh (every five seconds).
  void Refresh() { window.OnTimer(0); }
  // The downcast holds because the constructor installed a MemoryDialogControls and no test
  // replaces it. Giving the window another kind of controls would make this cast undefined
  // behaviour.
  MemoryDialogControls& Ui() { return static_cast<MemoryDialogControls&>(window.Controls()); }
  void Put(D document, const std::string& text) { PutEdited(settings.Document(document).GetPath(), text, edits); }
  const SettingsRecord& Record() const { return settings.Record(); }

  hwtest::ScratchFolder folder;
  int edits = 0;
  hwtest::FakeProcessApi processes;
  hwtest::FakeSteamCmdSystem steamCmdSystem;
  kv::ManualClock clock{kv::FromUnixSeconds(1'700'000'000)};
  // Shared between the worker and the parts that take finished work from it, so it is declared
  // ahead of `worker`, `supervisor` and `window`, which are all given it on construction.
  std::shared_ptr<kv::CompletionQueue> completions = std::make_shared<kv::CompletionQueue>();
  kv::ImmediateWorker worker{completions};
  // The members from here to `window` depend on those above them, and the language builds them in
  // this order and destroys them in reverse. Moving one above something it is given would hand
  // over an object that does not exist yet.
  hw::Installation installation;
  hw::Settings settings{0xFF};  // eight processors
  hw::ServerProcess server{processes, clock, installation.Layout()};
  hw::SteamCmdRunner steamCmd{steamCmdSystem, worker, clock, installation.Layout()};
  hw::ServerLogMonitor log{installation.Layout()};
  hw::Notifier notifier{worker, clock};
  hw::RestartScheduler scheduler;
  hw::Lifecycle lifecycle{server, steamCmd, log, notifier, scheduler, worker, processes, clock, installation.Layout()};
  hw::LauncherLog launcherLog;
  hw::StatusBoard statusBoard;
  TestProgram program{installation};
  RecordingWebPage webPage;
  // Ties the subsystems together and gets the recording web page as its listener, so every
  // hand-over of web page settings ends up in webPage.calls.
  hw::Supervisor supervisor{hw::SupervisorParts{"1.7.3", installation, settings, server, steamCmd, log, scheduler,
                                                lifecycle, statusBoard, completions, clock, &webPage,
                                                kv::IsQuestionOpen}};
  hw::MainWindow window{hw::MainWindowParts{program, supervisor, installation, settings, server, steamCmd, log,
                                            scheduler, launcherLog, completions, nullptr, {}}};
  // What a start now would launch, and where RCON would connect, as the last refresh decided.
  std::string LaunchParameters() const { return hw::BuildServerParameters(supervisor.Inputs().launch); }
  // Reads the inputs the supervisor holds from its last refresh. A test therefore has to call
  // Refresh() after changing a file before this or LaunchParameters() can show the effect.
  std::string RconHost() const { return supervisor.Inputs().notice.rconHost; }
};

// Opens the window with an empty installation folder, which makes it the reference for the
// start-up values. The loading tests below lean on the same numbers when a key is absent or
// refused.
TEST_F(SettingsWindow, FreshInstallationShowsTheStartupValues) {
  Capture log;
  Open();  // no file exists: nothing is read

  MemoryDialogControls& ui = Ui();
  const std::pair<int, const char*> texts[] = {
      {IDC_GAME_PORT, "7777"},     {IDC_RAW_UDP_PORT, "7778"}, {IDC_QUERY_PORT, "27015"}, {IDC_MAX_TICK_RATE, "30"},
      {IDC_MAX_PLAYERS, "40"},     {IDC_RCON_PORT, "25575"},   {IDC_RCON_KARMA, "60"},    {IDC_WEB_PAGE_PORT, "80"},
      {IDC_RESTARTS_PER_DAY, "1"}, {IDC_BACKUP_DAYS, "7"},
  };
  // The control's id is added to the failure text, because the loop otherwise gives no hint which
  // row of the table differed.
  for (const auto& [id, text] : texts) EXPECT_EQ(ui.GetText(id), text) << id;

  // Update strategy is the one drop-down of these that starts at index 1. The four others are
  // checked in the loop below to start at 0.
  EXPECT_EQ(ui.GetSelection(IDC_UPDATE_STRATEGY), 1);
  EXPECT_EQ(ui.GetItemText(IDC_UPDATE_STRATEGY, 1), "Auto-Update On Restart");
  EXPECT_EQ(ui.GetItemCount(IDC_SERVER_REGION), 6);
  EXPECT_EQ(ui.GetItemText(IDC_SERVER_REGION, 5), "5 - Japan");
  EXPECT_EQ(ui.GetItemText(IDC_SCRIPT_EXECUTE, 3), "Run .BAT after Backups");
  EXPECT_EQ(ui.GetItemText(IDC_PROCESS_PRIORITY, 2), "High Priority");
  EXPECT_EQ(ui.GetItemText(IDC_RCON_MESSAGE_METHOD, 2), "alert");
  for (int id : {IDC_SERVER_REGION, IDC_PROCESS_PRIORITY, IDC_SCRIPT_EXECUTE, IDC_RCON_MESSAGE_METHOD})
    EXPECT_EQ(ui.GetSelection(id), 0) << id;

  // The built-in map list, Ashreach selected.
  EXPECT_EQ(ui.GetItemCount(IDC_STARTUP_MAP), 2);
  EXPECT_EQ(ui.GetSelection(IDC_STARTUP_MAP), 0);
  EXPECT_EQ(ui.GetText(IDC_STARTUP_MAP), kAshreach);
  EXPECT_EQ(ui.GetItemText(IDC_STARTUP_MAP, 1), kMorrak);
  EXPECT_EQ(Record().m_StartupMapName, "Ashreach");
  EXPECT_EQ(Record().m_StartupMapPath, "/Game/Maps/TarvokSandbox/TarvokSandbox");

  // The pickers show their own defaults while the record's durations stay 0, so the window's
  // values differ from the record until the first save.
  const struct {
    int id;
    std::uint64_t seconds;
    const char* format;
  } pickers[] = {{IDC_RESTART_TIME, 21600, "HH:mm:ss"},     {IDC_MINIMUM_UPTIME, 7200, "HH:mm:ss"},
                 {IDC_ZOMBIE_CHECK_DELAY, 300, "HH:mm:ss"}, {IDC_WARNING_DELAY_1, 600, "HH:mm"},
                 {IDC_WARNING_DELAY_2, 300, "HH:mm"},       {IDC_WARNING_DELAY_3, 120, "HH:mm"},
                 {IDC_BACKGROUND_CHECK_PERIOD, 300, "HH:mm"}};
  for (const auto& p : pickers) {
    // The table holds seconds and the picker gives ticks, so 21600 is 06:00:00, 7200 is two hours
    // and 300 is five minutes.
    EXPECT_EQ(ui.GetTime(p.id), p.seconds * kSecond) << p.id;
    EXPECT_EQ(ui.Get(p.id).timeFormat, p.format) << p.id;
  }
  EXPECT_EQ(Record().m_AutoRestartTime, 0u);
  EXPECT_EQ(Record().m_WarningDelay[0], 0u);
  EXPECT_EQ(window.Values().record.m_AutoRestartTime, 21600 * kSecond);

  // The record starts with all 64 bits set although only eight processors exist. The boxes show
  // the part that applies: the box at offset 7, the eighth, is ticked and enabled, while the one
  // at offset 8 is disabled.
  EXPECT_EQ(Record().m_ServerAffinityMask, ~std::uint64_t{0});
  EXPECT_TRUE(ui.IsChecked(IDC_AFFINITY_FIRST + 7));
  EXPECT_TRUE(ui.IsEnabled(IDC_AFFINITY_FIRST + 7));
  EXPECT_FALSE(ui.IsEnabled(IDC_AFFINITY_FIRST + 8));  // no ninth processor
  EXPECT_FALSE(ui.IsMenuChecked(IDM_USE_PUBLIC_BETA));

  // Without a file there is no load, and both the "Reloaded" line and the hand-over to the web
  // page follow from a load. Start-up values alone must not trigger either.
  EXPECT_TRUE(log.MessagesStartingWith("Reloaded").empty());
  EXPECT_TRUE(webPage.calls.empty());
}

// One document's text, and what the record and the controls hold after loading it.
struct FieldCase {
  const char* what;
  D document;
  std::string text;
  // The cases pass lambdas with auto& parameters. Called through this signature they bind to const
  // objects, so a check can look at the record and the controls but cannot change them.
  std::function<void(const SettingsRecord&, const MemoryDialogControls&)> check;
};

// Each row writes a single document into a folder of its own, loads it and checks record and
// controls side by side. The two may differ on purpose: the record holds the normalised value,
// while some controls show the text as it was stored.
TEST_F(SettingsLoading, FieldsDecodeAndNormaliseAsStored) {
  const std::string server = "[ServerSettings]\n";
  const std::string session = "[/Script/Engine.GameSession]\n";
  // Turns multihome on in the file for the address cases, so that whether it stays on depends on
  // the address line that each case appends.
  const std::string online = "[OnlineSubsystem]\nHostwardenMultihomeEnabled=True\n";
  const FieldCase cases[] = {
      {"unreadable port", D::Engine, "[URL]\nPort=abc\n",
       [](auto& r, auto& ui) {
         // Text that is no number gives the default 7777. The raw UDP port has no key in these
         // cases and follows as game port + 1, so 7778. The two cases after this one take the same
         // path: "7800x" has junk after the digits, and 99999999999 is larger than an int can
         // hold.
         EXPECT_EQ(r.m_GamePort, 7777);
         EXPECT_EQ(r.m_RawUdpPort, 7778);
         EXPECT_EQ(ui.GetText(IDC_GAME_PORT), "7777");
         EXPECT_EQ(ui.GetText(IDC_RAW_UDP_PORT), "7778");
       }},
      {"port with trailing junk", D::Engine, "[URL]\nPort=7800x\n", [](auto& r, auto&) { EXPECT_EQ(r.m_GamePort, 7777); }},
      {"port beyond the int range", D::Engine, "[URL]\nPort=99999999999\n",
       [](auto& r, auto&) { EXPECT_EQ(r.m_GamePort, 7777); }},
      {"port 7800", D::Engine, "[URL]\nPort= 7800\n[OnlineSubsystemSteam]\nGameServerQueryPort=27016\n",
       [](auto& r, auto& ui) {
         // The blank between "=" and the number does not spoil it: " 7800" is read as 7800, and
         // the raw UDP port follows as 7801.
         EXPECT_EQ(r.m_GamePort, 7800);
         EXPECT_EQ(r.m_RawUdpPort, 7801);
         EXPECT_EQ(ui.GetText(IDC_GAME_PORT), "7800");
         EXPECT_EQ(ui.GetText(IDC_RAW_UDP_PORT), "7801");
         EXPECT_EQ(r.m_QueryPort, 27016);
         EXPECT_EQ(ui.GetText(IDC_QUERY_PORT), "27016");
       }},
      {"tick rate", D::Engine, "[/Script/OnlineSubsystemUtils.IpNetDriver]\nNetServerMaxTickRate=-4\n",
       [](auto& r, auto& ui) {
         EXPECT_EQ(r.m_MaxTickRate, -4);  // a strict number: any whole integer
         EXPECT_EQ(ui.GetText(IDC_MAX_TICK_RATE), "-4");
       }},
      {"player limit 0", D::Game, session + "MaxPlayers=0\n",
       [](auto& r, auto& ui) {
         // The record is clamped to 1..9999 while the edit box keeps the stored text. A 0
         // therefore gives 1 in the record and "0" in the window, and 20000 gives 9999 and
         // "20000".
         EXPECT_EQ(r.m_MaxPlayers, 1);
         EXPECT_EQ(ui.GetText(IDC_MAX_PLAYERS), "0");
       }},
      {"player limit empty", D::Game, session + "MaxPlayers=\n",
       [](auto& r, auto& ui) {
         // An empty value counts as absent and gives the default 40 in both places, unlike a
         // stored 0, which is a number and gets clamped.
         EXPECT_EQ(r.m_MaxPlayers, 40);
         EXPECT_EQ(ui.GetText(IDC_MAX_PLAYERS), "40");
       }},
      {"player limit 20000", D::Game, session + "MaxPlayers=20000\n",
       [](auto& r, auto& ui) {
         // The player limit is also read more loosely than a port: in the next case "12 players"
         // yields its leading integer 12, where a port with trailing text falls back to its
         // default.
         EXPECT_EQ(r.m_MaxPlayers, 9999);
         EXPECT_EQ(ui.GetText(IDC_MAX_PLAYERS), "20000");
       }},
      {"player limit with text after it", D::Game, session + "MaxPlayers=12 players\n",
       [](auto& r, auto&) { EXPECT_EQ(r.m_MaxPlayers, 12); }},
      {"flags: TRUE is false", D::ServerSettings,
       server + "IsVACEnabled=TRUE\nIsBattlEyeEnabled=True\nHostwardenDiscordEnabled=true\nHostwardenBackupEnabled=1\n"
                "HostwardenUseAllAvailableCores=yes\n",
       [](auto& r, auto& ui) {
         // "True", "true" and "1" switch a flag on. "TRUE" and "yes" do not, so the comparison
         // depends on letter case and knows no other words for on.
         EXPECT_FALSE(r.m_VACEnabled);
         EXPECT_FALSE(ui.IsChecked(IDC_VAC));
         EXPECT_TRUE(r.m_BattlEyeEnabled);
         EXPECT_TRUE(ui.IsChecked(IDC_BATTLEYE));
         EXPECT_TRUE(r.m_DiscordEnabled);
         EXPECT_TRUE(ui.IsChecked(IDC_DISCORD_ENABLE));
         EXPECT_TRUE(r.m_BackupEnabled);
         EXPECT_FALSE(r.m_UseAllAvailableCores);
       }},
      {"warning delays 0, absent, 86400", D::ServerSettings,
       server + "HostwardenAutoRestartWarningDelay1=0\nHostwardenAutoRestartWarningDelay3=86400\n",
       [](auto& r, auto& ui) {
         // A delay of 0 is replaced by that row's own default, and so is a missing key: 600
         // seconds for the first warning, 300 for the second. 86400 is a full day and is kept in
         // the record as stored.
         EXPECT_EQ(r.m_WarningDelay[0], 600 * kSecond);
         EXPECT_EQ(r.m_WarningDelay[1], 300 * kSecond);
         EXPECT_EQ(r.m_WarningDelay[2], 86400 * kSecond);
         EXPECT_EQ(ui.GetTime(IDC_WARNING_DELAY_3) % (86400 * kSecond), 0u);  // 00:00 on the picker
         EXPECT_EQ(ui.GetTime(IDC_WARNING_DELAY_1), 600 * kSecond);
         // These keys are missing from the file, yet the record now holds their defaults. Before
         // any load it held 0 for the restart time, so reading this document also fills in the
         // durations it does not mention.
         EXPECT_EQ(r.m_AutoRestartTime, 21600 * kSecond);
         EXPECT_EQ(ui.GetTime(IDC_RESTART_TIME), 21600 * kSecond);
         EXPECT_EQ(r.m_AutoRestartMinimumUpTime, 7200 * kSecond);
         EXPECT_EQ(r.m_BackgroundCheckDelay, 300 * kSecond);
       }},
      {"restart time stored with the day offset", D::ServerSettings,
       server + "HostwardenAutoRestartTime=108000\nHostwardenBackgroundCheckDelay=-60\n",
       [](auto& r, auto& ui) {
         // 108000 is 86400 + 21600, that is 06:00 with one day added. Neither the record nor the
         // picker takes the day off, so code that wants the time of day has to reduce the value
         // itself.
         EXPECT_EQ(r.m_AutoRestartTime, 108000 * kSecond);
         EXPECT_EQ(ui.GetTime(IDC_RESTART_TIME), 108000 * kSecond);
         EXPECT_EQ(r.m_BackgroundCheckDelay, 300 * kSecond);  // no usable number: the default
       }},
      {"mask 0", D::ServerSettings, server + "HostwardenServerAffinityMask=0\n",
       [](auto& r, auto& ui) {
         // A mask that selects none of the existing processors becomes the mask of all eight, 255.
         // The next two cases end there as well: 768 is 512 + 256, bits 9 and 8 only, and "5x" is
         // not a whole number.
         EXPECT_EQ(r.m_ServerAffinityMask, 255u);
         EXPECT_TRUE(ui.IsChecked(IDC_AFFINITY_FIRST));
         EXPECT_TRUE(ui.IsChecked(IDC_AFFINITY_FIRST + 7));
       }},
      {"mask of missing processors", D::ServerSettings, server + "HostwardenServerAffinityMask=768\n",
       [](auto& r, auto&) { EXPECT_EQ(r.m_ServerAffinityMask, 255u); }},
      {"mask not a whole number", D::ServerSettings, server + "HostwardenServerAffinityMask=5x\n",
       [](auto& r, auto&) { EXPECT_EQ(r.m_ServerAffinityMask, 255u); }},
      {"mask 5", D::ServerSettings, server + "HostwardenServerAffinityMask=261\n",
       [](auto& r, auto& ui) {
         // 261 is 256 + 4 + 1, so bits 8, 2 and 0 are set. Bits 2 and 0 name existing processors,
         // which is enough to keep the mask unchanged. The two cases after this one mark the upper
         // limit: 18446744073709551615 fits into 64 bits and is kept, one more does not fit and
         // gives 255.
         EXPECT_EQ(r.m_ServerAffinityMask, 261u);  // bit 8 kept in the record, not shown
         EXPECT_TRUE(ui.IsChecked(IDC_AFFINITY_FIRST));
         EXPECT_FALSE(ui.IsChecked(IDC_AFFINITY_FIRST + 1));
         EXPECT_TRUE(ui.IsChecked(IDC_AFFINITY_FIRST + 2));
         EXPECT_FALSE(ui.IsChecked(IDC_AFFINITY_FIRST + 8));
         EXPECT_FALSE(ui.IsEnabled(IDC_AFFINITY_FIRST + 8));
         EXPECT_TRUE(ui.IsEnabled(IDC_AFFINITY_FIRST + 7));
       }},
      {"full 64-bit mask", D::ServerSettings, server + "HostwardenServerAffinityMask=18446744073709551615\n",
       [](auto& r, auto&) { EXPECT_EQ(r.m_ServerAffinityMask, ~std::uint64_t{0}); }},
      {"mask beyond 64 bits", D::ServerSettings, server + "HostwardenServerAffinityMask=18446744073709551616\n",
       [](auto& r, auto&) { EXPECT_EQ(r.m_ServerAffinityMask, 255u); }},
      {"quotes", D::ServerSettings,
       server + "HostwardenServerReadyMessage=\"Ready\"\nHostwardenServerRestartedMessage=\"\"Back\"\"\n"
                "HostwardenServerShutdownMessage=\"\nHostwardenAutoRestartWarningMessage1=\"\"\n"
                "HostwardenAutoRestartWarningMessage2=no quotes\n"
                "HostwardenDiscordWebHooks=\"\"\"http://hooks.example/1\"\"\n"
                "HostwardenDiscordUsername=\"\"\"\n",
       [](auto& r, auto& ui) {
         // The message texts lose one pair of enclosing quotes and no more, so a doubly quoted
         // Back keeps its inner pair. A lone quote and an empty pair both give an empty text, and
         // a text without quotes passes unchanged.
         EXPECT_EQ(r.m_ServerReadyMessage, "Ready");
         EXPECT_EQ(ui.GetText(IDC_READY_MESSAGE), "Ready");
         EXPECT_EQ(r.m_ServerRestartedMessage, "\"Back\"");
         EXPECT_EQ(ui.GetText(IDC_RESTARTED_MESSAGE), "\"Back\"");
         EXPECT_EQ(r.m_ServerShutdownMessage, "");
         EXPECT_EQ(r.m_WarningMessage[0], "");
         EXPECT_EQ(r.m_WarningMessage[1], "no quotes");
         EXPECT_EQ(ui.GetText(IDC_WARNING_MESSAGE_2), "no quotes");
         // The web hooks are treated differently from the messages: three quotes before the link
         // and two behind it are all removed. The user name, made of three quotes, ends up empty
         // in the same way.
         EXPECT_EQ(r.m_DiscordWebHooks, "http://hooks.example/1");
         EXPECT_EQ(ui.GetText(IDC_DISCORD_WEB_HOOKS), "http://hooks.example/1");
         EXPECT_EQ(r.m_DiscordUsername, "");
       }},
      {"user messages", D::ServerSettings,
       server + "HostwardenUserMessage1=\"A\"\nHostwardenUserMessage2=\"\"\nHostwardenUserMessage3=\"B\"\n"
                "HostwardenUserMessage49=\"last\"\nHostwardenUserMessage50=\"never\"\n",
       [](auto& r, auto& ui) {
         // The numbered keys are read up to 49, and gaps do not end the list: the empty second
         // message is skipped, and number 49 is found although 4 to 48 are missing. Number 50 is
         // not read.
         EXPECT_EQ(r.m_UserMessages, (std::vector<std::string>{"A", "B", "last"}));
         EXPECT_EQ(ui.GetItemCount(IDC_USER_MESSAGE), 3);
         EXPECT_EQ(ui.GetItemText(IDC_USER_MESSAGE, 2), "last");
         EXPECT_EQ(ui.GetText(IDC_USER_MESSAGE), "A");
       }},
      {"older keys: updates off", D::ServerSettings, server + "HostwardenSteamCMDDisabled=True\n",
       [](auto& r, auto& ui) {
         // With no strategy key in the file, the older flag decides and gives strategy 0, updates
         // off.
         EXPECT_EQ(r.m_AutoUpdateStrategy, 0);
         EXPECT_TRUE(r.m_SteamCMDDisabled);
         EXPECT_EQ(ui.GetSelection(IDC_UPDATE_STRATEGY), 0);
       }},
      {"older keys: newer key wins", D::ServerSettings,
       server + "HostwardenSteamCMDDisabled=True\nHostwardenAutoUpdateStrategy=2\nHostwardenScriptEnabled=True\n"
                "HostwardenScriptExecute=9\n",
       [](auto& r, auto& ui) {
         // When both keys are present the strategy decides, and the older flag is then derived
         // from it again: strategy 2 turns a stored True into false. The script action works
         // alike, with 9 clamped to 3, the last entry.
         EXPECT_EQ(r.m_AutoUpdateStrategy, 2);
         EXPECT_FALSE(r.m_SteamCMDDisabled);
         EXPECT_EQ(ui.GetSelection(IDC_UPDATE_STRATEGY), 2);
         EXPECT_EQ(r.m_ScriptExecute, 3);
         EXPECT_EQ(ui.GetSelection(IDC_SCRIPT_EXECUTE), 3);
       }},
      {"older keys: script flag", D::ServerSettings, server + "HostwardenScriptEnabled=True\n",
       [](auto& r, auto& ui) {
         // The older script flag stands for action 1 when the newer key is missing. The update
         // keys are missing altogether here, so the strategy stays at its default 1 and the flag
         // derived from it is false.
         EXPECT_EQ(r.m_ScriptExecute, 1);
         EXPECT_EQ(ui.GetSelection(IDC_SCRIPT_EXECUTE), 1);
         EXPECT_EQ(r.m_AutoUpdateStrategy, 1);
         EXPECT_FALSE(r.m_SteamCMDDisabled);
       }},
      {"update strategy 0 sets the older flag", D::ServerSettings, server + "HostwardenAutoUpdateStrategy=0\n",
       [](auto& r, auto&) {
         // The derivation also runs the other way: storing only the newer key still sets the older
         // flag, so code that looks at either one sees the same state.
         EXPECT_EQ(r.m_AutoUpdateStrategy, 0);
         EXPECT_TRUE(r.m_SteamCMDDisabled);
       }},
      {"counts and indexes", D::ServerSettings,
       server + "serverRegion=7\nHostwardenProcessPriority=-3\nHostwardenAutoRestartPerDay=0\n"
                "HostwardenBackupTrimmingLimit=0\n",
       [](auto& r, auto& ui) {
         // Indexes are clamped to the entries of their drop-down: region 7 becomes 5, the last of
         // six, and priority -3 becomes 0. A backup limit of 0 is not raised to 1 but replaced by
         // the default 7.
         EXPECT_EQ(r.m_ServerRegion, 5);
         EXPECT_EQ(ui.GetSelection(IDC_SERVER_REGION), 5);
         EXPECT_EQ(r.m_ProcessPriority, 0);
         EXPECT_EQ(ui.GetSelection(IDC_PROCESS_PRIORITY), 0);
         EXPECT_EQ(r.m_AutoRestartsPerDay, 1);
         EXPECT_EQ(ui.GetText(IDC_RESTARTS_PER_DAY), "1");
         EXPECT_EQ(r.m_BackupTrimmingLimit, 7);
         EXPECT_EQ(ui.GetText(IDC_BACKUP_DAYS), "7");
       }},
      {"slash paths", D::ServerSettings,
       server + "HostwardenBackupPath=D:/Backups/Server\nHostwardenModList=123,C:/Mods/My.pak\n"
                "HostwardenScriptPath=C:/Scripts/after.bat\n",
       [](auto& r, auto& ui) {
         EXPECT_EQ(r.m_BackupPath, "D:\\Backups\\Server");
         EXPECT_EQ(ui.GetText(IDC_BACKUP_PATH), "D:\\Backups\\Server");
         // The mod list may mix ids and file paths, so the slash conversion runs over the whole
         // text. The id before the comma contains no slash and comes through unchanged.
         EXPECT_EQ(r.m_ModList, "123,C:\\Mods\\My.pak");
         EXPECT_EQ(ui.GetText(IDC_MOD_LIST), "123,C:\\Mods\\My.pak");
         EXPECT_EQ(r.m_ScriptPath, "C:\\Scripts\\after.bat");
       }},
      // The extra command-line parameters are text, not a path: every "/" stays.
      {"extra parameters as typed", D::ServerSettings,
       server + "HostwardenExtraCommandLineParameters=-ini:Engine:[/Script/Engine.GameSession]:MaxPlayers=10 -log\n",
       [](auto& r, auto& ui) {
         EXPECT_EQ(r.m_ExtraCommandLineParameters, "-ini:Engine:[/Script/Engine.GameSession]:MaxPlayers=10 -log");
         EXPECT_EQ(ui.GetText(IDC_EXTRA_PARAMETERS), "-ini:Engine:[/Script/Engine.GameSession]:MaxPlayers=10 -log");
       }},
      {"multihome with a valid address", D::Engine, online + "HostwardenMultihomeIP=192.168.1.5\n",
       [](auto& r, auto& ui) {
         EXPECT_TRUE(r.m_MultihomeEnabled);
         EXPECT_TRUE(ui.IsChecked(IDC_MULTIHOME));
         EXPECT_EQ(ui.GetText(IDC_MULTIHOME_IP), "192.168.1.5");
       }},
      {"multihome with an invalid address", D::Engine, online + "HostwardenMultihomeIP=192.168.1.256\n",
       [](auto& r, auto& ui) {
         // The last part is 256 and exceeds the 255 that fits into one byte of an address. The
         // refusal clears the flag in the record, the tick and the address box together.
         EXPECT_FALSE(r.m_MultihomeEnabled);
         EXPECT_FALSE(ui.IsChecked(IDC_MULTIHOME));
         EXPECT_EQ(ui.GetText(IDC_MULTIHOME_IP), "");
         EXPECT_EQ(r.m_MultihomeIP, "192.168.1.256");  // the record keeps the text read
       }},
      // A leading zero reads as octal elsewhere: not an address here either.
      {"multihome with a leading zero", D::Engine, online + "HostwardenMultihomeIP=010.0.0.1\n",
       [](auto& r, auto& ui) {
         EXPECT_FALSE(r.m_MultihomeEnabled);
         EXPECT_FALSE(ui.IsChecked(IDC_MULTIHOME));
         EXPECT_EQ(ui.GetText(IDC_MULTIHOME_IP), "");
         EXPECT_EQ(r.m_MultihomeIP, "010.0.0.1");
       }},
      {"launcher file", D::Launcher,
       "[ServerSettings]\nZombieCheckEnabled=True\nZombieCheckTimeDelay=45\n[WebPage]\nWebPageEnabled=1\n"
       "WebPagePort=8080\nWebPagePassword=pw\n",
       [](auto& r, auto& ui) {
         EXPECT_TRUE(r.m_ZombieCheckEnabled);
         EXPECT_TRUE(ui.IsChecked(IDC_ZOMBIE_CHECK));
         EXPECT_EQ(r.m_ZombieCheckTimeDelay, 45 * kSecond);
         EXPECT_EQ(ui.GetTime(IDC_ZOMBIE_CHECK_DELAY), 45 * kSecond);
         EXPECT_TRUE(r.m_WebPageEnabled);
         EXPECT_TRUE(ui.IsChecked(IDC_WEB_PAGE_ENABLE));
         EXPECT_EQ(r.m_WebPagePort, 8080);
         EXPECT_EQ(ui.GetText(IDC_WEB_PAGE_PORT), "8080");
         EXPECT_EQ(ui.GetText(IDC_WEB_PAGE_PASSWORD), "pw");
         EXPECT_EQ(ui.GetText(IDC_STARTUP_MAP), kAshreach);  // no stored list: the built-in one
       }},
      {"rcon", D::Game,
       "[RconPlugin]\nRconEnabled=True\nRconPort=27020\nRconPassword=rc\nRconMaxKarma=x\nRconMessageMethod=2\n",
       [](auto& r, auto& ui) {
         EXPECT_TRUE(ui.IsChecked(IDC_RCON_ENABLE));
         EXPECT_EQ(r.m_RconPort, 27020);
         EXPECT_EQ(ui.GetText(IDC_RCON_PORT), "27020");
         EXPECT_EQ(ui.GetText(IDC_RCON_PASSWORD), "rc");
         // The karma value "x" is no number and gives the default 60, while the other keys of the
         // same section are still taken from the file. One bad line does not affect its
         // neighbours.
         EXPECT_EQ(r.m_RconMaxKarma, 60);
         EXPECT_EQ(ui.GetText(IDC_RCON_KARMA), "60");
         EXPECT_EQ(ui.GetSelection(IDC_RCON_MESSAGE_METHOD), 2);
       }},
  };
  int index = 0;
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object and a new folder per case mean that each one starts from the start-up values,
    // and that no file of an earlier case can be read by a later one.
    ShownSettings shown(Folder("case" + std::to_string(++index)));
    shown.Put(c.document, c.text);
    shown.Load();
    c.check(shown.Record(), shown.ui);
  }
}

// Crosses four ports with nine stored texts, 36 loads in all. The limits 1 and 65535 are accepted,
// their neighbours 0 and 65536 are refused, and the largest int is included because the raw UDP
// port is computed as port + 1.
TEST_F(SettingsLoading, PortsOutsideTheRangeLoadAsTheirDefaultWithADataWarning) {
  const struct Port {
    D document;
    const char* section;
    const char* key;
    int control;
    int defaultPort;
    // A pointer to member lets one loop check four different fields of the record. A further port
    // needs just one more row in the table.
    int SettingsRecord::*member;
  } ports[] = {
      {D::Engine, "[URL]", "Port", IDC_GAME_PORT, 7777, &SettingsRecord::m_GamePort},
      {D::Engine, "[OnlineSubsystemSteam]", "GameServerQueryPort", IDC_QUERY_PORT, 27015, &SettingsRecord::m_QueryPort},
      {D::Game, "[RconPlugin]", "RconPort", IDC_RCON_PORT, 25575, &SettingsRecord::m_RconPort},
      {D::Launcher, "[WebPage]", "WebPagePort", IDC_WEB_PAGE_PORT, 80, &SettingsRecord::m_WebPagePort},
  };
  const struct Value {
    const char* text;
    int expected;  // 0: the port's default
    // An empty value gives the default silently, since it reads as "not set". Text that is present
    // but unusable gives the same default together with a warning.
    bool warned;
  } values[] = {
      {"2147483647", 0, true}, {"0", 0, true},     {"-5", 0, true},      {"70000", 0, true}, {"65536", 0, true},
      {"port", 0, true},       {"", 0, false},     {"1", 1, false},      {"65535", 65535, false},
  };
  int index = 0;
  for (const Port& port : ports) {
    for (const Value& value : values) {
      SCOPED_TRACE(std::string(port.key) + "=" + value.text);
      // Created anew in each round, so the warnings of earlier rounds are skipped and the count of
      // exactly one below belongs to this value.
      Capture log;
      ShownSettings shown(Folder("port" + std::to_string(++index)));
      shown.Put(port.document, std::string(port.section) + "\n" + port.key + "=" + value.text + "\n");
      shown.Load();
      const int expected = value.expected ? value.expected : port.defaultPort;
      EXPECT_EQ(shown.Record().*port.member, expected);
      EXPECT_EQ(shown.ui.GetText(port.control), std::to_string(expected));
      if (port.control == IDC_GAME_PORT) {
        EXPECT_EQ(shown.Record().m_RawUdpPort, expected + 1);
      }

      std::vector<hwtest::CapturedLine> warnings;
      for (const auto& line : log.Lines())
        if (line.level == kv::DATAWARNING) warnings.push_back(line);
      if (value.warned) {
        // An ASSERT, because the next lines access warnings[0] and must not run on an empty
        // vector.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].category, kv::e_Hostwarden);
        // The text names section, key, the value used and the value found. For the game port
        // stored as 70000 it reads: [URL] Port is not a port from 1 to 65535: using 7777 instead
        // of '70000'.
        EXPECT_EQ(warnings[0].message, std::string(port.section) + " " + port.key +
                                           " is not a port from 1 to 65535: using " + std::to_string(expected) +
                                           " instead of '" + value.text + "'");
      } else {
        EXPECT_TRUE(warnings.empty());
      }
    }
  }
}

TEST_F(SettingsLoading, StoredMapListComesFirstAndBuiltInNamesAreNotRepeated) {
  ShownSettings shown(Folder("maps"));
  shown.Put(D::Launcher, "[GameSettings]\nStartupMap=Hollow Coast|/Game/Maps/Hollow, Ashreach | /Game/Other\n");
  shown.Load();
  // The stored entries come first and lose the blanks around "," and "|". The built-in Ashreach is
  // left out because a stored entry has taken that name, and only the other built-in map is
  // appended.
  EXPECT_EQ(shown.Record().m_MapList, std::string("Hollow Coast|/Game/Maps/Hollow,Ashreach|/Game/Other,") + kMorrak);
  EXPECT_EQ(shown.Record().m_StartupMapName, "Hollow Coast");
  EXPECT_EQ(shown.Record().m_StartupMapPath, "/Game/Maps/Hollow");
  const MemoryDialogControls& ui = shown.ui;
  ASSERT_EQ(ui.GetItemCount(IDC_STARTUP_MAP), 3);
  EXPECT_EQ(ui.GetSelection(IDC_STARTUP_MAP), 0);
  EXPECT_EQ(ui.GetText(IDC_STARTUP_MAP), "Hollow Coast|/Game/Maps/Hollow");
  EXPECT_EQ(ui.GetItemText(IDC_STARTUP_MAP, 1), "Ashreach|/Game/Other");
  EXPECT_EQ(ui.GetItemText(IDC_STARTUP_MAP, 2), kMorrak);

  // The same stored list read again leaves the list alone; a list of the built-in maps only
  // (or none) gives the built-in list.
  shown.settings.Record().m_MapList = "Kept|/k";
  // The record was given the list "Kept|/k" by hand, without the built-in maps. If this load
  // rebuilt the list, it would append them, so finding the text unchanged shows that an equal
  // stored list is left alone.
  shown.Put(D::Launcher, "[GameSettings]\nStartupMap=Kept|/k\n");
  shown.Load();
  EXPECT_EQ(shown.Record().m_MapList, "Kept|/k");
  shown.Put(D::Launcher, "[GameSettings]\nStartupMap=\n");
  shown.Load();
  EXPECT_EQ(shown.Record().m_MapList, SettingsRecord::kBuiltInMapList);
  EXPECT_EQ(shown.Record().m_StartupMapName, "Ashreach");
  EXPECT_EQ(shown.ui.GetItemCount(IDC_STARTUP_MAP), 2);
}

TEST_F(SettingsLoading, RebuildingTheMapList) {
  struct Case {
    std::string list, excluded, mapList, startupName, startupPath;
  } cases[] = {
      // Later entries of a taken name are dropped; a name alone has no path; blank names go.
      {"B|/b, A ,B|/other,|/nameless", "", "B|/b,A", "B", "/b"},
      // Removing the shown map keeps the startup map until the next save.
      {std::string(kAshreach) + "," + kMorrak, "Ashreach", kMorrak, "Old", "/old"},
      // Names compare exactly.
      {"a|/1,A|/2", "", "a|/1,A|/2", "a", "/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    ShownSettings shown(Folder("rebuild"));
    // These marker values show whether the rebuild wrote the startup map. They survive in the row
    // that excludes the shown map and are replaced by the first entry in the other two.
    shown.settings.Record().m_StartupMapName = "Old";
    shown.settings.Record().m_StartupMapPath = "/old";
    shown.settings.RebuildMapList(c.list, c.excluded);
    shown.view.ShowMapList(shown.Record());
    EXPECT_EQ(shown.Record().m_MapList, c.mapList);
    EXPECT_EQ(shown.Record().m_StartupMapName, c.startupName);
    EXPECT_EQ(shown.Record().m_StartupMapPath, c.startupPath);
    // Entries are separated by commas, so a list with one comma must show two items. This way of
    // counting would give 1 for an empty list, and none of the rows expects one.
    EXPECT_EQ(shown.ui.GetItemCount(IDC_STARTUP_MAP), static_cast<int>(std::count(c.mapList.begin(), c.mapList.end(), ',')) + 1);
    EXPECT_EQ(shown.ui.GetSelection(IDC_STARTUP_MAP), 0);
    EXPECT_EQ(shown.ui.GetText(IDC_STARTUP_MAP), shown.ui.GetItemText(IDC_STARTUP_MAP, 0));
  }
}

TEST_F(SettingsLoading, SentMessagesMoveToTheFront) {
  ShownSettings shown(Folder("messages"));
  shown.settings.Record().m_UserMessages = {"a", "b", "c"};
  shown.settings.AddUserMessage("b");
  shown.settings.AddUserMessage("new");
  shown.view.ShowUserMessages(shown.Record());
  // Adding "b" moves the existing entry instead of doubling it and gives b, a, c. Adding "new"
  // then puts it in front: new, b, a, c.
  EXPECT_EQ(shown.Record().m_UserMessages, (std::vector<std::string>{"new", "b", "a", "c"}));
  EXPECT_EQ(shown.ui.GetItemCount(IDC_USER_MESSAGE), 4);
  EXPECT_EQ(shown.ui.GetItemText(IDC_USER_MESSAGE, 1), "b");
  EXPECT_EQ(shown.ui.GetText(IDC_USER_MESSAGE), "new");

  // An empty list empties the drop-down, its edit part included.
  shown.ui.SetText(IDC_USER_MESSAGE, "typed");
  shown.view.ShowUserMessages(SettingsRecord{});
  EXPECT_EQ(shown.ui.GetItemCount(IDC_USER_MESSAGE), 0);
  EXPECT_EQ(shown.ui.GetText(IDC_USER_MESSAGE), "");
}

TEST_F(SettingsLoading, AdapterSelectionFollowsTheFirstEqualAddress) {
  ShownSettings shown(Folder("adapters"));
  const std::vector<std::string> addresses = {"10.0.0.1", "192.168.1.5", "192.168.1.5"};
  shown.view.ShowAdapterAddresses(addresses);
  EXPECT_EQ(shown.ui.GetItemCount(IDC_ADAPTER_LIST), 3);
  shown.view.SelectAdapterForAddress("192.168.1.5", addresses);
  // The address occurs at indexes 1 and 2, and the first one wins. The three calls below find no
  // match and must keep this selection rather than clear it.
  EXPECT_EQ(shown.ui.GetSelection(IDC_ADAPTER_LIST), 1);
  shown.view.SelectAdapterForAddress("10.0.0.9", addresses);   // not listed
  shown.view.SelectAdapterForAddress("10.0.0", addresses);     // not an address
  shown.view.SelectAdapterForAddress("010.0.0.1", addresses);  // not an address either
  EXPECT_EQ(shown.ui.GetSelection(IDC_ADAPTER_LIST), 1);
}

TEST_F(SettingsLoading, EveryDocumentLogsItsOwnLineWhenRead) {
  Capture log;
  hw::Settings settings(0xFF);
  settings.SetRootFolder(Folder("base"));
  // Two of the documents are both called Hostwarden.ini, one in the root folder and one in the
  // config folder. The folders must differ, or the two would be one file and the separate log
  // lines could not be checked.
  settings.SetConfigFolder(Folder("base") + "Config\\");
  int edits = 0;
  PutEdited(settings.Document(D::RootLauncher).GetPath(), "[SteamBranchSettings]\nUseLiveModsOnPublicBeta=True\n", edits);
  PutEdited(settings.Document(D::Launcher).GetPath(), "[WebPage]\nWebPagePort=81\n", edits);
  PutEdited(settings.Document(D::Engine).GetPath(), "[URL]\nPort=1\n", edits);
  PutEdited(settings.Document(D::ServerSettings).GetPath(), "[ServerSettings]\nserverRegion=1\n", edits);
  PutEdited(settings.Document(D::Game).GetPath(), "[RconPlugin]\nRconPort=2\n", edits);
  // The first call reads because the file is new to this object. The same five calls repeated
  // below return false, as nothing was written in between.
  EXPECT_TRUE(settings.ReloadBranchSettings());
  EXPECT_TRUE(settings.ReloadLauncherSettings());
  EXPECT_TRUE(settings.ReloadEngineSettings());
  EXPECT_TRUE(settings.ReloadServerSettings());
  EXPECT_TRUE(settings.ReloadGameSettings());
  EXPECT_TRUE(settings.Record().m_UseLiveModsOnPublicBeta);
  EXPECT_FALSE(settings.Record().m_UsePublicBetaBranch);

  // Nothing changed: nothing is read again.
  EXPECT_FALSE(settings.ReloadBranchSettings());
  EXPECT_FALSE(settings.ReloadLauncherSettings());
  EXPECT_FALSE(settings.ReloadEngineSettings());
  EXPECT_FALSE(settings.ReloadServerSettings());
  EXPECT_FALSE(settings.ReloadGameSettings());

  std::vector<hwtest::CapturedLine> reloads;
  for (const auto& line : log.Lines())
    if (line.message.rfind("Reloaded", 0) == 0) reloads.push_back(line);
  const std::vector<std::string> expected = {
      "Reloaded Hostwarden.ini file (root folder)", "Reloaded Hostwarden.ini file (config folder)",
      "Reloaded engine.ini file", "Reloaded serversettings.ini file", "Reloaded game.ini file"};
  ASSERT_EQ(reloads.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(reloads[i].message, expected[i]);
    EXPECT_EQ(reloads[i].level, kv::IMPORTANT);
    EXPECT_EQ(reloads[i].category, kv::e_Hostwarden);
  }
}

TEST_F(SettingsLoading, SecretsStayOutOfTraceAndLogLines) {
  std::vector<std::string> traces;
  // The sink is global and refers to the local vector, so it must not outlive this test.
  kv::SetDebugTraceSinkForTesting([&](const std::string& line) { traces.push_back(line); });
  Capture log;
  ShownSettings shown(Folder("secrets"));
  shown.Put(D::Engine, "[OnlineSubsystem]\nServerName=My Server\nServerPassword=hunter2\n");
  shown.Put(D::ServerSettings, "[ServerSettings]\nAdminPassword=adm1nSecret\n");
  shown.Put(D::Launcher, "[WebPage]\nWebPagePassword=webSecret\n");
  shown.Put(D::Game, "[RconPlugin]\nRconPassword=rconSecret\n");
  shown.Load();
  // Removes the sink before the first ASSERT below, since a failing ASSERT leaves the test at once
  // and would keep a sink that refers to a destroyed vector.
  kv::SetDebugTraceSinkForTesting({});
  // The masking concerns the trace and log lines only: the record and the window still have to
  // receive the real values.
  EXPECT_EQ(shown.Record().m_ServerPassword, "hunter2");
  EXPECT_EQ(shown.Record().m_AdminPassword, "adm1nSecret");
  EXPECT_EQ(shown.ui.GetText(IDC_ADMIN_PASSWORD), "adm1nSecret");

  // Four documents are loaded but three lines are traced: server name, server password and admin
  // password, in loading order. The web page and RCON passwords leave no trace line at all, not
  // even a masked one.
  ASSERT_EQ(traces.size(), 3u);
  EXPECT_NE(traces[0].find("] LoadIniStuffFileCheck: [OnlineSubsystem] ServerName -> m_ServerName=My Server\n"),
            std::string::npos)
      << traces[0];
  EXPECT_EQ(traces[0].front(), '[');
  EXPECT_NE(traces[1].find("] LoadIniStuffFileCheck: [OnlineSubsystem] ServerPassword -> m_ServerPassword=********\n"),
            std::string::npos)
      << traces[1];
  EXPECT_NE(traces[2].find("] LoadIniStuffFileCheck: [ServerSettings] AdminPassword -> m_AdminPassword=********\n"),
            std::string::npos)
      << traces[2];
  // Trace and log lines are searched together, so a secret that slipped into a "Reloaded" line or
  // a warning would be found as well.
  std::vector<std::string> lines = traces;
  for (const auto& line : log.Lines()) lines.push_back(line.message);
  for (const std::string& line : lines)
    for (const char* secret : {"hunter2", "adm1nSecret", "webSecret", "rconSecret"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// ---- The window's values read back ----

// A value of each row's kind that differs from the start-up value; loaded, shown and read
// back, every row with a control must come back as it was loaded.
TEST_F(SettingsLoading, WindowReadsBackWhatALoadShowed) {
  ShownSettings shown(Folder("round"));
  shown.Put(D::Launcher,
            "[ServerSettings]\nZombieCheckEnabled=True\nZombieCheckTimeDelay=45\n"
            "[WebPage]\nWebPageEnabled=True\nWebPagePort=8080\nWebPagePassword=web\n");
  shown.Put(D::Engine,
            "[OnlineSubsystem]\nServerName=Name\nServerPassword=join\nHostwardenMultihomeEnabled=True\n"
            "HostwardenMultihomeIP=10.1.2.3\n[URL]\nPort=7800\n[OnlineSubsystemSteam]\nGameServerQueryPort=27016\n"
            "[/Script/OnlineSubsystemUtils.IpNetDriver]\nNetServerMaxTickRate=60\n");
  shown.Put(D::ServerSettings,
            "[ServerSettings]\nAdminPassword=admin\nHostwardenModList=1,2\nserverRegion=3\n"
            "HostwardenAutoRestartEnabled=True\nHostwardenStartIfNotRunningEnabled=True\n"
            "HostwardenAutoRestartTime=3600\nHostwardenAutoRestartMinimumUpTime=1800\nHostwardenAutoRestartPerDay=4\n"
            "HostwardenServerReadyMessage=\"ready\"\nHostwardenServerRestartedMessage=\"back\"\n"
            "HostwardenServerShutdownMessage=\"bye\"\nHostwardenAutoRestartWarningMessage1=\"w1\"\n"
            "HostwardenAutoRestartWarningMessage2=\"w2\"\nHostwardenAutoRestartWarningMessage3=\"w3\"\n"
            "HostwardenAutoRestartWarningDelay1=900\nHostwardenAutoRestartWarningDelay2=240\n"
            "HostwardenAutoRestartWarningDelay3=60\nHostwardenBackupEnabled=True\nHostwardenBackupPath=D:/B\n"
            "HostwardenBackupTrimmingEnabled=True\nHostwardenBackupTrimmingLimit=3\nHostwardenScriptExecute=2\n"
            "HostwardenScriptPath=C:/s.bat\nHostwardenAutoUpdateStrategy=2\nHostwardenBackgroundCheckDelay=600\n"
            "HostwardenUseAllAvailableCores=True\nHostwardenServerAffinityMask=5\nHostwardenProcessPriority=2\n"
            "HostwardenExtraCommandLineParameters=-x /y\nHostwardenDiscordEnabled=True\n"
            "HostwardenDiscordTimeStampsEnabled=True\nHostwardenDiscordWebHooks=http://h/1\n"
            "HostwardenDiscordUsername=bot\nIsBattlEyeEnabled=True\nIsVACEnabled=True\n");
  shown.Put(D::Game,
            "[/Script/Engine.GameSession]\nMaxPlayers=64\n[RconPlugin]\nRconEnabled=True\nRconPort=27020\n"
            "RconPassword=rc\nRconMaxKarma=90\nRconMessageMethod=1\n");
  shown.Load();
  const SettingsRecord& loaded = shown.Record();
  const hw::WindowValues values = shown.view.ReadWindowValues();
  const SettingsRecord& read = values.record;

  int compared = 0;
  // Walks the settings table instead of a handwritten list, so a new row that has a readable
  // control is compared without changing this loop. It should then also get a value in the files
  // above, or the comparison would only cover its default.
  for (const SettingField& field : SettingFields()) {
    SCOPED_TRACE(field.member);
    switch (hw::ControlOf(field.id).kind) {
      case hw::ControlKind::None:
      case hw::ControlKind::MenuCheck:
      case hw::ControlKind::EditDropDown:
        // Inside the switch, `continue` goes on to the next row of the table, while the `break`
        // below only leaves the switch and lets the comparison run.
        continue;  // not read from a control (the map and the user message come as texts)
      case hw::ControlKind::Edit:
      case hw::ControlKind::CheckBox:
      case hw::ControlKind::DropDown:
      case hw::ControlKind::TimePicker:
      case hw::ControlKind::AffinityBoxes:
        break;
    }
    ++compared;
    // The accessors of the rows return different types, so the visit compiles the comparison once
    // per type and compares each pair in its own type.
    std::visit(
        [&](auto accessor) {
          // The accessors take a record they could modify, hence the casts. The values may only be
          // read here, because `values` was declared const and writing to it would be undefined
          // behaviour.
          auto& a = accessor(const_cast<SettingsRecord&>(loaded));
          auto& b = accessor(const_cast<SettingsRecord&>(read));
          EXPECT_EQ(a, b);
        },
        field.field);
  }
  // Guards against a loop that passes because it compared almost nothing, for instance after
  // control kinds were changed to None.
  EXPECT_GE(compared, 50);
  EXPECT_EQ(read.m_RawUdpPort, 7801);
  EXPECT_FALSE(read.m_SteamCMDDisabled);
  EXPECT_EQ(values.mapEntry, kAshreach);
  EXPECT_EQ(read.m_StartupMapName, "Ashreach");
  EXPECT_EQ(read.m_StartupMapPath, "/Game/Maps/TarvokSandbox/TarvokSandbox");
  EXPECT_EQ(values.maxPlayersText, "64");
}

// Reading the window back does not normalise anything, in contrast to loading a file. Out-of-range
// numbers, missing selections and dates come through as they stand, so code that uses these values
// has to check them itself.
TEST_F(SettingsLoading, WindowValuesAreReadAsTyped) {
  ShownSettings shown(Folder("typed"));
  MemoryDialogControls& ui = shown.ui;
  // Numbers: the leading integer of the text, 0 when there is none, no clamping.
  ui.SetText(IDC_GAME_PORT, "7900 (game)");
  ui.SetText(IDC_MAX_PLAYERS, "20000 players");
  ui.SetText(IDC_BACKUP_DAYS, "-3");
  ui.SetText(IDC_RESTARTS_PER_DAY, "seven");
  ui.SetText(IDC_RCON_PORT, "");
  // Drop-downs: the selected index, -1 when none.
  ui.ClearItems(IDC_SERVER_REGION);
  ui.SetSelection(IDC_UPDATE_STRATEGY, 0);
  // Time pickers: their full value, a date included.
  ui.SetTime(IDC_RESTART_TIME, 133'594'528'890'000'000ULL);
  // Processors: ticked and enabled boxes only.
  shown.view.ShowAffinityMask(0);
  ui.SetChecked(IDC_AFFINITY_FIRST + 1, true);
  ui.SetChecked(IDC_AFFINITY_FIRST + 3, true);
  // A tick alone is not enough: the box is disabled because there are only eight processors, so
  // bit 9 stays out of the mask below.
  ui.SetChecked(IDC_AFFINITY_FIRST + 9, true);  // no such processor: disabled
  ui.SetChecked(IDC_VALIDATE_FILES, true);
  ui.SetText(IDC_STARTUP_MAP, "Typed Map|/Game/Typed");
  ui.SetText(IDC_USER_MESSAGE, "Hello");

  hw::WindowValues values = shown.view.ReadWindowValues();
  const SettingsRecord& r = values.record;
  EXPECT_EQ(r.m_GamePort, 7900);
  // Derived from the number that was typed, 7900 + 1, just as a load derives it from the stored
  // port.
  EXPECT_EQ(r.m_RawUdpPort, 7901);
  EXPECT_EQ(r.m_MaxPlayers, 20000);
  // The player limit is handed on twice, as the leading integer and as the untouched text, so the
  // caller can still see what followed the number.
  EXPECT_EQ(values.maxPlayersText, "20000 players");
  EXPECT_EQ(r.m_BackupTrimmingLimit, -3);
  EXPECT_EQ(r.m_AutoRestartsPerDay, 0);
  EXPECT_EQ(r.m_RconPort, 0);
  EXPECT_EQ(r.m_ServerRegion, -1);
  EXPECT_EQ(r.m_AutoUpdateStrategy, 0);
  // Strategy 0 also sets the older flag when the values come from the window, the same rule as on
  // loading.
  EXPECT_TRUE(r.m_SteamCMDDisabled);
  EXPECT_EQ(r.m_AutoRestartTime, 133'594'528'890'000'000ULL);
  // Boxes 1 and 3 give 2 + 8 = 10, which is 0b1010.
  EXPECT_EQ(r.m_ServerAffinityMask, 0b1010u);
  EXPECT_TRUE(r.m_ValidateFiles);
  EXPECT_EQ(values.mapEntry, "Typed Map|/Game/Typed");
  EXPECT_EQ(r.m_StartupMapName, "Typed Map");
  EXPECT_EQ(r.m_StartupMapPath, "/Game/Typed");
  EXPECT_EQ(values.userMessage, "Hello");

  // A map drop-down without edit text gives the selected entry; a name alone has no path.
  ui.SetSelection(IDC_STARTUP_MAP, 1);
  ui.SetText(IDC_STARTUP_MAP, "");
  // The values are a snapshot, so they have to be read again after each change to the controls.
  values = shown.view.ReadWindowValues();
  EXPECT_EQ(values.mapEntry, kMorrak);
  EXPECT_EQ(values.record.m_StartupMapName, "Isle of Morrak");
  ui.SetText(IDC_STARTUP_MAP, "Just a name");
  values = shown.view.ReadWindowValues();
  EXPECT_EQ(values.record.m_StartupMapName, "Just a name");
  EXPECT_EQ(values.record.m_StartupMapPath, "");
}

// ---- Through the window: refreshes, the command line, the web page, branch switches ----

TEST_F(SettingsWindow, RefreshImportsOnlyWhatChangedOnDisk) {
  Open();
  Capture log;
  Put(D::Engine, "[OnlineSubsystem]\nServerName=First\n");
  Put(D::Game, "[RconPlugin]\nRconPort=1000\n");
  // One refresh reads both changed files. Later in this test each of the two controls is used to
  // see which file was read again.
  Refresh();
  EXPECT_EQ(Ui().GetText(IDC_SERVER_NAME), "First");
  EXPECT_EQ(Ui().GetText(IDC_RCON_PORT), "1000");

  // The operator types into the window; a refresh without a file change leaves it alone.
  Ui().SetText(IDC_SERVER_NAME, "typed");
  Ui().SetText(IDC_RCON_PORT, "2000");
  Refresh();
  EXPECT_EQ(Ui().GetText(IDC_SERVER_NAME), "typed");
  EXPECT_EQ(window.Values().record.m_ServerName, "typed");
  EXPECT_EQ(Record().m_ServerName, "First");

  // An edit on disk is imported by the next refresh, for that file only.
  Put(D::Engine, "[OnlineSubsystem]\nServerName=Second\n");
  Refresh();
  EXPECT_EQ(Record().m_ServerName, "Second");
  EXPECT_EQ(Ui().GetText(IDC_SERVER_NAME), "Second");
  // The file still says 1000, so this "2000" shows that the game settings were not loaded again
  // along with the engine file. An import for all files at once would have overwritten what the
  // operator typed.
  EXPECT_EQ(Ui().GetText(IDC_RCON_PORT), "2000");

  // A file that disappears leaves the record and the window as they were.
  std::filesystem::remove(hwtest::SystemPath(settings.Document(D::Engine).GetPath()));
  // Refreshed twice, so that neither the moment the file vanishes nor its continued absence is
  // taken for a change to import.
  Refresh();
  Refresh();
  EXPECT_EQ(Record().m_ServerName, "Second");
  EXPECT_EQ(Ui().GetText(IDC_SERVER_NAME), "Second");

  // Exactly three lines: both files at the first refresh and the engine file after its edit. The
  // refreshes without a change and those after the removal add none.
  EXPECT_EQ(log.MessagesStartingWith("Reloaded"),
            (std::vector<std::string>{"Reloaded engine.ini file", "Reloaded game.ini file", "Reloaded engine.ini file"}));
}

// The log view's tab of a settings file shows the file as re-imported, where the operator had
// scrolled to.
TEST_F(SettingsWindow, ASettingsTabShowsTheReimportedFileInPlace) {
  Open();
  std::string game = "[RconPlugin]\nRconPort=1000\n";
  for (int i = 0; i < 40; ++i) game += "; line " + std::to_string(i) + "\n";
  Put(D::Game, game);
  Refresh();
  Ui().SetTabSelection(IDC_LOG_TABS, hw::MainWindow::kGameTab);
  // Setting the tab on the in-memory controls is followed by the notification by hand, since it is
  // the window's handler that fills the log view.
  window.OnNotify(IDC_LOG_TABS, -551 /* the selection changed */, nullptr);
  EXPECT_NE(Ui().GetText(IDC_LOG_VIEW).find("RconPort=1000"), std::string::npos);
  Ui().ScrollToLine(IDC_LOG_VIEW, 5);

  game.replace(game.find("1000"), 4, "1001");
  Put(D::Game, game);
  Refresh();
  EXPECT_NE(Ui().GetText(IDC_LOG_VIEW).find("RconPort=1001"), std::string::npos);
  EXPECT_EQ(Ui().GetFirstVisibleLine(IDC_LOG_VIEW), 5);
}

TEST_F(SettingsWindow, OneAddressParserForTheWindowTheLaunchAndRcon) {
  Open();
  // Three adapter entries, as the adapter list would give them.
  window.m_AdapterAddresses = {"10.0.0.1", "192.168.1.5", "192.168.1.5"};
  Ui().ClearItems(IDC_ADAPTER_LIST);
  // The items must stand in the same order as the addresses, because the index of a matching
  // address is used as the index of the item to select.
  for (const std::string& address : window.m_AdapterAddresses) Ui().AddItem(IDC_ADAPTER_LIST, "Adapter " + address);
  Put(D::Engine, "[OnlineSubsystem]\nHostwardenMultihomeEnabled=True\nHostwardenMultihomeIP=192.168.1.5\n");
  Put(D::ServerSettings,
      "[ServerSettings]\nHostwardenExtraCommandLineParameters=-ini:Engine:[/Script/Engine.GameSession]:MaxPlayers=10\n");
  Put(D::Game, "[/Script/Engine.GameSession]\nMaxPlayers=20000\n");
  Refresh();
  EXPECT_EQ(Ui().GetSelection(IDC_ADAPTER_LIST), 1);
  EXPECT_TRUE(Ui().IsChecked(IDC_MULTIHOME));
  std::string parameters = LaunchParameters();
  EXPECT_NE(parameters.find(" -ini:Engine:[/Script/Engine.GameSession]:MaxPlayers=10"), std::string::npos) << parameters;
  EXPECT_NE(parameters.find(" -MULTIHOME=192.168.1.5"), std::string::npos) << parameters;
  // The launch gets the 20000 from the file although the record clamps this setting to 9999. The
  // unclamped text that the window shows is what counts for the command line.
  EXPECT_NE(parameters.find(" -MaxPlayers=20000"), std::string::npos) << parameters;
  EXPECT_EQ(RconHost(), "192.168.1.5");

  // An address the parser refuses switches multihome off everywhere at once.
  Put(D::Engine, "[OnlineSubsystem]\nHostwardenMultihomeEnabled=True\nHostwardenMultihomeIP=010.0.0.1\n");
  Refresh();
  EXPECT_FALSE(Record().m_MultihomeEnabled);
  EXPECT_FALSE(Ui().IsChecked(IDC_MULTIHOME));
  EXPECT_EQ(Ui().GetText(IDC_MULTIHOME_IP), "");
  // The refused address selects no adapter, but the earlier selection is not cleared either, so
  // index 1 remains from the first import.
  EXPECT_EQ(Ui().GetSelection(IDC_ADAPTER_LIST), 1);
  parameters = LaunchParameters();
  EXPECT_EQ(parameters.find("MULTIHOME"), std::string::npos) << parameters;
  // With multihome off, RCON falls back to the local machine instead of using the refused text.
  EXPECT_EQ(RconHost(), "127.0.0.1");
}

TEST_F(SettingsWindow, WebPageSettingsAreHandedOverAfterEachLauncherLoad) {
  Open();
  Put(D::Launcher, "[WebPage]\nWebPageEnabled=1\nWebPagePort=8080\nWebPagePassword=first\n");
  Refresh();
  EXPECT_EQ(Ui().GetText(IDC_WEB_PAGE_PASSWORD), "first");
  // One refresh that loads the launcher file must produce one call, with the flag, port and
  // password taken from that load together.
  ASSERT_EQ(webPage.calls, (std::vector<RecordingWebPage::Call>{{true, 8080, "first"}}));

  // Other documents and refreshes without a change hand nothing over.
  Put(D::Engine, "[OnlineSubsystem]\nServerName=x\n");
  Refresh();
  Refresh();
  EXPECT_EQ(webPage.calls.size(), 1u);

  // A port the load refuses is handed over as its default.
  Put(D::Launcher, "[WebPage]\nWebPagePort=70000\nWebPagePassword=second\n");
  Refresh();
  // The second file does not mention WebPageEnabled, and the call says false: a missing flag falls
  // back to off instead of keeping the true from the previous load.
  EXPECT_EQ(webPage.calls.back(), (RecordingWebPage::Call{false, 80, "second"}));
  EXPECT_EQ(webPage.calls.size(), 2u);
}

TEST_F(SettingsWindow, BranchSwitchInTheRootFileRepointsTheDocuments) {
  Open();
  Put(D::Engine, "[OnlineSubsystem]\nServerName=Live server\n");
  Refresh();
  EXPECT_EQ(Record().m_ServerName, "Live server");
  EXPECT_EQ(Ui().GetCaption(), "Tarvok Veyl - Hostwarden 1.7.3 - Live");
  // Kept as a copy, since the document's path changes with the switch and the old one is needed
  // for the comparison.
  const std::string liveEngine = settings.Document(D::Engine).GetPath();

  // The other installation's Engine.ini, then the branch switch in the root file.
  hw::LayoutInputs beta = installation.Inputs();
  // `beta` is a copy of the inputs, so this changes nothing in the installation itself. It only
  // serves to compute where the other branch keeps its Engine.ini, before the program has
  // switched.
  beta.usePublicBetaBranch = true;
  PutEdited(hw::ComputeLayout(beta).EngineIniPath(), "[OnlineSubsystem]\nServerName=Beta server\n", edits);
  // The other branch's file exists now but must not be read while the live branch is in use.
  Refresh();
  EXPECT_EQ(Record().m_ServerName, "Live server");

  Capture log;
  Put(D::RootLauncher, "[SteamBranchSettings]\nUsePublicBetaBranch=True\n");
  Refresh();  // the switch, and the other installation's files read
  EXPECT_TRUE(Record().m_UsePublicBetaBranch);
  EXPECT_TRUE(installation.Layout().m_UsePublicBetaBranch);
  EXPECT_NE(settings.Document(D::Engine).GetPath(), liveEngine);
  EXPECT_EQ(settings.Document(D::Engine).GetPath(), installation.Layout().EngineIniPath());
  EXPECT_NE(installation.Layout().m_ServerFolder.find("TarvokVeylDedicatedServer_PUBLICBETA"), std::string::npos);
  EXPECT_EQ(Record().m_ServerName, "Beta server");
  EXPECT_EQ(Ui().GetText(IDC_SERVER_NAME), "Beta server");
  EXPECT_TRUE(Ui().IsMenuChecked(IDM_USE_PUBLIC_BETA));
  EXPECT_FALSE(Ui().IsMenuChecked(IDM_LIVE_MODS_ON_PUBLIC_BETA));
  EXPECT_EQ(Ui().GetCaption(), "Tarvok Veyl - Hostwarden 1.7.3 - Public Beta");
  // The order shows the path of the switch within one refresh: the root file is read, the
  // documents are pointed at the other folder, and then its one existing file is loaded.
  EXPECT_EQ(log.MessagesStartingWith("Reloaded"),
            (std::vector<std::string>{"Reloaded Hostwarden.ini file (root folder)", "Reloaded engine.ini file"}));
}

TEST_F(SettingsWindow, BranchSwitchWaitsForTheRunningServerToStop) {
  Open();
  // This installation's server runs.
  const std::string image = installation.Layout().m_ServerFolder + hw::facts::kGameSubfolder +
                            "\\Binaries\\Win64\\TarvokSandboxServer-Win64-Shipping.exe";
  // The server's image path is checked for being non-empty after the next Second(), so the file is
  // put in place first. Its content plays no part in the checks here.
  hwtest::PutFileAt(image, "MZ");
  window.Second();
  ASSERT_FALSE(server.ServerProcessImagePath().empty());
  // Adds a process to the fake system under the id 4321, with the very path the server object
  // looks for. The following Second() then finds it and reports the server as running.
  processes.processes[4321].image = server.ServerProcessImagePath();
  window.Second();
  ASSERT_TRUE(server.IsRunning());
  const std::string liveEngine = settings.Document(D::Engine).GetPath();

  Capture log;
  Put(D::RootLauncher, "[SteamBranchSettings]\nUsePublicBetaBranch=True\n");
  Refresh();
  // The second refresh meets the same pending switch again. The check for a single "The branch
  // changes" line below shows that the announcement is not repeated.
  Refresh();
  EXPECT_TRUE(Record().m_UsePublicBetaBranch);
  // The record already holds the new branch while the layout and the document paths still belong
  // to the old one. Code that needs the folders in use must therefore ask the installation, not
  // the record.
  EXPECT_FALSE(installation.Layout().m_UsePublicBetaBranch);  // still managing the running server
  EXPECT_EQ(settings.Document(D::Engine).GetPath(), liveEngine);
  window.Second();
  EXPECT_TRUE(server.IsRunning());
  EXPECT_EQ(log.MessagesStartingWith("The branch changes"),
            (std::vector<std::string>{"The branch changes to 'Public Beta' once the running server has stopped"}));

  // Once it has stopped, the next refresh switches.
  processes.processes.erase(4321);
  window.Second();
  ASSERT_FALSE(server.IsRunning());
  // Second() only notices that the process is gone. The waiting switch is carried out by the
  // refresh, which needs no new edit of the root file for it.
  Refresh();
  EXPECT_TRUE(installation.Layout().m_UsePublicBetaBranch);
  EXPECT_EQ(settings.Document(D::Engine).GetPath(), installation.Layout().EngineIniPath());
  EXPECT_TRUE(server.ServerProcessImagePath().empty());  // the live image is forgotten
  EXPECT_EQ(Ui().GetCaption(), "Tarvok Veyl - Hostwarden 1.7.3 - Public Beta");
}

// ---- The settings table ----

TEST(SettingsTable, RowsAreIndexedByIdAndNameDistinctKeysAndControls) {
  const std::span<const SettingField> rows = SettingFields();
  // The row count is derived from the last id, so an id added after RconMessageMethod has to be
  // named here as well. A missing or surplus row shows up before the loop uses the index as an id.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(SettingId::RconMessageMethod) + 1);
  std::set<std::tuple<D, std::string_view, std::string_view>> keys;
  std::set<int> controls;
  std::set<std::string_view> members;
  std::set<std::string_view> secrets;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SettingField& field = rows[i];
    SCOPED_TRACE(field.member);
    const auto id = static_cast<SettingId>(i);
    EXPECT_EQ(field.id, id);
    EXPECT_EQ(FieldOf(id).id, id);
    // Compares addresses: FieldOf must return the table's own row, not an equal copy.
    EXPECT_EQ(&FieldOf(id), &field);
    // The same key may occur in two documents or two sections, so the combination of the three is
    // what has to be unique. Two rows with the same combination would read the same line of the
    // same file.
    EXPECT_TRUE(keys.insert({field.document, field.section, field.key}).second);
    EXPECT_TRUE(members.insert(field.member).second);
    ASSERT_GE(field.section.size(), 2u);
    EXPECT_EQ(field.section.front(), '[');
    EXPECT_EQ(field.section.back(), ']');
    EXPECT_FALSE(field.key.empty());
    const hw::SettingControl& shownBy = hw::ControlOf(field.id);
    EXPECT_EQ(shownBy.id, id);
    // Control number 0 and kind None imply each other. A row with only one of the two would be
    // skipped in one place and looked up as control 0 in another.
    EXPECT_EQ(shownBy.control == 0, shownBy.kind == hw::ControlKind::None);
    // The change detection compares exactly what the window edits.
    EXPECT_EQ(field.inWindow, shownBy.kind != hw::ControlKind::None && shownBy.kind != hw::ControlKind::MenuCheck);
    if (shownBy.control != 0) {
      EXPECT_TRUE(controls.insert(shownBy.control).second) << shownBy.control;
    }
    if (field.secret) secrets.insert(field.member);
    // Rows stand grouped by document, in loading order.
    if (i > 0) {
      // Compares neighbours by the numeric value of their document, so the order of that
      // enumeration has to match the loading order as well.
      EXPECT_LE(static_cast<int>(rows[i - 1].document), static_cast<int>(field.document));
    }
  }
  // The complete list of masked members. Marking a further row as secret, or losing one of these
  // marks, fails here and not just in the trace test.
  EXPECT_EQ(secrets, (std::set<std::string_view>{"m_ServerPassword", "m_AdminPassword", "m_RconPassword",
                                                 "m_WebPagePassword"}));
}

// A row's accessor reaches its own member: marking one row changes no other row's value.
TEST(SettingsTable, EveryRowReachesAMemberOfItsOwn) {
  const SettingsRecord pristine;
  for (const SettingField& marked : SettingFields()) {
    SCOPED_TRACE(marked.member);
    SettingsRecord record;
    std::visit(
        [&](auto accessor) {
          // Each branch writes a value that differs from the start-up value of its type: a flag is
          // inverted, and the numbers and texts are ones that no default uses. The last branch is
          // for the list of messages.
          auto& value = accessor(record);
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, bool>) {
            value = !value;
          } else if constexpr (std::is_same_v<T, int>) {
            value = -12345;
          } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            value = 12345;
          } else if constexpr (std::is_same_v<T, std::string>) {
            value = "marked";
          } else {
            value = {"marked"};
          }
        },
        marked.field);
    for (const SettingField& other : SettingFields()) {
      if (other.id == marked.id) continue;
      std::visit(
          [&](auto accessor) {
            // Two rows that reached the same member would betray each other here: if the query
            // port's row pointed at the game port, marking one with -12345 would show up through
            // the other. The cast only satisfies the accessor's parameter, and `pristine` must not
            // be written.
            EXPECT_EQ(accessor(record), accessor(const_cast<SettingsRecord&>(pristine))) << other.member;
          },
          other.field);
    }
  }
}

}  // namespace
