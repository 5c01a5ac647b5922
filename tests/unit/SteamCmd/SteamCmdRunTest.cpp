// SteamCMD runs against a scripted operating system: the parameter string, the launcher batch
// file, the 2-to-10-second search for the SteamCMD process, putting steamcmd.exe in place, the
// failure messages, never two runs on one installation, the console capture and a SteamCMD that
// stopped working. The blocking start is tested as it is; the runner over a worker whose results
// wait in the completion queue until the test applies them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/IO/FileTools.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"
#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "FakeSteamCmdSystem.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Installation/InstallationLayout.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdArchive.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdRunner.h"

namespace {

using hwtest::FakeSteamCmdSystem;

// Counted in clock ticks, the unit that ManualClock::Advance takes.
constexpr kv::DateTime kMinute = 60 * kv::kTicksPerSecond;

// Files by the program's own path rules (backslashes are separators on every platform).
std::string ReadFile(const std::string& path) {
  // A failed read is not reported here; it shows up in the caller as content that differs from
  // what was expected.
  std::string bytes;
  (void)kv::ReadWholeFile(path, bytes);
  return bytes;
}

// Changes the ASCII letters and leaves other bytes alone, so a UTF-8 folder name in a path stays
// intact.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Compares whole messages, not parts of them: an expected line must be spelled out to its last
// character, or it counts as zero.
std::size_t Count(const std::vector<hwtest::CapturedLine>& lines, const std::string& message) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.message == message; }));
}

// Tests reach the code in two ways. StartSteamCmd is called directly with StartValues and blocks
// on the scripted system's own clock; Run goes through the runner, where the job finishes inside
// StartRun but its result stays in the queue until RunPending. A process of the scripted system
// outlives the run that made it, so a test that wants a second real start has to reset that state
// first.
class SteamCmdRunTest : public ::testing::Test {
 protected:
  // The base folder must end with a backslash, because the layout's folder names are appended to
  // it directly.
  SteamCmdRunTest() { SetLayout(hwtest::ToUtf8(folder.Path()) + "\\"); }

