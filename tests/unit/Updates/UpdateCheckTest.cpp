// The update check against a scripted SteamCMD and scripted change-log pages, with the manifests
// and the app-information cache as real files: the report, the update list and the log lines for
// a newer server build, a rollback, newer and current mods, pages that fail, an empty list, a
// SteamCMD run under way and a hidden run that passes its bound; the cache swap around the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeUpdateCheckSystem.h"
#include "IoTestSupport.h"
#include "SlashPaths.h"
#include "Tools/Hostwarden/Updates/AppInfo.h"
#include "Tools/Hostwarden/Updates/UpdateCheck.h"
#include "Tools/Hostwarden/Updates/WorkshopCheck.h"
#include "Win32Toolbox/DebugTrace.h"

namespace {

using hwtest::FakeUpdateCheckSystem;

// The whole check runs here on real files in a scratch folder, while SteamCMD, the process query
// and the web pages come from a scripted system and the time from a manual clock. A test first
// writes the manifests and scripts the print and the pages, then calls Check, and last compares
// the result, the recorded calls, the log and the debug trace. The recorded calls, log lines and
// traces add up over the checks of one test, so expected counts cover all of its runs. Dates are
// given as Unix seconds and show up in reports as UTC; 1700000000 reads 2023.11.14 22.13.20.
constexpr std::uint32_t kServerApp = 3418280;
constexpr std::uint32_t kWorkshopApp = 3418270;
// The host goes into the request and into PageUrl alike; a page is served only if the check builds
// exactly the address the test scripted.
constexpr const char* kHost = "community.test";

// SteamCMD's app-information print for the server, as the client prints it.
std::string AppInfoPrint(const std::string& build, const std::string& timeUpdated, const std::string& branch = "public") {
  // Console lines surround the block on purpose, since the reader must find the values among them.
  // The branch name is a parameter so that a test can print a valid build under a branch other
  // than public.
  return "Redirecting stderr to 'C:\\steamcmd\\logs\\stderr.txt'\n"
         "Loading Steam API...OK\n"
         "AppID : 3418280, change number : " + build + "/0, last change : Tue Nov 14 22:30:00 2023\n"
         "\"3418280\"\n{\n\t\"appid\"\t\t\"3418280\"\n\t\"common\"\n\t{\n"
         "\t\t\"name\"\t\t\"Tarvok Veyl Dedicated Server\"\n\t\t\"type\"\t\t\"Tool\"\n\t}\n"
         "\t\"depots\"\n\t{\n\t\t\"branches\"\n\t\t{\n\t\t\t\"" + branch + "\"\n\t\t\t{\n"
         "\t\t\t\t\"buildid\"\t\t\"" + build + "\"\n\t\t\t\t\"timeupdated\"\t\t\"" + timeUpdated + "\"\n"
         "\t\t\t}\n\t\t}\n\t}\n}\nUnloading Steam API...OK\n";
}

std::string AppManifest(const std::string& build, const std::string& lastUpdated) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"3418280\"\n\t\"name\"\t\t\"Tarvok Veyl Dedicated Server\"\n"
         "\t\"LastUpdated\"\t\t\"" + lastUpdated + "\"\n\t\"buildid\"\t\t\"" + build + "\"\n}\n";
}

struct ManifestItem {
  std::string id;
  std::string timeTouched;
};
// Each item's timeupdated is fixed at 1600000000, in 2020, while timetouched is up to the caller.
// Reading the wrong one of the two would show as a wrong install date in the report.
std::string WorkshopManifest(const std::vector<ManifestItem>& items) {
  std::string text = "\"AppWorkshop\"\n{\n\t\"appid\"\t\t\"3418270\"\n\t\"WorkshopItemDetails\"\n\t{\n";
  for (const ManifestItem& item : items)
    text += "\t\t\"" + item.id + "\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"77\"\n\t\t\t\"timeupdated\"\t\t\"1600000000\"\n"
            "\t\t\t\"timetouched\"\t\t\"" + item.timeTouched + "\"\n\t\t}\n";
  return text + "\t}\n}\n";
}

