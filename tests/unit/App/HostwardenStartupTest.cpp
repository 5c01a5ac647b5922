// The program's start: the command line, the base folder, the installation layout of both
// branches, the title and the launcher log's text.
#include <gtest/gtest.h>

#include <fmt/printf.h>

#include <string>
#include <vector>

#include "Core/Debug/Logger.h"
#include "TestState.h"
#include "Core/System.h"
#include "Core/Time/Clock.h"
#include "IoTestSupport.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Installation/Installation.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/MainWindow/LauncherLog.h"

namespace {

namespace facts = hw::facts;

// Stands in for main's arguments. The pointers lead into the strings of this same object, so the
// strings must not be changed after construction, and a copy would still point into the original.
struct Args {
  std::vector<std::string> values;
  std::vector<char*> pointers;
  explicit Args(std::vector<std::string> v) : values(std::move(v)) {
    for (auto& s : values) pointers.push_back(s.data());
    // C and C++ end argv with a null pointer that argc does not count, so argc() is taken from the
    // strings and not from the pointers.
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(values.size()); }
  char** argv() { return pointers.data(); }
};

// The empty check comes first because back() on an empty string is undefined. A folder that
// already ends in either kind of slash is left as it is.
std::string WithBackslash(std::string folder) {
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  return folder;
}

// Number options take the leading digits, so "123abc" gives 123 and "none" gives 0, the same as no
// option. A game folder loses blanks and slashes at its ends: " MyServer/ " becomes "MyServer". In
// the last row "-basefolder" is used up as the game folder's name, so the "X" after it sets
// nothing.
TEST(HostwardenCommandLine, OptionsAndTheirValues) {
  const std::string exe = kv::sys::GetExecutablePath();
  const std::string here = WithBackslash(kv::sys::GetCurrentFolder());
  struct Case {
    std::vector<std::string> args;
    std::string baseFolder;  // empty: the default stands
    std::string gameFolder;
    std::uint32_t serverId;
    std::uint32_t clientId;
  } cases[] = {
      {{"hostwarden.exe"}, "", "", 0, 0},
      {{"hostwarden.exe", "-basefolder"}, "", "", 0, 0},  // last argument has no value
      {{"hostwarden.exe", "-basefolder", "C:\\Servers\\Hw"}, "C:\\Servers\\Hw\\", "", 0, 0},
      {{"hostwarden.exe", "-basefolder", "C:/Servers/"}, "C:/Servers/", "", 0, 0},
      {{"hostwarden.exe", "-basefolder", "\\\\nas\\hw"}, "\\\\nas\\hw\\", "", 0, 0},
      // An empty value is a lone backslash: the root of the working folder's drive.
      {{"hostwarden.exe", "-basefolder", ""}, hw::AbsoluteBaseFolder("\\", exe, kv::sys::GetCurrentFolder()), "", 0, 0},
      // A relative folder is taken from the working folder; the last value wins.
      {{"hostwarden.exe", "-basefolder", "A", "-basefolder", "B\\"}, here + "B\\", "", 0, 0},
      {{"hostwarden.exe", "-basefolder", ".\\Servers"}, here + "Servers\\", "", 0, 0},
      {{"hostwarden.exe", "-gamefolder", " MyServer/ "}, "", "MyServer", 0, 0},
      {{"hostwarden.exe", "-steamid", "123abc", "-steamidclient", "77"}, "", "", 123, 77},
      {{"hostwarden.exe", "-steamid", "none"}, "", "", 0, 0},
      {{"hostwarden.exe", "-BASEFOLDER", "X"}, "", "", 0, 0},  // options are case-sensitive
      // An option's value is not examined as an option.
      {{"hostwarden.exe", "-gamefolder", "-basefolder", "X"}, "", "-basefolder", 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    Hostwarden hw;
    // The default has to be read before the options are parsed, because parsing replaces the same
    // field. Rows with an empty baseFolder are compared with this copy.
    const std::string defaultBase = hw.m_BaseFolder;
    Args args(c.args);
    hw.ReadCommandLineOptions(args.argc(), args.argv());
    EXPECT_EQ(hw.m_BaseFolder, c.baseFolder.empty() ? defaultBase : c.baseFolder);
    EXPECT_EQ(hw.m_CommandLineGameFolder, c.gameFolder);
    EXPECT_EQ(hw.m_CommandLineServerAppId, c.serverId);
    EXPECT_EQ(hw.m_CommandLineClientAppId, c.clientId);
  }
}

// The log shows the value after it was cleaned, not as it was typed: "123abc" is logged as 123 and
// "\\Other\\" as Other. The lines follow the order of the command line, and "-unknown" with its
// "x" leaves none.
TEST(HostwardenCommandLine, EachOptionIsLoggedWithTheValueTaken) {
  hwtest::LogCapture log;
  // Lines captured before the program object exists are passed over by their count. Whatever its
  // constructor logs is still looked at, but dropped by the text filter below.
  const std::size_t skip = log.Lines().size();
  Hostwarden hw;
  Args args({"hostwarden.exe", "-steamid", "123abc", "-steamidclient", "77", "-gamefolder", "\\Other\\",
             "-basefolder", "C:\\Servers\\Hw", "-unknown", "x"});
  hw.ReadCommandLineOptions(args.argc(), args.argv());
  std::vector<std::string> options;
  const auto lines = log.Lines();
  for (std::size_t i = skip; i < lines.size(); ++i) {
    // rfind with position 0 can match at the very start only, which makes this a test for the
    // prefix.
    if (lines[i].message.rfind("Using command line option:", 0) != 0) continue;
    EXPECT_EQ(lines[i].level, kv::IMPORTANT);
    EXPECT_EQ(lines[i].category, kv::e_Hostwarden);
    options.push_back(lines[i].message);
  }
  EXPECT_EQ(options, (std::vector<std::string>{"Using command line option: -steamid 123",
                                               "Using command line option: -steamidclient 77",
                                               "Using command line option: -gamefolder Other",
                                               "Using command line option: -basefolder C:\\Servers\\Hw\\"}));
}

TEST(HostwardenCommandLine, DefaultBaseFolderIsBesideTheExecutable) {
  Hostwarden hw;
  const std::string exe = kv::sys::GetExecutablePath();
  // Either slash may separate the file name from its folder, so the last of both kinds is looked
  // for.
  const std::size_t slash = exe.find_last_of("\\/");
  ASSERT_NE(slash, std::string::npos) << exe;
  EXPECT_EQ(hw.m_BaseFolder, exe.substr(0, slash) + "\\Hostwarden\\");
  // The log folder hangs off the base folder, so it is right even before any option has been read.
  EXPECT_EQ(hw.GetLogFolder(), hw.m_BaseFolder + "Logs\\");
}

// The base folder as given, made absolute once at start.
TEST(HostwardenCommandLine, BaseFolderIsMadeAbsolute) {
  // The function gets the executable's path and the working folder as arguments, so drives, shares
  // and unknown paths can be tried without changing the process's real working folder. In the rows
  // a leading ".\\" is dropped, while "..\\" stays in the result: the path is made absolute but
  // not simplified. Slashes keep the kind they were given in, as "C:\\Work\\Servers/" shows.
  const struct Case {
    const char* given;
    const char* executable;
    const char* current;
    const char* expected;
  } cases[] = {
      // The default: a "Hostwarden" folder beside the executable.
      {"", "C:\\Tools\\hostwarden.exe", "C:\\Work", "C:\\Tools\\Hostwarden\\"},
      {"", "\\\\nas\\tools\\hostwarden.exe", "C:\\Work", "\\\\nas\\tools\\Hostwarden\\"},
      // The executable's path unknown: "Hostwarden\" of the working folder, or as it stands.
      {"", "", "C:\\Work", "C:\\Work\\Hostwarden\\"},
      {"", "", "C:\\", "C:\\Hostwarden\\"},
      {"", "", "", "Hostwarden\\"},
      // Full paths stand; a backslash is appended unless the folder ends in a separator.
      {"D:\\Servers", "C:\\Tools\\hostwarden.exe", "C:\\Work", "D:\\Servers\\"},
      {"D:\\Servers\\", "C:\\Tools\\hostwarden.exe", "C:\\Work", "D:\\Servers\\"},
      {"D:/Servers/", "C:\\Tools\\hostwarden.exe", "C:\\Work", "D:/Servers/"},
      {"\\\\nas\\share\\hw", "C:\\Tools\\hostwarden.exe", "C:\\Work", "\\\\nas\\share\\hw\\"},
      // Relative folders are taken from the working folder.
      {"Servers", "C:\\Tools\\hostwarden.exe", "C:\\Work", "C:\\Work\\Servers\\"},
      {"Servers\\Hw", "C:\\Tools\\hostwarden.exe", "C:\\Work\\", "C:\\Work\\Servers\\Hw\\"},
      {".\\Servers", "C:\\Tools\\hostwarden.exe", "C:\\Work", "C:\\Work\\Servers\\"},
      {"./Servers/", "C:\\Tools\\hostwarden.exe", "C:\\Work", "C:\\Work\\Servers/"},
      {"..\\Servers", "C:\\Tools\\hostwarden.exe", "C:\\Work", "C:\\Work\\..\\Servers\\"},
      // A folder from the root is on the working folder's drive (or share).
      {"\\", "C:\\Tools\\hostwarden.exe", "C:\\Work", "C:\\"},
      {"\\Servers", "C:\\Tools\\hostwarden.exe", "D:\\Work", "D:\\Servers\\"},
      {"\\Servers", "C:\\Tools\\hostwarden.exe", "\\\\nas\\share\\work", "\\\\nas\\share\\Servers\\"},
      // The working folder unknown: kept as given.
      {"Servers", "C:\\Tools\\hostwarden.exe", "", "Servers\\"},
  };
  for (const Case& c : cases) {
    // The three inputs are printed on a failure because many rows share the same executable and
    // working folder.
    EXPECT_EQ(hw::AbsoluteBaseFolder(c.given, c.executable, c.current), c.expected)
        << "'" << c.given << "' '" << c.executable << "' '" << c.current << "'";
  }
}

// In a Win32 object name a backslash separates a namespace prefix such as Global, so a path cannot
// be used as it is. The three backslashes here become three underscores, the last one included,
// while the colon stays. Another base folder gives another name.
TEST(HostwardenStartup, MutexNameReplacesEveryBackslash) {
  Hostwarden hw;
  hw.m_BaseFolder = "C:\\Servers\\Hostwarden\\";
  EXPECT_EQ(hw.InstanceMutexName(), "Hostwarden-C:_Servers_Hostwarden_");
}

TEST(InstallationLayout, EveryPathOfTheLiveInstallation) {
  hw::LayoutInputs inputs;
  // Only the base folder is set; the branch, the ids and the game folder keep their defaults,
  // which must give the live installation.
  inputs.baseFolder = "D:\\Hw\\";
  const hw::InstallationLayout l = hw::ComputeLayout(inputs);
  // The expected paths are built up from the server folder in steps, so a wrong folder name shows
  // in each path below it. SteamCMD, Html and Logs lie in the base folder instead and do not move
  // with the server folder.
  const std::string server = "D:\\Hw\\TarvokVeylDedicatedServer\\";
  const std::string saved = server + "TarvokSandbox\\Saved\\";
  EXPECT_EQ(l.m_BaseFolder, "D:\\Hw\\");
  EXPECT_FALSE(l.m_UsePublicBetaBranch);
  EXPECT_EQ(l.m_GameFolder, "TarvokVeylDedicatedServer");
  EXPECT_EQ(l.m_ServerFolder, server);
  EXPECT_EQ(l.m_ServerExePath, server + "TarvokSandboxServer.exe");
  EXPECT_EQ(l.m_SavedFolder, saved);
  EXPECT_EQ(l.m_ConfigFolder, saved + "Config\\WindowsServer\\");
  EXPECT_EQ(l.EngineIniPath(), saved + "Config\\WindowsServer\\Engine.ini");
  EXPECT_EQ(l.m_RequiresRestartPath, saved + "RequiresRestart.txt");
  EXPECT_EQ(l.m_ServerLogPath, saved + "Logs\\TarvokSandbox.log");
  EXPECT_EQ(l.m_SteamCmdPath, "D:\\Hw\\steamcmd.exe");
  EXPECT_EQ(l.m_SteamCmdBatchPath, "D:\\Hw\\SteamCMDLauncher.bat");
  EXPECT_EQ(l.m_HtmlFolder, "D:\\Hw\\Html\\");
  EXPECT_EQ(l.m_LogFolder, "D:\\Hw\\Logs\\");
  EXPECT_EQ(l.m_ModsFolder, server + "TarvokSandbox\\Mods\\");
  EXPECT_EQ(l.m_ModListPath, server + "TarvokSandbox\\Mods\\modlist.txt");
  EXPECT_EQ(l.m_WorkshopFolder, server + "steamapps\\workshop\\");
}

// A command-line id other than 0 wins over the branch's id, and server and client ids are decided
// separately, as the last row shows with 11 and 0. The workshop id follows the client id, except
// on the public beta with live mods: there it is kGameAppId, even when the command line gives
// client 22. On the live branch the live-mods flag changes nothing. The beta's suffix is added to
// a folder from the command line too, so "Other" becomes "Other_PUBLICBETA".
TEST(InstallationLayout, BranchesAndCommandLineOverrides) {
  struct Case {
    bool publicBeta, liveMods;
    std::uint32_t cmdServer, cmdClient;
    std::string cmdFolder;
    std::string serverFolder;
    std::uint32_t server, client, workshop;
  } cases[] = {
      {false, false, 0, 0, "", "D:\\Hw\\TarvokVeylDedicatedServer\\", facts::kServerAppId, facts::kGameAppId,
       facts::kGameAppId},
      {false, true, 0, 0, "", "D:\\Hw\\TarvokVeylDedicatedServer\\", facts::kServerAppId, facts::kGameAppId,
       facts::kGameAppId},
      {true, false, 0, 0, "", "D:\\Hw\\TarvokVeylDedicatedServer_PUBLICBETA\\", facts::kPublicBetaServerAppId,
       facts::kPublicBetaClientAppId, facts::kPublicBetaClientAppId},
      {true, true, 0, 0, "", "D:\\Hw\\TarvokVeylDedicatedServer_PUBLICBETA\\", facts::kPublicBetaServerAppId,
       facts::kPublicBetaClientAppId, facts::kGameAppId},
      {false, false, 11, 22, "Other", "D:\\Hw\\Other\\", 11, 22, 22},
      {false, false, 0, 0, " \\Other/ ", "D:\\Hw\\Other\\", facts::kServerAppId, facts::kGameAppId, facts::kGameAppId},
      {true, false, 11, 22, "Other", "D:\\Hw\\Other_PUBLICBETA\\", 11, 22, 22},
      {true, true, 11, 22, "", "D:\\Hw\\TarvokVeylDedicatedServer_PUBLICBETA\\", 11, 22, facts::kGameAppId},
      {true, false, 11, 0, "", "D:\\Hw\\TarvokVeylDedicatedServer_PUBLICBETA\\", 11, facts::kPublicBetaClientAppId,
       facts::kPublicBetaClientAppId},
  };
  for (const auto& c : cases) {
    // Folder, live-mods flag and server id together are different for each row, so the trace names
    // exactly one.
    SCOPED_TRACE(c.serverFolder + (c.liveMods ? " live mods" : "") + " " + std::to_string(c.cmdServer));
    hw::LayoutInputs inputs;
    inputs.baseFolder = "D:\\Hw\\";
    inputs.usePublicBetaBranch = c.publicBeta;
    inputs.useLiveModsOnPublicBeta = c.liveMods;
    inputs.commandLineServerAppId = c.cmdServer;
    inputs.commandLineClientAppId = c.cmdClient;
    inputs.commandLineGameFolder = c.cmdFolder;
    const hw::InstallationLayout l = hw::ComputeLayout(inputs);
    EXPECT_EQ(l.m_UsePublicBetaBranch, c.publicBeta);
    EXPECT_EQ(l.m_ServerFolder, c.serverFolder);
    EXPECT_EQ(l.m_ServerAppId, c.server);
    EXPECT_EQ(l.m_ClientAppId, c.client);
    EXPECT_EQ(l.m_WorkshopAppId, c.workshop);
    EXPECT_EQ(l.m_ServerExePath, c.serverFolder + "TarvokSandboxServer.exe");
    EXPECT_EQ(l.m_ServerLogPath, c.serverFolder + "TarvokSandbox\\Saved\\Logs\\TarvokSandbox.log");
    // The manifest and the content folder carry the workshop id, not the client id. With client 22
    // on the public beta with live mods, both are named after kGameAppId.
    EXPECT_EQ(l.m_WorkshopManifestPath,
              c.serverFolder + "steamapps\\workshop\\appworkshop_" + std::to_string(c.workshop) + ".acf");
    EXPECT_EQ(l.m_WorkshopContentFolder,
              c.serverFolder + "steamapps\\workshop\\content\\" + std::to_string(c.workshop) + "\\");
    // SteamCMD's path is the same for both branches and for a game folder from the command line.
    EXPECT_EQ(l.m_SteamCmdPath, "D:\\Hw\\steamcmd.exe");
  }
}

// The installation keeps the command-line values across branch switches and says when the
// layout changed.
TEST(InstallationLayout, BranchSwitchesKeepTheCommandLineValues) {
  hw::Installation installation;
  hw::LayoutInputs inputs;
  inputs.baseFolder = "D:\\Hw\\";
  // The client id is left at 0 on purpose for the checks below: the server id must stay 11 on each
  // branch, while the workshop id has to change with it.
  inputs.commandLineServerAppId = 11;
  inputs.commandLineGameFolder = "Other";
  installation.SetInputs(inputs);
  const hw::InstallationLayout& layout = installation.Layout();  // stays valid, changes in place
  EXPECT_EQ(layout.m_ServerFolder, "D:\\Hw\\Other\\");

  // The result tells whether the layout differs from before, and the inputs already stand for the
  // live branch without live mods.
  EXPECT_FALSE(installation.ApplyBranch(false, false));  // nothing changes
  EXPECT_TRUE(installation.ApplyBranch(true, false));
  EXPECT_EQ(layout.m_ServerFolder, "D:\\Hw\\Other_PUBLICBETA\\");
  EXPECT_EQ(layout.m_ServerAppId, 11u);
  EXPECT_EQ(layout.m_WorkshopAppId, facts::kPublicBetaClientAppId);
  EXPECT_TRUE(installation.ApplyBranch(true, true));  // live mods alone change the layout too
  EXPECT_EQ(layout.m_ServerFolder, "D:\\Hw\\Other_PUBLICBETA\\");
  EXPECT_EQ(layout.m_WorkshopAppId, facts::kGameAppId);
  // Back on the live branch the live-mods flag stays set but has no effect on the layout; the
  // changed folder and ids make the result true.
  EXPECT_TRUE(installation.ApplyBranch(false, true));
  EXPECT_EQ(layout.m_ServerFolder, "D:\\Hw\\Other\\");
  // The switches replace the branch flags in the inputs and leave the command-line values there
  // for the next layout.
  EXPECT_EQ(installation.Inputs().commandLineServerAppId, 11u);
}

// The map and the process id appear together or not at all, and the branch always comes last. The
// steps go from neither known, to the map alone, to both, and then to the process alone.
TEST(HostwardenTitle, MapAndProcessOnlyWhileBothAreKnown) {
  Hostwarden hw;
  EXPECT_EQ(hw.GetTitle(), "Tarvok Veyl - Hostwarden 1.7.3 - Live");
  hw::TestState::SetRunningMapName(hw.GetLog(), "Hollow Coast");
  EXPECT_EQ(hw.GetTitle(), "Tarvok Veyl - Hostwarden 1.7.3 - Live");  // no process known
  hw::TestState::SetProcessId(hw.GetServer(), 4321);
  ASSERT_TRUE(hw.GetInstallation().ApplyBranch(true, false));
  EXPECT_EQ(hw.GetTitle(), "Tarvok Veyl - Hostwarden 1.7.3 - Hollow Coast - (PID:4321) - Public Beta");
  // The process id is still 4321 here, so an empty map name by itself has to take both parts out
  // of the title.
  hw::TestState::SetRunningMapName(hw.GetLog(), "");
  EXPECT_EQ(hw.GetTitle(), "Tarvok Veyl - Hostwarden 1.7.3 - Public Beta");  // no map known
}

// ---- The launcher log ----

kv::LogEntry Entry(kv::DateTime time, std::string message) {
  // Only the time and the message are filled in; the other fields keep their defaults.
  kv::LogEntry entry;
  entry.m_Time = time;
  entry.m_Message = std::move(message);
  return entry;
}

// The text is made from the entry's time and message. The finished line passed as second argument,
// with its level and category, must not show up in it, and an empty one makes no difference.
TEST(LauncherLog, LinesCarryTheLocalTimeBeforeTheMessage) {
  hw::LauncherLog launcherLog;
  kv::Logger& logger = kv::Logger::Instance();
  const kv::DateTime when = kv::FromUnixSeconds(1'715'000'000);  // May 2024
  launcherLog.Write(Entry(when, "Hostwarden Started"), "IMPORTANT: Hostwarden - Hostwarden Started\r\n", logger);
  // The expected time goes through the same local conversion as the log, so the test holds in any
  // time zone. In UTC it would be 2024-05-06 12:53:20.
  const kv::CalendarTime local = kv::ToLocalCalendar(when);
  EXPECT_EQ(launcherLog.Text(), fmt::sprintf("[%04d-%02d-%02d %02d:%02d:%02d] Hostwarden Started\r\n", local.year,
                                             local.month, local.day, local.hour, local.minute, local.second));
  // 61 seconds move both the minute and the second, 12:53:20 to 12:54:21 in UTC, so a time reused
  // from the first line would be noticed.
  launcherLog.Write(Entry(when + 61 * kv::kTicksPerSecond, "second"), "", logger);
  const kv::CalendarTime later = kv::ToLocalCalendar(when + 61 * kv::kTicksPerSecond);
  const std::string text = launcherLog.Text();
  // The first line end is found and its two characters are skipped, which leaves the second line
  // alone.
  EXPECT_EQ(text.substr(text.find("\r\n") + 2),
            fmt::sprintf("[%04d-%02d-%02d %02d:%02d:%02d] second\r\n", later.year, later.month, later.day, later.hour,
                         later.minute, later.second));
}

TEST(LauncherLog, TextStaysBoundedAndIsCutAtALineBoundary) {
  hw::LauncherLog launcherLog;
  kv::Logger& logger = kv::Logger::Instance();
  const kv::DateTime when = kv::FromUnixSeconds(1'715'000'000);
  const auto message = [](int i) {
    std::string text = "line " + std::to_string(i) + " ";
    return text + std::string(1000 - text.size(), 'x');
  };
  // A line takes 22 characters of time, 1000 of message and 2 of line end, 1024 in all. The loop
  // writes 3,072,000 characters, enough to push out the first line.
  for (int i = 0; i < 3000; ++i) launcherLog.Write(Entry(when, message(i)), "", logger);
  const std::string text = launcherLog.Text();
  EXPECT_LE(text.size(), hw::LauncherLog::kLimit);
  // Cutting at a line boundary can drop up to one line more than half. The margin of 1100 covers
  // one line of 1024.
  EXPECT_GE(text.size(), hw::LauncherLog::kLimit / 2 - 1100);  // the newer half is kept
  // This must stop the test on an empty text: front() would be undefined, and size() - 2 would
  // wrap round to a huge position.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.front(), '[');  // cut at a line boundary
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_NE(text.find(message(2999) + "\r\n"), std::string::npos);
  EXPECT_EQ(text.find(message(0)), std::string::npos);
  // Every line is whole: a time, the message, the line end.
  const std::size_t lineLength = std::string("[2024-05-06 12:53:20] ").size() + 1000 + 2;
  // A line cut anywhere, at the front or in the middle, would leave a remainder when divided by
  // 1024.
  EXPECT_EQ(text.size() % lineLength, 0u);
}

// One notice stands for any number of lines until Acknowledge is called, so a burst of lines does
// not flood the window with messages. The callback's result tells whether the notice was really
// posted, and a failed one does not count as pending.
TEST(LauncherLog, TheWindowIsToldOnceUntilItHasLooked) {
  hw::LauncherLog launcherLog;
  kv::Logger& logger = kv::Logger::Instance();
  int notices = 0;
  bool posted = true;
  // Both variables are captured by reference, so changing posted below changes what later calls
  // return. They are destroyed before launcherLog, which is declared first, so the callback must
  // not be used once the test ends.
  launcherLog.SetChangeNotice([&] {
    ++notices;
    return posted;
  });
  launcherLog.Write(Entry(1, "a"), "", logger);
  launcherLog.Write(Entry(1, "b"), "", logger);
  EXPECT_EQ(notices, 1);
  launcherLog.Acknowledge();
  launcherLog.Write(Entry(1, "c"), "", logger);
  EXPECT_EQ(notices, 2);
  // A notice that could not be posted is tried again with the next line.
  launcherLog.Acknowledge();
  posted = false;
  launcherLog.Write(Entry(1, "d"), "", logger);
  posted = true;
  // No Acknowledge came after "d", yet "e" gives a notice because the one for "d" failed. The
  // count goes 1 for "a", 2 for "c", 3 for "d" and 4 for "e".
  launcherLog.Write(Entry(1, "e"), "", logger);
  EXPECT_EQ(notices, 4);
  // An empty callback takes the notice away, and writing must still work without one.
  launcherLog.SetChangeNotice({});
  launcherLog.Write(Entry(1, "f"), "", logger);
  EXPECT_EQ(notices, 4);
}

}  // namespace
