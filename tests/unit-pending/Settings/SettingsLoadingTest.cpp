// Loading the settings record from the INI files into the record and the window: start-up
// values, every encoding's edge cases, re-import of outside edits, branch switches, the web page
// password, and what the trace and log lines may carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/Settings/SettingsWebPage.h"
#include "Win32Toolbox/DebugTrace.h"

namespace {

using kv::win32::MemoryDialogControls;
using namespace std::chrono_literals;

// Durations are counted in units of 100 nanoseconds, ten million to the second, so a ten-minute
// delay is 600 * kSecond = 6,000,000,000. The same unit is used in the record and by GetTime on
// the pickers.
constexpr std::uint64_t kSecond = 10'000'000;
// A map entry is a name and a path joined by '|', and entries in a list are separated by commas.
// Tests compare these texts exactly, so they must match the built-in list character for character.
constexpr const char* kAshreach = "Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox";
constexpr const char* kMorrak = "Isle of Morrak|/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak";

// The program's paths use backslashes; the native build writes its fixtures with slashes.
std::string OnDisk(std::string path) {
#ifndef _WIN32
  // On Windows the path is returned unchanged; elsewhere each backslash becomes a slash, so that
  // the fixture file lands in nested folders and not in one file whose name contains backslashes.
  std::replace(path.begin(), path.end(), '\\', '/');
#endif
  return path;
}

// Fixture with one Hostwarden whose window is held in memory and whose files live in a scratch
// folder. Tests write files with Put, let Refresh import them, then look at the record (hw.m_...)
// and the window (Ui()).
class SettingsLoading : public ::testing::Test {
 protected:
  // WebPageAccess is one instance for the whole process, so it is reset before and after each test
  // to keep a password, port or login from reaching the next. ComputeLayout comes last because it
  // works from the base folder and the branch flag set before it.
  void SetUp() override {
    WebPageAccess::Instance().Reset();
    hw.SetControls(std::make_unique<MemoryDialogControls>());
    // The trailing backslash belongs to the value: file and folder names are appended to it
    // directly, as in the root file's path two lines down.
    hw.m_BaseFolder = hwtest::ToUtf8(folder.Path()) + "\\";
    hw.m_SystemAffinityMask = 0xFF;  // eight processors
    hw.m_RootLauncherIni.SetPath(hw.m_BaseFolder + "Hostwarden.ini");
    hw.ReloadBranchSettings();
    hw.ComputeLayout();
  }
  void TearDown() override { WebPageAccess::Instance().Reset(); }

  // The unchecked downcast holds because SetUp installed a MemoryDialogControls. A test that gives
  // hw another kind of controls must not call this.
  MemoryDialogControls& Ui() { return static_cast<MemoryDialogControls&>(hw.Controls()); }

  // Returns hw's own document, not a copy, so its path follows whatever ComputeLayout set last.
  // The Game case leaves the switch and shares the final return, which gives the function a result
  // on each path.
  kv::IniFile& Document(SettingsDocument document) {
    switch (document) {
      case SettingsDocument::RootLauncher: return hw.m_RootLauncherIni;
      case SettingsDocument::Launcher: return hw.m_LauncherIni;
      case SettingsDocument::Engine: return hw.m_EngineIni;
      case SettingsDocument::ServerSettings: return hw.m_ServerSettingsIni;
      case SettingsDocument::Game: break;
    }
    return hw.m_GameIni;
  }

  // Writes a document's file and moves its write time on, so that a rewrite within the same
  // clock tick still counts as a change.
  void Put(SettingsDocument document, const std::string& text) {
    // The path is looked up at the time of the call. After a change of branch, ComputeLayout must
    // run before Put, or the text goes to the previous installation's file.
    const std::string path = OnDisk(Document(document).GetPath());
    std::filesystem::create_directories(hwtest::NativePath(path).parent_path());
    hwtest::PutFile(path, text);
    // The shift grows with each call: the first file is moved on by 1 second, the second by 2. Two
    // writes of the same file at the same instant T therefore end up at different times, such as
    // T+1 and T+2.
    hwtest::ShiftWriteTime(path, std::chrono::seconds(++m_Edits));
  }

  // The window refresh (timer 0): every document that changed is read.
  void Refresh() { hw.OnTimer(0); }

  // A log capture that skips what earlier tests queued before it started.
  struct Capture {
    hwtest::LogCapture log;
    // Counted by the initialiser when the capture is created, which is why log has to be declared
    // before skip: members are initialised in order of declaration.
    std::size_t skip = log.Lines().size();
    std::vector<hwtest::CapturedLine> Lines() {
      std::vector<hwtest::CapturedLine> lines = log.Lines();
      // Works on the copy taken above, so Lines() can be called repeatedly with the same outcome.
      // The cast gives the iterator the signed offset it expects.
      lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(skip));
      return lines;
    }
  };

  // Declared before hw on purpose: members are destroyed in reverse order, so hw goes first and
  // the folder with its files outlives it.
  hwtest::ScratchFolder folder;
  Hostwarden hw;
  int m_Edits = 0;
};

