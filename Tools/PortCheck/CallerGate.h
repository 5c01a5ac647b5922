#pragma once
// Who may have a port checked now: one check at a time per caller address, and at most a number
// of checks per caller in a sliding window of time. Bounded: callers without a check in the
// window are forgotten, and past a cap of remembered callers new ones are turned away.
// Thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace portcheck {

class CallerGate {
 public:
  struct Limits {
    std::size_t checksPerWindow = 10;
    std::int64_t windowMs = 60'000;
    std::size_t maxCallers = 100'000;
  };
  // Milliseconds of a steady clock; the system's steady clock unless given.
  using Clock = std::function<std::int64_t()>;

  enum class Admission {
    Admitted,     // the check may run; End must follow
    Busy,         // a check for this caller is running
    RateLimited,  // the caller had its checks of the window
    Full,         // too many callers are remembered
  };

  explicit CallerGate(Limits limits, Clock clock = {});

  Admission Begin(std::uint32_t caller);
  void End(std::uint32_t caller);
  // Milliseconds until a rate-limited caller may try again (0 when it may now).
  std::int64_t RetryAfterMs(std::uint32_t caller);
  // True once per run of refusals of a caller (so a flood logs one line, not one per request).
  bool FirstRefusal(std::uint32_t caller);

  std::size_t RememberedCallers() const;
  const Limits& GetLimits() const { return m_Limits; }

 private:
  struct Caller {
    std::vector<std::int64_t> starts;  // of the checks in the window, oldest first
    bool busy = false;
    bool refusalLogged = false;
  };
  void Forget(Caller& caller, std::int64_t now) const;
  void Prune(std::int64_t now);

  const Limits m_Limits;
  const Clock m_Clock;
  mutable std::mutex m_Lock;
  std::unordered_map<std::uint32_t, Caller> m_Callers;
  std::size_t m_PruneAt = 1024;  // the number of callers at which idle ones are next dropped
  std::int64_t m_LastPrune = 0;
};

}  // namespace portcheck
