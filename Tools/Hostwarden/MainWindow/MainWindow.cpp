// The main window: creation, timers, the per-second step, the refresh, commands and closing.
#include "Tools/Hostwarden/MainWindow/MainWindow.h"

#include <fmt/printf.h>

#include "Core/Debug/Logger.h"
#include "Core/IO/FileTools.h"
#include "Core/Net/Ipv4Address.h"
#include "Core/String/StringTools.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/MainWindow/RegistrySettings.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Tools/Hostwarden/SteamCmd/ModList.h"
#include "Win32Toolbox/MessageBox.h"
#include "Win32Toolbox/SystemTools.h"

namespace hw {

using kv::e_Hostwarden;
using kv::IMPORTANT;
namespace mb = kv::sys::mb;

namespace {

// Timers of the window.
constexpr unsigned kRefreshTimer = 0;  // every 5 s: the window refresh
constexpr unsigned kSecondTimer = 1;   // every second: poll, tick, status bar
constexpr unsigned kAddressTimer = 3;  // every 10 minutes: the external address

// Tab strip notifications (the common controls' codes).
constexpr int kNotifyClick = -2;               // NM_CLICK
constexpr int kNotifySelectionChanged = -551;  // TCN_SELCHANGE
constexpr int kClicked = 0;                    // BN_CLICKED, and a menu item or accelerator

constexpr int kFirstEditableTab = 6;
constexpr int kLastEditableTab = 9;

struct LogTab {
  const char* caption;
  int image;
};
constexpr LogTab kLogTabs[] = {
    {"Server Log", TAB_IMAGE_DOCUMENT},     {"Errors", TAB_IMAGE_ERROR},
    {"Players", TAB_IMAGE_PLAYERS},         {"Chat", TAB_IMAGE_CHAT},
    {"Mods", TAB_IMAGE_MODS},               {"SteamCMD Log", TAB_IMAGE_STEAMCMD},
    {"Engine", TAB_IMAGE_DOCUMENT_GEAR},    {"Server Settings", TAB_IMAGE_DOCUMENT_GEAR},
    {"Game", TAB_IMAGE_DOCUMENT_GEAR},      {"Launcher", TAB_IMAGE_DOCUMENT_GEAR},
    {"Launcher", TAB_IMAGE_DOCUMENT},
};

// The start/stop button's icon of a server state (0: left as it is).
int StartStopIcon(const LifecycleView& view) {
  switch (view.state) {
    case ServerState::Updating:
      return IDI_BUSY_1 + static_cast<int>(view.animationStep % 4);
    case ServerState::Stopping:
      return IDI_START_STOP_STOP;
    case ServerState::Running:
      return IDI_SWITCH_ON;
    case ServerState::NotInstalled:
      return IDI_INSTALL;
    case ServerState::Stopped:
      return IDI_SWITCH_OFF;
    case ServerState::UpdateDue:
    case ServerState::Launching:
      return 0;
  }
  return 0;
}

}  // namespace

MainWindow::MainWindow(const MainWindowParts& parts)
    : m_Parts(parts),
      m_Installation(parts.installation),
      m_Settings(parts.settings),
      m_Server(parts.server),
      m_SteamCmd(parts.steamCmd),
      m_Log(parts.log),
      m_Scheduler(parts.scheduler),
      m_Lifecycle(parts.lifecycle) {
  m_Parts.launcherLog.SetChangeNotice([this] { return PostPrivateMessage(MESSAGE_LAUNCHER_LOG_CHANGED); });
  if (m_Parts.completions) m_Parts.completions->SetWake([this] { (void)PostPrivateMessage(MESSAGE_COMPLETIONS); });
}

MainWindow::~MainWindow() {
  if (m_Parts.completions) m_Parts.completions->SetWake({});
  m_Parts.launcherLog.SetChangeNotice({});
  if (m_TimersRunning) {
    for (unsigned id : {0u, 1u, 2u, 3u}) StopTimer(id);
  }
}

void MainWindow::StartWindowTimers() {
  StartTimer(kRefreshTimer, 5000);
  StartTimer(kSecondTimer, 1000);
  StartTimer(kAddressTimer, 600000);
  m_TimersRunning = true;
}

void MainWindow::Close() {
  for (unsigned id : {0u, 1u, 2u, 3u}) StopTimer(id);
  m_TimersRunning = false;
  kv::win32::FriendlyDialog::Close();
}

void MainWindow::OnInitWindow() {
  kv::win32::DialogControls& controls = Controls();
  controls.SetPasteFilter(IDC_MOD_LIST, [this](const std::string& clipboardText, std::string& insert) {
    return ModListEditProc(clipboardText, insert);
  });
  SetControlKeyCommand(IDC_LOG_VIEW, 'S', IDM_LOG_VIEW_SAVE);
  StartWindowTimers();
  controls.SetCaption(m_Parts.application.GetTitle());
  SetWindowIcon(IDI_APP);
  PrepareControls();
  // Button icons.
  controls.SetIcon(IDC_OPEN_CONFIG_FOLDER, IDI_FOLDER_GEAR);
  controls.SetIcon(IDC_OPEN_LOG_FOLDER, IDI_FOLDER_DOCUMENT);
  controls.SetIcon(IDC_START_STOP, IDI_START_STOP_NEUTRAL);
  controls.SetIcon(IDC_COPY_SERVER_INFO, IDI_CLIPBOARD_CHECKLIST);
  for (int id : {IDC_COPY_EXTERNAL_IP, IDC_COPY_LOCAL_IP, IDC_COPY_MAC_ADDRESS, IDC_COPY_SERVER_NAME,
                 IDC_COPY_SERVER_PASSWORD, IDC_COPY_ADMIN_PASSWORD, IDC_COPY_MOD_LIST, IDC_COPY_RCON_PASSWORD,
                 IDC_COPY_WEB_PAGE_PASSWORD})
    controls.SetIcon(id, IDI_CLIPBOARD);
  controls.SetIcon(IDC_DELAYED_RESTART, IDI_HOURGLASS);

  // The window's values before any file is read, and the built-in map list.
  m_Settings.RebuildMapList(SettingsRecord::kBuiltInMapList, "");
  View().ShowStartupValues(m_Settings);
  controls.SetMenuChecked(IDM_LAUNCH_ON_LOGIN,
                          IsLaunchOnLoginEnabled(m_Installation.Layout().m_ServerFolder, Desktop()));

  // The tab strip under the log view.
  controls.SetTabImages(IDC_LOG_TABS, IDB_TABS, IDB_TABS_IMAGE_SIZE, IDB_TABS_MASK_COLOUR);
  for (const LogTab& tab : kLogTabs) controls.AddTab(IDC_LOG_TABS, tab.caption, tab.image);
  controls.SetTabSelection(IDC_LOG_TABS, m_LogTab);

  RefreshLogView(true);
  ApplyTooltips();
  RefreshNetworkInformation();
  RefreshWindow();
  Second();
}

void MainWindow::OnTimer(unsigned id) {
  switch (id) {
    case kRefreshTimer:
      RefreshWindow();
      break;
    case kSecondTimer:
      Second();
      break;
    case kBackgroundCheckTimer:
      OnBackgroundCheckTimer();
      break;
    case kAddressTimer:
      CheckExternalIp();
      break;
    default:
      break;
  }
}

// ---- Reading the window ----

void MainWindow::ReadValues(bool fresh) {
  const kv::win32::DialogControls& controls = Controls();
  if (!fresh && m_ValuesReadFrom == &controls && m_ValuesReadAt == controls.ChangeCount()) return;
  m_Values = View().ReadWindowValues();
  m_ValuesReadFrom = &controls;
  m_ValuesReadAt = controls.ChangeCount();
}

ServerWishes MainWindow::Wishes() const {
  const SettingsRecord& window = m_Values.record;
  return ServerWishes{window.m_ProcessPriority, window.m_ServerAffinityMask,
                      {window.m_ZombieCheckEnabled, window.m_ZombieCheckTimeDelay}};
}

std::string MainWindow::BuildServerParameters() const {
  const WindowValues& v = m_Values;
  std::string parameters;
  // The map: the path after the first vertical bar of the map drop-down's entry.
  const std::size_t bar = v.mapEntry.find('|');
  if (bar != std::string::npos) parameters += v.mapEntry.substr(bar + 1);
  const std::string& extra = v.record.m_ExtraCommandLineParameters;
  if (!extra.empty()) parameters += " " + extra;
  // The address goes on the command line whether or not multihome is switched on.
  const std::string& address = m_Settings.Record().m_MultihomeIP;
  if (kv::IsValidIpv4Address(address)) parameters += " -MULTIHOME=" + address;
  if (v.record.m_UseAllAvailableCores) parameters += " -useallavailablecores";
  parameters += " -MaxPlayers=" + v.maxPlayersText;
  return parameters;
}

std::int64_t MainWindow::LongestWarningDelay() const {
  return hw::LongestWarningDelay(m_Values.record.m_WarningDelay);
}

NoticeContext MainWindow::CaptureNoticeContext() const {
  const SettingsRecord& window = m_Values.record;
  const SettingsRecord& saved = m_Settings.Record();
  NoticeContext c;
  c.rconEnabled = window.m_RconEnabled;
  c.rconMessageMethod = window.m_RconMessageMethod;
  c.discordEnabled = window.m_DiscordEnabled;
  c.discordTimeStamps = window.m_DiscordTimeStampsEnabled;
  c.discordUsername = window.m_DiscordUsername;
  c.discordWebHook = window.m_DiscordWebHooks;
  c.serverReadyMessage = window.m_ServerReadyMessage;

  // RCON goes to the multihome address when multihome is on, else to this machine.
  c.rconHost = saved.m_MultihomeEnabled && kv::IsValidIpv4Address(saved.m_MultihomeIP) ? saved.m_MultihomeIP
                                                                                       : std::string("127.0.0.1");
  c.rconPort = saved.m_RconPort;
  c.rconPassword = saved.m_RconPassword;

  MessageTemplateValues& v = c.values;
  v.externalIP = m_ExternalIP;
  v.serverRevision = m_Server.m_ServerRevision;
  v.serverSnapshot = m_Server.m_ServerSnapshot;
  v.queryPort = saved.m_QueryPort;
  v.gamePort = saved.m_GamePort;
  v.rconPort = saved.m_RconPort;
  v.serverProcessId = m_Server.m_ServerProcessId;
  v.serverPassword = saved.m_ServerPassword;
  v.branchName = "";  // the SteamCMD beta name: no setting fills it
  v.adminPassword = saved.m_AdminPassword;
  v.rconPassword = saved.m_RconPassword;
  v.serverName = saved.m_ServerName;
  v.mapName = saved.m_StartupMapName;
  v.version = m_Parts.application.GetVersion();
  return c;
}

LifecycleInputs MainWindow::TickInputs() const {
  const SettingsRecord& saved = m_Settings.Record();
  LifecycleInputs in;
  in.messageBoxOpen = kv::IsMessageBoxOpen();
  LifecycleSettings& s = in.settings;
  s.scriptExecute = saved.m_ScriptExecute;
  s.scriptPath = saved.m_ScriptPath;
  s.backupEnabled = saved.m_BackupEnabled;
  s.backupPath = saved.m_BackupPath;
  s.backupTrimmingEnabled = saved.m_BackupTrimmingEnabled;
  s.backupTrimmingLimit = saved.m_BackupTrimmingLimit;
  s.autoUpdateStrategy = saved.m_AutoUpdateStrategy;
  s.startIfNotRunning = saved.m_StartIfNotRunning;
  s.modList = saved.m_ModList;
  s.autoRestartsPerDay = saved.m_AutoRestartsPerDay;
  s.autoRestartMinimumUpTime = saved.m_AutoRestartMinimumUpTime;
  s.warningMessages = saved.m_WarningMessage;
  in.notice = CaptureNoticeContext();
  in.serverParameters = BuildServerParameters();
  in.runScriptOnStart = saved.m_ScriptExecute == kRunScriptOnStartup;
  in.validateFiles = m_Values.record.m_ValidateFiles;
  in.longestWarningDelaySeconds = LongestWarningDelay();
  in.owner = GetWindow();
  return in;
}

// ---- Every second ----

void MainWindow::Second() {
  m_StatusBar.SampleSystem();
  ReadValues();
  ApplyPoll(m_Server.PollServerProcess(false, m_SteamCmd.CheckRunInProgress(), Wishes()));
  ApplyLifecycleView(m_Lifecycle.LifecycleTick(TickInputs()));
  RefreshStatusBar();
  PublishSnapshot();
  HandleLifecycleEvents();
}

PollResult MainWindow::FindServer() {
  return m_Server.PollServerProcess(true, m_SteamCmd.CheckRunInProgress(), ServerWishes{});
}

void MainWindow::ApplyPoll(const PollResult& poll) {
  kv::win32::DialogControls& controls = Controls();
  if (poll.adoptedPriorityIndex) {
    controls.SetSelection(IDC_PROCESS_PRIORITY, *poll.adoptedPriorityIndex);
    m_Values.record.m_ProcessPriority = *poll.adoptedPriorityIndex;
    UpdateSaveButton();
  }
  if (poll.adoptedAffinityMask) {
    View().ShowAffinityMask(*poll.adoptedAffinityMask);
    m_Values.record.m_ServerAffinityMask = View().DesiredAffinityMask();
    UpdateSaveButton();
  }
  if (poll.started) {
    SetTitleNeedsRefresh();
    // A server that starts brings its log to the front.
    if (m_LogTab != kServerLogTab) {
      m_LogTab = kServerLogTab;
      controls.SetTabSelection(IDC_LOG_TABS, m_LogTab);
      ShowLogTab();
    }
  }
  if (poll.stopped) {
    m_Log.ClearRunningMap();
    SetTitleNeedsRefresh();
  }
  if (poll.processChanged) SetTitleNeedsRefresh();
}

void MainWindow::ApplyLifecycleView(const LifecycleView& view) {
  if (!view.changed) return;
  kv::win32::DialogControls& controls = Controls();
  if (const int icon = StartStopIcon(view)) controls.SetIcon(IDC_START_STOP, icon);
  controls.Enable(IDC_START_STOP, view.startStopEnabled);
}

void MainWindow::HandleLifecycleEvents() {
  const LifecycleEvents events = m_Lifecycle.TakeEvents();
  kv::win32::DialogControls& controls = Controls();
  if (events.uncheckValidateFiles) {
    controls.SetChecked(IDC_VALIDATE_FILES, false);
    m_Settings.Record().m_ValidateFiles = false;
  }
  if (events.showSteamCmdTab) {
    m_LogTab = kSteamCmdTab;
    controls.SetTabSelection(IDC_LOG_TABS, kSteamCmdTab);
    ShowLogTab();
  } else if (events.refreshLogView && m_LogTab == kSteamCmdTab) {
    ShowLogTab();
  }
  if (events.refreshWindow) RefreshWindow();
  for (const OperatorMessage& message : events.messages) (void)kv::ShowMessageBox(message.flags, "%s", message.text);
}

void MainWindow::RunCompletions() {
  if (m_Parts.completions) m_Parts.completions->RunPending();
  HandleLifecycleEvents();
}

std::string MainWindow::StatusLine() const {
  const std::string& hang = m_Server.m_ZombieText.empty() ? m_Server.m_HangCheckNote : m_Server.m_ZombieText;
  return ComposeStatusLine(m_Lifecycle.m_StatusText, m_Scheduler.m_RestartStatusText, hang);
}

void MainWindow::RefreshStatusBar() {
  StatusBarValues v;
  v.serverRunning = m_Server.IsRunning();
  v.serverUptime = m_Server.m_ServerUptime;
  v.memoryValid = m_Server.m_ServerMemoryInfoValid;
  v.workingSet = m_Server.m_ServerMemoryInfo.workingSetSize;
  v.peakWorkingSet = m_Server.m_ServerMemoryInfo.peakWorkingSetSize;
  v.io = m_Server.ServerIoCounters();
  v.statusLine = StatusLine();
  m_StatusBar.Refresh(Controls(), IDC_STATUS_BAR, std::move(v));
}

void MainWindow::PublishSnapshot() {
  const SettingsRecord& saved = m_Settings.Record();
  auto s = std::make_shared<StatusSnapshot>();
  s->sequence = ++m_SnapshotSequence;
  s->takenAt = kv::NowUtc();
  s->version = m_Parts.application.GetVersion();
  s->publicBeta = m_Installation.Layout().m_UsePublicBetaBranch;
  s->serverName = saved.m_ServerName;
  s->operatingSystem = m_StatusBar.System().OperatingSystemName();
  s->systemUptime = m_StatusBar.System().Uptime();
  s->cpuLoad = m_StatusBar.System().CpuLoad();
  s->mapName = saved.m_StartupMapName;
  s->playerCount = m_Log.m_PlayerCount;
  s->maxPlayers = saved.m_MaxPlayers;
  s->serverRevision = m_Server.m_ServerRevision;
  s->serverSnapshot = m_Server.m_ServerSnapshot;
  s->steamCmdRunning = m_SteamCmd.IsUpdating();
  s->shuttingDown = m_Lifecycle.IsShuttingDown();
  s->serverProcessId = m_Server.m_ServerProcessId;
  s->memoryValid = m_Server.m_ServerMemoryInfoValid;
  s->workingSetBytes = m_Server.m_ServerMemoryInfo.workingSetSize;
  s->peakWorkingSetBytes = m_Server.m_ServerMemoryInfo.peakWorkingSetSize;
  s->serverUptime = m_Server.m_ServerUptime;
  s->statusText = m_Lifecycle.m_StatusText;
  s->restartStatusText = m_Scheduler.m_RestartStatusText;
  s->nextRestartTime = m_Scheduler.m_NextRestartTime;
  s->zombieText = m_Server.m_ZombieText;
  s->hangCheckNote = m_Server.m_HangCheckNote;
  s->restartsTotal = m_Lifecycle.m_Launches;
  m_Parts.statusBoard.Publish(std::move(s));
}

// ---- Every five seconds ----

void MainWindow::ComputeRestartSchedule() {
  const SettingsRecord& window = m_Values.record;
  RestartScheduleInputs in;
  in.autoRestartEnabled = window.m_AutoRestartEnabled;
  in.restartsPerDay = window.m_AutoRestartsPerDay;
  in.baseTime = window.m_AutoRestartTime;
  in.minimumUpTime = window.m_AutoRestartMinimumUpTime;
  in.warningDelays = m_Settings.Record().m_WarningDelay;
  in.serverRunning = m_Server.IsRunning();
  in.serverUptime = m_Server.m_ServerUptime;
  in.nowUtc = kv::NowUtc();
  in.nowLocal = LocalWallClock(in.nowUtc);
  m_Scheduler.Compute(in);
}

void MainWindow::RefreshWindow() {
  kv::win32::DialogControls& controls = Controls();
  ReadValues();
  // Changing the auto-start box without saving keeps the server down until the next start.
  if (m_Values.record.m_StartIfNotRunning != m_Settings.Record().m_StartIfNotRunning) m_Lifecycle.SetManuallyStopped();
  UpdateSaveButton();
  ComputeRestartSchedule();

  ApplyAdapterSelection(false);
  UpdateVersionLine();
  RefreshLogView(false);
  ReloadSettings();

  const SettingsRecord& saved = m_Settings.Record();
  controls.SetMenuChecked(IDM_USE_PUBLIC_BETA, saved.m_UsePublicBetaBranch);
  controls.SetMenuChecked(IDM_LIVE_MODS_ON_PUBLIC_BETA, saved.m_UseLiveModsOnPublicBeta);

  const bool running = m_Server.IsRunning();
  const bool runningSteadily = m_Lifecycle.IsRunningSteadily();
  controls.Enable(IDC_TEST_PORTS, !running);
  controls.Enable(IDC_RESTART, runningSteadily);
  controls.Enable(IDC_DELAYED_RESTART, runningSteadily);
  if (runningSteadily) {
    m_Lifecycle.CheckRequiresRestart(LongestWarningDelay());
  } else {
    m_Lifecycle.CancelDelayedRestartUnlessRunning();
  }
  controls.SetIcon(IDC_DELAYED_RESTART,
                   m_Scheduler.IsDelayedRestartPending() ? IDI_HOURGLASS_PENDING : IDI_HOURGLASS);

  if (m_TitleNeedsRefresh) {
    controls.SetCaption(m_Parts.application.GetTitle());
    m_TitleNeedsRefresh = false;
  }
}

void MainWindow::ReloadSettings() {
  SettingsView view = View();
  if (m_Settings.ReloadBranchSettings() || m_BranchSwitchPending) ApplyBranchChoice();
  if (m_Settings.ReloadLauncherSettings()) {
    view.ShowDocument(SettingsDocument::Launcher, m_Settings);
    const SettingsRecord& r = m_Settings.Record();
    if (m_Parts.webPage) m_Parts.webPage->ApplyWebPageSettings(r.m_WebPageEnabled, r.m_WebPagePort, r.m_WebPagePassword);
    ShowSettingsTabIfSelected(kLauncherSettingsTab);
  }
  if (m_Settings.ReloadEngineSettings()) {
    view.ShowDocument(SettingsDocument::Engine, m_Settings);
    view.SelectAdapterForAddress(m_Settings.Record().m_MultihomeIP, m_AdapterAddresses);
    ShowSettingsTabIfSelected(kEngineTab);
  }
  if (m_Settings.ReloadServerSettings()) {
    view.ShowDocument(SettingsDocument::ServerSettings, m_Settings);
    ShowSettingsTabIfSelected(kServerSettingsTab);
  }
  if (m_Settings.ReloadGameSettings()) {
    view.ShowDocument(SettingsDocument::Game, m_Settings);
    ShowSettingsTabIfSelected(kGameTab);
  }
  ReadValues();
}

void MainWindow::ApplyBranchChoice() {
  const SettingsRecord& r = m_Settings.Record();
  const InstallationLayout& layout = m_Installation.Layout();
  const bool branchChanges = r.m_UsePublicBetaBranch != layout.m_UsePublicBetaBranch;
  if (branchChanges && m_Server.IsRunning()) {
    // The running server belongs to the installation in use: it stays managed until it stops.
    if (!m_BranchSwitchPending)
      kv::Log(IMPORTANT, e_Hostwarden,
              "The branch changes to '%s' once the running server has stopped",
              r.m_UsePublicBetaBranch ? "Public Beta" : "Live");
    m_BranchSwitchPending = true;
    return;
  }
  m_BranchSwitchPending = false;
  if (!m_Installation.ApplyBranch(r.m_UsePublicBetaBranch, r.m_UseLiveModsOnPublicBeta)) return;
  m_Settings.SetConfigFolder(layout.m_ConfigFolder);
  if (branchChanges) {
    // What was found and probed belongs to the other installation.
    m_Server.ForgetInstallation();
    m_Log.Restart();
    Controls().SetTabCaption(IDC_LOG_TABS, kPlayersTab, m_Log.PlayersCaption());
    SetTitleNeedsRefresh();
  }
}

void MainWindow::UpdateVersionLine() {
  std::string text;
  if (m_Server.m_ServerImageFound) {
    text = "Server " + m_Server.m_ServerRevision + "/" + m_Server.m_ServerSnapshot + " (" +
           m_Server.m_ServerProcessImagePath + ")";
  } else if (m_Server.m_VersionInfoStale) {
    text = "The Server is being installed or patched";
  } else {
    text = "No Server installed: Please click on the install button (located bottom right!)";
  }
  if (Controls().GetText(IDC_VERSION_LINE) != text) Controls().SetText(IDC_VERSION_LINE, text);
}

// ---- The log view ----

void MainWindow::RefreshLogView(bool force) {
  const LogRefresh refresh = m_Log.Refresh(m_Server.IsRunning());
  if (refresh.playerCountChanged) Controls().SetTabCaption(IDC_LOG_TABS, kPlayersTab, m_Log.PlayersCaption());
  if (refresh.mapNameChanged) SetTitleNeedsRefresh();
  if (refresh.ready) m_Lifecycle.OnServerReadyLogged();
  if (refresh.read || force) ShowLogTab();
}

void MainWindow::ShowLogTab() {
  SetLogViewTooltip();
  std::string text;
  const int tab = m_LogTab;
  if (!m_Log.GetTabText(tab, text)) {
    switch (tab) {
      case kSteamCmdTab:
        text = m_SteamCmd.Output();
        break;
      case kEngineTab:
        text = m_Settings.Document(SettingsDocument::Engine).GetText();
        break;
      case kServerSettingsTab:
        text = m_Settings.Document(SettingsDocument::ServerSettings).GetText();
        break;
      case kGameTab:
        text = m_Settings.Document(SettingsDocument::Game).GetText();
        break;
      case kLauncherSettingsTab:
        text = m_Settings.Document(SettingsDocument::Launcher).GetText();
        break;
      case kLauncherLogTab:
        text = m_Parts.launcherLog.Text();
        break;
      default:
        return;
    }
  }
  kv::win32::DialogControls& controls = Controls();
  const bool atEnd = controls.IsLastLineVisible(IDC_LOG_VIEW);
  const int firstLine = controls.GetFirstVisibleLine(IDC_LOG_VIEW);
  controls.SetText(IDC_LOG_VIEW, text);
  controls.SetReadOnly(IDC_LOG_VIEW, !(tab >= kFirstEditableTab && tab <= kLastEditableTab));
  if (atEnd)
    controls.ScrollToEnd(IDC_LOG_VIEW);
  else
    controls.ScrollToLine(IDC_LOG_VIEW, firstLine);
}

void MainWindow::ShowSettingsTabIfSelected(int tab) {
  if (m_LogTab == tab) ShowLogTab();
}

void MainWindow::OnNotify(int id, int code, const void*) {
  if (OnSettingsNotify(id, code)) return;
  if (id != IDC_LOG_TABS || (code != kNotifySelectionChanged && code != kNotifyClick)) return;
  const int tab = Controls().GetTabSelection(IDC_LOG_TABS);
  if (tab < 0 || tab == m_LogTab) return;
  m_LogTab = tab;
  ShowLogTab();
}

// ---- Commands ----

void MainWindow::OnCommand(int id, int code) {
  if (OnSettingsCommand(id, code)) return;
  if (OnWindowCommand(id, code)) return;
  if (code != kClicked) return;
  switch (id) {
    case IDM_FILE_EXIT:
      OnClose();
      break;
    case IDC_START_STOP:
      OnStartStopButton();
      break;
    case IDC_RESTART:
      OnRestartButton();
      break;
    case IDC_DELAYED_RESTART:
      OnDelayedRestartButton();
      break;
    case IDC_SEND_MESSAGE:
      OnSendMessageButton();
      break;
    case IDM_HELP_ABOUT:
      (void)kv::ShowMessageBox(mb::kIconInformation, "Ostrova Hostwarden\n\n%s Edition",
                               m_Parts.application.GetProductName());
      break;
    default:
      break;
  }
}

void MainWindow::OnStartStopButton() {
  // The button is disabled while an update runs, the server stops or a launch is under way; a
  // click posted in that time would start a second run.
  if (!Controls().IsEnabled(IDC_START_STOP)) {
    kv::Log(IMPORTANT, e_Hostwarden, "Start/stop request ignored: the server is busy (%s)", m_Lifecycle.m_StatusText);
    return;
  }
  ReadValues();
  ApplyPoll(m_Server.PollServerProcess(false, m_SteamCmd.CheckRunInProgress(), Wishes()));
  if (m_Server.IsRunning()) {
    m_Lifecycle.m_RestartReason = "Manual Shutdown of the Game Server has been requested";
    const std::string& message = m_Values.record.m_ServerShutdownMessage;
    m_Lifecycle.AnnounceAndStop(message.empty() ? m_Lifecycle.m_RestartReason : message);
    RefreshWindow();
  } else {
    StartAfterUnsavedChangesQuestion();
  }
}

void MainWindow::OnRestartButton() {
  ReadValues();
  ApplyPoll(m_Server.PollServerProcess(false, m_SteamCmd.CheckRunInProgress(), Wishes()));
  if (!m_Server.IsRunning()) return;
  if (kv::ShowMessageBox(mb::kYesNo | mb::kIconQuestion, "Are you sure you want to restart the Server?") !=
      mb::kAnswerYes)
    return;
  m_Lifecycle.m_RestartReason = "Manual Restart of the Game Server has been requested";
  const std::string& message = m_Values.record.m_ServerRestartedMessage;
  const LifecycleInputs in = TickInputs();
  m_Lifecycle.AnnounceAndRestart(message.empty() ? m_Lifecycle.m_RestartReason : message, in.serverParameters,
                                 in.runScriptOnStart);
}

void MainWindow::OnDelayedRestartButton() {
  ReadValues();
  m_Lifecycle.ToggleDelayedRestart(LongestWarningDelay());
  RefreshWindow();
}

void MainWindow::OnSendMessageButton() {
  ReadValues();
  const std::string message = m_Values.userMessage;
  if (message.empty()) return;
  m_Lifecycle.SendNotice(message);
  m_Settings.AddUserMessage(message);
  View().ShowUserMessages(m_Settings.Record());
}

void MainWindow::OnRemoteRestart() {
  kv::Log(kv::CODEWARNING, kv::e_Server, "Message Loop: MESSAGE_RESTART_SERVER");
  // A page may be old: a restart acts only on a server that runs and is not stopping already.
  if (!m_Lifecycle.IsRunningSteadily()) {
    kv::Log(kv::CODEWARNING, kv::e_Server, "WebStatus: RESTART ignored: the server is not running steadily");
    return;
  }
  ReadValues();
  const LifecycleInputs in = TickInputs();
  m_Lifecycle.AnnounceAndRestart("Manual Restart initiated from web status page", in.serverParameters,
                                 in.runScriptOnStart);
}

bool MainWindow::Post(RemoteOperation operation) {
  if (operation == RemoteOperation::Restart) return PostPrivateMessage(MESSAGE_RESTART_SERVER);
  return PostPrivateMessage(MESSAGE_REMOTE_OPERATION, static_cast<std::uintptr_t>(operation));
}

bool MainWindow::OnAppMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) {
  switch (message) {
    case MESSAGE_LAUNCHER_LOG_CHANGED:
      m_Parts.launcherLog.Acknowledge();
      if (m_LogTab == kLauncherLogTab) ShowLogTab();
      return true;
    case MESSAGE_RESTART_SERVER:
      OnRemoteRestart();
      return true;
    case MESSAGE_COMPLETIONS:
      RunCompletions();
      return true;
    case MESSAGE_REMOTE_OPERATION: {
      // A page may be old: "start" starts only a stopped server and "stop" stops only a running one.
      const auto operation = static_cast<RemoteOperation>(wParam);
      const bool running = m_Server.IsRunning();
      if ((operation == RemoteOperation::Start && running) || (operation == RemoteOperation::Stop && !running)) {
        kv::Log(kv::CODEWARNING, kv::e_Server, "WebStatus: %s ignored: the server is %s",
                operation == RemoteOperation::Start ? "START" : "STOP", running ? "running" : "not running");
        return true;
      }
      OnStartStopButton();
      return true;
    }
    default:
      return false;
  }
}