// Checks the window before any file has been loaded. The capture starts first, so that the loop at
// the end sees all lines logged by both calls.
TEST_F(SettingsLoading, FreshInstallationShowsTheStartupValues) {
  Capture log;
  hw.ShowStartupValues();
  Refresh();  // no file exists: nothing is read

  MemoryDialogControls& ui = Ui();
  const std::pair<int, const char*> texts[] = {
      {IDC_GAME_PORT, "7777"},  {IDC_RAW_UDP_PORT, "7778"}, {IDC_QUERY_PORT, "27015"}, {IDC_MAX_TICK_RATE, "30"},
      {IDC_MAX_PLAYERS, "40"},  {IDC_RCON_PORT, "25575"},   {IDC_RCON_KARMA, "60"},    {IDC_WEB_PAGE_PORT, "80"},
      {IDC_RESTARTS_PER_DAY, "1"}, {IDC_BACKUP_DAYS, "7"},
  };
  for (const auto& [id, text] : texts) EXPECT_EQ(ui.GetText(id), text) << id;

  // Unlike the other fixed lists, which start at entry 0, the update strategy starts at entry 1.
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
  // Choosing the first entry also fills the record: the text before '|' becomes the startup map
  // name and the rest its path.
  EXPECT_EQ(ui.GetSelection(IDC_STARTUP_MAP), 0);
  EXPECT_EQ(ui.GetText(IDC_STARTUP_MAP), kAshreach);
  EXPECT_EQ(hw.m_StartupMapName, "Ashreach");
  EXPECT_EQ(hw.m_StartupMapPath, "/Game/Maps/TarvokSandbox/TarvokSandbox");

  // The pickers show their own defaults while the record's durations stay 0.
  const struct {
    // Control, default in seconds, and display format. 21600 seconds, for example, shows as
    // 06:00:00, and 600 seconds in the "HH:mm" format as 00:10.
    int id;
    std::uint64_t seconds;
    const char* format;
  } pickers[] = {{IDC_RESTART_TIME, 21600, "HH:mm:ss"},      {IDC_MINIMUM_UPTIME, 7200, "HH:mm:ss"},
                 {IDC_ZOMBIE_CHECK_DELAY, 300, "HH:mm:ss"},  {IDC_WARNING_DELAY_1, 600, "HH:mm"},
                 {IDC_WARNING_DELAY_2, 300, "HH:mm"},        {IDC_WARNING_DELAY_3, 120, "HH:mm"},
                 {IDC_BACKGROUND_CHECK_PERIOD, 300, "HH:mm"}};
  for (const auto& p : pickers) {
    EXPECT_EQ(ui.GetTime(p.id), p.seconds * kSecond) << p.id;
    EXPECT_EQ(ui.Get(p.id).timeFormat, p.format) << p.id;
  }
  EXPECT_EQ(hw.m_AutoRestartTime, 0u);
  EXPECT_EQ(hw.m_WarningDelay[0], 0u);
  // Before loading, the record's mask has all 64 bits set, although the machine has eight
  // processors. Narrowing to the system mask shows up only in the loading cases below, where a
  // mask of 0 becomes 255.
  EXPECT_EQ(hw.m_ServerAffinityMask, ~std::uint64_t{0});
  // The boxes have consecutive ids, so processor n is at IDC_AFFINITY_FIRST + n. With a system
  // mask of 0xFF, offsets 0 to 7 exist and offset 8 is disabled.
  EXPECT_TRUE(ui.IsChecked(IDC_AFFINITY_FIRST + 7));
  EXPECT_FALSE(ui.IsEnabled(IDC_AFFINITY_FIRST + 8));  // no ninth processor

  // The reload line is the visible sign that a file was read, so its absence shows that the
  // refresh skipped the missing files.
  for (const auto& line : log.Lines()) EXPECT_EQ(line.message.find("Reloaded"), std::string::npos) << line.message;
}

// One document's text, and what the record and the window hold after loading it.
struct FieldCase {
  // Shown through SCOPED_TRACE when a check fails, as the cases share one loop and the line number
  // alone may not tell which input was loaded.
  const char* what;
  SettingsDocument document;
  std::string text;
  // Receives both sides as const, so a check can look at the result of loading but not alter it.
  std::function<void(const Hostwarden&, const MemoryDialogControls&)> check;
};