  void SetLayout(const std::string& baseFolder, bool publicBeta = false, bool liveMods = false) {
    hw::LayoutInputs in;
    in.baseFolder = baseFolder;
    in.usePublicBetaBranch = publicBeta;
    in.useLiveModsOnPublicBeta = liveMods;
    layout = hw::ComputeLayout(in);  // the runner keeps a reference: changed in place
    // The scripted system has to follow each change of the layout: it is given the batch file and
    // the program path that the start will use, and with stale paths the search would look for
    // another image.
    system.batchPath = layout.m_SteamCmdBatchPath;
    system.steamCmdImage = layout.m_SteamCmdPath;
  }
  // With the program in place a start skips the resource and the download. The assertion leaves
  // just this helper when the write fails; the calling test goes on.
  void PlaceSteamCmd(const std::string& bytes = "existing program") {
    ASSERT_TRUE(kv::WriteWholeFile(layout.m_SteamCmdPath, bytes));
  }
  // The values a start of this installation takes.
  hw::SteamCmdStart StartValues(const std::string& modList = "") const {
    // Filled by hand for calls that bypass the runner. The app update is unvalidated here, and the
    // address is the default one, so a test that needs another download address replaces it
    // afterwards.
    hw::SteamCmdStart start;
    start.baseFolder = layout.m_BaseFolder;
    start.steamCmdPath = layout.m_SteamCmdPath;
    start.batchPath = layout.m_SteamCmdBatchPath;
    start.parameters = runner.BuildSteamCmdParameters(modList, false);
    start.downloadUrl = hw::kSteamCmdDownloadUrl;
    return start;
  }
  // An update run through the runner, its result applied on the owner's side.
  hw::SteamCmdStartResult Run(const std::string& modList = "", bool validate = false) {
    hw::SteamCmdStartResult result;
    bool done = false;
    // The callback writes to locals of this function. That works because the queue is emptied
    // before the function returns; a result left waiting would later write to variables that are
    // gone.
    runner.StartRun(modList, validate, nullptr, [&](const hw::SteamCmdStartResult& r) {
      result = r;
      done = true;
    });
    // Exactly one completion belongs to a run, so a count of 0 or 2 means a lost result or a
    // leftover from an earlier start.
    EXPECT_EQ(queue->RunPending(), 1u);
    EXPECT_TRUE(done);
    return result;
  }

  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  FakeSteamCmdSystem system;
  hw::InstallationLayout layout;
  kv::ManualClock clock{1000 * kv::kTicksPerDay};
  std::shared_ptr<kv::CompletionQueue> queue = std::make_shared<kv::CompletionQueue>();
  kv::ImmediateWorker worker{queue};
  // Declared last because it is built from the system, worker, clock and layout above, and so it
  // is also destroyed before them. The layout is still empty at this point; the constructor body
  // fills it in place.
  hw::SteamCmdRunner runner{system, worker, clock, layout};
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
  // Two blanks precede +login because the install folder parameter ends with a blank of its own,
  // which belongs to the tail here.
  const std::string login = "  +login anonymous  +app_update ";
  // From the mixed list only 123 and 456 become downloads: blanks around a number are trimmed,
  // while words, empty entries, .pak paths and links are dropped, even a link that carries an id.
  // The branch picks both app ids, except that the public beta with live mods keeps 3418270 for
  // its workshop items. The validate flag concerns the app update alone; workshop items carry the
  // word in either case.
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
    SetLayout(layout.m_BaseFolder, c.publicBeta, c.liveMods);
    // The folder stands without a closing backslash, since a backslash right before the quote
    // would be read as escaping it by the usual Windows argument rules.
    const std::string folderPart = " +force_install_dir \"" + layout.m_BaseFolder + layout.m_GameFolder + "\"";
    EXPECT_EQ(runner.BuildSteamCmdParameters(c.modList, c.validate), folderPart + c.tail) << c.what;
    // Without the validation (the run after a validating one) the app update ends with the branch.
    std::string unvalidated = c.tail;
    // The first match is the app update's word, as workshop items come later. For the list "42"
    // the tail "default validate +workshop_download_item 3418290 42 validate" loses the word after
    // default and keeps the one after 42. The 9 is the length of the word with its leading blank.
    if (c.validate) unvalidated.erase(unvalidated.find(" validate"), 9);
    EXPECT_EQ(runner.BuildSteamCmdParameters(c.modList, false), folderPart + unvalidated) << c.what;
  }
}

TEST_F(SteamCmdRunTest, WorkshopItemsWithoutValidation) {
  // Here the flag does reach the items: false leaves out their validate. The blank after the comma
  // is trimmed, and an empty list adds nothing to the command line, not even a blank.
  EXPECT_EQ(runner.GetWorkshopDownloadParameters("7, 8", false),
            " +workshop_download_item 3418270 7 +workshop_download_item 3418270 8");
  EXPECT_EQ(runner.GetWorkshopDownloadParameters("", false), "");
}

TEST_F(SteamCmdRunTest, InstallFolderWithBlanksIsQuoted) {
  SetLayout("D:\\Game Servers\\Hostwarden\\");
  // The closing blank is part of the expected value; the parameter string test counts on it.
  EXPECT_EQ(runner.GetForceInstallDirParameter(),
            " +force_install_dir \"D:\\Game Servers\\Hostwarden\\TarvokVeylDedicatedServer\" ");
}

// ---- The batch file and the start ----

