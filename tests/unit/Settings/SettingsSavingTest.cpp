// Saving the settings record into its INI files and comparing the window with the record, on the
// settings subsystem alone: the keys in their order and encodings, what a save keeps of the
// files, the user messages above the list, every document attempted, outside edits imported
// before writing, the map entry and the redeploy reasons, secrets kept out of traces and the log,
// every rule of the comparison, and a record that reads back as it was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "Core/Time/Clock.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Settings/Settings.h"
#include "Win32Toolbox/DebugTrace.h"

namespace {

using D = SettingsDocument;
using hw::UnsavedChanges;
using hw::WindowValues;

// Durations in the record count ticks of 100 ns, so ten million make one second. The files store
// whole seconds: 90 * kSecond is 90 s in the record.
constexpr std::uint64_t kSecond = 10'000'000;
// One day is 86400 s. A stored duration has this much added to its time of day, so comparisons of
// durations take the remainder by it.
constexpr std::uint64_t kDay = 86'400 * kSecond;
// A mask of four processors, bits 0 to 3, handed to each Settings object here. Affinity bits
// outside it do not count as a change, which the last row of the rules table relies on.
constexpr std::uint64_t kSystemProcessors = 0xF;
// The path of the first map in the built-in list. A record rebuilt from that list starts on it, so
// the reason lines quote it as the old path.
constexpr const char* kAshreachPath = "/Game/Maps/TarvokSandbox/TarvokSandbox";
constexpr const char* kBuiltIn = SettingsRecord::kBuiltInMapList;

// The fixture gives each test a scratch folder of its own and a Settings object already pointed
// into it. Nothing is loaded yet: a test that needs file values calls Put first and LoadAll after
// it.
class SettingsSaving : public ::testing::Test {
 protected:
  SettingsSaving() { PointAt(settings); }

  // An installation in folder `name` of the scratch folder.
  void PointAt(hw::Settings& s, const std::string& name = "Base") const {
    // The slash operator binds before the plus, so the trailing backslash is added to the finished
    // folder path. The root folder and the config folder are set together, because the documents
    // are spread over both.
    s.SetRootFolder(folder / name + "\\");
    s.SetConfigFolder(folder / name + "\\Config\\");
  }
  std::string PathOf(D document) const { return settings.Document(document).GetPath(); }
  // Reads the bytes on disk at the path the document itself reports, not the text the document
  // holds in memory. A save that changed only the memory would therefore fail the expectations.
  static std::string ReadOf(const hw::Settings& s, D document) {
    return hwtest::GetFile(hwtest::ToUtf8(hwtest::SystemPath(s.Document(document).GetPath())));
  }
  std::string Read(D document) const { return ReadOf(settings, document); }
  // A file written outside the program, its write time moved on so that it counts as changed.
  void Put(D document, const std::string& text) {
    hwtest::PutFileAt(PathOf(document), text);
    // The shift grows with each call, so two writes to one file within the same clock step still
    // get different times. If a document was put second and again fourth, its shifts are 2 s and 4
    // s.
    hwtest::ShiftWriteTime(hwtest::ToUtf8(hwtest::SystemPath(PathOf(document))), std::chrono::seconds(++m_Edits));
  }
  // The results are dropped on purpose, since many tests write just one of the files. A test that
  // cares about the outcome of a reload calls that reload itself.
  void LoadAll(hw::Settings& s) {
    (void)s.ReloadBranchSettings();
    (void)s.ReloadLauncherSettings();
    (void)s.ReloadEngineSettings();
    (void)s.ReloadServerSettings();
    (void)s.ReloadGameSettings();
  }

  // The window showing the record unchanged.
  static WindowValues Shown(const hw::Settings& s) {
    // Builds the window from the record, then replaces the parts that the window holds in another
    // form: the map as one line, the newest message as a text, and the player limit as the file
    // has it.
    WindowValues w;
    w.record = s.Record();
    const SettingsRecord& r = s.Record();
    // The separator is left out when there is no path: name Frontier with its path gives
    // "Frontier|/Game/Maps/Frontier", while a bare name gives just the name.
    w.mapEntry = r.m_StartupMapPath.empty() ? r.m_StartupMapName : r.m_StartupMapName + "|" + r.m_StartupMapPath;
    // The front of the list is the newest message. The list may be empty, and front() must not be
    // called on it then, so the box starts empty in that case.
    w.userMessage = r.m_UserMessages.empty() ? std::string() : r.m_UserMessages.front();
    w.maxPlayersText = s.MaxPlayersText();
    // The number comes from the file's text and not from the record, which keeps it within limits.
    // With MaxPlayers=0 in the file the record holds 1 but the window must show 0, or an untouched
    // window would count as changed.
    w.record.m_MaxPlayers = settings_codec::DecodePlainNumber(s.MaxPlayersText());
    return w;
  }

  // The inputs of a comparison with no port test started by the test and a path check that answers
  // no without looking at the disk, so results do not depend on the machine.
  hw::ChangeCheckInputs Inputs() const {
    hw::ChangeCheckInputs in;
    in.pathExists = [](const std::string&) { return false; };
    return in;
  }

  // Declared before the settings, so the folder is constructed first and destroyed last. The
  // constructor body needs both, as it builds the paths from the folder.
  hwtest::ScratchFolder folder;
  hw::Settings settings{kSystemProcessors};

