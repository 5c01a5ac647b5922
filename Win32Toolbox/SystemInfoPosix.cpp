// Native build: the system information from Linux's own sources (/proc/stat, the boot clock,
// /etc/os-release and the kernel's release).
#include "Win32Toolbox/SystemInfo.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

namespace kv::sys {

bool GetSystemTimes(SystemTimes& times) {
  // The first line sums all processors: user nice system idle iowait irq softirq steal, in
  // clock ticks.
  std::ifstream stat("/proc/stat");
  std::string label;
  std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  if (!(stat >> label >> user >> nice >> system >> idle) || label != "cpu") return false;
  stat >> iowait >> irq >> softirq >> steal;  // absent on old kernels: zero
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (perSecond <= 0) return false;
  const std::uint64_t tick = 10'000'000 / static_cast<std::uint64_t>(perSecond);
  times.idle = (idle + iowait) * tick;
  times.kernel = (system + irq + softirq + steal) * tick + times.idle;  // as on Windows, with the idle time
  times.user = (user + nice) * tick;
  return true;
}

std::uint64_t GetSystemUptimeMs() {
  timespec now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

std::string GetOperatingSystemName() {
  // The distribution's name (PRETTY_NAME of os-release) and the kernel's release as the build.
  std::string name;
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    name = line.substr(12);
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
      name = name.substr(1, name.size() - 2);
    break;
  }
  utsname system{};
  if (::uname(&system) == 0) {
    if (name.empty()) name = system.sysname;
    name += std::string(" (Build ") + system.release + ")";
  }
  return name;
}

bool ReadTimeZoneInformation(TimeZoneInformation& info) {
  // The C library's zone: seconds west of UTC for standard time, and the two names.
  ::tzset();
  info.bias = static_cast<int>(::timezone / 60);
  info.standardName = ::tzname[0] != nullptr ? ::tzname[0] : "";
  info.standardBias = 0;
  info.daylightName = ::tzname[1] != nullptr ? ::tzname[1] : "";
  info.daylightBias = ::daylight != 0 ? -60 : 0;
  return true;
}

}  // namespace kv::sys
