#pragma once
// The program's two values in the current user's registry: whether tooltips are shown, and the
// log-on value that starts the program for one server installation.

#include <string>

namespace hw {

inline constexpr const char* kRegistryKey = "Software\\Ostrova\\Hostwarden";
inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Tooltips are shown unless the "Tooltips" value exists and is "0".
bool ReadTooltipsSetting();
[[nodiscard]] bool WriteTooltipsSetting(bool shown);

// "Hostwarden_" and the upper-case MD5 digits of the server folder: one log-on value per
// installation.
std::string LaunchOnLoginValueName(const std::string& serverFolder);
bool IsLaunchOnLoginEnabled(const std::string& serverFolder);
// Writes the value with `commandLine` as its data, or removes it.
[[nodiscard]] bool SetLaunchOnLogin(const std::string& serverFolder, bool enabled, const std::string& commandLine);

}  // namespace hw
