// steamcmd.exe stand-in for tests and the demo: accepts the command-line client's parameter
// list ("+command args ..." in one string), prints progress lines the way the real console
// client does, installs a local game server payload and simulated Workshop items, prints app
// information as KeyValues text, and writes Steam's manifests. What is "published" comes from
// the catalogue file beside the executable (README.md).

#include <windows.h>

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "Catalogue.h"
#include "Hostwarden/Installation/InstallationFacts.h"
#include "KeyValuesTree.h"

namespace fs = std::filesystem;

namespace {

// Exit codes (documented in README.md).
constexpr int kExitOk = 0;
// An unknown command or arguments that cannot be used.
constexpr int kExitBadCommand = 2;
// The catalogue has a line that cannot be understood; no command runs.
constexpr int kExitCatalogue = 3;
// A refused login, or a command that needs a login and ran without one.
constexpr int kExitLoginFailed = 5;
// The catalogue sets the network to offline.
constexpr int kExitNoConnection = 6;
// An app that is not installable, has no app info, or could not be written to disk.
constexpr int kExitAppFailed = 8;
// A Workshop item that is not listed for the app, or whose files could not be written.
constexpr int kExitItemFailed = 10;

// Measures first, then converts. Empty text returns early because the API rejects a length of 0.
std::string ToUtf8(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring ToWide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string PathText(const fs::path& p) { return ToUtf8(p.wstring()); }

// One output line, flushed at once so that a console capture or a pipe reader sees it while
// the program still runs. Consoles get UTF-16, files and pipes UTF-8 with CR LF.
void Out(const std::string& line) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  // Without a standard output the line is dropped.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  // Succeeds for console handles only, which is how a console is told from a file or pipe.
  if (GetConsoleMode(h, &mode)) {
    std::wstring w = ToWide(line + "\r\n");
    DWORD written = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
  } else {
    std::string bytes = line + "\r\n";
    DWORD written = 0;
    // WriteFile is unbuffered; no FlushFileBuffers, which on a pipe would wait for the reader.
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

void Pause(unsigned ms) {
  // One call sleeps ten minutes at most; AppInfoPrint cuts longer waits into slices of that size.
  if (ms > 0) Sleep(ms > 600000 ? 600000 : ms);
}

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string Format(const char* fmt, ...) {
  // Longer text is cut to 2047 bytes; vsnprintf still ends it with a terminator.
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string FormatUnixTime(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  // Uses UTC, so the text does not depend on the machine's time zone: 1700000000 gives "Tue Nov 14
  // 22:13:20 2023". A time that cannot be converted gives "(?)".
  if (gmtime_s(&tm, &tt) != 0) return "(?)";
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
  return buf;
}

bool IsDecimal(const std::string& s) {
  // The largest number of 19 digits, 9999999999999999999, still fits into 64 bits, so the callers
  // can use std::stoull without handling an exception.
  if (s.empty() || s.size() > 19) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A parameter token; quoted tokens never count as commands.
struct Token {
  std::string text;
  bool quoted = false;
};

// The part of the process's command line after the program's own name and the blank that
// follows it, as received.
std::wstring RawParameters() {
  const wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  // Further blanks are kept, because RecordCall logs the parameters as they were received.
  if (*p == L' ' || *p == L'\t') ++p;  // the one separator after the program name
  return p;
}

// Blanks separate tokens; double quotes group (and are removed); backslashes are literal so
// that "C:\dir\" keeps its trailing backslash.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    Token t;
    bool inQuotes = false;
    while (i < s.size() && (inQuotes || (s[i] != ' ' && s[i] != '\t'))) {
      if (s[i] == '"') {
        inQuotes = !inQuotes;
        t.quoted = true;
      } else {
        t.text += s[i];
      }
      ++i;
    }
    out.push_back(std::move(t));
  }
  return out;
}

// One "+name" token together with the tokens that follow it up to the next command.
struct Command {
  std::string name;  // lower case, without the '+'
  std::vector<std::string> args;
};

// The tokens "x +login anonymous +app_update 5 validate" put x into stray and give login with one
// argument and app_update with two.
std::vector<Command> GroupCommands(const std::vector<Token>& tokens, std::vector<std::string>& stray) {
  std::vector<Command> out;
  for (const Token& t : tokens) {
    // A lone "+" and a quoted "+text" are not commands; they become arguments, or stray when no
    // command came before.
    if (!t.quoted && t.text.size() > 1 && t.text[0] == '+') {
      Command c;
      // The name alone is lowered. Arguments keep their case, so "Validate" is not taken for
      // "validate".
      for (size_t i = 1; i < t.text.size(); ++i) c.name += static_cast<char>(tolower(static_cast<unsigned char>(t.text[i])));
      out.push_back(std::move(c));
    } else if (out.empty()) {
      stray.push_back(t.text);
    } else {
      out.back().args.push_back(t.text);
    }
  }
  return out;
}

bool ReadText(const fs::path& p, std::string& out) {
  // Binary mode hands over CR LF unchanged.
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Whole-file write through a temporary file and a replacing rename.
bool WriteText(const fs::path& p, const std::string& text) {
  std::error_code ec;
  // The result is not tested here: if the folder is missing, opening the temporary file fails
  // below.
  fs::create_directories(p.parent_path(), ec);
  fs::path tmp = p;
  tmp += L".tmp";
  {
    // The enclosing block closes the stream before the rename, since Windows can refuse to move a
    // file that is still open.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out) return false;
  }
  if (!MoveFileExW(tmp.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // The old target is still in place after a failed rename, so removing the temporary file is
    // the only cleanup.
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// FNV-1a, printed as the "manifest" numbers of the Workshop manifest.
std::uint64_t Fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  // The unsigned type keeps bytes from 0x80 upwards from being sign-extended in the XOR; the
  // multiplication wraps modulo 2^64.
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

bool UnderSavedFolder(const fs::path& relative) {
  for (const auto& part : relative) {
    // Compares whole path components without regard to case: "Game\saved\a.ini" matches,
    // "SavedGames\a.ini" does not.
    if (_wcsicmp(part.c_str(), L"Saved") == 0) return true;
  }
  return false;
}

// Holds what the commands of one run share: the login, the install folder and the exit code. Run
// passes a command to its handler, whose return value says whether the run goes on. A failure is
// noted through Fail and usually returns true, so later commands still run.
class Session {
 public:
  Session(fs::path exeFolder, sim::Catalogue catalogue)
      : m_ExeFolder(std::move(exeFolder)), m_Catalogue(std::move(catalogue)), m_InstallDir(m_ExeFolder) {}

  int ExitCode() const { return m_ExitCode; }

  void Fail(int code) {
    // The first failure decides the exit code: an unknown command (2) followed by a failed item
    // (10) ends with 2.
    if (m_ExitCode == kExitOk) m_ExitCode = code;
  }

  void Startup() {
    // The last pause takes what the division left over: 2500 ms become 833, 833 and 834.
    unsigned slice = m_Catalogue.startupMs / 3;
    Out("SteamCMD simulator for Hostwarden tests");
    Out("-- type 'quit' to exit --");
    Pause(slice);
    // Offline, the remaining lines are left out, and wmain reports the missing connection next.
    if (!m_Catalogue.online) return;
    Out("Checking for available updates...OK");
    Pause(slice);
    Out("Loading Steam API...OK");
    Pause(m_Catalogue.startupMs - 2 * slice);
  }

  // False when the run must end at once (no network, +quit).
  bool Run(const Command& c) {
    if (c.name == "quit" || c.name == "exit") {
      Out("Unloading Steam API...OK");
      return false;
    }
    if (c.name == "force_install_dir") return ForceInstallDir(c);
    if (c.name == "login") return Login(c);
    if (c.name == "logout") {
      m_LoggedIn = false;
      return true;
    }
    if (c.name == "app_update") return AppUpdate(c);
    if (c.name == "workshop_download_item") return WorkshopDownload(c);
    if (c.name == "app_info_update") return true;  // app info is fetched on demand by +app_info_print
    if (c.name == "app_info_print") return AppInfoPrint(c);
    // Accepted without effect; even with @shutdownonfailedcommand the commands after a failed one
    // still run.
    if (c.name == "@sscmdautoupdate" || c.name == "@nocsplash" || c.name == "@shutdownonfailedcommand") return true;
    Out("Command \"" + c.name + "\" not found.");
    // The failure is noted, but the run continues with the next command.
    Fail(kExitBadCommand);
    return true;
  }

  // Public because wmain calls it directly for an offline catalogue. Returns false so that a
  // handler can pass the result straight on and end the run.
  bool NoConnection() {
    Out("Connecting to Steam Public...FAILED (No Connection)");
    Out("ERROR! Could not reach Steam: check the network connection.");
    Fail(kExitNoConnection);
    return false;
  }

 private:
  bool ForceInstallDir(const Command& c) {
    // An unquoted path with blanks arrives as several arguments and is refused here.
    if (c.args.size() != 1 || c.args[0].empty()) {
      Out("ERROR! +force_install_dir needs one folder.");
      Fail(kExitBadCommand);
      return true;
    }
    fs::path p(ToWide(c.args[0]));
    // Relative folders start at the executable's folder, not at the current directory. The folder
    // is not created until something is installed.
    if (p.is_relative()) p = m_ExeFolder / p;
    m_InstallDir = p;
    return true;
  }

  bool Login(const Command& c) {
    if (!m_Catalogue.online) return NoConnection();
    if (c.args.empty()) {
      Out("ERROR! +login needs a user name.");
      Fail(kExitBadCommand);
      return true;
    }
    // Accepts "anonymous" without a password and nothing else. A refused login leaves m_LoggedIn
    // as it was.
    if (c.args[0] != "anonymous" || c.args.size() > 1) {
      Out("Logging in user '" + c.args[0] + "' to Steam Public...FAILED (Invalid Password)");
      Fail(kExitLoginFailed);
      return true;
    }
    Out("Connecting anonymously to Steam Public...OK");
    Pause(m_Catalogue.stepMs);
    Out("Waiting for client config...OK");
    Out("Waiting for user info...OK");
    m_LoggedIn = true;
    return true;
  }

  // Prints and records the failure itself. The callers then return true, which skips their own
  // command and lets the run go on.
  bool RequireLogin() {
    if (m_LoggedIn) return true;
    Out("ERROR! Not logged on.");
    Fail(kExitLoginFailed);
    return false;
  }

  void Progress(unsigned state, const char* what, std::uint64_t done, std::uint64_t total) {
    // A placeholder install has a total of 0, and the test avoids dividing by it. Otherwise 1 of 4
    // bytes prints as 25.00.
    double pct = total == 0 ? 0.0 : 100.0 * static_cast<double>(done) / static_cast<double>(total);
    Out(Format(" Update state (0x%x) %s, progress: %.2f (%" PRIu64 " / %" PRIu64 ")", state, what, pct, done, total));
    Pause(m_Catalogue.stepMs);
  }

  // Checks the options, compares the recorded build with the catalogue, copies the payload and
  // writes the manifest last. That order matters: when a copy fails, the method returns before the
  // new build id is recorded, so the manifest does not claim files that were not installed.
  bool AppUpdate(const Command& c) {
    if (!RequireLogin()) return true;
    if (c.args.empty() || !IsDecimal(c.args[0])) {
      Out("ERROR! +app_update needs an app id.");
      Fail(kExitBadCommand);
      return true;
    }
    std::uint32_t id = static_cast<std::uint32_t>(std::stoull(c.args[0]));
    bool validate = false;
    std::string beta;
    for (size_t i = 1; i < c.args.size(); ++i) {
      if (c.args[i] == "validate") {
        validate = true;
      } else if (c.args[i] == "-beta" && i + 1 < c.args.size()) {
        beta = c.args[++i];
      } else if (c.args[i] == "-betapassword" && i + 1 < c.args.size()) {
        // The password is skipped and not checked.
        ++i;
      } else {
        Out("ERROR! Unknown option '" + c.args[i] + "' for +app_update.");
        Fail(kExitBadCommand);
        return true;
      }
    }
    const sim::AppEntry* app = m_Catalogue.FindApp(id);
    // Unknown, unpublished and non-installable apps get the same answer.
    if (app == nullptr || !app->installable) {
      Out(Format("ERROR! Failed to install app '%u' (No subscription)", id));
      Fail(kExitAppFailed);
      return true;
    }
    // Both accepted names stand for the normal branch; no other branch can be installed.
    if (!beta.empty() && beta != "default" && beta != "public") {
      Out(Format("ERROR! Failed to install app '%u' (Invalid beta branch '%s')", id, beta.c_str()));
      Fail(kExitAppFailed);
      return true;
    }
    // Runs before the up-to-date check, so the app-info cache learns the catalogue's current build
    // even when nothing is copied.
    RememberAppInfo(*app);

    fs::path manifestPath = m_InstallDir / L"steamapps" / (L"appmanifest_" + std::to_wstring(id) + L".acf");
    sim::KvNode old;
    std::string oldText;
    // Stays 0 when there is no manifest, it cannot be parsed, or its build id is not a number.
    std::uint64_t installedBuild = 0;
    if (ReadText(manifestPath, oldText) && sim::ParseKeyValues(oldText, old)) {
      if (const sim::KvNode* st = old.Find("AppState")) {
        // std::stoull throws on text that is not a number or is too large, as a damaged manifest
        // may hold.
        try {
          installedBuild = std::stoull(st->Get("buildid", "0"));
        } catch (...) {
          installedBuild = 0;
        }
      }
    }
    // With "validate" the files are copied again even though the build matches.
    if (installedBuild == app->buildId && !validate) {
      Out(Format("Success! App '%u' already up to date.", id));
      return true;
    }

    // Gather the payload's files (or a placeholder install).
    fs::path payload = !app->payload.empty() ? app->payload : m_Catalogue.payload;
    // The last choice, after the app's own payload and the catalogue's common one.
    if (payload.empty()) payload = m_ExeFolder / L"simpayload";
    std::error_code ec;
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::uint64_t total = 0;
    // The error_code overloads do not throw, so a missing payload folder leaves files empty and
    // leads to the placeholder install.
    if (fs::is_directory(payload, ec)) {
      for (fs::recursive_directory_iterator it(payload, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) {
          // Paths are kept relative to the payload so that they can be joined to the install
          // folder below.
          folders.push_back(it->path().lexically_relative(payload));
        } else if (it->is_regular_file(ec)) {
          files.push_back(it->path().lexically_relative(payload));
          total += it->file_size(ec);
        }
      }
    }
    if (files.empty()) {
      Out("(simulator) No game server payload in '" + PathText(payload) + "': installing a placeholder.");
    }

    Out(Format(" Update state (0x3) reconfiguring, progress: 0.00 (0 / 0)"));
    Pause(m_Catalogue.stepMs);
    if (validate) {
      Progress(0x5, "verifying install", 0, total);
      Progress(0x5, "verifying install", total, total);
    }
    fs::create_directories(m_InstallDir, ec);
    if (ec) {
      Out(Format("ERROR! Failed to install app '%u' (Disk write failure)", id));
      Fail(kExitAppFailed);
      return true;
    }
    for (const fs::path& f : folders) fs::create_directories(m_InstallDir / f, ec);  // empty ones too
    std::uint64_t done = 0;
    size_t next = 0;
    const size_t steps = 4;
    for (size_t step = 1; step <= steps; ++step) {
      // Splits the files into four groups: 10 files give the limits 2, 5, 7 and 10. With one file
      // the limits are 0, 0, 0 and 1, so early steps print progress without copying. The last
      // limit equals the file count, so no file is left out.
      size_t upTo = files.size() * step / steps;
      for (; next < upTo; ++next) {
        fs::path from = payload / files[next];
        fs::path to = m_InstallDir / files[next];
        fs::create_directories(to.parent_path(), ec);
        std::error_code copyEc;
        // The file must already exist to be skipped; a first install still puts the payload's
        // saved files in place.
        if (UnderSavedFolder(files[next]) && fs::exists(to, copyEc)) {
          // The server's saved data and settings are never overwritten by an update.
        } else if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {  // (std::filesystem's overwrite fails on MinGW)
          Out(Format("ERROR! Failed to install app '%u' (Disk write failure: %s)", id, PathText(files[next]).c_str()));
          Fail(kExitAppFailed);
          return true;
        }
        // Skipped files are counted as well, since total includes them; otherwise the progress
        // would stop short of 100.
        done += fs::file_size(from, copyEc);
      }
      Progress(0x61, "downloading", done, total);
    }
    if (files.empty()) {
      std::string note =
          "Placeholder installed by the SteamCMD simulator: no game server payload was found.\r\n"
          "Copy the payload into '" + PathText(payload) + "' or name it in the catalogue.\r\n";
      // Creates the game's subfolder too, so that a placeholder has this part of a real install's
      // layout.
      fs::create_directories(m_InstallDir / hw::facts::kGameSubfolder, ec);
      WriteText(m_InstallDir / L"PLACEHOLDER.txt", note);
    }
    Progress(0x101, "committing", total, total);

    sim::KvNode st;
    st.key = "AppState";
    st.isBlock = true;
    st.Set("appid", std::to_string(id));
    st.Set("Universe", "1");
    st.Set("name", app->name);
    st.Set("StateFlags", "4");
    st.Set("installdir", PathText(m_InstallDir.filename()));
    st.Set("LastUpdated", std::to_string(UnixNow()));
    st.Set("SizeOnDisk", std::to_string(total));
    st.Set("StagingSize", "0");
    // This is the value the next +app_update reads back to decide whether the app is up to date.
    st.Set("buildid", std::to_string(app->buildId));
    st.Set("LastOwner", "0");
    st.Set("UpdateResult", "0");
    st.Set("BytesToDownload", std::to_string(total));
    st.Set("BytesDownloaded", std::to_string(total));
    st.Set("AutoUpdateBehavior", "0");
    st.Set("AllowOtherDownloadsWhileRunning", "0");
    st.Set("ScheduledAutoUpdate", "0");
    // Called for its side effect: it adds an empty block.
    st.Block("InstalledDepots");
    // The reference stays valid because nothing is added to st after this line.
    sim::KvNode& cfg = st.Block("UserConfig");
    cfg.Set("betakey", beta.empty() ? "default" : beta);
    if (!WriteText(manifestPath, sim::WriteKeyValues(st))) {
      Out(Format("ERROR! Failed to install app '%u' (Disk write failure: manifest)", id));
      Fail(kExitAppFailed);
      return true;
    }
    Out(Format("Success! App '%u' fully installed.", id));
    return true;
  }

  // Writes an item's pak files anew and then merges the item into the app's Workshop manifest. The
  // files come first, so an item whose files could not be written is not recorded.
  bool WorkshopDownload(const Command& c) {
    if (!RequireLogin()) return true;
    // The optional "validate" changes nothing, because the content is rewritten in any case.
    if (c.args.size() < 2 || !IsDecimal(c.args[0]) || !IsDecimal(c.args[1]) ||
        (c.args.size() == 3 && c.args[2] != "validate") || c.args.size() > 3) {
      Out("ERROR! Usage: +workshop_download_item <app id> <item id> [validate]");
      Fail(kExitBadCommand);
      return true;
    }
    std::uint32_t appId = static_cast<std::uint32_t>(std::stoull(c.args[0]));
    std::uint64_t itemId = std::stoull(c.args[1]);
    Out(Format("Downloading item %" PRIu64 " ...", itemId));
    Pause(m_Catalogue.stepMs);
    const sim::ItemEntry* item = m_Catalogue.FindItem(itemId);
    // The item must be listed for this very app id; one that belongs to another app is reported as
    // not found.
    if (item == nullptr || item->app != appId) {
      Out(Format("ERROR! Download item %" PRIu64 " failed (File Not Found).", itemId));
      Fail(kExitItemFailed);
      return true;
    }
    fs::path workshop = m_InstallDir / L"steamapps" / L"workshop";
    fs::path content = workshop / L"content" / std::to_wstring(appId) / std::to_wstring(itemId);
    std::error_code ec;
    // Removes the old content first, or paks of a version that had more of them would remain
    // beside the new ones.
    fs::remove_all(content, ec);
    fs::create_directories(content, ec);
    std::uint64_t total = 0;
    for (unsigned i = 0; i < item->paks; ++i) {
      // Item 42 with three paks gives 42_P.pak, 42_2_P.pak and 42_3_P.pak.
      std::wstring name = std::to_wstring(itemId) + (i == 0 ? L"" : L"_" + std::to_wstring(i + 1)) + L"_P.pak";
      std::string header = Format("HWPAK item=%" PRIu64 " version=%s pak=%u\n", itemId, item->version.c_str(), i + 1);
      std::string body = header;
      // Pads with dots up to the catalogue's size but does not cut the header: a size of 10 still
      // writes the whole header line. For that reason total adds up the real body sizes.
      body.resize(static_cast<size_t>(item->size > header.size() ? item->size : header.size()), '.');
      if (!WriteText(content / name, body)) {
        Out(Format("ERROR! Download item %" PRIu64 " failed (Disk Write Failure).", itemId));
        Fail(kExitItemFailed);
        return true;
      }
      total += body.size();
    }
    Out(Format(" Update state (0x61) downloading, progress: 100.00 (%" PRIu64 " / %" PRIu64 ")", total, total));
    Pause(m_Catalogue.stepMs);

    fs::path manifestPath = workshop / (L"appworkshop_" + std::to_wstring(appId) + L".acf");
    sim::KvNode root;
    std::string text;
    // An existing manifest is kept and extended, so items downloaded earlier stay listed. One that
    // cannot be parsed is replaced by an empty tree, because the parser may have filled it in
    // part.
    if (ReadText(manifestPath, text) && !sim::ParseKeyValues(text, root)) root = sim::KvNode{};
    sim::KvNode& aw = root.Block("AppWorkshop");
    std::string now = std::to_string(UnixNow());
    // Derived from text such as "42:1", so the same item and version give the same number in each
    // run. The shift clears the top bit, which keeps the value within a signed 64-bit integer.
    std::string manifestId = std::to_string(Fnv1a(std::to_string(itemId) + ":" + item->version) >> 1);
    std::string idText = std::to_string(itemId);
    aw.Set("appid", std::to_string(appId));
    // Reserves the place near the top of a new manifest; the real sum replaces it below, once this
    // item's block has its size.
    aw.Set("SizeOnDisk", "0");
    aw.Set("NeedsUpdate", "0");
    aw.Set("NeedsDownload", "0");
    aw.Set("TimeLastUpdated", now);
    aw.Set("TimeLastAppRan", "0");
    // Must not be used after the next aw.Block call: adding "WorkshopItemDetails" can move the
    // children of aw and leave this reference dangling.
    sim::KvNode& inst = aw.Block("WorkshopItemsInstalled").Block(idText);
    inst.Set("size", std::to_string(total));
    inst.Set("timeupdated", std::to_string(item->timeUpdated));
    inst.Set("manifest", manifestId);
    sim::KvNode& det = aw.Block("WorkshopItemDetails").Block(idText);
    det.Set("manifest", manifestId);
    det.Set("timeupdated", std::to_string(item->timeUpdated));
    det.Set("timetouched", now);
    det.Set("subscribedby", "0");
    det.Set("latest_timeupdated", std::to_string(item->timeUpdated));
    det.Set("latest_manifest", manifestId);
    std::uint64_t sizeOnDisk = 0;
    if (const sim::KvNode* all = aw.Find("WorkshopItemsInstalled")) {
      // Sums over the items on record, not just the new one: with 4096 on record and 8192 added,
      // SizeOnDisk becomes 12288.
      for (const auto& n : all->children) {
        try {
          // An entry whose size is not a number throws here and adds nothing to the sum.
          sizeOnDisk += std::stoull(n.Get("size", "0"));
        } catch (...) {
        }
      }
    }
    aw.Set("SizeOnDisk", std::to_string(sizeOnDisk));
    // Writes the "AppWorkshop" block alone, so other top-level nodes of the old file are not
    // carried over.
    if (!WriteText(manifestPath, sim::WriteKeyValues(aw))) {
      Out(Format("ERROR! Download item %" PRIu64 " failed (Disk Write Failure).", itemId));
      Fail(kExitItemFailed);
      return true;
    }
    Out(Format("Success. Downloaded item %" PRIu64 " to \"%s\" (%" PRIu64 " bytes) ", itemId, PathText(content).c_str(), total));
    return true;
  }

  // Lies beside the executable whatever +force_install_dir says, so runs with different install
  // folders share one cache.
  fs::path AppInfoCachePath() const { return m_ExeFolder / L"appcache" / L"appinfo.vdf"; }

  sim::KvNode LoadAppInfoCache() const {
    sim::KvNode root;
    std::string text;
    // A damaged cache is treated like an empty one.
    if (ReadText(AppInfoCachePath(), text) && !sim::ParseKeyValues(text, root)) root = sim::KvNode{};
    return root;
  }

  // Writes the layout that AppInfoPrint reads back: depots, branches, public, with buildid and
  // timeupdated inside. A change here has to be made there too.
  static void FillAppInfo(sim::KvNode& n, const sim::AppEntry& app) {
    n.Set("appid", std::to_string(app.id));
    sim::KvNode& common = n.Block("common");
    common.Set("name", app.name);
    common.Set("type", app.installable ? "Tool" : "Game");
    sim::KvNode& pub = n.Block("depots").Block("branches").Block("public");
    pub.Set("buildid", std::to_string(app.buildId));
    pub.Set("timeupdated", std::to_string(app.timeUpdated));
  }

  // Stores the catalogue's entry for the app in the app-info cache (the cache keeps what it
  // was told last; see "appinfo_cache" in README.md).
  void RememberAppInfo(const sim::AppEntry& app) {
    sim::KvNode root = LoadAppInfoCache();
    sim::KvNode& cache = root.Block("appinfo");
    sim::KvNode& n = cache.Block(std::to_string(app.id));
    // Drops the old fields first, so that nothing from an earlier entry survives beside the new
    // values.
    n.children.clear();
    FillAppInfo(n, app);
    WriteText(AppInfoCachePath(), sim::WriteKeyValues(cache));
  }

  // Prints an app's information from the cache or the catalogue, depending on the catalogue's
  // "appinfo_cache" setting. The header line is built from the same tree that is printed after it,
  // so the two agree on build and time.
  bool AppInfoPrint(const Command& c) {
    if (!RequireLogin()) return true;
    if (c.args.size() != 1 || !IsDecimal(c.args[0])) {
      Out("ERROR! +app_info_print needs an app id.");
      Fail(kExitBadCommand);
      return true;
    }
    std::uint32_t id = static_cast<std::uint32_t>(std::stoull(c.args[0]));
    std::string idText = std::to_string(id);
    // A stalled network: nothing comes for a while (a test's time limit ends the run first).
    for (unsigned left = m_Catalogue.appInfoStallMs; left > 0;) {
      // Matches the limit in Pause: a stall of 1500000 ms becomes 600000, 600000 and 300000.
      const unsigned slice = left > 600000 ? 600000 : left;
      Pause(slice);
      left -= slice;
    }
    sim::KvNode root = LoadAppInfoCache();
    const sim::KvNode* cached = nullptr;
    if (const sim::KvNode* cache = root.Find("appinfo")) cached = cache->Find(idText);
    sim::KvNode info;
    // In stale mode a cached entry wins over the catalogue, so a newer build stays invisible here
    // until +app_update refreshes the cache. An app that has since been unpublished is still
    // printed from it.
    if (cached != nullptr && cached->isBlock && m_Catalogue.staleAppInfoCache) {
      info = *cached;
    } else {
      const sim::AppEntry* app = m_Catalogue.FindApp(id);
      if (app == nullptr) {
        Out("No app info for AppID " + idText + " found, requesting...");
        Pause(m_Catalogue.stepMs);
        Out("No app info for AppID " + idText + " found.");
        Fail(kExitAppFailed);
        return true;
      }
      // A fresh answer is stored as well, so a later run in stale mode repeats it.
      RememberAppInfo(*app);
      info.isBlock = true;
      FillAppInfo(info, *app);
    }
    // Set for both branches, because the node made from the catalogue has no key yet.
    info.key = idText;
    std::int64_t changed = 0;
    std::string build = "0";
    // When a level is missing, the build stays "0" and the time 0, which prints as "Thu Jan 01
    // 00:00:00 1970".
    if (const sim::KvNode* d = info.Find("depots")) {
      if (const sim::KvNode* b = d->Find("branches")) {
        if (const sim::KvNode* p = b->Find("public")) {
          build = p->Get("buildid", "0");
          try {
            changed = std::stoll(p->Get("timeupdated", "0"));
          } catch (...) {
          }
        }
      }
    }
    Out("AppID : " + idText + ", change number : " + build + "/0, last change : " + FormatUnixTime(changed));
    std::string block = sim::WriteKeyValues(info);
    std::string line;
    for (char ch : block) {
      // Out adds CR LF itself, so the block's own line ends are removed and its lines go out one
      // by one. The text ends with a line feed, so nothing is left in line afterwards.
      if (ch == '\r') continue;
      if (ch == '\n') {
        Out(line);
        line.clear();
      } else {
        line += ch;
      }
    }
    return true;
  }

  // Must stay declared before m_InstallDir: members are initialised in this order, and
  // m_InstallDir starts as a copy of this one.
  fs::path m_ExeFolder;
  sim::Catalogue m_Catalogue;
  fs::path m_InstallDir;
  bool m_LoggedIn = false;
  int m_ExitCode = kExitOk;
};

fs::path ExeFolder() {
  // Large enough for the longest path Windows supports, so there is no retry with a bigger buffer.
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return fs::path(buf).parent_path();
}

// Every run appends its parameter string, exactly as received, to steamcmd_calls.log.
void RecordCall(const fs::path& folder, const std::string& params) {
  // Binary mode keeps "\r\n" from being written with a second carriage return.
  std::ofstream out(folder / L"steamcmd_calls.log", std::ios::binary | std::ios::app);
  out << params << "\r\n";
}

}  // namespace

int wmain() {
  fs::path folder = ExeFolder();
  std::string params = ToUtf8(RawParameters());
  // Comes before the catalogue is loaded, so that runs ending with a catalogue error are logged
  // too.
  RecordCall(folder, params);

  fs::path catalogueFile = folder / L"steamcmd_catalogue.ini";
  wchar_t env[4096];
  DWORD envLen = GetEnvironmentVariableW(L"HW_STEAMCMD_CATALOGUE", env, 4096);
  // The variable replaces the default file. An unset or empty one gives 0, and a value too long
  // for the buffer gives 4096 or more; in these cases the default stays. Relative payload paths
  // are still resolved against the executable's folder.
  if (envLen > 0 && envLen < 4096) catalogueFile = env;
  sim::Catalogue catalogue;
  std::string error;
  if (!sim::LoadCatalogue(catalogueFile, folder, catalogue, error)) {
    Out("ERROR! Bad catalogue file '" + PathText(catalogueFile) + "': " + error);
    return kExitCatalogue;
  }

  std::vector<std::string> stray;
  std::vector<Command> commands = GroupCommands(Tokenize(params), stray);
  Session session(folder, catalogue);
  session.Startup();
  // Offline, the run ends here with exit code 6 and the commands are not tried.
  if (!catalogue.online) {
    session.NoConnection();
    return session.ExitCode();
  }
  for (const std::string& s : stray) {
    Out("Ignoring \"" + s + "\": parameters begin with '+'.");
  }
  for (const Command& c : commands) {
    if (!session.Run(c)) return session.ExitCode();
  }
  // Without "+quit" the client would wait for typed commands: read them from standard input
  // until "quit" or the end of input.
  std::string line;
  // The limit ends the loop after 10000 prompts even if the input keeps coming.
  for (int guard = 0; guard < 10000; ++guard) {
    Out("Steam>");
    char buf[1024];
    if (!fgets(buf, sizeof buf, stdin)) break;
    line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::vector<std::string> ignored;
    // The added '+' turns typed text such as "login anonymous" into a command. An empty line
    // leaves a lone "+", which is no command, so nothing runs and the prompt appears again.
    std::vector<Command> typed = GroupCommands(Tokenize("+" + line), ignored);
    bool goOn = true;
    for (const Command& c : typed) {
      // One typed line may hold several commands, as in "login anonymous +quit"; the first that
      // ends the run also leaves the prompt loop.
      if (!(goOn = session.Run(c))) break;
    }
    if (!goOn) break;
  }
  return session.ExitCode();
}
