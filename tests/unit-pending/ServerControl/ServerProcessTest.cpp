// The status poll, priority and processor control, start/launch/stop requests, the installed-
// file search and the version probe, against scripted processes and in-memory controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/String/StringTools.h"
#include "Core/Time/Clock.h"
#include "FakeProcessApi.h"
#include "IoTestSupport.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/MessageBox.h"

namespace {

namespace win32 = kv::win32;
namespace facts = hw::facts;

using hwtest::FakeOpenedProcess;
using hwtest::FakeProcess;
using hwtest::FakeProcessApi;
using hwtest::kSystemMask;

// An engine library whose version export hands out a scripted table.
struct VersionTable {
  // Static because the version exports are plain function pointers that carry no object. The
  // values outlive a single test, so a test that depends on the table or the call count assigns
  // them first.
  static inline std::vector<facts::VersionInfoEntry> entries;
  static inline const facts::VersionInfoEntry* freed = nullptr;
  static inline int freeCalls = 0;
  // Hands out the vector's own storage and returns the number of entries, so the pointer holds
  // only until `entries` is assigned again.
  static int Get(const facts::VersionInfoEntry** out) {
    *out = entries.data();
    return static_cast<int>(entries.size());
  }
  // Frees nothing, since the vector owns the table; it only records the pointer so a test can
  // check that the very table handed out came back.
  static void Free(const facts::VersionInfoEntry* table) {
    freed = table;
    ++freeCalls;
  }
};

// Stands in for a loaded engine library by resolving the version export, and optionally its
// release export, to the functions of VersionTable. Any other name gives null, as for a symbol the
// library does not export.
class FakeLibrary final : public win32::LoadedLibrary {
 public:
  // Passing false gives a library that can hand out a table but offers no way to release it.
  explicit FakeLibrary(bool withFree) : m_WithFree(withFree) {}
  void* GetSymbol(const char* name) override {
    if (std::string(name) == facts::kVersionInfoExport) return reinterpret_cast<void*>(&VersionTable::Get);
    if (m_WithFree && std::string(name) == facts::kVersionInfoFreeExport)
      return reinterpret_cast<void*>(&VersionTable::Free);
    return nullptr;
  }

 private:
  bool m_WithFree;
};

// Counts lines whose whole message equals the given text; a line that merely contains it does not
// count.
std::size_t Count(const std::vector<hwtest::CapturedLine>& lines, const std::string& message) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.message == message; }));
}

// Gives each test a scratch server folder with a server image and an engine library, a window held
// in memory, and a fixed clock. Nothing runs until a test adds a process to `api`, so a test
// without RunServer polls an absent server.
class ServerProcessTest : public ::testing::Test {
 protected:
  ServerProcessTest() {
    auto controls = std::make_unique<win32::MemoryDialogControls>();
    // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. From
    // then on `hw` owns the controls and the fixture only borrows them.
    m_Controls = controls.get();
    hw.SetControls(std::move(controls));
    hw.m_ProcessApi = &api;
    // The base folder is set before ComputeLayout, because the server paths the tests compare
    // against lie below it.
    hw.m_BaseFolder = hwtest::ToUtf8(folder.Path()) + "\\";
    hw.m_SystemAffinityMask = kSystemMask;
    hw.ComputeLayout();
    Install("TarvokSandbox/Binaries/Win64/TarvokSandboxServer-Win64-Shipping.exe");
    Install("TarvokSandbox/Binaries/Win64/Kelvane.dll");
    // The order matters: tests pick priorities by index, with 0 for normal, 1 for above normal and
    // 2 for high.
    for (const char* item : {"Normal Priority", "Above Normal Priority", "High Priority"})
      m_Controls->AddItem(IDC_PROCESS_PRIORITY, item);
    // Index 1 is the startup choice that StartRequestsALaunchAndPolls selects; index 2 is its
    // counterexample.
    for (const char* item : {"Don't Run Scripts", "Run .BAT on Startup", "Run .BAT before Backups", "Run .BAT after Backups"})
      m_Controls->AddItem(IDC_SCRIPT_EXECUTE, item);
    hw.ShowAffinityMask(kSystemMask);
    // Reads `now` through `this` on each call, so a test that assigned `now` would move the clock
    // for everything that asks it.
    kv::SetClockForTesting([this] { return now; });
  }
  // The clock function is global and captures this fixture, so it must be removed before the
  // fixture's members go away.
  ~ServerProcessTest() override { kv::SetClockForTesting({}); }

