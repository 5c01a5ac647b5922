// SteamCMD runs against a scripted operating system: the parameter string, the launcher batch
// file, the 2-to-10-second search for the SteamCMD process, putting steamcmd.exe in place, the
// failure messages, never two runs on one installation, and the console capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/IO/FileTools.h"
#include "Core/String/StringTools.h"
#include "FakeSteamCmdSystem.h"
#include "IoTestSupport.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdArchive.h"
#include "Win32Toolbox/MessageBox.h"

namespace {

namespace win32 = kv::win32;

std::string ReadFile(const std::string& path);

using hwtest::FakeSteamCmdSystem;

// Files by the program's own path rules (backslashes are separators on every platform).
std::string ReadFile(const std::string& path) {
  std::string bytes;
  (void)kv::ReadWholeFile(path, bytes);
  return bytes;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::size_t Count(const std::vector<hwtest::CapturedLine>& lines, const std::string& message) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.message == message; }));
}

class SteamCmdRunTest : public ::testing::Test {
 protected:
  SteamCmdRunTest() {
    auto controls = std::make_unique<win32::MemoryDialogControls>();
    m_Controls = controls.get();
    hw.SetControls(std::move(controls));
    hw.m_SteamCmdSystem = &system;
    hw.m_BaseFolder = hwtest::ToUtf8(folder.Path()) + "\\";
    hw.ComputeLayout();
    system.batchPath = hw.m_SteamCmdBatchPath;
    system.steamCmdImage = hw.m_SteamCmdPath;
    kv::SetMessageBoxHandlerForTesting([this](const std::string& text, const std::string&, unsigned flags) {
      messages.push_back(text);
      messageFlags.push_back(flags);
      return 1;
    });
  }
  ~SteamCmdRunTest() override { kv::SetMessageBoxHandlerForTesting({}); }

  void PlaceSteamCmd(const std::string& bytes = "existing program") { ASSERT_TRUE(kv::WriteWholeFile(hw.m_SteamCmdPath, bytes)); }

  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  FakeSteamCmdSystem system;
  Hostwarden hw;
  win32::MemoryDialogControls* m_Controls = nullptr;
  std::vector<std::string> messages;
  std::vector<unsigned> messageFlags;
};

// ---- The parameter string ----

TEST_F(SteamCmdRunTest, ParameterStringForBothBranchesAndModLists) {
  struct Case {
    const char* what;
    bool publicBeta;
    bool liveMods;
    bool validate;
    std::string modList;
    std::string tail;  // everything after the install folder's closing quote
  };
  const std::string login = "  +login anonymous  +app_update ";
  const std::vector<Case> cases = {
      {"live, no mods", false, false, false, "", login + "3418280 -beta default +quit"},
      {"live, validate", false, false, true, "", login + "3418280 -beta default validate +quit"},
      {"live, mods of every kind", false, false, false,
       " 123 ,abc,   ,456,C:\\Paks\\My_P.pak,https://steamcommunity.com/sharedfiles/filedetails/?id=789",
       login +
           "3418280 -beta default +workshop_download_item 3418270 123 validate"
           " +workshop_download_item 3418270 456 validate +quit"},
      {"public beta, own mods, validate", true, false, true, "42",
       login + "3418300 -beta default validate +workshop_download_item 3418290 42 validate +quit"},
      {"public beta, live mods", true, true, false, ",,42,,",
       login + "3418300 -beta default +workshop_download_item 3418270 42 validate +quit"},
  };
  for (const Case& c : cases) {
    hw.m_UsePublicBetaBranch = c.publicBeta;
    hw.m_UseLiveModsOnPublicBeta = c.liveMods;
    hw.ComputeLayout();
    hw.m_ValidateFiles = c.validate;
    m_Controls->SetChecked(IDC_VALIDATE_FILES, c.validate);
    hw.m_ModList = c.modList;
    const std::string folderPart = " +force_install_dir \"" + hw.m_BaseFolder + hw.m_GameFolder + "\"";
    EXPECT_EQ(hw.BuildSteamCmdParameters(), folderPart + c.tail) << c.what;
    // The validation is asked for once.
    EXPECT_FALSE(hw.m_ValidateFiles) << c.what;
    EXPECT_FALSE(m_Controls->IsChecked(IDC_VALIDATE_FILES)) << c.what;
    EXPECT_EQ(hw.BuildSteamCmdParameters(), folderPart + std::string(c.tail).replace(c.tail.find("default") + 7,
                                                                                     c.validate ? 9 : 0, ""))
        << c.what << " (second run)";
  }
}

