// The status bar: its parts from values (each part of the table with its icon, width, text and
// tooltip, the alternate view by the refresh count), the composed status line, the refresh
// through the in-memory controls, and the processors' load between two samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Tools/Hostwarden/MainWindow/StatusBar.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/DialogControls.h"
#include "Win32Toolbox/SystemInfo.h"

namespace {

using kv::win32::StatusBarPart;
using Parts = std::vector<StatusBarPart>;

// Times here count 100-nanosecond units, so one second is 10,000,000 and a day is 864,000,000,000,
// which needs 64 bits.
constexpr std::uint64_t kSecond = 10'000'000;
constexpr std::uint64_t kDay = 86'400 * kSecond;

// These constants are the parts expected for the inputs that Values() fills in, so a number
// changed there has to be changed here too. The load of 12.34 is shown rounded to one decimal.
const StatusBarPart kLoad{130, IDI_STATUS_BAR_SYSTEM, "System Load: 12.3%", "Shows the global CPU usage of the system."};
const StatusBarPart kSystemUptime{300, IDI_STATUS_BAR_CLOCK, "System Uptime: 1 minute, 30 seconds",
                                  "Shows how long the system has been running"};
// 29 days read as "1 month, 1 day": a month counts as 28 days in these texts.
const StatusBarPart kServerUptime{300, IDI_STATUS_BAR_CLOCK, "Server Uptime: 1 month, 1 day",
                                  "Shows how long the server has been running"};
// Sizes are divided by 1024 at each step: 3,221,225,472 bytes are exactly 3 x 1024^3, and the peak
// is 3.5 x 1024^3.
const StatusBarPart kMemory{240, IDI_STATUS_BAR_SYSTEM, " Memory usage: 3.00GB (Peak:3.50GB)",
                            "Shows how much memory is being used"};
const StatusBarPart kSystem{300, IDI_STATUS_BAR_INFO, "Operating System: Microsoft Windows 7 (Build 7601)",
                            "Shows the operating system version"};
// The three counts come first in the values and the three byte totals after them. 4096 bytes
// become 4.00KB, while 1000 stays in bytes because it is below 1024.
const StatusBarPart kIo{240, IDI_STATUS_BAR_INFO, " 100 reads (4.00KB), 300 writes (8.00KB), 200 misc (1000.00B)",
                        "Shows the server I/Od"};
// 130 is the width as StatusBarParts() gives it; the refresh test below sees the last part
// stretched over the rest of the bar instead.
const StatusBarPart kStatus{130, IDI_STATUS_BAR_INFO, "Game server is running (Restart in 5 hours)",
                            "Information about the server status"};

// Server uptime, I/O and status line are filled in even when running is false, so the cases
// without a server show that serverRunning itself keeps those parts out, not a missing value.
hw::StatusBarValues Values(bool running, std::uint32_t tick) {
  hw::StatusBarValues v;
  v.cpuLoad = 12.34f;
  v.systemUptime = 90 * kSecond;
  v.operatingSystem = "Microsoft Windows 7 (Build 7601)";
  v.serverRunning = running;
  v.serverUptime = 29 * kDay;
  v.memoryValid = running;
  v.workingSet = 3'221'225'472ULL;
  v.peakWorkingSet = 3'758'096'384ULL;
  v.io = {100, 300, 200, 4096, 8192, 1000};
  v.statusLine = "Game server is running (Restart in 5 hours)";
  v.tick = tick;
  return v;
}

// The alternate view needs a running server and bit 3 of the tick: 7 (0111) gives the first view,
// 8 to 15 (1xxx) the alternate one, 16 (10000) the first again. It swaps system uptime for server
// uptime and the status line for the I/O figures.
TEST(StatusBarTest, PartsOfEachViewFromTheTable) {
  struct Case {
    const char* what;
    hw::StatusBarValues values;
    Parts parts;
  };
  // Tick 8 selects the alternate view, so this case also shows that the I/O part does not depend
  // on the memory reading.
  hw::StatusBarValues noMemory = Values(true, 8);
  noMemory.memoryValid = false;
  hw::StatusBarValues noStatus = Values(false, 0);
  noStatus.statusLine.clear();
  // Tick 3 keeps the first view, the only one that has a status part to lose.
  hw::StatusBarValues noStatusRunning = Values(true, 3);
  noStatusRunning.statusLine.clear();
  const Case cases[] = {
      {"no server", Values(false, 0), {kLoad, kSystemUptime, kSystem, kStatus}},
      {"no server, bit 3 set: no alternate view", Values(false, 8), {kLoad, kSystemUptime, kSystem, kStatus}},
      {"running", Values(true, 7), {kLoad, kSystemUptime, kMemory, kStatus}},
      {"running, alternate view", Values(true, 8), {kLoad, kServerUptime, kMemory, kIo}},
      {"running, alternate view to its last refresh", Values(true, 15), {kLoad, kServerUptime, kMemory, kIo}},
      {"running, back to the first view", Values(true, 16), {kLoad, kSystemUptime, kMemory, kStatus}},
      {"running, alternate view after the count wraps", Values(true, 0xFFFFFFFFu), {kLoad, kServerUptime, kMemory, kIo}},
      {"memory not read: no memory part, and no system part", noMemory, {kLoad, kServerUptime, kIo}},
      {"no status text: no status part", noStatus, {kLoad, kSystemUptime, kSystem}},
      {"running without status text", noStatusRunning, {kLoad, kSystemUptime, kMemory}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hw::StatusBarParts(c.values), c.parts);
  }
}

// 99.96 rounds up to 100.0 at one decimal. An uptime of 0.4 seconds has no whole unit to name, and
// the single extra tick after 29 days is dropped.
TEST(StatusBarTest, TextsOfTheEdgeCases) {
  struct Case {
    float load;
    std::uint64_t uptime;
    const char* loadText;
    const char* uptimeText;
  };
  const Case cases[] = {
      {0.0f, 0, "System Load: 0.0%", "System Uptime: less than a second"},
      {5.0f, 4 * kSecond / 10, "System Load: 5.0%", "System Uptime: less than a second"},
      {99.96f, 3600 * kSecond + 2 * 60 * kSecond + 3 * kSecond, "System Load: 100.0%",
       "System Uptime: 1 hour, 2 minutes, 3 seconds"},
      {100.0f, 29 * kDay + 1, "System Load: 100.0%", "System Uptime: 1 month, 1 day"},
  };
  for (const Case& c : cases) {
    hw::StatusBarValues v = Values(false, 0);
    v.cpuLoad = c.load;
    v.systemUptime = c.uptime;
    v.operatingSystem.clear();
    const Parts parts = hw::StatusBarParts(v);
    // Fatal on a mismatch, because the lines below index into the vector.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].text, c.loadText);
    EXPECT_EQ(parts[1].text, c.uptimeText);
    EXPECT_EQ(parts[2].text, "Operating System: ") << "a name that could not be read";
  }
}

// The restart text goes in parentheses and the hang text after a dash, each left out with its
// punctuation when empty. Without a status the whole line is empty, whatever the other two say.
TEST(StatusBarTest, ComposedStatusLine) {
  struct Case {
    const char* status;
    const char* restart;
    const char* hang;
    const char* line;
  };
  const Case cases[] = {
      {"", "Restart in 5 hours", "Been a Zombie for 2 minutes", ""},
      {"Server is not running", "", "", "Server is not running"},
      {"Server is not running", "Restart in 5 hours", "", "Server is not running (Restart in 5 hours)"},
      {"Game server is running", "", "Hang detection unavailable", "Game server is running - Hang detection unavailable"},
      {"2 players connected", "Skipping today's auto-restart", "Been a Zombie for 2 minutes",
       "2 players connected (Skipping today's auto-restart) - Been a Zombie for 2 minutes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(hw::ComposeStatusLine(c.status, c.restart, c.hang), c.line);
  }
}

TEST(StatusBarTest, RefreshShowsTheSameLineEverySecondAndAlternatesEveryEighth) {
  kv::win32::MemoryDialogControls controls;
  hw::StatusBar bar;
  const std::string status = "Server is not running";
  const std::string restart = "Restart in 5 hours";

  // Not running: the status line a second later is the same text, not a longer one.
  hw::StatusBarValues v;
  // The tick in v is left alone throughout: the bar counts its own refreshes, and that count picks
  // the view.
  v.statusLine = hw::ComposeStatusLine(status, restart, "");
  bar.Refresh(controls, IDC_STATUS_BAR, v);
  const Parts first = controls.GetStatusBarParts(IDC_STATUS_BAR);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].text, "System Load: 0.0%") << "no sample yet";
  EXPECT_EQ(first.back().text, "Server is not running (Restart in 5 hours)");
  EXPECT_EQ(first.back().width, kv::win32::DialogControls::kStatusBarRestOfWidth);
  // Composed again from the same pieces, as a refresh one second later would do; text added to the
  // previous line would make it grow.
  v.statusLine = hw::ComposeStatusLine(status, restart, "");
  bar.Refresh(controls, IDC_STATUS_BAR, v);
  EXPECT_EQ(controls.GetStatusBarParts(IDC_STATUS_BAR), first);
  EXPECT_EQ(controls.Get(IDC_STATUS_BAR).statusBarUpdates, 1) << "nothing changed, nothing is set";
  EXPECT_EQ(controls.GetText(IDC_STATUS_BAR), "System Load: 0.0%") << "the bar's text is its first part's";

