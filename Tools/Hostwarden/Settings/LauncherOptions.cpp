// The launcher's own options of the root "Hostwarden.ini".
#include "Tools/Hostwarden/Settings/LauncherOptions.h"

#include <charconv>

#include "Core/Debug/Logger.h"
#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"

namespace hw {

namespace {

// One row of the number table. The pointer to member lets a single loop in ReadLauncherOptions
// parse, check and store each numeric option, and both limits are inclusive.
struct NumberOption {
  const char* key;
  unsigned LauncherOptions::*member;
  unsigned minimum;
  unsigned maximum;
};

// A new numeric option needs a member with a default and a row here. The upper limits also keep
// later arithmetic in range: 7 * 24 * 60 is 10080 minutes, which UserScriptTimeLimitSeconds turns
// into 604800 without overflowing.
constexpr NumberOption kNumbers[] = {
    {"UserScriptTimeLimitMinutes", &LauncherOptions::userScriptTimeLimitMinutes, 1, 7 * 24 * 60},
    {"CrashLoopCrashes", &LauncherOptions::crashLoopCrashes, 0, 1000},
    {"CrashLoopSeconds", &LauncherOptions::crashLoopSeconds, 1, 24 * 3600},
    {"WebSessionIdleHours", &LauncherOptions::webSessionIdleHours, 1, 24 * 365},
    {"WebSessionLifetimeDays", &LauncherOptions::webSessionLifetimeDays, 1, 3650},
    {"ShortestBackgroundCheckSeconds", &LauncherOptions::shortestBackgroundCheckSeconds, 1, 86'399},
};

bool IsWebAddress(std::string_view text) {
  const auto starts = [&](std::string_view prefix) {
    return text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix;
  };
  return (starts("http://") || starts("https://")) && text.find_first_of(" \t\r\n\"<>") == std::string_view::npos;
}

// A host name or address with an optional port: letters, digits, dots, dashes and one colon.
bool IsHostAndPort(std::string_view text) {
  if (text.empty() || text.size() > 255) return false;
  const std::size_t colon = text.find(':');
  const std::string_view host = text.substr(0, colon);
  if (host.empty() || host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
                          std::string_view::npos)
    return false;
  if (colon == std::string_view::npos) return true;
  // Only the first colon splits the text. In "host:80:1" the port part is "80:1", where from_chars
  // stops at the second colon and the end check fails; "host:" fails because there are no digits
  // to read.
  const std::string_view port = text.substr(colon + 1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  return error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

}  // namespace

std::string LauncherOptions::CommunityHost() const {
  return steamCommunityHost.empty() ? std::string(kSteamCommunityHost) : steamCommunityHost;
}

// Starts from a fresh record, so a key deleted from the file falls back to its default at the next
// read. Each value is judged alone: one bad entry does not affect the others.
LauncherOptions ReadLauncherOptions(const kv::IniFile& root) {
  LauncherOptions options;
  for (const NumberOption& option : kNumbers) {
    if (!root.HasKey(kLauncherOptionsSection, option.key)) continue;
    const std::string text = kv::Trim(root.GetValue(kLauncherOptionsSection, option.key), " \t");
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be digits: "30m" leaves characters over, "-1" fails because from_chars
    // takes no sign for an unsigned value, and empty text is an error too.
    if (error != std::errc() || end != text.data() + text.size() || value < option.minimum || value > option.maximum) {
      // Nothing has been stored for this option yet, so the member still holds the default that
      // the message prints.
      kv::Log(kv::DATAWARNING, kv::e_Hostwarden,
              "Hostwarden.ini: %s=%s is not a number from %u to %u: the default %u is used", option.key,
              kv::LogExcerpt(text, 40), option.minimum, option.maximum, options.*option.member);
      continue;
    }
    options.*option.member = value;
  }
  options.webAllowedHostNames = kv::Trim(root.GetValue(kLauncherOptionsSection, "WebAllowedHostNames"), " \t");
  const std::string url = kv::Trim(root.GetValue(kLauncherOptionsSection, "PortCheckServiceUrl"), " \t");
  // Empty is a valid choice here, meaning the default, and so passes without a warning.
  if (url.empty() || IsWebAddress(url)) {
    options.portCheckServiceUrl = url;
  } else {
    kv::Log(kv::DATAWARNING, kv::e_Hostwarden,
            "Hostwarden.ini: PortCheckServiceUrl=%s is not an http:// or https:// address: the default is used",
            kv::LogExcerpt(url, 80));
  }
  const std::string host = kv::Trim(root.GetValue(kLauncherOptionsSection, "SteamCommunityHost"), " \t");
  if (host.empty() || IsHostAndPort(host)) {
    options.steamCommunityHost = host;
  } else {
    kv::Log(kv::DATAWARNING, kv::e_Hostwarden,
            "Hostwarden.ini: SteamCommunityHost=%s is not a host name with an optional port: the default is used",
            kv::LogExcerpt(host, 80));
  }
  return options;
}

}  // namespace hw
