// The program's application sequence and the wiring of its subsystems.
#include "Tools/Hostwarden/App/Hostwarden.h"

#include "Core/Net/Socket.h"

#include <cstdlib>
#include <cstring>

#include "Core/Debug/Logger.h"
#include "Core/String/StringTools.h"
#include "Core/System.h"
#include "HostwardenVersion.h"
#include "Win32Toolbox/ConsoleLaunch.h"
#include "Win32Toolbox/MessageBox.h"

using kv::CODEERROR;
using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace {

// The status page shows the program's version until the first snapshot names it.
WebStatusOptions ProgramWebOptions() {
  WebStatusOptions options;
  options.version = HW_VERSION;
  return options;
}

}  // namespace

// Seams{} takes its default member values, which refer to the real operating system, so the
// program and the tests go through one and the same construction.
Hostwarden::Hostwarden() : Hostwarden(Seams{}) {}

// Members are built in the order of their declaration in the header, not in the order of this
// list. A part that takes another by reference must therefore be declared after it: the supervisor
// after the lifecycle and the status board, the window after the supervisor, the web server last.
// Destruction runs the other way round. The base folder set here is the default, worked out from
// the program's path and the working folder; -basefolder replaces it later.
Hostwarden::Hostwarden(const Seams& seams)
    : m_BaseFolder(hw::AbsoluteBaseFolder("", kv::sys::GetExecutablePath(), kv::sys::GetCurrentFolder())),
      m_Seams(seams),
      m_UpdateChecker(m_UpdateWorker, seams.updates, seams.clock),
      m_Server(seams.process, seams.clock, m_Installation.Layout()),
      m_SteamCmd(seams.steamCmd, m_TaskWorker, seams.clock, m_Installation.Layout()),
      m_Log(m_Installation.Layout()),
      m_Notifier(m_NoticeWorker, seams.clock),
      m_Lifecycle(m_Server, m_SteamCmd, m_Log, m_Notifier, m_Scheduler, m_TaskWorker, seams.process, seams.clock,
                  m_Installation.Layout()),
      m_Supervisor(hw::SupervisorParts{GetVersion(), m_Installation, m_Settings, m_Server, m_SteamCmd, m_Log,
                                       m_Scheduler, m_Lifecycle, m_StatusBoard, m_Completions, seams.clock, this,
                                       kv::IsQuestionOpen}),
      m_Window(hw::MainWindowParts{*this, m_Supervisor, m_Installation, m_Settings, m_Server, m_SteamCmd, m_Log,
                                   m_Scheduler, m_LauncherLog, m_Completions, nullptr, {}, &m_Network}),
      m_Web(m_StatusBoard, m_Supervisor,
            [](int id, std::string& bytes) { return kv::win32::LoadRawDataResource(id, bytes); },
            ProgramWebOptions()) {
  m_Supervisor.SetUpdateChecker(&m_UpdateChecker);
}

// The constructor calls this while members are still being built, so it must not read any of them;
// the constant is all it uses.
std::string Hostwarden::GetVersion() const { return HW_VERSION; }

// Repeats two steps of Shutdown, for an object that is destroyed without it. The log sink is a
// member, so the logger has to let go of it before it disappears.
Hostwarden::~Hostwarden() {
  m_Web.Stop();
  kv::RemoveAppender(&m_LauncherLog);
}

