// The status poll (finding and adopting the server, its times and memory, priority and processor
// control, the running/stopped transitions, the version probe), the installed-file search, the
// search for a server of another installation, the launch and the close request, and the start,
// stop and restart requests of the life cycle, against a scripted process table.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/String/StringTools.h"
#include "TestState.h"
#include "Core/Time/Clock.h"
#include "FakeProcessApi.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/Installation/InstallationProbe.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "WindowRig.h"

namespace {

namespace win32 = kv::win32;
namespace facts = hw::facts;

using hwtest::CountLines;
using hwtest::FakeProcess;
using hwtest::kSystemMask;

// An engine library whose version export hands out a scripted table.
struct VersionTable {
  // Static, so the contents outlive a test: each test that loads a FakeLibrary fills the table
  // before the poll or probe that reads it.
  static inline std::vector<facts::VersionInfoEntry> entries;
  static inline const facts::VersionInfoEntry* freed = nullptr;
  // Not reset between tests; a test that checks the count sets it to 0 first.
  static inline int freeCalls = 0;
  // Hands out a pointer into the vector's own storage, with the row count as the result. The
  // pointer holds only until entries is assigned again, so a reader has to copy the texts it wants
  // to keep.
  static int Get(const facts::VersionInfoEntry** out) {
    *out = entries.data();
    return static_cast<int>(entries.size());
  }
  // Releases nothing, because the vector keeps owning the rows. It records the pointer so that a
  // test can compare it with the one Get handed out.
  static void Free(const facts::VersionInfoEntry* table) {
    freed = table;
    ++freeCalls;
  }
};

// Offers the version export and, on request, the matching release export. Without the second one a
// probe gets a table it has no way to give back, which is the case
// VersionProbeFailsWithoutLibraryOrExports needs.
class FakeLibrary final : public win32::LoadedLibrary {
 public:
  explicit FakeLibrary(bool withFree) : m_WithFree(withFree) {}
  // Compares names by content, not by pointer, and answers nullptr for a name it does not know, as
  // a real symbol lookup does. The name must not be null, since it is turned into a std::string.
  void* GetSymbol(const char* name) override {
    if (std::string(name) == facts::kVersionInfoExport) return reinterpret_cast<void*>(&VersionTable::Get);
    if (m_WithFree && std::string(name) == facts::kVersionInfoFreeExport)
      return reinterpret_cast<void*>(&VersionTable::Free);
    return nullptr;
  }

 private:
  bool m_WithFree;
};

class ServerProcessTest : public ::testing::Test, public hwtest::SubsystemRig {
 protected:
  // Tests start with the server's files on disk but with no server process; a test that wants one
  // calls RunServer.
  ServerProcessTest() { InstallServer(); }

  // The poll as the window makes it: its current choices are the wishes, and what the poll
  // adopted from the process becomes the window's choice (a processor box the system lacks is
  // never ticked).
  hw::PollResult Poll(bool findOnly = false, bool updating = false) {
    const hw::PollResult result = server.PollServerProcess(findOnly, updating, wishes);
    // Taking the adopted value over as the wish leaves the next poll no difference to act on.
    // Without it the old wish would stand against the process's own setting.
    if (result.adoptedPriorityIndex) wishes.priorityIndex = *result.adoptedPriorityIndex;
    if (result.adoptedAffinityMask) wishes.affinityMask = *result.adoptedAffinityMask & kSystemMask;
    return result;
  }
  // Creates an (empty) file below the server folder.
  std::string Install(const std::string& relative) {
    // Plain concatenation: the relative path must not start with a separator. Callers use both
    // slash styles.
    const std::string path = Layout().m_ServerFolder + relative;
    hwtest::PutFileAt(path, "x");
    return path;
  }
  std::string EngineLibrary() const {
    return Layout().m_ServerFolder + "TarvokSandbox\\Binaries\\Win64\\Kelvane.dll";
  }
  std::size_t Count(const std::string& message) { return CountLines(log.Lines(), message); }

