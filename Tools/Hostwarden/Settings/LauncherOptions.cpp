// The launcher's own options of the root "Hostwarden.ini".
#include "Tools/Hostwarden/Settings/LauncherOptions.h"

#include <charconv>

#include "Core/Debug/Logger.h"
#include "Core/String/StringTools.h"

namespace hw {

namespace {

struct NumberOption {
  const char* key;
  unsigned LauncherOptions::*member;
  unsigned minimum;
  unsigned maximum;
};

constexpr NumberOption kNumbers[] = {
    {"UserScriptTimeLimitMinutes", &LauncherOptions::userScriptTimeLimitMinutes, 1, 7 * 24 * 60},
    {"CrashLoopCrashes", &LauncherOptions::crashLoopCrashes, 0, 1000},
    {"CrashLoopSeconds", &LauncherOptions::crashLoopSeconds, 1, 24 * 3600},
};

}  // namespace

LauncherOptions ReadLauncherOptions(const kv::IniFile& root) {
  LauncherOptions options;
  for (const NumberOption& option : kNumbers) {
    if (!root.HasKey(kLauncherOptionsSection, option.key)) continue;
    const std::string text = kv::Trim(root.GetValue(kLauncherOptionsSection, option.key), " \t");
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < option.minimum || value > option.maximum) {
      kv::Log(kv::DATAWARNING, kv::e_Hostwarden,
              "Hostwarden.ini: %s=%s is not a number from %u to %u: the default %u is used", option.key,
              kv::LogExcerpt(text, 40), option.minimum, option.maximum, options.*option.member);
      continue;
    }
    options.*option.member = value;
  }
  return options;
}

}  // namespace hw
