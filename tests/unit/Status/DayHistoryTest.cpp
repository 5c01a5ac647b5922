// The last day's ring: exactly the last 1440 minutes in order, one sample a minute, gaps, a clock
// set back, and the restarts and crashes of the day (bounded, older ones dropped).
#include <gtest/gtest.h>

#include <type_traits>

#include "Tools/Hostwarden/Status/DayHistory.h"

namespace {

using hw::DayEventKind;
using hw::DayHistory;
using hw::DaySample;

constexpr std::int64_t kStart = 1'750'000'000;  // 40 seconds into its minute
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kDay = 86'400;

// Its memory is the object itself: nothing on the heap, nothing that grows.
static_assert(std::is_trivially_copyable_v<DayHistory>);
static_assert(sizeof(DayHistory) < 64 * 1024);

DaySample Players(std::uint32_t players) {
  DaySample s;
  s.players = players;
  return s;
}

TEST(DayHistoryTest, KeepsExactlyTheLastDayOfMinutesOldestFirst) {
  DayHistory h;
  EXPECT_TRUE(h.Empty());
  EXPECT_EQ(h.At(0), nullptr);
  // Two laps of the ring and a bit: the ring wraps more than once.
  const std::uint32_t total = 2 * DayHistory::kSamples + 17;
  for (std::uint32_t i = 0; i < total; ++i) {
    ASSERT_TRUE(h.AddSample(kStart + i * kMinute, Players(i)));
    ASSERT_EQ(h.Size(), std::min<std::size_t>(i + 1, DayHistory::kSamples));
  }
  ASSERT_EQ(h.Size(), 1440u);
  for (std::size_t i = 0; i < h.Size(); ++i) {
    const DaySample* s = h.At(i);
    ASSERT_NE(s, nullptr) << i;
    ASSERT_EQ(s->players, total - 1440 + i) << i;
  }
  EXPECT_EQ(h.At(1440), nullptr);
  const std::int64_t newestMinute = (kStart + (total - 1) * kMinute) / kMinute * kMinute;
  EXPECT_EQ(h.LastMinute(), newestMinute);
  EXPECT_EQ(h.MinuteTime(1439), newestMinute);
  EXPECT_EQ(h.MinuteTime(0), newestMinute - 1439 * kMinute);
}

TEST(DayHistoryTest, OneSampleAMinute) {
  DayHistory h;
  EXPECT_TRUE(h.WantsSample(kStart));
  ASSERT_TRUE(h.AddSample(kStart, Players(1)));
  EXPECT_FALSE(h.WantsSample(kStart + 19));  // 59 seconds into the same minute
  EXPECT_FALSE(h.AddSample(kStart + 19, Players(2)));
  EXPECT_EQ(h.At(0)->players, 1u) << "the minute keeps its first sample";
  EXPECT_TRUE(h.WantsSample(kStart + 20));  // the next minute
  ASSERT_TRUE(h.AddSample(kStart + 20, Players(3)));
  EXPECT_EQ(h.Size(), 2u);
}

TEST(DayHistoryTest, MinutesWithoutASampleStayGaps) {
  DayHistory h;
  ASSERT_TRUE(h.AddSample(kStart, Players(1)));
  ASSERT_TRUE(h.AddSample(kStart + 4 * kMinute, Players(2)));
  ASSERT_EQ(h.Size(), 5u);
  EXPECT_EQ(h.At(0)->players, 1u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(h.At(i), nullptr) << i;
  EXPECT_EQ(h.At(4)->players, 2u);

  // Away for more than a day: nothing before stays.
  ASSERT_TRUE(h.AddSample(kStart + 4 * kMinute + kDay, Players(3)));
  ASSERT_EQ(h.Size(), 1u);
  EXPECT_EQ(h.At(0)->players, 3u);
  // Exactly one day less a minute later: the old sample is the day's first minute still.
  DayHistory edge;
  ASSERT_TRUE(edge.AddSample(kStart, Players(1)));
  ASSERT_TRUE(edge.AddSample(kStart + kDay - kMinute, Players(2)));
  ASSERT_EQ(edge.Size(), 1440u);
  EXPECT_EQ(edge.At(0)->players, 1u);
}

TEST(DayHistoryTest, AClockSetBackStartsTheDayAfresh) {
  DayHistory h;
  ASSERT_TRUE(h.AddSample(kStart, Players(1)));
  ASSERT_TRUE(h.AddSample(kStart + kMinute, Players(2)));
  h.AddEvent(kStart + kMinute, DayEventKind::Crash);
  ASSERT_TRUE(h.AddSample(kStart - 3600, Players(9)));
  ASSERT_EQ(h.Size(), 1u);
  EXPECT_EQ(h.At(0)->players, 9u);
  EXPECT_EQ(h.EventCount(), 0u);
}

TEST(DayHistoryTest, EventsOfTheLastDayOnlyInTimeOrder) {
  DayHistory h;
  ASSERT_TRUE(h.AddSample(kStart, Players(0)));
  h.AddEvent(kStart + 10, DayEventKind::Restart);
  h.AddEvent(kStart + 5, DayEventKind::Crash);  // reported late: still in order
  h.AddEvent(kStart + 20, DayEventKind::Crash);
  ASSERT_EQ(h.EventCount(), 3u);
  EXPECT_EQ(h.EventAt(0).time, kStart + 5);
  EXPECT_EQ(h.EventAt(0).kind, DayEventKind::Crash);
  EXPECT_EQ(h.EventAt(1).kind, DayEventKind::Restart);

  // The day moves on with the samples: an event exactly 24 hours old is out, one a second
  // younger stays.
  ASSERT_TRUE(h.AddSample(kStart + 10 + kDay, Players(0)));
  ASSERT_EQ(h.EventCount(), 1u);
  EXPECT_EQ(h.EventAt(0).time, kStart + 20);
  // An event older than the day is not taken.
  h.AddEvent(kStart, DayEventKind::Restart);
  EXPECT_EQ(h.EventCount(), 1u);
}

TEST(DayHistoryTest, AFullEventListKeepsTheNewest) {
  DayHistory h;
  const std::size_t added = 3 * DayHistory::kMostEvents + 5;
  for (std::size_t i = 0; i < added; ++i)
    h.AddEvent(kStart + static_cast<std::int64_t>(i), i % 2 ? DayEventKind::Crash : DayEventKind::Restart);
  ASSERT_EQ(h.EventCount(), DayHistory::kMostEvents);
  for (std::size_t i = 0; i < h.EventCount(); ++i)
    ASSERT_EQ(h.EventAt(i).time, kStart + static_cast<std::int64_t>(added - DayHistory::kMostEvents + i)) << i;
  // One older than every kept event is not taken in place of a newer one.
  h.AddEvent(kStart, DayEventKind::Crash);
  EXPECT_EQ(h.EventAt(0).time, kStart + static_cast<std::int64_t>(added - DayHistory::kMostEvents));
}

}  // namespace
