// The game server process: the once-a-second status poll, priority and processor control,
// and the start, launch, stop and restart requests.
#include <cstdlib>

#include "Core/Debug/Logger.h"
#include "Core/String/StringTools.h"
#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/App/Hostwarden.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/Resources/Resource.h"
#include "Win32Toolbox/MessageBox.h"

namespace facts = hw::facts;
namespace win32 = kv::win32;
using kv::CODEERROR;
using kv::DATAERROR;
using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace {

// Drop-down 1044: index of a priority class, and the class of an index.
int PriorityIndex(std::uint32_t priorityClass) {
  switch (priorityClass) {
    case win32::kHighPriorityClass:
      return 2;
    case win32::kAboveNormalPriorityClass:
      return 1;
    default:
      return 0;
  }
}

std::uint32_t PriorityClassOfIndex(int index) {
  switch (index) {
    case 2:
      return win32::kHighPriorityClass;
    case 1:
      return win32::kAboveNormalPriorityClass;
    default:
      return win32::kNormalPriorityClass;
  }
}

// Four decimal numbers of 0 to 255 (one to three digits each) separated by dots.
bool IsDottedIPv4(std::string_view text) {
  int parts = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t digits = 0;
    unsigned value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (pos == text.size()) return parts == 4;
    if (text[pos] != '.' || parts == 4) return false;
    ++pos;
  }
}

constexpr std::uint64_t WholeSeconds(std::uint64_t ticks) { return ticks / kv::kTicksPerSecond * kv::kTicksPerSecond; }

}  // namespace

std::uint32_t Hostwarden::FindServerProcess(std::uint32_t knownProcessId) {
  if (m_ServerProcessImagePath.empty()) {
    m_ServerProcessPath.clear();
    return 0;
  }
  // A poll every second for months: look at the process we already know before sweeping the
  // whole process list.
  if (knownProcessId != 0) {
    const std::string image = m_ProcessApi->GetProcessImagePath(knownProcessId);
    if (!image.empty() && kv::EndsWithNoCase(image, m_ServerProcessImagePath)) {
      m_ServerProcessPath = image;
      return knownProcessId;
    }
  }
  return m_ProcessApi->FindProcessByImagePath(m_ServerProcessImagePath, m_ServerProcessPath);
}

bool Hostwarden::PollServerProcess(bool findOnly) {
  const std::uint32_t knownProcessId = m_ServerProcessId;

  // 1-2. Which process, if any. During an update run the server counts as absent.
  if (m_SteamCmdProcessId != 0 || m_SteamCmdConsoleProcessId != 0) {
    if (!m_ProcessApi->IsProcessRunning(m_SteamCmdConsoleProcessId)) {
      m_SteamCmdProcessId = 0;
      m_SteamCmdConsoleProcessId = 0;
    }
    m_ServerProcessImagePath.clear();
    m_ServerImageFound = false;
    m_ServerProcessId = 0;
    ResetZombieCheck();
  } else {
    m_ServerImageFound = FindInstalledFile(m_ServerProcessImagePath, facts::kGameSubfolder, facts::kServerImagePattern);
    m_ServerProcessId = FindServerProcess(knownProcessId);
  }

  {
    // 3. Open the process for this poll only; closed at the end of this block (7).
    std::unique_ptr<win32::OpenedProcess> process;
    if (m_ServerProcessId != 0) process = m_ProcessApi->OpenProcess(m_ServerProcessId);
    m_ServerMemoryInfo = {};
    m_ServerMemoryInfoValid = process && process->GetMemoryCounters(m_ServerMemoryInfo);

    // 4. Version texts.
    if (m_ServerImageFound && !m_VersionInfoStale) {
      if (m_ServerRevision.empty()) ProbeServerVersion();
    } else {
      m_ServerRevision.clear();
      m_ServerSnapshot.clear();
      if (m_ServerImageFound && m_ServerProcessId != 0) m_VersionInfoStale = false;
    }

    // 5. Times, then the hang detection.
    m_ServerUptime = 0;
    m_ServerCpuTime = 0;
    win32::ProcessTimes times;
    if (process && process->GetTimes(times)) {
      const std::uint64_t now = kv::NowUtc();
      m_ServerUptime = now > times.creation ? WholeSeconds(now - times.creation) : 0;
      m_ServerCpuTime = WholeSeconds(times.kernel + times.user);
      CheckZombie(*process);
    } else {
      m_ZombieText.clear();
    }

    // 6. Priority, processors and process id.
    if (process && !findOnly) ApplyPriorityAndAffinity(*process);
  }

  // 8. Transitions.
  if (m_ServerProcessId != 0 && !m_ServerRunningSeen) {
    kv::Log(IMPORTANT, e_Hostwarden, "**** Server is running ****");
    m_ServerRunningSeen = true;
    m_TitleNeedsRefresh = true;
    // The log view shows its "Server Log" tab from here on (unless findOnly) once it exists.
  } else if (m_ServerProcessId == 0 && m_ServerRunningSeen) {
    kv::Log(IMPORTANT, e_Hostwarden, "**** Server is stopped ****");
    m_ServerRunningSeen = false;
    m_RunningMapName.clear();
    m_TitleNeedsRefresh = true;
  }
  return m_ServerProcessId != 0;
}