  // Creates an (empty) file below the server folder.
  std::string Install(const std::string& relative) {
    const std::string path = folder / ("TarvokVeylDedicatedServer/" + relative);
    std::filesystem::create_directories(hwtest::NativePath(path).parent_path());
    hwtest::PutFile(path, "x");
    return path;
  }
  // The image path as the installation search reports it.
  std::string ServerImage() const {
    // Written with backslashes because it is compared as text with the path the code under test
    // builds, whereas Install takes forward slashes.
    return hw.m_ServerFolder + "TarvokSandbox\\Binaries\\Win64\\TarvokSandboxServer-Win64-Shipping.exe";
  }
  // Registers the process under the id, or reuses the entry that has it, and sets only the image.
  // Priority, affinity, times and window keep the fake's defaults unless the test changes them
  // through the returned reference.
  FakeProcess& RunServer(std::uint32_t id) {
    FakeProcess& p = api.processes[id];
    p.image = ServerImage();
    return p;
  }
  // Bit i of the mask drives box i, and clear bits untick their box: 0x6 ticks boxes 1 and 2 and
  // unticks 0 and 3.
  void TickBoxes(std::uint64_t mask) {
    for (int i = 0; i < 4; ++i) m_Controls->SetChecked(IDC_AFFINITY_FIRST + i, (mask >> i) & 1);
  }

