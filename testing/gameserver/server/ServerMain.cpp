// TarvokSandboxServer-Win64-Shipping.exe: a stand-in for the game's dedicated server process.
// It reads the game's INI files, writes an engine-style log, owns a visible window that a close
// message shuts down (after saving its database), does continual file I/O while healthy, runs
// an RCON listener, and obeys test commands appended to Saved\SimControl.txt. See README.md.

#include "RconServer.h"
#include "SimIni.h"
#include "SimLog.h"
#include "SimText.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace facts = hw::facts;

namespace sim {
namespace {

constexpr UINT_PTR kCloseTimer = 1;
// A private message in the WM_APP range, so it cannot collide with system messages. Other threads
// post it to have the window repainted by the thread that owns it.
constexpr UINT kWmRefresh = WM_APP + 1;

// Run-time knobs of the simulation (SimServer.ini next to the image, then environment).
struct SimConfig {
  // Counted from g_StartTick; a negative value acts as 0.
  int readyDelayMs = 1500;
  // Only the starting value: LoadSimConfig copies it to g_CloseDelayMs, which is what the close
  // timer reads.
  int closeDelayMs = 1000;
  int heartbeatMs = 250;
  int controlPollMs = 200;
  int statsIntervalMs = 30000;
  // How many older databases are kept beside the live one; with 0 the live file is overwritten in
  // place.
  int dbCopies = 2;
  int crashAfterMs = 0;  // crash this long after the start (0: never)
};

// The merged result of command line, saved INI files and default INI files. It is filled before
// the simulation thread starts and only read afterwards, which is why it has no lock.
struct ServerConfig {
  std::string mapPath = "/Game/Maps/TarvokSandbox/TarvokSandbox";
  std::string multihome;
  bool allCores = false;
  int maxPlayers = 40;
  // Keeps LoadServerConfig, which runs after the command line was parsed, from replacing the value
  // with the one in Game.ini.
  bool maxPlayersFromCommandLine = false;
  std::string serverName;
  bool hasPassword = false;
  int gamePort = 7777;
  int queryPort = 27015;
  int tickRate = 30;
  int region = 0;
  bool battlEye = false;
  bool vac = false;
  bool rconEnabled = false;
  int rconPort = 25575;
  std::string rconPassword;
  int rconMaxKarma = 60;
};

struct Paths {
  std::wstring image;         // own image
  std::wstring imageFolder;   // with trailing backslash
  std::wstring serverFolder;  // with trailing backslash
  std::wstring saved;         // ...\TarvokSandbox\Saved\ (trailing backslash)
  std::wstring control;
  std::wstring heartbeat;
};

Paths g_Paths;
SimConfig g_Sim;
ServerConfig g_Server;
RconServer g_Rcon;
HWND g_Window = nullptr;
// Set by the first accepted WM_CLOSE and not reset, so the world is saved for shutdown just once.
std::atomic<bool> g_Closing{false};
std::atomic<bool> g_Ready{false};
// Atomic because the slow-close command changes it on the simulation thread while the window
// thread reads it.
std::atomic<int> g_CloseDelayMs{0};
// Guards g_Players, which the simulation thread changes while window painting and RCON commands
// read it.
std::mutex g_PlayersLock;
// A set, so joining twice under one name counts once and listings come out sorted by name.
std::set<std::string> g_Players;
ULONGLONG g_StartTick = 0;

std::wstring FindServerFolder(const std::wstring& imageFolder) {
  std::wstring folder = imageFolder;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  for (;;) {
    size_t p = folder.find_last_of(L"\\/");
    if (p == std::wstring::npos) break;
    if (IEquals(Narrow(folder.substr(p + 1)), facts::kGameSubfolder)) return folder.substr(0, p + 1);
    // Drops the component just compared together with its separator, so the next search finds the
    // one above it.
    folder.resize(p);
  }
  // Not below a game folder: two levels above the image folder, as installed.
  folder = imageFolder;
  // The trailing backslash is cut off first; otherwise FolderOf would give back the same folder
  // and the climb would stand still.
  for (int up = 0; up < 3 && !folder.empty(); ++up) folder = FolderOf(folder.substr(0, folder.size() - 1));
  return folder;
}

// Accepts a value only when the whole text is a decimal number: "250" gives 250, while "250ms", an
// empty value or an unset variable gives the fallback.
int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return (*end == '\0') ? static_cast<int>(n) : fallback;
}

// Each setting is resolved from the inside out: the built-in default is the fallback for the INI
// value, and that result is the fallback for the environment variable. The environment therefore
// wins.
void LoadSimConfig() {
  IniDocument doc;
  // The result is not needed: without the file the document stays empty and the defaults apply.
  doc.Load(g_Paths.imageFolder + L"SimServer.ini");
  LayeredIni ini;
  ini.Add(&doc);
  g_Sim.readyDelayMs = EnvInt("HW_SIM_READY_DELAY_MS", ini.Number("SimServer", "ReadyDelayMs", g_Sim.readyDelayMs));
  g_Sim.closeDelayMs = EnvInt("HW_SIM_CLOSE_DELAY_MS", ini.Number("SimServer", "CloseDelayMs", g_Sim.closeDelayMs));
  g_Sim.heartbeatMs = EnvInt("HW_SIM_HEARTBEAT_MS", ini.Number("SimServer", "HeartbeatMs", g_Sim.heartbeatMs));
  g_Sim.controlPollMs = EnvInt("HW_SIM_CONTROL_POLL_MS", ini.Number("SimServer", "ControlPollMs", g_Sim.controlPollMs));
  g_Sim.statsIntervalMs = EnvInt("HW_SIM_STATS_INTERVAL_MS", ini.Number("SimServer", "StatsIntervalMs", g_Sim.statsIntervalMs));
  g_Sim.dbCopies = EnvInt("HW_SIM_DB_COPIES", ini.Number("SimServer", "DbCopies", g_Sim.dbCopies));
  g_Sim.crashAfterMs = EnvInt("HW_SIM_CRASH_AFTER_MS", ini.Number("SimServer", "CrashAfterMs", g_Sim.crashAfterMs));
  // Lower limits for the intervals. The simulation loop sleeps 20 ms per pass, so a shorter
  // heartbeat or poll interval could not be kept anyway.
  if (g_Sim.heartbeatMs < 20) g_Sim.heartbeatMs = 20;
  if (g_Sim.controlPollMs < 20) g_Sim.controlPollMs = 20;
  if (g_Sim.statsIntervalMs < 1000) g_Sim.statsIntervalMs = 1000;
  if (g_Sim.dbCopies < 0) g_Sim.dbCopies = 0;
  g_CloseDelayMs = g_Sim.closeDelayMs;
}

// Tokens of the parameter text: blanks separate, double quotes group.
std::vector<std::string> SplitParameters(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  // The flag any records that a token has begun even if it has no characters yet, so "" yields an
  // empty token while a run of blanks yields none.
  bool quoted = false, any = false;
  for (char c : text) {
    if (c == '"') {
      // Quotes switch grouping on and off anywhere in a token and are not kept: -multihome="a b"
      // becomes the single token -multihome=a b.
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur.push_back(c);
      any = true;
    }
  }
  // The last token has no blank after it. An unclosed quote also ends here, having taken in the
  // rest of the text.
  if (any) out.push_back(cur);
  return out;
}

// Has to run before LoadServerConfig, which looks at maxPlayersFromCommandLine. Options it does
// not know are passed over silently.
void ParseCommandLine(const std::string& parameters) {
  auto tokens = SplitParameters(parameters);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    // Only the very first token can be the map, and only if it does not look like an option.
    // "/Game/Maps/A?listen" sets the map to "/Game/Maps/A".
    if (i == 0 && !t.empty() && t[0] != '-' && t[0] != '?') {
      std::string map = t;
      size_t q = map.find('?');  // options may follow the map as "?Key=Value"
      if (q != std::string::npos) map.resize(q);
      g_Server.mapPath = map;
      continue;
    }
    // The lower-case copy is for matching option names only; values are cut from the original
    // token, so their case survives. The offsets 11 and 12 are the lengths of the matched
    // prefixes.
    std::string lower = Lower(t);
    if (lower.rfind("-multihome=", 0) == 0) {
      g_Server.multihome = t.substr(11);
    } else if (lower == "-useallavailablecores") {
      g_Server.allCores = true;
    } else if (lower.rfind("-maxplayers=", 0) == 0) {
      std::string v = t.substr(12);
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      // Digits at the front are enough, so "40x" counts as 40; with no digits at all the INI value
      // stays in charge.
      if (end != v.c_str()) {
        g_Server.maxPlayers = static_cast<int>(n);
        g_Server.maxPlayersFromCommandLine = true;
      }
    }
  }
}

