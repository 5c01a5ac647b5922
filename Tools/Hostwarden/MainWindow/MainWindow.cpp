// The main window: creation, timers, the per-second step, the refresh, commands and closing.
// What the supervisor decided is shown here; what the operator does goes to it.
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

// Positions in kLogTabs, counted from 0: 6 is Engine, 7 Server Settings, 8 Game and 9 the first of
// the two Launcher tabs. Moving an entry of that table means changing these bounds too.
constexpr int kFirstEditableTab = 6;
constexpr int kLastEditableTab = 9;

struct LogTab {
  const char* caption;
  int image;
};
// The order is part of the contract: the tabs are added in this order, and m_LogTab holds the
// selected position. The two entries captioned "Launcher" differ by position and image: 9 is
// editable, 10 is read-only.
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
      // Cycles through four icons, whose resource ids must be consecutive: step 5 gives IDI_BUSY_1
      // + 1.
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
      m_Supervisor(parts.supervisor),
      m_Installation(parts.installation),
      m_Settings(parts.settings),
      m_Server(parts.server) {
  // The callback may run on the logger's writer thread, so it does no more than post a message.
  // Its result matters: when the post fails, LauncherLog lowers its flag and tries again with the
  // next line.
  m_Parts.launcherLog.SetChangeNotice([this] { return PostPrivateMessage(MESSAGE_LAUNCHER_LOG_CHANGED); });
  // The completion queue is optional, hence the null check here, in the destructor and in
  // RunCompletions. Waking posts a message, and the completions then run from OnAppMessage.
  if (m_Parts.completions) m_Parts.completions->SetWake([this] { (void)PostPrivateMessage(MESSAGE_COMPLETIONS); });
}

MainWindow::~MainWindow() {
  // Both callbacks capture this, so they are replaced by empty ones before the members go away.
  if (m_Parts.completions) m_Parts.completions->SetWake({});
  m_Parts.launcherLog.SetChangeNotice({});
  // Close lowers this flag, so the timers are stopped here only if the window was not closed that
  // way first.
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
  // Ctrl+S in the log view arrives as the command IDM_LOG_VIEW_SAVE, through OnCommand like a menu
  // item.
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
  // Needs the map list rebuilt just above, since the view is filled from m_Settings.
  View().ShowStartupValues(m_Settings);
  controls.SetMenuChecked(IDM_LAUNCH_ON_LOGIN,
                          IsLaunchOnLoginEnabled(m_Installation.Layout().m_ServerFolder, Desktop()));

  // The tab strip under the log view.
  controls.SetTabImages(IDC_LOG_TABS, IDB_TABS, IDB_TABS_IMAGE_SIZE, IDB_TABS_MASK_COLOUR);
  // Adding the tabs in table order makes the control's tab index equal to the index in kLogTabs,
  // which OnNotify and ShowLogTab rely on.
  for (const LogTab& tab : kLogTabs) controls.AddTab(IDC_LOG_TABS, tab.caption, tab.image);
  controls.SetTabSelection(IDC_LOG_TABS, m_LogTab);

  // Forced, so the selected tab gets its text even if the server log brought nothing new. From
  // here on the steps match what the timers do later, so the window is filled without waiting for
  // the first tick.
  RefreshLogView(true);
  ApplyTooltips();
  RefreshNetworkInformation();
  RefreshWindow();
  Second();
  // The saved processor choice, as the last step: a server adopted with other processors is
  // moved onto them by the next poll, and the window shows no unsaved change for them.
  View().ShowAffinityMask(m_Settings.Record().m_ServerAffinityMask);
  UpdateSaveButton();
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
  // Skips the read when the last one came from the same controls object and its change count has
  // not moved since. Callers can therefore ask freely before each use of m_Values; passing fresh
  // forces the read.
  if (!fresh && m_ValuesReadFrom == &controls && m_ValuesReadAt == controls.ChangeCount()) return;
  m_Values = View().ReadWindowValues();
  m_ValuesReadFrom = &controls;
  m_ValuesReadAt = controls.ChangeCount();
}

// ---- Every second ----

