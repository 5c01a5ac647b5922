#pragma once
// What the simulated Steam "publishes": the catalogue file beside steamcmd.exe (see README.md).

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace sim {

struct AppEntry {
  std::uint32_t id = 0;
  std::string name;
  std::uint64_t buildId = 0;
  std::int64_t timeUpdated = 0;  // Unix seconds
  bool published = true;         // false: the app id is unknown to Steam
  bool installable = false;      // true: +app_update can install it
  std::filesystem::path payload; // empty: the default payload
};

struct ItemEntry {
  std::uint64_t id = 0;
  std::uint32_t app = 0;
  std::string title;
  std::string version = "1";
  std::int64_t timeUpdated = 0;
  unsigned paks = 1;
  std::uint64_t size = 4096;  // bytes per pak file
};

struct Catalogue {
  bool online = true;
  unsigned startupMs = 2500;
  unsigned stepMs = 150;
  bool staleAppInfoCache = true;
  unsigned appInfoStallMs = 0;    // +app_info_print waits this long first (a stalled network)
  std::filesystem::path payload;  // default game server payload
  std::filesystem::path sourceFile;
  bool loadedFromFile = false;
  std::map<std::uint32_t, AppEntry> apps;
  std::map<std::uint64_t, ItemEntry> items;

  const AppEntry* FindApp(std::uint32_t id) const;
  const ItemEntry* FindItem(std::uint64_t id) const;
};

// Built-in defaults (the four app ids of this build, no Workshop items), then the file, if it
// exists, on top. Relative paths in the file are taken relative to `steamCmdFolder`.
// Returns false (with a message) when the file exists but has a line that cannot be understood.
bool LoadCatalogue(const std::filesystem::path& file, const std::filesystem::path& steamCmdFolder,
                   Catalogue& out, std::string& error);

}  // namespace sim