  // Starts at priority index 0 with every processor of the system ticked, so a process that runs
  // with other settings differs from the wishes at its first poll.
  hw::ServerWishes wishes{0, kSystemMask, {}};
  kv::DateTime Now() const { return clock.NowUtc(); }
};

// ---- Finding and adopting ----

TEST_F(ServerProcessTest, AdoptsARunningServerWithoutChangingIt) {
  FakeProcess& p = RunServer(4242);
  p.priority = win32::kAboveNormalPriorityClass;
  p.affinity = 0x5;
  // Multiplying before dividing keeps the half second in whole-number arithmetic; 90.5 is chosen
  // so that the rounding of the uptime shows.
  p.times.creation = Now() - 905 * kv::kTicksPerSecond / 10;  // 90.5 s ago
  p.times.kernel = 27 * kv::kTicksPerSecond / 10;
  p.times.user = 14 * kv::kTicksPerSecond / 10;

  const hw::PollResult first = Poll();
  EXPECT_TRUE(first.running);
  EXPECT_TRUE(first.started);
  EXPECT_TRUE(first.processChanged);
  ASSERT_TRUE(first.adoptedPriorityIndex.has_value());
  // The index is the position in the window's choice: in these tests 0 is normal, 1 above normal
  // and 2 high.
  EXPECT_EQ(*first.adoptedPriorityIndex, 1);
  ASSERT_TRUE(first.adoptedAffinityMask.has_value());
  EXPECT_EQ(*first.adoptedAffinityMask, 0x5u);

  EXPECT_TRUE(server.ServerImageFound());
  EXPECT_EQ(server.ServerProcessId(), 4242u);
  EXPECT_EQ(server.ServerProcessPath(), ServerImage());
  // The wishes before the first poll (index 0, all processors) differed from the process, yet the
  // process won: a newly found server is read, not written.
  EXPECT_TRUE(api.prioritySets.empty());
  EXPECT_TRUE(api.affinitySets.empty());
  // 90.5 s are reported as 90: fractions of a second are cut off, not rounded.
  EXPECT_EQ(server.ServerUptime(), 90 * kv::kTicksPerSecond);
  // Kernel and user time are added before the cut: 2.7 s + 1.4 s = 4.1 s gives 4, while cutting
  // each one first would give 2 + 1 = 3.
  EXPECT_EQ(server.ServerCpuTime(), 4 * kv::kTicksPerSecond);
  EXPECT_TRUE(server.ServerMemoryInfoValid());
  EXPECT_EQ(server.ServerMemoryInfo().workingSetSize, 123456u);
  EXPECT_EQ(api.openHandles, 0) << "the process is closed at the end of each poll";

  // Nothing changes on later polls either, and nothing more is adopted.
  for (int i = 0; i < 2; ++i) {
    const hw::PollResult later = Poll();
    EXPECT_TRUE(later.running);
    EXPECT_FALSE(later.started);
    EXPECT_FALSE(later.processChanged);
    EXPECT_FALSE(later.adoptedPriorityIndex.has_value());
    EXPECT_FALSE(later.adoptedAffinityMask.has_value());
  }
  EXPECT_TRUE(api.prioritySets.empty());
  EXPECT_TRUE(api.affinitySets.empty());
  // Three polls saw the server running; the line belongs to the transition, not to the state.
  EXPECT_EQ(Count("**** Server is running ****"), 1u);
}

TEST_F(ServerProcessTest, FindOnlyLeavesTheWindowAndTheProcessAlone) {
  FakeProcess& p = RunServer(7);
  p.priority = win32::kHighPriorityClass;

  // The wish is index 0 and the process runs at high priority, so an ordinary first poll would
  // have adopted index 2. With findOnly the difference is left standing on both sides, while the
  // transition is still reported and logged.
  const hw::PollResult result = Poll(true);

  EXPECT_TRUE(result.running);
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.adoptedPriorityIndex.has_value()) << "the window keeps its choice";
  EXPECT_FALSE(result.adoptedAffinityMask.has_value());
  EXPECT_TRUE(api.prioritySets.empty());
  EXPECT_EQ(p.priority, win32::kHighPriorityClass);
  EXPECT_EQ(Count("**** Server is running ****"), 1u);
}

// ---- Priority and processors ----

