#include "Tools/Hostwarden/Backups/UserScript.h"

#include "Tools/Hostwarden/Backups/ServerBackup.h"

namespace hw {

ScriptRun RunUserScript(kv::win32::ProcessApi& api, kv::WindowHandle owner, const std::string& scriptPath) {
  ScriptRun run;
  const ScriptCommand command = SplitScriptCommand(scriptPath);
  run.program = command.program;
  run.parameters = command.parameters;
  run.started = api.ShellExecuteAndWait(owner, command.program, command.parameters, run.error);
  return run;
}

}  // namespace hw
