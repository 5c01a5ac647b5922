#pragma once
// The server log parser fed the same bytes whole, one byte at a time and in pseudo-random
// pieces: the texts, the players, the map and the summed news must come out the same, and
// every text must stay within its limit. Shared by the fuzz target and the corpus replay test.
//
// Input: three bytes choose small limits (so that cuts and trims happen often), four bytes
// seed the splits, the rest is the log.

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

inline ServerLogOutcome FeedServerLog(std::string_view log, const std::vector<std::size_t>& pieces,
                                      const hw::ServerLogLimits& limits) {
  hw::ServerLogParser parser(limits);
  ServerLogOutcome out;
  std::size_t pos = 0;
  for (const std::size_t piece : pieces) {
    const hw::ServerLogNews news = parser.Feed(log.substr(pos, piece));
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
  }
  // The default limits, whole and in pieces.
  const hw::ServerLogLimits defaults;
  if (!(FeedServerLog(log, {log.size()}, defaults) == FeedServerLog(log, splitter.Pieces(log.size(), 64), defaults)))
    return "with the default limits, pieces differ from the whole";
  return {};
}

}  // namespace fuzz
