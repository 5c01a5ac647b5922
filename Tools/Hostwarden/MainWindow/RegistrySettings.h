#pragma once
// The program's two values in the current user's registry: whether tooltips are shown, and the
// log-on value that starts the program for one server installation. Each function reads and
// writes through a desktop (the window hands in its own); without one, the system's.

#include <string>

#include "Win32Toolbox/Desktop.h"

namespace hw {

inline constexpr const char* kRegistryKey = "Software\\Ostrova\\Hostwarden";
inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Tooltips are shown unless the "Tooltips" value exists and is "0".
bool ReadTooltipsSetting(kv::win32::DesktopApi& desktop = kv::win32::SystemDesktop());
[[nodiscard]] bool WriteTooltipsSetting(bool shown, kv::win32::DesktopApi& desktop = kv::win32::SystemDesktop());

// "Hostwarden_" and the upper-case MD5 digits of the server folder: one log-on value per
// installation.
std::string LaunchOnLoginValueName(const std::string& serverFolder);
bool IsLaunchOnLoginEnabled(const std::string& serverFolder,
                            kv::win32::DesktopApi& desktop = kv::win32::SystemDesktop());
// Writes the value with `commandLine` as its data, or removes it.
[[nodiscard]] bool SetLaunchOnLogin(const std::string& serverFolder, bool enabled, const std::string& commandLine,
                                    kv::win32::DesktopApi& desktop = kv::win32::SystemDesktop());

}  // namespace hw