void Hostwarden::ReadCommandLineOptions(int argc, char** argv) {
  // The bound i + 1 leaves out an option in last place, which has no value, and keeps every argv[i
  // + 1] below inside the array.
  for (int i = 0; i + 1 < argc; ++i) {
    const char* option = argv[i];
    if (!option || option[0] != '-') continue;
    const std::string value = argv[i + 1] ? argv[i + 1] : "";
    if (std::strcmp(option, "-steamid") == 0) {
      // Text that is not a number gives 0, which counts as not given.
      const int id = std::atoi(value.c_str());
      m_CommandLineServerAppId = static_cast<std::uint32_t>(id);
      kv::Log(IMPORTANT, e_Hostwarden, "Using command line option: -steamid %d", id);
    } else if (std::strcmp(option, "-steamidclient") == 0) {
      const int id = std::atoi(value.c_str());
      m_CommandLineClientAppId = static_cast<std::uint32_t>(id);
      kv::Log(IMPORTANT, e_Hostwarden, "Using command line option: -steamidclient %d", id);
    } else if (std::strcmp(option, "-gamefolder") == 0) {
      m_CommandLineGameFolder = kv::Trim(value, " \t\r\n\\/");
      kv::Log(IMPORTANT, e_Hostwarden, "Using command line option: -gamefolder %s", m_CommandLineGameFolder);
    } else if (std::strcmp(option, "-basefolder") == 0) {
      // A relative folder is taken from the working folder, once, here.
      m_BaseFolder = hw::AbsoluteBaseFolder(value.empty() ? std::string("\\") : value, kv::sys::GetExecutablePath(),
                                            kv::sys::GetCurrentFolder());
      kv::Log(IMPORTANT, e_Hostwarden, "Using command line option: -basefolder %s", m_BaseFolder);
    } else {
      // Only this one argument is passed over, so in "-x -steamid 5" the id 5 is still read.
      continue;
    }
    ++i;  // the value is not examined as an option
  }
}

int Hostwarden::Run(int argc, char** argv, char** environment) {
  // The options come first because GetLogFolder and StartServer build on the base folder, and the
  // base class takes over from here.
  ReadCommandLineOptions(argc, argv);
  return kv::Application::Run(argc, argv, environment);
}

// Windows reserves the backslash in the names of kernel objects for prefixes such as "Global\", so
// a folder path cannot be used as it stands. "D:\Tarvok\" gives "Hostwarden-D:_Tarvok_".
std::string Hostwarden::InstanceMutexName() const {
  std::string name = "Hostwarden-" + m_BaseFolder;
  for (char& c : name)
    if (c == '\\') c = '_';
  return name;
}

void Hostwarden::RequestShutdown() { kv::Log(IMPORTANT, e_Hostwarden, "Hostwarden shutdown initiated"); }

// The map and the process id appear only together, once both are known; the branch is always
// added. Process 4321 on the map "Isle" of the live branch adds " - Isle - (PID:4321) - Live".
std::string Hostwarden::GetTitle() const {
  std::string title = kv::Application::GetTitle();
  if (m_Server.ServerProcessId() != 0 && !m_Log.RunningMapName().empty())
    title += fmt::sprintf(" - %s - (PID:%u)", m_Log.RunningMapName(), m_Server.ServerProcessId());
  title += m_Installation.Layout().m_UsePublicBetaBranch ? " - Public Beta" : " - Live";
  return title;
}

void Hostwarden::ApplyWebPageSettings(bool enabled, int port, const std::string& password) {
  m_Web.ApplyWebPageSettings(enabled, port, password);
}

// Hours and days are widened to 64 bits before they are multiplied into seconds: 12 hours give
// 43200, 30 days give 2592000.
void Hostwarden::ApplyLauncherOptions(const hw::LauncherOptions& options) {
  WebPageOptions web;
  web.sessionIdleSeconds = std::uint64_t{options.webSessionIdleHours} * 3600;
  web.sessionLifetimeSeconds = std::uint64_t{options.webSessionLifetimeDays} * 86400;
  web.allowedHostNames = SplitHostNames(options.webAllowedHostNames);
  m_Web.ApplyWebPageOptions(web);
}