TEST_F(ServerProcessTest, WindowsPriorityChoiceIsAppliedOnce) {
  RunServer(7);
  Poll();  // adopts normal priority
  ASSERT_EQ(wishes.priorityIndex, 0);

  wishes.priorityIndex = 2;
  // The first of these polls sets the class; the other two find it already in place. The
  // operator's own choice must not come back as an adopted value.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Poll().adoptedPriorityIndex.has_value());

  EXPECT_EQ(api.prioritySets, std::vector<std::uint32_t>{win32::kHighPriorityClass});
  // The log shows the class values in hexadecimal without a prefix: 20 is normal, 80 is high, and
  // 8000 below is above normal.
  EXPECT_EQ(Count("SetPriorityClass: 20 -> 80"), 1u);

  wishes.priorityIndex = 1;
  Poll();
  EXPECT_EQ(Count("SetPriorityClass: 80 -> 8000"), 1u);

  // No selection in the window: nothing is wanted.
  wishes.priorityIndex = -1;
  // The two changes counted next are those to high and to above normal; index -1 adds none, so the
  // process stays as it was.
  Poll();
  EXPECT_EQ(api.prioritySets.size(), 2u);
}

TEST_F(ServerProcessTest, PriorityChangedFromOutsideIsAdoptedAndKept) {
  FakeProcess& p = RunServer(7);
  Poll();
  // Here the process moved while the wish stayed at 0. The poll has to tell this from a changed
  // wish, because both look like the same mismatch between wish and process.
  p.priority = win32::kHighPriorityClass;  // raised by someone else

  const hw::PollResult result = Poll();
  ASSERT_TRUE(result.adoptedPriorityIndex.has_value());
  EXPECT_EQ(*result.adoptedPriorityIndex, 2);
  Poll();

  EXPECT_TRUE(api.prioritySets.empty());
  EXPECT_EQ(p.priority, win32::kHighPriorityClass);
}

// A refused change must not be mistaken for a change from outside: if the poll adopted the old
// class, the operator's choice would be lost. The wish stays open and each poll tries again, here
// two failures and then a success.
TEST_F(ServerProcessTest, FailedPriorityChangeIsLoggedAndRetried) {
  FakeProcess& p = RunServer(7);
  Poll();
  p.failSetPriority = true;
  wishes.priorityIndex = 2;
  Poll();
  Poll();
  EXPECT_EQ(Count("Failed SetPriorityClass"), 2u);
  p.failSetPriority = false;
  Poll();
  EXPECT_EQ(p.priority, win32::kHighPriorityClass);
}

TEST_F(ServerProcessTest, ProcessorChoiceIsAppliedButAnEmptyChoiceNever) {
  FakeProcess& p = RunServer(7);
  Poll();  // adopts 0xF
  ASSERT_EQ(wishes.affinityMask, 0xFu);
  wishes.affinityMask = 0x6;
  Poll();
  Poll();
  // Two polls, one call: once the process has the wished mask there is nothing left to apply.
  EXPECT_EQ(api.affinitySets, std::vector<std::uint64_t>{0x6});
  EXPECT_EQ(Count("SetProcessAffinityMask: f -> 6"), 1u);

  // Zero means that no processor is ticked. A process cannot run on none, so the poll leaves the
  // mask at 0x6.
  wishes.affinityMask = 0;
  Poll();
  EXPECT_EQ(api.affinitySets.size(), 1u) << "a mask of 0 is never applied";
  EXPECT_EQ(p.affinity, 0x6u);

  // Changed from outside: adopted, not undone.
  p.affinity = 0x3;
  const hw::PollResult result = Poll();
  ASSERT_TRUE(result.adoptedAffinityMask.has_value());
  EXPECT_EQ(*result.adoptedAffinityMask, 0x3u);
  Poll();
  EXPECT_EQ(api.affinitySets.size(), 1u);
  EXPECT_EQ(p.affinity, 0x3u);
}

TEST_F(ServerProcessTest, UnreadableProcessorMaskIsLogged) {
  // Only the mask is unreadable; the server must still count as running.
  RunServer(7).failGetAffinity = true;
  EXPECT_TRUE(Poll().running);
  EXPECT_EQ(Count("Failed GetProcessAffinityMask"), 1u);
}

