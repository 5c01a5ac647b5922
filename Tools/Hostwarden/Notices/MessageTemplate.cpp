// Message template expansion.
#include "Tools/Hostwarden/Notices/MessageTemplate.h"

#include <fmt/printf.h>

#include <vector>

// Expands message templates by running a fixed table of steps over a list of text pieces, one
// placeholder at a time. The whole template starts as one searchable piece. An ordinary value is
// spliced into its piece, where later steps can still find placeholders in it; a plain value
// becomes a piece of its own that later steps skip. Joining the pieces in order gives the message,
// so the order of the table is part of the result.
std::string SteamConnectLink(const std::string& address, int queryPort, const std::string& password) {
  std::string link = fmt::sprintf("steam://connect/%s:%u", address, static_cast<unsigned>(queryPort));
  if (!password.empty()) link += "/" + password;
  return link;
}

namespace {

// The text being expanded, as pieces: template pieces are searched for placeholders, plain
// pieces (values from outside) never are. Adjacent template pieces behave as one text because a
// plain piece is the only thing that separates them.
struct Piece {
  std::string text;
  bool plain = false;
};

// For "Hi {ip}!" and a plain value V the list becomes "Hi ", V (plain), "!"; an ordinary value
// would leave one longer piece.
void ReplaceInTemplatePieces(std::vector<Piece>& pieces, std::string_view placeholder, const std::string& value,
                             bool plainValue) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].plain) continue;
    std::size_t position = 0;
    for (;;) {
      const std::size_t found = pieces[i].text.find(placeholder, position);
      if (found == std::string::npos) break;
      if (!plainValue) {
        pieces[i].text.replace(found, placeholder.size(), value);
        // Going on behind the value also ends the loop for a value that holds its own placeholder,
        // such as a server name "{servername}".
        position = found + value.size();
        continue;
      }
      // Split: [before][value, plain][after]; carry on in "after".
      Piece after{pieces[i].text.substr(found + placeholder.size()), false};
      // The tail was copied into `after` first, because this cut drops it.
      pieces[i].text.resize(found);
      pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, Piece{value, true});
      pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 2, std::move(after));
      // Moves from the piece before the value to the one behind it, so the plain piece is stepped
      // over.
      i += 2;
      position = 0;
    }
  }
}

std::string IsoTime(kv::DateTime nowUtc) {
  // Zero counts as "no time given" and yields a fixed text instead of a date.
  if (nowUtc == 0) return "N/A";
  const kv::CalendarTime c = kv::ToUtcCalendar(nowUtc);
  return fmt::sprintf("%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", c.year, c.month, c.day, c.hour, c.minute, c.second,
                      c.millisecond);
}

// "%d/%m/%Y at %R" in local time.
std::string HumanTime(kv::DateTime nowUtc) {
  if (nowUtc == 0) return "(?)";
  const kv::CalendarTime c = kv::ToLocalCalendar(nowUtc);
  return fmt::sprintf("%02d/%02d/%04d at %02d:%02d", c.day, c.month, c.year, c.hour, c.minute);
}

}  // namespace

std::string ExpandMessageTemplate(std::string_view text, const MessageTemplateValues& v, kv::DateTime nowUtc) {
  std::vector<Piece> pieces{Piece{std::string(text), false}};
  struct Step {
    std::string_view placeholder;
    std::string value;
    bool plain;
  };
  // A server name "{map_name}" is expanded because the map step comes later; a map name
  // "{servername}" stays as written. The closing brace belongs to each placeholder, so
  // "{steamconnect}" does not match the start of "{steamconnect_nopassword}".
  const Step steps[] = {
      {"{steamconnect}", SteamConnectLink(v.externalIP, v.queryPort, v.serverPassword), true},
      {"{steamconnect_nopassword}", SteamConnectLink(v.externalIP, v.queryPort, ""), true},
      {"{ip}", v.externalIP, true},
      {"{game_port}", std::to_string(v.gamePort), false},
      {"{steam_port}", std::to_string(v.queryPort), false},
      {"{rcon_port}", std::to_string(v.rconPort), false},
      {"{server_password}", v.serverPassword, false},
      {"{server_pid}", std::to_string(v.serverProcessId), false},
      {"{server_revision}", v.serverRevision, true},
      {"{server_snapshot}", v.serverSnapshot, true},
      {"{branch_name}", v.branchName, false},
      {"{admin_password}", v.adminPassword, false},
      {"{rcon_password}", v.rconPassword, false},
      {"{servername}", v.serverName, false},
      {"{map_name}", v.mapName, false},
      {"{date_now_iso}", IsoTime(nowUtc), false},
      {"{date_now_human}", HumanTime(nowUtc), false},
      {"{hwd_version}", v.version, false},
      // Last, so that no placeholder is ever looked for in the reason's text.
      {"{reason}", v.reason, true},
  };
  for (const Step& step : steps) ReplaceInTemplatePieces(pieces, step.placeholder, step.value, step.plain);
  std::string result;
  for (const Piece& piece : pieces) result += piece.text;
  return result;
}
