#include "Tools/Hostwarden/App/Hostwarden.h"

#include <cstdlib>
#include <cstring>

#include "Core/String/StringTools.h"
#include "Core/Time/Clock.h"
#include "Win32Toolbox/MessageBox.h"

using kv::IMPORTANT;
using kv::CODEERROR;
using kv::e_Hostwarden;

namespace {

std::string DefaultBaseFolder() {
  const std::string exe = kv::sys::GetExecutablePath();
  const std::size_t slash = exe.find_last_of("\\/");
  if (exe.empty() || slash == std::string::npos) return "Hostwarden\\";
  return exe.substr(0, slash) + "\\Hostwarden\\";
}

}  // namespace

Hostwarden::Hostwarden() : m_BaseFolder(DefaultBaseFolder()) {}

Hostwarden::~Hostwarden() {
  // The timers belong to the window; the window goes with the FriendlyDialog base.
  if (m_TimersRunning) {
    for (unsigned id : {0u, 1u, 2u, 3u}) StopTimer(id);
  }
  kv::RemoveAppender(this);
}

void Hostwarden::ReadCommandLineOptions(int argc, char** argv) {
  for (int i = 0; i + 1 < argc; ++i) {
    const char* option = argv[i];
    if (!option || option[0] != '-') continue;
    const std::string value = argv[i + 1] ? argv[i + 1] : "";
    if (std::strcmp(option, "-steamid") == 0) {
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
      m_BaseFolder = value;
      if (m_BaseFolder.empty() || (m_BaseFolder.back() != '\\' && m_BaseFolder.back() != '/')) m_BaseFolder += '\\';
      kv::Log(IMPORTANT, e_Hostwarden, "Using command line option: -basefolder %s", m_BaseFolder);
    } else {
      continue;
    }
    ++i;  // the value is not examined as an option
  }
}

int Hostwarden::Run(int argc, char** argv, char** environment) {
  ReadCommandLineOptions(argc, argv);
  return kv::Application::Run(argc, argv, environment);
}

std::string Hostwarden::InstanceMutexName() const {
  std::string name = "Hostwarden-" + m_BaseFolder;
  for (char& c : name)
    if (c == '\\') c = '_';
  return name;
}

void Hostwarden::RequestShutdown() { kv::Log(IMPORTANT, e_Hostwarden, "Hostwarden shutdown initiated"); }

std::string Hostwarden::GetTitle() const {
  std::string title = kv::Application::GetTitle();
  if (m_ServerProcessId != 0 && !m_RunningMapName.empty())
    title += fmt::sprintf(" - %s - (PID:%u)", m_RunningMapName, m_ServerProcessId);
  title += m_UsePublicBetaBranch ? " - Public Beta" : " - Live";
  return title;
}

bool Hostwarden::StartServer() {
  // 1-2. The window's log sink, then the first line.
  kv::AddAppender(this);
  kv::Log(IMPORTANT, e_Hostwarden, "Hostwarden Started");

  // 3. Processor masks.
  kv::sys::GetAffinityMasks(m_ProcessAffinityMask, m_SystemAffinityMask);

  // 4. Branch choice and installation layout.
  m_RootLauncherIni.SetPath(m_BaseFolder + "Hostwarden.ini");
  ReloadBranchSettings();
  ComputeLayout();

  // 6. One Hostwarden per installation.
  const std::string mutexName = InstanceMutexName();
  std::uint32_t error = 0;
  if (!m_InstanceMutex.Create(mutexName, error)) {
    kv::Log(CODEERROR, e_Hostwarden, "%s already exists (another Hostwarden is already running for this installation)",
            mutexName);
    kv::ShowMessageBox(kv::sys::mb::kIconError,
                       "There's already a Hostwarden running for this Game Server Installation location.\r\n"
                       "The program will now quit.");
    return false;
  }

  // 7. A game server of another installation cannot be managed from here.
  if (PollServerProcess(true) && !kv::StartsWithNoCase(m_ServerProcessPath, m_ServerFolder)) {
    kv::ShowMessageBox(kv::sys::mb::kIconWarning,
                       "A dedicated server is running from an unexpected location.\r\n\r\nExpected:\r\n%s...\r\n\r\n"
                       "But found instead:\r\n%s\r\n\r\nYou cannot use the Hostwarden to manage a separate server "
                       "installation.",
                       m_ServerFolder, m_ServerProcessPath);
    m_InstanceMutex.Close();
    return false;
  }

  // 8. The main window.
  if (!CreateModeless(150)) {
    kv::Log(CODEERROR, e_Hostwarden, "Failed creating the main window (error %u)", kv::sys::GetLastErrorCode());
    m_InstanceMutex.Close();
    return false;
  }
  Show();

  // 9. Until the quit message.
  RunMessageLoop();

  // 10. Orderly end.
  m_InstanceMutex.Close();
  kv::Log(IMPORTANT, e_Hostwarden, "Hostwarden Stopped");
  kv::sys::SleepMs(1000);
  return true;
}

void Hostwarden::Shutdown() {
  kv::Log(IMPORTANT, e_Hostwarden, "Hostwarden Shutdown");
  kv::RemoveAppender(this);
  kv::WaitForLogQueueEmpty();
}

void Hostwarden::Write(const kv::LogEntry& entry, std::string_view, kv::Logger&) {
  const kv::CalendarTime t = kv::ToLocalCalendar(entry.m_Time);
  const std::string stamp =
      fmt::sprintf("[%04d-%02d-%02d %02d:%02d:%02d] ", t.year, t.month, t.day, t.hour, t.minute, t.second);
  const std::string line = fmt::sprintf("%s %s\r\n", stamp, entry.m_Message);
  {
    std::lock_guard<std::mutex> lock(m_LauncherLogLock);
    m_LauncherLogText += line;
    if (m_LauncherLogText.size() > kLauncherLogLimit) {
      // Keep the newer half, cut at a line boundary.
      std::size_t cut = m_LauncherLogText.size() - kLauncherLogLimit / 2;
      const std::size_t lineEnd = m_LauncherLogText.find('\n', cut);
      cut = lineEnd == std::string::npos ? cut : lineEnd + 1;
      m_LauncherLogText.erase(0, cut);
    }
  }
  // This runs on the writer thread: the window is refreshed on its own thread.
  if (m_LogTab == 10 && !m_LauncherLogRefreshPosted.exchange(true)) {
    if (!PostPrivateMessage(MESSAGE_LAUNCHER_LOG_CHANGED)) m_LauncherLogRefreshPosted = false;
  }
}

std::string Hostwarden::GetLauncherLogText() const {
  std::lock_guard<std::mutex> lock(m_LauncherLogLock);
  return m_LauncherLogText;
}
