#pragma once
// The operator's script ("Run .BAT on Startup", "before Backups", "after Backups"): run through
// the shell, and waited for until it ends or its time limit passes (then it is ended). Blocking:
// for a worker.

#include <cstdint>
#include <string>

#include "Win32Toolbox/ProcessTools.h"

namespace hw {

struct ScriptRun {
  bool started = false;
  bool timedOut = false;  // still running at the time limit: it was ended
  std::string program;
  std::string parameters;
  std::uint32_t error = 0;
};

// Runs the script named by the script path setting (a quoted program, or the text up to the
// first blank, and its parameters) and waits until it has ended, at most `timeLimitSeconds`.
// A script ended at its limit is logged.
ScriptRun RunUserScript(kv::win32::ProcessApi& api, kv::WindowHandle owner, const std::string& scriptPath,
                        unsigned timeLimitSeconds);

}  // namespace hw
