#pragma once
// The game server's log, followed as it grows: bytes are fed in as they are read from the file,
// complete lines are classified into the filtered texts (errors, player events, chat, mods), the
// player events keep the set of connected players, and the map name and the ready marker are
// noticed. No file access and no window here: the monitor feeds bytes and shows the texts.
//
// Every text is bounded: when one grows past its limit, its oldest lines are dropped (at a line
// boundary) so that a server that runs for weeks does not grow the program without end.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hw {

enum class LogLineClass { None, Error, Player, Chat, Mod };

// The first rule that matches wins: ":Error:"; the player markers; the chat markers; the mod
// markers. Markers are matched case-sensitively anywhere in the line.
LogLineClass ClassifyServerLogLine(std::string_view line);

// The name after `marker` in `line`, trimmed of white space at both ends.
std::string PlayerNameAfter(std::string_view line, std::string_view marker);

// Appends `bytes` to `text` and, when `text` is then longer than `limit`, drops its oldest lines:
// it keeps at most half of the limit, starting after a line end (CR or LF). A text without a line
// end in that half is cut at the half.
void AppendBounded(std::string& text, std::string_view bytes, std::size_t limit);

// The newest bytes of a growing stream, at most `limit` of them, beginning at a line start
// where one can be had. What is kept depends only on the bytes appended so far, never on how
// they were split between calls: the stream is cut only at multiples of half the limit, each
// cut moved on to the next line start once one has arrived. Until the stream outgrows the
// limit, all of it is kept as it came.
class BoundedStreamTail {
 public:
  explicit BoundedStreamTail(std::size_t limit) : m_Limit(limit < 2 ? 2 : limit) {}
  // `following`: how many bytes the caller appends right after these, before it looks at the
  // text again; bytes that would be dropped by then are not kept at all (only counted). Until
  // those have come, the text may hold fewer of the newest bytes than it would otherwise.
  void Append(std::string_view bytes, std::size_t following = 0);
  void Clear();
  // The kept bytes in order. After a cut they are put in order here, once, so that a run of
  // appends moves nothing that stays.
  const std::string& Text() const;

 private:
  static constexpr std::size_t kNoCut = ~std::size_t{0};
  std::size_t CutFor(std::size_t total) const;
  char HeldByte(std::size_t offset) const;
  void Store(std::string_view bytes, std::size_t start);

  std::size_t m_Limit;
  // The stream's bytes from m_Start on: in order, or (m_Ring) m_Limit bytes holding stream
  // offset o at (o - m_Origin) % m_Limit.
  mutable std::string m_Text;
  mutable bool m_Ring = false;
  std::size_t m_Origin = 0;
  std::size_t m_Start = 0;          // stream offset of the first byte kept
  std::size_t m_End = 0;            // stream offset after the last byte
  std::size_t m_Cut = 0;            // the multiple of half the limit the last cut was made at
  bool m_AtLineStart = true;        // m_Start is the first line start at or after m_Cut
  bool m_LineEndBeforeStart = false;  // the byte before m_Start was a CR or LF
};

// The ways the parser can look at the bytes of complete lines, byte by byte or in vectors of
// the processor's, slowest first; it takes the fastest this machine has. All give the same
// results: the tests hold each way to that.
enum class ServerLogScan { Bytes, Sse2, Ssse3, Avx2 };
std::vector<ServerLogScan> AvailableServerLogScans();
// From now on, in this process, the parser looks at bytes in that way (or the fastest this
// machine has, when it lacks that one).
void UseServerLogScan(ServerLogScan scan);

struct ServerLogLimits {
  std::size_t serverLog = 8u << 20;  // bytes of the whole log kept for the "Server Log" tab
  std::size_t filtered = 1u << 20;   // bytes of each filtered text
  // A line longer than this is classified as its first `pendingLine` bytes; the rest of it, up
  // to the next line end, is skipped.
  std::size_t pendingLine = 1u << 20;
};

// What one Feed call noticed.
struct ServerLogNews {
  std::vector<std::string> playerEventLines;  // every "Join succeeded:" / "Player disconnected:" line
  std::string firstMapName;  // the map named by the first "Init map with unique name '...'" line
  bool readyMarker = false;  // a line with "(Engine Initialization)" was classified
  std::size_t completeLines = 0;
};

class ServerLogParser {
 public:
  static constexpr std::string_view kJoinMarker = "Join succeeded:";
  static constexpr std::string_view kLeaveMarker = "Player disconnected:";
  static constexpr std::string_view kMapMarker = "Init map with unique name '";
  static constexpr std::string_view kReadyMarker = "(Engine Initialization)";

  explicit ServerLogParser(ServerLogLimits limits = {})
      : m_Limits(limits), m_ServerLogText(limits.serverLog) {
    if (m_Limits.pendingLine == 0) m_Limits.pendingLine = 1;
  }

  // Appends bytes read from the log and classifies every line they complete. An unfinished last
  // line is kept and classified once its line end arrives, or cut once it outgrows the limit.
  // However the same bytes are split between calls, the lines, the texts and the summed news
  // come out the same. `following`: how many more bytes the caller feeds right after these
  // before it looks at the server log text (see BoundedStreamTail::Append).
  ServerLogNews Feed(std::string_view bytes, std::size_t following = 0);
  // Forgets everything: a new log begins.
  void Reset();

  const std::string& ServerLogText() const { return m_ServerLogText.Text(); }
  const std::string& ErrorLogText() const { return m_ErrorLogText; }
  const std::string& PlayerLogText() const { return m_PlayerLogText; }
  const std::string& ChatLogText() const { return m_ChatLogText; }
  const std::string& ModLogText() const { return m_ModLogText; }
  const std::set<std::string>& ConnectedPlayers() const { return m_ConnectedPlayers; }
  // The map named by the last "Init map with unique name '...'" line seen in this log.
  const std::string& LastMapName() const { return m_LastMapName; }
  // "Players currently connected" and one "- name" line per player (or "No player connected"),
  // then the separator line.
  std::string PlayerSummary() const;

 private:
  // The rest of the line the previous call left unfinished (or cut), up to its line end;
  // returns where that line end is (the end of `bytes` when none came).
  std::size_t FinishCarriedLine(std::string_view bytes, ServerLogNews& news);
  // Every line of `bytes`, which begin where a line may begin and end with a line end.
  void ClassifyCompleteLines(std::string_view bytes, ServerLogNews& news);
  // One complete line: its filtered text, the player rules, the map and the ready marker (the
  // caller counts it).
  void ClassifyLine(std::string_view line, ServerLogNews& news);

  ServerLogLimits m_Limits;
  BoundedStreamTail m_ServerLogText;
  std::string m_ErrorLogText;
  std::string m_PlayerLogText;
  std::string m_ChatLogText;
  std::string m_ModLogText;
  std::string m_PendingLine;  // bytes after the last line end, not classified yet
  bool m_SkippingLine = false;  // the current line was cut: its bytes up to the line end are skipped
  std::set<std::string> m_ConnectedPlayers;
  std::string m_LastMapName;
};

}  // namespace hw