TEST_F(SteamCmdRunTest, WorkshopItemsWithoutValidation) {
  hw.m_ModList = "7, 8";
  EXPECT_EQ(hw.GetWorkshopDownloadParameters(false),
            " +workshop_download_item 3418270 7 +workshop_download_item 3418270 8");
}

TEST_F(SteamCmdRunTest, InstallFolderWithBlanksIsQuoted) {
  hw.m_BaseFolder = "D:\\Game Servers\\Hostwarden\\";
  hw.ComputeLayout();
  EXPECT_EQ(hw.GetForceInstallDirParameter(), " +force_install_dir \"D:\\Game Servers\\Hostwarden\\TarvokVeylDedicatedServer\" ");
}

// ---- The batch file and the start ----

TEST_F(SteamCmdRunTest, BatchFileLinesAndTheStartThroughTheCommandInterpreter) {
  PlaceSteamCmd();
  hw.m_ModList = "55";
  ASSERT_TRUE(hw.RunSteamCMD());
  const std::string parameters = " +force_install_dir \"" + hw.m_ServerFolder.substr(0, hw.m_ServerFolder.size() - 1) +
                                 "\"  +login anonymous  +app_update 3418280 -beta default"
                                 " +workshop_download_item 3418270 55 validate +quit";
  const std::string expected = "@ECHO OFF\r\n"
                               "MODE 180,50\r\n"
                               "TITLE SteamCMD Batch File\r\n"
                               "ECHO Running SteamCMD\r\n"
                               "ECHO - Executable: " + hw.m_SteamCmdPath + "\r\n"
                               "ECHO - Parameters: " + parameters + "\r\n"
                               "ECHO.\r\n"
                               "ECHO ----- Started %date% %time% -----\r\n"
                               "\"" + hw.m_SteamCmdPath + "\" " + parameters + "\r\n"
                               "ECHO.\r\n"
                               "ECHO ----- Finished %date% %time% with status code %ERRORLEVEL% -----\r\n"
                               "ECHO.\r\n"
                               "TIMEOUT 3\r\n";
  ASSERT_EQ(system.starts.size(), 1u);
  EXPECT_EQ(system.starts[0].batchAtStart, expected);
  EXPECT_EQ(system.starts[0].program, "cmd.exe");
  EXPECT_EQ(system.starts[0].parameters, "/c \"\"" + hw.m_SteamCmdBatchPath + "\"\"");
  EXPECT_EQ(Count(log.Lines(), "Starting SteamCMD with '" + parameters + "'"), 1u);
  // The SteamCMD log tab is chosen during the wait.
  EXPECT_EQ(hw.m_LogTab, 5);
}