TEST_F(SteamCmdRunTest, BatchFileLinesAndTheStartThroughTheCommandInterpreter) {
  PlaceSteamCmd();
  bool applied = false;
  runner.StartRun("55", false, nullptr, [&](const hw::SteamCmdStartResult& result) {
    applied = true;
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.launched);  // the SteamCMD log tab comes to the front
    EXPECT_TRUE(result.failureMessage.empty());
  });
  // The job has run; its result waits for the owner.
  EXPECT_TRUE(runner.IsStarting());
  // Between the job's end and the applied result a run is starting but not yet updating. The
  // process ids and the updating state belong to the owner's side and change when the queue is
  // run.
  EXPECT_FALSE(runner.IsUpdating());
  EXPECT_FALSE(applied);
  EXPECT_EQ(queue->RunPending(), 1u);
  EXPECT_TRUE(applied);
  EXPECT_FALSE(runner.IsStarting());
  EXPECT_TRUE(runner.IsUpdating());
  EXPECT_EQ(runner.SteamCmdProcessId(), 701u);
  EXPECT_EQ(runner.SteamCmdConsoleProcessId(), 700u);

  const std::string parameters = " +force_install_dir \"" +
                                 layout.m_ServerFolder.substr(0, layout.m_ServerFolder.size() - 1) +
                                 "\"  +login anonymous  +app_update 3418280 -beta default"
                                 " +workshop_download_item 3418270 55 validate +quit";
  // The parameters appear twice, once echoed for the reader and once in the command itself, and
  // both must be identical. The closing TIMEOUT keeps the finished console readable for three
  // seconds.
  const std::string expected = "@ECHO OFF\r\n"
                               "MODE 180,50\r\n"
                               "TITLE SteamCMD Batch File\r\n"
                               "ECHO Running SteamCMD\r\n"
                               "ECHO - Executable: " + layout.m_SteamCmdPath + "\r\n"
                               "ECHO - Parameters: " + parameters + "\r\n"
                               "ECHO.\r\n"
                               "ECHO ----- Started %date% %time% -----\r\n"
                               "\"" + layout.m_SteamCmdPath + "\" " + parameters + "\r\n"
                               "ECHO.\r\n"
                               "ECHO ----- Finished %date% %time% with status code %ERRORLEVEL% -----\r\n"
                               "ECHO.\r\n"
                               "TIMEOUT 3\r\n";
  ASSERT_EQ(system.starts.size(), 1u);
  // This is the file's content at the moment of the start, so it proves that the batch file was
  // complete before the command interpreter was asked to run it.
  EXPECT_EQ(system.starts[0].batchAtStart, expected);
  EXPECT_EQ(system.starts[0].program, "cmd.exe");
  // The quotes are doubled because cmd.exe strips the outer pair after /c; the inner pair remains
  // and keeps a path with blanks in one piece.
  EXPECT_EQ(system.starts[0].parameters, "/c \"\"" + layout.m_SteamCmdBatchPath + "\"\"");
  EXPECT_EQ(Count(log.Lines(), "Starting SteamCMD with '" + parameters + "'"), 1u);
}

