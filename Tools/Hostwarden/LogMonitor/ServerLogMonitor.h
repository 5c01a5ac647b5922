#pragma once
// The server log monitor: follows the game server's log file as it grows (only the new bytes are
// read; a shorter file is a new log, read afresh), classifies its lines into the log tabs' texts,
// counts the connected players and notices the running map and the ready marker.

#include <cstdint>
#include <string>

#include "Tools/Hostwarden/Installation/InstallationLayout.h"
#include "Tools/Hostwarden/LogMonitor/ServerLogParser.h"

namespace hw {

struct TestState;

// What one refresh found.
struct LogRefresh {
  bool read = false;                // the file changed and was read (the view is refreshed)
  bool ready = false;               // the log named the server ready in what was read
  bool playerCountChanged = false;  // PlayerCount() changed (the tab caption follows)
  bool mapNameChanged = false;      // m_RunningMapName was learnt (the title follows)
};

class ServerLogMonitor {
 public:
  explicit ServerLogMonitor(const InstallationLayout& layout);

  // Reads what the server added since the last call (all of it when the log is new). The map
  // name is taken only while the server runs.
  LogRefresh Refresh(bool serverRunning);
  // The server stopped: the map it ran is no longer known.
  void ClearRunningMap() { m_RunningMapName.clear(); }
  // Another installation's log is followed from now on (branch switch).
  void Restart();

  // The texts of the log tabs "Server Log", "Errors", "Players", "Chat" and "Mods"
  // (tab 0 to 4); false for another tab.
  bool GetTabText(int tab, std::string& text) const;
  // The Players tab's caption: "Players" or "Players (n)".
  std::string PlayersCaption() const;

  std::uint32_t PlayerCount() const { return m_PlayerCount; }  // connected players as last published
  // The map the running server loaded; empty until known.
  const std::string& RunningMapName() const { return m_RunningMapName; }

 private:
  friend struct TestState;  // tests/support/TestState.h
  std::uint32_t m_PlayerCount = 0;
  std::string m_RunningMapName;
  const InstallationLayout& m_Layout;
  ServerLogParser m_ServerLog;
  std::uint64_t m_LogFileSize = 0;    // size of the log file at the last look
  std::uint64_t m_LogReadOffset = 0;  // bytes of the log file read so far
};

}  // namespace hw
