// The dates of Workshop change-log entries, every shape the page writes and the texts it must
// refuse, and the page markers around them.
#include <gtest/gtest.h>

#include <string>

#include "Tools/Hostwarden/Updates/SteamTimeStamp.h"
#include "Tools/Hostwarden/Updates/WorkshopPage.h"

namespace {

// Tables of sample texts and their expected readings drive three text functions: the time stamp
// parser, the change-log page reader and the HTML reference decoder. Expected times are built by
// Utc from plain calendar fields, so a row reads like the date it tests, and 0 stands for a
// refused text. The page reader is checked through its whole result, where title and time have
// separate states and one can fail while the other is still read. The tests share no state and can
// run in any order.
kv::DateTime Utc(int year, int month, int day, int hour, int minute) {
  kv::CalendarTime c;
  c.year = year;
  c.month = month;
  c.day = day;
  c.hour = hour;
  c.minute = minute;
  return kv::FromUtcCalendar(c);
}

TEST(SteamTimeStamp, Shapes) {
  struct Case {
    const char* text;
    // Rows whose text has its own year pass 2030 here, so a parser that took the current year by
    // mistake would give a wrong date. Rows without a year pass the year they expect.
    int currentYear;
    kv::DateTime expected;
  } cases[] = {
      {"12 Jan, 2021 @ 3:45pm", 2030, Utc(2021, 1, 12, 15, 45)},
      {"Jan 12, 2021 @ 3:45pm", 2030, Utc(2021, 1, 12, 15, 45)},
      {"12 Jan @ 12:05am", 2024, Utc(2024, 1, 12, 0, 5)},
      {"12 Jan @ 12:30pm", 2024, Utc(2024, 1, 12, 12, 30)},
      {"Jan 12 @ 3:45pm", 2024, Utc(2024, 1, 12, 15, 45)},
      {"12 january, 2021 @ 3:45 PM", 2030, Utc(2021, 1, 12, 15, 45)},
      {"1 DEC, 2020 @ 11:59pm", 2030, Utc(2020, 12, 1, 23, 59)},
      {"29 Feb, 2024 @ 1:00am", 2030, Utc(2024, 2, 29, 1, 0)},
      // The year boundary: a date without a year is of the year given, whatever the date.
      {"31 Dec @ 11:59pm", 2023, Utc(2023, 12, 31, 23, 59)},
      {"1 Jan @ 12:10am", 2024, Utc(2024, 1, 1, 0, 10)},
      // Refused.
      {"12 Jan, 2021 3:45pm", 2030, 0},          // no at sign
      {"12 Jan, 2021 @", 2030, 0},               // an at sign without a time
      {"12 Jan, 2021 @ pm", 2030, 0},
      {"12 Jan, 2021 @ 3:45", 2030, 0},          // no am or pm
      {"12 Foo, 2021 @ 3:45pm", 2030, 0},
      {"12 Ja, 2021 @ 3:45pm", 2030, 0},
      {"29 Feb, 2023 @ 1:00am", 2030, 0},
      {"32 Jan, 2021 @ 1:00am", 2030, 0},
      {"0 Jan, 2021 @ 1:00am", 2030, 0},
      {"-1 Jan, 2021 @ 1:00am", 2030, 0},
      {"12 Jan, 2021 @ 13:00pm", 2030, 0},
      {"12 Jan, 2021 @ 3:60pm", 2030, 0},
      {"12 Jan, 99999999999999999999 @ 3:45pm", 2030, 0},
      {"12 Jan, 2021 @ 99999999999999999999:45pm", 2030, 0},
      {"@", 2030, 0},
      {"", 2030, 0},
      {"Update: @ 1:00am", 2030, 0},
  };
  // The rows have no name, so the text itself is printed to tell which one failed.
  for (const Case& c : cases) EXPECT_EQ(hw::ParseSteamTimeStamp(c.text, c.currentYear), c.expected) << c.text;
}

TEST(WorkshopPage, Markers) {
  // The date is followed by a line break and blanks before the end tag, as on a real page, so the
  // rows using this entry also check that trailing white space does no harm.
  const std::string entry = "<div class=\"changelog headline\">\n      Update: 12 Jan, 2021 @ 3:45pm\n    </div>\n";
  using Title = hw::WorkshopPageReading::Title;
  using Time = hw::WorkshopPageReading::Time;
  struct Case {
    const char* name;
    std::string page;
    Title title;
    std::string itemName;
    Time time;
    kv::DateTime available;
  } cases[] = {
      {"the page as the site writes it: the newest entry first",
       "<html><div class=\"workshopItemTitle\">  My Mod\n</div>\n" + entry +
           "<div>Update: 1 Jan, 2020 @ 1:00am</div>",
       Title::Found, "My Mod", Time::Read, Utc(2021, 1, 12, 15, 45)},
      {"markers found without regard to letter case",
       "<DIV CLASS=\"WORKSHOPITEMTITLE\">X</div><div>UPDATE: 12 Jan, 2021 @ 3:45pm</div>", Title::Found, "X",
       Time::Read, Utc(2021, 1, 12, 15, 45)},
      {"no title tag", entry, Title::Missing, "", Time::Read, Utc(2021, 1, 12, 15, 45)},
      {"a title tag without its end", "<div class=\"workshopItemTitle\">X", Title::Unterminated, "", Time::Missing, 0},
      {"no entry", "<div class=\"workshopItemTitle\">X</div>", Title::Found, "X", Time::Missing, 0},
      {"an entry without its end", "<div class=\"workshopItemTitle\">X</div> Update: 12 Jan, 2021 @ 3:45pm",
       Title::Found, "X", Time::Unterminated, 0},
      {"a date of 49 characters is read",
       "Update: 12 Jan, 2021 @ 3:45pm" + std::string(27, ' ') + "z</div>", Title::Missing, "", Time::Read,
       Utc(2021, 1, 12, 15, 45)},
      {"a date of 50 characters is refused", "Update: " + std::string(50, 'x') + "</div>", Title::Missing, "",
       Time::TooLong, 0},
      {"a date that reads as none", "Update: yesterday</div>", Title::Missing, "", Time::Unreadable, 0},
  };
  for (const Case& c : cases) {
    // The year 2030 appears in no expected time, because the readable dates in these rows carry
    // their own year.
    const hw::WorkshopPageReading r = hw::ReadWorkshopChangeLogPage(c.page, 2030);
    EXPECT_FALSE(r.empty) << c.name;
    EXPECT_EQ(r.title, c.title) << c.name;
    EXPECT_EQ(r.name, c.itemName) << c.name;
    EXPECT_EQ(r.time, c.time) << c.name;
    EXPECT_EQ(r.availableTime, c.available) << c.name;
  }
  // 49 characters pass the length bound and then fail as a date, which gives Unreadable; the row
  // with 50 gives TooLong. Together they fix the bound from both sides.
  const hw::WorkshopPageReading longText = hw::ReadWorkshopChangeLogPage("Update: " + std::string(49, 'x') + "</div>", 2030);
  EXPECT_EQ(longText.time, Time::Unreadable);
  EXPECT_EQ(longText.timeStampText, std::string(49, 'x'));
  EXPECT_TRUE(hw::ReadWorkshopChangeLogPage("", 2030).empty);
}

// Decoding has three outcomes: a known reference becomes its character, another well-formed one
// vanishes, and text that is no reference stays. In the third row four references go and the five
// blanks around them remain. "&#233;" gives the one byte E9, not the two bytes of UTF-8.
TEST(WorkshopPage, TitleReferences) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"Tom &amp; Jerry&#39;s &quot;Mod&quot; &lt;3&gt;", "Tom & Jerry's \"Mod\" <3>"},
      {"a&nbsp;b&apos;c&#0039;", "a b'c'"},
      {"x &copy; &#9999; &#0; &#x27; y", "x     y"},   // other references go
      {"R&D & more &;", "R&D & more &;"},              // not references: the text stays
      {"&amp", "&amp"},
      {"&#233;", "\xE9"},                                // the single byte, as written
  };
  for (const Case& c : cases) EXPECT_EQ(hw::DecodeHtmlEntities(c.html), c.text) << c.html;
}

}  // namespace
