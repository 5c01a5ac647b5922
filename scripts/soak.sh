#!/usr/bin/env bash
# The soak run: hostwarden.exe under Wine supervising the simulated server for HOURS with
# restarts, crashes, notices, backups and the status page all happening fast; samples its memory,
# threads, handles and window objects every minute and prints start, end and peak. Run on request
# (not by CI). Builds the Windows configuration first.
#   scripts/soak.sh [HOURS]   (default 2)
#   HW_SOAK_BUILD=FOLDER      run the programs of an already built Windows tree there (a copy of
#                             build/windows, say, that later builds cannot change) with its own
#                             Wine prefix, and build nothing
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if [ -n "${HW_SOAK_BUILD:-}" ]; then
  build="$(cd "$HW_SOAK_BUILD" && pwd)"
else
  bash scripts/install-deps.sh
  build="$root/build/windows"
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target hostwarden hw_steamcmd hw_steamcmd_payload uiprobe hw_gs_simctl >/dev/null
fi
source scripts/wine-env.sh
trap hw_wine_stop EXIT
hw_wine_start "$build/wineprefix"
HW_BIN_DIR="$build/bin" HW_BUILD_DIR="$build" python3 tests/bench/soak/soak.py "${1:-2}"
