// The update check's system side under Wine: the bounded hidden run against the simulated
// SteamCMD stalled on its app information (ended, with what it printed so far), and the server's
// check end to end against the simulated SteamCMD in a folder with a blank in its name: the
// manifest its install wrote, a build published while an older one sits in its cache, the cache
// put back, and a stalled run reported as failed. Also the time zone and the file move.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Updates/AppInfo.h"
#include "Tools/Hostwarden/Updates/UpdateCheck.h"
#include "Tools/Hostwarden/Updates/UpdateCheckSystem.h"
#include "Win32Toolbox/DebugTrace.h"
#include "Win32Toolbox/ProcessTools.h"
#include "Win32Toolbox/SystemInfo.h"
#include "Win32Toolbox/SystemTools.h"
#include "Win32Toolbox/Wide.h"
#include "tests/win32/BuildTreePath.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Utf8(const fs::path& path) { return kv::win32::Narrow(path.wstring()); }

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A SteamCMD folder of its own (with a blank in its name) holding the simulator and its
// catalogue; removed afterwards.
class SteamCmdFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    for (;;) {
      m_Base = fs::temp_directory_path() / ("hw upd " + std::to_string(seed()));
      if (fs::create_directory(m_Base)) break;
    }
    fs::copy_file(hwtest::BuildPath(HW_STEAMCMD_EXE), m_Base / L"steamcmd.exe");
    kv::SetDebugTraceSinkForTesting([](const std::string&) {});
  }
  void TearDown() override {
    kv::SetDebugTraceSinkForTesting({});
    std::error_code ignored;
    for (int attempt = 0; attempt < 20 && fs::exists(m_Base); ++attempt) {
      fs::remove_all(m_Base, ignored);
      if (fs::exists(m_Base)) std::this_thread::sleep_for(100ms);  // a just-ended process may hold a file
    }
  }
  void Catalogue(const std::string& extra) {
    WriteBytes(m_Base / L"steamcmd_catalogue.ini", "[steamcmd]\r\nstartup_ms = 0\r\nstep_ms = 0\r\n" + extra);
  }
  std::string Exe() const { return Utf8(m_Base / L"steamcmd.exe"); }
  std::string BaseFolder() const { return Utf8(m_Base) + "\\"; }

  hw::UpdateCheckRequest Request() const {
    hw::UpdateCheckRequest request;
    request.serverAppId = 3418280;
    request.workshopAppId = 3418270;
    request.baseFolder = BaseFolder();
    request.steamCmdPath = Exe();
    request.serverFolder = BaseFolder() + "Server\\";
    request.workshopManifestPath = request.serverFolder + "steamapps\\workshop\\appworkshop_3418270.acf";
    request.steamLoginParameters = " +login anonymous ";
    return request;
  }

  fs::path m_Base;
};

TEST_F(SteamCmdFolder, BoundedHiddenRunEndsAStalledProgram) {
  Catalogue("appinfo_stall_ms = 3600000\r\n");
  std::string output = "unchanged";
  std::uint32_t exitCode = 0;
  bool timedOut = false;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(kv::win32::StartProcessGetOutput("\"" + Exe() + "\" +login anonymous +app_info_print 3418280 +quit",
                                               output, exitCode, 3000, timedOut));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(exitCode, kv::win32::kTimedOutExitCode);
  EXPECT_NE(output.find("Loading Steam API...OK"), std::string::npos) << output;  // printed before the stall
  std::string found;
  EXPECT_EQ(kv::win32::FindProcessByImagePath(Exe(), found), 0u) << "the stalled SteamCMD still runs";

  // Started by a command interpreter: the interpreter and what it started end together.
  ASSERT_TRUE(kv::win32::StartProcessGetOutput(
      "cmd.exe /c \"\"" + Exe() + "\" +login anonymous +app_info_print 3418280 +quit\"", output, exitCode, 3000, timedOut));
  EXPECT_TRUE(timedOut);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(kv::win32::FindProcessByImagePath(Exe(), found), 0u) << "SteamCMD outlived its interpreter's bound";

  // Within its bound a run is what it always was.
  Catalogue("");
  ASSERT_TRUE(kv::win32::StartProcessGetOutput("\"" + Exe() + "\" +login anonymous +app_info_print 3418280 +quit",
                                               output, exitCode, 60000, timedOut));
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_NE(output.find("\"timeupdated\""), std::string::npos) << output;
}