void Hostwarden::ApplyPriorityAndAffinity(win32::OpenedProcess& process) {
  // a. The window adopts a class it has not seen; otherwise the window's choice is wanted.
  const std::uint32_t priorityClass = process.GetPriority();
  const int currentIndex = PriorityIndex(priorityClass);
  int wantedIndex = currentIndex;
  if (priorityClass == m_LastPriorityClass) {
    wantedIndex = Controls().GetSelection(IDC_PROCESS_PRIORITY);
  } else {
    m_LastPriorityClass = priorityClass;
    Controls().SetSelection(IDC_PROCESS_PRIORITY, currentIndex);
    UpdateSaveButton();
  }
  // b. Apply the window's choice (no selection: nothing is wanted).
  if (wantedIndex >= 0 && wantedIndex <= 2 && wantedIndex != currentIndex) {
    const std::uint32_t wantedClass = PriorityClassOfIndex(wantedIndex);
    if (process.SetPriority(wantedClass)) {
      m_LastPriorityClass = wantedClass;
      kv::Log(IMPORTANT, e_Hostwarden, "SetPriorityClass: %x -> %x", priorityClass, wantedClass);
    } else {
      kv::Log(CODEERROR, e_Hostwarden, "Failed SetPriorityClass");
    }
  }

  // c. A new process: its processor mask is taken in afresh.
  if (m_ServerProcessId != m_LastProcessId) {
    if (m_LastProcessId != 0) {
      kv::Log(IMPORTANT, e_Hostwarden, "**** Server process ID has changed from %u to %u (possibly restarted) ****",
              m_LastProcessId, m_ServerProcessId);
    }
    m_LastProcessId = m_ServerProcessId;
    m_LastAffinityMask = 0;
    m_TitleNeedsRefresh = true;
  }

  // d. Processors, the same way as the priority; a mask of 0 is never applied.
  std::uint64_t processMask = 0, systemMask = 0;
  if (!process.GetAffinity(processMask, systemMask)) {
    kv::Log(CODEERROR, e_Hostwarden, "Failed GetProcessAffinityMask");
    return;
  }
  std::uint64_t wantedMask = processMask;
  if (processMask == m_LastAffinityMask) {
    wantedMask = DesiredAffinityMask();
  } else {
    m_LastAffinityMask = processMask;
    ShowAffinityMask(processMask);
    UpdateSaveButton();
  }
  if (wantedMask != 0 && wantedMask != processMask) {
    if (process.SetAffinity(wantedMask)) {
      m_LastAffinityMask = wantedMask;
      kv::Log(IMPORTANT, e_Hostwarden, "SetProcessAffinityMask: %x -> %x", processMask, wantedMask);
    } else {
      kv::Log(CODEERROR, e_Hostwarden, "Failed SetProcessAffinityMask");
    }
  }
}