TEST_F(ServerProcessTest, RestartedServerIsReportedAndItsMaskTakenIn) {
  RunServer(100).affinity = 0x3;
  Poll();
  // Sets the wish apart from the mask the next process will start with. Otherwise the test could
  // not tell adopting that mask from applying the old wish.
  wishes.affinityMask = 0x1;
  Poll();
  ASSERT_EQ(api.affinitySets, std::vector<std::uint64_t>{0x1});

  EndServer(100);
  const hw::PollResult gone = Poll();
  EXPECT_FALSE(gone.running);
  EXPECT_TRUE(gone.stopped);
  // The figures belong to the process, so they fall back to zero with it instead of showing the
  // last values of a server that has gone.
  EXPECT_EQ(server.ServerUptime(), 0u);
  EXPECT_EQ(server.ServerProcessId(), 0u);

  RunServer(200).affinity = 0xF;  // a new process starts with every processor
  const hw::PollResult back = Poll();
  EXPECT_TRUE(back.running);
  EXPECT_TRUE(back.started);
  EXPECT_TRUE(back.processChanged);
  ASSERT_TRUE(back.adoptedAffinityMask.has_value());
  EXPECT_EQ(*back.adoptedAffinityMask, 0xFu) << "the new process's mask is shown, not overridden";
  EXPECT_EQ(api.affinitySets.size(), 1u);

  // Keeps only the starred lines, so that other log output does not disturb the comparison of
  // their order.
  std::vector<std::string> transitions;
  for (const auto& l : log.Lines())
    if (l.message.rfind("****", 0) == 0) transitions.push_back(l.message);
  // The old id outlives the stop: although a poll in between saw no server, the third line still
  // names 100. The id change is logged before the line that says the server runs.
  EXPECT_EQ(transitions, (std::vector<std::string>{
                             "**** Server is running ****",
                             "**** Server is stopped ****",
                             "**** Server process ID has changed from 100 to 200 (possibly restarted) ****",
                             "**** Server is running ****",
                         }));
}

TEST_F(ServerProcessTest, KnownProcessIsRevalidatedWithoutASweep) {
  RunServer(7);
  Poll();
  // With no id known yet, the first poll has to walk the process table once.
  ASSERT_EQ(api.sweeps, 1);
  // Each poll of the known server opens it once: the same handle tells its image and its figures.
  const int opensBefore = api.opens, queriesBefore = api.imageQueries;
  for (int i = 0; i < 5; ++i) Poll();
  EXPECT_EQ(api.sweeps, 1);
  EXPECT_EQ(api.opens - opensBefore, 5);
  // The image comes from the handle that is already open, so the separate image query is not used.
  EXPECT_EQ(api.imageQueries, queriesBefore);
  EXPECT_EQ(api.openHandles, 0);

  // The id now belongs to another program: a sweep finds the server under its new id.
  api.processes[7].image = "C:\\Windows\\notepad.exe";
  RunServer(9);
  // Checking the image as well as the id matters because the system reuses ids: id 7 is still
  // alive here, but it is no longer the server.
  EXPECT_TRUE(Poll().running);
  EXPECT_EQ(server.ServerProcessId(), 9u);
  EXPECT_EQ(api.sweeps, 2);
}

// ---- While SteamCMD runs ----

TEST_F(ServerProcessTest, UpdateRunMakesTheServerCountAsAbsent) {
  RunServer(7);
  Poll();
  // Planted directly, as a poll of a healthy server gives no such text; the poll below must clear
  // it.
  hw::TestState::SetZombieText(server, "Been a Zombie for 2 minutes");

  // An update run is in progress: its console runs.
  hw::TestState::SetSteamCmdRun(steamCmdRunner, hwtest::kSteamCmdId, hwtest::kConsoleId);
  steamCmd.running[hwtest::kConsoleId] = "C:\\windows\\system32\\cmd.exe";
  ASSERT_TRUE(steamCmdRunner.CheckRunInProgress());
  // Process 7 is still in the table, so it is the updating flag alone that makes the server count
  // as absent.
  const hw::PollResult during = Poll(false, true);
  EXPECT_FALSE(during.running);
  EXPECT_TRUE(during.stopped);
  EXPECT_FALSE(server.ServerImageFound());
  EXPECT_EQ(server.ServerProcessId(), 0u);
  EXPECT_EQ(server.ServerProcessImagePath(), "");
  EXPECT_EQ(server.ZombieText(), "");
  EXPECT_EQ(steamCmdRunner.SteamCmdProcessId(), hwtest::kSteamCmdId);

  // The console closes: the run is over, but this poll still counts the server as absent.
  EndSteamCmd();
  // The check that finds the console closed still answers true and clears both ids; only the next
  // one answers false. The caller thus gets one more poll with the updating flag set.
  ASSERT_TRUE(steamCmdRunner.CheckRunInProgress());
  EXPECT_FALSE(Poll(false, true).running);
  EXPECT_EQ(steamCmdRunner.SteamCmdProcessId(), 0u);
  EXPECT_EQ(steamCmdRunner.SteamCmdConsoleProcessId(), 0u);

  ASSERT_FALSE(steamCmdRunner.CheckRunInProgress());
  EXPECT_TRUE(Poll().running);
  EXPECT_TRUE(server.ServerImageFound());
  // Two polls counted the server as absent, but only the first was a transition.
  EXPECT_EQ(Count("**** Server is stopped ****"), 1u);
}

