#!/usr/bin/env bash
# The layers point down only: Core includes nothing above it; the toolbox and the HTTP server
# include nothing of the program; the port-check service uses only Core and the HTTP server;
# <windows.h> appears only in the toolbox and the entry point; the supervisor decides without
# the window (no window, dialog, control-id or message-box headers);
# the program's logic has no platform branches. Prints what breaks a rule and fails.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
report() {
  if [ -n "$2" ]; then
    echo "$1"
    echo "$2"
    status=1
  fi
}
report "Core includes from a layer above it:" \
  "$(grep -rnE '#include[[:space:]]*[<"](Win32Toolbox|Tools|HttpServer)/' Core)"
report "The toolbox includes the program or the HTTP server:" \
  "$(grep -rnE '#include[[:space:]]*[<"](Tools|HttpServer)/' Win32Toolbox)"
report "The HTTP server includes the toolbox or the program:" \
  "$(grep -rnE '#include[[:space:]]*[<"](Tools|Win32Toolbox)/' HttpServer 2>/dev/null)"
report "The port-check service includes more than the framework and the HTTP server:" \
  "$(grep -rnE '#include[[:space:]]*[<"](Win32Toolbox|Tools/Hostwarden)/' Tools/PortCheck 2>/dev/null)"
report "<windows.h> outside the toolbox and the entry point:" \
  "$(grep -rniE --include='*.cpp' --include='*.h' '#include[[:space:]]*<windows\.h>' Core HttpServer Tools | grep -v '^Tools/Hostwarden/App/Main\.cpp:')"
report "The supervisor includes window, dialog, control-id or message-box headers:" \
  "$(grep -rnE '#include[[:space:]]*[<"](Win32Toolbox/(MessageBox|FriendlyDialog|DialogControls|Desktop)\.h|Tools/Hostwarden/(MainWindow|Resources)/)' Tools/Hostwarden/Supervisor)"
report "Platform branches in the program's logic:" \
  "$(grep -rnE '#[[:space:]]*(if|ifdef|ifndef|elif).*_WIN32' Tools)"
[ $status -eq 0 ] && echo "layers: ok"
exit $status