 private:
  // Counts the calls of Put within one test and supplies the shift of the write time.
  int m_Edits = 0;
};

// A record with every stored field away from its start-up value.
void FillEveryField(hw::Settings& s) {
  // Whoever adds a stored field must give it a value here that differs from its start-up value.
  // EveryFieldReadsBackAsItWasWritten checks this for each entry of the field table and names the
  // one that was left out.
  SettingsRecord& r = s.Record();
  r.m_UsePublicBetaBranch = true;
  r.m_UseLiveModsOnPublicBeta = true;
  // Puts a third map in front of the two built-in ones. The first entry is the start-up map, so
  // the record reads back with the name Frontier.
  s.RebuildMapList(std::string("Frontier|/Game/Maps/Frontier,") + kBuiltIn, "");
  r.m_ZombieCheckEnabled = true;
  r.m_ZombieCheckTimeDelay = 90 * kSecond;
  r.m_WebPageEnabled = true;
  r.m_WebPagePort = 8080;
  r.m_WebPagePassword = "web secret";
  r.m_ServerName = "Test Server";
  r.m_ServerPassword = "join";
  r.m_GamePort = 7800;
  r.m_RawUdpPort = 7801;
  r.m_QueryPort = 27016;
  r.m_MultihomeEnabled = true;
  r.m_MultihomeIP = "192.168.1.20";
  r.m_MaxTickRate = 60;
  r.m_AdminPassword = "admin pass";
  // Backslashes here and in the backup and script paths are written as forward slashes: this list
  // is stored as 123,C:/Mods/x.pak.
  r.m_ModList = "123,C:\\Mods\\x.pak";
  r.m_ServerRegion = 3;
  r.m_AutoRestartEnabled = true;
  r.m_StartIfNotRunning = true;
  // Half past four is 16200 s after midnight. The file gets 86400 + 16200 = 102600.
  r.m_AutoRestartTime = (4 * 3600 + 30 * 60) * kSecond;
  r.m_AutoRestartMinimumUpTime = 3600 * kSecond;
  r.m_AutoRestartsPerDay = 2;
  r.m_ServerReadyMessage = "Ready {server_name}";
  // Quotes inside a message test the encoding: the file puts one more pair around the text without
  // escaping the inner ones, and reading must remove only the outer pair.
  r.m_ServerRestartedMessage = "\"Back\" soon";
  r.m_ServerShutdownMessage = "Bye";
  r.m_WarningMessage = {"In 10", "In 5", "In 2"};
  r.m_UserMessages = {"Hello", "Bye all"};
  // Three different delays, so that swapped keys show. They are stored as 87300, 86820 and 86460,
  // each one day more than the delay in seconds.
  r.m_WarningDelay = {900 * kSecond, 420 * kSecond, 60 * kSecond};
  r.m_BackupEnabled = true;
  r.m_BackupPath = "D:\\Backups";
  r.m_BackupTrimmingEnabled = true;
  r.m_BackupTrimmingLimit = 14;
  r.m_ScriptExecute = kRunScriptAfterBackups;
  r.m_ScriptPath = "C:\\Scripts\\after.bat";
  // This choice is stored as 0, so here the number zero is the value that differs from the
  // start-up state.
  r.m_AutoUpdateStrategy = kDontUpdateOnRestart;
  r.m_SteamCMDDisabled = true;
  r.m_BackgroundCheckDelay = 600 * kSecond;
  r.m_UseAllAvailableCores = true;
  r.m_ServerAffinityMask = 5;
  r.m_ProcessPriority = 1;
  r.m_ExtraCommandLineParameters = "-log -NoSteam";
  r.m_DiscordEnabled = true;
  r.m_DiscordTimeStampsEnabled = true;
  r.m_DiscordWebHooks = "https://hooks.example/1";
  r.m_DiscordUsername = "Warden";
  r.m_BattlEyeEnabled = true;
  r.m_VACEnabled = true;
  r.m_MaxPlayers = 64;
  r.m_RconEnabled = true;
  r.m_RconPort = 25580;
  r.m_RconPassword = "rcon pw";
  r.m_RconMaxKarma = 90;
  r.m_RconMessageMethod = 2;
}

// Compares one table field of two records through its accessor, so the tests walk the field table
// and need no list of their own.
bool SameField(const SettingField& f, const SettingsRecord& a, const SettingsRecord& b) {
  // A delay of 90 s is stored as 86490, and the value read back may still carry that day. Both
  // leave 90 s as the remainder, so a plain comparison would report a difference where the setting
  // is the same.
  if (f.encoding == SettingEncoding::Duration)  // a time of day: stored with a day added
    return FieldValue<TicksField>(f, a) % kDay == FieldValue<TicksField>(f, b) % kDay;
  // The accessors take a record that can be changed, hence the casts. This function only reads
  // through them; writing would be undefined behaviour for a record that was declared const, such
  // as the start-up record one test passes in.
  return std::visit([&](auto member) { return member(const_cast<SettingsRecord&>(a)) == member(const_cast<SettingsRecord&>(b)); },
                    f.field);
}

// ---- Writing ----

TEST_F(SettingsSaving, WritesEveryKeyInItsOrderAndEncoding) {
  // Whole files are compared below, so an extra key, another order, a missing blank line after a
  // section or a bare line feed fails the test, not just a wrong value.
  FillEveryField(settings);
  ASSERT_TRUE(settings.WriteIniFiles());

  EXPECT_EQ(Read(D::RootLauncher),
            "[SteamBranchSettings]\r\nUsePublicBetaBranch=True\r\nUseLiveModsOnPublicBeta=True\r\n\r\n");
  // The hang time-out of 90 s appears as 86400 + 90 = 86490. The map list is one line, entries
  // parted by commas and each name parted from its path by a bar.
  EXPECT_EQ(Read(D::Launcher),
            "[GameSettings]\r\nStartupMap=Frontier|/Game/Maps/Frontier,Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox,"
            "Isle of Morrak|/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak\r\n\r\n"
            "[ServerSettings]\r\nZombieCheckEnabled=True\r\nZombieCheckTimeDelay=86490\r\n\r\n"
            "[WebPage]\r\nWebPageEnabled=True\r\nWebPagePort=8080\r\nWebPagePassword=web secret\r\n\r\n");
  // The settings sit under section names of several kinds, and the server name's section holds the
  // program's own multihome keys too. The raw UDP port, 7801 in the record, has no key in this
  // file or the other four.
  EXPECT_EQ(Read(D::Engine),
            "[OnlineSubsystem]\r\nServerName=Test Server\r\nServerPassword=join\r\nHostwardenMultihomeEnabled=True\r\n"
            "HostwardenMultihomeIP=192.168.1.20\r\n\r\n"
            "[URL]\r\nPort=7800\r\n\r\n"
            "[OnlineSubsystemSteam]\r\nGameServerQueryPort=27016\r\n\r\n"
            "[/Script/OnlineSubsystemUtils.IpNetDriver]\r\nNetServerMaxTickRate=60\r\n\r\n");
  // Messages and the Discord texts are stored in quotes, while the passwords, the paths and the
  // extra command line are not. Numbered keys start at 1. The durations each carry the added day:
  // 3600 s gives 90000 and 600 s gives 87000.
  EXPECT_EQ(Read(D::ServerSettings),
            "[ServerSettings]\r\n"
            "AdminPassword=admin pass\r\n"
            "serverRegion=3\r\n"
            "HostwardenModList=123,C:/Mods/x.pak\r\n"
            "HostwardenAutoRestartEnabled=True\r\n"
            "HostwardenStartIfNotRunningEnabled=True\r\n"
            "HostwardenAutoRestartTime=102600\r\n"
            "HostwardenAutoRestartMinimumUpTime=90000\r\n"
            "HostwardenBackupEnabled=True\r\n"
            "HostwardenAutoRestartPerDay=2\r\n"
            "HostwardenBackupPath=D:/Backups\r\n"
            "HostwardenBackupTrimmingEnabled=True\r\n"
            "HostwardenBackupTrimmingLimit=14\r\n"
            "HostwardenScriptExecute=3\r\n"
            "HostwardenScriptPath=C:/Scripts/after.bat\r\n"
            "HostwardenAutoRestartWarningMessage1=\"In 10\"\r\n"
            "HostwardenAutoRestartWarningMessage2=\"In 5\"\r\n"
            "HostwardenAutoRestartWarningMessage3=\"In 2\"\r\n"
            "HostwardenUserMessage1=\"Hello\"\r\n"
            "HostwardenUserMessage2=\"Bye all\"\r\n"
            "HostwardenAutoRestartWarningDelay1=87300\r\n"
            "HostwardenAutoRestartWarningDelay2=86820\r\n"
            "HostwardenAutoRestartWarningDelay3=86460\r\n"
            "HostwardenServerReadyMessage=\"Ready {server_name}\"\r\n"
            "HostwardenServerRestartedMessage=\"\"Back\" soon\"\r\n"
            "HostwardenServerShutdownMessage=\"Bye\"\r\n"
            "HostwardenAutoUpdateStrategy=0\r\n"
            "HostwardenSteamCMDDisabled=True\r\n"
            "HostwardenBackgroundCheckDelay=87000\r\n"
            "HostwardenUseAllAvailableCores=True\r\n"
            "HostwardenServerAffinityMask=5\r\n"
            "HostwardenProcessPriority=1\r\n"
            "HostwardenDiscordEnabled=True\r\n"
            "HostwardenDiscordTimeStampsEnabled=True\r\n"
            "HostwardenDiscordWebHooks=\"https://hooks.example/1\"\r\n"
            "HostwardenDiscordUsername=\"Warden\"\r\n"
            "HostwardenExtraCommandLineParameters=-log -NoSteam\r\n"
            "IsBattlEyeEnabled=True\r\n"
            "IsVACEnabled=True\r\n\r\n");
  EXPECT_EQ(Read(D::Game),
            "[/Script/Engine.GameSession]\r\nMaxPlayers=64\r\n\r\n"
            "[RconPlugin]\r\nRconEnabled=True\r\nRconPort=25580\r\nRconPassword=rcon pw\r\nRconMaxKarma=90\r\n"
            "RconMessageMethod=2\r\n\r\n");
}

// Runs the field table through a save and a load by a second object. Exact texts are the matter of
// the test before; here only the meaning has to survive.
TEST_F(SettingsSaving, EveryFieldReadsBackAsItWasWritten) {
  FillEveryField(settings);
  // A field still at its start-up value would pass the second loop even if it were never stored,
  // so this loop rules that out first.
  const SettingsRecord before{};
  for (const SettingField& f : SettingFields())
    EXPECT_FALSE(SameField(f, settings.Record(), before)) << f.member << " keeps its start-up value";

  ASSERT_TRUE(settings.WriteIniFiles());
  // A new object on the same folder shares no memory with the first, so what it holds after
  // LoadAll can only come from the files or from start-up values.
  hw::Settings fresh{kSystemProcessors};
  PointAt(fresh);
  LoadAll(fresh);
  for (const SettingField& f : SettingFields())
    EXPECT_TRUE(SameField(f, fresh.Record(), settings.Record())) << f.member << " did not read back";
  // The name is taken from the first entry of the stored list, and the text of the player limit
  // comes along with its number.
  EXPECT_EQ(fresh.Record().m_StartupMapName, "Frontier");
  EXPECT_EQ(fresh.MaxPlayersText(), "64");
}

TEST_F(SettingsSaving, DurationsAreStoredAsATimeOfDayWhateverDaysTheyCarry) {
  // Stored by hand several days on (the readers take the time of day).
  Put(D::ServerSettings, "[ServerSettings]\r\nHostwardenAutoRestartTime=280000\r\n");
  LoadAll(settings);
  ASSERT_TRUE(settings.WriteIniFiles());
  // 280000 s is three days (259200) and 20800 s. The save drops the days and adds one: 86400 +
  // 20800 = 107200.
  EXPECT_NE(Read(D::ServerSettings).find("HostwardenAutoRestartTime=107200\r\n"), std::string::npos);
  // Saved again and again, each time read back: every duration keeps its stored number (the
  // documents hold what their files were given).
  const auto storedDurations = [&] {
    // Collects key and stored number for each duration in the table, in table order, so two
    // snapshots can be compared as a whole and a failure shows which key moved.
    std::vector<std::string> numbers;
    for (const SettingField& f : SettingFields()) {
      if (f.encoding != SettingEncoding::Duration) continue;
      numbers.push_back(std::string(f.key) + "=" + settings.Document(f.document).GetValue(f.section, f.key));
    }
    return numbers;
  };
  // Loading again brings the stored numbers, with their added day, into the record. This is the
  // state in which a save that added a day without first dropping the old one would turn 107200
  // into 193600.
  LoadAll(settings);
  const std::vector<std::string> first = storedDurations();
  for (int save = 0; save < 3; ++save) ASSERT_TRUE(settings.WriteIniFiles());
  EXPECT_EQ(storedDurations(), first);
}

TEST_F(SettingsSaving, KeepsTheSectionsAndKeysTheProgramDoesNotManage) {
  // The file has an unmanaged key inside a managed section and a whole section that the program
  // does not know. Both kinds have to outlive a save.
  Put(D::Engine, "; the game's own file\r\n[OnlineSubsystem]\r\nServerName=Before\r\nBeaconPort=15000\r\n"
                 "[Core.Log]\r\nLogNet=Verbose\r\n");
  LoadAll(settings);
  settings.Record().m_ServerName = "After";
  ASSERT_TRUE(settings.WriteIniFiles());
  std::string engine = Read(D::Engine);
  // The search text spans three lines, so it also proves that the server name was replaced in its
  // place, right under the heading and above the foreign key, and not appended at the end.
  EXPECT_NE(engine.find("[OnlineSubsystem]\r\nServerName=After\r\nBeaconPort=15000\r\n"), std::string::npos) << engine;
  EXPECT_NE(engine.find("[Core.Log]\r\nLogNet=Verbose\r\n"), std::string::npos) << engine;

  // Documents pointed at their files afresh (as a copy from the other installation does) take
  // in the files before writing over them.
  settings.SetConfigFolder(folder / "Base" + "\\Config\\");
  // Changed after the folder was set again and without a reload. The save itself has to take in
  // the file, or the foreign keys would be lost when it is written.
  settings.Record().m_ServerName = "Again";
  ASSERT_TRUE(settings.WriteIniFiles());
  engine = Read(D::Engine);
  EXPECT_NE(engine.find("ServerName=Again\r\nBeaconPort=15000\r\n"), std::string::npos) << engine;
  EXPECT_NE(engine.find("[Core.Log]\r\nLogNet=Verbose\r\n"), std::string::npos) << engine;
}

// A shorter list must not leave old messages behind, because they would come back at the next
// load. The cases stand at both ends of the list and around key 49.
TEST_F(SettingsSaving, UserMessagesReplaceTheKeysAndRemoveThoseAboveTheList) {
  struct Case {
    std::size_t messages;
    std::vector<int> present;  // key numbers expected in the file
    std::vector<int> absent;
  };
  // The stored file has keys 1 to 5 and 49, with a gap between. With three messages key 49 must go
  // as well, so a removal that stops at the first missing number would fail here.
  const Case cases[] = {
      {3, {1, 2, 3}, {4, 5, 49}},
      {0, {}, {1, 5, 49}},
      {49, {1, 5, 49}, {50}},
      {50, {1, 49, 50}, {}},
  };
  // The old texts differ from the new ones, so finding "new 3" proves that key 3 was rewritten and
  // not just left alone.
  std::string stored = "[ServerSettings]\r\n";
  for (int n : {1, 2, 3, 4, 5, 49}) stored += "HostwardenUserMessage" + std::to_string(n) + "=\"old " + std::to_string(n) + "\"\r\n";
  for (const Case& c : cases) {
    // The full set of old keys is put back for each case, and the later write time lets the load
    // see it. Otherwise a case would start from the keys the previous one left.
    Put(D::ServerSettings, stored);
    LoadAll(settings);
    settings.Record().m_UserMessages.clear();
    for (std::size_t i = 1; i <= c.messages; ++i) settings.Record().m_UserMessages.push_back("new " + std::to_string(i));
    ASSERT_TRUE(settings.WriteIniFiles());
    const std::string text = Read(D::ServerSettings);
    for (int n : c.present)
      EXPECT_NE(text.find("HostwardenUserMessage" + std::to_string(n) + "=\"new " + std::to_string(n) + "\"\r\n"),
                std::string::npos)
          << c.messages << " messages: key " << n;
    // The equals sign ends the key number in the search. Without it, a search for key 5 would also
    // match key 50.
    for (int n : c.absent)
      EXPECT_EQ(text.find("HostwardenUserMessage" + std::to_string(n) + "="), std::string::npos)
          << c.messages << " messages: key " << n;
  }
}

TEST_F(SettingsSaving, EveryDocumentIsAttemptedAndAFailureNamesItsFile) {
  hwtest::LogCapture log;
  // Engine.ini cannot be replaced: a folder stands in its place.
  std::filesystem::create_directories(hwtest::SystemPath(PathOf(D::Engine)));
  // One value for the file that fails and one for another file, so the test can tell a failed
  // document from an abandoned save.
  settings.Record().m_ServerName = "Kept";
  settings.Record().m_RconPassword = "rcon";
  // One failure makes the whole result false, though the other four files are written. The caller
  // learns which one it was only from the log.
  EXPECT_FALSE(settings.WriteIniFiles());

  for (D document : {D::RootLauncher, D::Launcher, D::ServerSettings, D::Game})
    EXPECT_TRUE(std::filesystem::is_regular_file(hwtest::SystemPath(PathOf(document)))) << PathOf(document);
  EXPECT_NE(Read(D::Game).find("RconPassword=rcon\r\n"), std::string::npos);
  // Exactly one line must name the failed path: none would hide the failure and two would mean it
  // was reported twice.
  std::size_t named = 0;
  for (const hwtest::CapturedLine& line : log.Lines())
    if (line.message == "The settings were not saved to '" + PathOf(D::Engine) + "'") ++named;
  EXPECT_EQ(named, 1u);
}

TEST_F(SettingsSaving, AValueOfSeveralLinesIsNotWrittenIntoTheFile) {
  hwtest::LogCapture log;
  Put(D::Engine, "[OnlineSubsystem]\r\nServerName=Before\r\n");
  LoadAll(settings);
  // Written as it is, this name would end its line early, and the rest would read as a new section
  // with a key of its own. The password below tries the same with a bare line feed.
  settings.Record().m_ServerName = "Name\r\n[Injected]\r\nKey=1";
  settings.Record().m_ServerPassword = "secret\nline";
  EXPECT_FALSE(settings.WriteIniFiles());
  const std::string engine = Read(D::Engine);
  // The key keeps the value it had in the file; the refused one is neither cut short nor cleaned
  // up into it.
  EXPECT_NE(engine.find("ServerName=Before\r\n"), std::string::npos) << engine;
  EXPECT_EQ(engine.find("[Injected]"), std::string::npos) << engine;
  EXPECT_EQ(engine.find("secret"), std::string::npos) << engine;
  // A refused value may be a password, so the message about it must not quote the value.
  for (const hwtest::CapturedLine& line : log.Lines()) EXPECT_EQ(line.message.find("secret"), std::string::npos) << line.message;
}

// ---- The save of "Save Changes" ----

TEST_F(SettingsSaving, AnOutsideEditWinsForItsFileOnly) {
  // Three files are loaded, and the window then changes a value in each. Only the server settings
  // are edited outside, so the other two show that the window still wins where no one else wrote.
  Put(D::Engine, "[OnlineSubsystem]\r\nServerName=Before\r\n");
  Put(D::ServerSettings, "[ServerSettings]\r\nAdminPassword=before-admin\r\nIsVACEnabled=False\r\n");
  Put(D::Game, "[RconPlugin]\r\nRconPassword=before-rcon\r\n");
  LoadAll(settings);

  // Taken before the outside edit, so this window still has the old administrator password, as a
  // window left open would.
  WindowValues window = Shown(settings);
  window.record.m_ServerName = "From the window";
  window.record.m_AdminPassword = "window-admin";
  window.record.m_VACEnabled = true;
  window.record.m_RconPassword = "window-rcon";
  // Edited outside the program after the last refresh.
  Put(D::ServerSettings, "[ServerSettings]\r\nAdminPassword=outside-admin\r\nIsVACEnabled=False\r\nOtherKey=1\r\n");

  const hw::SaveOutcome outcome = settings.SaveIniFiles(window);
  // Giving way to the outside edit is no failure: the save reports success although two window
  // values were dropped.
  EXPECT_TRUE(outcome.written);
  EXPECT_EQ(outcome.reasons, "");
  const std::string serverSettings = Read(D::ServerSettings);
  EXPECT_NE(serverSettings.find("AdminPassword=outside-admin\r\n"), std::string::npos) << serverSettings;
  EXPECT_NE(serverSettings.find("IsVACEnabled=False\r\n"), std::string::npos) << serverSettings;
  EXPECT_NE(serverSettings.find("OtherKey=1\r\n"), std::string::npos) << serverSettings;
  EXPECT_NE(Read(D::Engine).find("ServerName=From the window\r\n"), std::string::npos);
  EXPECT_NE(Read(D::Game).find("RconPassword=window-rcon\r\n"), std::string::npos);
  // The record has to follow the file, or the next save would write the window's password over the
  // outside one after all.
  EXPECT_EQ(settings.Record().m_AdminPassword, "outside-admin");
  EXPECT_EQ(settings.Record().m_ServerName, "From the window");
}

// Walks the forms a map entry can take. Blanks around name and path are trimmed, a known map moves
// instead of appearing twice, and a known name with another path replaces its old entry.
TEST_F(SettingsSaving, TheMapEntryMovesToTheFrontWithItsReason) {
  const std::string morrak = "Isle of Morrak|/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak";
  const std::string ashreach = std::string("Ashreach|") + kAshreachPath;
  struct Case {
    std::string entry;
    std::string list;    // StartupMap afterwards
    std::string reason;  // the map's reason line, if any
  };
  // Each case starts from the built-in list, so the old path is the same throughout. A name
  // without a bar is accepted with an empty path, and the reason then ends in ''. Choosing the map
  // already in front gives no reason.
  const Case cases[] = {
      {"Frontier|/Game/Maps/Frontier", "Frontier|/Game/Maps/Frontier," + ashreach + "," + morrak,
       std::string("Map path has changed from '") + kAshreachPath + "' to '/Game/Maps/Frontier'\r\n"},
      {" Frontier | /Game/Maps/Frontier ", "Frontier|/Game/Maps/Frontier," + ashreach + "," + morrak,
       std::string("Map path has changed from '") + kAshreachPath + "' to '/Game/Maps/Frontier'\r\n"},
      {morrak, morrak + "," + ashreach,
       std::string("Map path has changed from '") + kAshreachPath + "' to '/Game/DLC_EXT/DLC_Morrak/Maps/DLC_Isle_of_Morrak'\r\n"},
      {"Ashreach|/Game/Maps/Other", "Ashreach|/Game/Maps/Other," + morrak,
       std::string("Map path has changed from '") + kAshreachPath + "' to '/Game/Maps/Other'\r\n"},
      {"Nameless", "Nameless," + ashreach + "," + morrak,
       std::string("Map path has changed from '") + kAshreachPath + "' to ''\r\n"},
      {ashreach, ashreach + "," + morrak, ""},
      // An entry without a name chooses nothing.
      {"", ashreach + "," + morrak, ""},
      {"|/Game/Maps/Frontier", ashreach + "," + morrak, ""},
  };
  int installation = 0;
  for (const Case& c : cases) {
    hw::Settings s{kSystemProcessors};
    // Each case gets a folder of its own, Case1, Case2 and so on, because a save takes in what the
    // files hold and the map list of one case would reach the next.
    PointAt(s, "Case" + std::to_string(++installation));
    s.RebuildMapList(kBuiltIn, "");
    WindowValues window = Shown(s);
    window.mapEntry = c.entry;
    const hw::SaveOutcome outcome = s.SaveIniFiles(window);
    EXPECT_EQ(outcome.reasons, c.reason) << c.entry;
    EXPECT_EQ(s.Record().m_MapList, c.list) << c.entry;
    EXPECT_NE(ReadOf(s, D::Launcher).find("StartupMap=" + c.list + "\r\n"), std::string::npos) << c.entry;
  }
}

TEST_F(SettingsSaving, ValidateFilesAddsItsReasonAfterTheMap) {
  // Sets a known start-up map first. The window copied from this record then agrees with it, so
  // only the validate flag can give a reason in the first save.
  settings.RebuildMapList(kBuiltIn, "");
  WindowValues window = Shown(settings);
  window.record.m_ValidateFiles = true;
  hw::SaveOutcome outcome = settings.SaveIniFiles(window);
  EXPECT_EQ(outcome.reasons, "Server content need to validate\r\n");
  EXPECT_TRUE(settings.Record().m_ValidateFiles);

  // The flag is still set in this window, so the second save has two reasons. The map comes first,
  // and in the message a blank stands only before the first reason.
  window.mapEntry = "Frontier|/Game/Maps/Frontier";
  outcome = settings.SaveIniFiles(window);
  EXPECT_EQ(outcome.RedeployMessage(),
            std::string("The server needs to redeploy and restart for the following reasons:\r\n Map path has changed from '") +
                kAshreachPath + "' to '/Game/Maps/Frontier'\r\nServer content need to validate\r\n");
}

TEST_F(SettingsSaving, SecretsStayOutOfTheTraceLinesAndTheLog) {
  std::vector<std::string> traces;
  // The sink holds a reference to the local list above, so it must be taken away before the
  // function returns. Use only EXPECT checks up to there: a failed ASSERT would leave the function
  // early with the sink still in place.
  kv::SetDebugTraceSinkForTesting([&](const std::string& line) { traces.push_back(line); });
  {
    hwtest::LogCapture log;
    Put(D::Engine, "[OnlineSubsystem]\r\nServerPassword=hunter2-before\r\n");
    LoadAll(settings);
    // The load above may trace as well. Clearing the list leaves the lines of the save alone to be
    // compared.
    traces.clear();
    WindowValues window = Shown(settings);
    window.record.m_ServerName = "Open Server";
    window.record.m_ServerPassword = "hunter2-server";
    window.record.m_AdminPassword = "hunter2-admin";
    window.record.m_RconPassword = "hunter2-rcon";
    window.record.m_WebPagePassword = "hunter2-web";
    EXPECT_TRUE(settings.SaveIniFiles(window).written);

    // The values of both passwords are replaced by eight asterisks, while the server name appears
    // in full. The RCON and web page passwords change too but add no line of this kind.
    const std::vector<std::string> expected = {
        "SaveIniFiles: GetItemText(IDC_SERVER_NAME) -> m_ServerName=Open Server\n",
        "SaveIniFiles: GetItemText(IDC_SERVER_PASSWORD) -> m_ServerPassword=********\n",
        "SaveIniFiles: GetItemText(IDC_ADMIN_PASSWORD) -> m_AdminPassword=********\n",
    };
    std::vector<std::string> saveTraces;
    // Keeps the lines of the save and cuts the prefix up to the closing bracket and blank, so the
    // expected texts need not know what the prefix holds.
    for (const std::string& line : traces)
      if (line.find("SaveIniFiles:") != std::string::npos) saveTraces.push_back(line.substr(line.find("] ") + 2));
    EXPECT_EQ(saveTraces, expected);
    // Goes over all the captured lines, not just those picked out above, so a password traced by
    // another part of the save is caught too.
    for (const std::string& line : traces) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    bool saving = false;
    for (const hwtest::CapturedLine& line : log.Lines()) {
      EXPECT_EQ(line.message.find("hunter2"), std::string::npos) << line.message;
      saving = saving || line.message == "Saving ini files";
    }
    // Proves that the log capture was working; the search for passwords would pass on an empty log
    // as well.
    EXPECT_TRUE(saving);
  }
  kv::SetDebugTraceSinkForTesting({});
}

TEST_F(SettingsSaving, AFailedSaveKeepsTheWindowsValuesInTheRecord) {
  // A folder in the place of the file makes the write of this one document fail while the others
  // can still succeed.
  std::filesystem::create_directories(hwtest::SystemPath(PathOf(D::ServerSettings)));
  settings.RebuildMapList(kBuiltIn, "");
  WindowValues window = Shown(settings);
  window.record.m_AdminPassword = "not saved";
  window.record.m_ServerName = "Saved";
  const hw::SaveOutcome outcome = settings.SaveIniFiles(window);
  EXPECT_FALSE(outcome.written);
  // The typed value must stay in the record, since the window is filled from it again and the user
  // would otherwise have to type it once more.
  EXPECT_EQ(settings.Record().m_AdminPassword, "not saved");
  EXPECT_NE(Read(D::Engine).find("ServerName=Saved\r\n"), std::string::npos);
  // The window shows the record again (the files saved as they read back, the rest as typed).
  window = Shown(settings);
  EXPECT_EQ(window.record.m_AdminPassword, "not saved");
  // Nothing differs from the window, yet the file does not hold it: still unsaved.
  UnsavedChanges changes = settings.HasUnsavedChanges(window, Inputs());
  // Comparing fields cannot notice this state, as record and window agree. The list of unsaved
  // documents carries it instead, and Any() counts it, so the user can still be asked to save.
  EXPECT_TRUE(changes.fields.empty());
  EXPECT_EQ(changes.unsavedDocuments, std::vector<D>{D::ServerSettings});
  EXPECT_TRUE(changes.Any());

  // With the folder gone the same window saves without being changed, and the document leaves the
  // unsaved list.
  std::filesystem::remove(hwtest::SystemPath(PathOf(D::ServerSettings)));
  EXPECT_TRUE(settings.SaveIniFiles(window).written);
  EXPECT_NE(Read(D::ServerSettings).find("AdminPassword=not saved\r\n"), std::string::npos);
  EXPECT_FALSE(settings.HasUnsavedChanges(Shown(settings), Inputs()));
}

TEST_F(SettingsSaving, AnEditedDocumentIsWrittenAsTyped) {
  Put(D::Game, "[RconPlugin]\r\nRconPort=25575\r\n");
  LoadAll(settings);
  const std::string typed = "; edited by hand\r\n[RconPlugin]\r\nRconPort=25600\r\nRconEnabled=True\r\n";
  // The text goes to the file byte for byte: the comment line stays, the keys keep their typed
  // order and no blank line is added at the end, unlike in a save of the record.
  ASSERT_TRUE(settings.SaveDocumentText(D::Game, typed));
  EXPECT_EQ(Read(D::Game), typed);
  EXPECT_EQ(settings.Record().m_RconPort, 25575);  // until the file is read again
  // The record takes the typed values only through a reload, which here finds the file changed by
  // the program's own write.
  EXPECT_TRUE(settings.ReloadGameSettings());
  EXPECT_EQ(settings.Record().m_RconPort, 25600);

  // A text that cannot be saved leaves the document as its file stands.
  std::filesystem::remove(hwtest::SystemPath(PathOf(D::Game)));
  // The file gives way to a folder, so the write has to fail and there is no file text left to
  // read.
  std::filesystem::create_directories(hwtest::SystemPath(PathOf(D::Game)));
  EXPECT_FALSE(settings.SaveDocumentText(D::Game, "[RconPlugin]\r\nRconPort=1\r\n"));
  // Empty, and neither the refused 1 nor the earlier 25600: after the failure the document goes
  // back to what is on disk, which is nothing. The record is not touched and keeps 25600.
  EXPECT_EQ(settings.Document(D::Game).GetValue("[RconPlugin]", "RconPort"), "");
  EXPECT_EQ(settings.Record().m_RconPort, 25600);
}

TEST_F(SettingsSaving, OneFieldIsSavedAtOnceWithTheFilesOtherKeys) {
  Put(D::RootLauncher, "[SteamBranchSettings]\r\nUseLiveModsOnPublicBeta=True\r\nNote=kept\r\n");
  LoadAll(settings);
  // The caller sets the record first; SaveField then stores the one named field from it.
  settings.Record().m_UsePublicBetaBranch = true;
  ASSERT_TRUE(settings.SaveField(SettingId::UsePublicBetaBranch));
  // The key was missing, so it joins the end of its section, behind the unmanaged one. The section
  // now closes with a blank line that the file did not have before.
  EXPECT_EQ(Read(D::RootLauncher),
            "[SteamBranchSettings]\r\nUseLiveModsOnPublicBeta=True\r\nNote=kept\r\nUsePublicBetaBranch=True\r\n\r\n");
}

// ---- The comparison ----

// A base where every field has a value a change can move away from (multihome on with a valid
// address, a user message, a loaded player limit).
class SettingsComparison : public SettingsSaving {
 protected:
  void SetUp() override {
    FillEveryField(settings);
    // Both bits lie within the four system processors, and the change made later, flipping 0x4,
    // gives 0x7, which does too. A bit outside would not count as a change.
    settings.Record().m_ServerAffinityMask = 0x3;
    ASSERT_TRUE(settings.WriteIniFiles());
    // Loads what was just written, so record, documents and the text of the player limit agree and
    // an untouched window compares equal.
    LoadAll(settings);
  }
};

// The window's value of one field moved to another value that counts.
void ChangeField(const SettingField& f, WindowValues& w) {
  // Fields named in the switch need a value of their own, because the general change below would
  // not reach them or would not count. The rest are changed by type.
  SettingsRecord& r = w.record;
  switch (f.id) {
    case SettingId::MapList:
      // The map and the message box live beside the record in the window, so a change to the
      // record's own list would not be seen.
      w.mapEntry = "Elsewhere|/Game/Maps/Elsewhere";
      return;
    case SettingId::UserMessages:
      w.userMessage = "another message";
      return;
    case SettingId::ModList:
      // The general change would give a text that is no valid mod list, and an invalid list is not
      // reported. The same holds for the address below.
      r.m_ModList = "456";
      return;
    case SettingId::MultihomeIP:
      r.m_MultihomeIP = "192.168.1.21";
      return;
    case SettingId::ServerAffinityMask:
      // The general step adds 600000000, a multiple of 16, so the four lowest bits would stay as
      // they were and only processors the system lacks would be added. That is no change, hence
      // the flipped bit.
      r.m_ServerAffinityMask ^= 0x4;
      return;
    default:
      break;
  }
  std::visit(
      [&](auto member) {
        auto& value = member(r);
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, bool>) {
          value = !value;
        } else if constexpr (std::is_same_v<T, int>) {
          // Steps down so that a port stays in range, 7800 to 7799, and steps up only from 0,
          // which avoids a negative number.
          value = value == 0 ? 1 : value - 1;  // stays a valid port, index or count
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          // One minute more, not a whole day, because the comparison looks only at the time of
          // day.
          value += 60 * kSecond;
        } else if constexpr (std::is_same_v<T, std::string>) {
          // Works for plain texts, and also keeps the administrator password longer than the four
          // bytes at which a change is ignored.
          value += " changed";
        }
      },
      f.field);
}