std::string PageUrl(const char* scheme, const std::string& id) {
  return std::string(scheme) + "://" + kHost + "/sharedfiles/filedetails/changelog/" + id;
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // Paths are joined by plain concatenation, so each folder string has to end in a backslash. The
  // manifest path is computed once here and does not follow when a test changes serverFolder
  // later.
  UpdateCheckTest() {
    base = hwtest::ToUtf8(folder.Path()) + "\\";
    request.serverAppId = kServerApp;
    request.workshopAppId = kWorkshopApp;
    request.baseFolder = base;
    request.steamCmdPath = base + "steamcmd.exe";
    request.serverFolder = base + "TarvokVeylDedicatedServer\\";
    request.workshopManifestPath = request.serverFolder + "steamapps\\workshop\\appworkshop_3418270.acf";
    // The blanks at both ends are deliberate: the trailing one meets the blank before the next
    // option, hence the double blank in the expected command line.
    request.steamLoginParameters = " +login anonymous ";
    request.communityHost = kHost;
    kv::SetDebugTraceSinkForTesting([this](const std::string& line) { traces.push_back(line); });
  }
  // The sink holds a pointer to this fixture, so it must be removed before the traces member is
  // destroyed; otherwise a later trace would write into a dead object.
  ~UpdateCheckTest() override { kv::SetDebugTraceSinkForTesting({}); }

  // Writes to the serverFolder set at the time of the call, so a test that switches folders must
  // do so first.
  void Installed(const std::string& build, const std::string& lastUpdated) {
    hwtest::PutFileAt(request.serverFolder + "steamapps\\appmanifest_3418280.acf", AppManifest(build, lastUpdated));
  }
  // Scripts the page for HTTPS only. A test that needs the HTTP fallback fills system.pages
  // itself.
  void Page(const std::string& id, const std::string& title, const std::string& date) {
    system.pages[PageUrl("https", id)] = FakeUpdateCheckSystem::ChangeLog(title, date);
  }

  hw::UpdateCheckResult Check() { return hw::CheckForUpdates(system, clock, request); }

  // The messages of the log lines at `level` that contain `marker`.
  std::vector<std::string> Logged(int level, const std::string& marker) {
    std::vector<std::string> found;
    for (const auto& line : log.Lines())
      if (line.level == level && line.message.find(marker) != std::string::npos) found.push_back(line.message);
    return found;
  }
  bool Traced(const std::string& text) const {
    // The text must start right after "] " and run to the line's end, so a message that merely
    // contains the text, or goes on after it, does not count.
    return std::any_of(traces.begin(), traces.end(), [&](const std::string& l) { return l.find("] " + text + "\n") != std::string::npos; });
  }

  hwtest::ScratchFolder folder;
  std::string base;
  hwtest::LogCapture log;
  FakeUpdateCheckSystem system;
  kv::ManualClock clock{kv::FromUnixSeconds(1710000000)};  // 2024-03-09
  hw::UpdateCheckRequest request;
  std::vector<std::string> traces;
};