void MainWindow::Second() {
  // The supervisor decides on the basis of m_Values, so these must match the controls first. Its
  // events are handled after the step, which may have produced new ones.
  ReadValues();
  ApplyLifecycleView(m_Supervisor.Second(m_Values));
  RefreshStatusBar();
  HandleSupervisorEvents();
  // A close that waited for the backup goes ahead once the work is done.
  if (m_CloseWhenWorkDone && !m_Supervisor.IsWorkRunning()) {
    // Lowered before the exit, because exitProgram can be a function supplied from outside and may
    // return. The next second would otherwise ask for the exit again.
    m_CloseWhenWorkDone = false;
    kv::Log(IMPORTANT, e_Hostwarden, "The backup is complete: Hostwarden closes");
    ExitProgram(0);
  }
}

void MainWindow::ApplyLifecycleView(const LifecycleView& view) {
  if (!view.changed) return;
  kv::win32::DialogControls& controls = Controls();
  // StartStopIcon returns 0 for UpdateDue and Launching: the button then keeps its icon, while its
  // enabled state is still applied.
  if (const int icon = StartStopIcon(view)) controls.SetIcon(IDC_START_STOP, icon);
  controls.Enable(IDC_START_STOP, view.startStopEnabled);
}

void MainWindow::HandleSupervisorEvents() {
  // Works on a local copy, because this method can be entered again from within: RefreshWindow
  // below leads back here through RefreshLogView and ReloadSettings. The recursion ends once a
  // nested call finds no refreshWindow event.
  const SupervisorEvents events = m_Supervisor.TakeEvents();
  kv::win32::DialogControls& controls = Controls();
  if (events.adoptedPriorityIndex) {
    // The server's priority changed from outside: the window takes it over.
    controls.SetSelection(IDC_PROCESS_PRIORITY, *events.adoptedPriorityIndex);
    // The cached values are set together with the control, so code that uses m_Values before the
    // next read already sees the adopted priority.
    m_Values.record.m_ProcessPriority = *events.adoptedPriorityIndex;
    UpdateSaveButton();
  }
  if (events.adoptedAffinityMask) {
    View().ShowAffinityMask(*events.adoptedAffinityMask);
    // Read back from the view rather than copied from the event, so the cached mask is what the
    // window's controls express.
    m_Values.record.m_ServerAffinityMask = View().DesiredAffinityMask();
    UpdateSaveButton();
  }
  if (events.titleChanged) SetTitleNeedsRefresh();
  if (events.branchChanged) ShowBranchChange();
  const LifecycleEvents& lifecycle = events.lifecycle;
  if (lifecycle.uncheckValidateFiles) controls.SetChecked(IDC_VALIDATE_FILES, false);
  // At most one branch runs, in order of precedence: a request for the SteamCMD tab wins over a
  // server start. If SteamCMD output merely changed, the view is redrawn only while that tab is
  // open.
  if (lifecycle.showSteamCmdTab) {
    // m_LogTab is set before the selection and the text is shown explicitly, so nothing here
    // depends on a notification from the tab strip. OnNotify ignores a tab that equals m_LogTab.
    m_LogTab = kSteamCmdTab;
    controls.SetTabSelection(IDC_LOG_TABS, kSteamCmdTab);
    ShowLogTab();
  } else if (events.serverStarted && m_LogTab != kServerLogTab) {
    // A server that starts brings its log to the front.
    m_LogTab = kServerLogTab;
    controls.SetTabSelection(IDC_LOG_TABS, m_LogTab);
    ShowLogTab();
  } else if (lifecycle.refreshLogView && m_LogTab == kSteamCmdTab) {
    ShowLogTab();
  }
  if (events.refreshWindow) RefreshWindow();
  ShowUpdateCheckEvents(events);
  if (!lifecycle.messages.empty()) {
    for (const OperatorMessage& message : lifecycle.messages) {
      // The same message again while it waits to be shown adds nothing (a failure retried
      // every few minutes through a night leaves one box, not hundreds).
      const bool waiting = std::any_of(m_PendingMessages.begin(), m_PendingMessages.end(),
                                       [&](const OperatorMessage& m) { return m.text == message.text; });
      // Messages are compared by text alone and only with those still queued. One whose box is
      // already on the screen has left the queue, so the same text can be queued once more behind
      // it.
      if (!waiting) m_PendingMessages.push_back(message);
    }
    // Shown outside of the cycle and outside of a command: the box's own message loop then
    // holds nothing of the supervisor's.
    if (!m_ShowingMessage && !PostPrivateMessage(MESSAGE_SHOW_MESSAGES)) ShowPendingMessages();
  }
}

