#!/usr/bin/env bash
# Builds and runs every test: the native build (portable logic, with AddressSanitizer and
# UBSan) and the Windows build (unit, Win32 and scenario tests under Wine with Xvfb).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

jobs="$(nproc)"
native="$root/build/native"
windows="$root/build/windows"

echo "== native build"
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$native" -j"$jobs" 2>&1 | grep -E 'error|warning' || true
cmake --build "$native" -j"$jobs" >/dev/null

echo "== windows build"
cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$windows" -j"$jobs" 2>&1 | grep -E 'error|warning' || true
cmake --build "$windows" -j"$jobs" >/dev/null

# The Linux port-check service as the release archive carries it (optimised, no sanitizers);
# the archive test packs it with the Windows build's programs.
echo "== native release (port-check service)"
package_native="$root/build/package-native"
cmake -S . -B "$package_native" -DCMAKE_BUILD_TYPE=Release -DHOSTWARDEN_SANITIZE=OFF >/dev/null
cmake --build "$package_native" -j"$jobs" --target hostwarden-portcheck 2>&1 | grep -E 'error|warning' || true
cmake --build "$package_native" -j"$jobs" --target hostwarden-portcheck >/dev/null

status=0
echo "== native tests"
(cd "$native" && ctest --output-on-failure -j"$jobs") || status=1

echo "== windows tests (Wine)"
source scripts/wine-env.sh
trap hw_wine_stop EXIT
hw_wine_start "$windows/wineprefix"
# One combined summary at the end: CTest's own lines for the Windows run follow.
(cd "$windows" && ctest --output-on-failure -j"$jobs" --timeout 300) || status=1
exit $status