TEST_F(UpdateCheckTest, NewerServerBuildAndNewerModAreFound) {
  // 1700001000 is 1000 seconds after the install time, which gives 22.30.00 against 22.13.20.
  system.appInfoOutput = AppInfoPrint("1001", "1700001000");
  Installed("1000", "1700000000");
  hwtest::PutFileAt(request.workshopManifestPath, WorkshopManifest({{"111", "1700000000"}, {"222", "1700000000"}}));
  Page("111", "Better &amp; Bigger", "12 Jan @ 3:45pm");  // this year: 2024
  Page("222", "Steady", "1 Nov, 2023 @ 9:00am");         // older than its download
  Page("333", "Fresh", "2 Feb, 2024 @ 10:00am");          // never downloaded
  // Five entries cover the forms a list can take: an id with blanks, a plain id, a local path, an
  // empty entry and a link. The path and the empty entry are passed over, and the link's id
  // parameter gives item 333.
  request.modList = " 111 ,222,C:\\mods\\local.pak,,https://steamcommunity.com/sharedfiles/filedetails/?id=333&x=1";

  const hw::UpdateCheckResult result = Check();

  EXPECT_EQ(result.report,
            "\n#3418280 (Tarvok Veyl Dedicated Server)\nInstall=2023.11.14 22.13.20 (Build 1000)\n"
            "UPDATE=2023.11.14 22.30.00 (Build 1001)"
            "\n#111 (Better & Bigger)\nInstall=2023.11.14 22.13.20 UPDATE=2024.01.12 15.45.00"
            "\n#222 (Steady)\nInstall=2023.11.14 22.13.20 Steam=2023.11.01 09.00.00"
            "\n#https://steamcommunity.com/sharedfiles/filedetails/?id=333&x=1 (Fresh)\nInstall=(?) "
            "UPDATE=2024.02.02 10.00.00");
  // Item 222 is missing because its page date, 1 November, lies before its download on 14
  // November. Item 333 has no install date at all and counts as needing the update.
  const std::string list = "#3418280 (Tarvok Veyl Dedicated Server), #111 (Better & Bigger), "
                           "#https://steamcommunity.com/sharedfiles/filedetails/?id=333&x=1 (Fresh)";
  EXPECT_EQ(result.updateList, list);
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.restartReason, "Found things to update: " + list);
  // Three results for five entries, so index 1 is item 222, the one that is current.
  ASSERT_EQ(result.mods.size(), 3u);
  EXPECT_TRUE(result.server.needsUpdate);
  EXPECT_FALSE(result.mods[1].needsUpdate);

  // The hidden run: quoted SteamCMD, the log-on, the app information, bounded.
  ASSERT_EQ(system.commandLines.size(), 1u);
  EXPECT_EQ(system.commandLines[0], "\"" + base + "steamcmd.exe\" +login anonymous  +app_info_update 1 +app_info_print 3418280 +quit");
  EXPECT_EQ(system.timeLimits[0], hw::kAppInfoTimeLimitMs);
  // Each page over HTTPS first, asked for in UTC, bounded as a whole.
  ASSERT_EQ(system.pageRequests.size(), 3u);
  EXPECT_EQ(system.pageRequests[0].url, PageUrl("https", "111"));
  EXPECT_EQ(system.pageRequests[0].cookie, "timezoneOffset=0,0;");
  EXPECT_EQ(system.pageRequests[0].connectTimeoutSeconds, 15u);
  // Only a nonzero value is asked for, so the total bound can be tuned without touching this test.
  EXPECT_GT(system.pageRequests[0].timeoutSeconds, 0u);
  EXPECT_EQ(system.pageRequests[2].url, PageUrl("https", "333"));

  // The log repeats the list as it was entered, with its blanks, path and empty entry, not the
  // cleaned list of ids.
  EXPECT_EQ(Logged(kv::IMPORTANT, "Starting to check"),
            std::vector<std::string>{"Starting to check if the server and mods ( 111 ,222,C:\\mods\\local.pak,,"
                                     "https://steamcommunity.com/sharedfiles/filedetails/?id=333&x=1) are up to date"});
  EXPECT_EQ(Logged(kv::IMPORTANT, "Found some elements"),
            std::vector<std::string>{"Found some elements to update: " + list + ": Auto Restart has been started"});
  EXPECT_TRUE(Logged(kv::IMPORTANT, "Did not find").empty());
  EXPECT_TRUE(Logged(kv::DATAERROR, "").empty());
  EXPECT_TRUE(Traced("GetApplicationLastUpdateTime: Application 3418280 last updated on 2023.11.14 22.30.00 with build id 1001"));
  EXPECT_TRUE(Traced("GetApplicationLastUpdateTime: Application 3418280 last installed on 2023.11.14 22.13.20 with build id 1000"));
  EXPECT_TRUE(Traced("GetWorkshopItemLastUpdateTime: Workshop item 111 last updated on 2024.01.12 15.45.00"));
  EXPECT_TRUE(Traced("GetWorkshopItemLastUpdateTime: Workshop item 111 last installed on  2023.11.14 22.13.20"));
}

