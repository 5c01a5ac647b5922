#pragma once
// The server log parser fed the same bytes whole, one byte at a time and in pseudo-random
// pieces (with and without telling how many bytes follow): the texts, the players, the map and
// the summed news must come out the same, the same as the log's lines worked out the plain way,
// and every text must stay within its limit. Shared by the fuzz target and the corpus replay
// test.
//
// Input: three bytes choose small limits (so that cuts and trims happen often; the fuzz target
// also takes the way of looking at bytes from the top bits of the first), four bytes seed the
// splits, the rest is the log.

#include <algorithm>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogParser.h"

namespace fuzz {

struct ServerLogOutcome {
  std::string serverLog, errors, players, chat, mods, lastMap, summary;
  std::set<std::string> connected;
  std::vector<std::string> playerEvents;
  std::string firstMap;
  bool ready = false;
  std::size_t lines = 0;

  bool operator==(const ServerLogOutcome&) const = default;
};

// Fed in `pieces`; with `announce`, each piece tells how many bytes follow it (as the monitor
// does within one read of the file).
inline ServerLogOutcome FeedServerLog(std::string_view log, const std::vector<std::size_t>& pieces,
                                      const hw::ServerLogLimits& limits, bool announce = false) {
  hw::ServerLogParser parser(limits);
  ServerLogOutcome out;
  std::size_t pos = 0;
  for (const std::size_t piece : pieces) {
    const hw::ServerLogNews news = parser.Feed(log.substr(pos, piece), announce ? log.size() - pos - piece : 0);
    pos += piece;
    out.lines += news.completeLines;
    out.playerEvents.insert(out.playerEvents.end(), news.playerEventLines.begin(), news.playerEventLines.end());
    if (out.firstMap.empty()) out.firstMap = news.firstMapName;
    out.ready = out.ready || news.readyMarker;
  }
  out.serverLog = parser.ServerLogText();
  out.errors = parser.ErrorLogText();
  out.players = parser.PlayerLogText();
  out.chat = parser.ChatLogText();
  out.mods = parser.ModLogText();
  out.lastMap = parser.LastMapName();
  out.summary = parser.PlayerSummary();
  out.connected = parser.ConnectedPlayers();
  return out;
}

// The rules written the plain way: the first rule with a marker anywhere in the line wins.
inline hw::LogLineClass ClassifyByFind(std::string_view line) {
  const auto has = [&](std::initializer_list<std::string_view> markers) {
    for (const std::string_view marker : markers)
      if (line.find(marker) != std::string_view::npos) return true;
    return false;
  };
  if (has({":Error:"})) return hw::LogLineClass::Error;
  if (has({"Join succeeded:", "Player disconnected:", "Login request:", "PreLogin failure:", "VerifyIdentity Completed:"}))
    return hw::LogLineClass::Player;
  if (has({"ChatWindow:", "Received Rcon: server", "Received Rcon: broadcast", "Received Rcon: alert", "TolloChat:"}))
    return hw::LogLineClass::Chat;
  if (has({"LogModManager:", "Exposing Mod"})) return hw::LogLineClass::Mod;
  return hw::LogLineClass::None;
}

// What the parser must make of the whole log, worked out line by line the plain way: a line is
// a run of bytes without CR or LF; it counts once a line end follows it, or once it is longer
// than the pending-line limit (then as its first bytes up to the limit). The server log text is
// the log from the first line start at or after the cut (the last multiple of half the limit
// that leaves at most the limit), or from the cut itself when no line start follows it.
inline ServerLogOutcome ExpectedServerLog(std::string_view log, const hw::ServerLogLimits& limits) {
  const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
  ServerLogOutcome out;
  const auto add = [&](std::string& text, std::string_view line) {
    hw::AppendBounded(text, line, limits.filtered);
    hw::AppendBounded(text, "\r\n", limits.filtered);
  };
  for (std::size_t start = 0; start < log.size();) {
    if (isLineEnd(log[start])) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < log.size() && !isLineEnd(log[end])) ++end;
    const std::size_t limit = std::max<std::size_t>(limits.pendingLine, 1);
    if (end < log.size() || end - start > limit) {
      const std::string_view line = log.substr(start, std::min(end - start, limit));
      ++out.lines;
      switch (ClassifyByFind(line)) {
        case hw::LogLineClass::Error:
          add(out.errors, line);
          break;
        case hw::LogLineClass::Player:
          add(out.players, line);
          for (const std::string_view marker : {hw::ServerLogParser::kJoinMarker, hw::ServerLogParser::kLeaveMarker}) {
            if (line.find(marker) == std::string_view::npos) continue;
            const std::string name = hw::PlayerNameAfter(line, marker);
            if (marker == hw::ServerLogParser::kJoinMarker) out.connected.insert(name);
            else out.connected.erase(name);
            out.playerEvents.emplace_back(line);
            break;
          }
          break;
        case hw::LogLineClass::Chat:
          add(out.chat, line);
          break;
        case hw::LogLineClass::Mod:
          add(out.mods, line);
          break;
        case hw::LogLineClass::None:
          break;
      }
      if (const std::size_t at = line.find(hw::ServerLogParser::kMapMarker); at != std::string_view::npos) {
        const std::size_t from = at + hw::ServerLogParser::kMapMarker.size();
        if (const std::size_t quote = line.find('\'', from); quote != std::string_view::npos) {
          out.lastMap = std::string(line.substr(from, quote - from));
          if (out.firstMap.empty()) out.firstMap = out.lastMap;
        }
      }
      if (line.find(hw::ServerLogParser::kReadyMarker) != std::string_view::npos) out.ready = true;
    }
    start = end;
  }
  const std::size_t keep = std::max<std::size_t>(limits.serverLog, 2);
  std::size_t from = 0;
  if (log.size() > keep) {
    const std::size_t half = keep / 2;
    const std::size_t cut = (log.size() - keep + half - 1) / half * half;
    from = cut;
    for (std::size_t p = cut; p < log.size(); ++p) {
      if (!isLineEnd(log[p]) && isLineEnd(log[p - 1])) {
        from = p;
        break;
      }
    }
  }
  out.serverLog = std::string(log.substr(from));
  out.summary = "No player connected\r\n";
  if (!out.connected.empty()) {
    out.summary = "Players currently connected\r\n";
    for (const std::string& name : out.connected) out.summary += "- " + name + "\r\n";
  }
  out.summary += "-=-=-=-=-\r\n";
  return out;
}

