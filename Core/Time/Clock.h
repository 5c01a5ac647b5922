#pragma once
// One clock for the whole program: UTC now as 100-ns units since 1601-01-01 (0 = none), and
// conversions to calendar time. Tests replace the source with SetClockForTesting.

#include <cstdint>
#include <functional>

namespace kv {

using DateTime = std::uint64_t;

inline constexpr DateTime kTicksPerMillisecond = 10'000;
inline constexpr DateTime kTicksPerSecond = 10'000'000;
inline constexpr DateTime kTicksPerDay = kTicksPerSecond * 86'400;
inline constexpr std::uint64_t kUnixEpochOffsetSeconds = 11'644'473'600ULL;

struct CalendarTime {
  int year = 1601;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfWeek = 1;  // 0 = Sunday
};

// The current UTC time (the test clock when one is set).
DateTime NowUtc();

// The clock as the program's subsystems take it: handed to them, so each test sets its own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime NowUtc() const = 0;
};
// The system's clock (NowUtc above).
const Clock& SystemClock();
// A clock that stands still until it is set or advanced (tests).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(DateTime now = 0) : m_Now(now) {}
  DateTime NowUtc() const override { return m_Now; }
  void Set(DateTime now) { m_Now = now; }
  void Advance(DateTime ticks) { m_Now += ticks; }

 private:
  DateTime m_Now;
};
// Replaces the clock source; an empty function restores the system clock.
void SetClockForTesting(std::function<DateTime()> source);

DateTime FromUnixSeconds(std::int64_t seconds);
std::int64_t ToUnixSeconds(DateTime time);

CalendarTime ToUtcCalendar(DateTime time);
DateTime FromUtcCalendar(const CalendarTime& c);

// Local time, through the platform's time zone rules.
CalendarTime ToLocalCalendar(DateTime utc);
DateTime LocalCalendarToUtc(const CalendarTime& local);

// Days since 1601-01-01 of a UTC time.
inline std::uint64_t UtcDayNumber(DateTime time) { return time / kTicksPerDay; }

}  // namespace kv
