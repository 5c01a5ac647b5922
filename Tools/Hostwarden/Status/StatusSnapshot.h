#pragma once
// The program's state as other threads may see it. The window's thread owns every subsystem;
// after each tick the supervisor publishes one immutable StatusSnapshot on the StatusBoard. Other
// threads (the web status page) read the latest snapshot and never touch a member; what they want
// done they post to the supervisor (RemoteControl).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Tools/Hostwarden/Status/DayHistory.h"

namespace hw {

struct StatusSnapshot {
  std::uint64_t sequence = 0;  // grows by one with every publication
  std::uint64_t takenAt = 0;   // UTC, 100-ns units since 1601

  // Identity.
  std::string version;     // the program's version, "1.7.3"
  bool publicBeta = false; // the installation in use is the Public Beta branch

  // The game server's information (saved settings and what the log told).
  std::string serverName;      // m_ServerName
  std::string mapName;         // m_StartupMapName
  std::uint32_t playerCount = 0;
  int maxPlayers = 0;          // m_MaxPlayers

  // The operating system.
  std::string operatingSystem;    // name and build, empty until known
  std::uint64_t systemUptime = 0; // 100-ns units
  double cpuLoad = 0.0;           // percent of all processors, the last once-a-second sample

  // The game server's state.
  std::string serverRevision;  // empty until probed
  std::string serverSnapshot;
  bool steamCmdRunning = false;  // an update run is in progress
  bool shuttingDown = false;     // a stop was requested and the server has not ended yet
  std::uint32_t serverProcessId = 0;  // 0 = not running
  bool memoryValid = false;
  std::uint64_t workingSetBytes = 0;
  std::uint64_t peakWorkingSetBytes = 0;
  std::uint64_t serverUptime = 0;      // 100-ns units, whole seconds
  std::string statusText;              // "Game server is running", ...
  std::string restartStatusText;       // "Restart in 4 hours, 30 minutes", ... or empty
  std::uint64_t nextRestartTime = 0;   // UTC; 0 = none scheduled
  std::string zombieText;              // the hang note, empty while the server answers
  std::string hangCheckNote;           // "Hang detection unavailable" when the check cannot work, else empty
  std::uint64_t restartsTotal = 0;     // server launches by this program since it started
  bool autoStartPaused = false;        // automatic starts paused after a crash loop (statusText says why)

  // The last day's samples and events: one shared value, replaced once a minute (or when a
  // restart or crash is recorded), not copied with every snapshot. Empty: not kept.
  std::shared_ptr<const DayHistory> history;

  bool Running() const { return serverProcessId != 0; }
};

// Where the window thread publishes and other threads read. Readers get a shared pointer to an
// immutable value: holding it never blocks the publisher.
class StatusBoard {
 public:
  void Publish(std::shared_ptr<const StatusSnapshot> snapshot) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Current = std::move(snapshot);
  }
  // The latest snapshot; an empty one before the first publication.
  std::shared_ptr<const StatusSnapshot> Current() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Current) return m_Current;
    static const auto kEmpty = std::make_shared<const StatusSnapshot>();
    return kEmpty;
  }

 private:
  mutable std::mutex m_Lock;
  std::shared_ptr<const StatusSnapshot> m_Current;
};

// Operations another thread asks of the supervisor. They are posted, never run on the caller's
// thread; the owner's thread carries them out in order.
enum class RemoteOperation { Start, Stop, Restart };

class RemoteControl {
 public:
  virtual ~RemoteControl() = default;
  // False when the request could not be posted (no window).
  virtual bool Post(RemoteOperation operation) = 0;
};

}  // namespace hw
