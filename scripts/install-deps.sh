#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's packages only.
# Idempotent and quiet when already done. Run as root (or with sudo available).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

PACKAGES=(
  cmake make g++ pkg-config
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 fonts-wine fonts-liberation xvfb xdotool imagemagick
  libfmt-dev nlohmann-json3-dev libcurl4-openssl-dev googletest zlib1g-dev libz-mingw-w64-dev
  python3 python3-rcon
  dpkg-dev
  # The web status page: the request parser's fuzz target (clang's libFuzzer), the benchmark
  # against nginx with wrk, and headless Chromium driven through chromedriver for the scenario.
  clang curl nginx-light wrk chromium chromium-driver python3-selenium
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # nginx is only run by the benchmark, on a port of its own: its package must not start the
  # system's web server. A policy that refuses service starts is in place during the install.
  policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  [ -z "$policy" ] || $SUDO rm -f "$policy"
fi

# libcurl for Windows: cross-built once per machine from Debian's curl source package with
# Schannel, static, cached outside the work tree.
"$here/build-curl-mingw.sh"
