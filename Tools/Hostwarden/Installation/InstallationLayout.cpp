// Where everything of the managed installation lives.
#include "Tools/Hostwarden/Installation/InstallationLayout.h"

#include "Core/String/StringTools.h"
#include "Core/System.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"

namespace hw {

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
// Adds a backslash unless the text already ends in either separator, so "D:/Data/" stays as it is;
// empty text becomes a lone backslash.
std::string WithSeparator(std::string folder) {
  if (folder.empty() || !IsSeparator(folder.back())) folder += '\\';
  return folder;
}
// The drive ("C:") or the share ("\\server\share") a full folder path starts with; empty for
// any other path.
std::string RootOf(const std::string& folder) {
  if (folder.size() >= 2 && folder[1] == ':') return folder.substr(0, 2);
  if (folder.size() < 3 || !IsSeparator(folder[0]) || !IsSeparator(folder[1])) return {};
  // For "\\server\share\dir" the first search stops after "server" and the second after "share",
  // giving "\\server\share". The second is skipped on npos, because npos + 1 wraps to 0 and would
  // match the leading backslash. With nothing after the share, end is npos and substr keeps the
  // whole text.
  std::size_t end = folder.find_first_of("\\/", 2);              // after the server's name
  if (end != std::string::npos) end = folder.find_first_of("\\/", end + 1);  // after the share's
  return folder.substr(0, end);
}
}  // namespace

InstallationLayout ComputeLayout(const LayoutInputs& in) {
  namespace facts = hw::facts;
  InstallationLayout l;
  l.m_BaseFolder = in.baseFolder;
  l.m_UsePublicBetaBranch = in.usePublicBetaBranch;
  const std::string gameFolder = in.commandLineGameFolder.empty() ? facts::kGameFolder : in.commandLineGameFolder;
  // Trimmed before the beta suffix is added, so "Veyl\" becomes "Veyl_PUBLICBETA" and not a
  // subfolder of "Veyl".
  l.m_GameFolder = kv::Trim(gameFolder, " \t\r\n/\\");
  const std::uint32_t liveClient = in.commandLineClientAppId ? in.commandLineClientAppId : facts::kGameAppId;
  l.m_WorkshopAppId = facts::kGameAppId;
  if (in.usePublicBetaBranch) {
    l.m_ServerAppId = facts::kPublicBetaServerAppId;
    l.m_ClientAppId = in.commandLineClientAppId ? in.commandLineClientAppId : facts::kPublicBetaClientAppId;
    l.m_GameFolder += facts::kPublicBetaSuffix;
    // With live mods the Workshop id stays kGameAppId, even when the command line gave another
    // client id.
    if (!in.useLiveModsOnPublicBeta) l.m_WorkshopAppId = l.m_ClientAppId;
  } else {
    l.m_ServerAppId = facts::kServerAppId;
    l.m_ClientAppId = liveClient;
    l.m_WorkshopAppId = liveClient;
  }
  // Comes after the branch choice so that it overrides either default; the client and Workshop ids
  // are unaffected.
  if (in.commandLineServerAppId) l.m_ServerAppId = in.commandLineServerAppId;

  l.m_SteamCmdPath = l.m_BaseFolder + facts::kSteamCmdName;
  l.m_SteamCmdBatchPath = l.m_BaseFolder + facts::kSteamCmdBatchName;
  l.m_HtmlFolder = l.m_BaseFolder + "Html\\";
  l.m_LogFolder = l.m_BaseFolder + "Logs\\";

  // Needs the final m_GameFolder, suffix included, since the server, saved and mods paths below
  // all build on it. The base folder is joined as it stands and must already end in a separator.
  l.m_ServerFolder = WithSeparator(l.m_BaseFolder + l.m_GameFolder);
  l.m_ServerExePath = l.m_ServerFolder + facts::kServerStarterName;
  l.m_SavedFolder = l.m_ServerFolder + facts::kSavedSubfolder;
  l.m_ConfigFolder = l.m_SavedFolder + facts::kConfigSubfolder;
  l.m_RequiresRestartPath = l.m_SavedFolder + facts::kRequiresRestartName;
  l.m_ServerLogPath = l.m_SavedFolder + facts::kServerLogRelative;

  l.m_ModsFolder = l.m_ServerFolder + facts::kModsSubfolder;
  l.m_ModListPath = l.m_ModsFolder + facts::kModListName;
  l.m_WorkshopFolder = l.m_ServerFolder + "steamapps\\workshop\\";
  // Uses the Workshop id settled above, so switching branches can change the manifest and content
  // paths.
  l.m_WorkshopManifestPath = l.m_WorkshopFolder + "appworkshop_" + std::to_string(l.m_WorkshopAppId) + ".acf";
  l.m_WorkshopContentFolder = l.m_WorkshopFolder + "content\\" + std::to_string(l.m_WorkshopAppId) + "\\";
  return l;
}

std::string AbsoluteBaseFolder(const std::string& given, const std::string& executablePath,
                               const std::string& currentFolder) {
  if (given.empty()) {
    // "C:\Tools\Hostwarden.exe" gives "C:\Tools\Hostwarden\". A path without any separator names
    // no folder, so the working folder is used instead, or a relative "Hostwarden\" when that is
    // unknown too.
    const std::size_t slash = executablePath.find_last_of("\\/");
    if (executablePath.empty() || slash == std::string::npos)
      return currentFolder.empty() ? std::string("Hostwarden\\") : WithSeparator(currentFolder) + "Hostwarden\\";
    return executablePath.substr(0, slash) + "\\Hostwarden\\";
  }
  if (kv::sys::IsFullPath(given) || currentFolder.empty()) return WithSeparator(given);
  // A folder from the root ("\Servers", or the lone backslash of an empty option) lies on the
  // working folder's drive or share.
  if (IsSeparator(given.front())) return WithSeparator(RootOf(currentFolder) + given);
  // Leading ".\" parts are dropped one by one: ".\.\Data" under "C:\Srv" gives "C:\Srv\Data\". A
  // leading "..\" doesn't match and stays in the result.
  std::string relative = given;
  while (relative.size() >= 2 && relative[0] == '.' && IsSeparator(relative[1])) relative.erase(0, 2);
  return WithSeparator(WithSeparator(currentFolder) + relative);
}

}  // namespace hw
