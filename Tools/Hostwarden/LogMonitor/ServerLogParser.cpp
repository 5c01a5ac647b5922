#include "Tools/Hostwarden/LogMonitor/ServerLogParser.h"

#include <cstring>

#include "Core/String/StringTools.h"

namespace hw {

namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The rule (1 to 4) of a marker that ends with the colon at `colon`, 5 when none does. Every
// marker but "Exposing Mod" holds a colon, so one pass over the colons of a line finds them all.
int RuleOfColon(std::string_view line, std::size_t colon) {
  const std::string_view before = line.substr(0, colon);
  if (before.empty()) return 5;
  switch (before.back()) {
    case 'r':
      if (EndsWith(before, ":Error")) return 1;
      if (EndsWith(before, "LogModManager")) return 4;
      return 5;
    case 'd':
      if (EndsWith(before, "Join succeeded") || EndsWith(before, "Player disconnected") ||
          EndsWith(before, "VerifyIdentity Completed"))
        return 2;
      return 5;
    case 't':
      if (EndsWith(before, "Login request")) return 2;
      if (EndsWith(before, "TolloChat")) return 3;
      return 5;
    case 'e':
      return EndsWith(before, "PreLogin failure") ? 2 : 5;
    case 'w':
      return EndsWith(before, "ChatWindow") ? 3 : 5;
    case 'n':
      if (EndsWith(before, "Received Rcon")) {
        const std::string_view after = line.substr(colon + 1);
        if (after.starts_with(" server") || after.starts_with(" broadcast") || after.starts_with(" alert")) return 3;
      }
      return 5;
    default:
      return 5;
  }
}

}  // namespace

LogLineClass ClassifyServerLogLine(std::string_view line) {
  int best = 5;
  for (std::size_t colon = line.find(':'); colon != std::string_view::npos && best > 1;
       colon = line.find(':', colon + 1)) {
    const int rule = RuleOfColon(line, colon);
    if (rule < best) best = rule;
  }
  if (best > 4 && line.find("Exposing Mod") != std::string_view::npos) best = 4;
  switch (best) {
    case 1:
      return LogLineClass::Error;
    case 2:
      return LogLineClass::Player;
    case 3:
      return LogLineClass::Chat;
    case 4:
      return LogLineClass::Mod;
    default:
      return LogLineClass::None;
  }
}

std::string PlayerNameAfter(std::string_view line, std::string_view marker) {
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return {};
  return kv::Trim(line.substr(at + marker.size()));
}

void AppendBounded(std::string& text, std::string_view bytes, std::size_t limit) {
  const std::size_t total = text.size() + bytes.size();
  if (total <= limit) {
    text.append(bytes);
    return;
  }
  // The text and the bytes as one sequence; keep its last half-limit bytes, from a line start.
  const std::size_t head = text.size();
  auto at = [&](std::size_t i) { return i < head ? text[i] : bytes[i - head]; };
  const std::size_t keep = limit / 2;
  std::size_t start = total - keep;
  std::size_t next = start;
  if (start > 0 && !IsLineEnd(at(start - 1)))
    while (next < total && !IsLineEnd(at(next))) ++next;
  while (next < total && IsLineEnd(at(next))) ++next;
  if (next < total) start = next;  // otherwise no line start follows: cut where the half begins
  if (start < head) {
    text.erase(0, start);
    text.append(bytes);
  } else {
    text.assign(bytes.substr(start - head));
  }
}

ServerLogNews ServerLogParser::Feed(std::string_view bytes) {
  ServerLogNews news;
  AppendBounded(m_ServerLogText, bytes, m_Limits.serverLog);

  std::size_t pos = 0;
  const std::size_t size = bytes.size();
  // The line end of the line that begins at `from`, or `size` when it has none yet.
  auto lineEnd = [&](std::size_t from) -> std::size_t {
    const char* base = bytes.data() + from;
    const void* lf = std::memchr(base, '\n', size - from);
    const std::size_t span = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : size - from;
    const void* cr = std::memchr(base, '\r', span);
    return from + (cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - base) : span);
  };

  if (!m_PendingLine.empty()) {
    const std::size_t end = lineEnd(0);
    m_PendingLine.append(bytes.substr(0, end));
    if (end == size && m_PendingLine.size() <= m_Limits.pendingLine) return news;
    // The line is complete (or too long to wait for): classify it on its own.
    ClassifyLine(m_PendingLine, news);
    m_PendingLine.clear();
    pos = end;
  }
  for (;;) {
    while (pos < size && IsLineEnd(bytes[pos])) ++pos;
    if (pos >= size) break;
    const std::size_t end = lineEnd(pos);
    if (end == size) {
      m_PendingLine.assign(bytes.substr(pos));
      break;
    }
    ClassifyLine(bytes.substr(pos, end - pos), news);
    pos = end;
  }
  return news;
}

void ServerLogParser::ClassifyLine(std::string_view line, ServerLogNews& news) {
  ++news.completeLines;
  const auto appendFiltered = [&](std::string& text) {
    AppendBounded(text, line, m_Limits.filtered);
    AppendBounded(text, "\r\n", m_Limits.filtered);
  };
  switch (ClassifyServerLogLine(line)) {
    case LogLineClass::Error:
      appendFiltered(m_ErrorLogText);
      break;
    case LogLineClass::Player:
      appendFiltered(m_PlayerLogText);
      if (line.find(kJoinMarker) != std::string_view::npos) {
        m_ConnectedPlayers.insert(PlayerNameAfter(line, kJoinMarker));
        news.playerEventLines.emplace_back(line);
      } else if (line.find(kLeaveMarker) != std::string_view::npos) {
        m_ConnectedPlayers.erase(PlayerNameAfter(line, kLeaveMarker));
        news.playerEventLines.emplace_back(line);
      }
      break;
    case LogLineClass::Chat:
      appendFiltered(m_ChatLogText);
      break;
    case LogLineClass::Mod:
      appendFiltered(m_ModLogText);
      break;
    case LogLineClass::None:
      break;
  }
  if (const std::size_t at = line.find(kMapMarker); at != std::string_view::npos) {
    const std::size_t from = at + kMapMarker.size();
    const std::size_t quote = line.find('\'', from);
    if (quote != std::string_view::npos) {
      m_LastMapName.assign(line.substr(from, quote - from));
      if (news.firstMapName.empty()) news.firstMapName = m_LastMapName;
    }
  }
  if (line.find(kReadyMarker) != std::string_view::npos) news.readyMarker = true;
}

void ServerLogParser::Reset() {
  m_ServerLogText.clear();
  m_ErrorLogText.clear();
  m_PlayerLogText.clear();
  m_ChatLogText.clear();
  m_ModLogText.clear();
  m_PendingLine.clear();
  m_ConnectedPlayers.clear();
  m_LastMapName.clear();
}

std::string ServerLogParser::PlayerSummary() const {
  std::string text = "Players currently connected\r\n";
  if (m_ConnectedPlayers.empty()) {
    text = "No player connected\r\n";
  } else {
    for (const std::string& name : m_ConnectedPlayers) text += "- " + name + "\r\n";
  }
  text += "-=-=-=-=-\r\n";
  return text;
}

}  // namespace hw