// Reads every file twice over, once from the saved configuration and once from the shipped
// defaults, and looks each key up in that order. Absent files simply contribute nothing.
void LoadServerConfig() {
  const std::wstring config = g_Paths.saved + Widen(facts::kConfigSubfolder);
  const std::wstring defaults = g_Paths.serverFolder + Widen(facts::kGameSubfolder) + L"\\Config\\";
  IniDocument engine, game, settings, defEngine, defGame, defSettings;
  engine.Load(config + L"Engine.ini");
  game.Load(config + L"Game.ini");
  settings.Load(config + L"ServerSettings.ini");
  defEngine.Load(defaults + L"DefaultEngine.ini");
  defGame.Load(defaults + L"DefaultGame.ini");
  defSettings.Load(defaults + L"DefaultServerSettings.ini");
  LayeredIni e, g, s;
  // The order of the Add calls is the precedence: a lookup stops at the first layer that has the
  // key, so the saved file must come before the default one.
  e.Add(&engine);
  e.Add(&defEngine);
  g.Add(&game);
  g.Add(&defGame);
  s.Add(&settings);
  s.Add(&defSettings);

  g_Server.serverName = e.Text("OnlineSubsystem", "ServerName", "");
  // Only whether a password exists is kept, because the log reports just "set" or "none".
  g_Server.hasPassword = !e.Text("OnlineSubsystem", "ServerPassword", "").empty();
  g_Server.gamePort = e.Number("URL", "Port", 7777);
  g_Server.queryPort = e.Number("OnlineSubsystemSteam", "GameServerQueryPort", 27015);
  g_Server.tickRate = e.Number("/Script/OnlineSubsystemUtils.IpNetDriver", "NetServerMaxTickRate", 30);
  g_Server.region = s.Number("ServerSettings", "serverRegion", 0);
  g_Server.battlEye = s.Flag("ServerSettings", "IsBattlEyeEnabled", false);
  g_Server.vac = s.Flag("ServerSettings", "IsVACEnabled", false);
  if (!g_Server.maxPlayersFromCommandLine)
    g_Server.maxPlayers = g.Number("/Script/Engine.GameSession", "MaxPlayers", 40);
  g_Server.rconEnabled = g.Flag("RconPlugin", "RconEnabled", false);
  g_Server.rconPort = g.Number("RconPlugin", "RconPort", 25575);
  g_Server.rconPassword = g.Text("RconPlugin", "RconPassword", "");
  g_Server.rconMaxKarma = g.Number("RconPlugin", "RconMaxKarma", 60);
}