TEST_F(SteamCmdRunTest, BatchFileThatCannotBeWrittenStopsTheRun) {
  PlaceSteamCmd();
  // A folder of that name makes the write fail on each platform without touching access rights.
  hwtest::MakeFolder(layout.m_SteamCmdBatchPath);  // a folder where the batch file belongs
  const hw::SteamCmdStartResult result = hw::StartSteamCmd(system, StartValues());
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(result.launched);
  EXPECT_TRUE(system.starts.empty());  // no console: an older batch file never runs
  EXPECT_EQ(result.failureMessage, "Could not write the SteamCMD batch file '" + layout.m_SteamCmdBatchPath + "'.");
  EXPECT_EQ(Count(log.Lines(), "Could not write the SteamCMD batch file '" + layout.m_SteamCmdBatchPath +
                                   "': SteamCMD is not started"),
            1u);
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
  // The fourth case shows why one sighting is not enough: the process seen at 1 s is gone when the
  // two-second minimum ends, so the search goes on to its limit of 10 s and fails. The 50 ms on
  // top of each maximum leave room for the pass during which the time runs out.
  const std::vector<Case> cases = {
      {"appears after 1 s: still waits until 2 s", 1'000, 60'000, false, true, 2'000, 2'050},
      {"appears after 5 s: found at once", 5'000, 60'000, false, true, 5'000, 5'050},
      {"never appears: gives up after 10 s", 0, 0, true, false, 10'000, 10'050},
      {"seen at 1 s, gone at 1.5 s: the last pass counts", 1'000, 1'500, false, false, 10'000, 10'050},
  };
  PlaceSteamCmd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Assigned in place because the runner holds a reference to this object. The fresh state drops
    // the processes of the case before, which would otherwise be followed as a running SteamCMD,
    // and also the two paths, so they are set again.
    system = FakeSteamCmdSystem{};
    system.batchPath = layout.m_SteamCmdBatchPath;
    system.steamCmdImage = "\\\\?\\" + Upper(layout.m_SteamCmdPath);  // the tail matches, case aside
    system.appearsAtMs = c.appearsAtMs;
    system.endsAtMs = c.endsAtMs;
    system.neverAppears = c.neverAppears;
    const std::uint64_t before = system.nowMs;
    const hw::SteamCmdStartResult result = hw::StartSteamCmd(system, StartValues());
    EXPECT_EQ(result.started, c.found);
    // The shell did its part in all four cases, so the console counts as launched even when the
    // search fails.
    EXPECT_TRUE(result.launched);
    // The id of the launched console is reported apart from consoleProcessId, which is 0 after a
    // failed search. It tells the caller that a console may still be open.
    EXPECT_EQ(result.launchedConsoleId, 700u);
    const std::uint64_t waited = system.nowMs - before;
    EXPECT_GE(waited, c.minWaitMs);
    EXPECT_LE(waited, c.maxWaitMs);
    if (c.found) {
      EXPECT_EQ(result.steamCmdProcessId, 701u);
      EXPECT_EQ(result.consoleProcessId, 700u);
      EXPECT_TRUE(result.failureMessage.empty());
    } else {
      EXPECT_EQ(result.steamCmdProcessId, 0u);
      EXPECT_EQ(result.consoleProcessId, 0u);
      // ShellExecute reports success with values above 32, so 42 is no shell error here; the
      // message shows the value although it was the search that failed.
      EXPECT_NE(result.failureMessage.find("ShellExecute returned error code: 42"), std::string::npos)
          << result.failureMessage;
    }
  }
  const auto lines = log.Lines();
  // The log is shared by the four cases, so the counts are sums: two cases find the process.
  EXPECT_EQ(Count(lines, "Found it, SteamCMD process id is 701"), 2u);
  // One progress line per 50 passes: at least 10 s / (10 ms + 3 ms) / 50 on a failed wait.
  EXPECT_GE(Count(lines, "Checking if SteamCMD started..."), 4u + 15u);
}

TEST_F(SteamCmdRunTest, ShellFailureShowsItsCodeWithoutWaiting) {
  PlaceSteamCmd();
  // A value of 32 or less means that nothing was started, so there is no process worth searching
  // for.
  system.shellResult = 2;
  const std::uint64_t before = system.nowMs;
  const hw::SteamCmdStartResult result = hw::StartSteamCmd(system, StartValues());
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(result.launched);
  // The scripted clock may move a little during the first look at the processes, hence a small
  // bound instead of zero.
  EXPECT_LT(system.nowMs - before, 10u);  // no wait
  EXPECT_EQ(system.passes, 1u);           // only the look for a run already going on
  EXPECT_EQ(result.failureMessage,
            "Failed running SteamCMD.exe, please check that the executable is present in the '" + layout.m_BaseFolder +
                "' folder, or use -basefolder to point to the correct location.\r\n"
                "ShellExecute returned error code: 2");
  EXPECT_EQ(result.launchedConsoleId, 0u);
}

TEST_F(SteamCmdRunTest, EveryRunStartsWithEmptyState) {
  PlaceSteamCmd();
  ASSERT_TRUE(Run().started);
  system.screens = {"old screen\r\n"};
  bool hung = false;
  ASSERT_TRUE(runner.CaptureSteamCmdOutput(hung));
  ASSERT_EQ(runner.Output(), "old screen\r\n");

  // The first SteamCMD has to vanish, or the second start would follow it and never reach the
  // failing shell.
  system.running.clear();
  system.started = false;
  system.shellResult = 2;
  // An empty callback is allowed: the runner still has to apply the result when the queue is run.
  runner.StartRun("", false, nullptr, {});
  // Cleared at the start, before any result comes back.
  EXPECT_EQ(runner.Output(), "");
  EXPECT_EQ(runner.SteamCmdProcessId(), 0u);
  EXPECT_EQ(runner.SteamCmdConsoleProcessId(), 0u);
  queue->RunPending();
  // The failed start leaves no run behind, so neither the state nor the next poll may report one.
  EXPECT_FALSE(runner.IsUpdating());
  EXPECT_FALSE(runner.CheckRunInProgress());
}

