// The restart schedule on the program object: the schedule read from the window's restart
// controls, warnings sent once each in their second, the early restart, the hourglass button's
// delayed restart and its cancellation. A settable clock drives it second by second; local
// times go through the program's own local-time conversion, so any time zone gives the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Time/Clock.h"
#include "IoTestSupport.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Resources/Resource.h"

namespace {

namespace win32 = kv::win32;
constexpr std::uint64_t S = kv::kTicksPerSecond;

std::uint64_t Picker(int h, int m, int s = 0) { return static_cast<std::uint64_t>(h * 3600 + m * 60 + s) * S; }

// UTC of a local wall-clock time on an ordinary summer day.
kv::DateTime Local(int h, int m, int s = 0) {
  kv::CalendarTime c;
  c.year = 2026;
  c.month = 6;
  c.day = 15;
  c.hour = h;
  c.minute = m;
  c.second = s;
  return kv::LocalCalendarToUtc(c);
}

// What went to the players, and when (local wall clock, "HH:MM:SS").
struct Sent {
  std::string at;
  std::string text;
  bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Sent& s) { return out << s.at << " " << s.text; }

std::string ClockText(kv::DateTime utc) {
  const kv::CalendarTime c = kv::ToLocalCalendar(utc);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return text;
}

class RestartSchedulerTest : public ::testing::Test {
 protected:
  RestartSchedulerTest() {
    auto controls = std::make_unique<win32::MemoryDialogControls>();
    m_Controls = controls.get();
    hw.SetControls(std::move(controls));
    kv::SetClockForTesting([this] { return now; });
    hw.m_RestartNoticeSender = [this](const std::string& text) {
      sent.push_back({ClockText(now), text});
      return true;
    };
    hw.m_RestartRequester = [this] {
      restarts.push_back(ClockText(now));
      hw.m_ShuttingDown = true;
    };
    // Restart daily at 06:00, four times a day, minimum uptime 02:00; warnings 10, 5 and 2
    // minutes ahead. Saved and shown alike.
    m_Controls->SetChecked(IDC_RESTART_DAILY, true);
    m_Controls->SetText(IDC_RESTARTS_PER_DAY, "4");
    m_Controls->SetTime(IDC_RESTART_TIME, Picker(6, 0));
    m_Controls->SetTime(IDC_MINIMUM_UPTIME, Picker(2, 0));
    hw.m_AutoRestartEnabled = true;
    hw.m_AutoRestartsPerDay = 4;
    hw.m_AutoRestartTime = Picker(6, 0);
    hw.m_AutoRestartMinimumUpTime = Picker(2, 0);
    SetWarningDelays(10, 5, 2);
    hw.m_WarningMessage = {"Restart in 10 minutes", "Restart in 5 minutes", "Restart in 2 minutes"};
    hw.m_ServerProcessId = 4242;
    hw.m_PlayerCount = 3;
    StartServerAt(Local(8, 0));
  }
  ~RestartSchedulerTest() override { kv::SetClockForTesting({}); }

  void SetWarningDelays(int a, int b, int c) {
    const int ids[] = {IDC_WARNING_DELAY_1, IDC_WARNING_DELAY_2, IDC_WARNING_DELAY_3};
    const int minutes[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
      m_Controls->SetTime(ids[i], Picker(0, minutes[i]));
      hw.m_WarningDelay[static_cast<std::size_t>(i)] = Picker(0, minutes[i]);
    }
  }
  void StartServerAt(kv::DateTime start) { m_ServerStart = start; }

  // One second of the window's timers as the program runs them: the uptime from the poll, the
  // refresh every five seconds, the restart step while the server runs and is not stopping.
  void Second() {
    hw.m_ServerUptime = hw.m_ServerProcessId != 0 ? (now - m_ServerStart) / S * S : 0;
    if (m_Seconds++ % 5 == 0) {
      hw.CancelDelayedRestartUnlessRunning();
      hw.ComputeRestartSchedule();
    }
    if (hw.m_ServerProcessId != 0 && !hw.m_ShuttingDown) hw.RestartStep();
    now += S;
  }
  void RunUntil(kv::DateTime end) {
    while (now <= end) Second();
  }