  hwtest::ScratchFolder folder;
  hwtest::LogCapture log;
  // Declared before `hw`, which keeps a pointer to it; members are destroyed in reverse order, so
  // the fake outlives its user.
  FakeProcessApi api;
  Hostwarden hw;
  win32::MemoryDialogControls* m_Controls = nullptr;
  kv::DateTime now = kv::FromUnixSeconds(1'750'000'000);
};

// The first poll that sees a process copies its priority and mask into the window instead of
// pushing the window's values onto the process.
TEST_F(ServerProcessTest, AdoptsARunningServerWithoutChangingIt) {
  FakeProcess& p = RunServer(4242);
  p.priority = win32::kAboveNormalPriorityClass;
  // Binary 0101, so boxes 0 and 2 should end up ticked and 1 and 3 clear.
  p.affinity = 0x5;
  p.times.creation = now - 905 * kv::kTicksPerSecond / 10;  // 90.5 s ago
  // Kernel time of 2.7 s and user time of 1.4 s are chosen so that rounding shows: summed first
  // they give 4.1 s, cut to 4, while cutting each one first would give 3.
  p.times.kernel = 27 * kv::kTicksPerSecond / 10;
  p.times.user = 14 * kv::kTicksPerSecond / 10;

  EXPECT_TRUE(hw.PollServerProcess(false));

  EXPECT_TRUE(hw.m_ServerImageFound);
  EXPECT_EQ(hw.m_ServerProcessId, 4242u);
  EXPECT_EQ(hw.m_ServerProcessPath, ServerImage());
  EXPECT_EQ(m_Controls->GetSelection(IDC_PROCESS_PRIORITY), 1);
  EXPECT_TRUE(m_Controls->IsChecked(IDC_AFFINITY_FIRST + 0));
  EXPECT_FALSE(m_Controls->IsChecked(IDC_AFFINITY_FIRST + 1));
  EXPECT_TRUE(m_Controls->IsChecked(IDC_AFFINITY_FIRST + 2));
  EXPECT_FALSE(m_Controls->IsChecked(IDC_AFFINITY_FIRST + 3));
  EXPECT_TRUE(api.prioritySets.empty());
  EXPECT_TRUE(api.affinitySets.empty());
  // The 90.5 s since creation are cut to whole seconds, not rounded up.
  EXPECT_EQ(hw.m_ServerUptime, 90 * kv::kTicksPerSecond);
  EXPECT_EQ(hw.m_ServerCpuTime, 4 * kv::kTicksPerSecond);
  EXPECT_TRUE(hw.m_ServerMemoryInfoValid);
  EXPECT_EQ(hw.m_ServerMemoryInfo.workingSetSize, 123456u);
  EXPECT_EQ(api.openHandles, 0) << "the process is closed at the end of each poll";

  // Nothing changes on later polls either.
  hw.PollServerProcess(false);
  hw.PollServerProcess(false);
  EXPECT_TRUE(api.prioritySets.empty());
  EXPECT_TRUE(api.affinitySets.empty());
  // The line marks a change of state, so three polls of the same running server log it once.
  EXPECT_EQ(Count(log.Lines(), "**** Server is running ****"), 1u);
}

// With the argument true, the poll still finds the server and logs the transition, but copies
// nothing in either direction. The window shows normal and the process runs at high, so a copy
// either way would be noticed.
TEST_F(ServerProcessTest, FindOnlyLeavesTheWindowAndTheProcessAlone) {
  FakeProcess& p = RunServer(7);
  p.priority = win32::kHighPriorityClass;
  m_Controls->SetSelection(IDC_PROCESS_PRIORITY, 0);

  EXPECT_TRUE(hw.PollServerProcess(true));

  EXPECT_EQ(m_Controls->GetSelection(IDC_PROCESS_PRIORITY), 0);
  EXPECT_TRUE(api.prioritySets.empty());
  EXPECT_EQ(p.priority, win32::kHighPriorityClass);
  EXPECT_EQ(Count(log.Lines(), "**** Server is running ****"), 1u);
}

TEST_F(ServerProcessTest, DropDownChoiceIsAppliedOnce) {
  RunServer(7);
  hw.PollServerProcess(false);  // adopts normal priority
  ASSERT_EQ(m_Controls->GetSelection(IDC_PROCESS_PRIORITY), 0);

  // The selection now differs from what the previous poll took in, which marks it as a user's
  // choice. The first poll applies it; the next two find window and process in agreement and set
  // nothing.
  m_Controls->SetSelection(IDC_PROCESS_PRIORITY, 2);
  for (int i = 0; i < 3; ++i) hw.PollServerProcess(false);

  EXPECT_EQ(api.prioritySets, std::vector<std::uint32_t>{win32::kHighPriorityClass});
  // The log prints the Windows priority classes in hexadecimal: 20 is normal, 80 is high and 8000
  // is above normal.
  EXPECT_EQ(Count(log.Lines(), "SetPriorityClass: 20 -> 80"), 1u);
  EXPECT_EQ(m_Controls->GetSelection(IDC_PROCESS_PRIORITY), 2);

  m_Controls->SetSelection(IDC_PROCESS_PRIORITY, 1);
  hw.PollServerProcess(false);
  EXPECT_EQ(Count(log.Lines(), "SetPriorityClass: 80 -> 8000"), 1u);
}

// When the process changes while the window stays as the last poll left it, the process wins and
// the window follows. This is the opposite direction to DropDownChoiceIsAppliedOnce.
TEST_F(ServerProcessTest, PriorityChangedFromOutsideIsShownAndKept) {
  FakeProcess& p = RunServer(7);
  hw.PollServerProcess(false);
  p.priority = win32::kHighPriorityClass;  // raised by someone else

  hw.PollServerProcess(false);
  hw.PollServerProcess(false);

  EXPECT_EQ(m_Controls->GetSelection(IDC_PROCESS_PRIORITY), 2);
  EXPECT_TRUE(api.prioritySets.empty());
  EXPECT_EQ(p.priority, win32::kHighPriorityClass);
}

TEST_F(ServerProcessTest, FailedPriorityChangeIsLoggedAndRetried) {
  FakeProcess& p = RunServer(7);
  hw.PollServerProcess(false);
  p.failSetPriority = true;
  // The choice stays pending while setting it fails. The two failing polls each try and log once,
  // and the third poll succeeds without the user choosing again.
  m_Controls->SetSelection(IDC_PROCESS_PRIORITY, 2);
  hw.PollServerProcess(false);
  hw.PollServerProcess(false);
  EXPECT_EQ(Count(log.Lines(), "Failed SetPriorityClass"), 2u);
  p.failSetPriority = false;
  hw.PollServerProcess(false);
  EXPECT_EQ(p.priority, win32::kHighPriorityClass);
}

TEST_F(ServerProcessTest, ProcessorChoiceIsAppliedButAnEmptyChoiceNever) {
  FakeProcess& p = RunServer(7);
  hw.PollServerProcess(false);  // adopts 0xF
  // Boxes 1 and 2 ask for 0x6 in place of the adopted 0xF; the second poll below must not set it
  // again.
  TickBoxes(0x6);
  hw.PollServerProcess(false);
  hw.PollServerProcess(false);
  EXPECT_EQ(api.affinitySets, std::vector<std::uint64_t>{0x6});
  EXPECT_EQ(Count(log.Lines(), "SetProcessAffinityMask: f -> 6"), 1u);

  TickBoxes(0);
  hw.PollServerProcess(false);
  EXPECT_EQ(api.affinitySets.size(), 1u) << "a mask of 0 is never applied";
  EXPECT_EQ(p.affinity, 0x6u);

  // A box of a processor the system lacks does not count, however it is ticked.
  m_Controls->Enable(IDC_AFFINITY_FIRST + 3, false);
  TickBoxes(0x8);
  hw.PollServerProcess(false);
  EXPECT_EQ(api.affinitySets.size(), 1u);

  // Changed from outside: shown, not undone.
  p.affinity = 0x3;
  hw.PollServerProcess(false);
  hw.PollServerProcess(false);
  EXPECT_EQ(api.affinitySets.size(), 1u);
  // The boxes now give 0x3, taken from the process, even though they had just asked for no usable
  // processor.
  EXPECT_EQ(hw.DesiredAffinityMask(), 0x3u);
}

TEST_F(ServerProcessTest, UnreadableProcessorMaskIsLogged) {
  // A failed mask read is logged but does not make the poll fail: the server still counts as
  // found.
  RunServer(7).failGetAffinity = true;
  EXPECT_TRUE(hw.PollServerProcess(false));
  EXPECT_EQ(Count(log.Lines(), "Failed GetProcessAffinityMask"), 1u);
}

TEST_F(ServerProcessTest, RestartedServerIsReportedAndItsMaskTakenIn) {
  hw.m_RunningMapName = "Ashreach";
  RunServer(100).affinity = 0x3;
  hw.PollServerProcess(false);
  // Leaves a user choice of 0x1 in force, so that the new process's 0xF later differs from it and
  // a wrongly repeated choice would show up as a second set.
  TickBoxes(0x1);
  hw.PollServerProcess(false);
  ASSERT_EQ(api.affinitySets, std::vector<std::uint64_t>{0x1});

  api.processes.erase(100);
  // Cleared here so that the poll that notices the stop is the one that has to raise it again.
  hw.m_TitleNeedsRefresh = false;
  // Losing the process also drops what belonged to that run: the map name and the uptime.
  EXPECT_FALSE(hw.PollServerProcess(false));
  EXPECT_TRUE(hw.m_TitleNeedsRefresh);
  EXPECT_EQ(hw.m_RunningMapName, "");
  EXPECT_EQ(hw.m_ServerUptime, 0u);

  RunServer(200).affinity = 0xF;  // a new process starts with every processor
  EXPECT_TRUE(hw.PollServerProcess(false));
  EXPECT_EQ(api.affinitySets.size(), 1u) << "the new process's mask is shown, not overridden";
  EXPECT_EQ(hw.DesiredAffinityMask(), 0xFu);

  const auto lines = log.Lines();
  std::vector<std::string> transitions;
  // Keeps only messages that begin with four asterisks, so other log lines cannot disturb the
  // check of their order.
  for (const auto& l : lines)
    if (l.message.rfind("****", 0) == 0) transitions.push_back(l.message);
  // Id 100 is still remembered across the poll that found no server. That is how the restart can
  // be reported, and it is reported ahead of the running line.
  EXPECT_EQ(transitions, (std::vector<std::string>{
                             "**** Server is running ****",
                             "**** Server is stopped ****",
                             "**** Server process ID has changed from 100 to 200 (possibly restarted) ****",
                             "**** Server is running ****",
                         }));
}

// A sweep looks through the processes for the server image. Once the id is known, later polls only
// check that this id still runs that image, so the sweep count stays at one.
TEST_F(ServerProcessTest, KnownProcessIsRevalidatedWithoutASweep) {
  RunServer(7);
  hw.PollServerProcess(false);
  ASSERT_EQ(api.sweeps, 1);
  for (int i = 0; i < 5; ++i) hw.PollServerProcess(false);
  EXPECT_EQ(api.sweeps, 1);

  // The id now belongs to another program: a sweep finds the server under its new id.
  api.processes[7].image = "C:\\Windows\\notepad.exe";
  // Id 7 still exists but has a different image, so an id that is merely alive is not enough to be
  // taken for the server.
  RunServer(9);
  EXPECT_TRUE(hw.PollServerProcess(false));
  EXPECT_EQ(hw.m_ServerProcessId, 9u);
  EXPECT_EQ(api.sweeps, 2);
}

TEST_F(ServerProcessTest, UpdateRunMakesTheServerCountAsAbsent) {
  RunServer(7);
  hw.PollServerProcess(false);
  // The counters, the time of the last change and the zombie text are filled with non-empty values
  // so that their reset by the next poll can be seen.
  hw.m_ServerIoCounters = {1, 2, 3, 4, 5, 6};
  hw.LastServerIOChange = now;
  hw.m_ZombieText = "Been a Zombie for 2 minutes";

  hw.m_SteamCmdProcessId = 300;
  hw.m_SteamCmdConsoleProcessId = 301;
  // Both update processes are alive, so the poll reports no server although process 7 is still
  // running.
  api.otherRunning = {300, 301};
  EXPECT_FALSE(hw.PollServerProcess(false));
  EXPECT_FALSE(hw.m_ServerImageFound);
  EXPECT_EQ(hw.m_ServerProcessId, 0u);
  EXPECT_EQ(hw.m_ServerProcessImagePath, "");
  EXPECT_EQ(hw.m_ServerIoCounters, (std::array<std::uint64_t, 6>{}));
  EXPECT_EQ(hw.LastServerIOChange, 0u);
  EXPECT_EQ(hw.m_ZombieText, "");
  EXPECT_EQ(hw.m_SteamCmdProcessId, 300u);

  // The console closes: the run is over, but this poll still counts the server as absent.
  api.otherRunning.clear();
  EXPECT_FALSE(hw.PollServerProcess(false));
  EXPECT_EQ(hw.m_SteamCmdProcessId, 0u);
  EXPECT_EQ(hw.m_SteamCmdConsoleProcessId, 0u);

  // Only the poll after the one that cleared the update ids finds the server again. Two polls in
  // between reported it absent, yet the stop is logged once.
  EXPECT_TRUE(hw.PollServerProcess(false));
  EXPECT_TRUE(hw.m_ServerImageFound);
  EXPECT_EQ(Count(log.Lines(), "**** Server is stopped ****"), 1u);
}

TEST_F(ServerProcessTest, VersionIsProbedOnceAndAgainAfterAnUpdate) {
  VersionTable::entries = {{"Revision", "51234"}, {"Snapshot", "0.9.2"}};
  // A factory rather than a single object, because each opening of the library needs a fresh
  // instance.
  api.library = [] { return std::make_unique<FakeLibrary>(true); };
  RunServer(7);
  hw.PollServerProcess(false);
  hw.PollServerProcess(false);
  EXPECT_EQ(hw.m_ServerRevision, "51234");
  EXPECT_EQ(hw.m_ServerSnapshot, "0.9.2");
  EXPECT_EQ(api.librariesOpened.size(), 1u);

  // Updated files: the texts go, the flag clears once the server runs, then the probe reruns.
  VersionTable::entries = {{"Revision", "51300"}, {"Snapshot", "0.9.3"}};
  hw.m_VersionInfoStale = true;
  // Refreshing takes two polls: this one empties the texts and clears the flag without opening the
  // library, and the next one probes and reads the new table.
  hw.PollServerProcess(false);
  EXPECT_EQ(hw.m_ServerRevision, "");
  EXPECT_FALSE(hw.m_VersionInfoStale);
  hw.PollServerProcess(false);
  EXPECT_EQ(hw.m_ServerRevision, "51300");
  EXPECT_EQ(api.librariesOpened.size(), 2u);
}

// The old texts are dropped at once, but the flag waits for a running server, so the version is
// not probed while none is there.
TEST_F(ServerProcessTest, StaleVersionStaysStaleWhileNoServerRuns) {
  hw.m_ServerRevision = "1";
  hw.m_VersionInfoStale = true;
  EXPECT_FALSE(hw.PollServerProcess(false));
  EXPECT_EQ(hw.m_ServerRevision, "");
  EXPECT_TRUE(hw.m_VersionInfoStale);
  EXPECT_TRUE(api.librariesOpened.empty());
}

TEST_F(ServerProcessTest, VersionEntriesSkipEmptyValuesAndLastKeyWins) {
  api.library = [] { return std::make_unique<FakeLibrary>(true); };
  // Keys and values may be null as well as empty. Revision occurs three times, as 100, empty and
  // 200, and ends as 200; Snapshot occurs once and keeps 0.1.
  VersionTable::entries = {
      {"Revision", "100"}, {"Snapshot", "0.1"}, {nullptr, "x"},   {"Branch", nullptr},
      {"Revision", ""},    {"", "7"},           {"Revision", "200"}, {"Platform", "Win64"},
  };
  // Reset because the count is static and other tests in the same run may already have raised it.
  VersionTable::freeCalls = 0;
  EXPECT_TRUE(hw.ProbeServerVersion());
  EXPECT_EQ(hw.m_ServerRevision, "200");
  EXPECT_EQ(hw.m_ServerSnapshot, "0.1");
  EXPECT_EQ(VersionTable::freeCalls, 1);
  // The table must go back through the library's own release export, exactly once and with the
  // same pointer it was received as.
  EXPECT_EQ(VersionTable::freed, VersionTable::entries.data());
  ASSERT_EQ(api.librariesOpened.size(), 1u);
  EXPECT_TRUE(kv::EndsWithNoCase(api.librariesOpened[0], "\\Binaries\\Win64\\Kelvane.dll"));

  // The new table has no Revision, so the 200 from the previous probe must not survive.
  VersionTable::entries = {{"Snapshot", "0.2"}};
  EXPECT_TRUE(hw.ProbeServerVersion());
  EXPECT_EQ(hw.m_ServerRevision, "") << "absent keys give empty texts";
  EXPECT_EQ(hw.m_ServerSnapshot, "0.2");
}

TEST_F(ServerProcessTest, VersionProbeFailsWithoutLibraryOrExports) {
  // A leftover value shows that a failed probe empties the text instead of keeping the old
  // version.
  hw.m_ServerRevision = "old";
  EXPECT_FALSE(hw.ProbeServerVersion());  // not loadable
  EXPECT_EQ(hw.m_ServerRevision, "");
  api.library = [] { return std::make_unique<FakeLibrary>(false); };
  EXPECT_FALSE(hw.ProbeServerVersion());  // the release export is missing
  std::filesystem::remove(hwtest::NativePath(folder / "TarvokVeylDedicatedServer/TarvokSandbox/Binaries/Win64/Kelvane.dll"));
  // Taken after the earlier attempts, so the last check shows that with no file found the probe
  // does not even try to open a library.
  const std::size_t opened = api.librariesOpened.size();
  EXPECT_FALSE(hw.ProbeServerVersion());  // no library installed
  EXPECT_EQ(api.librariesOpened.size(), opened);
}

TEST_F(ServerProcessTest, InstalledFileSearchPrefersTheFolderItselfAndCaches) {
  // A second copy outside Binaries; the first search must not return it, and the last successful
  // one depends on it.
  Install("TarvokSandbox/Plugins/Deep/Kelvane.dll");
  std::string cached;
  // The name is matched without regard to case, while the result carries the spelling of the file
  // on disk.
  ASSERT_TRUE(hw.FindInstalledFile(cached, "TarvokSandbox\\Binaries", "kelvane.DLL"));
  EXPECT_EQ(cached, hw.m_ServerFolder + "TarvokSandbox\\Binaries\\Win64\\Kelvane.dll");

  // Found in a subfolder only when the folder itself has no match.
  std::string direct;
  // Copies also exist below Binaries and Plugins, so this checks that a match directly in the
  // searched folder beats the deeper ones.
  const std::string directFile = Install("TarvokSandbox/Kelvane.dll");
  ASSERT_TRUE(hw.FindInstalledFile(direct, "TarvokSandbox", "Kelvane.dll"));
  EXPECT_EQ(direct, hw.m_ServerFolder + "TarvokSandbox\\Kelvane.dll");

  // A cached path that still exists is kept without a search.
  const std::size_t found = Count(log.Lines(), "Found " + direct);
  // Sits directly in the searched folder and would win a fresh search, so an unchanged `keep`
  // shows that the cached path was used.
  Install("TarvokSandbox/Binaries/Kelvane.dll");
  std::string keep = cached;
  EXPECT_TRUE(hw.FindInstalledFile(keep, "TarvokSandbox\\Binaries", "Kelvane.dll"));
  EXPECT_EQ(keep, cached);
  EXPECT_EQ(Count(log.Lines(), "Found " + direct), found);

  // A cached path that is gone is searched again.
  std::filesystem::remove(hwtest::NativePath(directFile));
  std::string gone = direct;
  // With the direct file and all of Binaries gone, the copy under Plugins is the only match left.
  std::filesystem::remove_all(hwtest::NativePath(folder / "TarvokVeylDedicatedServer/TarvokSandbox/Binaries"));
  ASSERT_TRUE(hw.FindInstalledFile(gone, "TarvokSandbox", "Kelvane.dll"));
  EXPECT_EQ(gone, hw.m_ServerFolder + "TarvokSandbox\\Plugins\\Deep\\Kelvane.dll");

  // A failed search must empty the caller's text, not leave the stale path in it.
  std::string none = "stale";
  EXPECT_FALSE(hw.FindInstalledFile(none, "TarvokSandbox", "Missing-*.dll"));
  EXPECT_EQ(none, "");
}

TEST_F(ServerProcessTest, ServerImagePatternMatchesOnlyTheServerImage) {
  // The fixture's shipping image would match the pattern, so it has to go before the non-matching
  // name can be tested.
  std::filesystem::remove_all(hwtest::NativePath(folder / "TarvokVeylDedicatedServer/TarvokSandbox"));
  Install("TarvokSandbox/Binaries/Win64/TarvokSandboxServer.exe");
  std::string image;
  EXPECT_FALSE(hw.FindInstalledFile(image, facts::kGameSubfolder, facts::kServerImagePattern));
  // Differs from the previous name in the part after the server name, which makes it match, and in
  // letter case, which does not matter.
  Install("TarvokSandbox/Binaries/Win64/tarvoksandboxserver-win64-test.EXE");
  EXPECT_TRUE(hw.FindInstalledFile(image, facts::kGameSubfolder, facts::kServerImagePattern));
  EXPECT_TRUE(kv::EndsWithNoCase(image, "\\tarvoksandboxserver-win64-test.EXE"));
}

TEST_F(ServerProcessTest, StartBuildsTheParametersFromTheWindow) {
  struct Case {
    // The text after the first bar becomes the map path, further bars included:
    // "Morrak|/Game/DLC|x" gives "/Game/DLC|x". An entry without a bar gives an empty path, so the
    // parameters then begin with a space.
    std::string map;  // the selected map entry
    std::string extra;
    std::string multihome;
    bool allCores;
    // Copied as typed; an empty field still yields "-MaxPlayers=".
    std::string players;
    std::string expected;
  } cases[] = {
      {"Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox", "", "", false, "40",
       "/Game/Maps/TarvokSandbox/TarvokSandbox -MaxPlayers=40"},
      {"Ashreach|/Game/Maps/TarvokSandbox/TarvokSandbox", "", "", false, "",
       "/Game/Maps/TarvokSandbox/TarvokSandbox -MaxPlayers="},
      {"Morrak|/Game/DLC|x", "-log -NoSound", "192.168.1.20", true, "12",
       "/Game/DLC|x -log -NoSound -MULTIHOME=192.168.1.20 -useallavailablecores -MaxPlayers=12"},
      {"NoPath", "", "0.0.0.0", false, "8", " -MULTIHOME=0.0.0.0 -MaxPlayers=8"},
      {"A|/m", "", "192.168.1", false, "1", "/m -MaxPlayers=1"},
      {"A|/m", "", "256.1.1.1", false, "1", "/m -MaxPlayers=1"},
      {"A|/m", "", "1.2.3.4.5", false, "1", "/m -MaxPlayers=1"},
      {"A|/m", "", "1.2.3.", false, "1", "/m -MaxPlayers=1"},
      {"A|/m", "", " 1.2.3.4", false, "1", "/m -MaxPlayers=1"},
  };
  for (const Case& c : cases) {
    m_Controls->ClearItems(IDC_STARTUP_MAP);
    // A decoy in first place, so the result shows that the selected entry is used and not simply
    // the first.
    m_Controls->AddItem(IDC_STARTUP_MAP, "Other|/Game/Other");
    m_Controls->AddItem(IDC_STARTUP_MAP, c.map);
    m_Controls->SetSelection(IDC_STARTUP_MAP, 1);
    m_Controls->SetText(IDC_EXTRA_PARAMETERS, c.extra);
    m_Controls->SetChecked(IDC_USE_ALL_CORES, c.allCores);
    m_Controls->SetText(IDC_MAX_PLAYERS, c.players);
    hw.m_MultihomeIP = c.multihome;
    hw.StartGameServer();
    EXPECT_EQ(hw.m_ServerParameters, c.expected) << c.map << " / " << c.multihome;
  }
}

TEST_F(ServerProcessTest, StartRequestsALaunchAndPolls) {
  // These two are set to the opposite of what a start leaves behind, so their reset is visible.
  hw.m_ManuallyStopped = true;
  hw.m_RestartReason = "update";
  m_Controls->SetSelection(IDC_SCRIPT_EXECUTE, 1);
  RunServer(7);
  hw.StartGameServer();
  EXPECT_TRUE(hw.m_UpdateBeforeStart);
  EXPECT_TRUE(hw.m_StartPending);
  EXPECT_FALSE(hw.m_ManuallyStopped);
  EXPECT_EQ(hw.m_RestartReason, "");
  EXPECT_TRUE(hw.m_RunScriptOnStart);
  EXPECT_EQ(hw.m_ServerProcessId, 7u) << "the start polls the server at once";

  // The flag is still true from the first start, so this also checks that each start evaluates the
  // script choice anew.
  m_Controls->SetSelection(IDC_SCRIPT_EXECUTE, 2);
  hw.StartGameServer();
  EXPECT_FALSE(hw.m_RunScriptOnStart);
}

TEST_F(ServerProcessTest, LaunchOpensTheStarterWithTheEnvironmentSet) {
  hw.m_ServerParameters = "/Game/Map -MaxPlayers=4";
  hw.m_StartPending = true;
  std::vector<std::string> boxes;
  // The handler is global and refers to the local `boxes`, so it has to be removed before the test
  // ends. Returning 1 answers the box as if OK had been pressed.
  kv::SetMessageBoxHandlerForTesting([&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return 1;
  });

  hw.LaunchServerProcess();
  EXPECT_FALSE(hw.m_StartPending);
  EXPECT_EQ(api.environment, std::vector<std::string>{"OPENSSL_ia32cap=:~0x20000000"});
  // The fake records each launch as the program path, a bar and the parameters.
  EXPECT_EQ(api.shellOpens, std::vector<std::string>{hw.m_ServerExePath + "|/Game/Map -MaxPlayers=4"});
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Count(log.Lines(), "Set Environment Variable 'OPENSSL_ia32cap' to ':~0x20000000' successful"), 1u);

