// Durations and byte sizes as text.
#include "Tools/Hostwarden/SystemInfo/SystemFormat.h"

#include <fmt/format.h>

#include <array>

namespace hw {

namespace {

struct DurationUnit {
  std::uint64_t ticks;  // one unit in 100-ns ticks
  int number;           // the precision that names it (0: months, always shown)
  const char* singular;
  const char* plural;
};

constexpr std::uint64_t kMicrosecondTicks = 10;
constexpr std::uint64_t kMillisecondTicks = 1000 * kMicrosecondTicks;
constexpr std::uint64_t kSecondTicks = 1000 * kMillisecondTicks;
constexpr std::uint64_t kMinuteTicks = 60 * kSecondTicks;
constexpr std::uint64_t kHourTicks = 60 * kMinuteTicks;
constexpr std::uint64_t kDayTicks = 24 * kHourTicks;
constexpr std::uint64_t kWeekTicks = 7 * kDayTicks;
constexpr std::uint64_t kMonthTicks = 28 * kDayTicks;

// Largest first. Nanoseconds come last and are written separately (a tick is 100 ns).
constexpr std::array<DurationUnit, 8> kUnits{{
    {kMonthTicks, 0, "month", "months"},
    {kWeekTicks, kWeek, "week", "weeks"},
    {kDayTicks, kDay, "day", "days"},
    {kHourTicks, kHour, "hour", "hours"},
    {kMinuteTicks, kMinute, "minute", "minutes"},
    {kSecondTicks, kSecond, "second", "seconds"},
    {kMillisecondTicks, kMillisecond, "millisecond", "milliseconds"},
    {kMicrosecondTicks, kMicrosecond, "microsecond", "microseconds"},
}};

const char* LessThanText(int precision) {
  switch (precision) {
    case kNanosecond: return "a nanosecond";
    case kMicrosecond: return "a microsecond";
    case kMillisecond: return "a millisecond";
    case kSecond: return "a second";
    case kMinute: return "a minute";
    case kHour: return "an hour";
    case kDay: return "a day";
    case kWeek: return "a week";
    default: return "an hour";  // kTwoComponents: only a zero duration gets here
  }
}

}  // namespace

std::string FormatDuration(std::uint64_t ticks, int precision) {
  if (precision < kTwoComponents) precision = kTwoComponents;
  if (precision > kWeek) precision = kWeek;
  const std::size_t limit = precision == kTwoComponents ? 2 : static_cast<std::size_t>(-1);

  std::string text;
  std::size_t written = 0;
  std::uint64_t rest = ticks;
  const auto append = [&](std::uint64_t count, const char* name) {
    text += fmt::format("{}{} {}", written == 0 ? "" : ", ", count, name);
    ++written;
  };

  bool considered = true;
  for (const DurationUnit& unit : kUnits) {
    if (unit.number != 0) {
      // Weeks ignore the component limit; days and every smaller unit respect it.
      considered = precision <= unit.number && (unit.number == kWeek || written < limit);
    }
    if (!considered) break;
    const std::uint64_t count = rest / unit.ticks;
    if (count != 0) append(count, count == 1 ? unit.singular : unit.plural);
    rest %= unit.ticks;
  }
  if (considered && precision <= kNanosecond && written < limit && rest != 0) append(rest * 100, "nanoseconds");

  if (written == 0) return std::string("less than ") + LessThanText(precision);
  return text;
}

std::string ElapsedText(std::uint64_t ticks) {
  // Two components at most; unlike the status bar's durations, nothing to show is sub-nanosecond.
  return ticks == 0 ? std::string("less than a nanosecond") : FormatDuration(ticks, kTwoComponents);
}

std::string FormatByteSize(std::uint64_t bytes) {
  constexpr std::array<const char*, 6> kNames{"B", "KB", "MB", "GB", "TB", "PB"};
  std::size_t unit = 0;
  while (unit + 1 < kNames.size() && bytes >= (std::uint64_t{1} << (10 * (unit + 1)))) ++unit;
  const double value = static_cast<double>(bytes) / static_cast<double>(std::uint64_t{1} << (10 * unit));
  return fmt::format("{:.2f}{}", value, kNames[unit]);
}

}  // namespace hw
