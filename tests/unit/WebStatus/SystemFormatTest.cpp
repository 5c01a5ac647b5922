// Durations and byte sizes as the status bar and the status page show them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Tools/Hostwarden/SystemInfo/SystemFormat.h"

namespace {

// Durations are counted in ticks of 100 ns, ten to a microsecond; the larger units build on this
// one.
constexpr std::uint64_t kUs = 10;
constexpr std::uint64_t kMs = 1000 * kUs;
constexpr std::uint64_t kS = 1000 * kMs;
constexpr std::uint64_t kMin = 60 * kS;
constexpr std::uint64_t kH = 60 * kMin;
constexpr std::uint64_t kD = 24 * kH;
constexpr std::uint64_t kW = 7 * kD;
// A month is exactly four weeks here, not a calendar month. After months are taken out, at most
// three weeks can remain.
constexpr std::uint64_t kMonth = 28 * kD;

// The precision is a plain int, so that the tables can also pass values outside the named range,
// such as 12 and -3.
struct DurationCase {
  std::uint64_t ticks;
  int precision;
  const char* text;
};

TEST(FormatDurationTest, EveryPrecision) {
  // 1 month, 2 weeks, 3 days, 4 hours, 5 minutes, 6 seconds, 7 ms, 8 us and 900 ns.
  const std::uint64_t all = kMonth + 2 * kW + 3 * kD + 4 * kH + 5 * kMin + 6 * kS + 7 * kMs + 8 * kUs + 9;
  // The nine ticks at the end of "all" are 900 ns, shown only at the finest precision. Coarser
  // ones cut off and do not round: at kWeek the remaining 3 days and more are dropped. With two
  // components an empty unit uses up no place, so 2 minutes, 3 ms and one tick skips the seconds,
  // shows the milliseconds and drops the last 100 ns.
  const DurationCase cases[] = {
      {all, hw::kWeek, "1 month, 2 weeks"},
      {all, hw::kDay, "1 month, 2 weeks, 3 days"},
      {all, hw::kHour, "1 month, 2 weeks, 3 days, 4 hours"},
      {all, hw::kMinute, "1 month, 2 weeks, 3 days, 4 hours, 5 minutes"},
      {all, hw::kSecond, "1 month, 2 weeks, 3 days, 4 hours, 5 minutes, 6 seconds"},
      {all, hw::kMillisecond, "1 month, 2 weeks, 3 days, 4 hours, 5 minutes, 6 seconds, 7 milliseconds"},
      {all, hw::kMicrosecond,
       "1 month, 2 weeks, 3 days, 4 hours, 5 minutes, 6 seconds, 7 milliseconds, 8 microseconds"},
      {all, hw::kNanosecond,
       "1 month, 2 weeks, 3 days, 4 hours, 5 minutes, 6 seconds, 7 milliseconds, 8 microseconds, 900 nanoseconds"},
      // Two components at most, but months and weeks do not count against the limit's check.
      {all, hw::kTwoComponents, "1 month, 2 weeks"},
      {3 * kD + 4 * kH + 5 * kMin, hw::kTwoComponents, "3 days, 4 hours"},
      {2 * kMin + 3 * kMs + 1, hw::kTwoComponents, "2 minutes, 3 milliseconds"},
      {5 * kUs + 3, hw::kTwoComponents, "5 microseconds, 300 nanoseconds"},
      // Zero units are skipped; a gap does not end the text.
      {kD + 30 * kS, hw::kSecond, "1 day, 30 seconds"},
  };
  for (const DurationCase& c : cases) {
    // Many rows share the same ticks, so the trace names the precision as well.
    SCOPED_TRACE(std::to_string(c.ticks) + " at " + std::to_string(c.precision));
    EXPECT_EQ(hw::FormatDuration(c.ticks, c.precision), c.text);
  }
}

TEST(FormatDurationTest, EdgeCasesAndSingulars) {
  // 29 days are 28 + 1, hence one month and one day. 4 * kS / 10 multiplies first and gives 0.4
  // seconds, below the precision asked for. One tick is 100 ns, so a nanosecond count is a
  // multiple of 100 and never needs the singular.
  const DurationCase cases[] = {
      {90 * kS, hw::kSecond, "1 minute, 30 seconds"},
      {29 * kD, hw::kSecond, "1 month, 1 day"},
      {29 * kD, hw::kTwoComponents, "1 month, 1 day"},
      {4 * kS / 10, hw::kSecond, "less than a second"},
      {kH + 2 * kMin + 3 * kS, hw::kTwoComponents, "1 hour, 2 minutes"},
      {kW + kD + kH + kMin + kS, hw::kSecond, "1 week, 1 day, 1 hour, 1 minute, 1 second"},
      {2 * kMonth, hw::kWeek, "2 months"},
      {1, hw::kNanosecond, "100 nanoseconds"},  // always the plural
      {kMs + kUs, hw::kMicrosecond, "1 millisecond, 1 microsecond"},
  };
  for (const DurationCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hw::FormatDuration(c.ticks, c.precision), c.text);
  }
}

