#include "Tools/Hostwarden/LogMonitor/ServerLogParser.h"

#include <algorithm>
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

void BoundedStreamTail::Append(std::string_view bytes) {
  const std::size_t held = m_Text.size();
  const std::size_t total = m_Start + held + bytes.size();
  if (total <= m_Limit) {
    m_Text.append(bytes);
    return;
  }
  const std::size_t half = m_Limit / 2;
  const std::size_t cut = (total - m_Limit + half - 1) / half * half;
  if (m_AtLineStart && m_Start >= cut) {
    m_Text.append(bytes);
    return;
  }
  // The held bytes and the new ones as one run of stream offsets [m_Start, total).
  const auto at = [&](std::size_t offset) {
    const std::size_t i = offset - m_Start;
    return i < held ? m_Text[i] : bytes[i - held];
  };
  const auto lineEndBefore = [&](std::size_t offset) {
    return offset == m_Start ? m_LineEndBeforeStart : IsLineEnd(at(offset - 1));
  };
  // Look for the first line start at or after the cut; where the last look ended is enough when
  // the cut has not moved.
  std::size_t from = std::max(cut, m_Start);
  if (!m_AtLineStart && cut == m_Cut) from = std::max(from, m_Start + held);
  std::size_t start = std::max(cut, m_Start);
  bool found = false;
  for (std::size_t p = from; p < total; ++p) {
    if (!IsLineEnd(at(p)) && lineEndBefore(p)) {
      start = p;
      found = true;
      break;
    }
  }
  const bool lineEndBeforeNewStart = found || lineEndBefore(start);
  m_Cut = cut;
  m_AtLineStart = found;
  const std::size_t drop = start - m_Start;
  if (drop < held) {
    m_Text.erase(0, drop);
    m_Text.append(bytes);
  } else {
    m_Text.assign(bytes.substr(drop - held));
  }
  m_Start = start;
  m_LineEndBeforeStart = lineEndBeforeNewStart;
}

void BoundedStreamTail::Clear() {
  m_Text.clear();
  m_Start = 0;
  m_Cut = 0;
  m_AtLineStart = true;
  m_LineEndBeforeStart = false;
}

ServerLogNews ServerLogParser::Feed(std::string_view bytes) {
  ServerLogNews news;
  m_ServerLogText.Append(bytes);

  const std::size_t size = bytes.size();
  const std::size_t limit = m_Limits.pendingLine;
  // The first line end at or after `from`, or `size` when there is none yet.
  auto lineEnd = [&](std::size_t from) -> std::size_t {
    const char* base = bytes.data() + from;
    const void* lf = std::memchr(base, '\n', size - from);
    const std::size_t span = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : size - from;
    const void* cr = std::memchr(base, '\r', span);
    return from + (cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - base) : span);
  };

  std::size_t pos = 0;
  while (pos < size) {
    if (m_SkippingLine) {
      // The rest of a line that was cut: nothing of it counts.
      pos = lineEnd(pos);
      if (pos == size) break;
      m_SkippingLine = false;
    }
    if (m_PendingLine.empty()) {
      while (pos < size && IsLineEnd(bytes[pos])) ++pos;
      if (pos == size) break;
    }
    const std::size_t end = lineEnd(pos);
    const std::size_t room = limit - m_PendingLine.size();
    if (end - pos > room) {
      // The line outgrows the limit: its first `limit` bytes are the line.
      m_PendingLine.append(bytes.substr(pos, room));
      ClassifyLine(m_PendingLine, news);
      m_PendingLine.clear();
      m_SkippingLine = true;
      pos += room;
      continue;
    }
    if (end == size) {
      m_PendingLine.append(bytes.substr(pos));
      break;
    }
    if (m_PendingLine.empty()) {
      ClassifyLine(bytes.substr(pos, end - pos), news);
    } else {
      m_PendingLine.append(bytes.substr(pos, end - pos));
      ClassifyLine(m_PendingLine, news);
      m_PendingLine.clear();
    }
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
  m_ServerLogText.Clear();
  m_ErrorLogText.clear();
  m_PlayerLogText.clear();
  m_ChatLogText.clear();
  m_ModLogText.clear();
  m_PendingLine.clear();
  m_SkippingLine = false;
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
