// Log lines limited per kind.
#include "HttpServer/LogThrottle.h"

#include <fmt/format.h>

namespace kv {

bool LogThrottle::Allow(std::string_view kind, std::int64_t nowMs, std::uint64_t& leftOut) {
  std::lock_guard<std::mutex> lock(m_Lock);
  auto it = m_Kinds.find(kind);
  if (it == m_Kinds.end()) {
    // The kinds are a handful of fixed names: the map stays small.
    m_Kinds.emplace(std::string(kind), Kind{nowMs, 0});
    leftOut = 0;
    return true;
  }
  Kind& k = it->second;
  if (nowMs - k.lastWrittenMs < m_IntervalMs) {
    ++k.leftOut;
    return false;
  }
  leftOut = k.leftOut;
  k.leftOut = 0;
  k.lastWrittenMs = nowMs;
  return true;
}

std::string LogThrottle::WithLeftOut(const std::string& message, std::uint64_t leftOut) {
  if (leftOut == 0) return message;
  return fmt::format("{} ({} more like it left out)", message, leftOut);
}

}  // namespace kv