inline std::string DescribeDifference(const ServerLogOutcome& a, const ServerLogOutcome& b) {
  std::ostringstream text;
  const auto field = [&](const char* name, const auto& x, const auto& y) {
    if (!(x == y)) text << name << " differs; ";
  };
  field("server log", a.serverLog, b.serverLog);
  field("errors", a.errors, b.errors);
  field("players", a.players, b.players);
  field("chat", a.chat, b.chat);
  field("mods", a.mods, b.mods);
  field("last map", a.lastMap, b.lastMap);
  field("connected", a.connected, b.connected);
  field("player events", a.playerEvents, b.playerEvents);
  field("first map", a.firstMap, b.firstMap);
  field("ready", a.ready, b.ready);
  field("lines", a.lines, b.lines);
  return text.str();
}

// Empty when every way of feeding agrees and the bounds hold; otherwise what went wrong.
inline std::string CheckServerLogChunking(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  hw::ServerLogLimits limits;
  limits.pendingLine = 1 + input.Byte() % 64;
  limits.serverLog = 2 + input.Byte() % 200;
  limits.filtered = 2 + input.Byte() % 200;
  Splitter splitter(input.Word());
  const std::string_view log = input.Rest();

  const ServerLogOutcome whole = FeedServerLog(log, {log.size()}, limits);
  if (const ServerLogOutcome expected = ExpectedServerLog(log, limits); !(whole == expected))
    return "fed whole, not what the lines say: " + DescribeDifference(expected, whole);
  if (whole.serverLog.size() > limits.serverLog) return "the server log outgrows its limit";
  if (log.substr(log.size() - whole.serverLog.size()) != whole.serverLog)
    return "the server log is not the newest bytes of the log";
  for (const std::string* text : {&whole.errors, &whole.players, &whole.chat, &whole.mods})
    if (text->size() > limits.filtered) return "a filtered text outgrows its limit";

  std::vector<std::vector<std::size_t>> ways;
  ways.push_back(std::vector<std::size_t>(log.size(), 1));
  for (int i = 0; i < 3; ++i) ways.push_back(splitter.Pieces(log.size(), 3 * limits.pendingLine + 5));
  for (const auto& pieces : ways) {
    const ServerLogOutcome split = FeedServerLog(log, pieces, limits);
    if (!(split == whole)) return "fed in " + std::to_string(pieces.size()) + " pieces: " + DescribeDifference(whole, split);
    const ServerLogOutcome announced = FeedServerLog(log, pieces, limits, true);
    if (!(announced == whole))
      return "fed in " + std::to_string(pieces.size()) + " announced pieces: " + DescribeDifference(whole, announced);
  }
  // The default limits, whole and in pieces.
  const hw::ServerLogLimits defaults;
  if (!(FeedServerLog(log, {log.size()}, defaults) == FeedServerLog(log, splitter.Pieces(log.size(), 64), defaults)))
    return "with the default limits, pieces differ from the whole";
  return {};
}

}  // namespace fuzz