// Normally reached through MESSAGE_SHOW_MESSAGES, or directly when that post failed. Messages
// queued while a box is open are picked up by the same loop once it closes.
void MainWindow::ShowPendingMessages() {
  if (m_ShowingMessage) return;  // the box on the screen shows the next when it closes
  m_ShowingMessage = true;
  while (!m_PendingMessages.empty()) {
    // Copied and removed before the box opens: the box's message loop can run timers that append
    // to m_PendingMessages, so no reference into the queue is held meanwhile.
    const OperatorMessage message = m_PendingMessages.front();
    m_PendingMessages.pop_front();
    // A box that only informs: the supervisor goes on while it is open.
    (void)kv::ShowMessageBox(message.flags, "%s", message.text);
  }
  m_ShowingMessage = false;
}

void MainWindow::RunCompletions() {
  if (m_Parts.completions) m_Parts.completions->RunPending();
  // Completions may leave events with the supervisor. Handling them here shows them at once rather
  // than at the next second.
  HandleSupervisorEvents();
}

std::string MainWindow::StatusLine() const {
  // The zombie text takes precedence; the hang check note is used when that text is empty.
  const std::string& hang = m_Server.ZombieText().empty() ? m_Server.HangCheckNote() : m_Server.ZombieText();
  return ComposeStatusLine(m_Supervisor.StatusText(), m_Parts.scheduler.RestartStatusText(), hang);
}

void MainWindow::RefreshStatusBar() {
  StatusBarValues v;
  const kv::sys::SystemMonitor& system = m_Supervisor.System();
  v.cpuLoad = system.CpuLoad();
  v.systemUptime = system.Uptime();
  v.operatingSystem = system.OperatingSystemName();
  v.serverRunning = m_Server.IsRunning();
  v.serverUptime = m_Server.ServerUptime();
  v.memoryValid = m_Server.ServerMemoryInfoValid();
  v.workingSet = m_Server.ServerMemoryInfo().workingSetSize;
  v.peakWorkingSet = m_Server.ServerMemoryInfo().peakWorkingSetSize;
  v.io = m_Server.ServerIoCounters();
  v.statusLine = StatusLine();
  m_StatusBar.Refresh(Controls(), IDC_STATUS_BAR, std::move(v));
}

// ---- Every five seconds ----

void MainWindow::ComputeRestartSchedule() { m_Supervisor.ComputeRestartSchedule(m_Values); }

void MainWindow::RefreshWindow() {
  kv::win32::DialogControls& controls = Controls();
  // UpdateSaveButton works on m_Values, so the controls are read first.
  ReadValues();
  UpdateSaveButton();  // the change detection, which computes the restart schedule too

  ApplyAdapterSelection(false);
  UpdateVersionLine();
  RefreshLogView(false);
  ReloadSettings();

  // Taken after ReloadSettings, so the two check marks follow flags just read from the files.
  // ShowReloadedDocuments relies on this and does nothing for the root launcher file.
  const SettingsRecord& saved = m_Settings.Record();
  controls.SetMenuChecked(IDM_USE_PUBLIC_BETA, saved.m_UsePublicBetaBranch);
  controls.SetMenuChecked(IDM_LIVE_MODS_ON_PUBLIC_BETA, saved.m_UseLiveModsOnPublicBeta);

  const bool runningSteadily = m_Supervisor.IsRunningSteadily();
  // Ports can be tested only while the server is down and no other test is under way. The restart
  // buttons ask for more than a running server: it must be running steadily.
  controls.Enable(IDC_TEST_PORTS, !m_Supervisor.IsRunning() && !m_PortTestRunning);
  controls.Enable(IDC_RESTART, runningSteadily);
  controls.Enable(IDC_DELAYED_RESTART, runningSteadily);
  controls.SetIcon(IDC_DELAYED_RESTART,
                   m_Supervisor.IsDelayedRestartPending() ? IDI_HOURGLASS_PENDING : IDI_HOURGLASS);

  // Comes last, so a title change raised by the reload above is shown in this same pass.
  if (m_TitleNeedsRefresh) {
    controls.SetCaption(m_Parts.application.GetTitle());
    m_TitleNeedsRefresh = false;
  }
}

