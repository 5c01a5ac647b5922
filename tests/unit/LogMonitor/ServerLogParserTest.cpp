// The server log parser: line classification, player rules, map name, ready marker, feeding in
// pieces and the bounded texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Tools/Hostwarden/LogMonitor/ServerLogParser.h"

namespace {

using hw::LogLineClass;
using hw::ServerLogParser;

// The rules written the plain way: the first rule with a marker anywhere in the line wins.
LogLineClass ClassifyByFind(std::string_view line) {
  auto has = [&](std::initializer_list<std::string_view> markers) {
    for (auto m : markers)
      if (line.find(m) != std::string_view::npos) return true;
    return false;
  };
  if (has({":Error:"})) return LogLineClass::Error;
  if (has({"Join succeeded:", "Player disconnected:", "Login request:", "PreLogin failure:",
           "VerifyIdentity Completed:"}))
    return LogLineClass::Player;
  if (has({"ChatWindow:", "Received Rcon: server", "Received Rcon: broadcast", "Received Rcon: alert", "TolloChat:"}))
    return LogLineClass::Chat;
  if (has({"LogModManager:", "Exposing Mod"})) return LogLineClass::Mod;
  return LogLineClass::None;
}

TEST(ServerLogClassification, EveryMarkerAndTheFirstRuleWins) {
  const struct {
    const char* line;
    LogLineClass expected;
  } cases[] = {
      {"[2024.03.09-21.05.00:123][  0]LogScript:Error: Script stack", LogLineClass::Error},
      {"LogNet: Join succeeded: Alice", LogLineClass::Player},
      {"LogNet: Player disconnected: Alice", LogLineClass::Player},
      {"LogNet: Login request: ?Name=Bob userId: Steam:765", LogLineClass::Player},
      {"LogNet: PreLogin failure: banned", LogLineClass::Player},
      {"LogOnline: VerifyIdentity Completed: ok", LogLineClass::Player},
      {"ChatWindow: Alice: hello", LogLineClass::Chat},
      {"RconPlugin: Received Rcon: server Restart soon", LogLineClass::Chat},
      {"RconPlugin: Received Rcon: broadcast Restart in 5 minutes", LogLineClass::Chat},
      {"RconPlugin: Received Rcon: alert Going down", LogLineClass::Chat},
      {"TolloChat: [Global] Bob: hi", LogLineClass::Chat},
      {"LogModManager: Mounting pak", LogLineClass::Mod},
      {"LogPakFile: Exposing Mod 12345", LogLineClass::Mod},
      // The first matching rule wins.
      {"LogNet:Error: Join succeeded: Mallory", LogLineClass::Error},
      {"ChatWindow: Alice: Join succeeded: fake", LogLineClass::Player},
      {"LogModManager: ChatWindow: x", LogLineClass::Chat},
      {"Exposing Mod from TolloChat: x", LogLineClass::Chat},
      // Near misses: case, a missing colon, another RCON command.
      {"LogNet: join succeeded: Alice", LogLineClass::None},
      {"LogScript: Error: not the marker", LogLineClass::None},
      {"Join succeeded Alice", LogLineClass::None},
      {"RconPlugin: Received Rcon: kick Bob", LogLineClass::None},
      {"RconPlugin: Received Rcon:server", LogLineClass::None},
      {"Exposing mod 1", LogLineClass::None},
      {":", LogLineClass::None},
      {"", LogLineClass::None},
  };
  for (const auto& c : cases) EXPECT_EQ(hw::ClassifyServerLogLine(c.line), c.expected) << c.line;
}

// The classifier looks at the colons of a line only; lines built from marker pieces and filler
// must come out as a plain search for every marker would have it.
TEST(ServerLogClassification, AgreesWithAPlainSearchOnMixedLines) {
  const std::vector<std::string> pieces = {
      ":Error:", "Error:", "Join succeeded:", "Player disconnected:", "Login request:", "PreLogin failure:",
      "VerifyIdentity Completed:", "ChatWindow:", "Received Rcon: server", "Received Rcon: broadcast",
      "Received Rcon: alert", "Received Rcon: kick", "TolloChat:", "LogModManager:", "Exposing Mod", ":", " ",
      "abc", "[12:00]", "d:", "r:", "Rcon:", "Chat:", "Exposing", "Manager:"};
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    const int count = static_cast<int>(random() % 5);
    for (int k = 0; k < count; ++k) line += pieces[random() % pieces.size()];
    ASSERT_EQ(hw::ClassifyServerLogLine(line), ClassifyByFind(line)) << line;
  }
}

