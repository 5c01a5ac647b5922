#pragma once
// Where everything of the managed installation lives: a value computed from the base folder, the
// command line and the branch choice. Every path names a folder with a trailing backslash or a
// file.

#include <cstdint>
#include <string>

namespace hw {

// What the layout is computed from.
struct LayoutInputs {
  std::string baseFolder;  // absolute, with a trailing separator
  bool usePublicBetaBranch = false;
  bool useLiveModsOnPublicBeta = false;
  // Command-line values (0 / empty: not given).
  std::uint32_t commandLineServerAppId = 0;
  std::uint32_t commandLineClientAppId = 0;
  std::string commandLineGameFolder;
};

struct InstallationLayout {
  std::string m_BaseFolder;
  bool m_UsePublicBetaBranch = false;
  std::uint32_t m_ServerAppId = 0;
  std::uint32_t m_ClientAppId = 0;
  std::uint32_t m_WorkshopAppId = 0;
  std::string m_GameFolder;
  std::string m_ServerFolder;
  std::string m_ServerExePath;  // the starter the shell opens
  std::string m_SavedFolder;
  std::string m_ConfigFolder;  // the game's INI files and the config launcher file
  std::string m_RequiresRestartPath;
  std::string m_ServerLogPath;
  std::string m_SteamCmdPath;
  std::string m_SteamCmdBatchPath;
  std::string m_HtmlFolder;
  std::string m_LogFolder;
  std::string m_ModsFolder;
  std::string m_ModListPath;
  std::string m_WorkshopFolder;
  std::string m_WorkshopManifestPath;
  std::string m_WorkshopContentFolder;

  std::string EngineIniPath() const { return m_ConfigFolder + "Engine.ini"; }
};

// Command-line values take precedence over the branch defaults:
// - "-steamid" replaces the server app id of either branch;
// - "-steamidclient" replaces the client app id, and the Workshop app id wherever the Workshop
//   follows the client (Live, and Public Beta without live mods);
// - "-gamefolder" replaces the game folder name; on Public Beta "_PUBLICBETA" is still
//   appended so that the two installations stay apart.
InstallationLayout ComputeLayout(const LayoutInputs& inputs);

// The base folder as given on the command line, made absolute against `currentFolder` (a folder
// from the root, such as "\", on its drive or share) and ended with a backslash; the default is
// a "Hostwarden" folder beside the executable. With no working folder known the text stays
// relative.
std::string AbsoluteBaseFolder(const std::string& given, const std::string& executablePath,
                               const std::string& currentFolder);

}  // namespace hw