TEST(FormatDurationTest, NothingToShow) {
  // Most rows lie one tick below the unit asked for, the largest value that still has nothing to
  // show. The text names that unit, except that two components have no unit of their own and fall
  // back to the hour.
  const DurationCase cases[] = {
      {0, hw::kTwoComponents, "less than an hour"},
      {0, hw::kNanosecond, "less than a nanosecond"},
      {9, hw::kMicrosecond, "less than a microsecond"},
      {kMs - 1, hw::kMillisecond, "less than a millisecond"},
      {kS - 1, hw::kSecond, "less than a second"},
      {kMin - 1, hw::kMinute, "less than a minute"},
      {kH - 1, hw::kHour, "less than an hour"},
      {kD - 1, hw::kDay, "less than a day"},
      {kW - 1, hw::kWeek, "less than a week"},
      // Out of range: above a week counts as weeks, below zero as two components.
      {kW, 12, "1 week"},
      {kH + kMin + kS, -3, "1 hour, 1 minute"},
  };
  for (const DurationCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hw::FormatDuration(c.ticks, c.precision), c.text);
  }
}

TEST(FormatDurationTest, LargestDurationDoesNotOverflow) {
  // All bits set is 2^64 - 1 ticks. Divided by the 24192000000000 ticks of a month this gives
  // 762514, and the last digit, 5, leaves the 500 nanoseconds. A signed or narrower step on the
  // way would spoil either end.
  const std::string text = hw::FormatDuration(~std::uint64_t{0}, hw::kNanosecond);
  EXPECT_EQ(text.rfind("762514 months, ", 0), 0u) << text;
  EXPECT_NE(text.find("500 nanoseconds"), std::string::npos) << text;
}

TEST(FormatByteSizeTest, UnitsAndBoundaries) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // As a 64-bit value it keeps the products below from overflowing; K to the sixth power is 2^60,
  // far beyond a 32-bit int.
  const std::uint64_t K = 1024;
  // The unit is chosen from the exact byte count before rounding: 1048575 is still below a
  // megabyte, and 1023.999 then rounds to 1024.00KB. Petabytes are the last unit, so the largest
  // input, 2^64 - 1, comes out as 2^14 = 16384 of them.
  const Case cases[] = {
      {0, "0.00B"},
      {512, "512.00B"},
      {1023, "1023.00B"},
      {1024, "1.00KB"},
      {1536, "1.50KB"},
      {K * K - 1, "1024.00KB"},  // rounds to two decimals within the smaller unit
      {K * K, "1.00MB"},
      {K * K * K - 1, "1024.00MB"},
      {K * K * K, "1.00GB"},
      {3221225472ULL, "3.00GB"},
      {K * K * K * K, "1.00TB"},
      {K * K * K * K * K, "1.00PB"},
      {K * K * K * K * K * K, "1024.00PB"},  // nothing above petabytes
      {~std::uint64_t{0}, "16384.00PB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(hw::FormatByteSize(c.bytes), c.text);
  }
}

}  // namespace
