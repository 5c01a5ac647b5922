#!/usr/bin/env bash
# Builds hostwarden.exe and starts it on a demo base folder that uses the simulated outside
# world (the SteamCMD simulator in place of the real one, which installs the simulated game
# server). Under Xvfb when there is no display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
build="$root/build/windows"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

demo="${HW_DEMO_FOLDER:-$root/demo}"
mkdir -p "$demo"
# The SteamCMD simulator and what it installs, in place of the real client.
sim="$build/testing/steamcmd/bin"
cp -f "$sim/steamcmd.exe" "$demo/steamcmd.exe"
rm -rf "$demo/simpayload"
cp -r "$sim/simpayload" "$demo/simpayload"

source scripts/wine-env.sh
if [ -n "${DISPLAY:-}" ]; then HW_KEEP_DISPLAY=1; fi
hw_wine_start "$root/build/demo-wineprefix"
trap hw_wine_stop EXIT INT TERM
if [ -z "${HW_KEEP_DISPLAY:-}" ]; then
  echo "No display: running on the virtual display $DISPLAY."
  echo "  Screenshot: DISPLAY=$DISPLAY scripts/screenshot.sh '^Tarvok Veyl - Hostwarden' /tmp/hostwarden.png"
  echo "  Or watch it live: apt-get install x11vnc && x11vnc -display $DISPLAY, then a VNC viewer."
fi
echo "Demo base folder: $demo (logs in $demo/Logs). Close the window (or Ctrl+C) to end."
wine "$build/bin/hostwarden.exe" -basefolder "Z:${demo//\//\\}" || true