TEST_F(SteamCmdRunTest, WaitLastsTwoToTenSeconds) {
  struct Case {
    const char* what;
    std::uint64_t appearsAtMs;
    std::uint64_t endsAtMs;
    bool neverAppears;
    bool found;
    std::uint64_t minWaitMs, maxWaitMs;
  };
  const std::vector<Case> cases = {
      {"appears after 1 s: still waits until 2 s", 1'000, 60'000, false, true, 2'000, 2'050},
      {"appears after 5 s: found at once", 5'000, 60'000, false, true, 5'000, 5'050},
      {"never appears: gives up after 10 s", 0, 0, true, false, 10'000, 10'050},
      {"seen at 1 s, gone at 1.5 s: the last pass counts", 1'000, 1'500, false, false, 10'000, 10'050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaceSteamCmd();
    system = FakeSteamCmdSystem{};
    system.batchPath = hw.m_SteamCmdBatchPath;
    system.steamCmdImage = "\\\\?\\" + Upper(hw.m_SteamCmdPath);  // the tail matches, case aside
    system.appearsAtMs = c.appearsAtMs;
    system.endsAtMs = c.endsAtMs;
    system.neverAppears = c.neverAppears;
    hw.m_SteamCmdLaunchedConsoleId = 0;
    messages.clear();
    const std::uint64_t before = system.nowMs;
    EXPECT_EQ(hw.RunSteamCMD(), c.found);
    const std::uint64_t waited = system.nowMs - before;
    EXPECT_GE(waited, c.minWaitMs);
    EXPECT_LE(waited, c.maxWaitMs);
    if (c.found) {
      EXPECT_EQ(hw.m_SteamCmdProcessId, 701u);
      EXPECT_EQ(hw.m_SteamCmdConsoleProcessId, 700u);
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(hw.m_SteamCmdProcessId, 0u);
      EXPECT_EQ(hw.m_SteamCmdConsoleProcessId, 0u);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find("ShellExecute returned error code: 42"), std::string::npos) << messages[0];
    }
  }
  const auto lines = log.Lines();
  EXPECT_EQ(Count(lines, "Found it, SteamCMD process id is 701"), 2u);
  // One progress line per 50 passes: at least 10 s / (10 ms + 3 ms) / 50 on a failed wait.
  EXPECT_GE(Count(lines, "Checking if SteamCMD started..."), 4u + 15u);
}

TEST_F(SteamCmdRunTest, ShellFailureShowsItsCodeWithoutWaiting) {
  PlaceSteamCmd();
  system.shellResult = 2;
  const std::uint64_t before = system.nowMs;
  EXPECT_FALSE(hw.RunSteamCMD());
  EXPECT_LT(system.nowMs - before, 10u);  // no wait
  EXPECT_EQ(system.passes, 1u);  // only the look for a run already going on
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Failed running SteamCMD.exe, please check that the executable is present in the '" +
                             hw.m_BaseFolder +
                             "' folder, or use -basefolder to point to the correct location.\r\n"
                             "ShellExecute returned error code: 2");
  EXPECT_EQ(messageFlags[0], kv::sys::mb::kIconInformation);
  EXPECT_EQ(hw.m_SteamCmdLaunchedConsoleId, 0u);
}

TEST_F(SteamCmdRunTest, EveryRunStartsWithEmptyState) {
  PlaceSteamCmd();
  hw.m_SteamCmdOutput = "old screen";
  hw.m_SteamCmdProcessId = 5;
  hw.m_SteamCmdConsoleProcessId = 6;
  system.shellResult = 2;
  EXPECT_FALSE(hw.RunSteamCMD());
  EXPECT_EQ(hw.m_SteamCmdOutput, "");
  EXPECT_EQ(hw.m_SteamCmdProcessId, 0u);
  EXPECT_EQ(hw.m_SteamCmdConsoleProcessId, 0u);
}

// ---- Never two runs on one installation ----

TEST_F(SteamCmdRunTest, ConsoleOfAStartNotFoundInTimeBlocksTheNextStart) {
  PlaceSteamCmd();
  system.neverAppears = true;
  EXPECT_FALSE(hw.RunSteamCMD());
  ASSERT_EQ(system.starts.size(), 1u);
  // The console still runs its batch file: the next tick follows it instead of starting again.
  EXPECT_TRUE(hw.RunSteamCMD());
  EXPECT_EQ(system.starts.size(), 1u);
  EXPECT_EQ(hw.m_SteamCmdProcessId, 700u);
  EXPECT_EQ(hw.m_SteamCmdConsoleProcessId, 700u);
  EXPECT_EQ(messages.size(), 1u);

  // Once the console has closed, a new run starts.
  system.running.erase(700);
  system.started = false;
  system.neverAppears = false;
  EXPECT_TRUE(hw.RunSteamCMD());
  EXPECT_EQ(system.starts.size(), 2u);
}

