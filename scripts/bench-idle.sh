#!/usr/bin/env bash
# The idle benchmark: hostwarden.exe supervising the simulated server beside a floor program, CPU
# time and memory of both. Builds the Windows configuration first.
#   scripts/bench-idle.sh [seconds]   (default 120)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
build="$root/build/windows"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target hostwarden hw_idle_floor hw_steamcmd hw_steamcmd_payload uiprobe hw_gs_simctl >/dev/null
source scripts/wine-env.sh
trap hw_wine_stop EXIT
hw_wine_start "$build/wineprefix"
HW_BIN_DIR="$build/bin" HW_BUILD_DIR="$build" python3 tests/bench/idle/idle_bench.py "${1:-120}"
