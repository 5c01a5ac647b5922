// The game server process: the once-a-second status poll, priority and processor control, the
// launch of the starter and the close request.
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"

#include "Core/Debug/Logger.h"
#include "Core/String/StringTools.h"
#include "Tools/Hostwarden/Installation/InstallationFacts.h"
#include "Tools/Hostwarden/Installation/InstallationProbe.h"

namespace hw {

namespace facts = hw::facts;
namespace win32 = kv::win32;
using kv::CODEERROR;
using kv::DATAERROR;
using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace {
// Integer division drops the fraction, so 2.7 seconds of ticks come out as 2 seconds of ticks,
// still in the same unit.
constexpr std::uint64_t WholeSeconds(std::uint64_t ticks) { return ticks / kv::kTicksPerSecond * kv::kTicksPerSecond; }
}  // namespace

// Several classes share index 0: normal, but also idle, below normal and realtime. The mapping is
// therefore not reversible, and index 0 does not prove that the process has normal priority.
int PriorityIndexOfClass(std::uint32_t priorityClass) {
  switch (priorityClass) {
    case win32::kHighPriorityClass:
      return 2;
    case win32::kAboveNormalPriorityClass:
      return 1;
    default:
      return 0;
  }
}

// An index outside the list, -1 included, also gives normal priority, so the caller must rule out
// "nothing selected" first.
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

// The three references are kept, not copied, so the API, the clock and the layout must outlive
// this object.
ServerProcess::ServerProcess(win32::ProcessApi& api, const kv::Clock& clock, const InstallationLayout& layout)
    : m_Api(api), m_Clock(clock), m_Layout(layout) {}

// Paths are compared without regard to case, as Windows does with file names. The first process
// outside the server folder ends the search.
std::string ServerProcess::FindServerOfAnotherInstallation() {
  for (const auto& [processId, path] : m_Api.FindProcessesByImageName(facts::kServerImagePattern))
    if (!kv::StartsWithNoCase(path, m_Layout.m_ServerFolder)) return path;
  return {};
}

// The process id and the last seen priority and mask stay until the next poll. Setting the probe
// time to 0 lets that poll probe the new installation without waiting out a retry left over from
// the old one.
void ServerProcess::ForgetInstallation() {
  m_ServerProcessImagePath.clear();
  m_EngineDllPath.clear();
  m_ServerRevision.clear();
  m_ServerSnapshot.clear();
  m_ServerImageFound = false;
  m_NextVersionProbe = 0;
}

// While the flag is set, the poll does not probe. It is lifted by ClearVersionStale or by a poll
// that finds the image and a running server.
void ServerProcess::MarkVersionStale() {
  m_VersionInfoStale = true;
  m_NextVersionProbe = 0;
  m_ServerRevision.clear();
  m_ServerSnapshot.clear();
}

std::uint32_t ServerProcess::FindServerProcess(std::uint32_t knownProcessId,
                                               std::unique_ptr<win32::OpenedProcess>& opened) {
  if (m_ServerProcessImagePath.empty()) {
    m_ServerProcessPath.clear();
    return 0;
  }
  // A poll every second for months: look at the process we already know before sweeping the
  // whole process list, through the one handle the rest of the poll uses (each open and close
  // is a request to the system). A process that cannot be opened with full access is still
  // recognised by its image.
  if (knownProcessId != 0) {
    std::unique_ptr<win32::OpenedProcess> known = m_Api.OpenProcess(knownProcessId);
    const std::string image = known ? known->GetImagePath() : m_Api.GetProcessImagePath(knownProcessId);
    if (!image.empty() && kv::EndsWithNoCase(image, m_ServerProcessImagePath)) {
      m_ServerProcessPath = image;
      opened = std::move(known);
      return knownProcessId;
    }
  }
  return m_Api.FindProcessByImagePath(m_ServerProcessImagePath, m_ServerProcessPath);
}

void ServerProcess::ProbeVersion() {
  // Both texts are emptied before the search, so a missing library leaves them empty. The poll
  // takes an empty revision as the sign to try again later.
  m_ServerRevision.clear();
  m_ServerSnapshot.clear();
  if (!FindInstalledFile(m_EngineDllPath, m_Layout.m_ServerFolder + facts::kGameSubfolder, facts::kEngineLibraryName))
    return;
  const ServerVersion version = hw::ProbeServerVersion(m_Api, m_EngineDllPath);
  m_ServerRevision = version.revision;
  m_ServerSnapshot = version.snapshot;
}

PollResult ServerProcess::PollServerProcess(bool findOnly, bool updating, const ServerWishes& wishes) {
  PollResult result;
  const std::uint32_t knownProcessId = m_ServerProcessId;
  // The process is open for this poll only.
  std::unique_ptr<win32::OpenedProcess> process;

  // Which process, if any. During an update run the server counts as absent.
  if (updating) {
    m_ServerProcessImagePath.clear();
    m_ServerImageFound = false;
    m_ServerProcessId = 0;
    ResetZombieCheck();
  } else {
    m_ServerImageFound = FindInstalledFile(m_ServerProcessImagePath, m_Layout.m_ServerFolder + facts::kGameSubfolder,
                                           facts::kServerImagePattern);
    m_ServerProcessId = FindServerProcess(knownProcessId, process);
  }

  {
    if (m_ServerProcessId != 0 && !process) process = m_Api.OpenProcess(m_ServerProcessId);
    m_ServerMemoryInfo = {};
    m_ServerMemoryInfoValid = process && process->GetMemoryCounters(m_ServerMemoryInfo);

    // The installed version, probed from the engine library while it is not known; a library
    // that tells nothing is asked again a minute later, not every second.
    if (m_ServerImageFound && !m_VersionInfoStale) {
      const kv::DateTime now = m_Clock.NowUtc();
      if (m_ServerRevision.empty() && now >= m_NextVersionProbe) {
        ProbeVersion();
        m_NextVersionProbe = m_ServerRevision.empty() ? now + kVersionProbeRetry : 0;
      }
    } else {
      m_ServerRevision.clear();
      m_ServerSnapshot.clear();
      m_NextVersionProbe = 0;
      if (m_ServerImageFound && m_ServerProcessId != 0) m_VersionInfoStale = false;
    }

    // Times, then the hang detection.
    m_ServerUptime = 0;
    m_ServerCpuTime = 0;
    win32::ProcessTimes times;
    if (process && process->GetTimes(times)) {
      const std::uint64_t now = m_Clock.NowUtc();
      m_ServerUptime = now > times.creation ? WholeSeconds(now - times.creation) : 0;
      m_ServerCpuTime = WholeSeconds(times.kernel + times.user);
      CheckZombie(*process, wishes);
    } else {
      m_ZombieCheck.NoProcess();
      ShowZombieCheck();
    }

    // Priority, processors and process id.
    if (process && !findOnly) ApplyPriorityAndAffinity(*process, wishes, result);
  }

  // Transitions.
  if (m_ServerProcessId != 0 && !m_ServerRunningSeen) {
    kv::Log(IMPORTANT, e_Hostwarden, "**** Server is running ****");
    m_ServerRunningSeen = true;
    result.started = true;
  } else if (m_ServerProcessId == 0 && m_ServerRunningSeen) {
    kv::Log(IMPORTANT, e_Hostwarden, "**** Server is stopped ****");
    m_ServerRunningSeen = false;
    result.stopped = true;
  }
  result.running = m_ServerProcessId != 0;
  return result;
}

void ServerProcess::ApplyPriorityAndAffinity(win32::OpenedProcess& process, const ServerWishes& wishes,
                                             PollResult& result) {
  // The window adopts a class it has not seen; otherwise the window's choice is wanted.
  const std::uint32_t priorityClass = process.GetPriority();
  const int currentIndex = PriorityIndexOfClass(priorityClass);
  int wantedIndex = currentIndex;
  // At first the last class is 0, so a normal process is adopted as index 0 and nothing is set. If
  // the window then picks 2, the next poll sees the class unchanged and sets high. If another
  // program later sets above normal, that class is unseen again, and the window takes over index 1
  // instead of undoing it.
  if (priorityClass == m_LastPriorityClass) {
    wantedIndex = wishes.priorityIndex;
  } else {
    m_LastPriorityClass = priorityClass;
    result.adoptedPriorityIndex = currentIndex;
  }
  // Apply the window's choice (no selection: nothing is wanted).
  if (wantedIndex >= 0 && wantedIndex <= 2 && wantedIndex != currentIndex) {
    const std::uint32_t wantedClass = PriorityClassOfIndex(wantedIndex);
    if (process.SetPriority(wantedClass)) {
      // The class set here is remembered, or the next poll would take it for a change from
      // outside. After a failure the old value stays, and the next poll tries again.
      m_LastPriorityClass = wantedClass;
      kv::Log(IMPORTANT, e_Hostwarden, "SetPriorityClass: %x -> %x", priorityClass, wantedClass);
    } else {
      kv::Log(CODEERROR, e_Hostwarden, "Failed SetPriorityClass");
    }
  }

  // A new process: its processor mask is taken in afresh.
  if (m_ServerProcessId != m_LastProcessId) {
    if (m_LastProcessId != 0) {
      kv::Log(IMPORTANT, e_Hostwarden, "**** Server process ID has changed from %u to %u (possibly restarted) ****",
              m_LastProcessId, m_ServerProcessId);
    }
    m_LastProcessId = m_ServerProcessId;
    // With 0 as the last mask, a non-zero mask of the new process counts as unseen and is adopted,
    // so the choice made for the old process is not forced on it in this poll.
    m_LastAffinityMask = 0;
    result.processChanged = true;
  }

  // Processors, the same way as the priority; a mask of 0 is never applied.
  std::uint64_t processMask = 0, systemMask = 0;
  if (!process.GetAffinity(processMask, systemMask)) {
    kv::Log(CODEERROR, e_Hostwarden, "Failed GetProcessAffinityMask");
    return;
  }
  std::uint64_t wantedMask = processMask;
  if (processMask == m_LastAffinityMask) {
    wantedMask = wishes.affinityMask;
  } else {
    m_LastAffinityMask = processMask;
    result.adoptedAffinityMask = processMask;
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

void ServerProcess::CheckZombie(win32::OpenedProcess& process, const ServerWishes& wishes) {
  win32::ProcessIoCounters counters;
  const bool read = process.GetIoCounters(counters);
  // A null pointer tells the check that the counters could not be read, which is not the same as
  // counters that stand still. A kill is only noted here; the caller fetches it with
  // TakeZombieKill.
  if (m_ZombieCheck.Check(m_ServerProcessId, read ? &counters : nullptr, m_Clock.NowUtc(), wishes.zombieCheck))
    m_ZombieKill = m_ServerProcessId;
  ShowZombieCheck();
}

// A kill asked for but not yet taken is dropped as well, so it cannot be carried out once an
// update run has begun.
void ServerProcess::ResetZombieCheck() {
  m_ZombieCheck.Reset();
  m_ZombieKill = 0;
  ShowZombieCheck();
}

// The getters return these copies, so this must run after a check or reset for the status line to
// follow.
void ServerProcess::ShowZombieCheck() {
  m_ZombieText = m_ZombieCheck.Text();
  m_HangCheckNote = m_ZombieCheck.Note();
}

// The id is passed in because the kill runs elsewhere and a poll may have found another process
// meanwhile. The shown texts are refreshed by the next poll.
void ServerProcess::ZombieKillDone(std::uint32_t processId, bool killed) {
  m_ZombieCheck.KillDone(processId, killed, m_Clock.NowUtc());
}

std::uintptr_t ServerProcess::LaunchServerProcess(kv::WindowHandle owner, const std::string& parameters) {
  // The variable is set in this program's own environment, which a started process inherits, so it
  // must come before ShellOpen. A failure is logged and the launch goes ahead.
  if (m_Api.SetEnvironmentText(facts::kOpenSslCapVariable, facts::kOpenSslCapValue)) {
    kv::Log(IMPORTANT, e_Hostwarden, "Set Environment Variable '%s' to '%s' successful", facts::kOpenSslCapVariable,
            facts::kOpenSslCapValue);
  } else {
    kv::Log(DATAERROR, e_Hostwarden, "Set Environment Variable '%s' to '%s' failed", facts::kOpenSslCapVariable,
            facts::kOpenSslCapValue);
  }
  return m_Api.ShellOpen(owner, m_Layout.m_ServerExePath, parameters);
}

bool ServerProcess::RequestClose() {
  // The id is the one from the last poll. A posted message does not wait for the server to close;
  // its end is seen by a later poll.
  const kv::WindowHandle window = m_ServerProcessId ? m_Api.FindProcessWindow(m_ServerProcessId) : nullptr;
  if (!window) return false;
  return m_Api.PostCloseMessage(window);
}

}  // namespace hw
