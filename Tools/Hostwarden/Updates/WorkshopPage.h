#pragma once
// What the update check reads from a Workshop item's change-log page on the Steam Community web
// site: the item's title and the date of the newest change-log entry. Only these markers are
// relied on: the opening tag <div class="workshopItemTitle"> and the first "Update:" (both found
// without regard to letter case), each ended by the next "</div>".

#include <cstddef>
#include <string>
#include <string_view>

#include "Core/Time/Clock.h"

namespace hw {

// A date text this long or longer is refused.
inline constexpr std::size_t kMaxTimeStampLength = 50;

struct WorkshopPageReading {
  enum class Title {
    Found,          // `name` holds it
    Missing,        // no title tag: "Could not find the 'workshopItemTitle' tag"
    Unterminated,   // a tag without "</div>" after it: no name, no message
  };
  enum class Time {
    Read,           // `availableTime` holds it
    Missing,        // no "Update:": "Could not find the 'Update:' tag"
    Unterminated,   // "Update:" without "</div>" after it: no time, no message
    TooLong,        // `timeStampText` is kMaxTimeStampLength characters or longer
    Unreadable,     // ParseSteamTimeStamp gave 0 for `timeStampText`
  };

  bool empty = false;  // the page is empty: nothing else is read
  Title title = Title::Missing;
  Time time = Time::Missing;
  std::string name;           // decoded, trimmed
  std::string timeStampText;  // trimmed, as on the page
  kv::DateTime availableTime = 0;
};

// Reads a change-log page; a date without a year is taken in `currentYear`.
WorkshopPageReading ReadWorkshopChangeLogPage(std::string_view page, int currentYear);

// HTML character references decoded: &amp; &quot; &apos; &lt; &gt; to their characters, &nbsp;
// to a blank, &#N; (decimal N from 1 to 255) to the byte N; any other reference (an ampersand,
// letters, digits or "#", and a semicolon) is dropped. An ampersand that starts no reference
// stays.
std::string DecodeHtmlEntities(std::string_view text);

}  // namespace hw