// Takes the last path component up to its first dot: both "/Game/Maps/A/B" and "/Game/Maps/A/B.B"
// give "B".
std::string MapUniqueName() {
  const std::string& p = g_Server.mapPath;
  size_t slash = p.find_last_of("/\\");
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// Seconds since the start with two decimals; 1534 ms reads "1.53".
std::string Elapsed() {
  char buf[32];
  snprintf(buf, sizeof buf, "%.2f", (GetTickCount64() - g_StartTick) / 1000.0);
  return buf;
}

// Loads the engine library, asks its export for key/value pairs and builds
// "<Snapshot>-CL-<Revision>". The result is empty when the library cannot be loaded, an export is
// absent or there is no revision; LogStartup turns that into an error line.
std::string EngineVersion() {
  HMODULE dll = LoadLibraryW((g_Paths.imageFolder + Widen(facts::kEngineLibraryName)).c_str());
  if (!dll) return {};
  auto get = reinterpret_cast<facts::GetVersionInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, facts::kVersionInfoExport)));
  auto release = reinterpret_cast<facts::FreeVersionInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, facts::kVersionInfoFreeExport)));
  std::string revision, snapshot;
  // Both exports are required, since the entries obtained from the library are handed back to it
  // for release.
  if (get && release) {
    const facts::VersionInfoEntry* entries = nullptr;
    int n = get(&entries);
    for (int i = 0; i < n && entries; ++i) {
      if (!entries[i].key || !entries[i].value) continue;
      // Copied into own strings here because the entries are gone after release and the library
      // itself is unloaded after that.
      if (std::string(entries[i].key) == "Revision") revision = entries[i].value;
      if (std::string(entries[i].key) == "Snapshot") snapshot = entries[i].value;
    }
    release(entries);
  }
  FreeLibrary(dll);
  if (revision.empty()) return {};
  return snapshot + "-CL-" + revision;
}

