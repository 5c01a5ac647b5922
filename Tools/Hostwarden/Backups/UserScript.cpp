/*
 * Splits the script setting into program and parameters, runs them through the process API and
 * copies the outcome into a ScriptRun. The call blocks until the shell run returns.
 */
#include "Tools/Hostwarden/Backups/UserScript.h"

#include "Core/Debug/Logger.h"
#include "Tools/Hostwarden/Backups/ServerBackup.h"

namespace hw {

ScriptRun RunUserScript(kv::win32::ProcessApi& api, kv::WindowHandle owner, const std::string& scriptPath,
                        unsigned timeLimitSeconds) {
  ScriptRun run;
  const ScriptCommand command = SplitScriptCommand(scriptPath);
  run.program = command.program;
  run.parameters = command.parameters;
  // Limits too large to multiply become kNoTimeLimit, so the product can't wrap to a short wait;
  // 90 seconds gives 90000 ms.
  const unsigned limitMs = timeLimitSeconds >= kv::sys::kNoTimeLimit / 1000 ? kv::sys::kNoTimeLimit
                                                                              : timeLimitSeconds * 1000;
  const kv::sys::ShellRun shell = api.ShellExecuteAndWait(owner, command.program, command.parameters, limitMs);
  run.started = shell.started;
  run.timedOut = shell.timedOut;
  run.error = shell.error;
  if (run.timedOut)
    kv::Log(kv::DATAERROR, kv::e_Hostwarden, "The script '%s' did not end within %u minutes and was ended",
            run.program, timeLimitSeconds / 60);
  return run;
}

}  // namespace hw