// A table of file texts and expected results. Many cases check the record and the window
// separately because the two can differ: the record holds a normalised value while a control may
// keep the text that was read.
TEST_F(SettingsLoading, FieldsDecodeAndNormaliseAsStored) {
  using D = SettingsDocument;
  const std::string server = "[ServerSettings]\n";
  const std::string session = "[/Script/Engine.GameSession]\n";
  const FieldCase cases[] = {
      {"unreadable port", D::Engine, "[URL]\nPort=abc\n",
       [](auto& h, auto& ui) {
         // A port that is not a whole number in the int range falls back to 7777. The raw UDP port
         // is not read from the file here but follows the game port: 7777 + 1 = 7778.
         EXPECT_EQ(h.m_GamePort, 7777);
         EXPECT_EQ(h.m_RawUdpPort, 7778);
         EXPECT_EQ(ui.GetText(IDC_GAME_PORT), "7777");
         EXPECT_EQ(ui.GetText(IDC_RAW_UDP_PORT), "7778");
       }},
      {"port with trailing junk", D::Engine, "[URL]\nPort=7800x\n",
       [](auto& h, auto&) { EXPECT_EQ(h.m_GamePort, 7777); }},
      {"port beyond the int range", D::Engine, "[URL]\nPort=99999999999\n",
       [](auto& h, auto&) { EXPECT_EQ(h.m_GamePort, 7777); }},
      {"port 7800", D::Engine, "[URL]\nPort=7800\n[OnlineSubsystemSteam]\nGameServerQueryPort=-5\n",
       [](auto& h, auto& ui) {
         EXPECT_EQ(h.m_GamePort, 7800);
         // The raw UDP port is derived from the value just loaded: 7800 + 1 = 7801.
         EXPECT_EQ(ui.GetText(IDC_RAW_UDP_PORT), "7801");
         EXPECT_EQ(h.m_QueryPort, -5);  // ports are not range-checked
       }},
      {"player limit 0", D::Game, session + "MaxPlayers=0\n",
       [](auto& h, auto& ui) {
         // The record is raised to the minimum of 1 while the edit box keeps the "0" from the
         // file. A limit of 0 is a number and is clamped, unlike an empty value, which takes the
         // default.
         EXPECT_EQ(h.m_MaxPlayers, 1);
         EXPECT_EQ(ui.GetText(IDC_MAX_PLAYERS), "0");
       }},
      {"player limit empty", D::Game, session + "MaxPlayers=\n",
       [](auto& h, auto& ui) {
         // Nothing to read means the default of 40, in the record and in the window alike.
         EXPECT_EQ(h.m_MaxPlayers, 40);
         EXPECT_EQ(ui.GetText(IDC_MAX_PLAYERS), "40");
       }},
      {"player limit 20000", D::Game, session + "MaxPlayers=20000\n",
       [](auto& h, auto& ui) {
         // The upper bound is 9999. The next case shows that the limit is parsed more loosely than
         // a port: "12 players" gives 12, whereas the port "7800x" is rejected as a whole.
         EXPECT_EQ(h.m_MaxPlayers, 9999);
         EXPECT_EQ(ui.GetText(IDC_MAX_PLAYERS), "20000");
       }},
      {"player limit with text after it", D::Game, session + "MaxPlayers=12 players\n",
       [](auto& h, auto&) { EXPECT_EQ(h.m_MaxPlayers, 12); }},
      {"flags: TRUE is false", D::ServerSettings,
       server + "IsVACEnabled=TRUE\nIsBattlEyeEnabled=True\nHostwardenDiscordEnabled=true\nHostwardenBackupEnabled=1\n"
                "HostwardenUseAllAvailableCores=yes\n",
       [](auto& h, auto& ui) {
         // The accepted spellings are exact: "True", "true" and "1" switch a flag on, while "TRUE"
         // and "yes" leave it off.
         EXPECT_FALSE(h.m_VACEnabled);
         EXPECT_FALSE(ui.IsChecked(IDC_VAC));
         EXPECT_TRUE(h.m_BattlEyeEnabled);
         EXPECT_TRUE(ui.IsChecked(IDC_BATTLEYE));
         EXPECT_TRUE(h.m_DiscordEnabled);
         EXPECT_TRUE(h.m_BackupEnabled);
         EXPECT_FALSE(h.m_UseAllAvailableCores);
       }},
      {"warning delays 0, absent, 86400", D::ServerSettings,
       server + "HostwardenAutoRestartWarningDelay1=0\nHostwardenAutoRestartWarningDelay3=86400\n",
       [](auto& h, auto& ui) {
         // A delay of 0 counts as not set and takes the default for its position, as does the
         // absent second delay: 600 and 300 seconds. The full day of 86400 seconds is kept.
         EXPECT_EQ(h.m_WarningDelay[0], 600 * kSecond);
         EXPECT_EQ(h.m_WarningDelay[1], 300 * kSecond);
         EXPECT_EQ(h.m_WarningDelay[2], 86400 * kSecond);
         // The remainder accepts either 0 or a whole day from the picker, since both display as
         // midnight.
         EXPECT_EQ(ui.GetTime(IDC_WARNING_DELAY_3) % (86400 * kSecond), 0u);  // 00:00 on the picker
         EXPECT_EQ(ui.GetTime(IDC_WARNING_DELAY_1), 600 * kSecond);
         // These keys are absent from the file, and loading fills in the defaults that the record
         // lacked after start-up, when its durations were still 0.
         EXPECT_EQ(h.m_AutoRestartTime, 21600 * kSecond);
         EXPECT_EQ(h.m_AutoRestartMinimumUpTime, 7200 * kSecond);
         EXPECT_EQ(h.m_BackgroundCheckDelay, 300 * kSecond);
       }},
      {"restart time stored with the day offset", D::ServerSettings,
       server + "HostwardenAutoRestartTime=108000\nHostwardenBackgroundCheckDelay=-60\n",
       [](auto& h, auto&) {
         // 108000 is 86400 + 21600, one day plus six hours. The record keeps the sum and does not
         // reduce it to the time of day.
         EXPECT_EQ(h.m_AutoRestartTime, 108000 * kSecond);
         EXPECT_EQ(h.m_BackgroundCheckDelay, 300 * kSecond);  // no usable number: the default
       }},
      {"mask 0", D::ServerSettings, server + "HostwardenServerAffinityMask=0\n",
       [](auto& h, auto& ui) {
         // A mask that selects no existing processor is replaced by the system mask, 0xFF = 255.
         // The next case reaches the same result with 768, whose bits 8 and 9 lie outside the
         // eight processors, and "5x" is refused as not being a whole number.
         EXPECT_EQ(h.m_ServerAffinityMask, 255u);
         EXPECT_TRUE(ui.IsChecked(IDC_AFFINITY_FIRST));
         EXPECT_TRUE(ui.IsChecked(IDC_AFFINITY_FIRST + 7));
       }},
      {"mask of missing processors", D::ServerSettings, server + "HostwardenServerAffinityMask=768\n",
       [](auto& h, auto&) { EXPECT_EQ(h.m_ServerAffinityMask, 255u); }},
      {"mask not a whole number", D::ServerSettings, server + "HostwardenServerAffinityMask=5x\n",
       [](auto& h, auto&) { EXPECT_EQ(h.m_ServerAffinityMask, 255u); }},
      {"mask 5", D::ServerSettings, server + "HostwardenServerAffinityMask=261\n",
       [](auto& h, auto& ui) {
         // 261 is 256 + 4 + 1, so bits 0, 2 and 8 are set. Bits 0 and 2 name existing processors,
         // which is enough for the value to be stored unchanged.
         EXPECT_EQ(h.m_ServerAffinityMask, 261u);  // bit 8 kept in the record, not shown
         EXPECT_TRUE(ui.IsChecked(IDC_AFFINITY_FIRST));
         EXPECT_FALSE(ui.IsChecked(IDC_AFFINITY_FIRST + 1));
         EXPECT_TRUE(ui.IsChecked(IDC_AFFINITY_FIRST + 2));
         EXPECT_FALSE(ui.IsChecked(IDC_AFFINITY_FIRST + 8));
         EXPECT_FALSE(ui.IsEnabled(IDC_AFFINITY_FIRST + 8));
         EXPECT_TRUE(ui.IsEnabled(IDC_AFFINITY_FIRST + 7));
       }},
      {"full 64-bit mask", D::ServerSettings, server + "HostwardenServerAffinityMask=18446744073709551615\n",
       [](auto& h, auto&) { EXPECT_EQ(h.m_ServerAffinityMask, ~std::uint64_t{0}); }},
      {"quotes", D::ServerSettings,
       server + "HostwardenServerReadyMessage=\"Ready\"\nHostwardenServerRestartedMessage=\"\"Back\"\"\n"
                "HostwardenServerShutdownMessage=\"\nHostwardenAutoRestartWarningMessage1=\"\"\n"
                "HostwardenAutoRestartWarningMessage2=no quotes\n"
                "HostwardenDiscordWebHooks=\"\"\"http://hooks.example/1\"\"\n"
                "HostwardenDiscordUsername=\"\"\"\n",
       [](auto& h, auto& ui) {
         // One enclosing pair of quotes is removed.
         EXPECT_EQ(h.m_ServerReadyMessage, "Ready");
         EXPECT_EQ(ui.GetText(IDC_READY_MESSAGE), "Ready");
         // Just one pair is taken off here, so the doubled quotes in the file leave one pair
         // around Back.
         EXPECT_EQ(h.m_ServerRestartedMessage, "\"Back\"");
         // A lone quote and an empty pair both load as an empty text, and a value without quotes,
         // such as the second warning message, is taken as it stands.
         EXPECT_EQ(h.m_ServerShutdownMessage, "");
         EXPECT_EQ(h.m_WarningMessage[0], "");
         EXPECT_EQ(h.m_WarningMessage[1], "no quotes");
         // The web hooks lose all their surrounding quotes, three in front and two behind, unlike
         // the message above that kept a pair.
         EXPECT_EQ(h.m_DiscordWebHooks, "http://hooks.example/1");
         EXPECT_EQ(h.m_DiscordUsername, "");
       }},
      {"user messages", D::ServerSettings,
       server + "HostwardenUserMessage1=\"A\"\nHostwardenUserMessage2=\"\"\nHostwardenUserMessage3=\"B\"\n"
                "HostwardenUserMessage49=\"last\"\nHostwardenUserMessage50=\"never\"\n",
       [](auto& h, auto& ui) {
         // The empty second message is skipped and leaves no gap in the list. Numbers up to 49 are
         // read, so the fiftieth is ignored.
         EXPECT_EQ(h.m_UserMessages, (std::vector<std::string>{"A", "B", "last"}));
         EXPECT_EQ(ui.GetItemCount(IDC_USER_MESSAGE), 3);
         EXPECT_EQ(ui.GetText(IDC_USER_MESSAGE), "A");
       }},
      {"older keys: updates off", D::ServerSettings, server + "HostwardenSteamCMDDisabled=True\n",
       [](auto& h, auto& ui) {
         // With no strategy key in the file, the older flag decides: updates off becomes strategy
         // 0.
         EXPECT_EQ(h.m_AutoUpdateStrategy, 0);
         EXPECT_TRUE(h.m_SteamCMDDisabled);
         EXPECT_EQ(ui.GetSelection(IDC_UPDATE_STRATEGY), 0);
       }},
      {"older keys: newer key wins", D::ServerSettings,
       server + "HostwardenSteamCMDDisabled=True\nHostwardenAutoUpdateStrategy=2\nHostwardenScriptEnabled=True\n"
                "HostwardenScriptExecute=9\n",
       [](auto& h, auto& ui) {
         EXPECT_EQ(h.m_AutoUpdateStrategy, 2);
         // The old flag is brought into line with the strategy that won, so it ends up false
         // although the file says True.
         EXPECT_FALSE(h.m_SteamCMDDisabled);
         // The script key also beats its older flag, which alone would give 1. Its value 9 is then
         // clamped to 3, the last entry of the list.
         EXPECT_EQ(h.m_ScriptExecute, 3);
         EXPECT_EQ(ui.GetSelection(IDC_SCRIPT_EXECUTE), 3);
       }},
      {"older keys: script flag", D::ServerSettings, server + "HostwardenScriptEnabled=True\n",
       [](auto& h, auto& ui) {
         EXPECT_EQ(h.m_ScriptExecute, 1);
         EXPECT_EQ(ui.GetSelection(IDC_SCRIPT_EXECUTE), 1);
         // Neither update key is present, so the strategy takes its default of 1 and the old flag
         // stays off.
         EXPECT_EQ(h.m_AutoUpdateStrategy, 1);
         EXPECT_FALSE(h.m_SteamCMDDisabled);
       }},
      {"counts and indexes", D::ServerSettings,
       server + "serverRegion=7\nHostwardenProcessPriority=-3\nHostwardenAutoRestartPerDay=0\n"
                "HostwardenBackupTrimmingLimit=0\n",
       [](auto& h, auto& ui) {
         // Indexes are pulled to the nearest valid entry: region 7 becomes 5 and priority -3
         // becomes 0, so the selection stays inside the list.
         EXPECT_EQ(h.m_ServerRegion, 5);
         EXPECT_EQ(ui.GetSelection(IDC_SERVER_REGION), 5);
         EXPECT_EQ(h.m_ProcessPriority, 0);
         EXPECT_EQ(h.m_AutoRestartsPerDay, 1);
         // A trimming limit of 0 gives the default of 7 rather than the smallest number, while 0
         // restarts per day gives 1.
         EXPECT_EQ(h.m_BackupTrimmingLimit, 7);
         EXPECT_EQ(ui.GetText(IDC_BACKUP_DAYS), "7");
       }},
      {"slash paths", D::ServerSettings,
       server + "HostwardenBackupPath=D:/Backups/Server\nHostwardenModList=123,C:/Mods/My.pak\n",
       [](auto& h, auto& ui) {
         // Slashes are turned into backslashes on loading, so record and window show the same
         // form.
         EXPECT_EQ(h.m_BackupPath, "D:\\Backups\\Server");
         EXPECT_EQ(ui.GetText(IDC_BACKUP_PATH), "D:\\Backups\\Server");
         // The conversion runs over the whole list; the plain number and the comma pass through
         // untouched.
         EXPECT_EQ(h.m_ModList, "123,C:\\Mods\\My.pak");
       }},
      {"multihome with a valid address", D::Engine,
       "[OnlineSubsystem]\nHostwardenMultihomeEnabled=True\nHostwardenMultihomeIP=192.168.1.5\n",
       [](auto& h, auto& ui) {
         EXPECT_TRUE(h.m_MultihomeEnabled);
         EXPECT_TRUE(ui.IsChecked(IDC_MULTIHOME));
         EXPECT_EQ(ui.GetText(IDC_MULTIHOME_IP), "192.168.1.5");
         // The address stands at positions 1 and 2 of the adapter list set up in the loop below,
         // and the first match is selected.
         EXPECT_EQ(ui.GetSelection(IDC_ADAPTER_LIST), 1);
       }},
      {"multihome with an invalid address", D::Engine,
       "[OnlineSubsystem]\nHostwardenMultihomeEnabled=True\nHostwardenMultihomeIP=192.168.1.256\n",
       [](auto& h, auto& ui) {
         // 256 is too large for a part of an IPv4 address. That switches multihome off even though
         // its flag in the file is True, and the address box is left blank.
         EXPECT_FALSE(h.m_MultihomeEnabled);
         EXPECT_FALSE(ui.IsChecked(IDC_MULTIHOME));
         EXPECT_EQ(ui.GetText(IDC_MULTIHOME_IP), "");
         EXPECT_EQ(h.m_MultihomeIP, "192.168.1.256");  // the record keeps the text read
       }},
      {"launcher file", D::Launcher,
       "[ServerSettings]\nZombieCheckEnabled=True\nZombieCheckTimeDelay=45\n[WebPage]\nWebPageEnabled=1\n"
       "WebPagePort=8080\n",
       [](auto& h, auto& ui) {
         EXPECT_TRUE(ui.IsChecked(IDC_ZOMBIE_CHECK));
         EXPECT_EQ(h.m_ZombieCheckTimeDelay, 45 * kSecond);
         EXPECT_EQ(ui.GetTime(IDC_ZOMBIE_CHECK_DELAY), 45 * kSecond);
         EXPECT_EQ(h.m_WebPagePort, 8080);
         // Loading also hands the web page settings to the shared WebPageAccess. It is not reset
         // between cases, so a further case that checks it should set its own port and flag.
         EXPECT_EQ(WebPageAccess::Instance().GetListeningPort(), 8080);
         EXPECT_TRUE(WebPageAccess::Instance().IsEnabled());
       }},
      {"rcon", D::Game,
       "[RconPlugin]\nRconEnabled=True\nRconPort=27020\nRconPassword=rc\nRconMaxKarma=x\nRconMessageMethod=2\n",
       [](auto& h, auto& ui) {
         EXPECT_TRUE(ui.IsChecked(IDC_RCON_ENABLE));
         EXPECT_EQ(ui.GetText(IDC_RCON_PORT), "27020");
         EXPECT_EQ(ui.GetText(IDC_RCON_PASSWORD), "rc");
         // The unreadable karma falls back to 60 without affecting the other keys of the section.
         EXPECT_EQ(h.m_RconMaxKarma, 60);
         EXPECT_EQ(ui.GetSelection(IDC_RCON_MESSAGE_METHOD), 2);
       }},
  };
  int index = 0;
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own Hostwarden, so that a value left by one text cannot satisfy the check
    // of the next.
    Hostwarden fresh;
    fresh.SetControls(std::make_unique<MemoryDialogControls>());
    // A separate folder for each case, "case1\", "case2\" and so on, keeps the files of earlier
    // cases out of sight.
    fresh.m_BaseFolder = hw.m_BaseFolder + "case" + std::to_string(++index) + "\\";
    fresh.m_SystemAffinityMask = 0xFF;
    // The repeated address is deliberate: it lets the multihome case tell the first match from the
    // last.
    fresh.m_AdapterAddresses = {"10.0.0.1", "192.168.1.5", "192.168.1.5"};
    fresh.ComputeLayout();
    // Fills the lists before loading, so that the selections made by the loaders have entries to
    // refer to.
    fresh.ShowStartupValues();
    // The fixture's Document() cannot serve here because it is tied to hw. Any document not named
    // in this chain falls through to the launcher file.
    const std::string path = OnDisk(
        c.document == SettingsDocument::Engine           ? fresh.m_EngineIni.GetPath()
        : c.document == SettingsDocument::Game           ? fresh.m_GameIni.GetPath()
        : c.document == SettingsDocument::ServerSettings ? fresh.m_ServerSettingsIni.GetPath()
                                                         : fresh.m_LauncherIni.GetPath());
    std::filesystem::create_directories(hwtest::NativePath(path).parent_path());
    hwtest::PutFile(path, c.text);
    // Calls the loaders directly instead of through the timer. All four run although one file
    // exists, so a case can name any of these documents.
    fresh.ReloadLauncherSettings();
    fresh.ReloadEngineSettings();
    fresh.ReloadServerSettings();
    fresh.ReloadGameSettings();
    c.check(fresh, static_cast<const MemoryDialogControls&>(fresh.Controls()));
  }
}