// ---- The installed version ----

TEST_F(ServerProcessTest, VersionIsProbedOnceAndAgainAfterAnUpdate) {
  VersionTable::entries = {{"Revision", "51234"}, {"Snapshot", "0.9.2"}};
  api.library = [] { return std::make_unique<FakeLibrary>(true); };
  RunServer(7);
  Poll();
  Poll();
  EXPECT_EQ(server.ServerRevision(), "51234");
  EXPECT_EQ(server.ServerSnapshot(), "0.9.2");
  EXPECT_EQ(api.librariesOpened.size(), 1u);

  // Updated files: the texts go, the flag clears once the server runs, then the probe reruns.
  VersionTable::entries = {{"Revision", "51300"}, {"Snapshot", "0.9.3"}};
  // The old texts go at once, so an outdated version is not shown until the new probe.
  server.MarkVersionStale();
  EXPECT_EQ(server.ServerRevision(), "");
  // This poll only clears the flag. The library is opened by the poll after it, so the new texts
  // appear one poll later.
  Poll();
  EXPECT_EQ(server.ServerRevision(), "");
  EXPECT_FALSE(server.VersionInfoStale());
  Poll();
  EXPECT_EQ(server.ServerRevision(), "51300");
  EXPECT_EQ(server.ServerSnapshot(), "0.9.3");
  EXPECT_EQ(api.librariesOpened.size(), 2u);
}

TEST_F(ServerProcessTest, StaleVersionStaysStaleWhileNoServerRuns) {
  server.MarkVersionStale();
  // The flag is cleared only by a poll that sees the server running. Until then no probe is made,
  // even though the library file is installed.
  EXPECT_FALSE(Poll().running);
  EXPECT_EQ(server.ServerRevision(), "");
  EXPECT_TRUE(server.VersionInfoStale());
  EXPECT_TRUE(api.librariesOpened.empty());
}

TEST_F(ServerProcessTest, LibraryThatTellsNothingIsAskedAgainAMinuteLater) {
  // Not loadable: the poll does not load it every second.
  Poll();
  // No library is scripted yet, so the open fails; the attempt is counted all the same and starts
  // the wait.
  ASSERT_EQ(api.librariesOpened.size(), 1u);
  // 59 polls at one-second steps stay within the minute. The step after the loop makes it 60, and
  // the poll that follows tries again.
  for (int i = 0; i < 59; ++i) {
    AdvanceSecond();
    Poll();
  }
  EXPECT_EQ(api.librariesOpened.size(), 1u);
  AdvanceSecond();
  VersionTable::entries = {{"Revision", "7"}, {"Snapshot", "0.1"}};
  api.library = [] { return std::make_unique<FakeLibrary>(true); };
  Poll();
  EXPECT_EQ(api.librariesOpened.size(), 2u);
  EXPECT_EQ(server.ServerRevision(), "7");
  // Two minutes would be enough for two more attempts if a successful probe were repeated like a
  // failed one.
  for (int i = 0; i < 120; ++i) {
    AdvanceSecond();
    Poll();
  }
  EXPECT_EQ(api.librariesOpened.size(), 2u) << "a known version is not probed again";
}

