// The program's command line, installation layout, title and launcher log text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Debug/Logger.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"

namespace {

namespace facts = hw::facts;

// Checks how Hostwarden turns its command line, base folder and branch switches into paths and app
// ids, and what its title, mutex name and launcher log text look like. Each test makes its own
// Hostwarden, sets the members it needs directly and calls the one step under test, so no state
// passes from test to test through it. Args gives ReadCommandLineOptions the writable, null-ended
// argv that main would receive.
struct Args {
  std::vector<std::string> values;
  std::vector<char*> pointers;
  explicit Args(std::vector<std::string> v) : values(std::move(v)) {
    // The pointers go to the member's strings, since v has been moved from. Nothing may be added
    // to values afterwards, and a copy of an Args would still point into the strings of the first
    // one.
    for (auto& s : values) pointers.push_back(s.data());
    // C and C++ promise that argv[argc] is null. The closing entry is not counted by argc(), which
    // is the size of values.
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(values.size()); }
  char** argv() { return pointers.data(); }
};

// Values are tidied as they are read: " MyServer/ " loses its blanks and the slash, "123abc"
// counts as 123, and a base folder gets a closing backslash unless it already ends in a separator.
TEST(HostwardenCommandLine, OptionsAndTheirValues) {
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
      {{"hostwarden.exe", "-basefolder", ""}, "\\", "", 0, 0},
      {{"hostwarden.exe", "-basefolder", "A", "-basefolder", "B\\"}, "B\\", "", 0, 0},  // last wins
      {{"hostwarden.exe", "-gamefolder", " MyServer/ "}, "", "MyServer", 0, 0},
      {{"hostwarden.exe", "-steamid", "123abc", "-steamidclient", "77"}, "", "", 123, 77},
      {{"hostwarden.exe", "-BASEFOLDER", "X"}, "", "", 0, 0},  // options are case-sensitive
      // An option's value is not examined as an option.
      {{"hostwarden.exe", "-gamefolder", "-basefolder", "X"}, "", "-basefolder", 0, 0},
  };
  for (auto& c : cases) {
    Hostwarden hw;
    // The default depends on where the test program lies, so it is read before the options can
    // replace it and serves as the expected value of rows with an empty baseFolder.
    const std::string defaultBase = hw.m_BaseFolder;
    Args args(c.args);
    hw.ReadCommandLineOptions(args.argc(), args.argv());
    EXPECT_EQ(hw.m_BaseFolder, c.baseFolder.empty() ? defaultBase : c.baseFolder) << c.args.size();
    EXPECT_EQ(hw.m_CommandLineGameFolder, c.gameFolder);
    EXPECT_EQ(hw.m_CommandLineServerAppId, c.serverId);
    EXPECT_EQ(hw.m_CommandLineClientAppId, c.clientId);
  }
}

TEST(HostwardenCommandLine, DefaultBaseFolderIsBesideTheExecutable) {
  Hostwarden hw;
  // "Hostwarden\" has 11 characters. With a shorter folder the unsigned subtraction below would
  // wrap around and substr would throw, so the test stops here first.
  ASSERT_GE(hw.m_BaseFolder.size(), 11u);
  EXPECT_EQ(hw.m_BaseFolder.substr(hw.m_BaseFolder.size() - 11), "Hostwarden\\");
}

// Windows reserves the backslash in mutex names for the namespace prefix, so a raw folder path
// cannot be used. The colon may stay.
TEST(HostwardenStartup, MutexNameReplacesEveryBackslash) {
  Hostwarden hw;
  hw.m_BaseFolder = "C:\\Servers\\Hostwarden\\";
  EXPECT_EQ(hw.InstanceMutexName(), "Hostwarden-C:_Servers_Hostwarden_");
}

