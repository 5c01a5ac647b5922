// The restart scheduler of the running server, driven second by second as the window's timers
// drive it: the schedule computed every five seconds, the restart step every second while the
// server runs and is not stopping. Warnings go out once each in their second with the reason
// they carry, an empty server restarts early, the due restart is asked for once per restart
// time, and a delayed restart comes after the longest warning and ten seconds more. Local
// times go through the program's own local-time conversion, so any time zone gives the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Core/Time/Clock.h"
#include "IoTestSupport.h"
#include "Tools/Hostwarden/Notices/RestartSchedule.h"
#include "Tools/Hostwarden/Notices/RestartScheduler.h"

namespace {

constexpr std::uint64_t S = kv::kTicksPerSecond;

std::uint64_t Picker(int h, int m, int s = 0) { return static_cast<std::uint64_t>(h * 3600 + m * 60 + s) * S; }

// UTC of a local wall-clock time on an ordinary summer day (`day` 16 is the next day).
kv::DateTime Local(int h, int m, int s = 0, int day = 15) {
  kv::CalendarTime c;
  c.year = 2026;
  c.month = 6;
  c.day = day;
  c.hour = h;
  c.minute = m;
  c.second = s;
  return kv::LocalCalendarToUtc(c);
}

std::string ClockText(kv::DateTime utc) {
  const kv::CalendarTime c = kv::ToLocalCalendar(utc);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return text;
}

// A notice the scheduler asked for, and when (local wall clock, "HH:MM:SS").
struct Sent {
  std::string at;
  std::string text;
  std::string reason;  // the "{reason}" it sets; empty: the reason stays as it was
  bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Sent& s) { return out << s.at << " " << s.text << " [" << s.reason << "]"; }

class RestartSchedulerTest : public ::testing::Test {
 protected:
  RestartSchedulerTest() {
    // Restart daily at 06:00, four times a day, minimum uptime 02:00; warnings 10, 5 and 2
    // minutes ahead. The window shows what is saved.
    SetWarningDelays(10, 5, 2);
    warningMessages = {"Restart in 10 minutes", "Restart in 5 minutes", "Restart in 2 minutes"};
  }

  void SetWarningDelays(int a, int b, int c) { warningDelays = {Picker(0, a), Picker(0, b), Picker(0, c)}; }
  std::uint64_t Uptime() const { return running ? (now - serverStart) / S * S : 0; }

  // The schedule as the window refresh computes it from the window's values.
  void Compute() {
    hw::RestartScheduleInputs in;
    in.autoRestartEnabled = restartDaily;
    in.restartsPerDay = restartsPerDay;
    in.baseTime = Picker(6, 0);
    in.minimumUpTime = minimumUpTime;
    in.warningDelays = warningDelays;
    in.serverRunning = running;
    in.serverUptime = Uptime();
    in.nowUtc = now;
    in.nowLocal = hw::LocalWallClock(now);
    scheduler.Compute(in);
  }
  // The restart step of the life cycle's tick; a restart it asks for stops the server.
  void Step() {
    hw::RestartStepInputs in;
    in.now = now;
    in.playerCount = players;
    in.shuttingDown = shuttingDown;
    in.serverUptime = Uptime();
    in.autoRestartsPerDay = savedRestartsPerDay;
    in.autoRestartMinimumUpTime = savedMinimumUpTime;
    in.warningMessages = warningMessages;
    in.longestWarningDelaySeconds = hw::LongestWarningDelay(warningDelays);
    const hw::RestartStepResult result = scheduler.Step(in);
    for (const hw::RestartNotice& notice : result.notices) sent.push_back({ClockText(now), notice.message, notice.reason});
    if (result.restart) {
      restarts.push_back(ClockText(now) + (result.early ? " early" : ""));
      shuttingDown = stopsWhenAsked;
    }
  }
  // One second of the window's timers: the refresh every five seconds, the restart step while
  // the server runs and is not stopping.
  void Second() {
    if (seconds++ % 5 == 0) Compute();
    if (running && !shuttingDown) Step();
    now += S;
  }
  void RunUntil(kv::DateTime end) {
    while (now <= end) Second();
  }
  std::size_t Logged(const std::string& message) {
    const auto lines = log.Lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.message == message; }));
  }

  hwtest::LogCapture log;
  hw::RestartScheduler scheduler;
  // The window's restart values.
  bool restartDaily = true;
  int restartsPerDay = 4;
  std::uint64_t minimumUpTime = Picker(2, 0);
  std::array<std::uint64_t, 3> warningDelays{};
  // The saved values the restart step reads.
  int savedRestartsPerDay = 4;
  std::uint64_t savedMinimumUpTime = Picker(2, 0);
  std::array<std::string, 3> warningMessages;
  // The server.
  bool running = true;
  bool shuttingDown = false;
  bool stopsWhenAsked = true;
  kv::DateTime serverStart = Local(8, 0);
  std::uint32_t players = 3;

  kv::DateTime now = Local(17, 40);
  std::uint64_t seconds = 0;
  std::vector<Sent> sent;
  std::vector<std::string> restarts;
};