TEST_F(ServerProcessTest, VersionEntriesSkipEmptyValuesAndLastKeyWins) {
  api.library = [] { return std::make_unique<FakeLibrary>(true); };
  // Rows with a null key, a null value or an empty value are passed over. Revision therefore goes
  // from 100 past the empty text to 200, where the last usable row wins; Snapshot keeps its only
  // value, 0.1.
  VersionTable::entries = {
      {"Revision", "100"}, {"Snapshot", "0.1"}, {nullptr, "x"},     {"Branch", nullptr},
      {"Revision", ""},    {"", "7"},           {"Revision", "200"}, {"Platform", "Win64"},
  };
  VersionTable::freeCalls = 0;
  hw::ServerVersion version = hw::ProbeServerVersion(api, EngineLibrary());
  EXPECT_TRUE(version.read);
  EXPECT_EQ(version.revision, "200");
  EXPECT_EQ(version.snapshot, "0.1");
  EXPECT_EQ(VersionTable::freeCalls, 1);
  // The table has to go back to the library that made it, through the very pointer it handed out,
  // and once only.
  EXPECT_EQ(VersionTable::freed, VersionTable::entries.data());
  ASSERT_EQ(api.librariesOpened.size(), 1u);
  EXPECT_EQ(api.librariesOpened[0], EngineLibrary());

  VersionTable::entries = {{"Snapshot", "0.2"}};
  version = hw::ProbeServerVersion(api, EngineLibrary());
  EXPECT_TRUE(version.read);
  EXPECT_EQ(version.revision, "") << "absent keys give empty texts";
  EXPECT_EQ(version.snapshot, "0.2");

  // The poll finds the library below the game folder and takes both texts.
  Poll();
  EXPECT_EQ(server.ServerRevision(), "");
  EXPECT_EQ(server.ServerSnapshot(), "0.2");
  EXPECT_TRUE(kv::EndsWithNoCase(api.librariesOpened.back(), "\\Binaries\\Win64\\Kelvane.dll"));
}

TEST_F(ServerProcessTest, VersionProbeFailsWithoutLibraryOrExports) {
  EXPECT_FALSE(hw::ProbeServerVersion(api, EngineLibrary()).read);  // not loadable
  // The version table could be read here, but without a release export the probe reports failure
  // and leaves the texts empty.
  api.library = [] { return std::make_unique<FakeLibrary>(false); };
  const hw::ServerVersion noRelease = hw::ProbeServerVersion(api, EngineLibrary());
  EXPECT_FALSE(noRelease.read) << "the release export is missing";
  EXPECT_EQ(noRelease.revision, "");
  // An empty path is what a failed file search leaves behind, so the probe has to cope with it.
  EXPECT_FALSE(hw::ProbeServerVersion(api, "").read);

  // No library installed: nothing is loaded.
  std::filesystem::remove(hwtest::SystemPath(EngineLibrary()));
  const std::size_t opened = api.librariesOpened.size();
  Poll();
  EXPECT_EQ(api.librariesOpened.size(), opened);
  EXPECT_EQ(server.ServerRevision(), "");
}

// ---- Files of the installation ----