// ---- Never two runs on one installation ----

TEST_F(SteamCmdRunTest, ConsoleOfAStartNotFoundInTimeBlocksTheNextStart) {
  PlaceSteamCmd();
  // The shell opens the console, process 700, but no SteamCMD shows up, so the search times out
  // with the console still running.
  system.neverAppears = true;
  const hw::SteamCmdStartResult failed = Run();
  EXPECT_FALSE(failed.started);
  EXPECT_FALSE(failed.failureMessage.empty());
  ASSERT_EQ(system.starts.size(), 1u);

  // The console still runs its batch file: the next run follows it instead of starting again.
  const hw::SteamCmdStartResult followed = Run();
  EXPECT_TRUE(followed.started);
  EXPECT_TRUE(followed.failureMessage.empty());
  EXPECT_EQ(system.starts.size(), 1u);
  // Just the console is known at this point, so its id stands in for SteamCMD's as well, and the
  // run lasts as long as the console does.
  EXPECT_EQ(runner.SteamCmdProcessId(), 700u);
  EXPECT_EQ(runner.SteamCmdConsoleProcessId(), 700u);
  EXPECT_EQ(Count(log.Lines(), "The SteamCMD console of the last start (process id 700) is still open: following "
                               "it instead of starting another run"),
            1u);

  // Once the console has closed, the run ends and a new one starts.
  system.running.erase(700);
  EXPECT_TRUE(runner.CheckRunInProgress());  // the run counts for the poll that sees it end
  EXPECT_FALSE(runner.IsUpdating());
  EXPECT_FALSE(runner.CheckRunInProgress());
  // The scripted system remembers its last start, so that is reset too before SteamCMD is allowed
  // to appear.
  system.started = false;
  system.neverAppears = false;
  EXPECT_TRUE(Run().started);
  EXPECT_EQ(system.starts.size(), 2u);
}

TEST_F(SteamCmdRunTest, ReusedIdOfTheOldConsoleDoesNotBlock) {
  PlaceSteamCmd();
  system.neverAppears = true;
  EXPECT_FALSE(Run().started);
  // An id alone does not identify the console, as Windows hands out ids again. The image behind
  // 700 no longer fits, so the next run starts a console of its own instead of waiting for an
  // unrelated program.
  system.running[700] = "C:\\Tools\\notepad.exe";  // the id now names another program
  system.started = false;
  system.neverAppears = false;
  EXPECT_TRUE(Run().started);
  EXPECT_EQ(system.starts.size(), 2u);
}

TEST_F(SteamCmdRunTest, RunningSteamCmdOfThisInstallationIsFollowed) {
  PlaceSteamCmd();
  system.started = true;  // started elsewhere, long ago
  system.startedAtMs = 0;
  // Far beyond the time this test takes on the scripted clock, so the run does not end between the
  // two starts.
  system.endsAtMs = 1'000'000'000;
  hw::SteamCmdStartResult result = hw::StartSteamCmd(system, StartValues());
  EXPECT_TRUE(result.started);
  // Followed, not launched: the run counts as started although no console was opened for it.
  EXPECT_FALSE(result.launched);
  EXPECT_TRUE(system.starts.empty());
  EXPECT_EQ(result.steamCmdProcessId, 701u);
  EXPECT_EQ(result.consoleProcessId, 700u);
  EXPECT_EQ(Count(log.Lines(), "SteamCMD is already running from '" + system.steamCmdImage +
                                   "' (process id 701): following that run instead of starting another"),
            1u);

  // A hidden run of this very program has no console of its own: it is followed until it ends.
  system.parentOfSteamCmd = kv::sys::GetCurrentProcessId();
  result = hw::StartSteamCmd(system, StartValues());
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.consoleProcessId, 701u);
  EXPECT_TRUE(system.starts.empty());
}

// ---- steamcmd.exe put in place ----

