#pragma once
// The crash-loop guard: a server that dies soon after every start would otherwise be relaunched
// (each time with a full update run) for ever. After `crashes` crashes in a row, each within
// `seconds` of its launch, automatic starts pause until the operator starts the server. Pure:
// the life cycle reports what happened and asks whether automatic starts may go on.

#include <cstdint>
#include <string>

namespace hw {

class CrashLoopGuard {
 public:
  // `crashes` 0: the guard never pauses.
  void Configure(unsigned crashes, unsigned seconds);

  // The server ended without being asked to `secondsUp` after its process started (a launch
  // that never showed up counts with 0). True when this crash starts the pause.
  bool OnCrash(std::uint64_t secondsUp);
  // The server has run long enough: the crashes before no longer count.
  void OnRunning(std::uint64_t secondsUp);
  // The operator started the server: automatic starts go on, the count starts again.
  void Resume();

  bool Paused() const { return m_Paused; }
  unsigned CrashesInARow() const { return m_Crashes; }
  // "Automatic start paused: the server crashed 3 times within 2 minutes of starting"
  std::string PauseText() const;

 private:
  unsigned m_Limit = 3;
  unsigned m_Seconds = 120;
  unsigned m_Crashes = 0;
  bool m_Paused = false;
};

}  // namespace hw
