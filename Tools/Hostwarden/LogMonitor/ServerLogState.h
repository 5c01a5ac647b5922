#pragma once
// State of the server log monitor, of the mod list and of the user script. Hostwarden derives
// from it.

#include <cstdint>
#include <functional>
#include <string>

#include "Core/System.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogParser.h"
#include "Win32Toolbox/SystemTools.h"

struct ServerLogState {
  // The server log as followed so far: the texts of the log tabs, the connected players and the
  // noticed map name live in the parser.
  hw::ServerLogParser m_ServerLog;
  std::uint64_t m_LogFileSize = 0;    // size of the log file at the last look
  std::uint64_t m_LogReadOffset = 0;  // bytes of the log file read so far
  std::uint32_t m_PlayerCount = 0;    // connected players as last published; read by the status page
  unsigned m_ServerReadyCount = 0;    // times the running server's log named it ready

  // The SteamCMD output shown in the "SteamCMD Log" tab; written by the SteamCMD driver.
  std::string m_SteamCmdOutput;

  // Set while the user script is being started and runs: the tick does nothing meanwhile.
  bool m_ScriptRunning = false;

  // Runs a program through the shell ("open" verb, shown normally, no working folder) and waits
  // until it ends; false (error code set) when it cannot be started. Tests put their own in.
  using ShellRunner = std::function<bool(kv::WindowHandle owner, const std::string& program,
                                         const std::string& parameters, std::uint32_t& error)>;
  ShellRunner m_RunScriptAndWait = &kv::sys::ShellExecuteAndWait;
};