TEST_F(SettingsLoading, StoredMapListComesFirstAndBuiltInNamesAreNotRepeated) {
  hw.ShowStartupValues();
  Put(SettingsDocument::Launcher, "[GameSettings]\nStartupMap=Hollow Coast|/Game/Maps/Hollow, Ashreach | /Game/Other\n");
  Refresh();
  // The spaces around the stored Ashreach entry are trimmed. Its name is then taken, so the
  // built-in Ashreach is dropped and Isle of Morrak alone is appended.
  EXPECT_EQ(hw.m_MapList, std::string("Hollow Coast|/Game/Maps/Hollow,Ashreach|/Game/Other,") + kMorrak);
  // The first entry of the merged list becomes the startup map, here a stored one in place of the
  // built-in Ashreach.
  EXPECT_EQ(hw.m_StartupMapName, "Hollow Coast");
  EXPECT_EQ(hw.m_StartupMapPath, "/Game/Maps/Hollow");
  MemoryDialogControls& ui = Ui();
  // An assertion that ends the test, because the item read below is meaningful only if the list
  // has the expected length.
  ASSERT_EQ(ui.GetItemCount(IDC_STARTUP_MAP), 3);
  EXPECT_EQ(ui.GetSelection(IDC_STARTUP_MAP), 0);
  EXPECT_EQ(ui.GetText(IDC_STARTUP_MAP), "Hollow Coast|/Game/Maps/Hollow");
  EXPECT_EQ(ui.GetItemText(IDC_STARTUP_MAP, 1), "Ashreach|/Game/Other");
}