void LogStartup(const std::string& parameters) {
  SimLog& log = Log();
  SYSTEMTIME t;
  GetLocalTime(&t);
  char opened[96];
  snprintf(opened, sizeof opened, "Log file open, %02u/%02u/%02u %02u:%02u:%02u", t.wMonth, t.wDay,
           t.wYear % 100, t.wHour, t.wMinute, t.wSecond);
  log.Raw(opened);
  log.Line("LogInit: Display: Running engine for game: TarvokSandbox");
  std::string version = EngineVersion();
  if (version.empty())
    log.Line(std::string("LogInit:Error: Cannot read the version of ") + facts::kEngineLibraryName);
  else
    log.Line("LogInit: Build: ++Kelvane+Release-" + version);
  log.Line("LogInit: Platform=WindowsServer");
  log.Line("LogInit: Command Line: " + parameters);
  log.Line("LogInit: Base Directory: " + Narrow(g_Paths.imageFolder));
  // Logs the variable as this process inherited it, so the log shows whether the launcher passed
  // it on.
  const char* cap = std::getenv(facts::kOpenSslCapVariable);
  log.Line(std::string("LogInit: Environment: ") + facts::kOpenSslCapVariable + "=" +
           (cap ? cap : "(not set)"));
  if (g_Server.allCores) log.Line("LogInit: Using all available cores");
  if (!g_Server.multihome.empty()) log.Line("LogNet: Multihome address: " + g_Server.multihome);
  log.Line("LogInit: Server name: " + g_Server.serverName);
  log.Line(std::string("LogInit: Server password: ") + (g_Server.hasPassword ? "set" : "none"));
  log.Line("LogInit: MaxPlayers: " + std::to_string(g_Server.maxPlayers) +
           (g_Server.maxPlayersFromCommandLine ? " (command line)" : " (Game.ini)"));
  log.Line("LogInit: Region " + std::to_string(g_Server.region) + ", BattlEye " +
           (g_Server.battlEye ? "on" : "off") + ", VAC " + (g_Server.vac ? "on" : "off"));
  log.Line("LogNet: GameNetDriver IpNetDriver listening on port " + std::to_string(g_Server.gamePort) +
           " (raw UDP " + std::to_string(g_Server.gamePort + 1) + ")");
  log.Line("LogOnline: Steam query port " + std::to_string(g_Server.queryPort));
  log.Line("LogNet: Max tick rate " + std::to_string(g_Server.tickRate));
}

// Mounting means no more than checking that each listed file exists and logging the result; no pak
// is opened. A missing pak gives an error line, is left out of the total and does not stop the
// others.
void MountMods() {
  SimLog& log = Log();
  const std::wstring modlist =
      g_Paths.serverFolder + Widen(facts::kModsSubfolder) + Widen(facts::kModListName);
  std::string bytes;
  if (!ReadWholeFile(modlist, bytes)) {
    log.Line("LogModManager: No mod list found, running without mods");
    return;
  }
  log.Line("LogModManager: Reading mod list " + Narrow(modlist));
  // The list is decoded first, so a byte order mark cannot end up in the first path.
  std::istringstream lines(DecodeTextFile(bytes));
  std::string line;
  int mounted = 0;
  while (std::getline(lines, line)) {
    std::string pak = Trim(line);
    if (pak.empty()) continue;
    size_t slash = pak.find_last_of("/\\");
    std::string name = slash == std::string::npos ? pak : pak.substr(slash + 1);
    if (!FileExists(Widen(pak))) {
      log.Line("LogModManager:Error: Mod pak file not found: " + pak);
      continue;
    }
    log.Line("LogModManager: Mounting mod pak " + pak);
    log.Line("LogPakFile: Display: Exposing Mod " + name);
    ++mounted;
  }
  log.Line("LogModManager: " + std::to_string(mounted) + " mod(s) mounted");
}

// Copy 0 is the live database "game", and higher numbers are older: "game_1" is the previous save
// and "game_2" the one before it.
std::wstring DbPath(int copy) {
  std::wstring name = copy == 0 ? L"game" : L"game_" + std::to_wstring(copy);
  return g_Paths.saved + name + Widen(facts::kDatabaseExtension);
}

