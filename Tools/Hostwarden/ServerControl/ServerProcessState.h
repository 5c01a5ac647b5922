#pragma once
// State of the watched game server process. Hostwarden derives from it.

#include <array>
#include <cstdint>
#include <string>

#include "Win32Toolbox/ProcessTools.h"

struct ServerProcessState {
  // What the status poll found (every second).
  bool m_ServerImageFound = false;      // the server's running image exists in the installation
  std::uint32_t m_ServerProcessId = 0;  // 0 = not running
  std::string m_ServerProcessPath;      // full image path of that process
  bool m_ServerRunningSeen = false;     // running state at the previous poll (transition lines)
  kv::win32::ProcessMemoryCounters m_ServerMemoryInfo;
  bool m_ServerMemoryInfoValid = false;
  std::uint64_t m_ServerUptime = 0;   // 100-ns units, whole seconds; 0 when not running
  std::uint64_t m_ServerCpuTime = 0;  // kernel + user, 100-ns units, whole seconds

  // Requests.
  std::string m_ServerParameters;  // command line of the next launch
  bool m_UpdateBeforeStart = false;
  bool m_StartPending = false;
  bool m_RunScriptOnStart = false;
  bool m_ShuttingDown = false;
  bool m_ManuallyStopped = false;  // auto-start stays off until the next start

  // Kept between polls: the priority class and processor mask last seen on or set for the
  // server process, and its id (a new id resets the mask).
  std::uint32_t m_LastPriorityClass = 0;
  std::uint64_t m_LastAffinityMask = 0;
  std::uint32_t m_LastProcessId = 0;

  // An update run is in progress while either id is not 0: the SteamCMD process and its parent,
  // the command interpreter that owns the console window.
  std::uint32_t m_SteamCmdProcessId = 0;
  std::uint32_t m_SteamCmdConsoleProcessId = 0;

  // Hang detection: the server's I/O counters at the last poll (read operations, read bytes,
  // write operations, write bytes, other operations, other bytes), when the first four last
  // changed (0 = not yet), and the "Been a Zombie for ..." text.
  std::array<std::uint64_t, 6> m_ServerIoCounters{};
  std::uint64_t LastServerIOChange = 0;
  std::string m_ZombieText;

  // The one-line server status of the window and the status page.
  std::string m_StatusText;

  // The operating system as the server control sees it; tests put their own in.
  kv::win32::ProcessApi* m_ProcessApi = &kv::win32::SystemProcessApi();
};