TEST_F(SettingsLoading, RebuildingTheMapList) {
  // In the first case B keeps its first path /b, " A " is trimmed to A, the second B is dropped
  // and so is the entry without a name, leaving "B|/b,A".
  struct Case {
    std::string list, excluded, mapList, startupName;
  } cases[] = {
      // Later entries of a taken name are dropped; a name alone has no path; blank names go.
      {"B|/b, A ,B|/other,|/nameless", "", "B|/b,A", "B"},
      // Removing the shown map keeps the startup map until the next save.
      {std::string(kAshreach) + "," + kMorrak, "Ashreach", kMorrak, "Old"},
  };
  for (const Case& c : cases) {
    // Set again for each case so that the result tells whether the rebuild replaced the startup
    // map: it becomes "B" in the first case and stays "Old" in the second, where a name is
    // excluded.
    hw.m_StartupMapName = "Old";
    hw.RebuildMapList(c.list, c.excluded);
    EXPECT_EQ(hw.m_MapList, c.mapList) << c.list;
    EXPECT_EQ(hw.m_StartupMapName, c.startupName) << c.list;
    // In both cases the box shows the first entry, even when the record's startup map is still
    // another one.
    EXPECT_EQ(Ui().GetText(IDC_STARTUP_MAP), Ui().GetItemText(IDC_STARTUP_MAP, 0));
  }
}

