// The SteamCMD launcher batch under the real command interpreter: a base folder whose name holds
// "&", "%" and a non-ASCII letter runs the simulated SteamCMD with exactly the parameters built,
// started the way a SteamCMD run starts it, and the batch's echo lines come out whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "Tools/Hostwarden/SteamCmd/SteamCmdBatch.h"
#include "Win32Toolbox/ConsoleLaunch.h"
#include "Win32Toolbox/ProcessTools.h"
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

// `bytes` read in code page `codePage`, as UTF-8.
std::string Decode(const std::string& bytes, UINT codePage) {
  const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
  return kv::win32::Narrow(wide);
}

// A base folder named "Base & é %x%" in a fresh temporary folder, holding the simulated SteamCMD
// as steamcmd.exe and the launcher batch for `m_Parameters`.
class SteamCmdBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    for (;;) {
      m_Root = fs::temp_directory_path() / ("hw-batch-" + std::to_string(seed()));
      if (fs::create_directory(m_Root)) break;
    }
    m_Base = m_Root / L"Base & \u00e9 %x%";
    fs::create_directories(m_Base);
    fs::copy_file(hwtest::BuildPath(HW_STEAMCMD_EXE), m_Base / L"steamcmd.exe");
    m_SteamCmdPath = Utf8(m_Base / L"steamcmd.exe");
    m_Parameters = " +force_install_dir \"" + Utf8(m_Base / L"TarvokVeylDedicatedServer") +
                   "\"  +login anonymous  +quit";
    m_BatchPath = m_Base / L"SteamCMDLauncher.bat";
    std::ofstream(m_BatchPath, std::ios::binary)
        << hw::BuildSteamCmdBatch(m_SteamCmdPath, m_Parameters, &kv::win32::ToConsoleCodePage);
  }
  void TearDown() override {
    std::error_code ignored;
    for (int attempt = 0; attempt < 20 && fs::exists(m_Root); ++attempt) {
      fs::remove_all(m_Root, ignored);
      if (fs::exists(m_Root)) std::this_thread::sleep_for(100ms);  // a just-ended process may hold a file
    }
  }
  // The parameter strings the simulated SteamCMD received, one per run.
  std::string Calls() const { return ReadBytes(m_Base / L"steamcmd_calls.log"); }

  fs::path m_Root, m_Base, m_BatchPath;
  std::string m_SteamCmdPath, m_Parameters;
};

TEST_F(SteamCmdBatchTest, RunThroughTheShellPassesTheParametersExactly) {
  const kv::win32::ConsoleLaunch launch =
      kv::win32::ShellOpenConsole(nullptr, "cmd.exe", hw::SteamCmdBatchLaunchParameters(Utf8(m_BatchPath)));
  ASSERT_GT(launch.shellResult, 32u);
  ASSERT_NE(launch.processId, 0u);
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (kv::win32::IsProcessRunning(launch.processId) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(kv::win32::IsProcessRunning(launch.processId)) << "the batch still runs after 30 s";
  EXPECT_EQ(Calls(), m_Parameters + "\r\n");
}

TEST_F(SteamCmdBatchTest, EchoLinesShowThePathsWhole) {
  std::string output;
  std::uint32_t exitCode = 0;
  ASSERT_TRUE(kv::win32::StartProcessGetOutput("cmd.exe " + hw::SteamCmdBatchLaunchParameters(Utf8(m_BatchPath)),
                                               output, exitCode));
  EXPECT_EQ(Calls(), m_Parameters + "\r\n");
  // The interpreter writes redirected output in the console's or in the system's code page.
  const std::string executable = "- Executable: " + m_SteamCmdPath + "\r\n";
  const std::string parameters = "- Parameters: " + m_Parameters + "\r\n";
  bool found = false;
  for (const UINT codePage : {static_cast<UINT>(CP_OEMCP), static_cast<UINT>(CP_ACP)}) {
    const std::string text = Decode(output, codePage);
    found = found || (text.find(executable) != std::string::npos && text.find(parameters) != std::string::npos);
  }
  EXPECT_TRUE(found) << output;
  EXPECT_NE(output.find("----- Finished "), std::string::npos) << output;
}

}  // namespace
