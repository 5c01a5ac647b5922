#pragma once
// The game server process as the program watches it: the once-a-second status poll (which process
// runs the installation's server image, its memory, times, priority and processors, the version
// of the installed server, the running/stopped transitions), and the two things done to the
// process: launching the starter and asking the server's window to close. The program does not
// own the server as a child: it finds it by its image path every second, so a server started by
// hand is adopted the same way.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Core/Time/Clock.h"
#include "Tools/Hostwarden/Installation/InstallationLayout.h"
#include "Tools/Hostwarden/ServerControl/ZombieCheck.h"
#include "Win32Toolbox/ProcessTools.h"

namespace hw {

struct TestState;

// Indexes of the priority drop-down.
int PriorityIndexOfClass(std::uint32_t priorityClass);
std::uint32_t PriorityClassOfIndex(int index);

// What the window wants applied to a running server (its current, possibly unsaved choices).
struct ServerWishes {
  int priorityIndex = -1;         // -1: nothing selected, nothing wanted
  std::uint64_t affinityMask = 0; // 0: never applied
  ZombieSettings zombieCheck;     // the hang check's kill switch and delay
};

// What one poll found that the window must show.
struct PollResult {
  bool running = false;
  bool started = false;  // the server was found running after it was not (or at the first poll)
  bool stopped = false;  // the server is gone after it ran
  bool processChanged = false;  // another process id than the last one seen (a restart)
  // The window adopts what it has not seen on the process (its priority class, its processor
  // mask): set when the window must show it.
  std::optional<int> adoptedPriorityIndex;
  std::optional<std::uint64_t> adoptedAffinityMask;
};

class ServerProcess {
 public:
  ServerProcess(kv::win32::ProcessApi& api, const kv::Clock& clock, const InstallationLayout& layout);

  // The status poll. `updating`: an update run is in progress, so the server counts as absent.
  // With `findOnly` the process is only found and measured (start-up check): nothing is applied.
  PollResult PollServerProcess(bool findOnly, bool updating, const ServerWishes& wishes);

  // Starts the installation's starter through the shell with `parameters` (the environment the
  // server inherits set first). The shell's result: more than 32 on success.
  std::uintptr_t LaunchServerProcess(kv::WindowHandle owner, const std::string& parameters);
  // Posts a close message to the server's window; false when the server has none (nothing sent).
  bool RequestClose();

  // A game server that runs from another folder than this installation's server folder (started
  // from another installation): its image path, or empty when there is none.
  std::string FindServerOfAnotherInstallation();

  // The installation changed (branch switch): what was found and probed belongs to the other one.
  void ForgetInstallation();
  // An update run replaces the installed files: the version is probed again once it is over.
  void MarkVersionStale();
  void ClearVersionStale() { m_VersionInfoStale = false; }

  // What the last poll found.
  bool ServerImageFound() const { return m_ServerImageFound; }  // the running image exists in the installation
  std::uint32_t ServerProcessId() const { return m_ServerProcessId; }  // 0 = not running
  const std::string& ServerProcessPath() const { return m_ServerProcessPath; }  // full image path of that process
  // The installation's server image (found by the search).
  const std::string& ServerProcessImagePath() const { return m_ServerProcessImagePath; }
  const kv::win32::ProcessMemoryCounters& ServerMemoryInfo() const { return m_ServerMemoryInfo; }
  bool ServerMemoryInfoValid() const { return m_ServerMemoryInfoValid; }
  std::uint64_t ServerUptime() const { return m_ServerUptime; }    // 100-ns units, whole seconds; 0 when not running
  std::uint64_t ServerCpuTime() const { return m_ServerCpuTime; }  // kernel + user, 100-ns units, whole seconds
  // The installed server's version, probed from its engine library.
  const std::string& ServerRevision() const { return m_ServerRevision; }
  const std::string& ServerSnapshot() const { return m_ServerSnapshot; }
  bool VersionInfoStale() const { return m_VersionInfoStale; }
  // The hang note shown in the status line ("Been a Zombie for ..."); empty while it answers.
  const std::string& ZombieText() const { return m_ZombieText; }
  // Shown in the status line's hang part instead while the hang check cannot work for the
  // process (its I/O counters cannot be read or never move); else empty.
  const std::string& HangCheckNote() const { return m_HangCheckNote; }

  // The server's I/O counters as the last poll read them (the status bar shows them).
  const kv::win32::ProcessIoCounters& ServerIoCounters() const { return m_ZombieCheck.Counters(); }
  // The process the hang check wants killed, once (0: none). Killing blocks for the close
  // request's grace (ZombieCheck::kKillGraceMs): the caller ends it off the window's thread with
  // ProcessApi::CloseOrTerminateProcess and reports the outcome with ZombieKillDone.
  std::uint32_t TakeZombieKill() { return std::exchange(m_ZombieKill, 0u); }
  void ZombieKillDone(std::uint32_t processId, bool killed);

  bool IsRunning() const { return m_ServerProcessId != 0; }

 private:
  friend struct TestState;  // tests put the poll's findings in place (tests/support/TestState.h)
  std::uint32_t FindServerProcess(std::uint32_t knownProcessId, std::unique_ptr<kv::win32::OpenedProcess>& opened);
  void ProbeVersion();
  void ApplyPriorityAndAffinity(kv::win32::OpenedProcess& process, const ServerWishes& wishes, PollResult& result);
  void CheckZombie(kv::win32::OpenedProcess& process, const ServerWishes& wishes);
  void ResetZombieCheck();
  void ShowZombieCheck();

  kv::win32::ProcessApi& m_Api;
  const kv::Clock& m_Clock;
  const InstallationLayout& m_Layout;

  // What the last poll found.
  bool m_ServerImageFound = false;      // the server's running image exists in the installation
  std::uint32_t m_ServerProcessId = 0;  // 0 = not running
  std::string m_ServerProcessPath;      // full image path of that process
  std::string m_ServerProcessImagePath; // the installation's server image (found by the search)
  kv::win32::ProcessMemoryCounters m_ServerMemoryInfo;
  bool m_ServerMemoryInfoValid = false;
  std::uint64_t m_ServerUptime = 0;   // 100-ns units, whole seconds; 0 when not running
  std::uint64_t m_ServerCpuTime = 0;  // kernel + user, 100-ns units, whole seconds
  // The installed server's version, probed from its engine library.
  std::string m_ServerRevision;
  std::string m_ServerSnapshot;
  bool m_VersionInfoStale = false;
  // The hang note shown in the status line ("Been a Zombie for ..."); empty while it answers.
  std::string m_ZombieText;
  // Shown in the status line's hang part instead while the hang check cannot work for the
  // process (its I/O counters cannot be read or never move); else empty.
  std::string m_HangCheckNote;


  bool m_ServerRunningSeen = false;  // the running state at the previous poll
  std::string m_EngineDllPath;
  kv::DateTime m_NextVersionProbe = 0;  // 0: probe at the next poll
  static constexpr kv::DateTime kVersionProbeRetry = 60 * kv::kTicksPerSecond;
  // Kept between polls: the priority class and processor mask last seen on or set for the
  // server process, and its id (a new id resets the mask).
  std::uint32_t m_LastPriorityClass = 0;
  std::uint64_t m_LastAffinityMask = 0;
  std::uint32_t m_LastProcessId = 0;
  // Hang detection: the server's I/O counters at the last poll and when they last changed.
  ZombieCheck m_ZombieCheck;
  std::uint32_t m_ZombieKill = 0;  // a kill asked for and not taken yet
};

}  // namespace hw