TEST_F(SettingsComparison, EveryFieldWithAControlIsCompared) {
  const WindowValues shown = Shown(settings);
  EXPECT_FALSE(settings.HasUnsavedChanges(shown, Inputs()));
  for (const SettingField& f : SettingFields()) {
    // Fields without a control cannot differ through the window, so there is nothing to compare
    // for them.
    if (!f.inWindow) continue;
    WindowValues window = shown;
    ChangeField(f, window);
    const UnsavedChanges changes = settings.HasUnsavedChanges(window, Inputs());
    // Exactly the changed field must be reported. A field missing from the comparison fails here,
    // and so does a change that is taken for another field as well.
    EXPECT_EQ(changes.fields, std::vector<SettingId>{f.id}) << f.member;
  }
  WindowValues window = shown;
  // Validation is a request and not a stored field, so it has a flag of its own in the result, and
  // that flag alone makes Any() true.
  window.record.m_ValidateFiles = true;
  const UnsavedChanges changes = settings.HasUnsavedChanges(window, Inputs());
  EXPECT_TRUE(changes.validateFiles);
  EXPECT_TRUE(changes.Any());
}

// A time picker shows the time of day: a duration that carries a day more than the record's (a
// picker's date, or a file written with a day) shows the same and is no change to save.
TEST_F(SettingsComparison, ADurationsDayPartIsNoChange) {
  const WindowValues shown = Shown(settings);
  for (const SettingField& f : SettingFields()) {
    if (f.encoding != SettingEncoding::Duration) continue;
    WindowValues window = shown;
    std::visit(
        [&](auto member) {
          auto& value = member(window.record);
          // The visitor is compiled for each type a field can have, so the addition must be
          // limited to tick values. One whole day leaves the time of day as it was.
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::uint64_t>) value += 86'400 * kSecond;
        },
        f.field);
    EXPECT_FALSE(settings.HasUnsavedChanges(window, Inputs())) << f.member;
  }
}

