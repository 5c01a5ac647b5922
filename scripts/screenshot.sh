#!/usr/bin/env bash
# Screenshots of Hostwarden's windows under Wine.
#
#   scripts/screenshot.sh TITLE OUT.png
#       Captures the first window whose title matches TITLE (a regular expression) on the
#       current DISPLAY, for a program that is already running.
#
#   scripts/screenshot.sh --show OUT.png [EXE]
#       Starts its own Wine prefix and Xvfb display, runs the resource test program with
#       --show (the main window filled as at start-up), waits for the window, captures it to
#       OUT.png and stops everything it started. EXE defaults to the Windows build's
#       tests/win32/resources/hostwarden_resources_test.exe. The prefix is $HW_WINEPREFIX or
#       build/screenshot-wineprefix.
#
#   scripts/screenshot.sh --program OUT.png [BASEFOLDER]
#       The same, but starts the real hostwarden.exe of the Windows build on BASEFOLDER
#       (default: a new temporary folder) and captures its main window.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# Waits up to $2 seconds for a window titled like $1; prints its id.
wait_for_window() {
  local title="$1" seconds="$2" id=""
  for _ in $(seq 1 $((seconds * 10))); do
    id="$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

capture() {
  local id="$1" out="$2"
  mkdir -p "$(dirname "$out")"
  import -window "$id" "$out"
  echo "$out"
}

if [ $# -ge 1 ] && { [ "$1" = "--show" ] || [ "$1" = "--program" ]; }; then
  [ $# -ge 2 ] || usage
  out="$(realpath -m "$2")"
  if [ "$1" = "--program" ]; then
    exe="$root/build/windows/bin/hostwarden.exe"
    base="$(realpath -m "${3:-$(mktemp -d)}")"
    mkdir -p "$base"
    args=(-basefolder "Z:${base//\//\\}")
    title='^Tarvok Veyl - Hostwarden'
  else
    exe="$(realpath -m "${3:-$root/build/windows/tests/win32/resources/hostwarden_resources_test.exe}")"
    args=(--show)
    title='^Hostwarden'
  fi
  [ -f "$exe" ] || { echo "not found: $exe (build the Windows configuration first)" >&2; exit 1; }

  # shellcheck source=wine-env.sh
  source "$root/scripts/wine-env.sh"
  trap 'kill "${app_pid:-}" 2>/dev/null || true; hw_wine_stop' EXIT
  hw_wine_start "${HW_WINEPREFIX:-$root/build/screenshot-wineprefix}"
  # Start the prefix's services with no pipe attached, so nothing keeps our output open.
  (cd / && wine cmd /c exit >/dev/null 2>&1 </dev/null) || true

  log="$(mktemp)"
  (cd "$(dirname "$exe")" && exec wine "$exe" "${args[@]}" >"$log" 2>&1 </dev/null) &
  app_pid=$!
  if ! id="$(wait_for_window "$title" 30)"; then
    echo "the window did not appear; program output:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 1  # let every control paint
  capture "$id" "$out"
  rm -f "$log"
  exit 0
fi

[ $# -eq 2 ] || usage
[ -n "${DISPLAY:-}" ] || { echo "DISPLAY is not set" >&2; exit 1; }
id="$(xdotool search --name "$1" | head -1 || true)"
[ -n "$id" ] || { echo "no window titled like '$1'" >&2; exit 1; }
capture "$id" "$2"
