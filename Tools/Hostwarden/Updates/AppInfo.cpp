// The game server's app: published build (hidden SteamCMD run) against installed build (app
// manifest).
#include "Tools/Hostwarden/Updates/AppInfo.h"

#include <fmt/printf.h>

#include "Core/IO/FileTools.h"
#include "Core/System.h"
#include "Tools/Hostwarden/Updates/AcfFile.h"
#include "Win32Toolbox/DebugTrace.h"
#include "Win32Toolbox/SystemTools.h"

namespace hw {

namespace {

constexpr const char* kPublicBranch = "public";

}  // namespace

std::string FormatUpdateTime(kv::DateTime time) {
  // The range a 64-bit C time of the system's converts: 1970 to the end of 3000.
  constexpr kv::DateTime kEarliest = kv::kUnixEpochOffsetSeconds * kv::kTicksPerSecond;
  constexpr kv::DateTime kLatest = (kv::kUnixEpochOffsetSeconds + 32'536'850'399ULL) * kv::kTicksPerSecond;
  if (time < kEarliest || time > kLatest + kv::kTicksPerSecond - 1) return "(?)";
  const kv::CalendarTime c = kv::ToUtcCalendar(time);
  return fmt::sprintf("%04d.%02d.%02d %02d.%02d.%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string AppInfoCachePath(const std::string& baseFolder) { return baseFolder + "appcache\\appinfo.vdf"; }

std::string AppInfoSwapPath(const std::string& baseFolder) { return AppInfoCachePath(baseFolder) + ".swapped_out"; }

std::string AppInfoCommandLine(const AppInfoRequest& request) {
  // The path is quoted: unquoted, a folder with blanks would start another program.
  return "\"" + request.steamCmdPath + "\"" + request.loginParameters + " +app_info_update 1" +
         fmt::sprintf(" +app_info_print %u", request.serverAppId) + " +quit";
}

AppInfo GetApplicationLastUpdateTime(UpdateCheckSystem& system, const AppInfoRequest& request) {
  AppInfo info;
  const std::uint32_t id = request.serverAppId;

  // SteamCMD runs without its cached app information, which could hold an older build; the
  // cache is put back afterwards, whatever the run did. Failures here are not fatal.
  const std::string cache = AppInfoCachePath(request.baseFolder);
  const std::string swap = AppInfoSwapPath(request.baseFolder);
  if (kv::sys::FileExists(swap)) (void)kv::sys::DeleteFileAt(swap);
  if (kv::sys::FileExists(cache)) {
    (void)kv::CreateFolderChain(kv::GetParentFolder(swap));
    (void)kv::sys::MoveFileReplacing(cache, swap);
  }
  const UpdateCheckSystem::HiddenRun run = system.RunHidden(AppInfoCommandLine(request), request.timeLimitMs);
  (void)kv::sys::DeleteFileAt(cache);
  if (kv::sys::FileExists(swap)) (void)kv::sys::MoveFileReplacing(swap, cache);

  if (!run.started) return info;
  info.ran = true;
  info.timedOut = run.timedOut;

  AcfFile acf;
  if (!run.timedOut) {
    // A run ended for taking too long tells nothing reliable: the server counts as failed.
    acf.Parse(run.output);
    if (const std::string* name = acf.Find(fmt::sprintf("acf|%u|common|name", id))) info.appName = *name;
    const std::string branch = fmt::sprintf("acf|%u|depots|branches|%s|", id, kPublicBranch);
    std::int64_t build = 0;
    if (acf.GetDateTime(branch + "timeupdated", info.availableTime) && acf.GetInteger(branch + "buildid", build)) {
      info.availableBuildId = static_cast<std::uint64_t>(build);
      kv::DebugTrace(fmt::sprintf("GetApplicationLastUpdateTime: Application %u last updated on %s with build id %u", id,
                                  FormatUpdateTime(info.availableTime), info.availableBuildId));
    } else {
      kv::DebugTrace(fmt::sprintf("GetApplicationLastUpdateTime: Failed checking update date for steam application %u", id));
    }
  }

  const std::string manifest = fmt::sprintf("%ssteamapps\\appmanifest_%u.acf", request.serverFolder, id);
  if (acf.Load(manifest)) {
    std::int64_t build = 0;
    if (acf.GetDateTime("acf|AppState|LastUpdated", info.installedTime) && acf.GetInteger("acf|AppState|buildid", build)) {
      info.installedBuildId = static_cast<std::uint64_t>(build);
      kv::DebugTrace(fmt::sprintf("GetApplicationLastUpdateTime: Application %u last installed on %s with build id %u", id,
                                  FormatUpdateTime(info.installedTime), info.installedBuildId));
    } else {
      kv::DebugTrace(
          fmt::sprintf("GetApplicationLastUpdateTime: Failed checking installation date for application item %u", id));
    }
  }
  return info;
}

}  // namespace hw
