// The main window's own commands: the copy buttons, the version line, the folder buttons and
// pickers, the server information, the map removal, the adapter list with its buttons, the menu
// items for the log-on value, the support page and the tooltips, and the controls' set-up at
// creation (the log view's Ctrl keys, the anchors, the size limits, the placeholder texts).
#include "Tools/Hostwarden/MainWindow/WindowCommands.h"

#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "Core/Net/Ipv4Address.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/MainWindow/RegistrySettings.h"
#include "Tools/Hostwarden/MainWindow/Tooltips.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"
#include "Win32Toolbox/MessageBox.h"

namespace hw {

namespace {

namespace mb = kv::sys::mb;
using kv::win32::DialogControls;

constexpr int kClicked = 0;           // BN_CLICKED, STN_CLICKED, and a menu item
constexpr int kSelectionChanged = 1;  // CBN_SELCHANGE

// Binds a control to the grey text it shows while empty. PrepareControls walks the table once, so
// a control gets a placeholder by getting a row here.
struct CueBanner {
  int control;
  const char* text;
};

// The order of the rows has no effect. The port numbers are plain text that nothing here derives
// from the settings, so a changed default port must be changed in its row as well.
constexpr CueBanner kCueBanners[] = {
    {IDC_SERVER_NAME, "Name of your server, will appear in the server browser"},
    {IDC_SERVER_PASSWORD, "This will be asked to anyone trying to join the server"},
    {IDC_ADMIN_PASSWORD, "Password to access the in-game admin settings page"},
    {IDC_MOD_LIST, "Comma separated list of mod id (from the Workshop), or local .pak path"},
    {IDC_GAME_PORT, "Default: 7777"},
    {IDC_RAW_UDP_PORT, "Default: 7778"},
    {IDC_QUERY_PORT, "Default: 27015"},
    {IDC_MULTIHOME_IP, "Multihome IP"},
    {IDC_RCON_PORT, "Default: 25575"},
    {IDC_RCON_PASSWORD, "Remote Console Password"},
    {IDC_USER_MESSAGE, "Type here the message you wish to send to all players"},
    {IDC_WEB_PAGE_PORT, "Default: 80"},
    {IDC_READY_MESSAGE, "Server Ready message (Discord only)"},
    {IDC_RESTARTED_MESSAGE, "Manual Restart message (Discord only)"},
    {IDC_SHUTDOWN_MESSAGE, "Manual Shutdown message (Discord only)"},
    {IDC_WARNING_MESSAGE_1, "First Rcon message before shutdown"},
    {IDC_WARNING_MESSAGE_2, "Second Rcon message before shutdown"},
    {IDC_WARNING_MESSAGE_3, "Third Rcon message before shutdown"},
};

// The folder part of a path (up to its last separator), empty when it has none.
std::string FolderOf(const std::string& path) {
  // Either kind of separator counts, and the last one stays in the result: "C:\Scripts\run.bat"
  // gives "C:\Scripts\", while a bare "run.bat" gives an empty folder.
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// ---- Values ----

std::vector<kv::win32::FileTypeFilter> ScriptFileFilters() {
  return {{"All", "*.*"}, {"Batch scripts", "*.BAT"}, {"Executable Programs", "*.EXE"}, {"Python Scripts", "*.PY"}};
}

std::string ServerInformationText(const ServerInformation& info) {
  std::string text = "Direct Connect\r\n";
  text += fmt::sprintf("- IP and Port: %s:%d\r\n", info.externalIP, info.gamePort);
  text += fmt::sprintf("- Password: %s\r\n", info.serverPassword);
  text += "\r\nSteam Connect\r\n";
  // The password joins the link as a further path part only when there is one: port 27015 with
  // password "abc" ends in ":27015/abc", without a password in ":27015" and no stray slash.
  text += fmt::sprintf("- steam://connect/%s:%d%s\r\n", info.externalIP, info.queryPort,
                       info.serverPassword.empty() ? std::string() : "/" + info.serverPassword);
  text += "\r\nServer Information\r\n";
  text += fmt::sprintf("- Name: %s\r\n", info.serverName);
  text += fmt::sprintf("- Code Version: %s/%s (%s branch)", info.revision, info.snapshot, info.branch);
  return text;
}

std::vector<std::string> AdapterEntryLines(const std::vector<kv::win32::AdapterInfo>& adapters) {
  std::vector<std::string> lines;
  for (const kv::win32::AdapterInfo& adapter : adapters)
    for (const std::string& address : adapter.addresses) lines.push_back(address + " on " + adapter.description);
  return lines;
}

// A line without a blank comes back whole, because find then yields npos and substr takes
// everything; an empty line gives an empty address.
std::string AdapterLineAddress(const std::string& line) { return line.substr(0, line.find(' ')); }

// ---- Commands ----

kv::win32::DesktopApi& MainWindow::Desktop() {
  // The desktop handed in through m_Parts takes precedence over the system's. The commands here
  // reach the clipboard, pickers, Explorer and browser through this method, so a substitute
  // desktop receives those calls too.
  return m_Parts.desktop ? *m_Parts.desktop : kv::win32::SystemDesktop();
}

// Returns true when the command was one of the window's own and has been dealt with, false when
// the caller may offer it elsewhere. Selection changes are sorted out first because they carry a
// different code from clicks and menu items, which share the second switch.
bool MainWindow::OnWindowCommand(int id, int code) {
  if (code == kSelectionChanged) {
    switch (id) {
      case IDC_ADAPTER_LIST:
        OnAdapterSelected();
        return true;
      case IDC_STARTUP_MAP:
        CopySelectedMapIntoEdit();
        return true;
      default:
        return false;
    }
  }
  if (code != kClicked) return false;
  switch (id) {
    case IDC_VERSION_LINE:
      OnVersionLineClick();
      return true;
    case IDC_OPEN_LOG_FOLDER:
      Desktop().ShowInExplorer(m_Installation.Layout().m_ServerLogPath, false);
      return true;
    case IDC_OPEN_CONFIG_FOLDER:
      Desktop().ShowInExplorer(m_Settings.Document(SettingsDocument::Engine).GetPath(), false);
      return true;
    case IDC_COPY_EXTERNAL_IP:
      (void)Desktop().SetClipboardText(m_ExternalIP);
      return true;
    case IDC_COPY_LOCAL_IP:
      (void)Desktop().SetClipboardText(m_LocalIP);
      return true;
    case IDC_COPY_MAC_ADDRESS:
      (void)Desktop().SetClipboardText(m_LocalMAC);
      return true;
    case IDC_COPY_SERVER_NAME:
      CopyControlText(IDC_SERVER_NAME);
      return true;
    case IDC_COPY_SERVER_PASSWORD:
      CopyControlText(IDC_SERVER_PASSWORD);
      return true;
    case IDC_COPY_ADMIN_PASSWORD:
      CopyControlText(IDC_ADMIN_PASSWORD);
      return true;
    case IDC_COPY_MOD_LIST:
      CopyControlText(IDC_MOD_LIST);
      return true;
    case IDC_COPY_RCON_PASSWORD:
      CopyControlText(IDC_RCON_PASSWORD);
      return true;
    case IDC_COPY_WEB_PAGE_PASSWORD:
      CopyControlText(IDC_WEB_PAGE_PASSWORD);
      return true;
    case IDC_COPY_SERVER_INFO:
      CopyServerInformation();
      return true;
    case IDC_REMOVE_MAP:
      RemoveShownMap();
      return true;
    case IDC_BROWSE_BACKUP_PATH:
      BrowseBackupFolder();
      return true;
    case IDC_BROWSE_SCRIPT_PATH:
      BrowseScriptFile();
      return true;
    case IDC_SELECT_ADAPTER:
      UseSelectedAdapterForMultihome();
      return true;
    case IDC_REFRESH_ADAPTERS:
      RefreshNetworkInformation();
      return true;
    case IDC_TEST_PORTS:
      TestPortAccessibility();
      return true;
    case IDM_LAUNCH_ON_LOGIN:
      ToggleLaunchOnLogin();
      return true;
    case IDM_HELP_SUPPORT:
      OpenSupportPage();
      return true;
    case IDM_SHOW_TOOLTIPS:
      ToggleTooltips();
      return true;
    default:
      return false;
  }
}

void MainWindow::PrepareControls() {
  DialogControls& controls = Controls();
  // The filter captures this window's pointer, so the window object has to outlive any call of it.
  controls.SetControlKeyFilter(IDC_LOG_VIEW, [this](char letter) { return OnLogViewKey(letter); });
  // The window grows only in height: the log view takes the room, the status bar stays at the
  // bottom.
  controls.SetAnchor(IDC_LOG_VIEW, DialogControls::kAnchorGrowHeight);
  controls.SetAnchor(IDC_STATUS_BAR, DialogControls::kAnchorMoveDown | DialogControls::kAnchorGrowWidth);
  controls.FixWidthAndMinimumHeight();
  for (const CueBanner& banner : kCueBanners) controls.SetCueBanner(banner.control, banner.text);
}

// Claims Ctrl+A alone; the comparison is with the capital letter, and for any other letter the
// method returns false without touching the log view.
bool MainWindow::OnLogViewKey(char letter) {
  if (letter != 'A') return false;
  Controls().SelectAllText(IDC_LOG_VIEW);
  return true;
}

// Takes the text the control shows at this moment, so an edit that has not been saved yet is
// copied as typed.
void MainWindow::CopyControlText(int id) { (void)Desktop().SetClipboardText(Controls().GetText(id)); }

void MainWindow::OnVersionLineClick() {
  (void)Desktop().SetClipboardText(m_Server.ServerRevision() + "/" + m_Server.ServerSnapshot());
  // The version text is on the clipboard by now whatever happens next. Explorer opens only for a
  // known image path whose file still exists, so a click before any server process was found just
  // copies.
  const std::string& image = m_Server.ServerProcessImagePath();
  if (!image.empty() && kv::sys::FileExists(image)) Desktop().ShowInExplorer(image, false);
}

void MainWindow::CopyServerInformation() {
  // Ports and password come from the settings record, so edits still pending in those fields do
  // not show up in the copied text; the server name below is read from its control instead.
  const SettingsRecord& saved = m_Settings.Record();
  ServerInformation info;
  info.externalIP = m_ExternalIP;
  info.gamePort = saved.m_GamePort;
  info.queryPort = saved.m_QueryPort;
  info.serverPassword = saved.m_ServerPassword;
  info.serverName = Controls().GetText(IDC_SERVER_NAME);
  info.revision = m_Server.ServerRevision();
  info.snapshot = m_Server.ServerSnapshot();
  info.branch = facts::kSteamBeta;
  (void)Desktop().SetClipboardText(ServerInformationText(info));
}

void MainWindow::RemoveShownMap() {
  // The box may show more than the name: of "Island | note" the part before the first '|' counts,
  // and without a '|' the whole text does.
  const std::string shown = Controls().GetText(IDC_STARTUP_MAP);
  // The name as the map list keeps it (trimmed); with no name there is nothing to remove.
  const std::string name = kv::Trim(shown.substr(0, shown.find('|')), " \t");
  if (name.empty()) return;
  const std::string list = m_Settings.Record().m_MapList;  // rebuilt in place: pass a copy
  m_Settings.RebuildMapList(list, name);
  View().ShowMapList(m_Settings.Record());
  UpdateSaveButton();
}

void MainWindow::CopySelectedMapIntoEdit() {
  DialogControls& controls = Controls();
  // The item's own text is fetched by its index because a combo box sends the selection change
  // before its edit part shows the new choice. A negative index means nothing is selected, and the
  // edit text then stays.
  const int selected = controls.GetSelection(IDC_STARTUP_MAP);
  if (selected < 0) return;
  controls.SetText(IDC_STARTUP_MAP, controls.GetItemText(IDC_STARTUP_MAP, selected));
  UpdateSaveButton();
}

// The picker starts at the backup path of the settings record, not at what the field shows. A
// chosen folder goes into the field alone; the record is not changed here.
void MainWindow::BrowseBackupFolder() {
  const std::string folder =
      Desktop().BrowseForFolder(GetWindow(), "Select backup folder", m_Settings.Record().m_BackupPath);
  if (folder.empty()) return;  // cancelled: the field stays as it is
  Controls().SetText(IDC_BACKUP_PATH, folder);
  UpdateSaveButton();
}

// Unlike the backup picker, this one starts in the folder of the path now in the field, which is
// empty when the field holds no separator. Cancelling leaves the field as it is.
void MainWindow::BrowseScriptFile() {
  const std::string file =
      Desktop().PickExistingFile(GetWindow(), ScriptFileFilters(), FolderOf(Controls().GetText(IDC_SCRIPT_PATH)));
  if (file.empty()) return;
  Controls().SetText(IDC_SCRIPT_PATH, file);
  UpdateSaveButton();
}

// ---- The network adapters ----

void MainWindow::UseSelectedAdapterForMultihome() {
  DialogControls& controls = Controls();
  // The address is cut from the line the drop-down shows, not taken from m_LocalIP.
  const std::string address = AdapterLineAddress(controls.GetText(IDC_ADAPTER_LIST));
  // Checked before either control is changed, so a line without a valid address cannot leave
  // multihome ticked next to an unusable value.
  if (!kv::IsValidIpv4Address(address)) {
    (void)kv::ShowMessageBox(mb::kIconError,
                             "Something strange happened: The Adapter selector does not seem to have a valid IP "
                             "address?");
    return;
  }
  controls.SetChecked(IDC_MULTIHOME, true);
  controls.SetText(IDC_MULTIHOME_IP, address);
  UpdateSaveButton();
}

void MainWindow::OnAdapterSelected() {
  const int selected = Controls().GetSelection(IDC_ADAPTER_LIST);
  // With no selection the earlier entry stays chosen, and ApplyAdapterSelection goes on with that
  // one.
  if (selected >= 0) m_SelectedAdapterEntry = selected;
  ApplyAdapterSelection(true);
}

void MainWindow::RefreshNetworkInformation() {
  // The order matters: the drop-down is filled from the new list, and the selection is applied to
  // both. The chosen entry is kept by position, so after a refresh it can stand for another
  // address.
  m_AdapterList = Desktop().ListAdapters();
  FillAdapterSelector();
  ApplyAdapterSelection(true);
}

// Rebuilds the drop-down and m_AdapterAddresses side by side, so that one index means the same
// entry in both.
void MainWindow::FillAdapterSelector() {
  DialogControls& controls = Controls();
  controls.ClearItems(IDC_ADAPTER_LIST);
  m_AdapterAddresses.clear();
  for (const std::string& line : AdapterEntryLines(m_AdapterList)) {
    controls.AddItem(IDC_ADAPTER_LIST, line);
    m_AdapterAddresses.push_back(AdapterLineAddress(line));
  }
  // A shorter list can leave the remembered entry past its end: entry 3 with two lines left falls
  // back to 0. An empty list also ends at 0, and ApplyAdapterSelection then finds no address to
  // show.
  if (m_SelectedAdapterEntry < 0 || m_SelectedAdapterEntry >= static_cast<int>(m_AdapterAddresses.size()))
    m_SelectedAdapterEntry = 0;
  controls.SetSelection(IDC_ADAPTER_LIST, m_SelectedAdapterEntry);
}

void MainWindow::ApplyAdapterSelection(bool fetchExternalAddress) {
  // The drop-down may have been moved without a notification (a loaded multihome address selects
  // its entry): the entry it shows is the chosen one.
  const int shown = Controls().GetSelection(IDC_ADAPTER_LIST);
  // An index outside the known addresses, such as -1 for no selection, leaves the remembered entry
  // in force.
  if (shown >= 0 && shown < static_cast<int>(m_AdapterAddresses.size())) m_SelectedAdapterEntry = shown;
  // Counts addresses across adapters to find the owner of the chosen line. With 2 and 1 addresses,
  // entry 2 passes over both of the first adapter and stops at the second one's, whose hardware
  // address is the one shown. If no entry matches, the fields and labels keep their former
  // contents.
  int entry = 0;
  for (const kv::win32::AdapterInfo& adapter : m_AdapterList) {
    for (const std::string& address : adapter.addresses) {
      if (entry++ != m_SelectedAdapterEntry) continue;
      m_LocalIP = address;
      m_LocalMAC = adapter.hardwareAddress;
      DialogControls& controls = Controls();
      controls.SetText(IDC_MAC_ADDRESS, "Mac/Hardware Address: " + m_LocalMAC);
      // Comes before the label is written. Without the check the label repeats the address already
      // held in m_ExternalIP.
      if (fetchExternalAddress) CheckExternalIp();
      controls.SetText(IDC_EXTERNAL_IP, "External IP: " + m_ExternalIP);
      return;
    }
  }
}

// ---- Menu items ----

void MainWindow::ToggleLaunchOnLogin() {
  const std::string& folder = m_Installation.Layout().m_ServerFolder;
  kv::win32::DesktopApi& desktop = Desktop();
  // The new state is the opposite of what is stored for this server folder, not of the menu's
  // check mark, which could be out of date.
  const bool enable = !IsLaunchOnLoginEnabled(folder, desktop);
  if (!SetLaunchOnLogin(folder, enable, desktop.OwnCommandLine(), desktop))
    kv::Log(kv::CODEWARNING, kv::e_Hostwarden, "Failed %s the log-on value %s", enable ? "writing" : "removing",
            LaunchOnLoginValueName(folder));
  // Read back instead of using the wanted state, so after a failed change the mark still shows
  // what is really stored.
  Controls().SetMenuChecked(IDM_LAUNCH_ON_LOGIN, IsLaunchOnLoginEnabled(folder, desktop));
}

void MainWindow::OpenSupportPage() {
  if (!Desktop().OpenInDefaultBrowser(kSupportPageUrl))
    kv::Log(kv::CODEWARNING, kv::e_Hostwarden, "Failed opening %s in the default browser", kSupportPageUrl);
}

void MainWindow::ApplyTooltips() {
  // Kept in a member because SetLogViewTooltip uses it later without reading the setting again.
  m_TooltipsShown = ReadTooltipsSetting(Desktop());
  ApplyTooltipTexts(Controls(), m_TooltipsShown, m_LogTab);
  Controls().SetMenuChecked(IDM_SHOW_TOOLTIPS, m_TooltipsShown);
}

void MainWindow::ToggleTooltips() {
  // Reading the mark clears it; ApplyTooltips sets it again as the registry says.
  const bool wasShown = Controls().IsMenuChecked(IDM_SHOW_TOOLTIPS);
  Controls().SetMenuChecked(IDM_SHOW_TOOLTIPS, false);
  // After a failed write the tooltips follow the stored setting, not the click, since
  // ApplyTooltips reads it anew.
  if (!WriteTooltipsSetting(!wasShown, Desktop()))
    kv::Log(kv::CODEWARNING, kv::e_Hostwarden, "Failed writing the Tooltips value to the registry");
  ApplyTooltips();
}

void MainWindow::ShowStatusIcons() {
  // NormalizeModList gets a copy, so whatever it does to the text stays out of m_Values; just its
  // verdict is used here.
  std::string modList = m_Values.record.m_ModList;
  const bool modListAccepted =
      NormalizeModList(modList, false, m_Installation.Layout().m_WorkshopAppId, &PathExistsOnDisk);
  DialogControls& controls = Controls();
  // An icon is set only where it differs from the one shown, so repeated calls with unchanged
  // values leave the controls alone.
  for (const StatusIcon& shown : StatusIconsFor(m_Values.record, modListAccepted, m_PortTestResults))
    if (controls.GetIcon(shown.control) != shown.icon) controls.SetIcon(shown.control, shown.icon);
}

// Refreshes the log view's text by itself for the current m_LogTab, without registering the other
// controls' tooltips again.
void MainWindow::SetLogViewTooltip() { SetLogViewTooltipText(Controls(), m_TooltipsShown, m_LogTab); }

}  // namespace hw