std::string StoredZip(const std::string& name, const std::string& data) {
  // Builds an archive with one uncompressed file: local header, data, central directory and end
  // record. With "steamcmd.exe" and "MZ downloaded" the first part takes 30 + 12 + 13 = 55 bytes,
  // so the directory starts at offset 55 and is 46 + 12 = 58 bytes long.
  std::string out;
  // Zip numbers are little-endian, so the low byte goes first; put32 does the same with two
  // halves.
  auto put16 = [&out](std::uint32_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8 & 0xFF); };
  auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const auto crc = hw::Crc32(data);
  const auto size = static_cast<std::uint32_t>(data.size());
  // Method 0 means stored, which is why the same size is written twice, as the packed and as the
  // unpacked one.
  put32(0x04034b50), put16(20), put16(0), put16(0), put32(0), put32(crc), put32(size), put32(size);
  put16(static_cast<std::uint32_t>(name.size())), put16(0);
  out += name + data;
  // Taken before the directory is appended, because the end record has to point to its first byte.
  const auto directory = static_cast<std::uint32_t>(out.size());
  put32(0x02014b50), put16(20), put16(20), put16(0), put16(0), put32(0), put32(crc), put32(size), put32(size);
  // The last of the four zeros is the offset of the local header: the single entry begins at the
  // start of the archive.
  put16(static_cast<std::uint32_t>(name.size())), put32(0), put32(0), put32(0), put32(0);
  out += name;
  const auto directorySize = static_cast<std::uint32_t>(out.size()) - directory;
  put32(0x06054b50), put32(0), put16(1), put16(1), put32(directorySize), put32(directory), put16(0);
  return out;
}

TEST_F(SteamCmdRunTest, MissingProgramComesFromTheResourceFirst) {
  // Neither folder exists yet, so the start has to create both levels before it can save the
  // program.
  SetLayout(hwtest::ToUtf8(folder.Path()) + "\\new\\base\\");
  system.resource = "MZ embedded";
  system.downloads[hw::kSteamCmdDownloadUrl] = StoredZip("steamcmd.exe", "MZ downloaded");
  EXPECT_TRUE(hw::StartSteamCmd(system, StartValues()).started);
  EXPECT_EQ(ReadFile(layout.m_SteamCmdPath), "MZ embedded");
  // Both sources were on offer, so the empty request list shows that the resource was taken
  // without asking the network.
  EXPECT_TRUE(system.downloadRequests.empty());
  EXPECT_EQ(Count(log.Lines(), "'" + layout.m_SteamCmdPath + "' does not exist, going to create it"), 1u);

  // An existing program is never replaced.
  system.resource = "MZ newer";
  // Without this the second call would follow the running SteamCMD and prove nothing about the
  // file on disk.
  system.running.clear();
  system.started = false;
  EXPECT_TRUE(hw::StartSteamCmd(system, StartValues()).started);
  EXPECT_EQ(ReadFile(layout.m_SteamCmdPath), "MZ embedded");
}

TEST_F(SteamCmdRunTest, WithoutResourceTheArchiveIsDownloadedAndUnpacked) {
  // The address is set on the runner, so this also covers its way from there into the start values
  // of the job.
  runner.SetDownloadUrl("http://127.0.0.1:9/steamcmd.zip");
  system.downloads["http://127.0.0.1:9/steamcmd.zip"] = StoredZip("steamcmd.exe", "MZ downloaded");
  EXPECT_TRUE(Run().started);
  EXPECT_EQ(system.downloadRequests, std::vector<std::string>{"http://127.0.0.1:9/steamcmd.zip"});
  EXPECT_EQ(ReadFile(layout.m_SteamCmdPath), "MZ downloaded");
  EXPECT_EQ(system.starts.size(), 1u);
  EXPECT_EQ(Count(log.Lines(), "Downloading SteamCMD from 'http://127.0.0.1:9/steamcmd.zip'"), 1u);
}

