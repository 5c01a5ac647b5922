/*
 * Holds the text helpers and the calendar conversions to fixed inputs with known results. One
 * calendar time is compared with a known Unix count as well as converted there and back, since two
 * matching errors would cancel out in a round trip. The clock test swaps the source behind NowUtc
 * and has to put it back, or later readers in the process would still get 42.
 */
#include <gtest/gtest.h>

#include "Core/String/StringTools.h"
#include "Core/Time/Clock.h"

namespace {

TEST(StringTools, Utf16RoundTripJoinsSurrogatePairs) {
  // The literal is broken before the e because a hex escape takes every hex digit that follows it.
  // In UTF-16 the text is five letters, a space, two units of emoji, a space and the euro sign: 10
  // units.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE2\x82\xAC";
  const std::u16string wide = kv::Utf8ToUtf16(text);
  EXPECT_EQ(wide.size(), 10u);  // the emoji takes two code units
  EXPECT_EQ(kv::Utf16ToUtf8(wide), text);
}

TEST(StringTools, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(kv::Utf8ToUtf16("a\xC3"), (std::u16string{u'a', 0xFFFD}));
  // 0x28 is no continuation byte, so E2 alone is replaced, the bracket survives and the stray A1
  // gets its own replacement.
  EXPECT_EQ(kv::Utf8ToUtf16("\xE2\x28\xA1"), (std::u16string{0xFFFD, u'(', 0xFFFD}));
  EXPECT_EQ(kv::Utf8ToUtf16("\xC0\xAF"), (std::u16string{0xFFFD}));  // overlong
}

TEST(StringTools, CaseInsensitiveComparisonWalksCharacters) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"[ServerSettings]", "[serversettings]", true},
      {"C:\\Servers\\\xC3\x84rger", "c:\\servers\\\xC3\xA4RGER", true},
      {"abc", "abcd", false},
      {"", "", true},
      {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\xBF\xD1\x80\xD0\xB8", true},  // Cyrillic
  };
  // The upper and lower case umlauts end in different bytes, 84 and A4, so folding ASCII alone
  // would fail here.
  for (const auto& c : cases) EXPECT_EQ(kv::EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_TRUE(kv::StartsWithNoCase("C:\\GAME\\Server.exe", "c:\\game\\"));
  EXPECT_FALSE(kv::StartsWithNoCase("C:\\Ga", "c:\\game\\"));
  EXPECT_TRUE(kv::EndsWithNoCase("D:\\Drop\\ModList.TXT", "modlist.txt"));
  EXPECT_FALSE(kv::EndsWithNoCase("mods.txt", "modlist.txt"));
}

TEST(StringTools, SeparatorsAndTrim) {
  EXPECT_EQ(kv::NormalizeSeparators("C:/a//b\\\\c/"), "C:\\a\\b\\c\\");
  EXPECT_EQ(kv::NormalizeSeparators("\\\\server/share"), "\\server\\share");
  // With true the leading pair of a network path is kept; without it the pair shrinks to one, as
  // above.
  EXPECT_EQ(kv::NormalizeSeparators("//server//share", true), "\\\\server\\share");
  EXPECT_EQ(kv::Trim(" \tname\r\n"), "name");
  EXPECT_EQ(kv::Trim(" /Game Folder\\ ", " \t\r\n\\/"), "Game Folder");
  EXPECT_EQ(kv::Trim("   "), "");
}

TEST(Clock, CalendarConversionsRoundTrip) {
  // 2024-05-06 07:08:09.010 UTC
  const kv::CalendarTime c{2024, 5, 6, 7, 8, 9, 10, 1};
  const kv::DateTime t = kv::FromUtcCalendar(c);
  EXPECT_EQ(kv::ToUnixSeconds(t), 1714979289);
  const kv::CalendarTime back = kv::ToUtcCalendar(t);
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.month, 5);
  EXPECT_EQ(back.day, 6);
  EXPECT_EQ(back.hour, 7);
  EXPECT_EQ(back.minute, 8);
  EXPECT_EQ(back.second, 9);
  EXPECT_EQ(back.millisecond, 10);
  EXPECT_EQ(back.dayOfWeek, 1);  // a Monday
  EXPECT_EQ(kv::FromUnixSeconds(0), 116444736000000000ULL);
  // Leap day and year ends.
  for (const kv::CalendarTime d : {kv::CalendarTime{2024, 2, 29, 23, 59, 59, 999, 4},
                                   kv::CalendarTime{1999, 12, 31, 0, 0, 0, 0, 5},
                                   kv::CalendarTime{2100, 3, 1, 12, 0, 0, 0, 1}}) {
    // 2100 is no leap year; a leap day counted there would make 1 March a Tuesday, not the Monday
    // (1) expected.
    const kv::CalendarTime r = kv::ToUtcCalendar(kv::FromUtcCalendar(d));
    EXPECT_EQ(std::tie(r.year, r.month, r.day, r.hour, r.minute, r.second, r.millisecond, r.dayOfWeek),
              std::tie(d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond, d.dayOfWeek));
  }
}

TEST(Clock, TestClockReplacesAndRestoresTheSource) {
  kv::SetClockForTesting([] { return kv::DateTime{42}; });
  EXPECT_EQ(kv::NowUtc(), 42u);
  kv::SetClockForTesting(nullptr);
  EXPECT_GT(kv::NowUtc(), kv::FromUnixSeconds(1700000000));
}

TEST(StringTools, LogExcerptShowsOutsideTextOnOneLineAndCutsIt) {
  struct Case {
    std::string_view text;
    // Counts characters of the output, without the closing dots: after "ab" the escape \x0A would
    // make six, so with a limit of 4 the cut falls before it.
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"203.0.113.5", 40, "203.0.113.5"},
      {"203.0.113.5\n", 40, "203.0.113.5\\x0A"},
      {std::string_view("a\0b", 3), 40, "a\\x00b"},
      {"C:\\x\r\n\x7F\xC3\xA9", 40, "C:\\x5Cx\\x0D\\x0A\\x7F\\xC3\\xA9"},
      {"abcdef", 4, "abcd..."},
      {"ab\ncd", 4, "ab..."},  // an escape is never cut in half
      {"", 4, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::LogExcerpt(c.text, c.limit), c.expected) << c.text;
}

}  // namespace