TEST_F(SettingsLoading, SentMessagesMoveToTheFront) {
  hw.m_UserMessages = {"a", "b", "c"};
  hw.AddUserMessage("b");
  hw.AddUserMessage("new");
  // Sending "b" moves the existing entry and gives b, a, c; sending "new" then puts it in front. A
  // message already known is not duplicated, hence four items and not five.
  EXPECT_EQ(hw.m_UserMessages, (std::vector<std::string>{"new", "b", "a", "c"}));
  EXPECT_EQ(Ui().GetItemCount(IDC_USER_MESSAGE), 4);
  EXPECT_EQ(Ui().GetItemText(IDC_USER_MESSAGE, 1), "b");
  EXPECT_EQ(Ui().GetText(IDC_USER_MESSAGE), "new");
}

TEST_F(SettingsLoading, AdapterSelectionFollowsTheFirstEqualAddress) {
  hw.m_AdapterAddresses = {"10.0.0.1", "192.168.1.5", "192.168.1.5"};
  // The list has to be filled first, since the selection refers to a position in it.
  hw.ShowAdapterAddresses();
  hw.SelectAdapterForAddress("192.168.1.5");
  EXPECT_EQ(Ui().GetSelection(IDC_ADAPTER_LIST), 1);
  hw.SelectAdapterForAddress("10.0.0.9");  // not listed
  hw.SelectAdapterForAddress("10.0.0");    // not an address
  // An address that finds no match leaves the earlier selection standing instead of clearing it.
  EXPECT_EQ(Ui().GetSelection(IDC_ADAPTER_LIST), 1);
}