// No mods are listed, so found and the report depend on the server alone. Each row pairs a printed
// build with an installed one, or with none, which the report shows as build 0 and the date (?).
TEST_F(UpdateCheckTest, ServerBuildsDecideEitherWay) {
  struct Case {
    const char* name;
    std::string print;
    bool installed;
    std::string serverReport;
    bool onList;
  } cases[] = {
      {"a rollback: an older build published later counts",
       AppInfoPrint("99", "1700001000"), true,
       "\n#3418280 (Tarvok Veyl Dedicated Server)\nInstall=2023.11.14 22.13.20 (Build 100)\nUPDATE=2023.11.14 22.30.00 (Build 99)",
       true},
      {"the same build published earlier: nothing to do",
       AppInfoPrint("100", "1600000000"), true,
       "\n#3418280 (Tarvok Veyl Dedicated Server)\nInstall=2023.11.14 22.13.20 (Build 100)\nSteam=2020.09.13 12.26.40 (Build 100)",
       false},
      {"not installed: the builds differ",
       AppInfoPrint("100", "1600000000"), false,
       "\n#3418280 (Tarvok Veyl Dedicated Server)\nInstall=(?) (Build 0)\nUPDATE=2020.09.13 12.26.40 (Build 100)", true},
      {"no public branch: the server check failed, whatever the builds",
       AppInfoPrint("100", "1600000000", "beta"), true, "\n#3418280 (Tarvok Veyl Dedicated Server) [FAIL]", false},
      {"no app information at all", "No app info for AppID 3418280 found.\n", true, "\n#3418280 () [FAIL]", false},
  };
  for (const Case& c : cases) {
    // A new folder per row keeps an earlier row's manifest from making the "not installed" row
    // look installed.
    hwtest::ScratchFolder install;
    request.serverFolder = hwtest::ToUtf8(install.Path()) + "\\";
    if (c.installed) Installed("100", "1700000000");
    system.appInfoOutput = c.print;
    const hw::UpdateCheckResult result = Check();
    EXPECT_EQ(result.report, c.serverReport) << c.name;
    EXPECT_EQ(result.found, c.onList) << c.name;
    // The expected flag is derived from the expected report: a server marked [FAIL] there must
    // also be marked failed in the result.
    EXPECT_EQ(result.server.failed, c.serverReport.ends_with(" [FAIL]")) << c.name;
  }
  // Three of the five rows put nothing on the list: the same build, the missing branch and the
  // missing information. A failed server check therefore still ends with this message.
  EXPECT_EQ(Logged(kv::IMPORTANT, "- Did not find anything to update").size(), 3u);
  EXPECT_TRUE(Traced("GetApplicationLastUpdateTime: Failed checking update date for steam application 3418280"));
}

TEST_F(UpdateCheckTest, NothingNewerAndEmptyList) {
  system.appInfoOutput = AppInfoPrint("1000", "1600000000");
  Installed("1000", "1700000000");
  hwtest::PutFileAt(request.workshopManifestPath, WorkshopManifest({{"111", "1700000000"}}));
  Page("111", "Steady", "1 Nov, 2023 @ 9:00am");

  request.modList = "";
  hw::UpdateCheckResult result = Check();
  EXPECT_EQ(result.report,
            "\n#3418280 (Tarvok Veyl Dedicated Server)\nInstall=2023.11.14 22.13.20 (Build 1000)\nSteam=2020.09.13 12.26.40 (Build 1000)");
  // An empty list must cause no page request at all, even though a page and a Workshop manifest
  // are there.
  EXPECT_TRUE(system.pageRequests.empty());

  request.modList = "111";
  result = Check();
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.updateList, "");
  EXPECT_EQ(result.restartReason, "");
  // Only the end is compared, as the server's part was checked in full by the first run.
  EXPECT_TRUE(result.report.ends_with("\n#111 (Steady)\nInstall=2023.11.14 22.13.20 Steam=2023.11.01 09.00.00")) << result.report;
  EXPECT_EQ(Logged(kv::IMPORTANT, "- Did not find anything to update").size(), 2u);
  EXPECT_TRUE(Logged(kv::IMPORTANT, "Found some").empty());
}

