#pragma once
// The program: the application sequence (command line, log file, start-up checks, the window,
// the message loop) and the wiring of the subsystems, which own their state. The window's thread
// owns every subsystem; blocking work goes to the workers (one for the server's life cycle:
// SteamCMD, scripts, backups; one for the notices to the players; one for the update checks),
// whose results come back to the window's thread. Other threads read the status snapshot and
// post operations to the window.

#include <cstdint>
#include <memory>
#include <string>

#include "Core/Application.h"
#include "Core/Threads/Worker.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Status/StatusSnapshot.h"
#include "Tools/Hostwarden/Installation/Installation.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogMonitor.h"
#include "Tools/Hostwarden/MainWindow/LauncherLog.h"
#include "Tools/Hostwarden/MainWindow/MainWindow.h"
#include "Tools/Hostwarden/Network/NetworkJobs.h"
#include "Tools/Hostwarden/Notices/Notifier.h"
#include "Tools/Hostwarden/Notices/RestartScheduler.h"
#include "Tools/Hostwarden/ServerControl/Lifecycle.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/Settings/Settings.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdRunner.h"
#include "Tools/Hostwarden/Supervisor/Supervisor.h"
#include "Tools/Hostwarden/Updates/UpdateChecker.h"
#include "Tools/Hostwarden/WebStatus/HttpServer.h"
#include "Win32Toolbox/ProcessTools.h"
#include "Win32Toolbox/SystemTools.h"

class Hostwarden : public kv::Application, private hw::WebPageSettingsListener {
 public:
  // The operating system's seams; tests hand in their own.
  struct Seams {
    kv::win32::ProcessApi& process = kv::win32::SystemProcessApi();
    hw::SteamCmdSystem& steamCmd = hw::SystemSteamCmd();
    const kv::Clock& clock = kv::SystemClock();
    hw::UpdateCheckSystem& updates = hw::SystemUpdateCheck();
  };

  Hostwarden();
  explicit Hostwarden(const Seams& seams);
  ~Hostwarden() override;

  // kv::Application
  int Run(int argc, char** argv, char** environment) override;
  void RequestShutdown() override;
  int GetApplicationKind() const override { return 2; }
  std::string GetProductName() const override { return "Tarvok Veyl"; }
  std::string GetApplicationName() const override { return "Hostwarden"; }
  std::string GetVersion() const override;  // the project's version
  std::string GetTitle() const override;
  unsigned GetLogTargets() const override { return 2; }
  std::string GetLogFolder() const override { return m_BaseFolder + "Logs\\"; }
  kv::WindowHandle GetMainWindow() const override { return m_Window.GetWindow(); }
  bool StartServer() override;
  void Shutdown() override;

  // Command line (also used by tests).
  void ReadCommandLineOptions(int argc, char** argv);
  // "Hostwarden-" and the base folder with every backslash replaced by an underscore.
  std::string InstanceMutexName() const;

  // Command-line values (0 / empty: not given).
  std::uint32_t m_CommandLineServerAppId = 0;
  std::uint32_t m_CommandLineClientAppId = 0;
  std::string m_CommandLineGameFolder;
  std::string m_BaseFolder;  // absolute, with a trailing backslash, once the options are read

  // The subsystems, in the order they are built.
  hw::Installation& GetInstallation() { return m_Installation; }
  hw::Settings& GetSettings() { return m_Settings; }
  hw::ServerProcess& GetServer() { return m_Server; }
  hw::ServerLogMonitor& GetLog() { return m_Log; }
  hw::MainWindow& GetWindow() { return m_Window; }
  hw::Supervisor& GetSupervisor() { return m_Supervisor; }
  hw::StatusBoard& GetStatusBoard() { return m_StatusBoard; }
  HttpServer& GetWebServer() { return m_Web; }

 private:
  // hw::WebPageSettingsListener: the web page settings handed to the status page.
  void ApplyWebPageSettings(bool enabled, int port, const std::string& password) override;
  void ApplyLauncherOptions(const hw::LauncherOptions& options) override;

  Seams m_Seams;
  kv::sys::NamedMutex m_InstanceMutex;
  std::uint64_t m_SystemAffinityMask = 0;
  std::uint64_t m_ProcessAffinityMask = 0;

  std::shared_ptr<kv::CompletionQueue> m_Completions = std::make_shared<kv::CompletionQueue>();
  kv::ThreadWorker m_TaskWorker{m_Completions, "Lifecycle Worker"};
  kv::ThreadWorker m_NoticeWorker{m_Completions, "Notice Worker"};
  // The update checks run on a worker of their own: a check may take minutes.
  kv::ThreadWorker m_UpdateWorker{m_Completions, "Mod Update Checking Thread"};
  hw::UpdateChecker m_UpdateChecker;
  // The network diagnostics: the external address fetch and the port test, each on its own
  // worker.
  kv::ThreadWorker m_AddressWorker{m_Completions, "Address Worker"};
  kv::ThreadWorker m_PortTestWorker{m_Completions, "Port Test Worker"};
  hw::NetworkJobs m_Network{m_AddressWorker, m_PortTestWorker, m_Completions};
  hw::Installation m_Installation;
  hw::Settings m_Settings;
  hw::ServerProcess m_Server;
  hw::SteamCmdRunner m_SteamCmd;
  hw::ServerLogMonitor m_Log;
  hw::Notifier m_Notifier;
  hw::RestartScheduler m_Scheduler;
  hw::Lifecycle m_Lifecycle;
  hw::LauncherLog m_LauncherLog;
  hw::StatusBoard m_StatusBoard;
  hw::Supervisor m_Supervisor;
  hw::MainWindow m_Window;
  // The status page: reads the board, posts operations to the supervisor. Stopped before the
  // window, the supervisor and the board go.
  HttpServer m_Web;
  bool m_SocketLibraryStarted = false;
};