TEST_F(SettingsLoading, OnlyChangedFilesAreReadAndEachSaysSo) {
  Capture log;
  Put(SettingsDocument::Engine, "[OnlineSubsystem]\nServerName=First\n");
  Put(SettingsDocument::Game, "[RconPlugin]\nRconPort=1000\n");
  Refresh();
  EXPECT_EQ(Ui().GetText(IDC_SERVER_NAME), "First");

  // The operator types into the window; a refresh without a file change leaves it alone.
  Ui().SetText(IDC_SERVER_NAME, "typed");
  // Differs from the 1000 in the game file, so that a later read of that file would be noticed.
  Ui().SetText(IDC_RCON_PORT, "2000");
  Refresh();
  EXPECT_EQ(Ui().GetText(IDC_SERVER_NAME), "typed");

  // An edit on disk is imported by the next refresh, for that file only.
  Put(SettingsDocument::Engine, "[OnlineSubsystem]\nServerName=Second\n");
  Refresh();
  EXPECT_EQ(hw.m_ServerName, "Second");
  EXPECT_EQ(Ui().GetText(IDC_SERVER_NAME), "Second");
  // The typed 2000 survives because the game file, which still says 1000, was not read again when
  // the engine file changed.
  EXPECT_EQ(Ui().GetText(IDC_RCON_PORT), "2000");

  // A file that disappears leaves the record as it was.
  std::filesystem::remove(hwtest::NativePath(OnDisk(hw.m_EngineIni.GetPath())));
  Refresh();
  EXPECT_EQ(hw.m_ServerName, "Second");

  std::vector<std::string> reloads;
  // rfind with position 0 can match only at the start of the message, so it serves as a prefix
  // test.
  for (const auto& line : log.Lines())
    if (line.message.rfind("Reloaded", 0) == 0) {
      EXPECT_EQ(line.level, kv::IMPORTANT);
      EXPECT_EQ(line.category, kv::e_Hostwarden);
      reloads.push_back(line.message);
    }
  // Two lines from the first refresh, engine before game, and one from the edit. The refresh
  // without changes and the one after the removal add none.
  EXPECT_EQ(reloads, (std::vector<std::string>{"Reloaded engine.ini file", "Reloaded game.ini file",
                                               "Reloaded engine.ini file"}));
}

TEST_F(SettingsLoading, EveryDocumentLogsItsOwnLine) {
  Capture log;
  Put(SettingsDocument::Launcher, "[WebPage]\nWebPagePort=81\n");
  Put(SettingsDocument::Engine, "[URL]\nPort=1\n");
  Put(SettingsDocument::ServerSettings, "[ServerSettings]\nserverRegion=1\n");
  Put(SettingsDocument::Game, "[RconPlugin]\nRconPort=2\n");
  Refresh();
  std::vector<std::string> reloads;
  for (const auto& line : log.Lines())
    if (line.message.rfind("Reloaded", 0) == 0) reloads.push_back(line.message);
  // The lines follow the order in which a refresh goes through the documents. The first one names
  // the config folder because the root file is called Hostwarden.ini too.
  EXPECT_EQ(reloads, (std::vector<std::string>{"Reloaded Hostwarden.ini file (config folder)",
                                               "Reloaded engine.ini file", "Reloaded serversettings.ini file",
                                               "Reloaded game.ini file"}));
}

TEST_F(SettingsLoading, AChangedWebPagePasswordLogsVisitorsOut) {
  WebPageAccess& access = WebPageAccess::Instance();
  Put(SettingsDocument::Launcher, "[WebPage]\nWebPagePassword=first\n");
  Refresh();
  EXPECT_EQ(Ui().GetText(IDC_WEB_PAGE_PASSWORD), "first");
  EXPECT_TRUE(access.IsExpectedPassword("first"));
  // A login to watch: it should outlive reloads that keep the password and vanish with one that
  // changes it.
  access.AddLogin("visitor");

  // The added port makes this a real change that gets read, so the surviving login shows that the
  // password text is compared and not merely the fact of a reload.
  Put(SettingsDocument::Launcher, "[WebPage]\nWebPagePassword=first\nWebPagePort=81\n");  // same password
  Refresh();
  EXPECT_TRUE(access.HasLogin("visitor"));

  Put(SettingsDocument::Launcher, "[WebPage]\nWebPagePassword=second\n");
  Refresh();
  EXPECT_EQ(hw.m_WebPagePassword, "second");
  EXPECT_EQ(access.LoginCount(), 0u);
  EXPECT_TRUE(access.IsExpectedPassword("second"));
  EXPECT_FALSE(access.IsExpectedPassword("first"));
  // A password that is right but one character short is refused, so the comparison covers the full
  // length.
  EXPECT_FALSE(access.IsExpectedPassword("secon"));
}