TEST_F(UpdateCheckTest, ModPagesThatFail) {
  system.appInfoOutput = AppInfoPrint("1000", "1600000000");
  Installed("1000", "1700000000");
  // 444: no page over either scheme. 555: HTTPS fails, HTTP brings a page without a date.
  // 666: the page is fine but the Workshop manifest is missing.
  system.pages[PageUrl("http", "555")] = FakeUpdateCheckSystem::Page{true, 1, "<div class=\"workshopItemTitle\">Odd</div>"};
  Page("666", "Fine", "2 Feb, 2024 @ 10:00am");
  request.modList = "444,555,666";

  const hw::UpdateCheckResult result = Check();

  // The missing manifest does not fail item 666: its install date is unknown, shown as (?), and
  // the page date then counts as an update.
  EXPECT_TRUE(result.report.ends_with("\n#444 () [FAIL]\n#555 (Odd) [FAIL]\n#666 (Fine)\nInstall=(?) UPDATE=2024.02.02 10.00.00"))
      << result.report;
  EXPECT_EQ(result.updateList, "#666 (Fine)");
  // Every data error is compared, in order. The manifest error comes twice for three items and not
  // before the lines of item 555, so an item without any page ends before the manifest is opened.
  EXPECT_EQ(Logged(kv::DATAERROR, ""),
            (std::vector<std::string>{
                "Mod Check: Got error 4 when loading workshop page for item 444 using HTTPS, trying HTTP now",
                "Mod Check: Also got error 4 when loading workshop page for item 444 using HTTP",
                "Mod Check: Got error 4 when loading workshop page for item 555 using HTTPS, trying HTTP now",
                "Mod Check: Could not find the 'Update:' tag in item 555",
                "Mod Check: Failed loading the '" + request.workshopManifestPath + "' ACF file",
                "Mod Check: Failed loading the '" + request.workshopManifestPath + "' ACF file",
            }));
  std::vector<std::string> urls;
  for (const auto& r : system.pageRequests) urls.push_back(r.url);
  // HTTP is tried only after HTTPS has failed, so item 666 has a single request.
  EXPECT_EQ(urls, (std::vector<std::string>{PageUrl("https", "444"), PageUrl("http", "444"), PageUrl("https", "555"),
                                            PageUrl("http", "555"), PageUrl("https", "666")}));
}

TEST_F(UpdateCheckTest, PageTextsInTheLog) {
  system.appInfoOutput = AppInfoPrint("1000", "1600000000");
  Installed("1000", "1700000000");
  hwtest::PutFileAt(request.workshopManifestPath, WorkshopManifest({{"1", "-11644473600"}}));
  // The page counts as loaded but has no text, which must be told apart from a failed load: no
  // HTTP attempt is logged, only the empty page.
  system.pages[PageUrl("https", "1")] = FakeUpdateCheckSystem::Page{true, 1, ""};
  // 300 characters exceed the length bound for a date. The log keeps the first 200 and adds dots,
  // so a broken page cannot flood it.
  system.pages[PageUrl("https", "2")] = FakeUpdateCheckSystem::ChangeLog("T", std::string(300, 'y'));
  // This page lacks a title and has a date that cannot be read. Both errors are expected, so the
  // missing title must not stop the reading of the date.
  system.pages[PageUrl("https", "3")] = FakeUpdateCheckSystem::Page{true, 1, "Update: someday</div>"};
  request.modList = "1,2,3";

  const hw::UpdateCheckResult result = Check();

  EXPECT_TRUE(result.report.ends_with("\n#1 () [FAIL]\n#2 (T) [FAIL]\n#3 () [FAIL]")) << result.report;
  EXPECT_EQ(Logged(kv::DATAERROR, "Mod Check"),
            (std::vector<std::string>{
                "Mod Check: The workshop page for item 1 is empty",
                "Mod Check: TimeStamp string is too long: '" + std::string(200, 'y') + "...' in item 2",
                "Mod Check: Could not find the 'workshopItemTitle' tag of item 3",
                "Mod Check: Could not convert TimeStamp string 'someday' to a valid DateTime in item 3",
            }));
  // A timetouched that gives no date-time (1601-01-01) is reported as unread.
  EXPECT_TRUE(Traced("GetWorkshopItemLastUpdateTime: Failed checking update date for workshop item 1"));
}

