// Finding files of the installed game server and reading its version from the engine library.
#include <map>

#include "Core/Debug/Logger.h"
#include "Tools/Hostwarden/Installation/InstallationProbe.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Win32Toolbox/FolderSearch.h"

namespace facts = hw::facts;

namespace {

// Depth-first: the pattern in the folder itself first, then each subfolder in the order the
// file system lists them; junctions and symbolic links are not entered (one that points back
// up would never end). The first hit is logged and returned; empty when there is none.
std::string SearchFolder(const std::string& folder, const std::string& pattern) {
  for (const auto& entry : kv::win32::ListFolder(folder, pattern)) {
    if (entry.isFolder) continue;
    const std::string path = folder + "\\" + entry.name;
    kv::Log(kv::IMPORTANT, kv::e_Hostwarden, "Found %s", path);
    return path;
  }
  for (const auto& entry : kv::win32::ListFolder(folder, "*")) {
    if (!entry.IsFolderToEnter()) continue;
    std::string found = SearchFolder(folder + "\\" + entry.name, pattern);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace

namespace hw {

bool FindInstalledFile(std::string& cachedPath, const std::string& folder, const std::string& fileName) {
  if (!cachedPath.empty() && kv::sys::FileExists(cachedPath)) return true;
  std::string base = folder;
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  cachedPath = SearchFolder(base, fileName);
  return !cachedPath.empty();
}

ServerVersion ProbeServerVersion(kv::win32::ProcessApi& api, const std::string& engineLibraryPath) {
  ServerVersion version;
  if (engineLibraryPath.empty()) return version;
  const auto library = api.OpenLibrary(engineLibraryPath);
  if (!library) return version;
  const auto getInfo = reinterpret_cast<facts::GetVersionInfoFn>(library->GetSymbol(facts::kVersionInfoExport));
  const auto freeInfo = reinterpret_cast<facts::FreeVersionInfoFn>(library->GetSymbol(facts::kVersionInfoFreeExport));
  if (!getInfo || !freeInfo) return version;

  const facts::VersionInfoEntry* entries = nullptr;
  const int count = getInfo(&entries);
  std::map<std::string, std::string> values;  // a later entry of the same key wins
  for (int i = 0; entries && i < count; ++i) {
    const facts::VersionInfoEntry& entry = entries[i];
    if (!entry.key || !entry.value || !*entry.key || !*entry.value) continue;
    values[entry.key] = entry.value;
  }
  freeInfo(entries);
  version.read = true;
  version.revision = values["Revision"];
  version.snapshot = values["Snapshot"];
  return version;
}

}  // namespace hw
