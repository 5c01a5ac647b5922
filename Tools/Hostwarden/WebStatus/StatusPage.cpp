// The status page's blocks, buttons, JSON and metrics from a snapshot.
#include "Tools/Hostwarden/WebStatus/StatusPage.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <nlohmann/json.hpp>

#include "Core/Time/Clock.h"
#include "HttpServer/HttpText.h"
#include "Tools/Hostwarden/SystemInfo/SystemFormat.h"
#include "Tools/Hostwarden/WebStatus/HistoryCharts.h"

namespace hw {

namespace {

// Snapshot texts and button texts pass through here on their way into the markup. The attributes
// below are written between single quotes, so the escaping has to cover that character as well as
// angle brackets and ampersands.
std::string Escape(std::string_view text) { return kv::HtmlEscape(text); }

// Whole seconds: the integer division drops the fraction, so one and a half seconds give 1.
std::uint64_t Seconds(std::uint64_t ticks) { return ticks / kv::kTicksPerSecond; }

// Returns one of two fixed literals, which is why the callers put it into HTML and metric labels
// without escaping it.
const char* BranchName(const StatusSnapshot& s) { return s.publicBeta ? "Public Beta" : "Live"; }

// A label value of the text format: backslash, double quote and line feed escaped.
std::string MetricLabel(std::string_view text) {
  // Works character by character, so a backslash added for one character is never escaped again. A
  // value a"b comes out as a\"b.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Writes one metric as its HELP, TYPE and sample lines, each ended by a line feed as the text
// format requires. The name stands in all three, which ties them together. Nothing is escaped
// here, so help and value must not contain line breaks; the callers pass literals and formatted
// numbers.
void Metric(std::string& out, const char* name, const char* type, const char* help, const std::string& value) {
  out += fmt::format("# HELP {} {}\n# TYPE {} {}\n{} {}\n", name, help, name, type, name, value);
}

}  // namespace

// Running is decided first, so a running server never gets kSteamCmdRunning, even when the
// snapshot has both. While it shuts down neither stop nor restart is offered.
unsigned OperationFlags(const StatusSnapshot& s) {
  if (s.Running()) return s.shuttingDown ? kRunning | kShuttingDown : kRunning | kOfferStop | kOfferRestart;
  // Start is withheld only while SteamCMD runs. A shutdown flag that outlives the process is added
  // on top without withdrawing the start: 1 + 8 = 9.
  return (s.steamCmdRunning ? kSteamCmdRunning : kOfferStart) | (s.shuttingDown ? kShuttingDown : 0u);
}

// The order of the tests is the priority. SteamCMD hides every other state, and a server that is
// shutting down may still be running, so that test has to come before Running().
std::string ServerStateText(const StatusSnapshot& s) {
  if (s.steamCmdRunning) return "Steam CMD is running";
  if (s.shuttingDown) return "The Server is shutting down";
  if (s.Running()) return "The server is running";
  return "The server is not running";
}

// Builds the three blocks by appending to one string. The list items have no closing tags, which
// HTML permits; the next item or the end of the list closes them. Text from the snapshot goes
// through Escape, while numbers are formatted directly.
std::string BuildStatusHtml(const StatusSnapshot& s) {
  std::string html;
  html.reserve(2048);
  html += "<div class='server-details'>";
  html += "<h2>Game Server information</h2><ul>";
  html += fmt::sprintf("<li><span class='label'>Server Name:</span> %s\r\n", Escape(s.serverName));
  html += fmt::sprintf("<li><span class='label'>Map Name:</span> %s\r\n", Escape(s.mapName));
  html += fmt::sprintf("<li><span class='label'>Player count:</span> %u/%d\r\n", s.playerCount, s.maxPlayers);
  html += "</ul>\r\n";
  html += "</div>";

  html += "<div class='os-info'>";
  html += "<h2>Operating System information</h2><ul>";
  html += fmt::sprintf("<li><span class='label'>Operating System:</span> %s\r\n", Escape(s.operatingSystem));
  html += fmt::sprintf("<li><span class='label'>System Uptime:</span> %s\r\n",
                       Escape(FormatDuration(s.systemUptime, kSecond)));
  // The doubled percent sign prints a single one, so a load of 42 reads 42.0%.
  html += fmt::sprintf("<li><span class='label'>System Load:</span> %2.1f%%\r\n", s.cpuLoad);
  html += "</ul>\r\n";
  html += "</div>";

  html += "<div class='server-status'>";
  html += "<h2>Game Server status</h2><ul>";
  // The revision decides about the whole row: without it the snapshot part and the branch are left
  // out too. BuildStatusJson and BuildMetricsText use the same test for their version text.
  if (!s.serverRevision.empty()) {
    html += fmt::sprintf("<li><span class='label'>Server Version:</span> %s/%s using the %s version<br>\r\n",
                         Escape(s.serverRevision), Escape(s.serverSnapshot), BranchName(s));
  }
  html += fmt::sprintf("<li><span class='label'>Server Status:</span> %s\r\n", Escape(ServerStateText(s)));
  // After a crash loop the page tells why the server stays down.
  if (!s.Running() && s.autoStartPaused)
    html += fmt::sprintf("<li><span class='label'>Automatic Start:</span> %s\r\n", Escape(s.statusText));
  // Process ID, memory and uptime describe a live process, so a stopped server gets none of these
  // rows.
  if (s.Running()) {
    html += fmt::sprintf("<li><span class='label'>Server Process ID:</span> %u\r\n", s.serverProcessId);
    html += fmt::sprintf("<li><span class='label'>Memory usage:</span> %s (Peak:%s)\r\n",
                         Escape(FormatByteSize(s.workingSetBytes)), Escape(FormatByteSize(s.peakWorkingSetBytes)));
    html += fmt::sprintf("<li><span class='label'>Server Uptime:</span> %s (%s)\r\n",
                         Escape(FormatDuration(s.serverUptime, kSecond)), Escape(s.restartStatusText));
    html += fmt::sprintf("<li><span class='label'>Server Status:</span> %s\r\n", Escape(s.restartStatusText));
    // A server that cannot be watched for hangs says so instead of showing nothing.
    const std::string& hangState = s.zombieText.empty() ? s.hangCheckNote : s.zombieText;
    // A reported hang takes precedence over the note about the check itself. When both texts are
    // empty there is nothing to tell and the row is left out.
    if (!hangState.empty())
      html += fmt::sprintf("<li><span class='label'>Zombie Status:</span> %s\r\n", Escape(hangState));
  }
  html += "</ul></div>";
  return html;
}

// The button has no name, so submitting sends no field. A browser replaces the query part of a GET
// form's action, so parameters placed in the target would not arrive.
std::string LinkButtonHtml(std::string_view cssClass, std::string_view target, std::string_view label) {
  std::string html = "<form class='button' method='get' action='";
  html += Escape(target);
  html += "'><button class='";
  html += Escape(cssClass);
  html += "' type='submit'>";
  html += Escape(label);
  html += "</button></form> ";
  return html;
}

// The token travels in the body of the POST and is the kind of value WebLogins::IsFormTokenOf
// compares with the session's. A browser submits the name and value of the pressed button only, so
// each button needs its own form token but no further field; the label is mere display.
std::string OperationButtonHtml(std::string_view cssClass, std::string_view operation, std::string_view label,
                                std::string_view formToken) {
  std::string html = "<form class='button' method='post' action='/remote'><input type='hidden' name='token' value='";
  html += Escape(formToken);
  html += "'><button class='";
  html += Escape(cssClass);
  html += "' type='submit' name='operation' value='";
  html += Escape(operation);
  html += "'>";
  html += Escape(label);
  html += "</button></form> ";
  return html;
}

// The first assignment by key turns the empty value into an object. The library's default object
// type sorts its keys, so the order of the lines below does not show in the output.
std::string BuildStatusJson(const StatusSnapshot& s) {
  nlohmann::json j;
  j["serverName"] = s.serverName;
  j["mapName"] = s.mapName;
  j["players"] = s.playerCount;
  j["maxPlayers"] = s.maxPlayers;
  j["state"] = ServerStateText(s);
  j["running"] = s.Running();
  j["shuttingDown"] = s.shuttingDown;
  j["steamCmdRunning"] = s.steamCmdRunning;
  j["processId"] = s.serverProcessId;
  // Null tells a reader that there is no figure, which a 0 would hide. The metrics use 0 in the
  // same case.
  if (s.Running() && s.memoryValid) {
    j["memoryBytes"] = s.workingSetBytes;
    j["peakMemoryBytes"] = s.peakWorkingSetBytes;
  } else {
    j["memoryBytes"] = nullptr;
    j["peakMemoryBytes"] = nullptr;
  }
  j["uptimeSeconds"] = s.Running() ? Seconds(s.serverUptime) : 0;
  // A time of 0 means that no restart is scheduled and becomes null instead of a date. Both
  // branches are spelled as json because the conditional operator needs a common type.
  j["nextRestart"] = s.nextRestartTime != 0 ? nlohmann::json(kv::ToUnixSeconds(s.nextRestartTime)) : nlohmann::json();
  j["nextRestartText"] = s.restartStatusText;
  j["version"] = s.version;
  j["branch"] = BranchName(s);
  j["serverVersion"] = s.serverRevision.empty() ? std::string() : s.serverRevision + "/" + s.serverSnapshot;
  // There is no separate flag for a hang: a non-empty text is the flag, here and in the metrics.
  j["hung"] = !s.zombieText.empty();
  j["hangText"] = s.zombieText;
  // The note is filled when hangs cannot be watched for, so false for "hung" means something only
  // while this is true.
  j["hangCheckAvailable"] = s.hangCheckNote.empty();
  j["restartsTotal"] = s.restartsTotal;
  j["autoStartPaused"] = s.autoStartPaused;
  j["autoStartPausedText"] = s.autoStartPaused ? s.statusText : std::string();
  j["operatingSystem"] = s.operatingSystem;
  j["systemUptimeSeconds"] = Seconds(s.systemUptime);
  j["cpuLoadPercent"] = s.cpuLoad;
  // The history is held by pointer and may be missing, so it is tested before it is dereferenced.
  j["history"] = s.history ? HistoryJson(*s.history) : nlohmann::json();
  // Texts from files or the network may hold bytes that are not UTF-8: replaced, never thrown.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every series is written on each call, whatever the state; figures that do not apply are 0.
// Series therefore do not vanish when the server stops, and hostwarden_server_up tells a stopped
// server from a real zero.
std::string BuildMetricsText(const StatusSnapshot& s) {
  std::string out;
  out.reserve(2048);
  const bool running = s.Running();
  Metric(out, "hostwarden_server_up", "gauge", "Whether the game server process runs (1) or not (0).",
         running ? "1" : "0");
  Metric(out, "hostwarden_server_shutting_down", "gauge", "Whether the game server is shutting down.",
         s.shuttingDown ? "1" : "0");
  Metric(out, "hostwarden_steamcmd_running", "gauge", "Whether a SteamCMD update run is in progress.",
         s.steamCmdRunning ? "1" : "0");
  Metric(out, "hostwarden_server_hung", "gauge", "Whether the hang detection reports the server as not answering.",
         s.zombieText.empty() ? "0" : "1");
  Metric(out, "hostwarden_players", "gauge", "Players connected to the game server.", std::to_string(s.playerCount));
  Metric(out, "hostwarden_players_max", "gauge", "The game server's player limit.", std::to_string(s.maxPlayers));
  // The figure counts only while the server runs and the memory reading is valid, otherwise it is
  // 0; the peak below follows the same rule.
  Metric(out, "hostwarden_server_memory_bytes", "gauge", "Working set of the game server process in bytes.",
         std::to_string(running && s.memoryValid ? s.workingSetBytes : 0));
  Metric(out, "hostwarden_server_memory_peak_bytes", "gauge", "Peak working set of the game server process in bytes.",
         std::to_string(running && s.memoryValid ? s.peakWorkingSetBytes : 0));
  Metric(out, "hostwarden_server_uptime_seconds", "gauge", "How long the game server process has been running.",
         std::to_string(running ? Seconds(s.serverUptime) : 0));
  Metric(out, "hostwarden_restarts_total", "counter", "Server launches by Hostwarden since it started.",
         std::to_string(s.restartsTotal));
  // Here 0 stands for no schedule, where the JSON has null, because a sample needs a number.
  Metric(out, "hostwarden_next_restart_timestamp_seconds", "gauge",
         "Unix time of the next scheduled restart; 0 when none is scheduled.",
         std::to_string(s.nextRestartTime != 0 ? kv::ToUnixSeconds(s.nextRestartTime) : 0));
  // One decimal with a point whatever the locale, as the text format expects: 42 becomes 42.0.
  Metric(out, "hostwarden_system_cpu_load_percent", "gauge", "Processor load of the whole machine in percent.",
         fmt::format("{:.1f}", s.cpuLoad));
  Metric(out, "hostwarden_system_uptime_seconds", "gauge", "How long the machine has been running.",
         std::to_string(Seconds(s.systemUptime)));
  // Written by hand because Metric has no place for labels.
  out += "# HELP hostwarden_info Hostwarden's version and the installation's branch and server version.\n";
  out += "# TYPE hostwarden_info gauge\n";
  // The sample is constantly 1 and the information sits in the labels. Doubled braces are literal
  // ones to fmt. The version texts come from the snapshot and need MetricLabel; the branch is a
  // fixed literal.
  out += fmt::format("hostwarden_info{{version=\"{}\",branch=\"{}\",server_version=\"{}\"}} 1\n",
                     MetricLabel(s.version), BranchName(s),
                     MetricLabel(s.serverRevision.empty() ? std::string() : s.serverRevision + "/" + s.serverSnapshot));
  return out;
}

}  // namespace hw
