#pragma once
// The daily restart schedule as plain arithmetic: values in, values out. Times are 100-ns units
// since 1601-01-01; time pickers' values count only in whole seconds modulo the restart period.

#include <array>
#include <cstdint>
#include <string>

#include "Core/Time/Clock.h"

namespace hw {

struct RestartScheduleInputs {
  bool autoRestartEnabled = false;  // "Restart daily at"
  int restartsPerDay = 1;
  std::uint64_t baseTime = 0;       // the base time picker's value
  std::uint64_t minimumUpTime = 0;  // the minimum uptime picker's value
  std::array<std::uint64_t, 3> warningDelays{};
  bool serverRunning = false;
  std::uint64_t serverUptime = 0;  // 100-ns units
  kv::DateTime nowUtc = 0;
  kv::DateTime nowLocal = 0;  // the same moment as local wall-clock time
  // A pending delayed restart (0 = none), in UTC and as local wall-clock time.
  kv::DateTime delayedRestartUtc = 0;
  kv::DateTime delayedRestartLocal = 0;
};

struct RestartSchedule {
  std::string statusText;
  kv::DateTime nextRestartTime = 0;  // 0 = nothing scheduled
  // Seconds to the next slot, when the computation got that far (a server runs).
  bool secondsComputed = false;
  std::int64_t secondsToNextRestart = 0;
  std::array<kv::DateTime, 3> warningTimes{};  // meaningful only with a next restart
};

// Seconds between two restarts for `restartsPerDay` (whole division of a day); at least 1.
std::int64_t RestartPeriodSeconds(int restartsPerDay);

// A picker or clock value in whole seconds modulo `period`.
std::int64_t SecondsModulo(std::uint64_t time, std::int64_t period);

RestartSchedule ComputeRestartSchedule(const RestartScheduleInputs& in);

// The largest of the delays in whole seconds modulo a day.
std::int64_t LongestWarningDelay(const std::array<std::uint64_t, 3>& delays);

// Whether a warning moment restarts the server at once instead of warning: nobody connected,
// the server not stopping, and both the minimum uptime (modulo the restart period) and the
// server's uptime past the larger of twice the longest warning delay and five minutes.
bool ShouldRestartEarly(std::uint32_t playerCount, bool shuttingDown, std::uint64_t minimumUpTime,
                        int restartsPerDay, std::int64_t longestWarningDelaySeconds,
                        std::uint64_t serverUptime);

// "1 hour, 2 minutes, 5 seconds": days, hours, minutes, seconds, each only when not zero.
std::string DurationText(std::uint64_t seconds);

// Wall-clock local time of a UTC time, in the same units (through the program's clock zone rules).
kv::DateTime LocalWallClock(kv::DateTime utc);

}  // namespace hw
