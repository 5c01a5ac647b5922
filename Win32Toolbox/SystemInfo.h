#pragma once
// The machine as the status bar and the status page show it: the processors' load, how long the
// system has been running and the operating system's name. The queries are implemented for Win32
// in SystemInfoWin32.cpp and from Linux's own sources for the native build in SystemInfoPosix.cpp;
// the load arithmetic is portable (SystemInfo.cpp).

#include <cstdint>
#include <string>

namespace kv::sys {

// The processors' times since the system started, in 100-ns units summed over all processors:
// idle, kernel (which includes the idle time) and user.
struct SystemTimes {
  std::uint64_t idle = 0;
  std::uint64_t kernel = 0;
  std::uint64_t user = 0;
};
// False when the system cannot tell.
bool GetSystemTimes(SystemTimes& times);

// Milliseconds since the system started.
std::uint64_t GetSystemUptimeMs();

// The operating system's product name followed by " (Build <build>)" when the build is known;
// on Windows the registry's "ProductName" and "CurrentBuild" of the local machine's
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion" (a missing value reads as empty).
std::string GetOperatingSystemName();

// The system's time zone: biases in minutes as UTC minus local time (the bias of standard time,
// and what standard and daylight time add to it), and the zones' names.
struct TimeZoneInformation {
  int bias = 0;
  std::string standardName;
  int standardBias = 0;
  std::string daylightName;
  int daylightBias = 0;
};
// False when the system cannot tell (`info` then stays as it was).
bool ReadTimeZoneInformation(TimeZoneInformation& info);

// The load of all processors between two samples of one meter, 0 to 100 percent. Each meter
// keeps its own previous sample, so the interval it measures is the time between its own calls.
class CpuLoadMeter {
 public:
  // Queries the system's times and measures the load since the previous call.
  float GetCpuLoad();
  // The measuring step on given times (`now` null: the query failed, giving 0 and keeping the
  // previous sample). The first sample gives 0, as does a sample with no time passed; otherwise
  // the share of non-idle time in the kernel and user time since the previous sample.
  float Update(const SystemTimes* now);

 private:
  SystemTimes m_Previous;  // all zero before the first sample
};

// The machine's figures, sampled by their owner once a second; every reader takes the last
// sample instead of measuring for itself, so the load always covers the second between two
// samples however many readers there are.
class SystemMonitor {
 public:
  // Measures the load since the previous call and reads the uptime; the operating system's name
  // is read by the first call.
  void Sample();
  float CpuLoad() const { return m_CpuLoad; }
  // 100-ns units.
  std::uint64_t Uptime() const { return m_Uptime; }
  const std::string& OperatingSystemName() const { return m_OperatingSystemName; }

 private:
  CpuLoadMeter m_Meter;
  float m_CpuLoad = 0.0f;
  std::uint64_t m_Uptime = 0;
  bool m_NameRead = false;
  std::string m_OperatingSystemName;
};

}  // namespace kv::sys
