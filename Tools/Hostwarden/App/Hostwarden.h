#pragma once
// The program's main object: the application, the sink of the "Launcher" log tab and the main
// window in one. Every part of the program keeps its state here as m_ members; only the main
// thread changes them unless a member says otherwise.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Core/Application.h"
#include "Core/Debug/Logger.h"
#include "Core/IO/IniFile.h"
#include "Tools/Hostwarden/Notices/NoticeState.h"
#include "Tools/Hostwarden/Notices/RestartState.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogState.h"
#include "Tools/Hostwarden/ServerControl/ServerProcessState.h"
#include "Tools/Hostwarden/Settings/SettingsRecord.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdState.h"
#include "Win32Toolbox/FriendlyDialog.h"
#include "Win32Toolbox/SystemTools.h"

class Hostwarden : public kv::Application,
                   public kv::LogAppender,
                   public kv::win32::FriendlyDialog,
                   public SettingsRecord,
                   public SteamCmdState,
                   public ServerProcessState,
                   public ServerLogState,
                   public RestartState {
 public:
  Hostwarden();
  ~Hostwarden() override;

  // kv::Application
  int Run(int argc, char** argv, char** environment) override;
  void RequestShutdown() override;
  int GetApplicationKind() const override { return 2; }
  std::string GetProductName() const override { return "Tarvok Veyl"; }
  std::string GetApplicationName() const override { return "Hostwarden"; }
  std::string GetVersion() const override { return "1.7.3"; }
  std::string GetTitle() const override;
  unsigned GetLogTargets() const override { return 2; }
  std::string GetLogFolder() const override { return m_BaseFolder + "Logs\\"; }
  kv::WindowHandle GetMainWindow() const override { return GetWindow(); }
  bool StartServer() override;
  void Shutdown() override;

  // kv::LogAppender: the "Launcher" log tab's text.
  void Write(const kv::LogEntry& entry, std::string_view line, kv::Logger& logger) override;
  int GetKind() const override { return kWindow; }

  // kv::win32::FriendlyDialog
  void Close() override;
  void OnInitWindow() override;
  void OnCommand(int id, int code) override;
  void OnTimer(unsigned id) override;
  void OnClose() override;
  bool OnAppMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

  // Command line (also used by tests).
  void ReadCommandLineOptions(int argc, char** argv);
  // "Hostwarden-" and the base folder with every backslash replaced by an underscore.
  std::string InstanceMutexName() const;

  // Installation layout.
  void ComputeLayout();
  void ReloadBranchSettings();

  // ---- Settings record and loading ----
  // The four per-installation documents; each re-reads its file only when it changed on disk and
  // then loads all of its fields into the record and the window. Callers that load several call
  // ReloadBranchSettings, ReloadLauncherSettings, ReloadEngineSettings, ReloadServerSettings,
  // ReloadGameSettings in this order.
  void ReloadLauncherSettings();
  void ReloadEngineSettings();
  void ReloadServerSettings();
  void ReloadGameSettings();
  // Rebuilds m_MapList and drop-down 1167 from `list`, dropping later entries of a name already
  // taken and the entry named `excludedName`.
  void RebuildMapList(const std::string& list, const std::string& excludedName);
  void AddUserMessage(const std::string& text);
  void RefreshUserMessageBox();
  void ShowAffinityMask(std::uint64_t mask);
  void SelectAdapterForAddress(const std::string& address);
  // Refills drop-down 1028 from m_AdapterAddresses.
  void ShowAdapterAddresses();
  // The window's values before any file is read: start-up values of the record, drop-down
  // contents, the built-in map list, time-picker formats and default times, and the check mark
  // of "Launch program on login". Called once when the window is created.
  void ShowStartupValues();
  // Hands the web page settings over to the status page: a changed password logs every visitor
  // out.
  void ApplyWebPageSettings();
  // Enables "Save Changes" when the window differs from the record. Placeholder until saving
  // and change detection exist: does nothing yet.
  void UpdateSaveButton();

  // Registry values of the current user.
  static constexpr const char* kRegistryKey = "Software\\Ostrova\\Hostwarden";
  static constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // Tooltips are shown unless the "Tooltips" value exists and is "0".
  bool ReadTooltipsSetting() const;
  bool WriteTooltipsSetting(bool shown);
  // "Hostwarden_" and the upper-case MD5 digits of m_ServerFolder: one log-on value per installation.
  std::string LaunchOnLoginValueName() const;
  bool IsLaunchOnLoginEnabled() const;
  // Writes the value with `commandLine` as its data, or removes it.
  bool SetLaunchOnLogin(bool enabled, const std::string& commandLine);

 private:
  void LoadSettingField(const SettingField& field, const kv::IniFile& ini);
  void LoadSettingField(std::string_view member, const kv::IniFile& ini);
  void ShowSettingsDocumentIfSelected(int tab, kv::IniFile& ini);

 public:
  // ---- end of settings record and loading ----

  // ---- Server process control and installation probes ----
  // Keeps `cachedPath` while it names an existing file; otherwise searches m_ServerFolder +
  // `subfolder` depth-first for `fileName` (wildcards allowed). True when a path is known.
  bool FindInstalledFile(std::string& cachedPath, const std::string& subfolder, const std::string& fileName);
  // Reads m_ServerRevision and m_ServerSnapshot from the installed engine library.
  bool ProbeServerVersion();
  // The status poll: finds the server process, reads its figures and (unless findOnly) applies
  // the window's priority and processor choices. True while the server runs.
  bool PollServerProcess(bool findOnly);
  void StartGameServer();
  void LaunchServerProcess();
  void StopGameServer();
  void RestartGameServer();
  // Bit n set when processor check box 1100 + n is ticked and enabled.
  std::uint64_t DesiredAffinityMask() const;
  // Hang detection on the open server process (once a second), and its reset.
  void CheckZombie(kv::win32::OpenedProcess& process);
  void ResetZombieCheck();

 private:
  // The known process when it still runs the server image, else the first one in a sweep.
  std::uint32_t FindServerProcess(std::uint32_t knownProcessId);
  void ApplyPriorityAndAffinity(kv::win32::OpenedProcess& process);
  std::string BuildServerParameters();

 public:
  // ---- end of server process control ----

  // ---- Notices: RCON, message templates, Discord ----
  // A message to the players over RCON (when enabled in the window) and then to Discord; an
  // empty message sends nothing. Any thread may call it: on the window's thread the controls
  // are read as they stand, on another thread the notice context last stored by
  // RefreshNoticeContext is used (the window is never touched from there). Text from outside
  // (a restart request file, Workshop names) goes into m_RestartReason and is sent as the
  // template "{reason}": it is inserted as plain text after the expansion, never expanded.
  bool BroadcastMessage(const std::string& message);
  bool BroadcastMessage(const std::string& message, const NoticeContext& context);
  std::string ExpandMessageTemplate(std::string_view text) const;
  std::string ExpandMessageTemplate(std::string_view text, const NoticeContext& context) const;
  // Posts the expanded message to the web hook of edit 1085 when Discord is enabled; true when
  // nothing had to be sent or the transfer went through (whatever the HTTP status).
  bool SendDiscordWebhookMessage(const std::string& message);
  bool SendDiscordWebhookMessage(const std::string& message, const NoticeContext& context);
  // The "Ready" message (or the built-in one) to Discord only; a non-empty extra line (outside
  // text) is appended after a CR LF as plain text.
  bool SendServerReadyMessage(const std::string& extraLine);
  bool SendServerReadyMessage(const std::string& extraLine, const NoticeContext& context);
  // The window's and the record's values now; window thread only.
  NoticeContext CaptureNoticeContext() const;
  // Stores CaptureNoticeContext() for notices sent from other threads. Window thread only (does
  // nothing elsewhere): for the window refresh to call; every notice sent from the window's
  // thread stores its context too.
  void RefreshNoticeContext();
  // On the window's thread CaptureNoticeContext() (which is also stored); on any other, the
  // stored context.
  NoticeContext CurrentNoticeContext() const;

  std::string m_LocalIP;     // address of the chosen network adapter entry
  std::string m_ExternalIP;  // the external address as last fetched; empty until then
  NoticeTimeouts m_NoticeTimeouts;

 private:
  bool PostToDiscord(const std::string& expandedMessage, const NoticeContext& context);
  std::uint64_t m_NoticeWindowThread = kv::sys::GetCurrentThreadId();
  mutable std::mutex m_NoticeContextLock;
  mutable NoticeContext m_NoticeContext;  // the last one taken on the window's thread

 public:
  // ---- end of notices ----

  // ---- Server log monitor, mod list, backups and scripts ----
  // Reads what the server added to its log since the last call (all of it when the log is new),
  // classifies the new lines, keeps the players, their count and the map name, and sets the log
  // view to the selected tab's text when something was read or `force` is set: kept at the end
  // when its last line was visible, else at the same first line.
  void RefreshLogView(bool force);
  // The tab strip 1166 under the log view: image list and the eleven tabs.
  void BuildLogTabs();
  // The log view's text for a tab, and whether the tab may be edited; false outside 0 to 10.
  bool GetLogTabText(int tab, std::string& text, bool& editable);
  // The server named itself ready in its log (while it runs): the ready notice goes out.
  void OnServerReady();
  // The tab strip's selection changes; other notifications are left alone.
  void OnNotify(int id, int code, const void* header) override;
  // A dropped "modlist.txt" becomes the mod list box's text once the operator agrees.
  void OnDropFiles(const std::vector<std::string>& paths) override;

  // Mod list. The Workshop item id named by a Steam Community address with "id=" or by a path in
  // the Workshop content folder; 0 when none.
  std::uint64_t GetWorkshopItemId(const std::string& entry) const;
  // Turns free text (ids, addresses, pak paths; separated by commas, semicolons or line ends)
  // into a comma-separated list. False when a piece cannot be understood; with `replace` and
  // success, `text` becomes the list.
  bool NormalizeModList(std::string& text, bool replace) const;
  // Writes "modlist.txt" from m_ModList; false means the server must not be started.
  bool WriteModListFile();
  // The paste filter of the mod list box: normalises the clipboard text or refuses the paste.
  bool ModListEditProc(const std::string& clipboardText, std::string& insert);

  // Backups and the user script; both read the window's current values.
  void BackupServerFiles();
  bool BackupMatchingFiles(const std::string& source, const std::string& destination, const std::string& pattern);
  bool FolderHoldsDatabase(const std::string& folder) const;
  void RunUserScript();
  // ---- end of server log monitor, mod list, backups ----

  // ---- SteamCMD runs ----
  // Starts an update run: SteamCMD (written or fetched first when steamcmd.exe is missing) runs a
  // launcher batch file in its own console window; waits 2 to 10 seconds for the SteamCMD
  // process. True when it was found, or when a run of this installation was already going on
  // (that one is followed: never two runs at once); false after a failure (message shown).
  bool RunSteamCMD();
  // Pieces of the parameter string: the install folder, the log-on, the app update (which
  // consumes m_ValidateFiles and unticks its check box) and the Workshop items of m_ModList.
  std::string GetForceInstallDirParameter() const;
  std::string GetSteamLoginParameters() const;
  std::string GetAppUpdateParameters();
  std::string GetWorkshopDownloadParameters(bool validate) const;
  // The whole parameter string, ending with " +quit"; consumes m_ValidateFiles.
  std::string BuildSteamCmdParameters();
  // The launcher batch file's text for a parameter string (CR LF line ends).
  std::string BuildSteamCmdBatch(const std::string& parameters) const;
  // Per tick while a run goes on: keeps the longest console screen seen in m_SteamCmdOutput.
  void CaptureSteamCmdOutput();

 private:
  // Writes steamcmd.exe from the embedded resource, or from the downloaded archive.
  bool ProvideSteamCmdExecutable();
  // Takes over a SteamCMD of this installation that still runs, or the still open console of
  // the last start; true when there is one.
  bool FollowRunningSteamCmd();

 public:
  // ---- end of SteamCMD runs ----

  // ---- Restart schedule ----
  // Recomputes m_NextRestartTime, m_SecondsToNextRestart, m_WarningTimes and
  // m_RestartStatusText from the window's restart controls (possibly not yet saved), the server's
  // uptime and a pending delayed restart. Part of the window refresh.
  void ComputeRestartSchedule();
  // The per-second step for a running server that is not stopping: the due restart, each warning
  // once in the second its time passes, or an early restart when nobody is connected.
  void RestartStep();
  // The largest of the three warning pickers' values, in whole seconds modulo a day.
  std::int64_t LongestWarningDelay() const;
  // A one-off restart after the longest warning delay and 10 seconds more.
  void RequestDelayedRestart();
  void AbortDelayedRestart();
  // The window refresh's duty: a pending delayed restart ends when the server is not running or
  // is stopping.
  void CancelDelayedRestartUnlessRunning();
  // The hourglass button: requests a delayed restart, or aborts the pending one, and tells the
  // players.
  void ToggleDelayedRestart();

 private:
  bool SendRestartNotice(const std::string& message);
  void RequestScheduledRestart();

 public:
  // ---- end of restart schedule ----

  // ---- Server life cycle and the window refresh ----
  // The per-second step after the status poll: shows the server's state (status text, start/stop
  // icon and its enabling) and carries pending requests forward one step: after-stop work,
  // update run, launch, auto-start. Does nothing while a script starts or a message box is open.
  void LifecycleTick();
  // The window refresh of timer 0 and after commands.
  void RefreshWindow();
  // The version line 1004, set only when its text changes.
  void UpdateVersionLine();
  // Handles a newly appeared "RequiresRestart.txt" once: tells the players and requests a
  // delayed restart.
  void CheckRequiresRestart();
  // The status bar: for now the server's status line alone, with the restart countdown and the
  // hang note ("%s (%s) - %s"); set only when it changes.
  void RefreshStatusBar();
  std::string StatusLine() const;
  // The start/stop, Restart and Send buttons and the status page's restart.
  void OnStartStopButton();
  void OnRestartButton();
  void OnSendMessageButton();
  void OnRemoteRestart();

  std::uint32_t m_StatusAnimation = 0;  // busy-animation step of the start/stop button
  bool m_RequiresRestartSeen = false;   // the current restart request file has been handled
  std::string m_RequiresRestartText;    // and its text
  // A launch was handed to the system and its process has not been found yet: until this time
  // (100-ns UTC) the server counts as launching, not stopped, so auto-start does not launch it
  // a second time. 0 = no launch in flight.
  std::uint64_t m_LaunchInFlightUntil = 0;
  static constexpr unsigned kLaunchGraceSeconds = 60;
  // The log named the server ready while its launch was still in flight (the poll had not found
  // the process yet): the ready notice goes out when the process is found.
  bool m_ReadyNoticePending = false;
  // ---- end of server life cycle ----

  // The launcher log text, safe to read from any thread.
  std::string GetLauncherLogText() const;
  static constexpr std::size_t kLauncherLogLimit = 1 << 20;  // bytes kept for the log tab

  // Private window messages.
  static constexpr unsigned MESSAGE_RESTART_SERVER = kAppMessageBase + 2;
  static constexpr unsigned MESSAGE_LAUNCHER_LOG_CHANGED = kAppMessageBase + 3;

  // Command-line values (0 / empty: not given).
  std::uint32_t m_CommandLineServerAppId = 0;
  std::uint32_t m_CommandLineClientAppId = 0;
  std::string m_CommandLineGameFolder;

  // Start-up state.
  kv::sys::NamedMutex m_InstanceMutex;
  std::uint64_t m_SystemAffinityMask = 0;
  std::uint64_t m_ProcessAffinityMask = 0;

  // Installation layout and identity.
  std::string m_BaseFolder;
  bool m_UsePublicBetaBranch = false;
  bool m_UseLiveModsOnPublicBeta = false;
  std::uint32_t m_ServerAppId = 0;
  std::uint32_t m_ClientAppId = 0;
  std::uint32_t m_WorkshopAppId = 0;
  std::string m_GameFolder;
  std::string m_ServerFolder;
  std::string m_ServerExePath;
  std::string m_ServerProcessImagePath;
  std::string m_SavedFolder;
  std::string m_RequiresRestartPath;
  std::string m_ServerLogPath;
  kv::IniFile m_EngineIni;
  kv::IniFile m_ServerSettingsIni;
  kv::IniFile m_GameIni;
  kv::IniFile m_LauncherIni;
  kv::IniFile m_RootLauncherIni;
  std::string m_SteamCmdPath;
  std::string m_SteamCmdBatchPath;
  std::string m_HtmlFolder;
  std::string m_ModsFolder;
  std::string m_ModListPath;
  std::string m_WorkshopFolder;
  std::string m_WorkshopManifestPath;
  std::string m_WorkshopContentFolder;
  std::string m_EngineDllPath;
  std::string m_ServerRevision;
  std::string m_ServerSnapshot;
  bool m_VersionInfoStale = false;
  std::string m_RunningMapName;
  bool m_TitleNeedsRefresh = false;

  // Notices.
  std::string m_RestartReason;  // the "{reason}" placeholder's text

  // Main window.
  std::atomic<int> m_LogTab{0};  // read by the log writer thread too

 private:
  void StartWindowTimers();
  void ShowLauncherLogIfSelected();

  mutable std::mutex m_LauncherLogLock;
  std::string m_LauncherLogText;
  std::atomic<bool> m_LauncherLogRefreshPosted{false};
  bool m_TimersRunning = false;
};