TEST_F(SteamCmdRunTest, ReusedIdOfTheOldConsoleDoesNotBlock) {
  PlaceSteamCmd();
  system.neverAppears = true;
  EXPECT_FALSE(hw.RunSteamCMD());
  system.running[700] = "C:\\Tools\\notepad.exe";  // the id now names another program
  system.started = false;
  system.neverAppears = false;
  EXPECT_TRUE(hw.RunSteamCMD());
  EXPECT_EQ(system.starts.size(), 2u);
}

TEST_F(SteamCmdRunTest, RunningSteamCmdOfThisInstallationIsFollowed) {
  PlaceSteamCmd();
  system.started = true;  // started elsewhere, long ago
  system.startedAtMs = 0;
  system.endsAtMs = 1'000'000'000;
  EXPECT_TRUE(hw.RunSteamCMD());
  EXPECT_TRUE(system.starts.empty());
  EXPECT_EQ(hw.m_SteamCmdProcessId, 701u);
  EXPECT_EQ(hw.m_SteamCmdConsoleProcessId, 700u);

  // A hidden run of this very program has no console of its own: it is followed until it ends.
  system.parentOfSteamCmd = kv::sys::GetCurrentProcessId();
  EXPECT_TRUE(hw.RunSteamCMD());
  EXPECT_EQ(hw.m_SteamCmdConsoleProcessId, 701u);
  EXPECT_TRUE(system.starts.empty());
}

// ---- steamcmd.exe put in place ----

std::string StoredZip(const std::string& name, const std::string& data) {
  std::string out;
  auto put16 = [&out](std::uint32_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8 & 0xFF); };
  auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const auto crc = hw::Crc32(data);
  const auto size = static_cast<std::uint32_t>(data.size());
  put32(0x04034b50), put16(20), put16(0), put16(0), put32(0), put32(crc), put32(size), put32(size);
  put16(static_cast<std::uint32_t>(name.size())), put16(0);
  out += name + data;
  const auto directory = static_cast<std::uint32_t>(out.size());
  put32(0x02014b50), put16(20), put16(20), put16(0), put16(0), put32(0), put32(crc), put32(size), put32(size);
  put16(static_cast<std::uint32_t>(name.size())), put32(0), put32(0), put32(0), put32(0);
  out += name;
  const auto directorySize = static_cast<std::uint32_t>(out.size()) - directory;
  put32(0x06054b50), put32(0), put16(1), put16(1), put32(directorySize), put32(directory), put16(0);
  return out;
}

TEST_F(SteamCmdRunTest, MissingProgramComesFromTheResourceFirst) {
  hw.m_BaseFolder = hwtest::ToUtf8(folder.Path()) + "\\new\\base\\";
  hw.ComputeLayout();
  system.batchPath = hw.m_SteamCmdBatchPath;
  system.steamCmdImage = hw.m_SteamCmdPath;
  system.resource = "MZ embedded";
  system.downloads[hw.m_SteamCmdDownloadUrl] = StoredZip("steamcmd.exe", "MZ downloaded");
  EXPECT_TRUE(hw.RunSteamCMD());
  EXPECT_EQ(ReadFile(hw.m_SteamCmdPath), "MZ embedded");
  EXPECT_TRUE(system.downloadRequests.empty());
  EXPECT_EQ(Count(log.Lines(), "'" + hw.m_SteamCmdPath + "' does not exist, going to create it"), 1u);

  // An existing program is never replaced.
  system.resource = "MZ newer";
  system.running.clear();
  system.started = false;
  EXPECT_TRUE(hw.RunSteamCMD());
  EXPECT_EQ(ReadFile(hw.m_SteamCmdPath), "MZ embedded");
}

