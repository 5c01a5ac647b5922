/*
 * Keeps two on/off choices in the current user's registry: tooltips as the text "1" or "0", the
 * log-on start as the mere presence of a value named after the server folder.
 */
#include "Tools/Hostwarden/MainWindow/RegistrySettings.h"

#include <optional>

#include "Core/String/Md5.h"

namespace hw {

bool ReadTooltipsSetting(kv::win32::DesktopApi& desktop) {
  const std::optional<std::string> value = desktop.ReadUserRegistryText(kRegistryKey, "Tooltips");
  // Any other text, "false" included, reads as shown.
  return !(value && *value == "0");
}

bool WriteTooltipsSetting(bool shown, kv::win32::DesktopApi& desktop) {
  return desktop.WriteUserRegistryText(kRegistryKey, "Tooltips", shown ? "1" : "0");
}

// The hash takes the folder's exact text: another spelling of the same folder gives another name,
// and the earlier entry is not found.
std::string LaunchOnLoginValueName(const std::string& serverFolder) { return "Hostwarden_" + kv::Md5::HexOf(serverFolder); }

bool IsLaunchOnLoginEnabled(const std::string& serverFolder, kv::win32::DesktopApi& desktop) {
  // The stored command line is not compared, so an entry with an outdated one still counts as
  // enabled.
  return desktop.ReadUserRegistryText(kRunKey, LaunchOnLoginValueName(serverFolder)).has_value();
}

bool SetLaunchOnLogin(const std::string& serverFolder, bool enabled, const std::string& commandLine,
                      kv::win32::DesktopApi& desktop) {
  const std::string name = LaunchOnLoginValueName(serverFolder);
  // `commandLine` plays no part in a removal.
  return enabled ? desktop.WriteUserRegistryText(kRunKey, name, commandLine)
                 : desktop.DeleteUserRegistryValue(kRunKey, name);
}

}  // namespace hw