  api.shellResult = 2;  // file not found
  // The first launch used up the request, so it is raised again to show that a failing launch
  // clears it too.
  hw.m_StartPending = true;
  hw.LaunchServerProcess();
  kv::SetMessageBoxHandlerForTesting({});
  EXPECT_FALSE(hw.m_StartPending) << "a refused launch spends the request";
  EXPECT_EQ(hw.m_StatusText, "Failed starting the server");
  EXPECT_EQ(boxes, std::vector<std::string>{"Failed starting the game server located at " + hw.m_ServerExePath +
                                            ", got error 2"});
}

TEST_F(ServerProcessTest, StopAsksTheServerWindowToClose) {
  // Only the address matters: it serves as a unique window handle to compare with.
  int window = 0;
  RunServer(7).window = &window;
  // The stop needs to know which process is the server, so a poll comes first.
  hw.PollServerProcess(false);
  hw.StopGameServer();
  EXPECT_EQ(api.closeMessages, std::vector<kv::WindowHandle>{&window});
  EXPECT_TRUE(hw.m_ShuttingDown);
  EXPECT_TRUE(hw.m_ManuallyStopped);
}

TEST_F(ServerProcessTest, RestartWithoutServerWindowOnlyRequestsTheStart) {
  RunServer(7);  // no visible window
  hw.PollServerProcess(false);
  // A restart is a stop followed by a start. With no window to close, the stop does not mark a
  // shutdown, and the start still leaves its request pending and the manual stop flag clear.
  hw.RestartGameServer();
  EXPECT_TRUE(api.closeMessages.empty());
  EXPECT_FALSE(hw.m_ShuttingDown);
  EXPECT_TRUE(hw.m_StartPending);
  EXPECT_FALSE(hw.m_ManuallyStopped);
  const auto lines = log.Lines();
  // One line from each stage shows that the restart passed through both the stop and the start.
  EXPECT_EQ(Count(lines, "Restarting the game server"), 1u);
  EXPECT_EQ(Count(lines, "Shutting down the game server"), 1u);
  EXPECT_EQ(Count(lines, "Starting the game server"), 1u);
}

}  // namespace