  // Running: every eighth refresh the view changes.
  v.serverRunning = true;
  v.memoryValid = true;
  std::string views;
  // Two refreshes have used ticks 0 and 1, so the loop starts at 2 and covers ticks 2 to 33.
  for (std::uint32_t i = bar.Tick(); i < 34; ++i) {
    bar.Refresh(controls, IDC_STATUS_BAR, v);
    // The last part tells the views apart: 's' for the status line, 'i' for the I/O figures that
    // replace it.
    views += controls.GetStatusBarParts(IDC_STATUS_BAR).back().text == v.statusLine ? 's' : 'i';
  }
  // Ticks 2-7 leave six of the first view, then come 8-15, 16-23 and 24-31 in full, and 32-33
  // begin the next turn.
  EXPECT_EQ(views, "ssssss" "iiiiiiii" "ssssssss" "iiiiiiii" "ss");
  EXPECT_EQ(bar.Tick(), 34u);
}

// In each sample the first number is the idle time, and the growth of the other two together is
// the total. For the first case that is 100 + 100 = 200, less 50 idle, so 150 / 200 = 75%.
// Intervals that make no sense give 0 rather than a negative or huge load.
TEST(CpuLoadMeterTest, LoadBetweenTwoSamples) {
  using kv::sys::SystemTimes;
  struct Case {
    const char* what;
    SystemTimes previous;
    SystemTimes now;
    float load;
  };
  const Case cases[] = {
      // The kernel time includes the idle time: 200 busy-or-idle ticks, 50 of them idle.
      {"three quarters busy", {100, 200, 100}, {150, 300, 200}, 75.0f},
      {"idle", {100, 200, 100}, {200, 300, 100}, 0.0f},
      {"all busy", {100, 200, 100}, {100, 250, 150}, 100.0f},
      {"no time passed", {100, 200, 100}, {100, 200, 100}, 0.0f},
      {"more idle than time", {100, 200, 100}, {400, 300, 100}, 0.0f},
      {"counters went back", {100, 200, 100}, {50, 100, 50}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new meter for each case, since a meter keeps its last sample and would measure from the
    // case before.
    kv::sys::CpuLoadMeter meter;
    EXPECT_EQ(meter.Update(&c.previous), 0.0f) << "the first sample";
    EXPECT_FLOAT_EQ(meter.Update(&c.now), c.load);
  }
  // All busy over 671091 ticks: computed in float this came out at 100.000008.
  kv::sys::CpuLoadMeter meter;
  const SystemTimes before{100, 200, 100}, after{100, 200 + 671091, 100};
  (void)meter.Update(&before);
  // A plain upper bound on purpose: EXPECT_FLOAT_EQ accepts a difference of 4 units in the last
  // place and would let 100.000008 pass.
  EXPECT_LE(meter.Update(&after), 100.0f);
}

// A null pointer stands for a query that failed. Before any sample it leaves the meter empty;
// between a and b it leaves a in place, so the result is again 150 busy of 200.
TEST(CpuLoadMeterTest, FailedQueryGivesNothingAndKeepsTheSample) {
  kv::sys::CpuLoadMeter meter;
  const kv::sys::SystemTimes a{100, 200, 100}, b{150, 300, 200};
  EXPECT_EQ(meter.Update(nullptr), 0.0f);
  EXPECT_EQ(meter.Update(&a), 0.0f) << "still the first sample";
  EXPECT_EQ(meter.Update(nullptr), 0.0f);
  EXPECT_FLOAT_EQ(meter.Update(&b), 75.0f) << "measured from the sample before the failure";
}

TEST(CpuLoadMeterTest, EachMeterMeasuresItsOwnInterval) {
  // Two readers of the same system: one meter's samples do not shorten the other's interval.
  kv::sys::CpuLoadMeter bar, page;
  const kv::sys::SystemTimes t0{100, 200, 100}, t1{101, 210, 101}, t2{150, 300, 200};
  bar.Update(&t0);
  page.Update(&t1);
  // With a shared sample this would be measured from t1: 189 ticks with 49 idle, about 74.07%
  // instead of 75%.
  EXPECT_FLOAT_EQ(bar.Update(&t2), 75.0f);
}

// Runs against the real system, so only bounds can be checked. The second sample follows at once
// and may find no time passed, which gives 0, hence the inclusive lower bound.
TEST(SystemMonitorTest, SamplesTheMachine) {
  kv::sys::SystemMonitor monitor;
  monitor.Sample();
  EXPECT_EQ(monitor.CpuLoad(), 0.0f) << "the first sample";
  EXPECT_GT(monitor.Uptime(), 0u);
  EXPECT_FALSE(monitor.OperatingSystemName().empty());
  monitor.Sample();
  EXPECT_GE(monitor.CpuLoad(), 0.0f);
  EXPECT_LE(monitor.CpuLoad(), 100.0f);
}

}  // namespace