void MainWindow::ReloadSettings() {
  const RefreshOutcome outcome = m_Supervisor.Refresh(m_Values);
  // Only the documents that were read again are shown, so the controls of an unchanged file keep
  // what the operator has entered.
  ShowReloadedDocuments(outcome.reloaded);
  // Showing a document writes to the controls, so the values are read again before the save button
  // and the events are dealt with.
  ReadValues();
  // What was read is what the window shows now: the change detection and the supervisor's
  // inputs follow it at once.
  if (!outcome.reloaded.empty()) UpdateSaveButton();
  HandleSupervisorEvents();
}

void MainWindow::ShowReloadedDocuments(const std::vector<SettingsDocument>& documents) {
  SettingsView view = View();
  for (SettingsDocument document : documents) {
    switch (document) {
      case SettingsDocument::RootLauncher:
        break;  // the branch flags are menu check marks, set by the refresh
      case SettingsDocument::Launcher:
        view.ShowDocument(document, m_Settings);
        // Apart from a forced refresh, RefreshLogView leaves the editable tabs alone, so this call
        // is what brings a file's new text into its open tab.
        ShowSettingsTabIfSelected(kLauncherSettingsTab);
        break;
      case SettingsDocument::Engine:
        view.ShowDocument(document, m_Settings);
        // Follows ShowDocument: the adapter is chosen by the multihome address in the settings
        // record, looked up among the adapter addresses the window holds.
        view.SelectAdapterForAddress(m_Settings.Record().m_MultihomeIP, m_AdapterAddresses);
        ShowSettingsTabIfSelected(kEngineTab);
        break;
      case SettingsDocument::ServerSettings:
        view.ShowDocument(document, m_Settings);
        ShowSettingsTabIfSelected(kServerSettingsTab);
        break;
      case SettingsDocument::Game:
        view.ShowDocument(document, m_Settings);
        ShowSettingsTabIfSelected(kGameTab);
        break;
    }
  }
}

void MainWindow::ShowBranchChange() {
  Controls().SetTabCaption(IDC_LOG_TABS, kPlayersTab, m_Parts.log.PlayersCaption());
  SetTitleNeedsRefresh();
}

void MainWindow::UpdateVersionLine() {
  std::string text;
  // The first match decides. With an image found, revision 12 and snapshot 34 read "Server 12/34
  // (path)"; without one, stale version information is taken as an installation in progress, and
  // anything else as no server.
  if (m_Server.ServerImageFound()) {
    text = "Server " + m_Server.ServerRevision() + "/" + m_Server.ServerSnapshot() + " (" +
           m_Server.ServerProcessImagePath() + ")";
  } else if (m_Server.VersionInfoStale()) {
    text = "The Server is being installed or patched";
  } else {
    text = "No Server installed: Please click on the install button (located bottom right!)";
  }
  // Written only when the text differs, so a refresh with nothing new leaves the control
  // untouched.
  if (Controls().GetText(IDC_VERSION_LINE) != text) Controls().SetText(IDC_VERSION_LINE, text);
}

// ---- The log view ----

void MainWindow::RefreshLogView(bool force) {
  // The log is read whichever tab is open, because the player count in the tab caption depends on
  // it too.
  const LogRefresh refresh = m_Supervisor.ReadServerLog();
  if (refresh.playerCountChanged)
    Controls().SetTabCaption(IDC_LOG_TABS, kPlayersTab, m_Parts.log.PlayersCaption());
  // An INI file's tab may hold the operator's edits: it is shown afresh only when forced or when
  // its file was read again, never because the server's log grew.
  const bool editableTab = m_LogTab >= kFirstEditableTab && m_LogTab <= kLastEditableTab;
  // With tab 0 open, new log data redraws the view. With tab 7 open it does not, and the
  // operator's edits stay until the refresh is forced or the settings file is reloaded.
  if (force || (refresh.read && !editableTab)) ShowLogTab();
  HandleSupervisorEvents();
}