TEST_F(ServerProcessTest, InstalledFileSearchPrefersTheFolderItselfAndCaches) {
  const std::string root = Layout().m_ServerFolder;
  Install("TarvokSandbox/Plugins/Deep/Kelvane.dll");
  std::string cached;
  // The name differs in case from the file on disk; the match ignores case and the result carries
  // the spelling on disk.
  ASSERT_TRUE(hw::FindInstalledFile(cached, root + "TarvokSandbox\\Binaries", "kelvane.DLL"));
  EXPECT_EQ(cached, root + "TarvokSandbox\\Binaries\\Win64\\Kelvane.dll");

  // Found in a subfolder only when the folder itself has no match.
  std::string direct;
  const std::string directFile = Install("TarvokSandbox\\Kelvane.dll");
  ASSERT_TRUE(hw::FindInstalledFile(direct, root + "TarvokSandbox", "Kelvane.dll"));
  EXPECT_EQ(direct, root + "TarvokSandbox\\Kelvane.dll");

  // A cached path that still exists is kept without a search.
  const std::size_t found = Count("Found " + direct);
  // A nearer match than the cached one. A new search would prefer it, so an unchanged path shows
  // that none was made.
  Install("TarvokSandbox\\Binaries\\Kelvane.dll");
  std::string keep = cached;
  EXPECT_TRUE(hw::FindInstalledFile(keep, root + "TarvokSandbox\\Binaries", "Kelvane.dll"));
  EXPECT_EQ(keep, cached);
  EXPECT_EQ(Count("Found " + direct), found);

  // A cached path that is gone is searched again.
  std::filesystem::remove(hwtest::SystemPath(directFile));
  std::string gone = direct;
  // With the direct file and the whole Binaries folder gone, only the copy under Plugins is left
  // to find.
  std::filesystem::remove_all(hwtest::SystemPath(root + "TarvokSandbox\\Binaries"));
  ASSERT_TRUE(hw::FindInstalledFile(gone, root + "TarvokSandbox", "Kelvane.dll"));
  EXPECT_EQ(gone, root + "TarvokSandbox\\Plugins\\Deep\\Kelvane.dll");

  // A failed search must empty the cached path too, or the caller would go on using a file that
  // does not exist.
  std::string none = "stale";
  EXPECT_FALSE(hw::FindInstalledFile(none, root + "TarvokSandbox", "Missing-*.dll"));
  EXPECT_EQ(none, "");
}

TEST_F(ServerProcessTest, ServerImagePatternMatchesOnlyTheServerImage) {
  const std::string game = Layout().m_ServerFolder + facts::kGameSubfolder;
  // Clears away the server image the fixture installed, which would match the pattern at once.
  std::filesystem::remove_all(hwtest::SystemPath(game));
  // The starter's name lacks the platform part that the pattern asks for, so this file alone is no
  // match.
  Install("TarvokSandbox\\Binaries\\Win64\\TarvokSandboxServer.exe");
  std::string image;
  EXPECT_FALSE(hw::FindInstalledFile(image, game, facts::kServerImagePattern));
  Install("TarvokSandbox\\Binaries\\Win64\\tarvoksandboxserver-win64-test.EXE");
  EXPECT_TRUE(hw::FindInstalledFile(image, game, facts::kServerImagePattern));
  EXPECT_TRUE(kv::EndsWithNoCase(image, "\\tarvoksandboxserver-win64-test.EXE"));
}

TEST_F(ServerProcessTest, ServerOfAnotherInstallationIsFoundByItsImageName) {
  // This installation's server, however its path is written, is not another installation's.
  RunServer(10);
  std::string upper = ServerImage();
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  api.processes[11].image = upper;
  api.processes[12].image = "C:\\Games\\Other\\notepad.exe";
  api.processes[13].image = "C:\\Games\\Other\\TarvokSandboxServer.exe";  // a starter, not the server
  EXPECT_EQ(server.FindServerOfAnotherInstallation(), "");

  // Another base folder, and a folder beside this server folder whose name begins the same way.
  const std::string sibling = Layout().m_BaseFolder + "TarvokVeylDedicatedServer2\\TarvokSandbox\\Binaries\\Win64\\"
                              "TarvokSandboxServer-Win64-Shipping.exe";
  // Comparing folders by their leading characters without the closing separator would take this
  // path for the installation's own server.
  api.processes[14].image = sibling;
  EXPECT_EQ(server.FindServerOfAnotherInstallation(), sibling);
  // Leaves one foreign server at a time in the table, so each expected path has a single possible
  // source.
  api.processes.erase(14);

  const std::string other =
      "D:\\Servers\\Second\\TarvokVeylDedicatedServer\\TarvokSandbox\\Binaries\\Win64\\TarvokSandboxServer-Win64-Test.exe";
  api.processes[15].image = other;
  EXPECT_EQ(server.FindServerOfAnotherInstallation(), other);
  // Only when it runs.
  api.processes.erase(15);
  EXPECT_EQ(server.FindServerOfAnotherInstallation(), "");
}

// ---- Launch and close ----