TEST(ServerLogParser, FiltersCompleteLinesIntoTheirTexts) {
  ServerLogParser parser;
  const std::string log =
      "LogInit: Engine started\r\n"
      "LogScript:Error: bad thing\r\n"
      "LogNet: Login request: ?Name=Alice\r\n"
      "ChatWindow: Alice: hi\r\n"
      "LogModManager: Mounted 3 mods\r\n"
      "\r\n"
      "LogTemp: plain\n";
  const auto news = parser.Feed(log);
  EXPECT_EQ(news.completeLines, 6u);
  EXPECT_EQ(parser.ServerLogText(), log);
  EXPECT_EQ(parser.ErrorLogText(), "LogScript:Error: bad thing\r\n");
  EXPECT_EQ(parser.PlayerLogText(), "LogNet: Login request: ?Name=Alice\r\n");
  EXPECT_EQ(parser.ChatLogText(), "ChatWindow: Alice: hi\r\n");
  EXPECT_EQ(parser.ModLogText(), "LogModManager: Mounted 3 mods\r\n");
  EXPECT_TRUE(parser.ConnectedPlayers().empty());
  EXPECT_TRUE(news.playerEventLines.empty());
}

TEST(ServerLogParser, PlayerRules) {
  ServerLogParser parser;
  auto news = parser.Feed(
      "LogNet: Join succeeded: Alice \r\n"
      "LogNet: Join succeeded:\tBob\r\n"
      "LogNet: Join succeeded: Alice\r\n"         // the same name again counts once
      "LogNet:Error: Join succeeded: Mallory\r\n"  // an error line adds nobody
      "LogNet: Player disconnected: Zed\r\n"       // an unknown name changes nothing
      "LogNet: VerifyIdentity Completed: Carol\r\n");
  EXPECT_EQ(parser.ConnectedPlayers(), (std::set<std::string>{"Alice", "Bob"}));
  EXPECT_EQ(news.playerEventLines,
            (std::vector<std::string>{"LogNet: Join succeeded: Alice ", "LogNet: Join succeeded:\tBob",
                                      "LogNet: Join succeeded: Alice", "LogNet: Player disconnected: Zed"}));
  EXPECT_EQ(parser.PlayerSummary(), "Players currently connected\r\n- Alice\r\n- Bob\r\n-=-=-=-=-\r\n");

  parser.Feed("LogNet: Player disconnected:  Alice\r\nLogNet: Player disconnected: Bob\r\n");
  EXPECT_TRUE(parser.ConnectedPlayers().empty());
  EXPECT_EQ(parser.PlayerSummary(), "No player connected\r\n-=-=-=-=-\r\n");
}

TEST(ServerLogParser, LinesSplitAcrossFeedsAreClassifiedOnceComplete) {
  ServerLogParser parser;
  EXPECT_EQ(parser.Feed("LogNet: Join succ").completeLines, 0u);
  EXPECT_EQ(parser.Feed("eeded: Ali").completeLines, 0u);
  EXPECT_TRUE(parser.ConnectedPlayers().empty());
  EXPECT_TRUE(parser.PlayerLogText().empty());
  // The line ends with CR; its LF comes with the next piece and starts no empty line.
  auto news = parser.Feed("ce\r");
  EXPECT_EQ(news.completeLines, 1u);
  EXPECT_EQ(parser.ConnectedPlayers(), (std::set<std::string>{"Alice"}));
  news = parser.Feed("\nChatWindow: x\r\nChatWindow: y");
  EXPECT_EQ(news.completeLines, 1u);
  EXPECT_EQ(parser.ChatLogText(), "ChatWindow: x\r\n");
  EXPECT_EQ(parser.PlayerLogText(), "LogNet: Join succeeded: Alice\r\n");
  EXPECT_EQ(parser.ServerLogText(), "LogNet: Join succeeded: Alice\r\nChatWindow: x\r\nChatWindow: y");
}

