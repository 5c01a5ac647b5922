// The update check of the server and the Workshop mods, and the pieces of its start.
#include "Tools/Hostwarden/Updates/UpdateCheck.h"

#include <fmt/printf.h>

#include <algorithm>
#include <limits>

#include "Core/Debug/Logger.h"
#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"

namespace hw {

namespace {

using kv::DATAERROR;
using kv::e_Hostwarden;
using kv::IMPORTANT;

// The number of a text of digits; 0 when it does not fit in 64 bits.
std::uint64_t ParseDigits(std::string_view digits) {
  // Expects digits only, since c - '0' is meaningful for nothing else. A text without digits gives
  // 0.
  std::uint64_t value = 0;
  for (const char c : digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, so value * 10 + digit can't wrap. The largest 64-bit value
    // ends in 5: with value 1844674407370955161 a next digit 5 still passes, while a 6 lowers the
    // bound to 1844674407370955160 and gives 0.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// Builds the joined text that CheckForUpdates later tests for being empty, so an item counts as
// found only by passing through here.
void AddToUpdateList(UpdateCheckResult& result, const std::string& label) {
  if (!result.updateList.empty()) result.updateList += ", ";
  result.updateList += label;
}

// Fills result.server and the server's part of the report. A skipped or failed run still reaches
// the reporting half below, so the server has its line in the report in either case.
void CheckServer(UpdateCheckSystem& system, const UpdateCheckRequest& request, UpdateCheckResult& result) {
  AppInfo info;
  // One SteamCMD run per installation: the hidden run would move the app-information cache away
  // under a run that is installing or updating.
  if (request.steamCmdRunUnderWay || system.IsProgramRunning(request.steamCmdPath)) {
    // Tells a caller that the failed server item comes from not asking, as opposed to asking and
    // getting no answer.
    result.serverSkipped = true;
    kv::Log(IMPORTANT, e_Hostwarden,
            "SteamCMD is running for this installation: the server's update check is skipped this time");
  } else {
    AppInfoRequest appInfo;
    appInfo.baseFolder = request.baseFolder;
    appInfo.steamCmdPath = request.steamCmdPath;
    appInfo.serverFolder = request.serverFolder;
    appInfo.serverAppId = request.serverAppId;
    appInfo.loginParameters = request.steamLoginParameters;
    appInfo.timeLimitMs = request.appInfoTimeLimitMs;
    info = GetApplicationLastUpdateTime(system, appInfo);
    // Both failures are only logged. Control goes on to the report, where the missing available
    // time marks the server as failed.
    if (!info.ran)
      kv::Log(DATAERROR, e_Hostwarden, "Update check: could not run '%s' for the server's app information",
              request.steamCmdPath);
    else if (info.timedOut)
      kv::Log(DATAERROR, e_Hostwarden,
              "Update check: SteamCMD did not print the server's app information within %u seconds and was ended",
              request.appInfoTimeLimitMs / 1000);
  }

  UpdateCheckItem& server = result.server;
  server.label = fmt::sprintf("#%u (%s)", request.serverAppId, info.appName);
  server.availableTime = info.availableTime;
  server.installedTime = info.installedTime;
  result.report += "\n" + server.label;
  // A time of 0 means nothing was read from Steam. Returning here keeps the build comparison below
  // from putting a server on the update list without an answer to compare with.
  if (info.availableTime == 0) {
    server.failed = true;
    result.report += " [FAIL]";
    return;
  }
  // The word before Steam's date comes from comparing the two times, whereas the update list below
  // goes by build id alone.
  result.report += fmt::sprintf("\nInstall=%s (Build %u)\n%s=%s (Build %u)", FormatUpdateTime(info.installedTime),
                                info.installedBuildId, info.availableTime > info.installedTime ? "UPDATE" : "Steam",
                                FormatUpdateTime(info.availableTime), info.availableBuildId);
  // Any other build, a rollback too, is the one to install.
  if (info.installedBuildId != info.availableBuildId) {
    server.needsUpdate = true;
    AddToUpdateList(result, server.label);
  }
}

// Goes through the comma-separated list in order and adds one item and one report entry for each
// Workshop mod. A mod that fails is recorded and the loop goes on to the next.
void CheckMods(UpdateCheckSystem& system, const kv::Clock& clock, const UpdateCheckRequest& request,
               UpdateCheckResult& result) {
  WorkshopCheckSettings settings;
  settings.communityHost = request.communityHost;
  settings.workshopManifestPath = request.workshopManifestPath;
  settings.connectTimeoutSeconds = request.pageConnectTimeoutSeconds;
  settings.timeoutSeconds = request.pageTimeoutSeconds;

  // A view into the request's own string, which must stay unchanged while the loop runs; only the
  // trimmed pieces are copied.
  const std::string_view list = request.modList;
  std::size_t start = 0;
  while (start < list.size()) {
    // Looked at once per entry, so a page load under way is not interrupted, and the mods already
    // done stay in the result.
    if (request.cancelled && *request.cancelled) return;
    std::size_t comma = list.find(',', start);
    // The last entry has no comma after it and runs to the end. For "111,222" the first comma is
    // at 3 and start becomes 4; then comma is 7, start becomes 8 and the loop ends.
    if (comma == std::string_view::npos) comma = list.size();
    const std::string piece = kv::Trim(list.substr(start, comma - start));
    start = comma + 1;
    // Local pak files and entries that name no Workshop item are not checked.
    const std::uint64_t id =
        IsDecimalNumber(piece) ? ParseDigits(piece) : GetWorkshopItemId(piece, request.workshopAppId);
    // Also reached by a number too large for 64 bits, for which ParseDigits gives 0. Such an entry
    // leaves no line in the report and no item in the result.
    if (id == 0) continue;

    // The clock is read anew for each mod, so a check that runs past New Year dates later entries
    // without a year in the new one.
    const WorkshopItemTimes times = GetWorkshopItemLastUpdateTime(system, settings, id, clock.NowUtc());
    UpdateCheckItem mod;
    // Names the entry as written in the list, not the id taken from it, so that the user can find
    // it there.
    mod.label = fmt::sprintf("#%s (%s)", piece, times.name);
    mod.availableTime = times.availableTime;
    mod.installedTime = times.installedTime;
    result.report += "\n" + mod.label;
    // Must come before the comparison: without a date from the page nothing can be said about the
    // mod, whatever the manifest gave.
    if (times.availableTime == 0) {
      mod.failed = true;
      result.report += " [FAIL]";
    } else {
      const bool newer = times.availableTime > times.installedTime;  // never downloaded counts as older
      result.report += fmt::sprintf("\nInstall=%s %s=%s", FormatUpdateTime(times.installedTime), newer ? "UPDATE" : "Steam",
                                    FormatUpdateTime(times.availableTime));
      // Equal times don't count as newer, so only a change-log entry dated after the last touch
      // puts the mod on the list.
      if (newer) {
        mod.needsUpdate = true;
        AddToUpdateList(result, mod.label);
      }
    }
    result.mods.push_back(std::move(mod));
  }
}

}  // namespace

// Runs the server's part, then the callback, then the mods, and derives the outcome from the
// update list they share.
UpdateCheckResult CheckForUpdates(UpdateCheckSystem& system, const kv::Clock& clock, const UpdateCheckRequest& request) {
  UpdateCheckResult result;
  kv::Log(IMPORTANT, e_Hostwarden, "Starting to check if the server and mods (%s) are up to date", request.modList);
  if (!(request.cancelled && *request.cancelled)) CheckServer(system, request, result);
  // Called even when the server was skipped or the check was cancelled, and before the first page
  // load, so the owner need not wait for the mods to use SteamCMD again.
  if (request.serverChecked) request.serverChecked();
  CheckMods(system, clock, request, result);
  // Failed and skipped items are not on the list, so a check in which everything failed ends as
  // nothing found.
  result.found = !result.updateList.empty();
  if (!result.found) {
    kv::Log(IMPORTANT, e_Hostwarden, "- Did not find anything to update");
  } else {
    kv::Log(IMPORTANT, e_Hostwarden, "Found some elements to update: %s: Auto Restart has been started", result.updateList);
    result.restartReason = "Found things to update: " + result.updateList;
  }
  return result;
}

// The caller supplies both the UTC and the local time, so the function reads no clock. The UTC
// line carries the zone's daylight name and bias and the local line the standard ones, whichever
// is in force.
std::string UpdateCheckReportHeader(const kv::sys::TimeZoneInformation& zone, kv::DateTime nowUtc,
                                    const kv::CalendarTime& localNow) {
  const kv::CalendarTime utc = kv::ToUtcCalendar(nowUtc);
  const auto format = [](const kv::CalendarTime& c) {
    return fmt::sprintf("%04d.%02d.%02d %02d.%02d.%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
  };
  return fmt::sprintf("Bias: %d ", zone.bias) +
         fmt::sprintf("\nUTC  : %s | %s:%d", format(utc), zone.daylightName, zone.daylightBias) +
         fmt::sprintf("\nLocal: %s | %s:%d", format(localNow), zone.standardName, zone.standardBias) + "\n";
}

// The last comparison is strict: with a longest warning of 600 seconds, a restart 600 seconds away
// gives false and one 601 seconds away gives true. An uncomputed schedule, at 0 seconds, therefore
// gives false.
bool ShouldStartBackgroundCheck(const BackgroundCheckState& state) {
  return state.autoUpdateStrategy == kCheckForUpdatesAndRestart && !state.delayedRestartPending &&
         state.delayedRestartButtonEnabled && state.longestWarningDelaySeconds < state.secondsToNextRestart;
}

BackgroundCheckPeriod ComputeBackgroundCheckPeriod(std::uint64_t pickerSeconds) {
  BackgroundCheckPeriod period;
  // Must come before the minimum test, which would otherwise raise 0 to five minutes and make it
  // impossible to turn the checks off.
  if (pickerSeconds == 0) return period;
  // A picker value of 120 becomes 300 and sets raised, giving 300000 ms; 300 itself passes
  // unchanged.
  if (pickerSeconds < kMinimumBackgroundCheckSeconds) {
    pickerSeconds = kMinimumBackgroundCheckSeconds;
    period.raised = true;
  }
  // A time of day: at most a day less a second.
  period.periodMs = static_cast<unsigned>(std::min<std::uint64_t>(pickerSeconds, 86'399) * 1000);
  return period;
}

}  // namespace hw
