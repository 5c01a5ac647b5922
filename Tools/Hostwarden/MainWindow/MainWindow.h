#pragma once
// The main window shows and forwards. Its timers give the supervisor its cycle (every second, and
// the five-second refresh); it reads its controls once per cycle into WindowValues (through the
// settings table), hands them to the supervisor, and shows what the supervisor decided: the
// start/stop button, the status bar, the version line, the log view, the settings files read
// again. What the operator does becomes the supervisor's operations; the questions before them
// are the window's. Messages for the operator are shown one at a time, outside the cycle: a box
// that only informs never holds the server's life cycle.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Threads/Worker.h"
#include "Tools/Hostwarden/Installation/Installation.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogMonitor.h"
#include "Tools/Hostwarden/MainWindow/LauncherLog.h"
#include "Tools/Hostwarden/MainWindow/SettingsView.h"
#include "Tools/Hostwarden/MainWindow/StatusIcons.h"
#include "Tools/Hostwarden/MainWindow/StatusBar.h"
#include "Tools/Hostwarden/Network/NetworkJobs.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/Settings/Settings.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdRunner.h"
#include "Tools/Hostwarden/Supervisor/Supervisor.h"
#include "Win32Toolbox/Desktop.h"
#include "Win32Toolbox/FriendlyDialog.h"

namespace hw {

// The subsystems the window binds, all owned by the program's composition.
struct MainWindowParts {
  const kv::Application& application;  // the title
  Supervisor& supervisor;
  Installation& installation;
  Settings& settings;
  // What the window shows of the subsystems (the supervisor decides; these are read).
  const ServerProcess& server;
  const SteamCmdRunner& steamCmd;
  const ServerLogMonitor& log;
  const RestartScheduler& scheduler;
  LauncherLog& launcherLog;
  std::shared_ptr<kv::CompletionQueue> completions;
  // The clipboard, pickers, Explorer, browser, adapters and registry (null: the system's).
  kv::win32::DesktopApi* desktop = nullptr;
  // Ends the program at once when the operator closes it (empty: kv::HardExit).
  std::function<void(int code)> exitProgram;
  // The external address fetch and the port test (null: neither runs).
  NetworkJobs* network = nullptr;
};

class MainWindow final : public kv::win32::FriendlyDialog {
 public:
  explicit MainWindow(const MainWindowParts& parts);
  ~MainWindow() override;

  // kv::win32::FriendlyDialog
  void Close() override;
  void OnInitWindow() override;
  void OnCommand(int id, int code) override;
  void OnNotify(int id, int code, const void* header) override;
  void OnTimer(unsigned id) override;
  void OnDropFiles(const std::vector<std::string>& paths) override;
  void OnClose() override;
  bool OnAppMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

  // Timer 1: the supervisor's second, then the start/stop button and the status bar.
  void Second();
  // Timer 0 and after commands.
  void RefreshWindow();
  // Applies what the workers finished (the completion message), then what it led to.
  void RunCompletions();
  // Shows the messages for the operator that wait, one box at a time.
  void ShowPendingMessages();

  // Buttons.
  void OnStartStopButton();
  void OnRestartButton();
  void OnSendMessageButton();
  void OnDelayedRestartButton();

  // The log view: reads the server's log and shows the selected tab's text when something was
  // read or `force` is set (kept at the end when its last line was visible, else in place).
  void RefreshLogView(bool force);
  void UpdateVersionLine();
  std::string StatusLine() const;
  void RefreshStatusBar();
  // The window's values as the last tick read them.
  const WindowValues& Values() const { return m_Values; }
  // Closing waits for the backup under way; true while it does.
  bool IsClosePending() const { return m_CloseWhenWorkDone; }
  // The change-detection pass (SaveCommands.cpp): the background check's period from its
  // picker, the window's values read and compared with the record, the status icons, the raw
  // port following the game port; enables "Save Changes" exactly when the window differs from
  // the record.
  void UpdateSaveButton();