std::uint64_t Hostwarden::DesiredAffinityMask() const {
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    const int id = IDC_AFFINITY_FIRST + i;
    if (Controls().IsChecked(id) && Controls().IsEnabled(id)) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

void Hostwarden::CheckZombie(win32::OpenedProcess&) {
  // The hang detection reads the process's I/O counters here.
}

void Hostwarden::ResetZombieCheck() {
  m_ServerIoCounters = {};
  LastServerIOChange = 0;
  m_ZombieText.clear();
}

std::string Hostwarden::BuildServerParameters() {
  std::string parameters;
  // The map: the path after the first vertical bar of the selected "name|path" entry.
  const int mapIndex = Controls().GetSelection(IDC_STARTUP_MAP);
  const std::string mapEntry =
      mapIndex >= 0 ? Controls().GetItemText(IDC_STARTUP_MAP, mapIndex) : Controls().GetText(IDC_STARTUP_MAP);
  const std::size_t bar = mapEntry.find('|');
  if (bar != std::string::npos) parameters += mapEntry.substr(bar + 1);

  const std::string extra = Controls().GetText(IDC_EXTRA_PARAMETERS);
  if (!extra.empty()) parameters += " " + extra;
  // The address goes on the command line whether or not multihome is switched on.
  if (IsDottedIPv4(m_MultihomeIP)) parameters += " -MULTIHOME=" + m_MultihomeIP;
  if (Controls().IsChecked(IDC_USE_ALL_CORES)) parameters += " -useallavailablecores";
  parameters += " -MaxPlayers=" + Controls().GetText(IDC_MAX_PLAYERS);
  return parameters;
}

void Hostwarden::StartGameServer() {
  kv::Log(IMPORTANT, e_Hostwarden, "Starting the game server");
  m_UpdateBeforeStart = true;
  m_ManuallyStopped = false;
  m_RestartReason.clear();
  m_ServerParameters = BuildServerParameters();
  m_StartPending = true;
  m_RunScriptOnStart = Controls().GetSelection(IDC_SCRIPT_EXECUTE) == 1;  // "Run .BAT on Startup"
  PollServerProcess(false);
}

void Hostwarden::LaunchServerProcess() {
  if (m_ProcessApi->SetEnvironmentText(facts::kOpenSslCapVariable, facts::kOpenSslCapValue)) {
    kv::Log(IMPORTANT, e_Hostwarden, "Set Environment Variable '%s' to '%s' successful", facts::kOpenSslCapVariable,
            facts::kOpenSslCapValue);
  } else {
    kv::Log(DATAERROR, e_Hostwarden, "Set Environment Variable '%s' to '%s' failed", facts::kOpenSslCapVariable,
            facts::kOpenSslCapValue);
  }
  m_StartPending = false;
  m_ReadyNoticePending = false;
  const std::uintptr_t result = m_ProcessApi->ShellOpen(GetWindow(), m_ServerExePath, m_ServerParameters);
  if (result > 32) {
    // The starter needs a moment to bring up the server process; until the poll finds it the
    // launch counts as under way.
    m_LaunchInFlightUntil = kv::NowUtc() + std::uint64_t{kLaunchGraceSeconds} * kv::kTicksPerSecond;
  } else {
    m_LaunchInFlightUntil = 0;
    m_StatusText = "Failed starting the server";
    kv::ShowMessageBox(kv::sys::mb::kIconInformation, "Failed starting the game server located at %s, got error %u",
                       m_ServerExePath, static_cast<unsigned>(result));
  }
}

void Hostwarden::StopGameServer() {
  kv::Log(IMPORTANT, e_Hostwarden, "Shutting down the game server");
  const kv::WindowHandle window = m_ServerProcessId ? m_ProcessApi->FindProcessWindow(m_ServerProcessId) : nullptr;
  if (!window) return;
  m_ProcessApi->PostCloseMessage(window);
  m_ShuttingDown = true;
  m_ManuallyStopped = true;
}

void Hostwarden::RestartGameServer() {
  kv::Log(IMPORTANT, e_Hostwarden, "Restarting the game server");
  StopGameServer();
  StartGameServer();
}