void MainWindow::ShowLogTab() {
  SetLogViewTooltip();
  std::string text;
  const int tab = m_LogTab;
  if (!m_Parts.log.GetTabText(tab, text)) {
    switch (tab) {
      case kSteamCmdTab:
        text = m_Parts.steamCmd.Output();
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
  const bool editable = tab >= kFirstEditableTab && tab <= kLastEditableTab;
  const bool atEnd = controls.IsLastLineVisible(IDC_LOG_VIEW);
  const int firstLine = controls.GetFirstVisibleLine(IDC_LOG_VIEW);
  // A log grows at its end: the view is given only the new lines. Giving it the whole text again
  // lays out and draws all of it, which for a long log costs far more than the lines added.
  const LogViewShown shown = m_LogViewShown;
  const bool sameTab = !editable && tab == shown.tab && text.size() >= shown.size;
  const std::uint64_t prefixHash = sameTab ? LogViewHash(std::string_view(text).substr(0, shown.size)) : 0;
  const std::string_view added = std::string_view(text).substr(sameTab ? shown.size : 0);
  m_LogViewShown = {editable ? -1 : tab, text.size(), sameTab ? LogViewHash(added, prefixHash) : LogViewHash(text)};
  if (sameTab && prefixHash == shown.hash && (shown.size == 0 || text[shown.size - 1] == '\n')) {
    if (added.empty()) return;  // nothing new: the view stays as it is
    controls.AppendText(IDC_LOG_VIEW, added);
    if (!atEnd) controls.ScrollToLine(IDC_LOG_VIEW, firstLine);
    return;
  }
  controls.SetText(IDC_LOG_VIEW, text);
  controls.SetReadOnly(IDC_LOG_VIEW, !editable);
  if (atEnd)
    controls.ScrollToEnd(IDC_LOG_VIEW);
  else
    controls.ScrollToLine(IDC_LOG_VIEW, firstLine);
}

std::uint64_t MainWindow::LogViewHash(std::string_view text, std::uint64_t hash) {
  // FNV-1a, 64 bits: a text's hash continues from its first part's.
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return hash;
}

void MainWindow::ShowSettingsTabIfSelected(int tab) {
  if (m_LogTab == tab) ShowLogTab();
}

void MainWindow::OnNotify(int id, int code, const void*) {
  if (OnSettingsNotify(id, code)) return;
  if (id != IDC_LOG_TABS || (code != kNotifySelectionChanged && code != kNotifyClick)) return;
  const int tab = Controls().GetTabSelection(IDC_LOG_TABS);
  // A click that changes the tab can bring both a click and a selection notice, and the second one
  // stops here. Clicking the open tab also does nothing, which keeps unsaved edits in an INI
  // file's tab from being overwritten. A negative index means no tab is selected.
  if (tab < 0 || tab == m_LogTab) return;
  m_LogTab = tab;
  ShowLogTab();
}

// ---- Commands ----

void MainWindow::OnCommand(int id, int code) {
  // The three helpers see every notification code and end the handling by returning true. What
  // remains concerns clicks, menu items and accelerators only.
  if (OnSettingsCommand(id, code)) return;
  if (OnWindowCommand(id, code)) return;
  if (OnUpdateCheckCommand(id, code)) return;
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
      (void)kv::ShowMessageBox(mb::kIconInformation, "Ostrova Hostwarden\n\n%s Edition\nVersion %s",
                               m_Parts.application.GetProductName(), m_Parts.application.GetVersion());
      break;
    default:
      break;
  }
}

void MainWindow::OnStartStopButton() {
  // The button is disabled while an update runs, the server stops or a launch is under way; a
  // click posted in that time would start a second run.
  if (!Controls().IsEnabled(IDC_START_STOP)) {
    kv::Log(IMPORTANT, e_Hostwarden, "Start/stop request ignored: the server is busy (%s)", m_Supervisor.StatusText());
    return;
  }
  ReadValues();
  // Polls now instead of using the state of the last second, since the answer decides whether this
  // click stops or starts the server.
  const bool running = m_Supervisor.PollNow(m_Values);
  HandleSupervisorEvents();
  if (running) {
    m_Supervisor.StopFromWindow(m_Values);
    HandleSupervisorEvents();
  } else {
    // The unsaved changes question belongs to the start path only; a stop goes straight to the
    // supervisor.
    StartAfterUnsavedChangesQuestion();
  }
}

void MainWindow::OnRestartButton() {
  ReadValues();
  const bool running = m_Supervisor.PollNow(m_Values);
  HandleSupervisorEvents();
  // The server turned out not to be running, so there is nothing to restart and no question is
  // asked.
  if (!running) return;
  if (kv::ShowMessageBox(mb::kYesNo | mb::kIconQuestion, "Are you sure you want to restart the Server?") !=
      mb::kAnswerYes)
    return;
  // Timers go on running while the question is open, so the values are read again instead of using
  // those from before it.
  ReadValues();
  m_Supervisor.RestartFromWindow(m_Values);
  HandleSupervisorEvents();
}

void MainWindow::OnDelayedRestartButton() {
  ReadValues();
  m_Supervisor.ToggleDelayedRestart(m_Values);
  HandleSupervisorEvents();
}

void MainWindow::OnSendMessageButton() {
  ReadValues();
  // A copy, so the text used in the steps below stays the same even if m_Values is read again on
  // the way.
  const std::string message = m_Values.userMessage;
  if (message.empty()) return;
  m_Supervisor.SendMessageToPlayers(message, m_Values);
  m_Settings.AddUserMessage(message);
  View().ShowUserMessages(m_Settings.Record());
}

bool MainWindow::OnAppMessage(unsigned message, std::uintptr_t, std::intptr_t) {
  switch (message) {
    case MESSAGE_LAUNCHER_LOG_CHANGED:
      // Acknowledged before the text is read. A line written after this raises a new notice; in
      // the reverse order, a line arriving between the read and the acknowledgement would stay
      // unseen until a later redraw.
      m_Parts.launcherLog.Acknowledge();
      if (m_LogTab == kLauncherLogTab) ShowLogTab();
      return true;
    case MESSAGE_COMPLETIONS:
      RunCompletions();
      return true;
    case MESSAGE_SHOW_MESSAGES:
      ShowPendingMessages();
      return true;
    default:
      return false;
  }
}

// ---- Files and the clipboard ----

bool MainWindow::ModListEditProc(const std::string& clipboardText, std::string& insert) {
  // Normalized in a copy: insert is assigned only on success, and a refused paste leaves it
  // untouched and returns false after the warning.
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
    // Compares the end of the path without regard to case, so "C:\Mods\ModList.TXT" is accepted.
    // Other files, and lists that cannot be read or normalized, are skipped without a message.
    if (!kv::EndsWithNoCase(path, "modlist.txt")) continue;
    std::string text;
    if (!kv::ReadWholeFile(path, text) ||
        !NormalizeModList(text, true, m_Installation.Layout().m_WorkshopAppId, &PathExistsOnDisk))
      continue;
    // The question shows the normalized list, not the file's raw text. It is asked for each list
    // dropped, so with several the last one confirmed stays in the control.
    if (kv::ShowMessageBox(mb::kYesNo | mb::kIconQuestion, "Are you sure you want to set '%s' as your new mod list",
                           text) == mb::kAnswerYes)
      Controls().SetText(IDC_MOD_LIST, text);
  }
}

