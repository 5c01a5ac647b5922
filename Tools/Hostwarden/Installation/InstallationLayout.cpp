// Where everything of the managed installation lives.
#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"

namespace facts = hw::facts;

// Command-line values take precedence over the branch defaults:
// - "-steamid" replaces the server app id of either branch;
// - "-steamidclient" replaces the client app id, and the Workshop app id wherever the Workshop
//   follows the client (Live, and Public Beta without live mods);
// - "-gamefolder" replaces the game folder name; on Public Beta "_PUBLICBETA" is still
//   appended so that the two installations stay apart.
void Hostwarden::ComputeLayout() {
  const std::string gameFolder = m_CommandLineGameFolder.empty() ? facts::kGameFolder : m_CommandLineGameFolder;
  m_GameFolder = kv::Trim(gameFolder, " \t\r\n/\\");
  const std::uint32_t liveClient = m_CommandLineClientAppId ? m_CommandLineClientAppId : facts::kGameAppId;
  m_WorkshopAppId = facts::kGameAppId;
  if (m_UsePublicBetaBranch) {
    m_ServerAppId = facts::kPublicBetaServerAppId;
    m_ClientAppId = m_CommandLineClientAppId ? m_CommandLineClientAppId : facts::kPublicBetaClientAppId;
    m_GameFolder += facts::kPublicBetaSuffix;
    if (!m_UseLiveModsOnPublicBeta) m_WorkshopAppId = m_ClientAppId;
  } else {
    m_ServerAppId = facts::kServerAppId;
    m_ClientAppId = liveClient;
    m_WorkshopAppId = liveClient;
  }
  if (m_CommandLineServerAppId) m_ServerAppId = m_CommandLineServerAppId;

  m_SteamCmdPath = m_BaseFolder + facts::kSteamCmdName;
  m_SteamCmdBatchPath = m_BaseFolder + facts::kSteamCmdBatchName;
  m_HtmlFolder = m_BaseFolder + "Html\\";

  m_ServerFolder = m_BaseFolder + m_GameFolder;
  if (m_ServerFolder.empty() || (m_ServerFolder.back() != '\\' && m_ServerFolder.back() != '/')) m_ServerFolder += '\\';
  m_ServerExePath = m_ServerFolder + facts::kServerStarterName;
  m_ServerProcessImagePath.clear();
  m_SavedFolder = m_ServerFolder + facts::kSavedSubfolder;
  m_RequiresRestartPath = m_SavedFolder + facts::kRequiresRestartName;
  m_ServerLogPath = m_SavedFolder + facts::kServerLogRelative;
  const std::string config = m_SavedFolder + facts::kConfigSubfolder;
  m_EngineIni.SetPath(config + "Engine.ini");
  m_ServerSettingsIni.SetPath(config + "ServerSettings.ini");
  m_GameIni.SetPath(config + "Game.ini");
  m_LauncherIni.SetPath(config + "Hostwarden.ini");

  m_ModsFolder = m_ServerFolder + facts::kModsSubfolder;
  m_ModListPath = m_ModsFolder + facts::kModListName;
  m_WorkshopFolder = m_ServerFolder + "steamapps\\workshop\\";
  m_WorkshopManifestPath = m_WorkshopFolder + "appworkshop_" + std::to_string(m_WorkshopAppId) + ".acf";
  m_WorkshopContentFolder = m_WorkshopFolder + "content\\" + std::to_string(m_WorkshopAppId) + "\\";
}

void Hostwarden::ReloadBranchSettings() {
  const bool wasPublicBeta = m_UsePublicBetaBranch;
  if (m_RootLauncherIni.ReloadIfChanged()) {
    kv::Log(kv::IMPORTANT, kv::e_Hostwarden, "Reloaded Hostwarden.ini file (root folder)");
    m_UsePublicBetaBranch = m_RootLauncherIni.GetBool("[SteamBranchSettings]", "UsePublicBetaBranch");
    m_UseLiveModsOnPublicBeta = m_RootLauncherIni.GetBool("[SteamBranchSettings]", "UseLiveModsOnPublicBeta");
    Controls().SetMenuChecked(40008, m_UsePublicBetaBranch);
    Controls().SetMenuChecked(40011, m_UseLiveModsOnPublicBeta);
  }
  if (m_UsePublicBetaBranch != wasPublicBeta) {
    Controls().SetMenuChecked(40008, m_UsePublicBetaBranch);
    m_TitleNeedsRefresh = true;
    ComputeLayout();
  }
}