// ---- Files and the clipboard ----

bool MainWindow::ModListEditProc(const std::string& clipboardText, std::string& insert) {
  std::string text = clipboardText;
  if (NormalizeModList(text, true, m_Installation.Layout().m_WorkshopAppId, &PathExistsOnDisk)) {
    insert = text;
    return true;
  }
  (void)kv::ShowMessageBox(mb::kIconWarning,
                           "You can only paste a mod ID (workshop steam id), a full path to a local pak file, or a "
                           "steam url pointing to the mod you want to install.");
  return false;
}

void MainWindow::OnDropFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (!kv::EndsWithNoCase(path, "modlist.txt")) continue;
    std::string text;
    if (!kv::ReadWholeFile(path, text) ||
        !NormalizeModList(text, true, m_Installation.Layout().m_WorkshopAppId, &PathExistsOnDisk))
      continue;
    if (kv::ShowMessageBox(mb::kYesNo | mb::kIconQuestion, "Are you sure you want to set '%s' as your new mod list",
                           text) == mb::kAnswerYes)
      Controls().SetText(IDC_MOD_LIST, text);
  }
}

void MainWindow::OnClose() {
  if (kv::ShowMessageBox(mb::kYesNo | mb::kIconQuestion, "Are you sure you want to close the Hostwarden?") ==
      mb::kAnswerYes) {
    kv::HardExit(0);
  }
}

}  // namespace hw
