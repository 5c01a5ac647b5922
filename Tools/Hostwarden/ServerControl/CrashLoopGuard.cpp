// The crash-loop guard.
#include "Tools/Hostwarden/ServerControl/CrashLoopGuard.h"

#include <fmt/printf.h>

#include "Tools/Hostwarden/Notices/RestartSchedule.h"

namespace hw {

void CrashLoopGuard::Configure(unsigned crashes, unsigned seconds) {
  m_Limit = crashes;
  m_Seconds = seconds;
  // The life cycle calls this every tick, so a limit changed to 0 lifts a pause already under way.
  if (m_Limit == 0) m_Paused = false;
}

bool CrashLoopGuard::OnCrash(std::uint64_t secondsUp) {
  // With 120 seconds, a crash at 119 counts and one at 120 clears the count.
  if (secondsUp >= m_Seconds) {
    m_Crashes = 0;  // it ran long enough: a crash, but no loop
    return false;
  }
  ++m_Crashes;
  // With a limit of 3 the third crash returns true; while paused, further ones return false, so
  // callers report the pause once.
  if (m_Limit == 0 || m_Paused || m_Crashes < m_Limit) return false;
  m_Paused = true;
  return true;
}

void CrashLoopGuard::OnRunning(std::uint64_t secondsUp) {
  if (secondsUp >= m_Seconds) m_Crashes = 0;
}

void CrashLoopGuard::Resume() {
  m_Paused = false;
  // A count left at the limit would let the next early crash pause again at once.
  m_Crashes = 0;
}

std::string CrashLoopGuard::PauseText() const {
  return fmt::sprintf("Automatic start paused: the server crashed %u time%s within %s of starting", m_Crashes,
                      m_Crashes == 1 ? "" : "s", DurationText(m_Seconds));
}

}  // namespace hw