// Covers the whole session: it returns true only after the message loop has ended, and false when
// a check stops the start. Trouble with the processor masks, the socket library or the web server
// is logged and the start goes on. Once the mutex is obtained, each way out has to close it.
bool Hostwarden::StartServer() {
  // The window's log sink, then the first line.
  kv::AddAppender(&m_LauncherLog);
  kv::Log(IMPORTANT, e_Hostwarden, "Hostwarden Started");

  // Processor masks.
  if (!kv::sys::GetAffinityMasks(m_ProcessAffinityMask, m_SystemAffinityMask))
    kv::Log(CODEERROR, e_Hostwarden, "Failed reading the processor masks");
  m_Settings.SetSystemAffinityMask(m_SystemAffinityMask);

  // Branch choice and installation layout.
  hw::LayoutInputs inputs;
  inputs.baseFolder = m_BaseFolder;
  inputs.commandLineServerAppId = m_CommandLineServerAppId;
  inputs.commandLineClientAppId = m_CommandLineClientAppId;
  inputs.commandLineGameFolder = m_CommandLineGameFolder;
  // The steps up to SetConfigFolder depend on each other: the settings give the branch, the branch
  // is an input of the layout, and the layout gives the settings their configuration folder.
  // Calling SetConfigFolder any earlier would hand over a folder from a layout that does not know
  // the branch yet.
  m_Settings.SetRootFolder(m_BaseFolder);
  (void)m_Settings.ReloadBranchSettings();
  ApplyLauncherOptions(m_Settings.Options());
  inputs.usePublicBetaBranch = m_Settings.Record().m_UsePublicBetaBranch;
  inputs.useLiveModsOnPublicBeta = m_Settings.Record().m_UseLiveModsOnPublicBeta;
  m_Installation.SetInputs(inputs);
  m_Settings.SetConfigFolder(m_Installation.Layout().m_ConfigFolder);

  // The socket library for the whole run: the status page listens, RCON connects.
  m_SocketLibraryStarted = kv::net::SocketLibraryStartup(2, 2);
  if (!m_SocketLibraryStarted) kv::Log(CODEERROR, e_Hostwarden, "Failed initializing the socket library");

  // The status page's folders and listening thread (it listens once the settings enable it).
  if (!m_Web.StartListening(m_BaseFolder, m_Installation.Layout().m_HtmlFolder))
    kv::Log(CODEERROR, e_Hostwarden, "Failed starting the web server's listening thread");

  // One Hostwarden per installation.
  const std::string mutexName = InstanceMutexName();
  std::uint32_t error = 0;
  if (!m_InstanceMutex.Create(mutexName, error)) {
    kv::Log(CODEERROR, e_Hostwarden, "%s already exists (another Hostwarden is already running for this installation)",
            mutexName);
    (void)kv::ShowMessageBox(kv::sys::mb::kIconError,
                             "There's already a Hostwarden running for this Game Server Installation location.\r\n"
                             "The program will now quit.");
    // Nothing to close on this way out, since the mutex was not obtained.
    return false;
  }

  // A game server of another installation cannot be managed from here; one of this installation
  // is adopted.
  (void)m_Supervisor.FindServer();
  const std::string otherServer = m_Server.FindServerOfAnotherInstallation();
  if (!otherServer.empty()) {
    (void)kv::ShowMessageBox(kv::sys::mb::kIconWarning,
                             "A dedicated server is running from an unexpected location.\r\n\r\nExpected:\r\n%s...\r\n\r\n"
                             "But found instead:\r\n%s\r\n\r\nYou cannot use the Hostwarden to manage a separate server "
                             "installation.",
                             m_Installation.Layout().m_ServerFolder, otherServer);
    // Closed before the program ends, so that a new start for the same base folder is not refused
    // in the meantime.
    m_InstanceMutex.Close();
    return false;
  }

  // The main window.
  if (!m_Window.CreateModeless(150)) {
    kv::Log(CODEERROR, e_Hostwarden, "Failed creating the main window (error %u)", kv::sys::GetLastErrorCode());
    m_InstanceMutex.Close();
    return false;
  }
  m_Window.Show();

  // Until the quit message.
  m_Window.RunMessageLoop();

  // Orderly end.
  m_InstanceMutex.Close();
  // The mutex is already closed, so another Hostwarden can start for this base folder during the
  // wait below.
  kv::Log(IMPORTANT, e_Hostwarden, "Hostwarden Stopped");
  kv::sys::SleepMs(1000);
  return true;
}

// The order matters. The web server uses sockets, so it stops before the socket library is cleaned
// up; the last line is logged while the window's sink is still attached; the wait for the log
// queue comes after everything that logs.
void Hostwarden::Shutdown() {
  m_Web.Stop();
  if (m_SocketLibraryStarted) kv::net::SocketLibraryCleanup();
  // The library counts start-ups and clean-ups in pairs; with the flag cleared, a second call does
  // not clean up once too often.
  m_SocketLibraryStarted = false;
  kv::Log(IMPORTANT, e_Hostwarden, "Hostwarden Shutdown");
  kv::RemoveAppender(&m_LauncherLog);
  kv::WaitForLogQueueEmpty();
}
