#pragma once
// Log lines that outside clients cause (refused paths, oversized requests, wrong passwords ...)
// are limited per kind: the first line of a kind is written, the following ones within the
// interval are only counted, and the next line written after it tells how many were left out.
// A flood of bad requests thus writes a handful of lines, not one per request. Any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace kv {

class LogThrottle {
 public:
  explicit LogThrottle(std::int64_t intervalMs) : m_IntervalMs(intervalMs) {}

  // Whether a line of `kind` may be written at `nowMs` (a steady clock's milliseconds). When it
  // may, `leftOut` is the number of lines of that kind left out since the last one written.
  bool Allow(std::string_view kind, std::int64_t nowMs, std::uint64_t& leftOut);

  // `message`, followed by the number left out when there were any.
  static std::string WithLeftOut(const std::string& message, std::uint64_t leftOut);

 private:
  struct Kind {
    std::int64_t lastWrittenMs = 0;
    std::uint64_t leftOut = 0;
  };
  const std::int64_t m_IntervalMs;
  std::mutex m_Lock;
  std::map<std::string, Kind, std::less<>> m_Kinds;
};

}  // namespace kv
