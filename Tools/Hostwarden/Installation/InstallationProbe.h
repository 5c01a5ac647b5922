#pragma once
// Finding files of the installed game server and reading its version from the engine library.

#include <string>

#include "Win32Toolbox/ProcessTools.h"

namespace hw {

// Keeps `cachedPath` while it names an existing file; otherwise searches `folder` depth-first
// for `fileName` (wildcards allowed): the folder itself first, then each subfolder. True when a
// path is known.
bool FindInstalledFile(std::string& cachedPath, const std::string& folder, const std::string& fileName);

struct ServerVersion {
  bool read = false;  // the library was loaded and its export answered
  std::string revision;
  std::string snapshot;
};
// The "Revision" and "Snapshot" entries of the engine library's version export.
ServerVersion ProbeServerVersion(kv::win32::ProcessApi& api, const std::string& engineLibraryPath);

}  // namespace hw