TEST_F(SettingsComparison, RulesThatDoNotCountOrAskMore) {
  struct Case {
    const char* name;
    std::function<void(WindowValues&)> change;
    bool portTestRunning;
    std::vector<SettingId> fields;
    std::function<bool(const UnsavedChanges&)> effects;  // what else it asks of the window
  };
  // Expects no side request: no port test result to clear and no warning about a short hang
  // time-out. Rows that do ask for something bring their own check.
  const auto none = [](const UnsavedChanges& c) {
    return !c.clearGamePortTests && !c.clearQueryPortTest && !c.clearRconPortTest && !c.clearWebPortTest &&
           !c.zombieDelayTooShort;
  };
  using S = SettingId;
  // Length is counted in bytes: four letters are ignored, but "a" with two accented letters makes
  // 1 + 2 + 2 = 5 bytes and counts. Port 65535 counts as a query port but not as a game port. A
  // running port test holds back the game and query ports, not the RCON port.
  const Case cases[] = {
      {"emptied server name", [](WindowValues& w) { w.record.m_ServerName.clear(); }, false, {}, none},
      {"server name in other capitals", [](WindowValues& w) { w.record.m_ServerName = "TEST SERVER"; }, false,
       {S::ServerName}, none},
      {"admin password of 4 letters", [](WindowValues& w) { w.record.m_AdminPassword = "abcd"; }, false, {}, none},
      {"admin password of 3 letters in 5 bytes", [](WindowValues& w) { w.record.m_AdminPassword = "a\xC3\xA9\xC3\xA9"; },
       false, {S::AdminPassword}, none},
      {"admin password of 5 letters", [](WindowValues& w) { w.record.m_AdminPassword = "abcde"; }, false,
       {S::AdminPassword}, none},
      {"game port 70000", [](WindowValues& w) { w.record.m_GamePort = 70000; }, false, {}, none},
      {"game port 65535", [](WindowValues& w) { w.record.m_GamePort = 65535; }, false, {}, none},
      {"game port 0", [](WindowValues& w) { w.record.m_GamePort = 0; }, false, {}, none},
      {"game port 7900", [](WindowValues& w) { w.record.m_GamePort = 7900; }, false, {S::GamePort},
       [](const UnsavedChanges& c) { return c.clearGamePortTests && !c.clearQueryPortTest; }},
      {"game port 7900 while the ports are tested", [](WindowValues& w) { w.record.m_GamePort = 7900; }, true, {}, none},
      {"query port 65535", [](WindowValues& w) { w.record.m_QueryPort = 65535; }, false, {S::QueryPort},
       [](const UnsavedChanges& c) { return c.clearQueryPortTest && !c.clearGamePortTests; }},
      {"query port 65536", [](WindowValues& w) { w.record.m_QueryPort = 65536; }, false, {}, none},
      {"query port while the ports are tested", [](WindowValues& w) { w.record.m_QueryPort = 27020; }, true, {}, none},
      {"RCON port 70000", [](WindowValues& w) { w.record.m_RconPort = 70000; }, false, {}, none},
      {"RCON port 25590 while the ports are tested", [](WindowValues& w) { w.record.m_RconPort = 25590; }, true,
       {S::RconPort}, [](const UnsavedChanges& c) { return c.clearRconPortTest; }},
      {"web port 0", [](WindowValues& w) { w.record.m_WebPagePort = 0; }, false, {}, none},
      {"web port 8081", [](WindowValues& w) { w.record.m_WebPagePort = 8081; }, false, {S::WebPagePort},
       [](const UnsavedChanges& c) { return c.clearWebPortTest && !c.clearRconPortTest; }},
      {"invalid mod list", [](WindowValues& w) { w.record.m_ModList = "not a mod"; }, false, {}, none},
      {"emptied mod list", [](WindowValues& w) { w.record.m_ModList.clear(); }, false, {S::ModList}, none},
      {"invalid multihome address", [](WindowValues& w) { w.record.m_MultihomeIP = "192.168.1"; }, false, {}, none},
      {"address typed with multihome off",
       [](WindowValues& w) {
         // Switching multihome off and typing an address at once reports the switch alone; the
         // address does not count while multihome is off, valid as it is.
         w.record.m_MultihomeEnabled = false;
         w.record.m_MultihomeIP = "10.0.0.1";
       },
       false, {S::MultihomeEnabled}, none},
      {"map entry without a name", [](WindowValues& w) { w.mapEntry = "|/Game/Maps/Frontier"; }, false, {}, none},
      {"map path only", [](WindowValues& w) { w.mapEntry = "Frontier|/Game/Maps/Other"; }, false, {S::MapList}, none},
      {"hang time-out of 30 seconds", [](WindowValues& w) { w.record.m_ZombieCheckTimeDelay = 30 * kSecond; }, false,
       {S::ZombieCheckTimeDelay}, [](const UnsavedChanges& c) { return c.zombieDelayTooShort; }},
      {"hang time-out of a day and 30 seconds", [](WindowValues& w) { w.record.m_ZombieCheckTimeDelay = kDay + 30 * kSecond; },
       false, {S::ZombieCheckTimeDelay}, [](const UnsavedChanges& c) { return c.zombieDelayTooShort; }},
      {"hang time-out of 2 minutes", [](WindowValues& w) { w.record.m_ZombieCheckTimeDelay = 120 * kSecond; }, false,
       {S::ZombieCheckTimeDelay}, none},
      {"processors the system does not have", [](WindowValues& w) { w.record.m_ServerAffinityMask |= 0xF0; }, false, {},
       none},
  };
  // The hang rows show that the limit looks at the time of day: 30 s and a day plus 30 s both
  // warn, 2 minutes do not. In the processor row 0x3 becomes 0xF3, which is 0x3 again within the
  // system mask 0xF.
  for (const Case& c : cases) {
    // Each row starts from the unchanged record and edits only its own copy, so the rows can be
    // reordered or extended freely.
    WindowValues window = Shown(settings);
    c.change(window);
    hw::ChangeCheckInputs inputs = Inputs();
    inputs.portTestRunning = c.portTestRunning;
    const UnsavedChanges changes = settings.HasUnsavedChanges(window, inputs);
    EXPECT_EQ(changes.fields, c.fields) << c.name;
    EXPECT_TRUE(c.effects(changes)) << c.name;
  }
}