TEST_F(ServerProcessTest, LaunchOpensTheStarterWithTheEnvironmentSet) {
  // 42 is the scripted shell's answer, passed through unchanged. Windows reports a successful
  // shell open with a value above 32, so the 2 below stands for a failure.
  EXPECT_EQ(server.LaunchServerProcess(nullptr, "/Game/Map -MaxPlayers=4"), 42u);
  EXPECT_EQ(api.environment, std::vector<std::string>{"OPENSSL_ia32cap=:~0x20000000"});
  // The scripted process table records each open as path, bar, parameters.
  EXPECT_EQ(api.shellOpens, std::vector<std::string>{Layout().m_ServerExePath + "|/Game/Map -MaxPlayers=4"});
  EXPECT_EQ(Count("Set Environment Variable 'OPENSSL_ia32cap' to ':~0x20000000' successful"), 1u);

  api.shellResult = 2;  // file not found
  EXPECT_EQ(server.LaunchServerProcess(nullptr, ""), 2u) << "the shell's answer is handed back";
}

TEST_F(ServerProcessTest, CloseRequestGoesToTheServersWindowOnly) {
  EXPECT_FALSE(server.RequestClose()) << "no server";
  RunServer(7).window = nullptr;
  Poll();
  EXPECT_FALSE(server.RequestClose()) << "no window";
  EXPECT_TRUE(api.closeMessages.empty());
  // Gives the same process a window again. No new poll is needed: the window is looked up when the
  // close is requested.
  RunServer(7);
  EXPECT_TRUE(server.RequestClose());
  EXPECT_EQ(api.closeMessages, std::vector<kv::WindowHandle>{api.processes[7].window});
}

// ---- Start, stop and restart requests ----

TEST_F(ServerProcessTest, StartRequestsALaunch) {
  // Both the stop mark and the reason are set beforehand to show that a start by the operator
  // clears them.
  lifecycle.SetManuallyStopped();
  lifecycle.SetRestartReason("update");
  lifecycle.StartGameServer({"/Game/Map -MaxPlayers=4", true}, hw::Lifecycle::StartSource::Operator);
  EXPECT_TRUE(lifecycle.IsStartPending());
  EXPECT_FALSE(lifecycle.IsManuallyStopped());
  EXPECT_EQ(lifecycle.RestartReason(), "");
  EXPECT_EQ(Count("Starting the game server"), 1u);
  EXPECT_TRUE(api.shellOpens.empty()) << "the launch is the tick's";
}

TEST_F(ServerProcessTest, StopAsksTheServerWindowToClose) {
  RunServer(7);
  Poll();
  lifecycle.StopGameServer();
  // Stopping is only a request: the window is asked to close, and the process stays in the table
  // until it ends by itself.
  EXPECT_EQ(api.closeMessages, std::vector<kv::WindowHandle>{api.processes[7].window});
  EXPECT_TRUE(lifecycle.IsShuttingDown());
  EXPECT_TRUE(lifecycle.IsManuallyStopped());
  EXPECT_EQ(Count("Shutting down the game server"), 1u);
}

TEST_F(ServerProcessTest, RestartWithoutServerWindowOnlyRequestsTheStart) {
  RunServer(7).window = nullptr;  // no visible window
  Poll();
  lifecycle.RestartGameServer({"/Game/Map", false});
  EXPECT_TRUE(api.closeMessages.empty());
  // No close message went out, so there is no shutdown to wait for and the start can be pending at
  // once.
  EXPECT_FALSE(lifecycle.IsShuttingDown());
  EXPECT_TRUE(lifecycle.IsStartPending());
  // A plain stop marks the server as manually stopped; in a restart the start that follows must
  // lift that mark.
  EXPECT_FALSE(lifecycle.IsManuallyStopped());
  const auto lines = log.Lines();
  EXPECT_EQ(CountLines(lines, "Restarting the game server"), 1u);
  EXPECT_EQ(CountLines(lines, "Shutting down the game server"), 1u);
  EXPECT_EQ(CountLines(lines, "Starting the game server"), 1u);
  // The order shows that a restart is a stop followed by a start. The stop logs its line even when
  // there is no window to close.
  EXPECT_LT(hwtest::IndexOfLine(lines, "Restarting the game server"),
            hwtest::IndexOfLine(lines, "Shutting down the game server"));
  EXPECT_LT(hwtest::IndexOfLine(lines, "Shutting down the game server"),
            hwtest::IndexOfLine(lines, "Starting the game server"));
}

}  // namespace