TEST_F(UpdateCheckTest, YearlessDateIsOfTheCurrentUtcYear) {
  // Just after the new year in UTC, whatever the local zone says.
  clock.Set(kv::FromUnixSeconds(1704069000));  // 2024-01-01 00:30 UTC
  Page("7", "New Year", "1 Jan @ 12:10am");
  hwtest::PutFileAt(request.workshopManifestPath, WorkshopManifest({{"7", "1703980800"}}));  // 2023-12-31
  hw::WorkshopCheckSettings settings;
  settings.communityHost = kHost;
  settings.workshopManifestPath = request.workshopManifestPath;
  // The item function is called directly, with the time passed in. If the year came from a zone
  // still in 2023, the entry would land a year early and fall before the install date.
  const hw::WorkshopItemTimes times = hw::GetWorkshopItemLastUpdateTime(system, settings, 7, clock.NowUtc());
  EXPECT_EQ(times.name, "New Year");
  EXPECT_EQ(times.availableTime, kv::FromUnixSeconds(1704067800));  // 2024-01-01 00:10
  EXPECT_EQ(times.installedTime, kv::FromUnixSeconds(1703980800));
}

TEST_F(UpdateCheckTest, SteamCmdRunUnderWaySkipsOnlyTheServer) {
  system.appInfoOutput = AppInfoPrint("1001", "1700001000");
  Installed("1000", "1700000000");
  hwtest::PutFileAt(request.workshopManifestPath, WorkshopManifest({{"111", "1700000000"}}));
  Page("111", "Better", "12 Jan @ 3:45pm");
  request.modList = "111";

  // Both ways of noticing a running SteamCMD must give the same result: the server is marked
  // failed without a name, and the mod is still checked.
  for (const bool byFlag : {true, false}) {
    request.steamCmdRunUnderWay = byFlag;   // the window knows of the run
    system.steamCmdRunning = !byFlag;       // or SteamCMD runs from the installation's path
    const hw::UpdateCheckResult result = Check();
    EXPECT_TRUE(result.serverSkipped);
    EXPECT_EQ(result.report,
              "\n#3418280 () [FAIL]\n#111 (Better)\nInstall=2023.11.14 22.13.20 UPDATE=2024.01.12 15.45.00");
    EXPECT_EQ(result.updateList, "#111 (Better)");
  }
  EXPECT_TRUE(system.commandLines.empty());
  // One query for two passes: when the flag already tells of a run, the process list is not asked.
  EXPECT_EQ(system.processQueries, std::vector<std::string>{request.steamCmdPath});
  EXPECT_EQ(Logged(kv::IMPORTANT, "SteamCMD is running for this installation").size(), 2u);
}

TEST_F(UpdateCheckTest, HiddenRunPastItsBoundFailsTheServerAndRestoresTheCache) {
  const std::string cache = hw::AppInfoCachePath(base);
  const std::string swap = hw::AppInfoSwapPath(base);
  hwtest::PutFileAt(cache, "the operator's cache");
  // The output is complete and would show a newer build. It must still be ignored because the run
  // timed out, so the report has neither a name nor an update.
  system.appInfoOutput = AppInfoPrint("1001", "1700001000");  // printed, then SteamCMD hung
  system.runTimesOut = true;
  system.duringRun = [&] { hwtest::PutFileAt(cache, "half written"); };
  Installed("1000", "1700000000");
  request.appInfoTimeLimitMs = 1234;

  const hw::UpdateCheckResult result = Check();

  EXPECT_EQ(system.timeLimits, std::vector<unsigned>{1234});
  EXPECT_EQ(result.report, "\n#3418280 () [FAIL]");
  EXPECT_FALSE(result.found);
  // The half-written file from the run has to give way to the cache that was there before, and the
  // swap file is gone once it has been moved back.
  EXPECT_EQ(hwtest::GetFileAt(cache), "the operator's cache");
  EXPECT_FALSE(hwtest::Exists(swap));
  EXPECT_EQ(Logged(kv::DATAERROR, "SteamCMD did not print").size(), 1u);
}