TEST_F(SettingsLoading, SecretsStayOutOfTraceAndLogLines) {
  std::vector<std::string> traces;
  // The sink refers to the local vector, so it must be removed before the test returns. That is
  // done straight after the refresh, ahead of the assertion that could end the test early.
  kv::SetDebugTraceSinkForTesting([&](const std::string& line) { traces.push_back(line); });
  Capture log;
  Put(SettingsDocument::Engine, "[OnlineSubsystem]\nServerName=My Server\nServerPassword=hunter2\n");
  Put(SettingsDocument::ServerSettings, "[ServerSettings]\nAdminPassword=adm1nSecret\n");
  Put(SettingsDocument::Launcher, "[WebPage]\nWebPagePassword=webSecret\n");
  Put(SettingsDocument::Game, "[RconPlugin]\nRconPassword=rconSecret\n");
  Refresh();
  kv::SetDebugTraceSinkForTesting({});
  EXPECT_EQ(hw.m_ServerPassword, "hunter2");
  EXPECT_EQ(hw.m_AdminPassword, "adm1nSecret");

  // The three traces are the server name, the server password and the admin password, in the order
  // of the refresh and not of the Put calls. The web page and RCON passwords produce no trace
  // line.
  ASSERT_EQ(traces.size(), 3u);
  EXPECT_NE(traces[0].find("] LoadIniStuffFileCheck: [OnlineSubsystem] ServerName -> m_ServerName=My Server\n"),
            std::string::npos)
      << traces[0];
  EXPECT_EQ(traces[0].front(), '[');
  // The mask has eight stars whatever the length of the secret: seven characters here and eleven
  // in the admin password. The line break in the search text rules out anything after the stars.
  EXPECT_NE(traces[1].find("m_ServerPassword=********\n"), std::string::npos) << traces[1];
  EXPECT_NE(traces[2].find("m_AdminPassword=********\n"), std::string::npos) << traces[2];
  std::vector<std::string> lines = traces;
  // Traces and log messages are searched together, for each of the four secrets.
  for (const auto& line : log.Lines()) lines.push_back(line.message);
  for (const std::string& line : lines)
    for (const char* secret : {"hunter2", "adm1nSecret", "webSecret", "rconSecret"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(SettingsLoading, BranchSwitchInTheRootFileRepointsTheDocuments) {
  hw.ShowStartupValues();
  Put(SettingsDocument::Engine, "[OnlineSubsystem]\nServerName=Live server\n");
  Refresh();
  EXPECT_EQ(hw.m_ServerName, "Live server");
  const std::string liveEngine = hw.m_EngineIni.GetPath();

  // The other installation's Engine.ini, then the branch switch in the root file.
  hw.m_UsePublicBetaBranch = true;
  // Repoints the documents to the beta folders so that the following Put writes there; the flag
  // and layout are then turned back before anything is loaded.
  hw.ComputeLayout();
  Put(SettingsDocument::Engine, "[OnlineSubsystem]\nServerName=Beta server\n");
  hw.m_UsePublicBetaBranch = false;
  hw.ComputeLayout();
  Refresh();
  // The beta file already exists at this point but is not read, as the documents point to the live
  // installation again.
  EXPECT_EQ(hw.m_ServerName, "Live server");

  Put(SettingsDocument::RootLauncher, "[SteamBranchSettings]\nUsePublicBetaBranch=True\n");
  Refresh();  // the switch; the next refresh reads the other installation
  Refresh();
  EXPECT_TRUE(hw.m_UsePublicBetaBranch);
  EXPECT_NE(hw.m_EngineIni.GetPath(), liveEngine);
  EXPECT_NE(hw.m_ServerFolder.find("TarvokVeylDedicatedServer_PUBLICBETA"), std::string::npos);
  EXPECT_EQ(hw.m_ServerName, "Beta server");
  EXPECT_EQ(Ui().GetText(IDC_SERVER_NAME), "Beta server");
  EXPECT_TRUE(Ui().IsMenuChecked(IDM_USE_PUBLIC_BETA));
  const std::string caption = Ui().GetCaption();
  // The suffix is 14 characters long. With a shorter caption the unsigned subtraction below would
  // wrap around, so the test stops here first.
  ASSERT_GE(caption.size(), 14u);
  EXPECT_EQ(caption.substr(caption.size() - 14), " - Public Beta");
}

// Checks the settings table itself, without a Hostwarden: rows that shared a key or a control
// would overwrite each other's value.
TEST(SettingsTable, RowsNameDistinctKeysAndControls) {
  std::vector<std::string> keys;
  std::vector<int> controls;
  for (const SettingField& field : SettingFields()) {
    // The document number is part of the text, so the same section and key may appear in two
    // different files without counting as a repeat.
    keys.push_back(std::to_string(static_cast<int>(field.document)) + std::string(field.section) +
                   std::string(field.key));
    // Control 0 marks a row with nothing in the window. Several rows may have it, so it is left
    // out of the search for repeats.
    if (field.control != 0) controls.push_back(field.control);
    // Compares addresses, not contents: looking up a member must lead back to this very row, which
    // also fails when two rows name the same member.
    EXPECT_EQ(FindSettingField(field.member), &field);
    EXPECT_EQ(field.section.front(), '[');
  }
  // adjacent_find compares neighbours, so equal entries have to be brought together by sorting
  // first.
  std::sort(keys.begin(), keys.end());
  std::sort(controls.begin(), controls.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  EXPECT_EQ(std::adjacent_find(controls.begin(), controls.end()), controls.end());
  // A new password setting has to be added to this list by hand to have its secret flag checked.
  for (const char* secret : {"m_ServerPassword", "m_AdminPassword", "m_RconPassword", "m_WebPagePassword"})
    EXPECT_TRUE(FindSettingField(secret)->secret) << secret;
}

}  // namespace
