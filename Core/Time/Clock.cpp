/*
 * Supplies the current time and converts tick counts to and from Unix seconds and calendar fields.
 * UTC conversions use day arithmetic of their own, while local ones go through the C library's
 * time zone functions. Both kinds work in whole Unix seconds and carry the milliseconds
 * separately. The replaceable time source is shared by all threads and guarded by a mutex.
 */
#include "Core/Time/Clock.h"

#include <ctime>
#include <mutex>

#include "Core/System.h"

namespace kv {

namespace {
class SystemClockImpl final : public Clock {
 public:
  // The kv:: qualifier avoids a call to itself and means a source set for testing shows through
  // SystemClock() as well.
  DateTime NowUtc() const override { return kv::NowUtc(); }
};
}  // namespace

const Clock& SystemClock() {
  static const SystemClockImpl clock;
  return clock;
}


namespace {
std::mutex g_ClockLock;
std::function<DateTime()> g_ClockSource;

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end: 1970-01-01 becomes year 1969,
  // day 306, which gives era 4, day 135080 within it, and a result of 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}
}  // namespace

DateTime NowUtc() {
  {
    std::lock_guard<std::mutex> lock(g_ClockLock);
    // The source runs under the lock, so it must not call NowUtc or SetClockForTesting itself.
    if (g_ClockSource) return g_ClockSource();
  }
  return sys::GetSystemTimeUtc();
}

void SetClockForTesting(std::function<DateTime()> source) {
  std::lock_guard<std::mutex> lock(g_ClockLock);
  g_ClockSource = std::move(source);
}

DateTime FromUnixSeconds(std::int64_t seconds) {
  return static_cast<DateTime>(seconds + static_cast<std::int64_t>(kUnixEpochOffsetSeconds)) *
         kTicksPerSecond;
}

std::int64_t ToUnixSeconds(DateTime time) {
  return static_cast<std::int64_t>(time / kTicksPerSecond) -
         static_cast<std::int64_t>(kUnixEpochOffsetSeconds);
}

CalendarTime ToUtcCalendar(DateTime time) {
  CalendarTime c;
  const std::int64_t totalSeconds = static_cast<std::int64_t>(time / kTicksPerSecond);
  const std::int64_t unixSeconds = totalSeconds - static_cast<std::int64_t>(kUnixEpochOffsetSeconds);
  std::int64_t days = unixSeconds / 86400;
  std::int64_t rem = unixSeconds % 86400;
  // Division truncates toward zero, so times before 1970 need a step back: -1 second gives day 0,
  // remainder -1, corrected to day -1 and 86399, or 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  c.millisecond = static_cast<int>(time / kTicksPerMillisecond % 1000);
  // Adding 11 keeps the sum positive for negative days and puts day 0 at 4; day -1 gives 10 % 7 =
  // 3, a Wednesday.
  c.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return c;
}

// Ignores dayOfWeek, which follows from the date.
DateTime FromUtcCalendar(const CalendarTime& c) {
  const std::int64_t days = DaysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
  const std::int64_t seconds = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  return FromUnixSeconds(seconds) + static_cast<DateTime>(c.millisecond) * kTicksPerMillisecond;
}

CalendarTime ToLocalCalendar(DateTime utc) {
  const std::time_t t = static_cast<std::time_t>(ToUnixSeconds(utc));
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  CalendarTime c;
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  // time_t has dropped the fraction of a second, so it is read from the ticks again.
  c.millisecond = static_cast<int>(utc / kTicksPerMillisecond % 1000);
  c.dayOfWeek = tm.tm_wday;
  return c;
}

DateTime LocalCalendarToUtc(const CalendarTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  // A negative value makes mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return FromUnixSeconds(static_cast<std::int64_t>(t)) +
         static_cast<DateTime>(local.millisecond) * kTicksPerMillisecond;
}

}  // namespace kv