  hwtest::LogCapture log;
  Hostwarden hw;
  win32::MemoryDialogControls* m_Controls = nullptr;
  kv::DateTime now = Local(17, 40);
  kv::DateTime m_ServerStart = 0;
  std::uint64_t m_Seconds = 0;
  std::vector<Sent> sent;
  std::vector<std::string> restarts;
};

TEST_F(RestartSchedulerTest, ShowsTheCountdownFromTheWindowsControls) {
  now = Local(13, 30);
  hw.ComputeRestartSchedule();
  EXPECT_EQ(hw.m_RestartStatusText, "Restart in 4 hours, 30 minutes");
  EXPECT_EQ(hw.m_SecondsToNextRestart, 16200);
  EXPECT_EQ(hw.m_NextRestartTime, Local(18, 0));
  EXPECT_EQ(hw.m_WarningTimes[0], Local(17, 50));

  // An unsaved change in the window counts at once.
  m_Controls->SetText(IDC_RESTARTS_PER_DAY, "24");
  hw.ComputeRestartSchedule();
  EXPECT_EQ(hw.m_RestartStatusText, "Restart in 30 minutes");

  for (const char* perDay : {"0", "", "none", "-1"}) {
    m_Controls->SetText(IDC_RESTARTS_PER_DAY, perDay);
    hw.ComputeRestartSchedule();
    EXPECT_EQ(hw.m_RestartStatusText, "Auto restart disabled") << perDay;
    EXPECT_EQ(hw.m_NextRestartTime, 0u);
  }
  m_Controls->SetText(IDC_RESTARTS_PER_DAY, "4");
  m_Controls->SetChecked(IDC_RESTART_DAILY, false);
  hw.ComputeRestartSchedule();
  EXPECT_EQ(hw.m_RestartStatusText, "Auto restart disabled");

  m_Controls->SetChecked(IDC_RESTART_DAILY, true);
  hw.m_ServerProcessId = 0;
  hw.ComputeRestartSchedule();
  EXPECT_EQ(hw.m_RestartStatusText, "");
  EXPECT_EQ(hw.m_NextRestartTime, 0u);
  EXPECT_EQ(hw.m_SecondsToNextRestart, 1800);  // the last computed slot stays for the update check
}

TEST_F(RestartSchedulerTest, SkipsTodaysRestartUntilTheSlotHasPassed) {
  m_Controls->SetText(IDC_RESTARTS_PER_DAY, "1");
  StartServerAt(Local(5, 0));
  now = Local(5, 30);
  RunUntil(Local(5, 59, 59));
  EXPECT_EQ(hw.m_RestartStatusText, "Skipping today's auto-restart");
  EXPECT_TRUE(restarts.empty());
  RunUntil(Local(6, 0, 5));
  EXPECT_EQ(hw.m_RestartStatusText, "Restart in 23 hours, 59 minutes, 55 seconds");
  EXPECT_TRUE(restarts.empty());
  EXPECT_TRUE(sent.empty());
}

TEST_F(RestartSchedulerTest, SendsEachWarningOnceInItsSecondThenRestarts) {
  RunUntil(Local(18, 0, 3));
  const std::vector<Sent> expected = {{"17:50:00", "Restart in 10 minutes"},
                                      {"17:55:00", "Restart in 5 minutes"},
                                      {"17:58:00", "Restart in 2 minutes"}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(restarts, std::vector<std::string>{"18:00:01"});  // the first second past 18:00
  EXPECT_EQ(hw.m_RestartReason, "Server is scheduled to automatically restart every 6 hours");
  const auto lines = log.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) { return l.message == "Starting the server auto-restart procedure..."; }),
            1);
}

TEST_F(RestartSchedulerTest, WarningsAlreadyPastWhenScheduledAreNotSent) {
  now = Local(17, 56);
  RunUntil(Local(17, 59));
  EXPECT_EQ(sent, (std::vector<Sent>{{"17:58:00", "Restart in 2 minutes"}}));
}

