#pragma once
// What the main window's own commands compute from values: the server information for the
// clipboard, the adapter drop-down's lines, the script picker's file types, the support page.

#include <string>
#include <vector>

#include "Win32Toolbox/Desktop.h"
#include "Win32Toolbox/ProcessTools.h"

namespace hw {

// The page "Documentation and Support forum thread" opens in the default browser.
inline constexpr const char* kSupportPageUrl = "https://forums.ostrova.example/hostwarden/support";

// The file types of the script picker, the first one selected.
std::vector<kv::win32::FileTypeFilter> ScriptFileFilters();

// What players need to join the server.
struct ServerInformation {
  std::string externalIP;
  int gamePort = 0;
  int queryPort = 0;
  std::string serverPassword;
  std::string serverName;
  std::string revision;
  std::string snapshot;
  std::string branch;  // the SteamCMD beta name
};

// The text "Copy server information" puts on the clipboard: lines ended by CR LF, the last one
// without an end.
std::string ServerInformationText(const ServerInformation& info);

// One line per address of every adapter, in order: the address, " on " and the adapter's
// description.
std::vector<std::string> AdapterEntryLines(const std::vector<kv::win32::AdapterInfo>& adapters);
// The address an adapter line starts with: its text up to the first blank.
std::string AdapterLineAddress(const std::string& line);

}  // namespace hw
