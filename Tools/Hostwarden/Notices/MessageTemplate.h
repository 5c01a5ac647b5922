#pragma once
// Message templates: operator-written text with placeholders in braces, expanded with live
// values just before a message leaves. Pure: values in, text out.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Time/Clock.h"

// The values of the placeholders at one moment.
struct MessageTemplateValues {
  // Text from outside the operator's own settings. It is inserted as plain text and never
  // searched for placeholders, so such text cannot pull a secret into a message.
  std::string externalIP;      // "{ip}" and the address of the steam links
  std::string serverRevision;  // "{server_revision}"
  std::string serverSnapshot;  // "{server_snapshot}"
  std::string reason;          // "{reason}": replaced only as the very last step

  // The operator's own values. They are inserted where they stand and may themselves hold
  // placeholders that come later in the order of replacement.
  int queryPort = 0;
  int gamePort = 0;
  int rconPort = 0;
  std::uint32_t serverProcessId = 0;
  std::string serverPassword;
  std::string branchName;
  std::string adminPassword;
  std::string rconPassword;
  std::string serverName;
  std::string mapName;
  std::string version;  // the program's
};

// "steam://connect/<ip>:<query port>", plus "/<password>" when a password is given.
std::string SteamConnectLink(const std::string& address, int queryPort, const std::string& password);

// Replaces each placeholder, in a fixed order, at every occurrence; the search for one
// placeholder continues behind the value just inserted. Placeholders are case-sensitive.
// `nowUtc` gives "{date_now_iso}" (UTC) and "{date_now_human}" (local time).
std::string ExpandMessageTemplate(std::string_view text, const MessageTemplateValues& values, kv::DateTime nowUtc);