const std::string kDailyReason = "Server is scheduled to automatically restart every 6 hours";
const std::string kEarlyReason = "No players are connected, initiating early shutdown.";

TEST_F(RestartSchedulerTest, ShowsTheCountdownOfTheWindowsValues) {
  now = Local(13, 30);
  Compute();
  EXPECT_EQ(scheduler.RestartStatusText(), "Restart in 4 hours, 30 minutes");
  EXPECT_EQ(scheduler.SecondsToNextRestart(), 16200);
  EXPECT_EQ(scheduler.NextRestartTime(), Local(18, 0));
  EXPECT_EQ(scheduler.WarningTimes(), (std::array<kv::DateTime, 3>{Local(17, 50), Local(17, 55), Local(17, 58)}));

  restartsPerDay = 24;
  Compute();
  EXPECT_EQ(scheduler.RestartStatusText(), "Restart in 30 minutes");

  for (int perDay : {0, -1}) {
    restartsPerDay = perDay;
    Compute();
    EXPECT_EQ(scheduler.RestartStatusText(), "Auto restart disabled") << perDay;
    EXPECT_EQ(scheduler.NextRestartTime(), 0u);
  }
  restartsPerDay = 4;
  restartDaily = false;
  Compute();
  EXPECT_EQ(scheduler.RestartStatusText(), "Auto restart disabled");

  restartDaily = true;
  running = false;
  Compute();
  EXPECT_EQ(scheduler.RestartStatusText(), "");
  EXPECT_EQ(scheduler.NextRestartTime(), 0u);
  EXPECT_EQ(scheduler.SecondsToNextRestart(), 1800);  // the last computed slot stays for the update check
}

TEST_F(RestartSchedulerTest, SkipsTodaysRestartUntilTheSlotHasPassed) {
  restartsPerDay = 1;
  serverStart = Local(5, 0);
  now = Local(5, 30);
  RunUntil(Local(5, 59, 59));
  EXPECT_EQ(scheduler.RestartStatusText(), "Skipping today's auto-restart");
  EXPECT_EQ(scheduler.NextRestartTime(), 0u);
  RunUntil(Local(6, 0, 5));
  EXPECT_EQ(scheduler.RestartStatusText(), "Restart in 23 hours, 59 minutes, 55 seconds");
  EXPECT_TRUE(restarts.empty());
  EXPECT_TRUE(sent.empty());
}

TEST_F(RestartSchedulerTest, SendsEachWarningOnceInItsSecondThenRestarts) {
  RunUntil(Local(18, 0, 3));
  const std::vector<Sent> expected = {{"17:50:00", "Restart in 10 minutes", kDailyReason},
                                      {"17:55:00", "Restart in 5 minutes", kDailyReason},
                                      {"17:58:00", "Restart in 2 minutes", kDailyReason}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(restarts, std::vector<std::string>{"18:00:01"});  // the first second past 18:00
  EXPECT_EQ(Logged("Starting the server auto-restart procedure..."), 1u);
}

// The window's refresh reads the clock at any moment within a second, and the restart time it
// counts in whole seconds from there moves by that fraction: a warning sent just before its time
// moved later must not fall due again.
TEST_F(RestartSchedulerTest, RefreshesAtAnyMomentOfTheSecondSendEachWarningOnce) {
  // The step runs at 0.2 s into each second, the refresh at 0.1 s or 0.9 s in turn.
  for (std::size_t n = 0; now <= Local(18, 0, 3); ++n) {
    const kv::DateTime second = now;
    now = second + (n % 2 == 0 ? 100 : 900) * kv::kTicksPerMillisecond;
    Compute();
    now = second + 200 * kv::kTicksPerMillisecond;
    if (running && !shuttingDown) Step();
    now = second + S;
  }
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].text, "Restart in 10 minutes");
  EXPECT_EQ(sent[1].text, "Restart in 5 minutes");
  EXPECT_EQ(sent[2].text, "Restart in 2 minutes");
  EXPECT_EQ(restarts.size(), 1u);
}

// A refresh that runs before the restart step in the second after the restart time must not move
// the restart to the next day before the step has asked for it.
TEST_F(RestartSchedulerTest, ARefreshBeforeTheStepKeepsTheDueRestart) {
  while (now <= Local(18, 0, 5)) {
    const kv::DateTime second = now;
    now = second + 300 * kv::kTicksPerMillisecond;
    Compute();
    now = second + 200 * kv::kTicksPerMillisecond;
    if (running && !shuttingDown) Step();
    now = second + S;
  }
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(restarts, std::vector<std::string>{"18:00:01"});
}