TEST_F(UpdateCheckTest, CacheIsMovedAsideForTheRunAndPutBack) {
  const std::string cache = hw::AppInfoCachePath(base);
  const std::string swap = hw::AppInfoSwapPath(base);
  system.appInfoOutput = AppInfoPrint("1000", "1600000000");
  // The expectations inside the callback prove nothing if it is never called; this flag makes sure
  // that it was.
  bool checked = false;
  system.duringRun = [&] {
    // SteamCMD runs without the cached information and writes a cache of its own.
    EXPECT_FALSE(hwtest::Exists(cache));
    EXPECT_EQ(hwtest::GetFileAt(swap), "cached");
    hwtest::PutFileAt(cache, "fresh");
    checked = true;
  };
  hwtest::PutFileAt(cache, "cached");
  // The current cache must replace this leftover. If the old swap file won, the run would end by
  // putting stale text back as the cache.
  hwtest::PutFileAt(swap, "left over from an interrupted run");
  (void)Check();
  EXPECT_TRUE(checked);
  EXPECT_EQ(hwtest::GetFileAt(cache), "cached");
  EXPECT_FALSE(hwtest::Exists(swap));

  // Without a cache before the run, there is none after it either.
  hwtest::ScratchFolder other;
  base = hwtest::ToUtf8(other.Path()) + "\\";
  request.baseFolder = base;
  // The callback is replaced because the first one checks paths in the old folder. It captures
  // base by reference and so writes to the new one.
  system.duringRun = [&] { hwtest::PutFileAt(hw::AppInfoCachePath(base), "fresh"); };
  (void)Check();
  EXPECT_FALSE(hwtest::Exists(hw::AppInfoCachePath(base)));

  // A SteamCMD that cannot be started: the server fails, the cache stays.
  hwtest::PutFileAt(hw::AppInfoCachePath(base), "kept");
  // The scripted system returns before it calls duringRun, so nothing overwrites the cache here;
  // what is tested is that the check puts it back after a failed start.
  system.runStarts = false;
  const hw::UpdateCheckResult result = Check();
  EXPECT_EQ(result.report, "\n#3418280 () [FAIL]");
  EXPECT_EQ(hwtest::GetFileAt(hw::AppInfoCachePath(base)), "kept");
  EXPECT_EQ(Logged(kv::DATAERROR, "could not run").size(), 1u);
}

TEST(UpdateCheckReport, HeaderLines) {
  kv::sys::TimeZoneInformation zone;
  // By the Windows rule, UTC is local time plus the bias in minutes, so -60 means one hour ahead
  // of UTC.
  zone.bias = -60;
  zone.standardName = "W. Europe Standard Time";
  zone.standardBias = 0;
  zone.daylightName = "W. Europe Daylight Time";
  zone.daylightBias = -60;
  kv::CalendarTime local;
  local.year = 2024;
  local.month = 3;
  local.day = 9;
  local.hour = 17;
  local.minute = 5;
  local.second = 7;
  // 1710000307 is 16.05.07 UTC, and the local fields above are set by hand to one hour later. The
  // comparison covers the exact layout, including the blank before the first line break.
  EXPECT_EQ(hw::UpdateCheckReportHeader(zone, kv::FromUnixSeconds(1710000307), local),
            "Bias: -60 \nUTC  : 2024.03.09 16.05.07 | W. Europe Daylight Time:-60\n"
            "Local: 2024.03.09 17.05.07 | W. Europe Standard Time:0\n");
}

}  // namespace
