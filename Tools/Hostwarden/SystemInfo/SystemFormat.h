#pragma once
// Texts for durations and byte sizes, as the status bar and the status page show them. Pure:
// values in, text out.

#include <cstdint>
#include <string>

namespace hw {

// The smallest unit FormatDuration shows. kTwoComponents shows every unit down to nanoseconds
// but at most two components (after months and weeks, which are always shown when not zero).
enum DurationPrecision : int {
  kTwoComponents = 0,
  kNanosecond = 1,
  kMicrosecond = 2,
  kMillisecond = 3,
  kSecond = 4,
  kMinute = 5,
  kHour = 6,
  kDay = 7,
  kWeek = 8,
};

// A duration in 100-ns ticks as "1 month, 1 day", "1 minute, 30 seconds", ..., down to the unit
// named by `precision` (a month counts 28 days). Nothing to show gives "less than a second" and
// the like. A precision above kWeek counts as kWeek, below 0 as kTwoComponents.
std::string FormatDuration(std::uint64_t ticks, int precision);

// How long something lasted, for log lines and the hang note: the two largest non-zero units
// ("1 minute, 35 seconds"); a zero duration reads "less than a nanosecond".
std::string ElapsedText(std::uint64_t ticks);

// A byte count with two decimals directly followed by its unit: "512.00B", "1.50KB", "3.00GB"
// (binary units: B, KB, MB, GB, TB, PB).
std::string FormatByteSize(std::uint64_t bytes);

}  // namespace hw
