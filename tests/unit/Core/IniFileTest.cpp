/*
 * Pins down how an ini document is decoded, parsed, looked up, edited, serialised and kept in step
 * with its file. Bytes pass through DecodeFileBytes into ParseText, which builds sections of
 * entries; GetValue and SetValue work on those, and GetText yields what Save writes. The document
 * keeps the text it was read from until a real change, and after that it is rebuilt with untouched
 * entry lines as they stood. Tests on disk depend on the order SetPath, ReloadIfChanged, edit,
 * Save, because a reload throws unsaved edits away. The last test feeds random bytes through the
 * same path and checks the structure that results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <string>

#include "Core/IO/IniFile.h"
#include "Core/String/StringTools.h"
#include "IoTestSupport.h"

namespace {

using hwtest::GetFile;
using hwtest::PutFile;
using hwtest::ScratchFolder;
using namespace std::chrono_literals;

// Goes straight to the parser, without a path and without decoding, so the text must already be
// UTF-8 without a byte-order mark.
kv::IniFile FromText(const std::string& text) {
  kv::IniFile ini;
  ini.ParseText(text);
  return ini;
}

// A backslash before a backslash, quote, hash, equals sign or apostrophe disappears and leaves
// that character. Before other characters, or at the end, it turns into an underscore and the next
// character stays, so 50\% reads as 50_%. BEL and backspace are the exception, since they are
// swallowed along with the backslash. The loss is deliberate in these expectations and cannot be
// undone from the value alone.
TEST(IniFileReading, ValueEscapes) {
  struct Case {
    std::string stored;
    std::string read;
  } cases[] = {
      {"C:\\Backups", "C:_Backups"},
      {"C:/Backups", "C:/Backups"},
      {"a\\\\b", "a\\b"},
      {"50\\%", "50_%"},
      {"say \\\"hi\\\"", "say \"hi\""},
      {"\\#not a comment", "#not a comment"},
      {"a\\=b", "a=b"},
      {"it\\'s", "it's"},
      {"ends with\\", "ends with_"},
      {"x\\\ay", "x_y"},          // backslash + BEL: both become one underscore
      {"x\\\by", "x_y"},          // backslash + backspace likewise
      {"\\\\\\", "\\_"},          // a pair, then one at the end
      {"\\\\\\\\", "\\\\"},       // two pairs
      {"\\\\n", "\\n"},           // scanning resumes after the produced backslash
      {"a\\ b", "a_ b"},
      {"\\\xC3\xA9t\xC3\xA9", "_\xC3\xA9t\xC3\xA9"},
      {"  padded value \t", "padded value"},
      {"a=b=c", "a=b=c"},  // only the first equals sign separates
  };
  for (const Case& c : cases) {
    // The stored text follows the equals sign directly, so blanks at either end of a case are part
    // of the raw line and test the trimming.
    const kv::IniFile ini = FromText("[S]\r\nKey=" + c.stored + "\r\n");
    EXPECT_EQ(ini.GetValue("[S]", "Key"), c.read) << "stored: " << c.stored;
  }
}

TEST(IniFileReading, LinesSectionsAndEntries) {
  // Section names carry their brackets, as GetValue expects them. An expected value of "" covers
  // both an empty value and an entry that is not found, because GetValue answers the same for
  // both.
  struct Case {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"LF only", "[S]\nK=V\n", "[S]", "K", "V"},
      {"CR only", "[S]\rK=V", "[S]", "K", "V"},
      {"blank lines", "\r\n\r\n[S]\r\n\r\n\r\nK=V\r\n", "[S]", "K", "V"},
      {"before first section", "K=V\r\n[S]\r\nX=1\r\n", "[S]", "K", ""},
      {"trimmed key", "[S]\r\n \tK \f\v= V\r\n", "[S]", "K", "V"},
      {"empty value", "[S]\r\nK=\r\n", "[S]", "K", ""},
      {"blank value", "[S]\r\nK=   \r\n", "[S]", "K", ""},
      {"no equals sign", "[S]\r\nK\r\n", "[S]", "K", ""},
      {"trimmed header", "[S] \t\r\nK=V\r\n", "[S]", "K", "V"},
      {"header case", "[ServerSettings]\r\nK=V\r\n", "[serversettings]", "K", "V"},
      {"key case", "[S]\r\nServerName=V\r\n", "[S]", "SERVERNAME", "V"},
      {"non-ASCII case", "[\xC3\x9C" "ber]\r\n\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87=V\r\n", "[\xC3\xBC" "BER]",
       "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", "V"},
      {"header with comment", "[ServerSettings] ; main\r\nK=V\r\n", "[ServerSettings]", "K", ""},
      {"header with comment, full name", "[ServerSettings] ; main\r\nK=V\r\n", "[ServerSettings] ; main", "K",
       "V"},
      {"indented header is no header", "[A]\r\n [S]\r\nK=V\r\n", "[A]", "K", "V"},
      {"name needs brackets", "[S]\r\nK=V\r\n", "S", "K", ""},
      {"whole-name match", "[S]\r\nKey=V\r\n", "[S]", "Ke", ""},
  };
  // The whole trimmed header line is the section name, so "[ServerSettings] ; main" is found under
  // that full text and not under the bracketed part. A header must start in the first column: "
  // [S]" has no equals sign either, so it is dropped and K stays in [A].
  for (const Case& c : cases)
    EXPECT_EQ(FromText(c.text).GetValue(c.section, c.key), c.value) << c.name;
}

TEST(IniFileReading, DroppedLinesLeaveNoEntries) {
  // Four lines fall away: A= has no value, =B has no key, the third has neither, and C has no
  // equals sign. D=1 is the one entry left.
  const kv::IniFile ini = FromText("[S]\r\nA=\r\n=B\r\n = \r\nC\r\nD=1\r\n");
  ASSERT_EQ(ini.GetSections().size(), 1u);
  ASSERT_EQ(ini.GetSections()[0].m_Entries.size(), 1u);
  EXPECT_EQ(ini.GetSections()[0].m_Entries[0].m_Key, "D");
  EXPECT_FALSE(ini.HasKey("[S]", "A"));
  // HasKey ignores case in both section and key, as GetValue does.
  EXPECT_TRUE(ini.HasKey("[s]", "d"));
}

TEST(IniFileReading, DuplicateKeysKeepTheFirstPlaceAndTheLastValue) {
  // The key A appears three times, counting its lower-case form. The values 1, 3 and 4 all land in
  // the first slot, so 4 remains at index 0 and B and C follow in file order.
  const kv::IniFile ini = FromText("[S]\r\nA=1\r\nB=2\r\na=3\r\nA=4\r\nC=5\r\n");
  const auto& entries = ini.GetSections().at(0).m_Entries;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].m_Key, "A");
  EXPECT_EQ(entries[0].m_Value, "4");
  EXPECT_EQ(entries[1].m_Key, "B");
  EXPECT_EQ(entries[2].m_Key, "C");
}

TEST(IniFileReading, DuplicateSectionsStaySeparateAndLookupsFindTheFirst) {
  kv::IniFile ini = FromText("[S]\r\nA=1\r\n[Other]\r\nX=0\r\n[s]\r\nA=2\r\nB=3\r\n");
  ASSERT_EQ(ini.GetSections().size(), 3u);
  EXPECT_EQ(ini.GetValue("[S]", "A"), "1");
  // The lookup stops at the first section whose name matches. It does not go on to the later [s],
  // although B exists there.
  EXPECT_EQ(ini.GetValue("[S]", "B"), "");
  EXPECT_FALSE(ini.HasKey("[S]", "B"));
  EXPECT_TRUE(ini.SetValue("[s]", "B", "new"));
  // The edit also goes to the first match, and the second section keeps its own spelling and its
  // B=3. Each section is written with a blank line after it, the last one included.
  EXPECT_EQ(ini.GetText(), "[S]\r\nA=1\r\nB=new\r\n\r\n[Other]\r\nX=0\r\n\r\n[s]\r\nA=2\r\nB=3\r\n\r\n");
}

TEST(IniFileReading, FileBytesDecoding) {
  using kv::IniFile;
  EXPECT_EQ(IniFile::DecodeFileBytes(""), "");
  EXPECT_EQ(IniFile::DecodeFileBytes("[S]"), "");  // fewer than 4 bytes
  EXPECT_EQ(IniFile::DecodeFileBytes("[S]\n"), "[S]\n");
  // The length of 12 keeps the embedded zero in the input. Decoding stops there, so B=2 is never
  // seen.
  EXPECT_EQ(IniFile::DecodeFileBytes(std::string("[S]\nA=1\0\nB=2", 12)), "[S]\nA=1");
  EXPECT_EQ(IniFile::DecodeFileBytes("\xEF\xBB\xBF[S]\n"), "[S]\n");
  EXPECT_EQ(IniFile::DecodeFileBytes("\xEF\xBB\xBF\xEF\xBB\xBF[S]\n"), "[S]\n");  // as written back: no mark
  // UTF-16LE with a byte-order mark: a surrogate pair becomes one 4-byte character; reading
  // stops at a zero character, and an odd last byte is ignored.
  const std::string wide = std::string("\xFF\xFE", 2) + std::string("[\0S\0]\0\xE9\0=\0", 10) +
                           std::string("\x3D\xD8\x00\xDE", 4) + std::string("\0\0x\0", 4);
  // E9 becomes the two bytes C3 A9. The units D83D and DE00 combine as 0x10000 + 0x3D * 0x400 +
  // 0x200 = 0x1F600, which takes four bytes in UTF-8. The x after the zero character must not
  // appear.
  EXPECT_EQ(IniFile::DecodeFileBytes(wide), "[S]\xC3\xA9=\xF0\x9F\x98\x80");
  // Three bytes follow the mark: 41 00 makes A, and the single 42 is half a character.
  EXPECT_EQ(IniFile::DecodeFileBytes(std::string("\xFF\xFE" "A\0B", 5)), "A");
}

TEST(IniFileEditing, SetValueReplacesAppendsAndAddsSections) {
  kv::IniFile ini = FromText("; comment kept while nothing changes\r\n[A]\r\nK=1\r\nL=2\r\n[B]\r\nM=3\r\n");
  const std::string original = ini.GetText();
  EXPECT_TRUE(ini.SetValue("[a]", "k", "1"));  // same value: nothing changes
  // Setting an equal value must not trigger a rebuild, since that would drop the comment line and
  // add blank lines between sections.
  EXPECT_EQ(ini.GetText(), original);

  EXPECT_TRUE(ini.SetValue("[a]", "k", "10"));
  EXPECT_TRUE(ini.SetValue("[A]", "New", "x"));
  EXPECT_TRUE(ini.SetValue("[C]", "Z", "9"));
  // The first real change rebuilds the text. The comment is gone because it is not an entry, the
  // new key goes to the end of its section, and the unknown section [C] goes to the end of the
  // document.
  EXPECT_EQ(ini.GetText(), "[A]\r\nK=10\r\nL=2\r\nNew=x\r\n\r\n[B]\r\nM=3\r\n\r\n[C]\r\nZ=9\r\n\r\n");
  EXPECT_EQ(ini.GetValue("[A]", "K"), "10");
  EXPECT_TRUE(ini.SetValue("[A]", "K", "10"));
  EXPECT_TRUE(ini.SetValue("[A]", "K", "Ten"));  // the replacement is case-sensitive
  EXPECT_EQ(ini.GetValue("[A]", "k"), "Ten");
}

// Removal finds its section and key without regard to case and stops at the first section of that
// name, so L=4 in [a] survives. A missing key or section is silently ignored.
TEST(IniFileEditing, RemoveKeyTakesTheFirstMatchOnly) {
  kv::IniFile ini = FromText("[A]\r\nK=1\r\nL=2\r\nM=3\r\n[a]\r\nL=4\r\n");
  ini.RemoveKey("[A]", "l");
  ini.RemoveKey("[A]", "Missing");
  ini.RemoveKey("[Missing]", "K");
  EXPECT_EQ(ini.GetText(), "[A]\r\nK=1\r\nM=3\r\n\r\n[a]\r\nL=4\r\n\r\n");
}

TEST(IniFileEditing, FlagsNumbersAndDurations) {
  struct BoolCase {
    const char* stored;
    bool read;
  } bools[] = {{"True", true},   {"true", true},   {"1", true},     {"TRUE", false}, {"yes", false},
               {"False", false}, {"0", false},     {"11", false},   {"tRue", false}};
  // Only the spellings True, true and 1 count as set. This is not a case-insensitive comparison,
  // so TRUE and tRue read as false.
  for (const BoolCase& c : bools)
    EXPECT_EQ(FromText(std::string("[S]\r\nF=") + c.stored + "\r\n").GetBool("[S]", "F"), c.read) << c.stored;
  kv::IniFile ini;
  EXPECT_FALSE(ini.GetBool("[S]", "Missing"));
  // Starts from a document without sections, so the first SetBool has to create both section and
  // key; the later rounds overwrite in each direction.
  for (const bool flag : {true, false, true}) {
    EXPECT_TRUE(ini.SetBool("[S]", "F", flag));
    EXPECT_EQ(ini.GetBool("[S]", "F"), flag);
  }
  EXPECT_EQ(ini.GetValue("[S]", "F"), "True");

  EXPECT_TRUE(ini.SetInt("[S]", "N", -42));
  EXPECT_EQ(ini.GetValue("[S]", "N"), "-42");
  // The smallest value has no positive counterpart in 64 bits, so a conversion that negates first
  // and then prints digits would overflow.
  EXPECT_TRUE(ini.SetInt("[S]", "N", INT64_MIN));
  EXPECT_EQ(ini.GetValue("[S]", "N"), "-9223372036854775808");

  // A tick is a ten-millionth of a second. The stored number is the whole seconds plus 86400: six
  // hours give 21600 + 86400 = 108000, and 19,999,999 ticks give 1 + 86400 = 86401. The last case,
  // just short of a full day, gives 86399 + 86400 = 172799.
  struct DurationCase {
    std::uint64_t ticks;
    const char* stored;
  } durations[] = {
      {0, "86400"},
      {6ULL * 3600 * 10'000'000, "108000"},
      {19'999'999, "86401"},  // whole seconds, rounded down
      {(23ULL * 3600 + 59 * 60 + 59) * 10'000'000 + 9'999'999, "172799"},
  };
  for (const DurationCase& c : durations) {
    EXPECT_TRUE(ini.SetDuration("[S]", "D", c.ticks));
    EXPECT_EQ(ini.GetValue("[S]", "D"), c.stored) << c.ticks;
  }
}

// ---- Writing: what the program sets reads back exactly; what it does not touch stays ----

// The document written (as Save does) and read again (as the next ReloadIfChanged does).
kv::IniFile WrittenAndReadAgain(kv::IniFile& ini) { return FromText(kv::IniFile::DecodeFileBytes(ini.GetText())); }

// The leading blank is what makes this line an entry and not a header. Written back without it,
// the line would open a new section, and AdminPassword below it would no longer be found in
// [ServerSettings].
TEST(IniFileWriting, IndentedBracketLineStaysAnEntryAndKeysAfterItStayInTheirSection) {
  kv::IniFile ini = FromText("[ServerSettings]\r\n [Note]=1\r\nAdminPassword=secret\r\n");
  ASSERT_EQ(ini.GetSections().size(), 1u);
  EXPECT_EQ(ini.GetValue("[ServerSettings]", "[Note]"), "1");
  EXPECT_TRUE(ini.SetValue("[ServerSettings]", "MaxPlayers", "40"));  // any change re-serialises
  kv::IniFile again = WrittenAndReadAgain(ini);
  ASSERT_EQ(again.GetSections().size(), 1u) << ini.GetText();
  EXPECT_EQ(again.GetValue("[ServerSettings]", "AdminPassword"), "secret");
  EXPECT_EQ(again.GetValue("[ServerSettings]", "[Note]"), "1");

  // A key that looks like a header, set by the program, is written indented.
  EXPECT_TRUE(ini.SetValue("[ServerSettings]", "[Note]", "2"));
  EXPECT_TRUE(ini.SetValue("[ServerSettings]", "[Other]", "3"));
  // Both bracketed keys carry the blank: the first was replaced in place, the second was appended
  // after MaxPlayers. The parser trims it away, so lookups use the key without it.
  EXPECT_EQ(ini.GetText(),
            "[ServerSettings]\r\n [Note]=2\r\nAdminPassword=secret\r\nMaxPlayers=40\r\n [Other]=3\r\n\r\n");
  again = WrittenAndReadAgain(ini);
  EXPECT_EQ(again.GetSections().size(), 1u);
  EXPECT_EQ(again.GetValue("[ServerSettings]", "[Other]"), "3");
  EXPECT_EQ(again.GetValue("[ServerSettings]", "AdminPassword"), "secret");
}

// The writer doubles each backslash and the reader halves it again: D:\Saves is stored as
// D:\\Saves and comes back unchanged. Doubling also stops a backslash from joining the quote or
// hash that follows it.
TEST(IniFileWriting, ValuesSetReadBackExactly) {
  const std::string values[] = {
      "D:\\Saves",        // a path with backslashes: no longer D:_Saves
      "D:\\\\Saves",      // a doubled one stays doubled
      "ends in\\",
      "\\\\server\\share\\",
      "say \\\"hi\\\" \\# \\= \\'",
      "x\ay\bz",          // control characters without a backslash are plain text
      "a=b; [c] #d",
      "Caf\xC3\xA9 \xF0\x9F\x98\x80",
      "in  the \t middle",
  };
  for (const std::string& value : values) {
    kv::IniFile ini = FromText("[S]\r\nOther=1\r\n");
    ASSERT_TRUE(ini.SetValue("[S]", "Key", value)) << value;
    // Checked twice because the two paths differ: this one reads the value held in memory, the
    // next one goes through serialising, decoding and parsing.
    EXPECT_EQ(ini.GetValue("[S]", "Key"), value);
    EXPECT_EQ(WrittenAndReadAgain(ini).GetValue("[S]", "Key"), value) << ini.GetText();
  }
  kv::IniFile ini;
  ASSERT_TRUE(ini.SetValue("[S]", "SavePath", "D:\\Saves"));
  EXPECT_EQ(ini.GetText(), "[S]\r\nSavePath=D:\\\\Saves\r\n\r\n");
}

TEST(IniFileWriting, WhatCannotReadBackIsRefusedAndChangesNothing) {
  // Each case has one part that the reader would split, trim, cut off or not recognise. Refusing
  // it at SetValue keeps the rule that a stored value reads back as it was given.
  struct Case {
    const char* name;
    std::string section, key, value;
  } cases[] = {
      {"CR LF in a value would write a second key", "[S]", "ServerName", "x\r\nAdminPassword=hijacked"},
      {"LF alone", "[S]", "ServerName", "x\nAdminPassword=hijacked"},
      {"CR alone", "[S]", "ServerName", "x\rAdminPassword=hijacked"},
      {"a zero byte ends the file for the reader", "[S]", "ServerName", std::string("x\0y", 3)},
      {"leading blank of a value is trimmed by the reader", "[S]", "ServerName", " x"},
      {"trailing tab likewise", "[S]", "ServerName", "x\t"},
      {"equals sign in a key", "[S]", "Key=Value", "x"},
      {"empty key", "[S]", "", "x"},
      {"blank at the end of a key", "[S]", "Key ", "x"},
      {"line break in a key", "[S]", "K\r\n[T]", "x"},
      {"section without its bracket", "S", "Key", "x"},
      {"indented section", " [S]", "Key", "x"},
      {"line break in a section", "[S]\r\nK=V\r\n[T]", "Key", "x"},
  };
  for (const Case& c : cases) {
    // A fresh document for each case, so that a value wrongly accepted in one cannot affect the
    // next.
    kv::IniFile ini = FromText("[S]\r\nServerName=Alpha\r\nAdminPassword=secret\r\n");
    (void)ini.GetText();
    EXPECT_FALSE(ini.SetValue(c.section, c.key, c.value)) << c.name;
    // CanStore needs no document and must give the same verdict as SetValue, so callers can ask
    // beforehand.
    EXPECT_FALSE(kv::IniFile::CanStore(c.section, c.key, c.value)) << c.name;
    // The expected text has no blank line at its end. A rebuild would add one, so this also shows
    // that a refused edit does not count as a change.
    EXPECT_EQ(ini.GetText(), "[S]\r\nServerName=Alpha\r\nAdminPassword=secret\r\n") << c.name;
    EXPECT_EQ(ini.GetValue("[S]", "ServerName"), "Alpha") << c.name;
  }
  // An empty value is written as "key=", which reads back as the same empty value.
  kv::IniFile ini = FromText("[S]\r\nServerName=Alpha\r\n");
  ASSERT_TRUE(ini.SetValue("[S]", "ServerName", ""));
  // The reader drops an entry without a value, and GetValue answers "" for a missing key, so the
  // result is the same although the entry itself is gone.
  EXPECT_EQ(WrittenAndReadAgain(ini).GetValue("[S]", "ServerName"), "");
}

TEST(IniFileWriting, LinesTheProgramDoesNotSetStayByteForByte) {
  // Game-written escapes, spacing, a lossy backslash and a repeated key, then one change.
  const std::string text =
      "[S]\r\nSavePath=D:\\\\Saves\r\n  Spaced = it\\'s \\\"quoted\\\"  \r\nLegacy=C:\\Data\r\n"
      "Twice=1\r\ntwice=2\r\n\tTabbed=\\#x\r\n";
  kv::IniFile ini = FromText(text);
  EXPECT_EQ(ini.GetValue("[S]", "SavePath"), "D:\\Saves");
  EXPECT_EQ(ini.GetValue("[S]", "Legacy"), "C:_Data");
  ASSERT_TRUE(ini.SetValue("[S]", "Added", "1"));
  // Only the repeated key differs from the input: its two lines become one, with the first
  // spelling and the last value. The single backslash in Legacy is kept, since doubling it would
  // change what is read from C:_Data to C:\Data.
  EXPECT_EQ(ini.GetText(),
            "[S]\r\nSavePath=D:\\\\Saves\r\n  Spaced = it\\'s \\\"quoted\\\"  \r\nLegacy=C:\\Data\r\n"
            "Twice=2\r\n\tTabbed=\\#x\r\nAdded=1\r\n\r\n");
  const kv::IniFile again = WrittenAndReadAgain(ini);
  for (const char* key : {"SavePath", "Spaced", "Legacy", "Twice", "Tabbed"})
    EXPECT_EQ(again.GetValue("[S]", key), ini.GetValue("[S]", key)) << key;
  // Once set, a line takes the writer's form.
  ASSERT_TRUE(ini.SetValue("[S]", "Spaced", "it's"));
  // The indentation and the blanks around the equals sign are gone, and the apostrophe needs no
  // backslash.
  EXPECT_NE(ini.GetText().find("\r\nSpaced=it's\r\n"), std::string::npos);
}

// Gives each test its own folder and a path in a subfolder that does not exist at first, so a test
// can begin with the file missing.
class IniFileOnDisk : public ::testing::Test {
 protected:
  ScratchFolder m_Scratch;
  // Built from m_Scratch, which therefore has to be declared before it: members are initialised in
  // the order of declaration.
  std::string m_Path = m_Scratch / "Config/ServerSettings.ini";

  // Writes the file with a last-write time in the past, so that any later write is newer.
  void PutOldFile(const std::string& bytes) {
    std::filesystem::create_directories(hwtest::NativePath(m_Path).parent_path());
    PutFile(m_Path, bytes);
    // Moving the time an hour back avoids a sleep. Without it, a save soon after could get the
    // same time on a coarse clock and the reload would miss it.
    hwtest::ShiftWriteTime(m_Path, -3600s);
  }
};

TEST_F(IniFileOnDisk, ReloadFollowsTheWriteTime) {
  kv::IniFile ini;
  ini.SetPath(m_Path);
  EXPECT_FALSE(ini.ReloadIfChanged()) << "missing right after SetPath";
  // Zero means that nothing has been loaded yet.
  EXPECT_EQ(ini.GetLoadedTime(), 0u);

  PutOldFile("[S]\r\nA=1\r\n");
  ASSERT_TRUE(ini.ReloadIfChanged());
  EXPECT_NE(ini.GetLoadedTime(), 0u);
  EXPECT_EQ(ini.GetValue("[S]", "A"), "1");
  EXPECT_FALSE(ini.ReloadIfChanged());

  // Unsaved changes are dropped by a reload; a touched file reloads although it is unchanged.
  EXPECT_TRUE(ini.SetValue("[S]", "A", "2"));
  hwtest::ShiftWriteTime(m_Path, 10s);
  ASSERT_TRUE(ini.ReloadIfChanged());
  EXPECT_EQ(ini.GetValue("[S]", "A"), "1");
  // The reload brings back the text as read, without the final blank line that a rebuild would
  // add.
  EXPECT_EQ(ini.GetText(), "[S]\r\nA=1\r\n");

  // A tiny file loads as empty, and its time is recorded.
  PutFile(m_Path, "[S]");
  hwtest::ShiftWriteTime(m_Path, 20s);
  // Three bytes are below the minimum of four, so the document is empty, but this still counts as
  // a load. If the time were not recorded, the next call would load it again.
  ASSERT_TRUE(ini.ReloadIfChanged());
  EXPECT_TRUE(ini.GetSections().empty());
  EXPECT_FALSE(ini.ReloadIfChanged());

  // A vanished file empties the document and keeps being retried.
  PutFile(m_Path, "[S]\r\nA=3\r\n");
  hwtest::ShiftWriteTime(m_Path, 30s);
  ASSERT_TRUE(ini.ReloadIfChanged());
  const std::uint64_t loaded = ini.GetLoadedTime();
  std::filesystem::remove(hwtest::NativePath(m_Path));
  EXPECT_FALSE(ini.ReloadIfChanged());
  EXPECT_TRUE(ini.GetSections().empty());
  EXPECT_EQ(ini.GetText(), "");
  // The time of the last good load stays even though the content has been cleared.
  EXPECT_EQ(ini.GetLoadedTime(), loaded);
  // This file is dated an hour back, earlier than the recorded time, and still has to load, so
  // being newer cannot be the condition after the file was gone.
  PutOldFile("[S]\r\nA=4\r\n");
  ASSERT_TRUE(ini.ReloadIfChanged());
  EXPECT_EQ(ini.GetValue("[S]", "A"), "4");

  // SetPath forgets the time: the same file is read again.
  ini.SetPath(m_Path);
  // Setting a path clears the document even when the path is the same, so edits belong after
  // SetPath.
  EXPECT_TRUE(ini.GetSections().empty());
  EXPECT_TRUE(ini.ReloadIfChanged());
}

TEST_F(IniFileOnDisk, SaveWritesTheSerialisationAndTheNextReloadReadsIt) {
  PutOldFile("[ServerSettings]\r\nKeep=1\r\nEmptyValue=\r\n=NoKey\r\n\r\n[Other]\r\nX=C:/Data\r\n");
  kv::IniFile ini;
  ini.SetPath(m_Path);
  ASSERT_TRUE(ini.ReloadIfChanged());
  const std::uint64_t loaded = ini.GetLoadedTime();
  // The section is found despite the different case, and the header keeps the spelling it has in
  // the file.
  EXPECT_TRUE(ini.SetValue("[serversettings]", "HostwardenFlag", "True"));
  ASSERT_TRUE(ini.Save());
  const std::string expected = "[ServerSettings]\r\nKeep=1\r\nHostwardenFlag=True\r\n\r\n[Other]\r\nX=C:/Data\r\n\r\n";
  EXPECT_EQ(GetFile(m_Path), expected);
  EXPECT_EQ(m_Scratch.List("Config"), std::vector<std::string>{"ServerSettings.ini"}) << "temporary file left";
  // Save leaves the recorded time alone, so the program's own write looks like a change from
  // outside and the next ReloadIfChanged reads it back.
  EXPECT_EQ(ini.GetLoadedTime(), loaded);
  ASSERT_TRUE(ini.ReloadIfChanged());
  EXPECT_EQ(ini.GetText(), expected);
  EXPECT_EQ(ini.GetValue("[ServerSettings]", "HostwardenFlag"), "True");
}

TEST_F(IniFileOnDisk, UnchangedDocumentIsWrittenBackAsRead) {
  const std::string text = "; operator's note\r\n[S]\r\nA = 1\r\n";
  PutOldFile(text);
  kv::IniFile ini;
  ini.SetPath(m_Path);
  ASSERT_TRUE(ini.ReloadIfChanged());
  ASSERT_TRUE(ini.Save());
  // Without an edit the text goes back as it came, with its comment, the blanks around the equals
  // sign and no added blank line.
  EXPECT_EQ(GetFile(m_Path), text);
}

TEST_F(IniFileOnDisk, Utf16FileLoadsLikeUtf8AndSavesAsUtf8) {
  const std::string utf8 = "[ServerSettings]\r\nServerName=Caf\xC3\xA9 \xF0\x9F\x98\x80\r\nPath=D:\\Saves\r\n";
  const std::u16string wide = kv::Utf8ToUtf16(utf8);
  std::string bytes = "\xFF\xFE";
  // Writes each unit low byte first, as the mark FF FE announces. The emoji is already two units
  // here, so it needs no special treatment.
  for (const char16_t c : wide) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  PutOldFile(bytes);
  kv::IniFile fromWide;
  fromWide.SetPath(m_Path);
  ASSERT_TRUE(fromWide.ReloadIfChanged());
  const kv::IniFile fromUtf8 = FromText(utf8);
  for (const char* key : {"ServerName", "Path"})
    EXPECT_EQ(fromWide.GetValue("[ServerSettings]", key), fromUtf8.GetValue("[ServerSettings]", key)) << key;
  EXPECT_EQ(fromWide.GetValue("[ServerSettings]", "ServerName"), "Caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(fromWide.GetValue("[ServerSettings]", "Path"), "D:_Saves");
  // The value lost its backslash to an underscore, but the text behind it did not. That is why
  // saving does not damage the path in the file.
  EXPECT_EQ(fromWide.GetText(), utf8);

  ASSERT_TRUE(fromWide.Save());
  EXPECT_EQ(GetFile(m_Path), utf8) << "no byte-order mark, no UTF-16";
  EXPECT_TRUE(fromWide.SetInt("[ServerSettings]", "MaxPlayers", 40));
  ASSERT_TRUE(fromWide.Save());
  // One key was set, so the document is rebuilt, yet Path keeps its single backslash because its
  // line was not set. Doubling applies to lines that the program writes.
  EXPECT_EQ(GetFile(m_Path),
            "[ServerSettings]\r\nServerName=Caf\xC3\xA9 \xF0\x9F\x98\x80\r\nPath=D:\\Saves\r\nMaxPlayers=40\r\n\r\n")
      << "the untouched line keeps its text";
}

TEST_F(IniFileOnDisk, SaveCreatesTheFolderAndReportsFailure) {
  kv::IniFile ini;
  ini.SetPath(m_Scratch / "new/folder/Game.ini");
  // No reload comes first: a document can be filled and saved although its file and folders do not
  // exist yet.
  EXPECT_TRUE(ini.SetValue("[RCON]", "Enabled", "True"));
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(GetFile(m_Scratch / "new/folder/Game.ini"), "[RCON]\r\nEnabled=True\r\n\r\n");

  PutFile(m_Scratch / "blocker", "");
  hwtest::LogCapture log;
  // The parent of this path is a regular file, so the folder cannot be created. The call also
  // empties the document, which is why the value is set again.
  ini.SetPath(m_Scratch / "blocker/Game.ini");
  EXPECT_TRUE(ini.SetValue("[RCON]", "Enabled", "False"));
  EXPECT_FALSE(ini.Save());
  EXPECT_EQ(ini.GetValue("[RCON]", "Enabled"), "False") << "content stays after a failed save";
  const auto lines = log.Lines();
  // Looks for the line by its beginning rather than its position, because the failed folder
  // creation may log a line of its own.
  const auto it = std::find_if(lines.begin(), lines.end(), [](const hwtest::CapturedLine& l) {
    return l.message.rfind("IniFile::Save: Failed saving ini file content to '", 0) == 0;
  });
  ASSERT_NE(it, lines.end());
  EXPECT_EQ(it->level, kv::DATAERROR);
  EXPECT_EQ(it->category, kv::e_Hostwarden);
  EXPECT_EQ(it->message, "IniFile::Save: Failed saving ini file content to '" + (m_Scratch / "blocker/Game.ini") + "'");
}

TEST(IniFileRobustness, RandomBytesNeverBreakTheParser) {
  // Bytes drawn mostly from the characters the rules react to.
  const std::string alphabet = std::string("[]=\\\"#'\r\n \t\f\v\a\b\0\xFF\xFE\xC3\xA9\xF0\x9F" "aAbB1", 28);
  // The fixed seed makes this generator deliver the same sequence on each run, so a failing round
  // can be repeated.
  std::mt19937 random(20240611u);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 200, '\0');
    for (char& b : bytes)
      b = (random() % 4 == 0) ? static_cast<char>(random() & 0xFF) : alphabet[random() % alphabet.size()];
    // Every fifth round gets a UTF-16 mark, because random bytes would seldom start with one and
    // that branch of the decoder would hardly be reached.
    if (round % 5 == 0 && bytes.size() >= 2) bytes.replace(0, 2, "\xFF\xFE");

    kv::IniFile ini;
    ini.ParseText(kv::IniFile::DecodeFileBytes(bytes));
    // Whatever the input, the parsed structure must keep these rules: section names start with a
    // bracket and have no outer blanks, keys and values are not empty, and no line break or zero
    // byte survives.
    for (const kv::IniSection& section : ini.GetSections()) {
      ASSERT_FALSE(section.m_Name.empty());
      ASSERT_EQ(section.m_Name.front(), '[');
      ASSERT_EQ(kv::Trim(section.m_Name), section.m_Name);
      std::set<std::string> folded;
      for (const kv::IniEntry& entry : section.m_Entries) {
        ASSERT_FALSE(entry.m_Key.empty());
        ASSERT_FALSE(entry.m_Value.empty());
        ASSERT_EQ(entry.m_Key.find_first_of("\r\n=", 0), std::string::npos);
        // The count of 3 includes the zero byte in the set searched for; without it the set would
        // end before the zero.
        ASSERT_EQ(entry.m_Value.find_first_of("\r\n\0", 0, 3), std::string::npos);
        std::string key;
        // The cast matters because std::tolower is undefined for negative values, which bytes
        // above 0x7F can be where char is signed.
        for (const char c : entry.m_Key) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_TRUE(folded.insert(key).second) << "duplicate key " << entry.m_Key;
        // Random input can hold two sections of the same name, and a lookup reaches only the
        // first. Comparing addresses limits the check to sections that GetValue can find.
        if (ini.FindSection(section.m_Name) == &section) {
          ASSERT_EQ(ini.GetValue(section.m_Name, entry.m_Key), entry.m_Value);
        }
      }
    }
    // Whatever was parsed must still accept an edit, which also makes the serialiser run over the
    // random entries.
    EXPECT_TRUE(ini.SetValue("[Fuzz]", "Key", "Value"));
    const std::string& text = ini.GetText();
    ASSERT_NE(text.find("[Fuzz]\r\nKey=Value\r\n"), std::string::npos);
  }
}

}  // namespace
