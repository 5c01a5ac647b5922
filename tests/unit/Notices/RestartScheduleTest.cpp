// The restart schedule's arithmetic: slots from the base time and restarts per day, the minimum
// uptime, the delayed restart, warning times, the early-restart test and the countdown text.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Notices/RestartSchedule.h"

namespace {

constexpr std::uint64_t S = kv::kTicksPerSecond;

// A time picker's value: a time of day on the picker's zero date.
std::uint64_t Picker(int h, int m, int s = 0) { return static_cast<std::uint64_t>(h * 3600 + m * 60 + s) * S; }
// A wall-clock time on an ordinary summer day.
kv::DateTime At(int h, int m, int s = 0, int day = 15) {
  kv::CalendarTime c;
  c.year = 2026;
  c.month = 6;
  c.day = day;
  c.hour = h;
  c.minute = m;
  c.second = s;
  return kv::FromUtcCalendar(c);
}

// Base 06:00, four restarts a day, two hours minimum uptime, a server up for ten hours. The
// "UTC" time is an hour behind the wall clock so a mix-up of the two shows.
hw::RestartScheduleInputs Running(kv::DateTime local) {
  hw::RestartScheduleInputs in;
  in.autoRestartEnabled = true;
  in.restartsPerDay = 4;
  in.baseTime = Picker(6, 0);
  in.minimumUpTime = Picker(2, 0);
  in.warningDelays = {Picker(0, 10), Picker(0, 5), Picker(0, 2)};
  in.serverRunning = true;
  in.serverUptime = 10 * 3600 * S;
  in.nowLocal = local;
  in.nowUtc = local - 3600 * S;
  return in;
}

TEST(RestartScheduleTest, FourRestartsADayFromSixOClockAtHalfPastOne) {
  const auto in = Running(At(13, 30));
  const hw::RestartSchedule s = hw::ComputeRestartSchedule(in);
  EXPECT_EQ(s.statusText, "Restart in 4 hours, 30 minutes");
  ASSERT_TRUE(s.secondsComputed);
  EXPECT_EQ(s.secondsToNextRestart, 16200);
  EXPECT_EQ(s.nextRestartTime, in.nowUtc + 16200 * S);  // 18:00 local, counted from UTC now
  EXPECT_EQ(s.warningTimes[0], s.nextRestartTime - 600 * S);
  EXPECT_EQ(s.warningTimes[1], s.nextRestartTime - 300 * S);
  EXPECT_EQ(s.warningTimes[2], s.nextRestartTime - 120 * S);
}

TEST(RestartScheduleTest, DisabledOrNotRunning) {
  struct Case {
    bool enabled;
    int perDay;
    bool running;
    const char* text;
  };
  for (const Case& c : {Case{false, 4, true, "Auto restart disabled"}, Case{true, 0, true, "Auto restart disabled"},
                        Case{true, -2, true, "Auto restart disabled"}, Case{false, 4, false, "Auto restart disabled"},
                        Case{true, 4, false, ""}}) {
    auto in = Running(At(13, 30));
    in.autoRestartEnabled = c.enabled;
    in.restartsPerDay = c.perDay;
    in.serverRunning = c.running;
    const auto s = hw::ComputeRestartSchedule(in);
    SCOPED_TRACE(std::to_string(c.enabled) + " " + std::to_string(c.perDay) + " " + std::to_string(c.running));
    EXPECT_EQ(s.statusText, c.text);
    EXPECT_EQ(s.nextRestartTime, 0u);
    EXPECT_FALSE(s.secondsComputed);
  }
}

TEST(RestartScheduleTest, SlotsAndWrapAroundTheDay) {
  struct Case {
    int perDay;
    std::uint64_t base;
    kv::DateTime now;
    std::int64_t wait;
    const char* text;
  };
  const Case cases[] = {
      {1, Picker(6, 0), At(5, 0), 3600, "Restart in 1 hour"},
      {1, Picker(6, 0), At(6, 0), 0, "Restart in "},  // the slot itself: due now
      {1, Picker(6, 0), At(6, 0, 1), 86399, "Restart in 23 hours, 59 minutes, 59 seconds"},
      {1, Picker(23, 0), At(23, 30), 84600, "Restart in 23 hours, 30 minutes"},
      {1, Picker(0, 30), At(23, 45), 2700, "Restart in 45 minutes"},
      {2, Picker(6, 0), At(23, 0), 25200, "Restart in 7 hours"},  // 06:00 next day
      {4, Picker(6, 0), At(0, 0), 0, "Restart in "},              // midnight is a slot of 06:00
      {24, Picker(6, 15), At(13, 30), 2700, "Restart in 45 minutes"},
      {24, Picker(6, 15), At(13, 15, 1), 3599, "Restart in 59 minutes, 59 seconds"},
  };
  for (const Case& c : cases) {
    auto in = Running(c.now);
    in.restartsPerDay = c.perDay;
    in.baseTime = c.base;
    in.minimumUpTime = 0;
    const auto s = hw::ComputeRestartSchedule(in);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(s.secondsToNextRestart, c.wait);
    EXPECT_EQ(s.statusText, c.text);
    EXPECT_EQ(s.nextRestartTime, in.nowUtc + static_cast<kv::DateTime>(c.wait) * S);
  }
}

TEST(RestartScheduleTest, OnlyThePickersTimeOfDayCountsForWholeDayPeriods) {
  auto in = Running(At(13, 30));
  in.baseTime = At(6, 0, 0, 3);  // a picker showing 06:00 on another date
  EXPECT_EQ(hw::ComputeRestartSchedule(in).secondsToNextRestart, 16200);
}

TEST(RestartScheduleTest, MoreThanTwentyFourRestartsADayStayInsideTheirPeriod) {
  for (int perDay : {25, 48, 1440, 86400, 100000}) {
    for (kv::DateTime now : {At(0, 0), At(13, 30, 17), At(23, 59, 59)}) {
      auto in = Running(now);
      in.restartsPerDay = perDay;
      in.minimumUpTime = 0;
      const auto s = hw::ComputeRestartSchedule(in);
      const std::int64_t period = std::max(1, 86400 / perDay);
      SCOPED_TRACE(perDay);
      EXPECT_EQ(hw::RestartPeriodSeconds(perDay), period);
      ASSERT_TRUE(s.secondsComputed);
      EXPECT_GE(s.secondsToNextRestart, 0);
      EXPECT_LT(s.secondsToNextRestart, period);
      // The restart lands on a slot: the base time modulo the period.
      const auto due = static_cast<std::int64_t>(now / S) + s.secondsToNextRestart;
      EXPECT_EQ(due % period, static_cast<std::int64_t>(in.baseTime / S) % period);
      EXPECT_NE(s.nextRestartTime, 0u);
    }
  }
}

TEST(RestartScheduleTest, SkipsASlotTheServerWouldReachTooYoung) {
  // Base 06:00, one restart a day, two hours minimum uptime, the server started at 05:00.
  const auto at = [](kv::DateTime now) {
    auto in = Running(now);
    in.restartsPerDay = 1;
    in.serverUptime = now - At(5, 0);
    return hw::ComputeRestartSchedule(in);
  };
  for (kv::DateTime now : {At(5, 0, 1), At(5, 30), At(5, 59, 59)}) {
    const auto s = at(now);
    EXPECT_EQ(s.statusText, "Skipping today's auto-restart");
    EXPECT_EQ(s.nextRestartTime, 0u);
    EXPECT_TRUE(s.secondsComputed);  // the seconds to the slot are still known
  }
  EXPECT_EQ(at(At(6, 0, 5)).statusText, "Restart in 23 hours, 59 minutes, 55 seconds");

  // Exactly the minimum uptime at the slot is enough.
  auto in = Running(At(5, 0));
  in.restartsPerDay = 1;
  in.serverUptime = 3600 * S;
  EXPECT_EQ(hw::ComputeRestartSchedule(in).statusText, "Restart in 1 hour");
  in.serverUptime = 3599 * S;
  EXPECT_EQ(hw::ComputeRestartSchedule(in).statusText, "Skipping today's auto-restart");
}

TEST(RestartScheduleTest, MinimumUptimeAndWarningDelaysCountModuloThePeriod) {
  auto in = Running(At(13, 30));
  in.restartsPerDay = 24;  // period one hour, next slot 14:00
  in.serverUptime = 0;
  in.minimumUpTime = Picker(1, 40);  // 40 minutes within the period: more than the 30 left
  EXPECT_EQ(hw::ComputeRestartSchedule(in).statusText, "Skipping today's auto-restart");
  in.minimumUpTime = Picker(1, 20);  // 20 minutes
  in.warningDelays = {Picker(1, 10), Picker(0, 5), Picker(0, 0)};
  const auto s = hw::ComputeRestartSchedule(in);
  EXPECT_EQ(s.statusText, "Restart in 30 minutes");
  EXPECT_EQ(s.warningTimes[0], s.nextRestartTime - 600 * S);
  EXPECT_EQ(s.warningTimes[1], s.nextRestartTime - 300 * S);
  EXPECT_EQ(s.warningTimes[2], s.nextRestartTime);
}

TEST(RestartScheduleTest, ADelayedRestartOverridesTheDailySchedule) {
  auto in = Running(At(13, 30));
  in.autoRestartEnabled = false;
  in.restartsPerDay = 0;
  in.minimumUpTime = Picker(23, 0);  // never skipped for uptime
  in.serverUptime = 0;
  in.delayedRestartLocal = At(13, 40, 10);
  in.delayedRestartUtc = in.delayedRestartLocal - 3600 * S;
  const auto s = hw::ComputeRestartSchedule(in);
  EXPECT_EQ(s.statusText, "Restart in 10 minutes, 10 seconds");
  EXPECT_EQ(s.nextRestartTime, in.delayedRestartUtc);
  EXPECT_EQ(s.warningTimes[0], in.nowUtc + 10 * S);

  in.restartsPerDay = 24;  // one a day while it is pending: a deadline past an hour still counts
  in.delayedRestartLocal = At(16, 0);
  in.delayedRestartUtc = in.delayedRestartLocal - 3600 * S;
  EXPECT_EQ(hw::ComputeRestartSchedule(in).secondsToNextRestart, 9000);

  in.serverRunning = false;  // still nothing without a server
  EXPECT_EQ(hw::ComputeRestartSchedule(in).nextRestartTime, 0u);
}

TEST(RestartScheduleTest, LongestWarningDelayInSecondsOfTheDay) {
  EXPECT_EQ(hw::LongestWarningDelay({Picker(0, 10), Picker(0, 5), Picker(0, 2)}), 600);
  EXPECT_EQ(hw::LongestWarningDelay({Picker(0, 2), Picker(0, 0), Picker(1, 0, 1)}), 3601);
  EXPECT_EQ(hw::LongestWarningDelay({At(0, 15, 0, 9), 0, 0}), 900);  // the picker's date is ignored
  EXPECT_EQ(hw::LongestWarningDelay({0, 0, 0}), 0);
}

TEST(RestartScheduleTest, EarlyRestartNeedsAnEmptyServerUpLongEnough) {
  // Longest warning 600 s: threshold 1200 s. Minimum uptime and uptime must both exceed it.
  struct Case {
    std::uint32_t players;
    bool stopping;
    std::uint64_t minimumUp;
    int perDay;
    std::int64_t longest;
    std::uint64_t uptimeSeconds;
    bool early;
  };
  const Case cases[] = {
      {0, false, Picker(2, 0), 4, 600, 3600, true},
      {1, false, Picker(2, 0), 4, 600, 3600, false},
      {0, true, Picker(2, 0), 4, 600, 3600, false},
      {0, false, Picker(0, 20), 4, 600, 3600, false},     // minimum uptime equal to the threshold
      {0, false, Picker(0, 20, 1), 4, 600, 3600, true},
      {0, false, Picker(2, 0), 4, 600, 1200, false},      // uptime equal to the threshold
      {0, false, Picker(2, 0), 4, 600, 1201, true},
      {0, false, Picker(0, 6), 4, 60, 400, true},         // threshold at least 300 s
      {0, false, Picker(0, 5), 4, 60, 400, false},
      {0, false, Picker(1, 10), 24, 600, 3600, false},    // 70 minutes modulo an hour: 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.players << " " << c.stopping << " " << c.minimumUp / S << " " << c.perDay
                                    << " " << c.longest << " " << c.uptimeSeconds);
    EXPECT_EQ(hw::ShouldRestartEarly(c.players, c.stopping, c.minimumUp, c.perDay, c.longest, c.uptimeSeconds * S),
              c.early);
  }
}

TEST(RestartScheduleTest, DurationText) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, ""},
      {1, "1 second"},
      {59, "59 seconds"},
      {60, "1 minute"},
      {61, "1 minute, 1 second"},
      {120, "2 minutes"},
      {3600, "1 hour"},
      {3725, "1 hour, 2 minutes, 5 seconds"},
      {7260, "2 hours, 1 minute"},
      {16200, "4 hours, 30 minutes"},
      {86400, "1 day"},
      {86401, "1 day, 1 second"},
      {90061, "1 day, 1 hour, 1 minute, 1 second"},
      {2 * 86400 + 2 * 3600 + 2 * 60 + 2, "2 days, 2 hours, 2 minutes, 2 seconds"},
      {400 * 86400, "400 days"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(hw::DurationText(seconds), text) << seconds;
}

}  // namespace