TEST_F(SettingsSaving, ThePlayerLimitComparesWithTheFilesNumber) {
  // Zero lies below the record's lowest limit, so the record takes 1 while the text of the file
  // stays 0. The two numbers differ from the start.
  Put(D::Game, "[/Script/Engine.GameSession]\r\nMaxPlayers=0\r\n");
  LoadAll(settings);
  ASSERT_EQ(settings.Record().m_MaxPlayers, 1);
  WindowValues window = Shown(settings);
  EXPECT_EQ(window.record.m_MaxPlayers, 0);
  EXPECT_FALSE(settings.HasUnsavedChanges(window, Inputs()));
  // Equals the record, yet it is a change, because the file says 0. A comparison with the record
  // would miss it, and the user could not save the 1.
  window.record.m_MaxPlayers = 1;
  EXPECT_TRUE(settings.HasUnsavedChanges(window, Inputs()).Has(SettingId::MaxPlayers));
  // Saved as typed, the window shows it as typed and it compares equal before and after the
  // file is read back again.
  window.record.m_MaxPlayers = 20000;
  EXPECT_TRUE(settings.SaveIniFiles(window).written);
  window = Shown(settings);
  EXPECT_EQ(window.record.m_MaxPlayers, 20000);
  EXPECT_FALSE(settings.HasUnsavedChanges(window, Inputs()));
  LoadAll(settings);
  EXPECT_EQ(settings.Record().m_MaxPlayers, 9999);
  EXPECT_EQ(settings.MaxPlayersText(), "20000");
  EXPECT_FALSE(settings.HasUnsavedChanges(window, Inputs()));
}

TEST_F(SettingsSaving, UserMessageBoxComparesWithTheNewestMessage) {
  // Nothing is loaded, so the message list is empty and so is the box. Empty against empty is no
  // change.
  WindowValues window = Shown(settings);
  EXPECT_FALSE(settings.HasUnsavedChanges(window, Inputs()).Has(SettingId::UserMessages));
  window.userMessage = "typed";
  EXPECT_TRUE(settings.HasUnsavedChanges(window, Inputs()).Has(SettingId::UserMessages));
  // The message added last becomes the newest one and is compared with the box. If "older" were
  // compared instead, the typed text would still count as unsaved.
  settings.AddUserMessage("older");
  settings.AddUserMessage("typed");
  EXPECT_FALSE(settings.HasUnsavedChanges(window, Inputs()).Has(SettingId::UserMessages));
}

}  // namespace
