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
#include "Tools/Hostwarden/ServerProcessState.h"
#include "Tools/Hostwarden/SettingsRecord.h"
#include "Win32Toolbox/Common/FriendlyDialog.h"

class Hostwarden : public kv::Application,
                   public kv::LogAppender,
                   public kv::win32::FriendlyDialog,
                   public SettingsRecord,
                   public ServerProcessState {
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
  // ---- end of settings record and loading ----

  // ---- Server process control and installation probes ----
  // ---- end of server process control ----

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
  std::uint32_t m_ServerProcessId = 0;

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
