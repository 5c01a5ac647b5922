// The hang check of the game server: silence of its I/O counters, the report and the kill.
#include "Tools/Hostwarden/ServerControl/ZombieCheck.h"

#include <fmt/printf.h>

#include <algorithm>

#include "Core/Debug/Logger.h"
#include "Tools/Hostwarden/SystemInfo/SystemFormat.h"

namespace hw {

using kv::CODEERROR;
using kv::DATAWARNING;
using kv::e_Hostwarden;
using kv::IMPORTANT;

namespace {

bool AllZero(const kv::win32::ProcessIoCounters& c) {
  return c.readOperations == 0 && c.readBytes == 0 && c.writeOperations == 0 && c.writeBytes == 0 &&
         c.otherOperations == 0 && c.otherBytes == 0;
}

// The counters a hang stops: reads and writes (operations and bytes). The other operations go on
// in a hung process too (its threads still wait on things).
bool Moved(const kv::win32::ProcessIoCounters& a, const kv::win32::ProcessIoCounters& b) {
  return a.readOperations != b.readOperations || a.readBytes != b.readBytes ||
         a.writeOperations != b.writeOperations || a.writeBytes != b.writeBytes;
}

std::string IsoTime(kv::DateTime time) {
  const kv::CalendarTime c = kv::ToUtcCalendar(time);
  return fmt::sprintf("%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", c.year, c.month, c.day, c.hour, c.minute, c.second,
                      c.millisecond);
}

}  // namespace

bool ZombieCheck::CheckUnavailable(std::uint32_t processId, bool readable, kv::DateTime now) {
  // Nothing to compare: the counters cannot be read, or they have not moved from zero since the
  // process was first seen. A fresh process may not have done any I/O yet; one that stays at
  // zero for as long as a hang takes to be reported never will be seen hanging.
  if (readable && now - m_WatchedSince < kSilenceReported) return false;
  if (!m_UnavailableLogged) {
    kv::Log(DATAWARNING, e_Hostwarden,
            "Hang detection is unavailable for the server process %u: the system %s its input/output counters",
            processId, readable ? "reports no activity in" : "cannot read");
    m_UnavailableLogged = true;
  }
  m_Text.clear();
  m_Note = kUnavailableNote;
  return true;
}

bool ZombieCheck::Check(std::uint32_t processId, const kv::win32::ProcessIoCounters* counters, kv::DateTime now,
                        const ZombieSettings& settings) {
  if (processId != m_ProcessId) {
    // Another process: its counters start afresh (its first readable counters are a change).
    m_ProcessId = processId;
    m_WatchedSince = now;
    m_CountersSeen = false;
    m_UnavailableLogged = false;
    m_Text.clear();
    m_Note.clear();
  }
  const bool readable = counters != nullptr;
  const bool working = readable && !AllZero(*counters);
  const bool firstSeen = working && !m_CountersSeen;
  if (working) m_CountersSeen = true;
  if (!readable || !m_CountersSeen) {
    if (readable) m_Counters = *counters;
    (void)CheckUnavailable(processId, readable, now);
    return false;
  }
  m_Note.clear();

  // Any movement of reads or writes (or the first counters of this process) is a sign of life.
  if (firstSeen || Moved(*counters, m_Counters)) {
    const kv::DateTime previous = m_LastServerIoChange;
    m_LastServerIoChange = now;
    if (!m_Text.empty()) {
      kv::Log(IMPORTANT, e_Hostwarden, "The Game Server is answering again after being Zombie for %s",
              ElapsedText(now > previous ? now - previous : 0));
      m_Text.clear();
    }
  }
  m_Counters = *counters;
  if (m_LastServerIoChange == 0) return false;
  if (now < m_LastServerIoChange) {
    kv::Log(IMPORTANT, e_Hostwarden, "Looks like we got a time travel issue, LastServerIOChange (%s) is in the future!",
            IsoTime(m_LastServerIoChange));
    return false;
  }

  const kv::DateTime silence = now - m_LastServerIoChange;
  if (silence < kSilenceReported) return false;
  // The window keeps the delay at a minute or more; a smaller one counts as a minute.
  const std::uint64_t delay = std::max<std::uint64_t>(settings.killDelay, kSilenceReported);
  const std::string text = "Been a Zombie for " + ElapsedText(silence);
  if (m_Text.empty()) {
    // The silence has just reached a minute.
    kv::Log(DATAWARNING, e_Hostwarden, "The Game Server is not answering - %s", text);
    if (settings.killEnabled)
      kv::Log(DATAWARNING, e_Hostwarden, "The Zombie Check is setup to kill the server process after %s without answer",
              ElapsedText(delay));
  }
  m_Text = text;

  if (!settings.killEnabled || silence < delay || KillInFlight()) return false;
  kv::Log(CODEERROR, e_Hostwarden,
          "The Zombie Check is now triggered: Trying to kill the server process after %s without answer",
          ElapsedText(delay));
  m_KillProcessId = processId;
  return true;
}

void ZombieCheck::KillDone(std::uint32_t processId, bool killed, kv::DateTime now) {
  if (processId == 0 || processId != m_KillProcessId) return;
  m_KillProcessId = 0;
  if (!killed) {
    kv::Log(CODEERROR, e_Hostwarden, "Looks like this is an unkillable Zombie :'(");
    return;
  }
  // The next attempt, should the process still be there, waits a full delay again.
  if (processId == m_ProcessId) m_LastServerIoChange = now;
}

void ZombieCheck::NoProcess() {
  m_Text.clear();
  m_Note.clear();
}

void ZombieCheck::Reset() { *this = ZombieCheck(); }

}  // namespace hw
