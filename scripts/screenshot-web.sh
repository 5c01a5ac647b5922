#!/usr/bin/env bash
# Screenshots of the status page in Debian's headless Chromium at a phone's width: the logged-out
# page, its charts of the last day, the login form and the logged-in page with the operation
# buttons, served by the real web server (the benchmark's server, showing a running game server
# with a made-up day of samples) from the native build with the program's style sheet.
#
#   scripts/screenshot-web.sh [folder, default Tools/Hostwarden/WebStatus/screenshots]
#
# The browser part is the one the scenario test tests/scenario/test_web_status.py uses against
# hostwarden.exe.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
folder="$(realpath -m "${1:-Tools/Hostwarden/WebStatus/screenshots}")"
build="$root/build/bench"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHOSTWARDEN_SANITIZE=OFF >/dev/null
cmake --build "$build" -j2 --target hw_http_bench >/dev/null

work="$(mktemp -d /tmp/hw-screenshot-web.XXXXXX)"
pid=""
cleanup() {
  set +e  # every step runs, whatever the one before returned
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')"
"$build/tests/bench/http/hw_http_bench" "$port" "$work/page.html" "$root/Tools/Hostwarden/WebStatus/Html/" \
  --day >"$work/server.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do [ -s "$work/page.html" ] && break; sleep 0.1; done
[ -s "$work/page.html" ] || { cat "$work/server.log" >&2; exit 1; }

cd tests/scenario
/usr/bin/python3 test_web_status.py --screenshots "$folder" --url "http://127.0.0.1:$port" --password benchmark