void MainWindow::OnClose() {
  // While a close is pending, a further request offers only to cancel it. Any answer but Yes keeps
  // it pending.
  if (m_CloseWhenWorkDone) {
    // Closing waits for the backup already: the operator may take the close back.
    if (kv::ShowMessageBox(mb::kYesNo | mb::kIconQuestion,
                           "Hostwarden closes as soon as the backup of the game server is complete.\r\n\r\n"
                           "Do you want to keep Hostwarden open instead?") == mb::kAnswerYes) {
      m_CloseWhenWorkDone = false;
      kv::Log(IMPORTANT, e_Hostwarden, "Closing after the backup was cancelled");
    }
    return;
  }
  if (kv::ShowMessageBox(mb::kYesNo | mb::kIconQuestion, "Are you sure you want to close the Hostwarden?") !=
      mb::kAnswerYes)
    return;
  // Checked after the first question has been answered, so a backup that began while the box was
  // open is noticed.
  if (m_Supervisor.IsWorkRunning()) {
    // Ending the process now would leave a half-written backup behind.
    if (kv::ShowMessageBox(mb::kYesNo | mb::kIconQuestion,
                           "A backup of the game server is being written: closing now would leave it incomplete."
                           "\r\n\r\nClose Hostwarden as soon as the backup is complete?") == mb::kAnswerYes) {
      // Second() watches this flag and exits once no work is running. If the operator declines,
      // the window simply stays open.
      m_CloseWhenWorkDone = true;
      kv::Log(IMPORTANT, e_Hostwarden, "Hostwarden closes once the backup under way is complete");
    }
    return;
  }
  ExitProgram(0);
}

void MainWindow::ExitProgram(int code) {
  // A supplied exit function replaces the hard exit and may return, so callers must leave their
  // state consistent before calling this.
  if (m_Parts.exitProgram)
    m_Parts.exitProgram(code);
  else
    kv::HardExit(code);
}

}  // namespace hw