// Moves the existing files one number up and then writes a fresh live file. It is called for the
// initial, requested and shutdown saves.
void WriteDatabase(const char* reason) {
  // A hung server must show no file activity, so the save is dropped without a log line.
  if (g_Hung) return;
  if (FileExists(DbPath(0)) && g_Sim.dbCopies > 0) {
    // Runs from the oldest copy down so that no file is overwritten before it has moved on. With
    // dbCopies 3: game_2 to game_3, game_1 to game_2, and then the live file to game_1. The former
    // game_3 is replaced.
    for (int i = g_Sim.dbCopies - 1; i >= 1; --i)
      if (FileExists(DbPath(i))) MoveFileExW(DbPath(i).c_str(), DbPath(i + 1).c_str(), MOVEFILE_REPLACE_EXISTING);
    MoveFileExW(DbPath(0).c_str(), DbPath(1).c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  std::string content = "TarvokSandbox world database\r\nsaved: ";
  content += reason;
  content += "\r\nplayers:";
  {
    // Held only while the names are collected, so the file write does not block other users of the
    // list.
    std::lock_guard<std::mutex> lock(g_PlayersLock);
    for (const auto& p : g_Players) content += " " + p;
  }
  content += "\r\n";
  content.append(4096, '\0');
  WriteWholeFile(DbPath(0), content);
  Log().Line(std::string("LogSave: World saved to game.db (") + reason + ")");
}

// Derives the ID from the name alone, so join, reject, chat and the RCON player list agree on it
// without storing anything. The remainder has at most ten digits, which keeps results between
// 76561190000000000 and 76561199999999999, always 17 digits.
std::string PlayerId(const std::string& name) {
  unsigned long long h = 1469598103934665603ull;
  // Iterating as unsigned char keeps bytes above 127 from being sign-extended; the multiplication
  // is meant to wrap around.
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return std::to_string(76561190000000000ull + h % 10000000000ull);
}

void Refresh() {
  // Posting returns at once instead of waiting for the window thread, so callers on other threads
  // cannot be held up by it.
  if (g_Window) PostMessageW(g_Window, kWmRefresh, 0, 0);
}

// The RCON commands the server knows.
std::string HandleRconCommand(const std::string& command) {
  Log().Line("LogRcon: Received Rcon: " + command);
  // Splits at the first space: "Broadcast Hello all" gives the verb "broadcast" and the rest
  // "Hello all". Without a space, substr takes the whole text as the verb and the rest is empty.
  size_t space = command.find(' ');
  std::string verb = Lower(command.substr(0, space));
  std::string rest = space == std::string::npos ? std::string() : command.substr(space + 1);
  if (verb == "broadcast") {
    Log().Line("LogChat: Broadcast: " + rest);
    return "Broadcasted message: " + rest;
  }
  if (verb == "server") {
    Log().Line("TolloChat: Server message: " + rest);
    return "Server message sent: " + rest;
  }
  if (verb == "alert") {
    Log().Line("TolloChat: Alert: " + rest);
    return "Alert sent: " + rest;
  }
  if (verb == "listplayers") {
    // Held until the reply is built, because a join or leave on the simulation thread would
    // otherwise change the set during the iteration.
    std::lock_guard<std::mutex> lock(g_PlayersLock);
    if (g_Players.empty()) return "No players connected";
    std::string out = "Idx | Char name | Player name | Platform ID\n";
    int i = 0;
    for (const auto& p : g_Players)
      out += std::to_string(i++) + " | " + p + " | " + p + " | " + PlayerId(p) + "\n";
    return out;
  }
  return "Unknown command: " + verb;
}

// Called by the simulation thread once the server is ready, so RCON clients find no listener
// during start-up.
void StartRcon() {
  if (!g_Server.rconEnabled) {
    Log().Line("LogRcon: RCON disabled");
    return;
  }
  RconSettings settings;
  // RCON listens on the multihome address if one was given; an empty one means every interface.
  settings.bindAddress = g_Server.multihome;
  settings.port = g_Server.rconPort;
  settings.password = g_Server.rconPassword;
  Log().Line("LogRcon: RCON max karma " + std::to_string(g_Server.rconMaxKarma));
  if (settings.password.empty()) Log().Line("LogRcon:Warning: RCON password is empty, no client can log in");
  g_Rcon.Start(settings, HandleRconCommand);
}

[[noreturn]] void Crash() {
  Log().Line("LogWindows:Error: === Critical error: ===");
  Log().Line("LogWindows:Error: Fatal error!");
  Log().Line("LogWindows:Error: Unhandled Exception: EXCEPTION_ACCESS_VIOLATION reading address 0x0000000000000000");
  // Ends the process at once with the exit code of an access violation. Nothing is saved and no
  // close handling runs, so from outside it looks like a real crash.
  TerminateProcess(GetCurrentProcess(), 0xC0000005);
  // Satisfies [[noreturn]], as TerminateProcess is declared as a function that returns.
  ExitProcess(0xC0000005);
}

// One test command (a line of SimControl.txt).
void RunControlCommand(const std::string& line) {
  std::string text = Trim(line);
  if (text.empty() || text[0] == '#') return;
  size_t space = text.find(' ');
  std::string verb = Lower(text.substr(0, space));
  std::string rest = space == std::string::npos ? std::string() : Trim(text.substr(space + 1));
  SimLog& log = Log();
  // A command that needs a name but has none matches no branch and ends up reported as unknown.
  if (verb == "join" && !rest.empty()) {
    std::string id = PlayerId(rest);
    log.Line("LogNet: Login request: ?Name=" + rest + "?SteamId=" + id + " userId: Steam:" + id + " platform: Steam");
    log.Line("LogOnline: VerifyIdentity Completed: Steam:" + id + " " + rest);
    log.Line("LogNet: Join succeeded: " + rest);
    std::lock_guard<std::mutex> lock(g_PlayersLock);
    g_Players.insert(rest);
  } else if (verb == "leave" && !rest.empty()) {
    log.Line("LogNet: UChannel::Close: Sending CloseBunch. Player " + rest);
    log.Line("LogNet: Player disconnected: " + rest);
    std::lock_guard<std::mutex> lock(g_PlayersLock);
    g_Players.erase(rest);
  } else if (verb == "reject" && !rest.empty()) {
    // Logs the same login request as a join, but then a failure, and leaves the player list alone.
    std::string id = PlayerId(rest);
    log.Line("LogNet: Login request: ?Name=" + rest + "?SteamId=" + id + " userId: Steam:" + id + " platform: Steam");
    log.Line("LogNet: PreLogin failure: Incorrect password (" + rest + ")");
  } else if (verb == "chat" && !rest.empty()) {
    // The first word is the speaker and the remainder the message, so a speaker's name cannot
    // contain a space here. The speaker need not have joined.
    size_t sp = rest.find(' ');
    std::string name = rest.substr(0, sp);
    std::string said = sp == std::string::npos ? std::string() : rest.substr(sp + 1);
    log.Line("ChatWindow: Character " + name + " (uid " + PlayerId(name) + ", player " + name + ") said: " + said);
  } else if (verb == "error") {
    log.Line("LogScript:Error: " + rest);
  } else if (verb == "log") {
    log.Line(rest);
  } else if (verb == "hang") {
    log.Line("LogCore: Warning: entering an endless wait (simulated hang)");
    // From here on the simulation loop only sleeps, saves are skipped and close messages are
    // ignored. No control command can undo it, because the control file is no longer read.
    g_Hung = true;
  } else if (verb == "crash") {
    Crash();
  } else if (verb == "requires-restart") {
    WriteWholeFile(g_Paths.saved + Widen(facts::kRequiresRestartName), rest);
    log.Line("LogServerAdmin: Restart required: " + rest);
  } else if (verb == "slow-close") {
    // The argument is in seconds and may have a fraction: "slow-close 2.5" gives 2500 ms. Text
    // that is not a number gives 0. A close already under way keeps its timer.
    g_CloseDelayMs = static_cast<int>(std::strtod(rest.c_str(), nullptr) * 1000);
    log.Line("LogSim: Close delay set to " + std::to_string(g_CloseDelayMs.load()) + " ms");
  } else if (verb == "rcon-mode") {
    RconMode mode;
    if (ParseRconMode(Lower(rest), mode)) {
      g_Rcon.SetMode(mode);
      log.Line(std::string("LogSim: RCON mode ") + RconModeName(mode));
    } else {
      log.Line("LogSim:Warning: Unknown RCON mode " + rest);
    }
  } else if (verb == "save") {
    WriteDatabase("requested");
  } else {
    log.Line("LogSim:Warning: Unknown control command: " + text);
  }
  // Repaints after every command, since joins and leaves change the player count in the window.
  Refresh();
}

// Reads the complete lines appended to the control file since the last look.
void PollControlFile(unsigned long long& offset) {
  // Sharing read, write and delete lets a test append to, replace or remove the file while it is
  // open here.
  HANDLE h = CreateFileW(g_Paths.control.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // With the file gone, a new one has to be read from its beginning.
    offset = 0;
    return;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  if (static_cast<unsigned long long>(size.QuadPart) < offset) offset = 0;  // file replaced
  std::string chunk;
  if (static_cast<unsigned long long>(size.QuadPart) > offset) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    chunk.resize(static_cast<size_t>(size.QuadPart - static_cast<LONGLONG>(offset)));
    DWORD got = 0;
    ReadFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr);
    // Trims the buffer to what was really read, so the unread part cannot be taken for text.
    chunk.resize(got);
  }
  CloseHandle(h);
  // Only text up to the last line break is used. For "join Ann\nlea" the offset moves by 9, and
  // "lea" is read again next time together with its ending.
  size_t end = chunk.find_last_of('\n');
  if (end == std::string::npos) return;
  // Moved on before the commands run, so no line is executed twice.
  offset += end + 1;
  std::istringstream lines(chunk.substr(0, end + 1));
  std::string line;
  while (std::getline(lines, line) && !g_Hung) RunControlCommand(line);
}

void AppendHeartbeat(unsigned long long beat) {
  // The first opening only finds out the size, because whether the file is emptied is decided by
  // the disposition of the second one.
  HANDLE h = CreateFileW(g_Paths.heartbeat.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  CloseHandle(h);
  // Kept small: starts over once it passes 64 KB.
  DWORD disposition = size.QuadPart > 65536 ? CREATE_ALWAYS : OPEN_ALWAYS;
  h = CreateFileW(g_Paths.heartbeat.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  char line[64];
  // The beat number rises by one per call, so an observer can tell a live server from a hung one
  // by new lines.
  int n = snprintf(line, sizeof line, "beat %llu at %llu ms\r\n", beat, GetTickCount64() - g_StartTick);
  DWORD written = 0;
  WriteFile(h, line, static_cast<DWORD>(n), &written, nullptr);
  CloseHandle(h);
}

// The server's clockwork: every 20 ms it checks what is due, in the order hang, crash, readiness,
// heartbeat, control file, statistics. It has no way out; it ends with the process.
void SimulationThread() {
  SimLog& log = Log();
  ULONGLONG readyAt = g_StartTick + static_cast<ULONGLONG>(g_Sim.readyDelayMs > 0 ? g_Sim.readyDelayMs : 0);
  // Heartbeat and control file are due on the first pass, so commands already work while the
  // server is still starting. Statistics wait one full interval after readiness.
  ULONGLONG nextBeat = 0, nextPoll = 0, nextStats = readyAt + static_cast<ULONGLONG>(g_Sim.statsIntervalMs);
  unsigned long long beat = 0, controlOffset = 0;
  for (;;) {
    if (g_Hung) {
      Sleep(1000);  // no input or output of any kind from now on
      continue;
    }
    ULONGLONG now = GetTickCount64();
    // Checked before readiness, so a crash time shorter than the ready delay produces a server
    // that dies while starting.
    if (g_Sim.crashAfterMs > 0 && now >= g_StartTick + static_cast<ULONGLONG>(g_Sim.crashAfterMs)) Crash();
    if (!g_Ready && now >= readyAt) {
      log.Line("LogLoad: Took " + Elapsed() + " seconds to LoadMap(" + g_Server.mapPath + ")");
      log.Line("LogLoad: (Engine Initialization) Total time: " + Elapsed() + " seconds");
      log.Line("LogServer: Server is ready to accept connections");
      // An existing world is left untouched, so a restart alone does not rotate the copies.
      if (!FileExists(DbPath(0))) WriteDatabase("initial");
      g_Ready = true;
      StartRcon();
      Refresh();
    }
    if (now >= nextBeat) {
      AppendHeartbeat(++beat);
      // Counted from now and not from the planned time, so beats missed during a delay are not
      // made up for in a burst.
      nextBeat = now + static_cast<ULONGLONG>(g_Sim.heartbeatMs);
    }
    if (now >= nextPoll) {
      PollControlFile(controlOffset);
      nextPoll = now + static_cast<ULONGLONG>(g_Sim.controlPollMs);
    }
    if (g_Ready && now >= nextStats) {
      size_t players;
      {
        std::lock_guard<std::mutex> lock(g_PlayersLock);
        players = g_Players.size();
      }
      log.Line("LogServerStats: Players " + std::to_string(players) + "/" + std::to_string(g_Server.maxPlayers) +
               ", uptime " + Elapsed() + " s");
      nextStats = now + static_cast<ULONGLONG>(g_Sim.statsIntervalMs);
    }
    Sleep(20);
  }
}

// Closing takes two steps: WM_CLOSE saves and starts a timer, and WM_TIMER destroys the window.
// The delay is thus spent in the message loop, and the window keeps painting and responding
// meanwhile.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      if (g_Hung || g_Closing) return 0;  // a hung server ignores it; a closing one is busy
      g_Closing = true;
      Log().Line("LogExit: Close requested, saving the world");
      WriteDatabase("shutdown");
      InvalidateRect(hwnd, nullptr, TRUE);
      // A delay of zero or less becomes 1 ms, so the exit still goes through the timer path.
      SetTimer(hwnd, kCloseTimer, static_cast<UINT>(g_CloseDelayMs > 0 ? g_CloseDelayMs.load() : 1), nullptr);
      return 0;
    case WM_TIMER:
      if (wp == kCloseTimer) {
        // Window timers repeat until they are killed.
        KillTimer(hwnd, kCloseTimer);
        // A hang command that arrives during the close delay leaves the shutdown unfinished, with
        // the process still running.
        if (g_Hung) return 0;
        Log().Line("LogExit: Exiting.");
        // The log is closed first, because destroying the window leads to WM_DESTROY, the quit
        // message and the end of the process.
        Log().Close();
        DestroyWindow(hwnd);
      }
      return 0;
    case kWmRefresh:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also marks the window as painted; without it Windows would keep sending
      // WM_PAINT.
      HDC dc = BeginPaint(hwnd, &ps);
      size_t players;
      {
        std::lock_guard<std::mutex> lock(g_PlayersLock);
        players = g_Players.size();
      }
      // Closing outranks ready, since a server shutting down normally has both flags set.
      std::string status = std::string(g_Closing ? "Shutting down" : g_Ready ? "Running" : "Starting") +
                           " - map " + MapUniqueName() + " - players " + std::to_string(players) + "/" +
                           std::to_string(g_Server.maxPlayers);
      std::wstring w = Widen(status);
      TextOutW(dc, 8, 8, w.c_str(), static_cast<int>(w.size()));
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace
}  // namespace sim

// Brings things up in order of dependence: paths, settings, log, window, and then the simulation
// thread, which uses all of them. The main thread then serves the window until it is destroyed.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  using namespace sim;
  // Taken first because the ready delay, the crash time and all uptimes count from it.
  g_StartTick = GetTickCount64();
  g_Paths.image = ModulePath(nullptr);
  g_Paths.imageFolder = FolderOf(g_Paths.image);
  g_Paths.serverFolder = FindServerFolder(g_Paths.imageFolder);
  g_Paths.saved = g_Paths.serverFolder + Widen(facts::kSavedSubfolder);
  g_Paths.control = g_Paths.saved + L"SimControl.txt";
  g_Paths.heartbeat = g_Paths.saved + L"Heartbeat.txt";
  // Fails harmlessly if the folder is already there, which is the usual case.
  CreateDirectoryW(g_Paths.saved.c_str(), nullptr);
  CreateDirectoryW((g_Paths.saved + L"Logs").c_str(), nullptr);
  DeleteFileW(g_Paths.control.c_str());  // commands are for this run only

  LoadSimConfig();
  std::string parameters = Narrow(ParametersOf(GetCommandLineW()));
  ParseCommandLine(parameters);
  LoadServerConfig();

  // Opened after the settings are loaded, because the tick rate and the start-up lines come from
  // them.
  Log().Open(g_Paths.saved + Widen(facts::kServerLogRelative));
  Log().SetTickRate(g_Server.tickRate);
  LogStartup(parameters);
  MountMods();
  Log().Line("LogWorld: Bringing World " + g_Server.mapPath + "." + MapUniqueName() + " up for play (max tick rate " +
             std::to_string(g_Server.tickRate) + ")");
  Log().Line("LogInit: Init map with unique name '" + MapUniqueName() + "'");
  Log().StartFrames();

  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"TarvokSandboxServerWindow";
  RegisterClassW(&wc);
  std::wstring title = L"TarvokSandbox Server";
  if (!g_Server.serverName.empty()) title += L" - " + Widen(g_Server.serverName);
  g_Window = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 520, 140, nullptr, nullptr, instance, nullptr);
  if (!g_Window) {
    Log().Line("LogInit:Error: Cannot create the server window (error " + std::to_string(GetLastError()) + ")");
    return 3;
  }
  // A launcher may ask for a hidden window; it is shown anyway, without taking the focus, so that
  // it can be found and sent a close message.
  ShowWindow(g_Window, show == SW_HIDE ? SW_SHOWNOACTIVATE : show);
  UpdateWindow(g_Window);

  // Started only now, because its loop relies on the finished configuration and posts to g_Window.
  // Detached because it never returns.
  std::thread(SimulationThread).detach();

  MSG msg;
  // GetMessageW gives 0 for the quit message and -1 on an error; comparing with 0 ends the loop in
  // both cases.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  ExitProcess(0);  // the worker threads end with the process
}
