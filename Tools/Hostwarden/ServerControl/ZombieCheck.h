#pragma once
// The hang check of the game server. A server that hangs keeps its process alive but stops doing
// input and output, so every status poll hands the server process's I/O counters to this check,
// which remembers when they last moved. After a minute without movement it reports the server as
// a "Zombie" (the text grows with every poll), and when the zombie check is switched on and the
// silence has lasted the configured delay it asks for the process to be killed. The kill itself
// blocks for its grace time, so the caller carries it out off the window's thread and reports the
// outcome back with KillDone.
//
// Where the system gives no counters for the process (they cannot be read, or they stay all zero
// as under Wine) no hang can ever be seen: the check says so once in the log and in its text,
// rather than staying silent, and never kills on such counters.
//
// Values in, decisions out: no process is touched here, the time comes from the caller.

#include <cstdint>
#include <string>

#include "Core/Time/Clock.h"
#include "Win32Toolbox/ProcessTools.h"

namespace hw {

struct ZombieSettings {
  bool killEnabled = false;     // "Zombie Check" is ticked
  std::uint64_t killDelay = 0;  // silence before the kill, 100-ns ticks (a minute at least)
};

class ZombieCheck {
 public:
  // Silence shorter than this is no hang.
  static constexpr kv::DateTime kSilenceReported = 60 * kv::kTicksPerSecond;
  // The close request's grace before the process is terminated.
  static constexpr unsigned kKillGraceMs = 1000;
  // The note shown in the status line's hang part while the check cannot work for the process.
  static constexpr const char* kUnavailableNote = "Hang detection unavailable";

  // One poll of the open server process `processId` at `now`. `counters` is null when they could
  // not be read. True when the process is to be killed now: the caller ends it and calls KillDone;
  // until then no further kill is asked for.
  bool Check(std::uint32_t processId, const kv::win32::ProcessIoCounters* counters, kv::DateTime now,
             const ZombieSettings& settings);
  // The kill asked for by Check ended: `killed` when the process ended or was terminated. The
  // outcome of a kill asked for before a Reset is ignored.
  void KillDone(std::uint32_t processId, bool killed, kv::DateTime now);
  // No server process is open: the text goes. The counters stay, so the next process counts as
  // a change.
  void NoProcess();
  // An update run replaces the server: everything is forgotten, a kill under way too.
  void Reset();

  // "Been a Zombie for ..." while silent for a minute or more, else empty.
  const std::string& Text() const { return m_Text; }
  // kUnavailableNote while the check cannot work for the process, else empty.
  const std::string& Note() const { return m_Note; }
  // The counters of the last poll that read them (all zero before).
  const kv::win32::ProcessIoCounters& Counters() const { return m_Counters; }
  // When the counters last moved (0: not yet).
  kv::DateTime LastChange() const { return m_LastServerIoChange; }
  bool KillInFlight() const { return m_KillProcessId != 0; }

 private:
  bool CheckUnavailable(std::uint32_t processId, bool readable, kv::DateTime now);

  kv::win32::ProcessIoCounters m_Counters;
  kv::DateTime m_LastServerIoChange = 0;
  std::string m_Text;
  std::string m_Note;

  // The process the counters belong to, since when it is watched, and whether its counters were
  // ever seen (readable and not all zero).
  std::uint32_t m_ProcessId = 0;
  kv::DateTime m_WatchedSince = 0;
  bool m_CountersSeen = false;
  bool m_UnavailableLogged = false;

  std::uint32_t m_KillProcessId = 0;  // a kill under way (0: none)
};

}  // namespace hw
