#include "Tools/Hostwarden/MainWindow/RegistrySettings.h"

#include <optional>

#include "Core/String/Md5.h"
#include "Win32Toolbox/Registry.h"

namespace hw {

bool ReadTooltipsSetting() {
  const std::optional<std::string> value = kv::sys::ReadUserRegistryText(kRegistryKey, "Tooltips");
  return !(value && *value == "0");
}

bool WriteTooltipsSetting(bool shown) { return kv::sys::WriteUserRegistryText(kRegistryKey, "Tooltips", shown ? "1" : "0"); }

std::string LaunchOnLoginValueName(const std::string& serverFolder) { return "Hostwarden_" + kv::Md5::HexOf(serverFolder); }

bool IsLaunchOnLoginEnabled(const std::string& serverFolder) {
  return kv::sys::ReadUserRegistryText(kRunKey, LaunchOnLoginValueName(serverFolder)).has_value();
}

bool SetLaunchOnLogin(const std::string& serverFolder, bool enabled, const std::string& commandLine) {
  const std::string name = LaunchOnLoginValueName(serverFolder);
  return enabled ? kv::sys::WriteUserRegistryText(kRunKey, name, commandLine)
                 : kv::sys::DeleteUserRegistryValue(kRunKey, name);
}

}  // namespace hw
