// What the update check reads from a Workshop change-log page.
#include "Tools/Hostwarden/Updates/WorkshopPage.h"

#include <algorithm>

#include "Tools/Hostwarden/Updates/SteamTimeStamp.h"

namespace hw {

namespace {

// The whole opening tag is matched, so a further attribute or class in it makes the title count as
// missing.
constexpr std::string_view kTitleTag = "<div class=\"workshopItemTitle\">";
constexpr std::string_view kUpdateMarker = "Update:";
constexpr std::string_view kDivEnd = "</div>";
constexpr std::string_view kPageBlanks = " \t\f\v\n\r";
// The longest reference that is decoded or dropped; a longer run after "&" is plain text.
constexpr std::size_t kMaxReferenceLength = 32;

// Changes only A to Z. Bytes of multi-byte characters pass through as they are, and no locale is
// involved.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first place of `needle` in `text` from `from` on, letter case ignored (ASCII).
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
  // An empty needle finds nothing, and needle[0] below depends on this test.
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  const char first = LowerAscii(needle[0]);
  // The bound is written as a sum because a subtraction of the unsigned sizes could wrap. A start
  // beyond the end simply finds nothing.
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (LowerAscii(text[i]) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && LowerAscii(text[i + k]) == LowerAscii(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Returns a part of the same text without copying, so it is valid only as long as the page is. A
// text of blanks alone gives an empty view.
std::string_view TrimView(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kPageBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kPageBlanks) - first + 1);
}

bool IsReferenceChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
}

}  // namespace

// Decodes in a single pass and doesn't read its own output again: "&lt;b&gt;" becomes "<b>", while
// "&amp;lt;" becomes "&lt;" and stays so.
std::string DecodeHtmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    std::size_t end = amp + 1;
    while (end < text.size() && end - amp <= kMaxReferenceLength && IsReferenceChar(text[end])) ++end;
    // Covers an ampersand with no name after it, a name cut off by the end of the text, and one
    // not closed by a semicolon. Scanning resumes right after the ampersand, so in "&&lt;" the
    // second one is still decoded and gives "&<".
    if (end == amp + 1 || end >= text.size() || text[end] != ';') {
      out.push_back('&');  // no reference: the ampersand is text
      pos = amp + 1;
      continue;
    }
    const std::string_view name = text.substr(amp + 1, end - amp - 1);
    pos = end + 1;
    if (name == "amp") out.push_back('&');
    else if (name == "quot") out.push_back('"');
    else if (name == "apos") out.push_back('\'');
    else if (name == "lt") out.push_back('<');
    else if (name == "gt") out.push_back('>');
    else if (name == "nbsp") out.push_back(' ');
    else if (name.size() >= 2 && name[0] == '#' && name.find_first_not_of("0123456789", 1) == std::string_view::npos) {
      unsigned code = 0;
      // The cap at 1000 keeps a long row of digits from overflowing and stays outside the accepted
      // range. "#33" goes from 3 to 33 and gives "!".
      for (const char c : name.substr(1)) code = std::min(code * 10 + static_cast<unsigned>(c - '0'), 1000u);
      // Code 0 and codes above 255 add nothing to the output. Hexadecimal forms such as "#x21"
      // fail the digits test above and are dropped as well.
      if (code >= 1 && code <= 255) out.push_back(static_cast<char>(code));
    }
    // Anything else is dropped.
  }
  return out;
}

// Looks for the title and the date independently, each from the start of the page, so a missing
// title doesn't prevent the date from being read.
WorkshopPageReading ReadWorkshopChangeLogPage(std::string_view page, int currentYear) {
  WorkshopPageReading reading;
  if (page.empty()) {
    reading.empty = true;
    return reading;
  }

  const std::size_t tag = FindNoCase(page, kTitleTag);
  if (tag == std::string_view::npos) {
    reading.title = WorkshopPageReading::Title::Missing;
  } else {
    const std::size_t start = tag + kTitleTag.size();
    const std::size_t end = page.find(kDivEnd, start);
    if (end == std::string_view::npos) {
      reading.title = WorkshopPageReading::Title::Unterminated;
    } else {
      reading.title = WorkshopPageReading::Title::Found;
      // Blanks are trimmed before decoding, so a space that comes from a reference at either end
      // of the name is kept.
      reading.name = DecodeHtmlEntities(TrimView(page.substr(start, end - start)));
    }
  }

  // The newest entry comes first.
  const std::size_t update = FindNoCase(page, kUpdateMarker);
  // From here on each failure returns at once with its own state and leaves the available time at
  // 0; the title found above stays in the reading.
  if (update == std::string_view::npos) {
    reading.time = WorkshopPageReading::Time::Missing;
    return reading;
  }
  const std::size_t start = update + kUpdateMarker.size();
  // The search starts after the marker, so the first closing tag behind it ends the time stamp.
  const std::size_t end = page.find(kDivEnd, start);
  if (end == std::string_view::npos) {
    reading.time = WorkshopPageReading::Time::Unterminated;
    return reading;
  }
  const std::string_view stamp = TrimView(page.substr(start, end - start));
  // Stored before the checks that follow, so the caller can quote the text when it is too long or
  // can't be read.
  reading.timeStampText = std::string(stamp);
  // A stamp of exactly the maximum length is already too long, so the parser gets shorter texts
  // only.
  if (stamp.size() >= kMaxTimeStampLength) {
    reading.time = WorkshopPageReading::Time::TooLong;
    return reading;
  }
  reading.availableTime = ParseSteamTimeStamp(stamp, currentYear);
  // The parser signals failure with 0, so that value can't stand for a date and is turned into the
  // Unreadable state.
  reading.time = reading.availableTime != 0 ? WorkshopPageReading::Time::Read : WorkshopPageReading::Time::Unreadable;
  return reading;
}

}  // namespace hw