  // Saving and the branch commands (SaveCommands.cpp).
  // "Save Changes": true when all five documents were written. A save with redeploy reasons
  // tells the operator and Discord and restarts the server.
  bool SaveIniFiles();
  void OnSaveButton();
  // The start button while the server does not run: asks first when the window holds unsaved
  // changes (save and start, start without saving, or nothing).
  void StartAfterUnsavedChangesQuestion();
  void SwitchBranch();
  void ToggleLiveModsOnPublicBeta();
  void ReplicateSettings();
  // Ctrl+S in the log view: saves the INI file its tab shows (no other tab).
  void SaveEditedIniFile();
  // ---- Update checks (UpdateCheckCommands.cpp) ----
  // Timer 2: starts the background update check when the supervisor finds it due.
  void OnBackgroundCheckTimer();
  // The check button: a check of the server and the mod list as shown, its report in a box when
  // it is done. The button is disabled while any check runs.
  void OnCheckForUpdatesButton();
  bool OnUpdateCheckCommand(int id, int code);
  // Change notifications of the settings' controls and the saving commands; true when handled.
  bool OnSettingsCommand(int id, int code);
  bool OnSettingsNotify(int id, int code);
  // ---- The window's own commands (WindowCommands.cpp) ----
  // The copy buttons, the version line, the folder buttons and pickers, the map removal, the
  // adapter list and its buttons, and the menu items "Launch program on login", "Documentation
  // and Support forum thread" and "Show Tooltips". True when the command was one of them.
  bool OnWindowCommand(int id, int code);
  // At creation: the log view's Ctrl keys, the anchors and size limits, the placeholder texts.
  void PrepareControls();
  void OnVersionLineClick();
  void CopyServerInformation();
  // Removes the map shown in the map drop-down from the map list.
  void RemoveShownMap();
  void CopySelectedMapIntoEdit();
  void BrowseBackupFolder();
  void BrowseScriptFile();
  // "Select": the chosen adapter address becomes the multihome address.
  void UseSelectedAdapterForMultihome();
  void OnAdapterSelected();
  // The adapter list afresh, the drop-down refilled, the chosen entry applied.
  void RefreshNetworkInformation();
  void FillAdapterSelector();
  // m_LocalIP and m_LocalMAC from the chosen entry, shown with the external address.
  void ApplyAdapterSelection(bool fetchExternalAddress);
  // ---- The network diagnostics (NetworkCommands.cpp) ----
  // Asks for the external address through m_LocalIP (off the window's thread); the answer is
  // applied by ApplyFetchedExternalAddress.
  void CheckExternalIp();
  // A fetched address (nothing: the fetch failed or the answer was refused) replaces the one
  // shown when it differs; the supervisor's notices take it, and a change while the server runs
  // goes to Discord with the ready notice.
  void ApplyFetchedExternalAddress(const std::optional<std::string>& fetched);
  // "Test Port Accessibility": the ports as the window shows them, tested off the window's
  // thread; the button stays disabled until the test's report is shown.
  void TestPortAccessibility();
  // The five port indicators from m_PortTestResults.
  void UpdatePortIndicators();
  void FinishPortTest(const PortTestOutcome& outcome);
  // The port-check service's base address: the root file's option, else the build's default.
  std::string PortCheckServiceBase() const;
  void ToggleLaunchOnLogin();
  void OpenSupportPage();
  // Tooltips: every control's text registered, or every tooltip removed, as the registry says;
  // the menu item shows the state read.
  void ApplyTooltips();
  void ToggleTooltips();
  // The log view's tooltip for the selected tab (none while tooltips are off).
  void SetLogViewTooltip();
  bool TooltipsShown() const { return m_TooltipsShown; }
  // The status icons for the values the window shows (StatusIcons.h); only changed icons are set.
  void ShowStatusIcons();
  // Ctrl and a letter in the log view; true when handled.
  bool OnLogViewKey(char letter);

  // Private window messages.
  static constexpr unsigned MESSAGE_LAUNCHER_LOG_CHANGED = kAppMessageBase + 3;
  static constexpr unsigned MESSAGE_COMPLETIONS = kAppMessageBase + 4;
  static constexpr unsigned MESSAGE_SHOW_MESSAGES = kAppMessageBase + 6;

  // Tabs of the log view.
  static constexpr int kServerLogTab = 0;
  static constexpr int kPlayersTab = 2;
  static constexpr int kSteamCmdTab = 5;
  static constexpr int kEngineTab = 6;
  static constexpr int kServerSettingsTab = 7;
  static constexpr int kGameTab = 8;
  static constexpr int kLauncherSettingsTab = 9;
  static constexpr int kLauncherLogTab = 10;

