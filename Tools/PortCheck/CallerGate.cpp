// One check at a time per caller, and a rate limit per caller.
#include "Tools/PortCheck/CallerGate.h"

#include <algorithm>
#include <chrono>

namespace portcheck {

// An empty Clock would throw when called, so the steady clock stands in for it. A steady clock
// never goes back, so setting the system time neither frees nor blocks a caller.
CallerGate::CallerGate(Limits limits, Clock clock)
    : m_Limits(limits), m_Clock(clock ? std::move(clock) : Clock([] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
      })) {}

// Drops the leading starts that have left the window, up to the first one still inside. A start
// exactly windowMs old is out: with 60000, a start at 0 still counts at 59999 and no longer at
// 60000.
void CallerGate::Forget(Caller& caller, std::int64_t now) const {
  const auto kept = std::find_if(caller.starts.begin(), caller.starts.end(),
                                 [&](std::int64_t start) { return now - start < m_Limits.windowMs; });
  caller.starts.erase(caller.starts.begin(), kept);
}

// The caller must hold m_Lock. A busy caller stays even with no starts left: without its entry a
// second check could begin beside the running one.
void CallerGate::Prune(std::int64_t now) {
  for (auto it = m_Callers.begin(); it != m_Callers.end();) {
    Forget(it->second, now);
    if (!it->second.busy && it->second.starts.empty()) {
      it = m_Callers.erase(it);
    } else {
      ++it;
    }
  }
  // Pruning again only once as many callers have come again: the cost per caller stays constant.
  m_PruneAt = std::max<std::size_t>(1024, 2 * m_Callers.size());
  m_LastPrune = now;
}

CallerGate::Admission CallerGate::Begin(std::uint32_t address) {
  const std::int64_t now = m_Clock();
  std::lock_guard<std::mutex> lock(m_Lock);
  auto it = m_Callers.find(address);
  if (it == m_Callers.end()) {
    const bool full = m_Callers.size() >= m_Limits.maxCallers;
    // While full, the callers are looked through at most once a second.
    if (full ? now - m_LastPrune >= 1000 : m_Callers.size() >= m_PruneAt) Prune(now);
    // The size is read again because Prune may just have made room.
    if (m_Callers.size() >= m_Limits.maxCallers) return Admission::Full;
    it = m_Callers.emplace(address, Caller{}).first;
  }
  Caller& caller = it->second;
  if (caller.busy) return Admission::Busy;
  Forget(caller, now);
  // Refused attempts return before push_back, so they use up none of the window.
  if (caller.starts.size() >= m_Limits.checksPerWindow) return Admission::RateLimited;
  caller.busy = true;
  // An admitted check ends the run of refusals, so the next refusal is logged again.
  caller.refusalLogged = false;
  caller.starts.push_back(now);
  return Admission::Admitted;
}

// Only the busy mark goes; the start stays and counts until it leaves the window.
void CallerGate::End(std::uint32_t address) {
  std::lock_guard<std::mutex> lock(m_Lock);
  const auto it = m_Callers.find(address);
  if (it != m_Callers.end()) it->second.busy = false;
}

// With the oldest start at 10000, a window of 60000 and the clock at 45000, the answer is 25000.
std::int64_t CallerGate::RetryAfterMs(std::uint32_t address) {
  const std::int64_t now = m_Clock();
  std::lock_guard<std::mutex> lock(m_Lock);
  const auto it = m_Callers.find(address);
  if (it == m_Callers.end()) return 0;
  Forget(it->second, now);
  if (it->second.starts.size() < m_Limits.checksPerWindow) return 0;
  // The oldest check of the window leaves it then.
  return std::max<std::int64_t>(0, it->second.starts.front() + m_Limits.windowMs - now);
}

bool CallerGate::FirstRefusal(std::uint32_t address) {
  std::lock_guard<std::mutex> lock(m_Lock);
  const auto it = m_Callers.find(address);
  if (it == m_Callers.end() || it->second.refusalLogged) return false;
  it->second.refusalLogged = true;
  return true;
}

std::size_t CallerGate::RememberedCallers() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Callers.size();
}

}  // namespace portcheck