// Ids from the command line win over those of the branch, while "_PUBLICBETA" is added even to a
// folder named there. The workshop id follows the client id, except for live mods on the beta: the
// last row has client 22 but the game's own workshop id.
TEST(HostwardenLayout, BranchesAndCommandLineOverrides) {
  struct Case {
    bool publicBeta, liveMods;
    std::uint32_t cmdServer, cmdClient;
    std::string cmdFolder;
    std::string serverFolder;
    std::uint32_t server, client, workshop;
  } cases[] = {
      {false, false, 0, 0, "", "D:\\Hw\\TarvokVeylDedicatedServer\\", facts::kServerAppId, facts::kGameAppId,
       facts::kGameAppId},
      {true, false, 0, 0, "", "D:\\Hw\\TarvokVeylDedicatedServer_PUBLICBETA\\", facts::kPublicBetaServerAppId,
       facts::kPublicBetaClientAppId, facts::kPublicBetaClientAppId},
      {true, true, 0, 0, "", "D:\\Hw\\TarvokVeylDedicatedServer_PUBLICBETA\\", facts::kPublicBetaServerAppId,
       facts::kPublicBetaClientAppId, facts::kGameAppId},
      {false, false, 11, 22, "Other", "D:\\Hw\\Other\\", 11, 22, 22},
      {true, false, 11, 22, "Other", "D:\\Hw\\Other_PUBLICBETA\\", 11, 22, 22},
      {true, true, 11, 22, "", "D:\\Hw\\TarvokVeylDedicatedServer_PUBLICBETA\\", 11, 22, facts::kGameAppId},
  };
  for (const auto& c : cases) {
    Hostwarden hw;
    hw.m_BaseFolder = "D:\\Hw\\";
    hw.m_UsePublicBetaBranch = c.publicBeta;
    hw.m_UseLiveModsOnPublicBeta = c.liveMods;
    hw.m_CommandLineServerAppId = c.cmdServer;
    hw.m_CommandLineClientAppId = c.cmdClient;
    hw.m_CommandLineGameFolder = c.cmdFolder;
    // An image path found under an earlier layout must not survive a new one, so ComputeLayout has
    // to clear this.
    hw.m_ServerProcessImagePath = "stale";
    hw.ComputeLayout();
    EXPECT_EQ(hw.m_ServerFolder, c.serverFolder);
    EXPECT_EQ(hw.m_ServerAppId, c.server);
    EXPECT_EQ(hw.m_ClientAppId, c.client);
    EXPECT_EQ(hw.m_WorkshopAppId, c.workshop);
    EXPECT_EQ(hw.m_ServerExePath, c.serverFolder + "TarvokSandboxServer.exe");
    EXPECT_EQ(hw.m_ServerLogPath, c.serverFolder + "TarvokSandbox\\Saved\\Logs\\TarvokSandbox.log");
    EXPECT_EQ(hw.m_WorkshopManifestPath,
              c.serverFolder + "steamapps\\workshop\\appworkshop_" + std::to_string(c.workshop) + ".acf");
    EXPECT_EQ(hw.m_WorkshopContentFolder,
              c.serverFolder + "steamapps\\workshop\\content\\" + std::to_string(c.workshop) + "\\");
    // SteamCMD lies in the base folder and not in the server folder, so its path is the same for
    // both branches.
    EXPECT_EQ(hw.m_SteamCmdPath, "D:\\Hw\\steamcmd.exe");
    EXPECT_TRUE(hw.m_ServerProcessImagePath.empty());
  }
}

TEST(HostwardenTitle, MapAndProcessOnlyWhileBothAreKnown) {
  Hostwarden hw;
  EXPECT_EQ(hw.GetTitle(), "Tarvok Veyl - Hostwarden 1.7.3 - Live");
  hw.m_RunningMapName = "Hollow Coast";
  EXPECT_EQ(hw.GetTitle(), "Tarvok Veyl - Hostwarden 1.7.3 - Live");  // no process known
  hw.m_ServerProcessId = 4321;
  hw.m_UsePublicBetaBranch = true;
  EXPECT_EQ(hw.GetTitle(), "Tarvok Veyl - Hostwarden 1.7.3 - Hollow Coast - (PID:4321) - Public Beta");
}

TEST(HostwardenLauncherLog, LinesCarryLocalTimeAndStayBounded) {
  Hostwarden hw;
  kv::Logger& logger = kv::Logger::Instance();
  kv::LogEntry entry;
  entry.m_Time = kv::NowUtc();
  entry.m_Message = "Hostwarden Started";
  // The formatted line and the entry's message differ on purpose: the text expected below has the
  // message without level and category, so it must be built from the entry.
  hw.Write(entry, "IMPORTANT: Hostwarden - Hostwarden Started\r\n", logger);
  const std::string text = hw.GetLauncherLogText();
  EXPECT_TRUE(text.size() > 2 && text[0] == '[') << text;
  EXPECT_NE(text.find("]  Hostwarden Started\r\n"), std::string::npos) << text;

  entry.m_Message = std::string(1000, 'x');
  // This writes 3,000,000 characters even before the time stamps are added.
  for (int i = 0; i < 3000; ++i) hw.Write(entry, "", logger);
  const std::string bounded = hw.GetLauncherLogText();
  EXPECT_LE(bounded.size(), Hostwarden::kLauncherLogLimit);
  // A cut in the middle of a line would nearly always leave an 'x' in front.
  EXPECT_EQ(bounded.front(), '[');  // cut at a line boundary
  EXPECT_EQ(bounded.substr(bounded.size() - 2), "\r\n");
}

}  // namespace
