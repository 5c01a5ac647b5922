#pragma once
// The date of a Workshop change-log entry, as the Steam Community page writes it: a day, a month
// name and an optional year, then "@" and a 12-hour time ("12 Jan, 2021 @ 3:45pm",
// "Jan 12, 2021 @ 3:45pm", "12 Jan @ 12:05am"). The page is asked for UTC times.

#include <string_view>

#include "Core/Time/Clock.h"

namespace hw {

// The date-time of the text read as UTC; 0 when it cannot be read. A date without a year is in
// `currentYear` (the page leaves the year out for dates of the current year of its time zone).
// Read like the patterns "%u %[^,], %u" (day, month, year) or else "%s %u, %u" (month, day,
// year), then "@ %u:%u%s" from the at sign (hour, minute, "am"/"pm"). The month is the first three
// letters of the month word (any letter case); fields out of their calendar range give 0.
kv::DateTime ParseSteamTimeStamp(std::string_view text, int currentYear);

}  // namespace hw
