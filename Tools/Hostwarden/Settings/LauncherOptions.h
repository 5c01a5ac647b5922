#pragma once
// Options of the launcher's root "Hostwarden.ini" (in the base folder) that the window does not
// show: limits an operator changes by editing the file. They are read with the branch choice
// whenever the file changes on disk and are never written by a save, so the file holds only
// what the operator put there; an absent or unreadable key keeps its default.
//
//   [Options]
//   UserScriptTimeLimitMinutes=30   a user script still running after this long is ended
//   CrashLoopCrashes=3              crashes in a row, each soon after its launch, that pause
//                                   automatic starts (0: never paused)
//   CrashLoopSeconds=120            how soon after its launch a crash counts
//   WebSessionIdleHours=12          a status page session ends after this long without a request
//   WebSessionLifetimeDays=7        ... and this long after its login
//   WebAllowedHostNames=            names (besides this machine's addresses and "localhost")
//                                   a browser may use for the status page, separated by commas
//   PortCheckServiceUrl=            the port-check service (empty: the build's own default)
//   SteamCommunityHost=             the Steam Community host the Workshop change logs are read
//                                   from, a host name or host:port (empty: the mod list's own)
//   ShortestBackgroundCheckSeconds=300   the shortest period of the background update check

#include <string>

#include "Core/IO/IniFile.h"

namespace hw {

struct LauncherOptions {
  unsigned userScriptTimeLimitMinutes = 30;
  unsigned crashLoopCrashes = 3;
  unsigned crashLoopSeconds = 120;
  unsigned webSessionIdleHours = 12;
  unsigned webSessionLifetimeDays = 7;
  std::string webAllowedHostNames;
  std::string portCheckServiceUrl;  // "http://..." or "https://..."; empty: the build's default
  std::string steamCommunityHost;   // host name or host:port; empty: the mod list's host
  unsigned shortestBackgroundCheckSeconds = 300;

  bool operator==(const LauncherOptions&) const = default;

  unsigned UserScriptTimeLimitSeconds() const { return userScriptTimeLimitMinutes * 60; }
  // The Steam Community host of the Workshop change-log pages.
  std::string CommunityHost() const;
};

inline constexpr const char* kLauncherOptionsSection = "[Options]";

// The options of the root file's text; unreadable values keep their defaults and are logged.
LauncherOptions ReadLauncherOptions(const kv::IniFile& root);

}  // namespace hw
