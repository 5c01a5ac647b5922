/*
 * Builds the catalogue from built-in app entries and an optional text file laid over them.
 * LoadCatalogue resets the output, adds the defaults and reads line by line: a section header
 * selects the entry that the key lines after it fill, so a header must come before its keys. The
 * first line that cannot be understood ends the load with a message and leaves the output partly
 * filled. FindApp and FindItem then answer lookups by id with pointers into the catalogue's own
 * maps, valid while the entry exists.
 */
#include "Catalogue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "Hostwarden/Installation/InstallationFacts.h"

namespace sim {

const AppEntry* Catalogue::FindApp(std::uint32_t id) const {
  auto it = apps.find(id);
  // An unpublished app stays in the map but is answered like an unknown id.
  if (it == apps.end() || !it->second.published) return nullptr;
  return &it->second;
}

const ItemEntry* Catalogue::FindItem(std::uint64_t id) const {
  auto it = items.find(id);
  return it == items.end() ? nullptr : &it->second;
}

namespace {

std::string Trim(std::string s) {
  // The unsigned char parameter matters: std::isspace is undefined for negative values, which
  // UTF-8 bytes can have as plain char.
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && isSpace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

template <typename T>
bool ParseNumber(const std::string& text, T& out) {
  const char* b = text.data();
  const char* e = b + text.size();
  auto r = std::from_chars(b, e, out);
  // The whole text must be used up: "12ab" stops at 'a' and fails. A number too large for T fails
  // as well, and so does "-1" for an unsigned T.
  return r.ec == std::errc() && r.ptr == e && !text.empty();
}

// Leaves out unchanged when the word is not recognised.
bool ParseFlag(const std::string& text, bool& out) {
  std::string l = Lower(text);
  if (l == "1" || l == "true" || l == "yes" || l == "on") { out = true; return true; }
  if (l == "0" || l == "false" || l == "no" || l == "off") { out = false; return true; }
  return false;
}

std::filesystem::path ResolvePath(const std::string& text, const std::filesystem::path& base) {
  // The char8_t string makes the path read the bytes as UTF-8 instead of in the system's narrow
  // encoding.
  std::filesystem::path p(std::u8string(text.begin(), text.end()));
  if (p.is_relative()) p = base / p;
  return p;
}

void AddDefaults(Catalogue& c) {
  auto add = [&](std::uint32_t id, const char* name, bool installable) {
    AppEntry a;
    a.id = id;
    a.name = name;
    a.buildId = 1000;
    a.timeUpdated = 1700000000;  // 2023-11-14 22:13:20 UTC
    a.installable = installable;
    c.apps[id] = a;
  };
  add(hw::facts::kServerAppId, "Tarvok Veyl Dedicated Server", true);
  add(hw::facts::kPublicBetaServerAppId, "Tarvok Veyl Dedicated Server (Public Beta)", true);
  add(hw::facts::kGameAppId, "Tarvok Veyl", false);
  add(hw::facts::kPublicBetaClientAppId, "Tarvok Veyl (Public Beta)", false);
}

}  // namespace

bool LoadCatalogue(const std::filesystem::path& file, const std::filesystem::path& steamCmdFolder,
                   Catalogue& out, std::string& error) {
  out = Catalogue{};
  out.sourceFile = file;
  AddDefaults(out);
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened counts as absent: the defaults stand and loadedFromFile stays
  // false.
  if (!in) return true;
  out.loadedFromFile = true;

  enum class Section { None, SteamCmd, App, Item } section = Section::None;
  // Both pointers refer into the maps of out. std::map keeps its elements in place on insertion,
  // so they remain valid while later sections add entries.
  AppEntry* app = nullptr;
  ItemEntry* item = nullptr;
  std::string line;
  unsigned lineNo = 0;
  auto fail = [&](const std::string& why) {
    error = file.u8string().empty() ? why : "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // The byte order mark has to go before the tests below, or a first line such as "[steamcmd]"
    // would not start with '['.
    if (lineNo == 1 && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    line = Trim(line);
    // Comment signs count at the start of a line; later in a line they belong to the value.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // A lone "[" fails here as well, so the substr below has two characters or more to work on.
      if (line.back() != ']') return fail("bad section header");
      std::string name = Lower(Trim(line.substr(1, line.size() - 2)));
      // "[App 123]" arrives as "app 123" and splits into the kind "app" and the id text "123".
      std::istringstream ss(name);
      std::string kind, idText;
      ss >> kind >> idText;
      if (kind == "steamcmd" && idText.empty()) {
        section = Section::SteamCmd;
      } else if (kind == "app") {
        std::uint32_t id = 0;
        if (!ParseNumber(idText, id)) return fail("bad app id '" + idText + "'");
        section = Section::App;
        app = &out.apps[id];
        // An id of 0 shows that operator[] has just created the entry. A new app starts as
        // installable, while a built-in one keeps its flag; a repeated section goes on filling the
        // same entry.
        if (app->id == 0) {
          app->id = id;
          app->installable = true;
        }
      } else if (kind == "item") {
        std::uint64_t id = 0;
        if (!ParseNumber(idText, id)) return fail("bad item id '" + idText + "'");
        section = Section::Item;
        item = &out.items[id];
        if (item->id == 0) {
          item->id = id;
          // A new item belongs to the game's app id until its "app" key says otherwise.
          item->app = hw::facts::kGameAppId;
        }
      } else {
        return fail("unknown section [" + name + "]");
      }
      continue;
    }
    // The first '=' splits the line, so a value may itself contain '='.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("expected key = value");
    std::string key = Lower(Trim(line.substr(0, eq)));
    std::string value = Trim(line.substr(eq + 1));
    bool ok = true;
    switch (section) {
      case Section::None:
        return fail("key outside a section");
      case Section::SteamCmd:
        if (key == "network") {
          std::string v = Lower(value);
          ok = v == "online" || v == "offline";
          // Stored even for a bad word, which is harmless because ok then ends the load after the
          // switch.
          out.online = v == "online";
        } else if (key == "startup_ms") {
          ok = ParseNumber(value, out.startupMs);
        } else if (key == "step_ms") {
          ok = ParseNumber(value, out.stepMs);
        } else if (key == "payload") {
          out.payload = ResolvePath(value, steamCmdFolder);
        } else if (key == "appinfo_stall_ms") {
          ok = ParseNumber(value, out.appInfoStallMs);
        } else if (key == "appinfo_cache") {
          std::string v = Lower(value);
          ok = v == "stale" || v == "fresh";
          out.staleAppInfoCache = v == "stale";
        } else {
          return fail("unknown key '" + key + "' in [steamcmd]");
        }
        break;
      case Section::App:
        if (key == "name") app->name = value;
        else if (key == "buildid") ok = ParseNumber(value, app->buildId);
        else if (key == "timeupdated") ok = ParseNumber(value, app->timeUpdated);
        else if (key == "published") ok = ParseFlag(value, app->published);
        else if (key == "installable") ok = ParseFlag(value, app->installable);
        else if (key == "payload") app->payload = ResolvePath(value, steamCmdFolder);
        else return fail("unknown key '" + key + "' in an [app] section");
        break;
      case Section::Item:
        if (key == "app") ok = ParseNumber(value, item->app);
        else if (key == "title") item->title = value;
        else if (key == "version") ok = !(item->version = value).empty();
        else if (key == "timeupdated") ok = ParseNumber(value, item->timeUpdated);
        else if (key == "paks") ok = ParseNumber(value, item->paks) && item->paks <= 16;
        else if (key == "size") ok = ParseNumber(value, item->size) && item->size <= (64u << 20);
        else return fail("unknown key '" + key + "' in an [item] section");
        break;
    }
    if (!ok) return fail("bad value '" + value + "' for '" + key + "'");
  }
  return true;
}

}  // namespace sim