TEST_F(SteamCmdRunTest, ProgramThatCannotBeHadFailsBeforeAnyStart) {
  struct Case {
    const char* what;
    std::string body;  // empty: the download fails
    const char* detail;
  };
  // Each case fails one step later: no bytes at all, bytes that are no archive, and a readable
  // archive without the wanted name.
  const std::vector<Case> cases = {
      {"download fails", "", "Failed downloading SteamCMD from 'http://127.0.0.1:9/steamcmd.zip'"},
      {"not an archive", "<html>Not Found</html>",
       "Failed unpacking steamcmd.exe from 'http://127.0.0.1:9/steamcmd.zip': not a zip archive (no end of central "
       "directory)"},
      {"archive without the program", StoredZip("readme.txt", "x"),
       "Failed unpacking steamcmd.exe from 'http://127.0.0.1:9/steamcmd.zip': the archive holds no file named "
       "steamcmd.exe"},
  };
  hw::SteamCmdStart start = StartValues();
  start.downloadUrl = "http://127.0.0.1:9/steamcmd.zip";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    system.downloads.clear();
    if (!c.body.empty()) system.downloads[start.downloadUrl] = c.body;
    const hw::SteamCmdStartResult result = hw::StartSteamCmd(system, start);
    EXPECT_FALSE(result.started);
    // The caller gets started == false with an empty message, unlike after a shell failure, so it
    // has to accept a failure without a text.
    EXPECT_TRUE(result.failureMessage.empty());  // the log says what went wrong
    // Nothing may be left at the program's path, since a partial file would count as an existing
    // program at the next start. The next case relies on this as well.
    EXPECT_FALSE(kv::sys::FileExists(layout.m_SteamCmdPath));
    EXPECT_EQ(Count(log.Lines(), c.detail), 1u);
  }
  EXPECT_TRUE(system.starts.empty());
  EXPECT_EQ(Count(log.Lines(), "Failed saving SteamCMD.exe to '" + layout.m_SteamCmdPath + "'"), 0u);
  EXPECT_EQ(Count(log.Lines(), "Failed saving SteamCMD.exe to '" + layout.m_SteamCmdPath), 3u);
}

TEST_F(SteamCmdRunTest, BaseFolderThatCannotBeCreatedFails) {
  // A file stands where a parent folder is needed, so the folder cannot be created. The resource
  // is available, which leaves the folder as the one cause of the failure.
  hwtest::PutFile(folder / "file", "not a folder");
  SetLayout(hwtest::ToUtf8(folder.Path()) + "\\file\\base\\");
  system.resource = "MZ embedded";
  EXPECT_FALSE(hw::StartSteamCmd(system, StartValues()).started);
  EXPECT_EQ(Count(log.Lines(), "Failed accessing/creating the directory '" + layout.m_BaseFolder), 1u);
  EXPECT_TRUE(system.starts.empty());
}

// ---- Console capture and a SteamCMD that stopped working ----

TEST_F(SteamCmdRunTest, CaptureKeepsTheLongestScreen) {
  // Set to true beforehand to show that the call resets it even when there is no run to look at.
  bool hung = true;
  EXPECT_FALSE(runner.CaptureSteamCmdOutput(hung));  // no run: nothing is read
  EXPECT_FALSE(hung);
  EXPECT_TRUE(system.captured.empty());

  PlaceSteamCmd();
  ASSERT_TRUE(Run().started);
  // One screen is served for each capture. The second extends the first and replaces it; the third
  // is shorter, as after a cleared console, and must not displace the longer text.
  system.screens = {"Loading Steam API...OK\r\n", "Loading Steam API...OK\r\nLogging in user 'anonymous'\r\n", "x\r\n"};
  // True when the screen grew: the SteamCMD log tab is shown again.
  EXPECT_TRUE(runner.CaptureSteamCmdOutput(hung));
  EXPECT_TRUE(runner.CaptureSteamCmdOutput(hung));
  EXPECT_FALSE(runner.CaptureSteamCmdOutput(hung));
  EXPECT_FALSE(hung);
  EXPECT_EQ(runner.Output(), "Loading Steam API...OK\r\nLogging in user 'anonymous'\r\n");
  // The screen belongs to the console, so 700 is read and not SteamCMD's 701.
  EXPECT_EQ(system.captured, (std::vector<std::uint32_t>{700, 700, 700}));
}