  // Timers of the window.
  static constexpr unsigned kBackgroundCheckTimer = 2;
  // Change notifications of the controls (the common controls' codes).
  static constexpr int kEditChanged = 0x300;               // EN_CHANGE
  static constexpr int kSelectionChanged = 1;              // CBN_SELCHANGE
  static constexpr int kEditTextChanged = 5;               // CBN_EDITCHANGE
  static constexpr int kTimePickerChanged = -759;          // DTN_DATETIMECHANGE

  unsigned m_BackgroundCheckPeriod = 0;  // milliseconds of timer 2; 0 while it is stopped

  int m_LogTab = kServerLogTab;
  // What the log view was last given, to add only what is new to a log that grew at its end:
  // the tab (-1 for an editable one, always given whole), the text's length and its hash.
  struct LogViewShown {
    int tab = -1;
    std::size_t size = 0;
    std::uint64_t hash = 0;
  };
  LogViewShown m_LogViewShown;
  std::vector<std::string> m_AdapterAddresses;  // the adapter drop-down's entries, in order
  std::string m_ExternalIP;  // the external address as last fetched; empty until then
  std::string m_LocalIP;     // the chosen adapter entry's address
  std::string m_LocalMAC;    // the hardware address of the chosen entry's adapter
  std::vector<kv::win32::AdapterInfo> m_AdapterList;  // as last listed
  int m_SelectedAdapterEntry = 0;  // the chosen entry, counting every address of every adapter
  PortTestResults m_PortTestResults{};  // the port test fills them; all "not tested" until then
  bool m_PortTestRunning = false;       // while set, the raw port does not follow the game port

 private:
  void StartWindowTimers();
  // Reads the window's values into m_Values when a control may have changed since the last read;
  // `fresh` reads them whatever the controls say (a save or a start takes exactly what is shown).
  void ReadValues(bool fresh = false);
  void ApplyLifecycleView(const LifecycleView& view);
  // Shows what the supervisor asked for since it was last asked.
  void HandleSupervisorEvents();
  void ShowUpdateCheckEvents(const SupervisorEvents& events);
  // The documents the supervisor read again, shown (and their tab, if it is the one shown).
  void ShowReloadedDocuments(const std::vector<SettingsDocument>& documents);
  // Settings files edited outside the program: read again where they changed, and shown.
  void ReloadSettings();
  void ShowBranchChange();
  void ShowLogTab();
  static std::uint64_t LogViewHash(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ull);
  void ShowSettingsTabIfSelected(int tab);
  void ComputeRestartSchedule();
  void StartFromButton();
  void RefreshBackgroundCheckTimer();
  void ShowSavedSettings();
  ChangeCheckInputs ChangeInputs() const;
  bool ModListEditProc(const std::string& clipboardText, std::string& insert);
  void SetTitleNeedsRefresh() { m_TitleNeedsRefresh = true; }
  void ExitProgram(int code);
  // The settings bound to this window's controls.
  SettingsView View() { return SettingsView(Controls(), m_Settings); }
  kv::win32::DesktopApi& Desktop();
  void CopyControlText(int id);

  MainWindowParts m_Parts;
  Supervisor& m_Supervisor;
  Installation& m_Installation;
  Settings& m_Settings;
  const ServerProcess& m_Server;
  WindowValues m_Values;
  bool m_TitleNeedsRefresh = false;
  bool m_TimersRunning = false;
  bool m_InChangePass = false;
  // Messages for the operator waiting to be shown, and whether a box of them is on the screen.
  std::deque<OperatorMessage> m_PendingMessages;
  bool m_ShowingMessage = false;
  // The first lines of the operator's update check report, taken when the button was pressed.
  std::string m_UpdateReportHeader;
  // The operator closed the window while a backup was written: it closes once the work is done.
  bool m_CloseWhenWorkDone = false;
  bool m_TooltipsShown = true;
  StatusBar m_StatusBar;
  // The change count of the controls when the values were last read.
  const kv::win32::DialogControls* m_ValuesReadFrom = nullptr;
  std::uint64_t m_ValuesReadAt = 0;
};

}  // namespace hw
