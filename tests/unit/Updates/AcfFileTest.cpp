// Steam's KeyValues text as the update check reads it: the line rules (blocks, braces, quotes,
// keys and values), the file rules (UTF-16, the short-file refusal), the number readers, and
// input built to exhaust the reader (deep nesting, huge names) staying bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "IoTestSupport.h"
#include "Tools/Hostwarden/Updates/AcfFile.h"

namespace {

using Map = hw::AcfFile::Map;

Map Parsed(const std::string& text) {
  hw::AcfFile acf;
  acf.Parse(text);
  return acf.Values();
}

TEST(AcfFile, LineRules) {
  struct Case {
    const char* name;
    std::string text;
    Map expected;
  } cases[] = {
      {"manifest value in a quoted block",
       "\"AppState\"\n{\n\t\"buildid\"\t\t\"123\"\n}\n",
       {{"acf|AppState|buildid", "123"}}},
      {"three blocks deep, CR LF and CR endings",
       "a\r\n{\r\nb\r{\rc\n{\n\"k\" \"v\"\n}\n}\n}\n",
       {{"acf|a|b|c|k", "v"}}},
      {"an unquoted name stays, a quoted one loses one quote per side",
       "plain\n{\nk 1\n}\n\"\"twice\"\"\n{\nk 2\n}\n",
       {{"acf|plain|k", "1"}, {"acf|\"twice\"|k", "2"}}},
      {"a value of words keeps its blanks and inner quotes",
       "\"name\"   \"Tarvok Veyl Server\"\nq \"say \"hi\" now\"\n",
       {{"acf|name", "Tarvok Veyl Server"}, {"acf|q", "say \"hi\" now"}}},
      {"the later of two equal key paths wins",
       "b\n{\nk 1\nk 2\n}\nb\n{\nk 3\n}\n",
       {{"acf|b|k", "3"}}},
      {"a line without a blank is ignored; blank lines vanish",
       "lonely\n\n\n  \nk v\n",
       {{"acf|k", "v"}}},
      {"lines before the first block are values under the root",
       "Loading Steam API...OK\nAppID : 1, change number : 5/0\n\"1\"\n{\n\"x\" \"y\"\n}\n",
       {{"acf|Loading", "Steam API...OK"}, {"acf|AppID", ": 1, change number : 5/0"}, {"acf|1|x", "y"}}},
      {"a brace on the name's line is a value, and its block's brace ends the enclosing block",
       "outer\n{\ninner {\nk 1\n}\nafter 2\n}\nroot 3\n",
       {{"acf|outer|inner", "{"}, {"acf|outer|k", "1"}, {"acf|after", "2"}}},
      {"a stray closing brace at the root ends the reading",
       "k 1\n}\nlost 2\n",
       {{"acf|k", "1"}}},
      {"a brace line with a form feed still opens; the taken line keeps it",
       "blk\n\f{\f\nk v\n}\n",
       {{"acf|blk|k", "v"}}},
      {"a line \"}\" followed by \"{\" opens a block named }",
       "}\n{\nk v\n",
       {{"acf|}|k", "v"}}},
      {"an end-mark line in the text ends the reading",
       "k 1\n<end>\nlost 2\n",
       {{"acf|k", "1"}}},
      {"quotes around the key go, all of them",
       "\"\"key\"\"  \"\"\n",
       {{"acf|key", ""}}},
      {"unterminated blocks keep what they read",
       "a\n{\nb\n{\nk v\n",
       {{"acf|a|b|k", "v"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.text), c.expected) << c.name;
}

TEST(AcfFile, ParseBlockFromAPosition) {
  // What a caller with its own list of lines sees: the position moves past the block's "}".
  const std::vector<std::string> lines = hw::AcfFile::SplitLines("skip me\nk 1\n}\nnext 2\n");
  ASSERT_EQ(lines.back(), "<end>");
  hw::AcfFile acf;
  std::size_t position = 1;
  acf.ParseBlock("acf|x", lines, position);
  EXPECT_EQ(acf.Values(), (Map{{"acf|x|k", "1"}}));
  EXPECT_EQ(position, 3u);
  acf.ParseBlock("acf", lines, position);
  EXPECT_EQ(acf.Values(), (Map{{"acf|x|k", "1"}, {"acf|next", "2"}}));
  EXPECT_EQ(lines[position], "<end>");
}

TEST(AcfFile, NumberReaders) {
  struct Case {
    const char* value;
    bool dateOk;
    kv::DateTime date;
    bool integerOk;
    std::int64_t integer;
  } cases[] = {
      {"1700000000", true, kv::FromUnixSeconds(1700000000), true, 1700000000},
      {"  +42", true, kv::FromUnixSeconds(42), true, 42},
      {"-7", true, kv::FromUnixSeconds(-7), true, -7},
      {"12abc", true, kv::FromUnixSeconds(12), false, 0},
      {"abc", true, kv::FromUnixSeconds(0), false, 0},  // no digits: 1970-01-01, which counts
      {"", true, kv::FromUnixSeconds(0), false, 0},
      {"-11644473600", false, 0, true, -11644473600LL},  // 1601-01-01: the "no time" value
      {"-99999999999", false, 0, true, -99999999999LL},  // before 1601
      {"99999999999999999999", false, 0, false, 0},      // does not fit
      {"9223372036854775807", false, 0, true, 9223372036854775807LL},
      {"-9223372036854775808", false, 0, true, INT64_MIN},
      {"5 6", true, kv::FromUnixSeconds(5), false, 0},
  };
  for (const Case& c : cases) {
    hw::AcfFile acf;
    acf.Parse(std::string("a\n{\nk \"") + c.value + "\"\n}\n");
    kv::DateTime date = 123;
    std::int64_t integer = 123;
    EXPECT_EQ(acf.GetDateTime("acf|a|k", date), c.dateOk) << c.value;
    EXPECT_EQ(date, c.date) << c.value;
    EXPECT_EQ(acf.GetInteger("acf|a|k", integer), c.integerOk) << c.value;
    EXPECT_EQ(integer, c.integer) << c.value;
  }
  hw::AcfFile acf;
  kv::DateTime date = 1;
  std::int64_t integer = 1;
  EXPECT_FALSE(acf.GetDateTime("acf|missing", date));
  EXPECT_FALSE(acf.GetInteger("acf|missing", integer));
  EXPECT_EQ(date, 0u);
  EXPECT_EQ(integer, 0);
}

TEST(AcfFile, LoadReadsFilesAndRefusesShortOnes) {
  hwtest::ScratchFolder folder;
  hw::AcfFile acf;
  acf.Parse("keep me\n");
  const Map before = acf.Values();

  // Too short, missing: refused, the map stays.
  hwtest::PutFile(folder / "short.acf", "a b");
  EXPECT_FALSE(acf.Load(folder / "short.acf"));
  EXPECT_FALSE(acf.Load(folder / "missing.acf"));
  EXPECT_EQ(acf.Values(), before);

  // UTF-16 little endian with a byte-order mark, up to the first zero character; a pair of
  // surrogates becomes one character.
  std::string utf16 = "\xFF\xFE";
  for (const char16_t c : std::u16string(u"\"AppState\"\r\n{\r\n\"name\" \"Caf\u00e9 \U0001F600\"\r\n}\r\n")) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  utf16 += std::string("\0\0", 2) + "x\0y\0 \0z\0";
  hwtest::PutFile(folder / "wide.acf", utf16);
  ASSERT_TRUE(acf.Load(folder / "wide.acf"));
  EXPECT_EQ(acf.Values(), (Map{{"acf|AppState|name", "Caf\xC3\xA9 \xF0\x9F\x98\x80"}}));

  // Bytes as they are, up to the first zero byte; a load replaces what was read before.
  hwtest::PutFile(folder / "plain.acf", std::string("k v\n", 4) + std::string("\0lost x\n", 8));
  ASSERT_TRUE(acf.Load(folder / "plain.acf"));
  EXPECT_EQ(acf.Values(), (Map{{"acf|k", "v"}}));
}

TEST(AcfFile, HostileInputStaysBounded) {
  // Nesting far deeper than any stack would allow by recursion: read, without a crash.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "b\n{\n";
  deep += "k v\n";
  for (int i = 0; i < 200000; ++i) deep += "}\n";
  deep += "after 1\n";
  const Map deepValues = Parsed(deep);
  // The innermost value lies past the key-path bound; the reading finds its way out again.
  EXPECT_EQ(deepValues, (Map{{"acf|after", "1"}}));

  // Just inside the bound still counts; just past it does not.
  const std::string name(hw::AcfFile::kMaxKeyPathBytes - 6, 'n');  // "acf|" + name + "|k"
  EXPECT_EQ(Parsed(name + "\n{\nk 1\nkk 2\n}\nz 3\n"), (Map{{"acf|" + name + "|k", "1"}, {"acf|z", "3"}}));

  // A block name of megabytes opens a block whose values are not kept: no copy of the name per
  // value.
  std::string huge(4u << 20, 'x');
  huge += "\n{\n";
  for (int i = 0; i < 1000; ++i) huge += "k" + std::to_string(i) + " v\n";
  huge += "}\nz 1\n";
  EXPECT_EQ(Parsed(huge), (Map{{"acf|z", "1"}}));
}

}  // namespace