TEST_F(SteamCmdRunTest, SteamCmdShowingNothingNewForFifteenMinutesIsEndedAndReported) {
  PlaceSteamCmd();
  ASSERT_TRUE(Run().started);
  // The same screen comes back at each later capture, so the time without news counts from the
  // first one.
  system.screens = {"Update state (0x61) downloading, progress: 10.00\r\n"};  // repeats from now on
  bool hung = false;
  ASSERT_TRUE(runner.CaptureSteamCmdOutput(hung));
  // Just at the limit it still counts as working.
  clock.Advance(hw::SteamCmdRunner::kHangLimit);
  // The idle time now equals the limit exactly, and ending the run takes more than that; one
  // second later it is over.
  EXPECT_FALSE(runner.CaptureSteamCmdOutput(hung));
  EXPECT_FALSE(hung);
  EXPECT_TRUE(system.ended.empty());
  EXPECT_TRUE(runner.IsUpdating());

  clock.Advance(kv::kTicksPerSecond);
  EXPECT_FALSE(runner.CaptureSteamCmdOutput(hung));
  EXPECT_TRUE(hung);
  // SteamCMD first, then the console that runs its batch file.
  EXPECT_EQ(system.ended, (std::vector<std::uint32_t>{701, 700}));
  // The hung run is closed within the same call, so no further poll is needed to leave the
  // updating state.
  EXPECT_FALSE(runner.IsUpdating());
  EXPECT_FALSE(runner.CheckRunInProgress());
  EXPECT_EQ(Count(log.Lines(), "SteamCMD (process id 701) has shown nothing new for 15 minutes: ending it"), 1u);

  // Nothing is read once the run is over, and a new run starts normally.
  system.captured.clear();
  // The flag is cleared again: the hang is reported by one call, not by each call after it.
  EXPECT_FALSE(runner.CaptureSteamCmdOutput(hung));
  EXPECT_FALSE(hung);
  EXPECT_TRUE(system.captured.empty());
  system.started = false;
  EXPECT_TRUE(Run().started);
  EXPECT_EQ(system.starts.size(), 2u);
}

TEST_F(SteamCmdRunTest, SteamCmdWhoseScreenKeepsChangingIsNeverEnded) {
  PlaceSteamCmd();
  ASSERT_TRUE(Run().started);
  bool hung = false;
  // A screen that grows now and then, and a full screen that scrolls without growing: both show
  // a SteamCMD at work.
  for (int minute = 0; minute < 40; ++minute) {
    // In the first ten rounds the text grows from 20 to 200 characters. After that it stays at 15,
    // such as "progress: 20.00", and differs just in its digits. Those 30 rounds last twice the
    // limit without any growth, so a check that looked at length alone would end a working
    // SteamCMD.
    const std::string progress = minute < 10 ? std::string(static_cast<std::size_t>(minute) * 20 + 20, 'a')
                                             : "progress: " + std::to_string(10 + minute) + ".00";
    system.screens = {"Update state (0x61) downloading, " + progress + "\r\n"};
    (void)runner.CaptureSteamCmdOutput(hung);
    EXPECT_FALSE(hung) << minute;
    // Ten minutes stay below the limit of fifteen, so even the slow rounds show news in time.
    clock.Advance(minute < 10 ? 10 * kMinute : kMinute);  // ten minutes apart, then one
  }
  EXPECT_TRUE(system.ended.empty());
  EXPECT_TRUE(runner.IsUpdating());
}

TEST_F(SteamCmdRunTest, HungRunWithoutAConsoleOfItsOwnEndsSteamCmdOnce) {
  PlaceSteamCmd();
  system.started = true;  // a hidden run of this program: SteamCMD is its own console
  system.startedAtMs = 0;
  system.endsAtMs = 1'000'000'000;
  system.parentOfSteamCmd = kv::sys::GetCurrentProcessId();
  ASSERT_TRUE(Run().started);
  ASSERT_EQ(runner.SteamCmdConsoleProcessId(), 701u);
  bool hung = false;
  // No screen has been captured yet, so the idle time is counted from the start of the run.
  clock.Advance(hw::SteamCmdRunner::kHangLimit + kv::kTicksPerSecond);
  EXPECT_FALSE(runner.CaptureSteamCmdOutput(hung));
  EXPECT_TRUE(hung);
  // SteamCMD and console share the id 701 here, and it must be ended once, not once for each role.
  EXPECT_EQ(system.ended, std::vector<std::uint32_t>{701});
}

}  // namespace
