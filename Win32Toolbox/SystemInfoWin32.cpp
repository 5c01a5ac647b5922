// Win32 implementation of the system information queries.
#include "Win32Toolbox/SystemInfo.h"

#include <windows.h>

#include "Win32Toolbox/Wide.h"

namespace kv::sys {

namespace {

// The high half is widened to 64 bits before the shift, because a 32-bit value cannot be shifted
// by 32. A high part of 1 and a low part of 5 give 4294967301.
std::uint64_t FromFileTime(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// A text value of an open key; empty when missing or not text.
std::string RegistryText(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  // With no buffer given, this first call only fetches the type and the size in bytes.
  if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  // The size counts bytes: 6 bytes make 3 characters, and one spare is added.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
    return {};
  // The second call has set `bytes` to what it really wrote. Registry text may be stored with or
  // without its terminating zero, so zeros at the end are cut off afterwards.
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return kv::win32::Narrow(text);
}

}  // namespace

bool GetSystemTimes(SystemTimes& times) {
  FILETIME idle{}, kernel{}, user{};
  if (!::GetSystemTimes(&idle, &kernel, &user)) return false;
  times.idle = FromFileTime(idle);
  times.kernel = FromFileTime(kernel);
  times.user = FromFileTime(user);
  return true;
}

std::uint64_t GetSystemUptimeMs() { return ::GetTickCount64(); }

std::string GetOperatingSystemName() {
  HKEY key = nullptr;
  // The 64-bit view is asked for explicitly, as a 32-bit process would otherwise be redirected to
  // its own copy of the SOFTWARE branch.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return {};
  std::string name = RegistryText(key, L"ProductName");
  const std::string build = RegistryText(key, L"CurrentBuild");
  ::RegCloseKey(key);
  if (!build.empty()) name += " (Build " + build + ")";
  return name;
}

bool ReadTimeZoneInformation(TimeZoneInformation& info) {
  TIME_ZONE_INFORMATION zone{};
  // Only the invalid answer is a failure; a zone without daylight time is reported as "unknown"
  // and still fills the structure. `info` is not touched before this check.
  if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return false;
  info.bias = static_cast<int>(zone.Bias);
  info.standardName = win32::Narrow(zone.StandardName);
  info.standardBias = static_cast<int>(zone.StandardBias);
  info.daylightName = win32::Narrow(zone.DaylightName);
  info.daylightBias = static_cast<int>(zone.DaylightBias);
  return true;
}

}  // namespace kv::sys