TEST(ServerLogParser, MapNameAndReadyMarker) {
  ServerLogParser parser;
  auto news = parser.Feed(
      "LogLoad: Init map with unique name 'Ashreach' done\r\n"
      "LogLoad: Init map with unique name 'Second'\r\n"
      "LogLoad: Init map with unique name 'NoClosingQuote\r\n"
      "LogInit: (Engine Init");
  EXPECT_EQ(news.firstMapName, "Ashreach");
  EXPECT_EQ(parser.LastMapName(), "Second");
  EXPECT_FALSE(news.readyMarker);  // its line is not complete yet
  news = parser.Feed("ialization) took 3 s\r\n");
  EXPECT_TRUE(news.readyMarker);
  EXPECT_TRUE(news.firstMapName.empty());
  news = parser.Feed("LogTemp: later\r\n");
  EXPECT_FALSE(news.readyMarker);  // reported once, with the line that holds it

  parser.Reset();
  EXPECT_TRUE(parser.LastMapName().empty());
  EXPECT_TRUE(parser.ServerLogText().empty());
  EXPECT_EQ(parser.Feed("ChatWindow: after reset\r\n").completeLines, 1u);
}

TEST(ServerLogBounds, AppendBoundedKeepsTheNewestWholeLines) {
  const struct {
    std::string text, bytes;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"ab\r\n", "cd\r\n", 8, "ab\r\ncd\r\n"},                          // fits
      {"line1\r\nline2\r\n", "line3\r\n", 16, "line3\r\n"},             // cut after a line end
      {"aaaa\nbbbb\n", "cc\n", 12, "cc\n"},
      {"aaaa\n", "bbbbbbbbbbbbbbbbbbbb\nc", 10, "c"},                   // only the new bytes stay
      {"", "xxxxxxxxxxxxxxxxxxxxxxxx", 10, "xxxxx"},                     // no line end: cut at half
      {"12\n45\n7\n", "ab\n", 10, "7\nab\n"},                         // the cut falls on a line start
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    hw::AppendBounded(text, c.bytes, c.limit);
    EXPECT_EQ(text, c.expected) << c.text << "|" << c.bytes;
    EXPECT_LE(text.size(), c.limit);
  }
}

TEST(ServerLogBounds, TextsStayBoundedOverALongRun) {
  hw::ServerLogLimits limits;
  limits.serverLog = 4096;
  limits.filtered = 1024;
  ServerLogParser parser(limits);
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    parser.Feed("LogTemp: tick " + n + "\r\nLogScript:Error: e" + n + "\r\nChatWindow: c" + n + "\r\n");
    ASSERT_LE(parser.ServerLogText().size(), limits.serverLog);
    ASSERT_LE(parser.ErrorLogText().size(), limits.filtered);
    ASSERT_LE(parser.ChatLogText().size(), limits.filtered);
  }
  // The newest lines are there, and each text begins at a line start.
  EXPECT_TRUE(parser.ServerLogText().ends_with("ChatWindow: c4999\r\n"));
  EXPECT_TRUE(parser.ServerLogText().starts_with("LogTemp: ") || parser.ServerLogText().starts_with("LogScript") ||
              parser.ServerLogText().starts_with("ChatWindow"));
  EXPECT_TRUE(parser.ErrorLogText().starts_with("LogScript:Error: e"));
  EXPECT_TRUE(parser.ErrorLogText().ends_with("LogScript:Error: e4999\r\n"));
  EXPECT_GE(parser.ErrorLogText().size(), limits.filtered / 2 - 32);
}

// Feeds `log` in the pieces that `cuts` (offsets, ascending) make; the news of all calls summed.
struct Summed {
  std::size_t lines = 0;
  bool ready = false;
  std::string chat;
};
Summed FeedCut(const std::string& log, const std::vector<std::size_t>& cuts, hw::ServerLogLimits limits) {
  ServerLogParser parser(limits);
  Summed summed;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(log.size());
  for (const std::size_t end : ends) {
    const auto news = parser.Feed(std::string_view(log).substr(from, end - from));
    summed.lines += news.completeLines;
    summed.ready = summed.ready || news.readyMarker;
    from = end;
  }
  summed.chat = parser.ChatLogText();
  return summed;
}

