/*
 * Turns clock readings, picker values and uptimes into the next restart slot, its warning times
 * and a status text. ComputeRestartSchedule reduces both the base time and the local time to
 * seconds within one restart period, so their difference is the wait until the next slot. That
 * wait is then added to the UTC time, and the warnings are counted back from the result. Nothing
 * is kept between calls.
 */
#include "Tools/Hostwarden/Notices/RestartSchedule.h"

#include <algorithm>

namespace hw {

namespace {
constexpr std::int64_t kSecondsPerDay = 86'400;
}

std::int64_t RestartPeriodSeconds(int restartsPerDay) {
  if (restartsPerDay <= 0) return kSecondsPerDay;
  // More than 86400 restarts a day would divide to 0, and SecondsModulo would then divide by zero.
  return std::max<std::int64_t>(1, kSecondsPerDay / restartsPerDay);
}

std::int64_t SecondsModulo(std::uint64_t time, std::int64_t period) {
  return static_cast<std::int64_t>((time / kv::kTicksPerSecond) % static_cast<std::uint64_t>(period));
}

RestartSchedule ComputeRestartSchedule(const RestartScheduleInputs& in) {
  RestartSchedule out;
  const bool delayed = in.delayedRestartUtc != 0;
  int n = in.restartsPerDay;
  if ((!in.autoRestartEnabled || n <= 0) && !delayed) {
    out.statusText = "Auto restart disabled";
    return out;
  }
  if (!in.serverRunning) return out;

  std::uint64_t base = in.baseTime;
  // A delayed restart replaces the base time and uses a whole-day period, so its time of day is
  // not folded into a shorter slot.
  if (delayed) {
    base = in.delayedRestartLocal;
    n = 1;
  }
  const std::int64_t period = RestartPeriodSeconds(n);
  const std::int64_t minimumUp = SecondsModulo(in.minimumUpTime, period);
  std::int64_t wait = SecondsModulo(base, period) - SecondsModulo(in.nowLocal, period);
  // With 4 restarts a day the period is 21600: base 03:00 gives 10800, now 10:00 gives 14400, and
  // -3600 becomes 18000, which is 15:00.
  if (wait < 0) wait += period;
  out.secondsComputed = true;
  out.secondsToNextRestart = wait;

  const auto uptime = static_cast<std::int64_t>(in.serverUptime / kv::kTicksPerSecond);
  // The minimum is compared with the uptime the server will have at the slot, not its uptime now;
  // a delayed restart ignores it.
  if (delayed || wait + uptime >= minimumUp) {
    out.statusText = "Restart in " + DurationText(static_cast<std::uint64_t>(wait));
    out.nextRestartTime = in.nowUtc + static_cast<kv::DateTime>(wait) * kv::kTicksPerSecond;
    for (std::size_t i = 0; i < out.warningTimes.size(); ++i)
      out.warningTimes[i] = out.nextRestartTime -
                            static_cast<kv::DateTime>(SecondsModulo(in.warningDelays[i], period)) * kv::kTicksPerSecond;
  } else {
    out.statusText = "Skipping today's auto-restart";
  }
  return out;
}

std::int64_t LongestWarningDelay(const std::array<std::uint64_t, 3>& delays) {
  std::int64_t longest = 0;
  for (std::uint64_t d : delays) longest = std::max(longest, SecondsModulo(d, kSecondsPerDay));
  return longest;
}

bool ShouldRestartEarly(std::uint32_t playerCount, bool shuttingDown, std::uint64_t minimumUpTime,
                        int restartsPerDay, std::int64_t longestWarningDelaySeconds,
                        std::uint64_t serverUptime) {
  // Delays up to 150 seconds leave the 300-second floor in force; 600 gives 1200.
  const std::int64_t threshold = std::max<std::int64_t>(2 * longestWarningDelaySeconds, 300);
  const std::int64_t minimumUp = SecondsModulo(minimumUpTime, RestartPeriodSeconds(restartsPerDay));
  const auto uptime = static_cast<std::int64_t>(serverUptime / kv::kTicksPerSecond);
  return playerCount == 0 && !shuttingDown && minimumUp > threshold && uptime > threshold;
}

std::string DurationText(std::uint64_t seconds) {
  struct Unit {
    std::uint64_t size;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{86'400, "day"}, {3'600, "hour"}, {60, "minute"}, {1, "second"}};
  std::string text;
  for (const Unit& unit : kUnits) {
    const std::uint64_t count = seconds / unit.size;
    // The remainder passes to the next smaller unit: 90061 gives "1 day, 1 hour, 1 minute, 1
    // second", and 0 gives empty text.
    seconds %= unit.size;
    if (count == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
  }
  return text;
}

kv::DateTime LocalWallClock(kv::DateTime utc) { return kv::FromUtcCalendar(kv::ToLocalCalendar(utc)); }

}  // namespace hw
