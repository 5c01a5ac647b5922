#pragma once
// A Workshop change-log page, and each date text on its own, on any bytes: a date read is a real
// calendar minute of the years allowed, a date text is read only when short enough, and the
// decoded title is never longer than its text. Shared by the fuzz target and the corpus replay
// test.
//
// Input: two bytes give the current year (1601 + the value modulo 9000), the rest is the page.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "Tools/Hostwarden/Updates/SteamTimeStamp.h"
#include "Tools/Hostwarden/Updates/WorkshopPage.h"

namespace fuzz {

inline std::string CheckDate(kv::DateTime date) {
  if (date == 0) return {};
  const kv::CalendarTime c = kv::ToUtcCalendar(date);
  if (c.year < 1601 || c.year > 9999) return "a date outside the years allowed";
  if (c.second != 0 || c.millisecond != 0) return "a date that is not a whole minute";
  return {};
}

inline std::string CheckWorkshopPage(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  const int year = 1601 + static_cast<int>((input.Byte() << 8 | input.Byte()) % 9000);
  const std::string_view page = input.Rest();

  if (std::string problem = CheckDate(hw::ParseSteamTimeStamp(page, year)); !problem.empty()) return problem;
  if (page.find('@') == std::string_view::npos && hw::ParseSteamTimeStamp(page, year) != 0)
    return "a date read from a text without an at sign";

  const hw::WorkshopPageReading reading = hw::ReadWorkshopChangeLogPage(page, year);
  using Time = hw::WorkshopPageReading::Time;
  if (reading.empty != page.empty()) return "an empty page not told apart";
  if ((reading.time == Time::Read) != (reading.availableTime != 0)) return "a date and its reading disagree";
  if ((reading.time == Time::Read || reading.time == Time::Unreadable) &&
      reading.timeStampText.size() >= hw::kMaxTimeStampLength)
    return "a date text read although too long";
  if (std::string problem = CheckDate(reading.availableTime); !problem.empty()) return problem;
  if (reading.name.size() > page.size()) return "a title longer than the page";
  if (hw::DecodeHtmlEntities(page).size() > page.size()) return "decoding made the text longer";
  return {};
}

}  // namespace fuzz