TEST_F(SteamCmdFolder, ServerCheckAgainstTheSimulatedSteamCmd) {
  hw::UpdateCheckSystem& system = hw::SystemUpdateCheck();
  const hw::UpdateCheckRequest request = Request();
  // The installed build: the simulator installs build 400 (and caches its app information).
  Catalogue("[app 3418280]\r\nbuildid = 400\r\ntimeupdated = 1700000000\r\n");
  std::string output;
  std::uint32_t exitCode = 0;
  bool timedOut = false;
  ASSERT_TRUE(kv::win32::StartProcessGetOutput("\"" + Exe() + "\" +force_install_dir \"" + request.serverFolder +
                                                   "\" +login anonymous +app_update 3418280 +quit",
                                               output, exitCode, 60000, timedOut));
  ASSERT_EQ(exitCode, 0u) << output;
  const fs::path cache = m_Base / L"appcache" / L"appinfo.vdf";
  const std::string cached = ReadBytes(cache);
  ASSERT_NE(cached.find("400"), std::string::npos) << cached;

  // Build 500 is published (dated after the install); the cache still holds 400, which the check
  // must not see.
  Catalogue("[app 3418280]\r\nbuildid = 500\r\ntimeupdated = 4102444800\r\n");
  hw::UpdateCheckResult result = hw::CheckForUpdates(system, kv::SystemClock(), request);
  EXPECT_TRUE(result.report.starts_with("\n#3418280 (Tarvok Veyl Dedicated Server)\nInstall=")) << result.report;
  EXPECT_TRUE(result.report.ends_with(" (Build 400)\nUPDATE=2100.01.01 00.00.00 (Build 500)")) << result.report;
  EXPECT_EQ(result.updateList, "#3418280 (Tarvok Veyl Dedicated Server)");
  EXPECT_EQ(ReadBytes(cache), cached);  // the earlier cache is back
  EXPECT_FALSE(fs::exists(m_Base / L"appcache" / L"appinfo.vdf.swapped_out"));
  // The simulator got the command line whole (the quoted path with its blank).
  EXPECT_NE(ReadBytes(m_Base / L"steamcmd_calls.log").find("+login anonymous  +app_info_update 1 +app_info_print 3418280 +quit"),
            std::string::npos);

  // Stalled: ended at its bound, the server reported as failed, the cache back in place.
  Catalogue("appinfo_stall_ms = 3600000\r\n[app 3418280]\r\nbuildid = 500\r\n");
  hw::UpdateCheckRequest stalled = request;
  stalled.appInfoTimeLimitMs = 3000;
  result = hw::CheckForUpdates(system, kv::SystemClock(), stalled);
  EXPECT_EQ(result.report, "\n#3418280 () [FAIL]");
  EXPECT_FALSE(result.found);
  EXPECT_EQ(ReadBytes(cache), cached);
  std::string found;
  EXPECT_EQ(kv::win32::FindProcessByImagePath(Exe(), found), 0u);
}

TEST(UpdateCheckSystemTools, TimeZoneAndFileMove) {
  kv::sys::TimeZoneInformation zone;
  zone.bias = 12345;
  ASSERT_TRUE(kv::sys::ReadTimeZoneInformation(zone));
  EXPECT_NE(zone.bias, 12345);
  EXPECT_FALSE(zone.standardName.empty());

  const fs::path folder = fs::temp_directory_path() / ("hw-move-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  WriteBytes(folder / L"a.vdf", "new");
  WriteBytes(folder / L"b.vdf", "old");
  EXPECT_TRUE(kv::sys::MoveFileReplacing(Utf8(folder / L"a.vdf"), Utf8(folder / L"b.vdf")));
  EXPECT_FALSE(fs::exists(folder / L"a.vdf"));
  EXPECT_EQ(ReadBytes(folder / L"b.vdf"), "new");
  EXPECT_FALSE(kv::sys::MoveFileReplacing(Utf8(folder / L"a.vdf"), Utf8(folder / L"c.vdf")));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