// A line longer than the limit is its first `pendingLine` bytes, wherever the reads end: a
// marker past the cut is never seen, one before it always, and the next line is whole.
TEST(ServerLogBounds, AnOverlongLineIsCutAtTheLimitHoweverItIsRead) {
  hw::ServerLogLimits limits;
  limits.pendingLine = 32;
  const struct {
    const char* what;
    std::string log;
    bool ready;
    std::string chat;
  } cases[] = {
      {"marker past the cut", "LogInit: " + std::string(40, 'x') + " (Engine Initialization)\r\nChatWindow: after\r\n",
       false, "ChatWindow: after\r\n"},
      {"marker inside the first 32 bytes", "(Engine Initialization)" + std::string(40, 'x') + "\r\nChatWindow: z\r\n",
       true, "ChatWindow: z\r\n"},
      {"a chat line of 40 bytes keeps 32", "ChatWindow: " + std::string(28, 'c') + "\n", false,
       "ChatWindow: " + std::string(20, 'c') + "\r\n"},
      {"exactly the limit stays whole", "ChatWindow: " + std::string(20, 'd') + "\r\n", false,
       "ChatWindow: " + std::string(20, 'd') + "\r\n"},
  };
  for (const auto& c : cases) {
    const Summed whole = FeedCut(c.log, {}, limits);
    EXPECT_EQ(whole.ready, c.ready) << c.what;
    EXPECT_EQ(whole.chat, c.chat) << c.what;
    // Every split into three pieces gives what the whole gives.
    for (std::size_t i = 0; i <= c.log.size(); ++i)
      for (std::size_t j = i; j <= c.log.size(); ++j) {
        const Summed split = FeedCut(c.log, {i, j}, limits);
        ASSERT_EQ(split.ready, whole.ready) << c.what << " cut at " << i << "," << j;
        ASSERT_EQ(split.lines, whole.lines) << c.what << " cut at " << i << "," << j;
        ASSERT_EQ(split.chat, whole.chat) << c.what << " cut at " << i << "," << j;
      }
  }
}

TEST(ServerLogBounds, AnEndlessLineIsClassifiedOnceAndThenSkipped) {
  hw::ServerLogLimits limits;
  limits.pendingLine = 64;
  ServerLogParser parser(limits);
  std::size_t lines = 0;
  for (int i = 0; i < 10; ++i) lines += parser.Feed("ChatWindow: " + std::string(20, 'x')).completeLines;
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(parser.ChatLogText(), "ChatWindow: " + std::string(20, 'x') + "ChatWindow: " + std::string(20, 'x') + "\r\n");
  // Its line end ends the skipping; the next line counts again.
  EXPECT_EQ(parser.Feed("yyy\r\nChatWindow: next\r\n").completeLines, 1u);
  EXPECT_TRUE(parser.ChatLogText().ends_with("\r\nChatWindow: next\r\n"));
}

// The kept tail of the whole log depends on the bytes only, not on how they were appended.
TEST(ServerLogBounds, TheKeptTailIsTheSameHoweverTheBytesCome) {
  std::string stream;
  for (int i = 0; i < 60; ++i) stream += "line " + std::to_string(i * 37 % 101) + (i % 7 == 0 ? "\r\n\r\n" : "\n");
  stream += std::string(90, 'z');  // a long last line without an end
  for (const std::size_t limit : {16u, 40u, 41u, 100u}) {
    hw::BoundedStreamTail whole(limit);
    whole.Append(stream);
    EXPECT_LE(whole.Text().size(), limit);
    EXPECT_TRUE(stream.ends_with(whole.Text()));
    std::mt19937 random(static_cast<unsigned>(limit));
    for (int round = 0; round < 50; ++round) {
      hw::BoundedStreamTail pieces(limit);
      for (std::size_t pos = 0; pos < stream.size();) {
        const std::size_t n = std::min<std::size_t>(stream.size() - pos, 1 + random() % 25);
        pieces.Append(std::string_view(stream).substr(pos, n));
        pos += n;
        ASSERT_LE(pieces.Text().size(), limit);
      }
      ASSERT_EQ(pieces.Text(), whole.Text()) << "limit " << limit << ", round " << round;
    }
  }
  // Where a line start follows the cut, the tail begins there.
  hw::BoundedStreamTail tail(10);
  tail.Append("aaaa\nbbbbbb\ncc\ndd");  // 17 bytes: cut at 10, inside the b's
  EXPECT_EQ(tail.Text(), "cc\ndd");
}

}  // namespace
