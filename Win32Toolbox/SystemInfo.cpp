// The processors' load between two samples, and the once-a-second sample of the machine.
#include "Win32Toolbox/SystemInfo.h"

#include <algorithm>

namespace kv::sys {

float CpuLoadMeter::GetCpuLoad() {
  SystemTimes now;
  return Update(GetSystemTimes(now) ? &now : nullptr);
}

float CpuLoadMeter::Update(const SystemTimes* now) {
  if (!now) return 0.0f;
  const SystemTimes previous = m_Previous;
  m_Previous = *now;
  if (previous.idle == 0) return 0.0f;
  // The kernel time includes the idle time. Counters that went backwards give no figure.
  const std::uint64_t before = previous.kernel + previous.user;
  const std::uint64_t after = now->kernel + now->user;
  if (after <= before || now->idle < previous.idle) return 0.0f;
  const std::uint64_t total = after - before;
  const std::uint64_t idle = now->idle - previous.idle;
  if (idle >= total) return 0.0f;
  // In double: in float, a fully busy interval of some lengths came out a little above 100.
  const double load = static_cast<double>(total - idle) * 100.0 / static_cast<double>(total);
  return static_cast<float>(std::min(load, 100.0));
}

void SystemMonitor::Sample() {
  m_CpuLoad = m_Meter.GetCpuLoad();
  m_Uptime = GetSystemUptimeMs() * 10'000;
  if (!m_NameRead) {
    m_OperatingSystemName = GetOperatingSystemName();
    m_NameRead = true;
  }
}

}  // namespace kv::sys