TEST_F(SteamCmdRunTest, WithoutResourceTheArchiveIsDownloadedAndUnpacked) {
  hw.m_SteamCmdDownloadUrl = "http://127.0.0.1:9/steamcmd.zip";
  system.downloads[hw.m_SteamCmdDownloadUrl] = StoredZip("steamcmd.exe", "MZ downloaded");
  EXPECT_TRUE(hw.RunSteamCMD());
  EXPECT_EQ(system.downloadRequests, std::vector<std::string>{"http://127.0.0.1:9/steamcmd.zip"});
  EXPECT_EQ(ReadFile(hw.m_SteamCmdPath), "MZ downloaded");
  EXPECT_EQ(system.starts.size(), 1u);
}

TEST_F(SteamCmdRunTest, ProgramThatCannotBeHadFailsBeforeAnyStart) {
  struct Case {
    const char* what;
    std::string body;  // empty: the download fails
    const char* detail;
  };
  const std::vector<Case> cases = {
      {"download fails", "", "Failed downloading SteamCMD from 'http://127.0.0.1:9/steamcmd.zip'"},
      {"not an archive", "<html>Not Found</html>",
       "Failed unpacking steamcmd.exe from 'http://127.0.0.1:9/steamcmd.zip': not a zip archive (no end of central "
       "directory)"},
      {"archive without the program", StoredZip("readme.txt", "x"),
       "Failed unpacking steamcmd.exe from 'http://127.0.0.1:9/steamcmd.zip': the archive holds no file named "
       "steamcmd.exe"},
  };
  hw.m_SteamCmdDownloadUrl = "http://127.0.0.1:9/steamcmd.zip";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    system.downloads.clear();
    if (!c.body.empty()) system.downloads[hw.m_SteamCmdDownloadUrl] = c.body;
    EXPECT_FALSE(hw.RunSteamCMD());
    EXPECT_FALSE(kv::sys::FileExists(hw.m_SteamCmdPath));
    const auto lines = log.Lines();
    EXPECT_EQ(Count(lines, c.detail), 1u);
  }
  EXPECT_TRUE(system.starts.empty());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Count(log.Lines(), "Failed saving SteamCMD.exe to '" + hw.m_SteamCmdPath + "'"), 0u);
  EXPECT_EQ(Count(log.Lines(), "Failed saving SteamCMD.exe to '" + hw.m_SteamCmdPath), 3u);
}

TEST_F(SteamCmdRunTest, BaseFolderThatCannotBeCreatedFails) {
  const std::string blocker = hwtest::ToUtf8(folder.Path()) + "\\file";
  hwtest::PutFile(folder / "file", "not a folder");
  hw.m_BaseFolder = blocker + "\\base\\";
  hw.ComputeLayout();
  system.resource = "MZ embedded";
  EXPECT_FALSE(hw.RunSteamCMD());
  EXPECT_EQ(Count(log.Lines(), "Failed accessing/creating the directory '" + hw.m_BaseFolder), 1u);
  EXPECT_TRUE(system.starts.empty());
}

// ---- Console capture ----

TEST_F(SteamCmdRunTest, CaptureKeepsTheLongestScreen) {
  hw.CaptureSteamCmdOutput();  // no run: nothing is read
  EXPECT_TRUE(system.captured.empty());

  PlaceSteamCmd();
  ASSERT_TRUE(hw.RunSteamCMD());
  system.screens = {"Loading Steam API...OK\r\n", "Loading Steam API...OK\r\nLogging in user 'anonymous'\r\n", "x\r\n"};
  hw.CaptureSteamCmdOutput();
  hw.CaptureSteamCmdOutput();
  hw.CaptureSteamCmdOutput();
  EXPECT_EQ(hw.m_SteamCmdOutput, "Loading Steam API...OK\r\nLogging in user 'anonymous'\r\n");
  EXPECT_EQ(system.captured, (std::vector<std::uint32_t>{700, 700, 700}));
  // The SteamCMD log tab shows it.
  EXPECT_EQ(m_Controls->GetText(IDC_LOG_VIEW), hw.m_SteamCmdOutput);
}

}  // namespace
