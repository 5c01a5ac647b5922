#pragma once
// Tests put a subsystem into a state that would otherwise take its outside world to reach (a
// probed server version, a silent server's hang note, a SteamCMD run under way, players
// connected). Each subsystem names this struct its friend; the program never uses it.

#include <cstdint>
#include <string>

#include "Tools/Hostwarden/LogMonitor/ServerLogMonitor.h"
#include "Tools/Hostwarden/Notices/RestartScheduler.h"
#include "Tools/Hostwarden/ServerControl/ServerProcess.h"
#include "Tools/Hostwarden/SteamCmd/SteamCmdRunner.h"

namespace hw {

struct TestState {
  static void SetVersion(ServerProcess& s, std::string revision, std::string snapshot) {
    s.m_ServerRevision = std::move(revision);
    s.m_ServerSnapshot = std::move(snapshot);
  }
  static void SetImagePath(ServerProcess& s, std::string path) { s.m_ServerProcessImagePath = std::move(path); }
  static void SetProcessId(ServerProcess& s, std::uint32_t id) { s.m_ServerProcessId = id; }
  static void SetZombieText(ServerProcess& s, std::string text) { s.m_ZombieText = std::move(text); }
  static void SetRestartStatusText(RestartScheduler& s, std::string text) { s.m_RestartStatusText = std::move(text); }
  static void SetSecondsToNextRestart(RestartScheduler& s, std::int64_t seconds) { s.m_SecondsToNextRestart = seconds; }
  static void SetPlayerCount(ServerLogMonitor& l, std::uint32_t players) { l.m_PlayerCount = players; }
  static void SetRunningMapName(ServerLogMonitor& l, std::string name) { l.m_RunningMapName = std::move(name); }
  static void SetSteamCmdRun(SteamCmdRunner& r, std::uint32_t steamCmd, std::uint32_t console) {
    r.m_SteamCmdProcessId = steamCmd;
    r.m_SteamCmdConsoleProcessId = console;
  }
};

}  // namespace hw