TEST_F(RestartSchedulerTest, RestartsEarlyAtAWarningWhenNobodyIsConnected) {
  hw.m_PlayerCount = 0;
  RunUntil(Local(17, 52));
  EXPECT_EQ(sent, (std::vector<Sent>{{"17:50:00", "No players are connected, initiating early shutdown."}}));
  EXPECT_EQ(restarts, std::vector<std::string>{"17:50:00"});
  EXPECT_EQ(hw.m_RestartReason, "No players are connected, initiating early shutdown.");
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
    sent.clear();
    restarts.clear();
    hw.m_ShuttingDown = false;
    hw.m_LastWarningCheck = 0;
    now = Local(17, 49, 55);
    hw.m_PlayerCount = c.players;
    StartServerAt(c.started);
    hw.m_AutoRestartMinimumUpTime = c.savedMinimumUp;
    m_Controls->SetTime(IDC_MINIMUM_UPTIME, Picker(0, 10));
    RunUntil(Local(17, 50, 5));
    EXPECT_EQ(sent, (std::vector<Sent>{{"17:50:00", "Restart in 10 minutes"}}));
    EXPECT_TRUE(restarts.empty());
  }
}

TEST_F(RestartSchedulerTest, HourglassRestartsAfterTheLongestWarningAndTenSeconds) {
  m_Controls->SetChecked(IDC_RESTART_DAILY, false);  // the daily schedule is off
  hw.m_AutoRestartEnabled = false;
  hw.m_RestartReason = "";
  now = Local(14, 0);
  hw.ToggleDelayedRestart();
  EXPECT_EQ(hw.m_DelayedRestartTime, Local(14, 10, 10));
  EXPECT_EQ(hw.m_RestartReason, "Manual Delayed Restart requested");
  hw.ComputeRestartSchedule();
  EXPECT_EQ(hw.m_RestartStatusText, "Restart in 10 minutes, 10 seconds");

  RunUntil(Local(14, 10, 12));
  const std::vector<Sent> expected = {{"14:00:00", "Delayed Restart requested"},
                                      {"14:00:10", "Restart in 10 minutes"},
                                      {"14:05:10", "Restart in 5 minutes"},
                                      {"14:08:10", "Restart in 2 minutes"}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(restarts, std::vector<std::string>{"14:10:11"});
  EXPECT_EQ(hw.m_RestartReason, "Manual Delayed Restart requested");  // not the daily reason

  // The next refresh sees the server stopping: the delayed restart is over.
  RunUntil(Local(14, 10, 20));
  EXPECT_EQ(hw.m_DelayedRestartTime, 0u);
  EXPECT_EQ(hw.m_RestartStatusText, "Auto restart disabled");
}

TEST_F(RestartSchedulerTest, HourglassPressedAgainAborts) {
  now = Local(14, 0);
  SetWarningDelays(2, 15, 5);  // the longest is not always the first
  hw.ToggleDelayedRestart();
  EXPECT_EQ(hw.m_DelayedRestartTime, Local(14, 15, 10));
  now = Local(14, 1);
  hw.ToggleDelayedRestart();
  EXPECT_EQ(hw.m_DelayedRestartTime, 0u);
  EXPECT_EQ(sent, (std::vector<Sent>{{"14:00:00", "Delayed Restart requested"}, {"14:01:00", "Delayed Restart aborted"}}));
  hw.ComputeRestartSchedule();
  EXPECT_EQ(hw.m_NextRestartTime, Local(18, 0));  // back on the daily schedule
}

TEST_F(RestartSchedulerTest, ADelayedRestartIsCancelledWhenTheServerStopsForAnotherReason) {
  now = Local(14, 0);
  hw.RequestDelayedRestart();
  RunUntil(Local(14, 1));
  EXPECT_NE(hw.m_DelayedRestartTime, 0u);  // kept while the server runs

  hw.m_ShuttingDown = true;  // stopped from the window
  RunUntil(Local(14, 1, 10));
  EXPECT_EQ(hw.m_DelayedRestartTime, 0u);

  hw.m_ShuttingDown = false;
  hw.RequestDelayedRestart();
  hw.m_ServerProcessId = 0;  // crashed
  RunUntil(Local(14, 1, 20));
  EXPECT_EQ(hw.m_DelayedRestartTime, 0u);
  EXPECT_TRUE(restarts.empty());
}

}  // namespace
