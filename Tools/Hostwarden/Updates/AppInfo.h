#pragma once
// The game server's app on both sides: what Steam publishes (a hidden SteamCMD run that prints
// the app information) and what is installed (the app manifest SteamCMD keeps in the install
// folder). Blocking: runs on a worker.

#include <cstdint>
#include <string>

#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Updates/UpdateCheckSystem.h"

namespace hw {

// The longest a hidden app-information run may take before it is ended: a SteamCMD stuck in its
// self-update or on a stalled network must not hold every later check.
inline constexpr unsigned kAppInfoTimeLimitMs = 10 * 60 * 1000;

struct AppInfoRequest {
  std::string baseFolder;    // SteamCMD's folder, with a trailing backslash
  std::string steamCmdPath;
  std::string serverFolder;  // the installation, with a trailing backslash
  std::uint32_t serverAppId = 0;
  std::string loginParameters;  // " +login ..." as the SteamCMD runs use it
  unsigned timeLimitMs = kAppInfoTimeLimitMs;
};

struct AppInfo {
  bool ran = false;       // SteamCMD was started
  bool timedOut = false;  // and ended for running past its bound
  std::string appName;
  kv::DateTime availableTime = 0;
  std::uint64_t availableBuildId = 0;
  kv::DateTime installedTime = 0;
  std::uint64_t installedBuildId = 0;
};

// The app-information cache file and the name it is moved to while the hidden run goes on.
std::string AppInfoCachePath(const std::string& baseFolder);
std::string AppInfoSwapPath(const std::string& baseFolder);

// The hidden run's command line: the SteamCMD path (quoted), the log-on, " +app_info_update 1",
// " +app_info_print <id>" and " +quit".
std::string AppInfoCommandLine(const AppInfoRequest& request);

// Moves SteamCMD's app-information cache aside, runs SteamCMD for the server's app information
// (ended when it passes the time limit), puts the earlier cache back, then reads the published
// update time and build of the public branch and the installed ones from the app manifest.
// Writes debug trace lines only.
AppInfo GetApplicationLastUpdateTime(UpdateCheckSystem& system, const AppInfoRequest& request);

// A date-time in UTC as "%Y.%m.%d %H.%M.%S", or "(?)" for none, before 1970 or after 3000.
std::string FormatUpdateTime(kv::DateTime time);

}  // namespace hw
