#pragma once
// One Workshop mod on both sides: the date of the newest entry of its change-log page on the
// Steam Community web site, and when SteamCMD last touched the installed copy (the Workshop
// manifest). Blocking (up to two page loads, each bounded): runs on a worker.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Updates/UpdateCheckSystem.h"

namespace hw {

// The page's times are asked for in UTC.
inline constexpr const char* kWorkshopPageCookie = "timezoneOffset=0,0;";
inline constexpr const char* kWorkshopChangeLogPath = "/sharedfiles/filedetails/changelog/";
inline constexpr unsigned kWorkshopPageConnectTimeoutSeconds = 15;
// The whole of one page load: a Steam Community that accepts and never answers cannot hold the
// check.
inline constexpr unsigned kWorkshopPageTimeoutSeconds = 60;
inline constexpr std::size_t kWorkshopPageMaxBytes = 16u << 20;

struct WorkshopCheckSettings {
  std::string communityHost;         // host name, or host:port
  std::string workshopManifestPath;  // "appworkshop_<app id>.acf"
  unsigned connectTimeoutSeconds = kWorkshopPageConnectTimeoutSeconds;
  unsigned timeoutSeconds = kWorkshopPageTimeoutSeconds;
};

struct WorkshopItemTimes {
  std::string name;                // empty when the page gave none
  kv::DateTime availableTime = 0;  // 0: not read from the page
  kv::DateTime installedTime = 0;  // 0: not in the manifest (never downloaded)
};

// The change-log page's address for a scheme ("https" or "http").
std::string WorkshopChangeLogUrl(const std::string& scheme, const std::string& communityHost, std::uint64_t itemId);

// Loads the item's change-log page over HTTPS, else over HTTP, reads its title and newest date
// (a date without a year in the current UTC year of `nowUtc`), then the item's "timetouched" of
// the Workshop manifest. A page that loads over neither scheme ends the check of the item with
// nothing read. Logs its failures (DATAERROR) and writes debug trace lines.
WorkshopItemTimes GetWorkshopItemLastUpdateTime(UpdateCheckSystem& system, const WorkshopCheckSettings& settings,
                                                std::uint64_t itemId, kv::DateTime nowUtc);

}  // namespace hw