TEST_F(RestartSchedulerTest, TheDueRestartIsAskedForOncePerRestartTime) {
  // The restart is asked for, but the server does not stop (it had no window to close): the
  // following seconds do not ask again; the next restart time does.
  stopsWhenAsked = false;
  RunUntil(Local(18, 0, 30));
  EXPECT_EQ(restarts, std::vector<std::string>{"18:00:01"});
  EXPECT_EQ(Logged("Starting the server auto-restart procedure..."), 1u);
  EXPECT_EQ(scheduler.NextRestartTime(), Local(0, 0, 0, 16));

  sent.clear();
  RunUntil(Local(0, 0, 10, 16));
  EXPECT_EQ(restarts, (std::vector<std::string>{"18:00:01", "00:00:01"}));
  EXPECT_EQ(sent.size(), 3u);  // that slot warned as well
  EXPECT_EQ(Logged("Starting the server auto-restart procedure..."), 2u);
}

TEST_F(RestartSchedulerTest, WarningsAlreadyPastWhenScheduledAreNotSent) {
  now = Local(17, 56);
  RunUntil(Local(17, 59));
  EXPECT_EQ(sent, (std::vector<Sent>{{"17:58:00", "Restart in 2 minutes", kDailyReason}}));
}

TEST_F(RestartSchedulerTest, RestartsEarlyAtAWarningWhenNobodyIsConnected) {
  players = 0;
  RunUntil(Local(17, 52));
  EXPECT_EQ(sent, (std::vector<Sent>{{"17:50:00", kEarlyReason, kEarlyReason}}));
  EXPECT_EQ(restarts, std::vector<std::string>{"17:50:00 early"});
  EXPECT_EQ(Logged(kEarlyReason), 1u);
  EXPECT_EQ(Logged("Starting the server auto-restart procedure..."), 0u);
}

TEST_F(RestartSchedulerTest, WarnsInsteadOfAnEarlyRestartWhenAConditionFails) {
  // Each of these keeps the server running to 18:00: a player, a young server, a short saved
  // minimum uptime (the threshold is twice the 10-minute lead time).
  struct Case {
    const char* name;
    std::uint32_t players;
    kv::DateTime started;
    std::uint64_t savedMinimumUp;
  };
  for (const Case& c : {Case{"a player", 1, Local(8, 0), Picker(2, 0)},
                        Case{"uptime 20 minutes", 0, Local(17, 30), Picker(2, 0)},
                        Case{"minimum uptime 20 minutes", 0, Local(8, 0), Picker(0, 20)}}) {
    SCOPED_TRACE(c.name);
    hw::RestartScheduler fresh;
    std::swap(scheduler, fresh);
    sent.clear();
    restarts.clear();
    shuttingDown = false;
    now = Local(17, 49, 55);
    players = c.players;
    serverStart = c.started;
    savedMinimumUpTime = c.savedMinimumUp;
    minimumUpTime = Picker(0, 10);
    RunUntil(Local(17, 50, 5));
    EXPECT_EQ(sent, (std::vector<Sent>{{"17:50:00", "Restart in 10 minutes", kDailyReason}}));
    EXPECT_TRUE(restarts.empty());
  }
}

TEST_F(RestartSchedulerTest, DelayedRestartComesAfterTheLongestWarningAndTenSeconds) {
  restartDaily = false;  // the daily schedule is off
  now = Local(14, 0);
  scheduler.RequestDelayedRestart(now, hw::LongestWarningDelay(warningDelays));
  EXPECT_TRUE(scheduler.IsDelayedRestartPending());
  EXPECT_EQ(scheduler.DelayedRestartTime(), Local(14, 10, 10));
  Compute();
  EXPECT_EQ(scheduler.RestartStatusText(), "Restart in 10 minutes, 10 seconds");

  RunUntil(Local(14, 10, 12));
  // The warnings carry no daily reason: the delayed restart's own reason stays.
  const std::vector<Sent> expected = {{"14:00:10", "Restart in 10 minutes", ""},
                                      {"14:05:10", "Restart in 5 minutes", ""},
                                      {"14:08:10", "Restart in 2 minutes", ""}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(restarts, std::vector<std::string>{"14:10:11"});

  // Once the server stops the delayed restart is over, and the daily schedule (off) applies.
  scheduler.AbortDelayedRestart();
  EXPECT_FALSE(scheduler.IsDelayedRestartPending());
  Compute();
  EXPECT_EQ(scheduler.RestartStatusText(), "Auto restart disabled");
  EXPECT_EQ(scheduler.NextRestartTime(), 0u);
}

TEST_F(RestartSchedulerTest, AbortedDelayedRestartGivesBackTheDailySchedule) {
  now = Local(14, 0);
  SetWarningDelays(2, 15, 5);  // the longest is not always the first
  scheduler.RequestDelayedRestart(now, hw::LongestWarningDelay(warningDelays));
  EXPECT_EQ(scheduler.DelayedRestartTime(), Local(14, 15, 10));
  Compute();
  EXPECT_EQ(scheduler.NextRestartTime(), Local(14, 15, 10));
  now = Local(14, 1);
  scheduler.AbortDelayedRestart();
  EXPECT_EQ(scheduler.DelayedRestartTime(), 0u);
  Compute();
  EXPECT_EQ(scheduler.NextRestartTime(), Local(18, 0));
}

}  // namespace
