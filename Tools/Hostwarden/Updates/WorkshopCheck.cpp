// One Workshop mod: its change-log page against the Workshop manifest.
#include "Tools/Hostwarden/Updates/WorkshopCheck.h"

#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "Tools/Hostwarden/Updates/AcfFile.h"
#include "Tools/Hostwarden/Updates/AppInfo.h"
#include "Tools/Hostwarden/Updates/WorkshopPage.h"
#include "Win32Toolbox/DebugTrace.h"

namespace hw {

namespace {

using kv::DATAERROR;
using kv::e_Hostwarden;

// Page text quoted in a log line is cut here: a page may hold anything between its markers.
constexpr std::size_t kMaxQuotedBytes = 200;

// Shortens page text to at most 200 bytes plus the dots. If a two-byte UTF-8 character occupies
// bytes 199 and 200, the cut moves back to 199 and drops it whole.
std::string Quoted(const std::string& text) {
  if (text.size() <= kMaxQuotedBytes) return text;
  std::size_t cut = kMaxQuotedBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return text.substr(0, cut) + "...";
}

}  // namespace

// The path constant ends with a slash, so the item id follows it directly.
std::string WorkshopChangeLogUrl(const std::string& scheme, const std::string& communityHost, std::uint64_t itemId) {
  return fmt::sprintf("%s://%s%s%u", scheme, communityHost, kWorkshopChangeLogPath, itemId);
}

// Reads the page first and the manifest second, filling one result. Each time stays 0 until its
// source has given a valid one, and the caller relies on that to tell a failure from a date.
WorkshopItemTimes GetWorkshopItemLastUpdateTime(UpdateCheckSystem& system, const WorkshopCheckSettings& settings,
                                                std::uint64_t itemId, kv::DateTime nowUtc) {
  WorkshopItemTimes times;
  UpdateCheckSystem::PageRequest request;
  request.cookie = kWorkshopPageCookie;
  request.connectTimeoutSeconds = settings.connectTimeoutSeconds;
  request.timeoutSeconds = settings.timeoutSeconds;
  request.maxBytes = kWorkshopPageMaxBytes;

  request.url = WorkshopChangeLogUrl("https", settings.communityHost, itemId);
  UpdateCheckSystem::Page page = system.LoadPage(request);
  // Only a failed transfer leads to the second attempt. An HTTP error status counts as loaded, so
  // its page is read like any other and shows up below as missing markers.
  if (!page.loaded) {
    kv::Log(DATAERROR, e_Hostwarden,
            "Mod Check: Got error %u when loading workshop page for item %u using HTTPS, trying HTTP now", page.outcome,
            itemId);
    // Only the address changes: cookie, time-outs and size limit carry over, so the second load
    // can take as long again as the first.
    request.url = WorkshopChangeLogUrl("http", settings.communityHost, itemId);
    page = system.LoadPage(request);
    if (!page.loaded) {
      kv::Log(DATAERROR, e_Hostwarden, "Mod Check: Also got error %u when loading workshop page for item %u using HTTP",
              page.outcome, itemId);
      // Leaves before the manifest is read, so the installed time is 0 too.
      return times;
    }
  }

  // The page's dates are UTC (the cookie asks for that); one without a year is of this year.
  const WorkshopPageReading reading = ReadWorkshopChangeLogPage(page.body, kv::ToUtcCalendar(nowUtc).year);
  // An empty body is logged but does not end the function: the installed time is still looked up.
  if (reading.empty) {
    kv::Log(DATAERROR, e_Hostwarden, "Mod Check: The workshop page for item %u is empty", itemId);
  } else {
    if (reading.title == WorkshopPageReading::Title::Missing)
      kv::Log(DATAERROR, e_Hostwarden, "Mod Check: Could not find the 'workshopItemTitle' tag of item %u", itemId);
    // Empty unless the title was found, and independent of whether the date could be read.
    times.name = reading.name;
    // Only the Read case sets the available time; after the others it stays 0 and CheckMods
    // reports the mod as failed.
    switch (reading.time) {
      case WorkshopPageReading::Time::Missing:
        kv::Log(DATAERROR, e_Hostwarden, "Mod Check: Could not find the 'Update:' tag in item %u", itemId);
        break;
      case WorkshopPageReading::Time::Unterminated:
        break;
      case WorkshopPageReading::Time::TooLong:
        // The text has no upper length here, hence the shortening. The Unreadable case below logs
        // it whole, because the page reader has already bounded its length.
        kv::Log(DATAERROR, e_Hostwarden, "Mod Check: TimeStamp string is too long: '%s' in item %u",
                Quoted(reading.timeStampText), itemId);
        break;
      case WorkshopPageReading::Time::Read:
        times.availableTime = reading.availableTime;
        kv::DebugTrace(fmt::sprintf("GetWorkshopItemLastUpdateTime: Workshop item %u last updated on %s", itemId,
                                    FormatUpdateTime(times.availableTime)));
        break;
      case WorkshopPageReading::Time::Unreadable:
        kv::DebugTrace(fmt::sprintf("GetWorkshopItemLastUpdateTime: Failed checking update date for workshop item %u", itemId));
        kv::Log(DATAERROR, e_Hostwarden, "Mod Check: Could not convert TimeStamp string '%s' to a valid DateTime in item %u",
                reading.timeStampText, itemId);
        break;
    }
  }

  // Loaded from disk for each item, so every check of a mod sees the manifest as it is at that
  // moment.
  AcfFile manifest;
  if (!manifest.Load(settings.workshopManifestPath)) {
    kv::Log(DATAERROR, e_Hostwarden, "Mod Check: Failed loading the '%s' ACF file", settings.workshopManifestPath);
    // What the page gave is kept. With an installed time of 0 the caller then treats the mod as
    // older than any date read.
    return times;
  }
  // The path goes from the file down to the item's own block by its id. An item that isn't listed
  // has no such value and keeps the installed time 0, as for a mod never downloaded.
  if (const std::string* touched =
          manifest.Find(fmt::sprintf("acf|AppWorkshop|WorkshopItemDetails|%u|timetouched", itemId))) {
    // The manifest holds Unix time as text. It is converted to the same date-time type as the
    // page's date, so that the caller can compare the two directly.
    times.installedTime = DateTimeFromUnixText(*touched);
    if (times.installedTime != 0)
      kv::DebugTrace(fmt::sprintf("GetWorkshopItemLastUpdateTime: Workshop item %u last installed on  %s", itemId,
                                  FormatUpdateTime(times.installedTime)));
    else
      kv::DebugTrace(fmt::sprintf("GetWorkshopItemLastUpdateTime: Failed checking update date for workshop item %u", itemId));
  }
  return times;
}

}  // namespace hw
