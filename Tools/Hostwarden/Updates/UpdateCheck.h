#pragma once
// The update check: is a newer build of the game server, or a newer version of a Workshop mod of
// the mod list, published? The server is decided by build ids, each mod by the date of its newest
// change-log entry against the time SteamCMD last touched its installed copy.
//
// CheckForUpdates blocks (a hidden SteamCMD run and up to two page loads per mod) and takes
// everything as values, so it runs as a job on a worker. It decides nothing about the server: the
// owner of the restart schedule applies a result that found something (the restart reason, the
// broadcast to the players and the delayed restart).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"
#include "Tools/Hostwarden/Updates/AppInfo.h"
#include "Tools/Hostwarden/Updates/UpdateCheckSystem.h"
#include "Tools/Hostwarden/Updates/WorkshopCheck.h"
#include "Win32Toolbox/SystemInfo.h"

namespace hw {

// Everything a check reads, taken on the owner's thread when it starts.
struct UpdateCheckRequest {
  std::string modList;  // the mod-list box's text as it stands (not the saved list)
  std::uint32_t serverAppId = 0;
  std::uint32_t workshopAppId = 0;
  std::string baseFolder;    // SteamCMD's folder, with a trailing backslash
  std::string steamCmdPath;
  std::string serverFolder;  // with a trailing backslash
  std::string workshopManifestPath;
  std::string steamLoginParameters;  // as SteamCmdRunner::GetSteamLoginParameters gives them
  std::string communityHost = std::string(kSteamCommunityHost);  // host name, or host:port
  // A SteamCMD run of this installation is under way (or starting): the hidden run would swap
  // the app-information cache under it, so the server is reported as failed without running it.
  bool steamCmdRunUnderWay = false;
  unsigned appInfoTimeLimitMs = kAppInfoTimeLimitMs;
  unsigned pageConnectTimeoutSeconds = kWorkshopPageConnectTimeoutSeconds;
  unsigned pageTimeoutSeconds = kWorkshopPageTimeoutSeconds;
  // Called on the check's thread once the server's part is done (SteamCMD is no longer needed).
  std::function<void()> serverChecked;
  // Set when the program closes: the check stops before its next item (what it found so far is
  // reported, nothing more is asked of Steam).
  std::shared_ptr<const std::atomic<bool>> cancelled;
};

// One line of the report: the server (by its app id) or one mod (by its entry in the list).
struct UpdateCheckItem {
  std::string label;  // "#<app id> (<name>)" or "#<entry> (<name>)"
  bool failed = false;            // nothing was read from Steam (" [FAIL]")
  bool needsUpdate = false;       // on the update list
  kv::DateTime availableTime = 0;
  kv::DateTime installedTime = 0;
};

struct UpdateCheckResult {
  std::string report;      // the manual check's text: per item "\n#..." lines, as in the message box
  std::string updateList;  // the labels of what needs an update, joined by ", "
  bool found = false;      // the update list is not empty
  // "Found things to update: " and the update list: the "{reason}" text and the message to
  // broadcast when found; empty otherwise.
  std::string restartReason;
  UpdateCheckItem server;
  std::vector<UpdateCheckItem> mods;  // Workshop entries only, in list order
  bool serverSkipped = false;         // a SteamCMD run was under way: not asked
};

// The whole check; logs its start, what the pages gave, and at the end either
// "- Did not find anything to update" or "Found some elements to update: ...: Auto Restart has
// been started" (the owner starts that restart with the result's reason). `clock` dates the
// change-log entries that have no year.
UpdateCheckResult CheckForUpdates(UpdateCheckSystem& system, const kv::Clock& clock, const UpdateCheckRequest& request);

// The first lines of the manual check's report: the time-zone bias, UTC and local now with the
// zone's names and biases, each date as "%Y.%m.%d %H.%M.%S". The check's report follows them.
std::string UpdateCheckReportHeader(const kv::sys::TimeZoneInformation& zone, kv::DateTime nowUtc,
                                    const kv::CalendarTime& localNow);

// What decides, at each expiry of the background check's timer, whether a check starts.
struct BackgroundCheckState {
  int autoUpdateStrategy = 0;                // the update-policy drop-down's selection
  bool delayedRestartPending = false;
  bool delayedRestartButtonEnabled = false;  // the server runs and is not shutting down
  std::int64_t longestWarningDelaySeconds = 0;
  std::int64_t secondsToNextRestart = 0;     // as last computed by the restart schedule; 0 before
};
// True when all hold: the policy is "Check for Updates and Restart", no delayed restart is
// pending, the delayed-restart button is enabled, and the longest warning fits before the next
// scheduled restart (so none is started before the schedule has been computed).
bool ShouldStartBackgroundCheck(const BackgroundCheckState& state);

// The background check's period from the period picker's time of day (seconds): 0 stops the
// checks; a period under five minutes is raised to five minutes (`raised`: the picker is to be
// set back to 00:05).
struct BackgroundCheckPeriod {
  unsigned periodMs = 0;
  bool raised = false;
};
inline constexpr unsigned kMinimumBackgroundCheckSeconds = 300;
BackgroundCheckPeriod ComputeBackgroundCheckPeriod(std::uint64_t pickerSeconds);

}  // namespace hw
