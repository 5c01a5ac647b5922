# Sourced by the test and demo scripts: a Wine prefix of this work tree's own and an Xvfb
# display, both started here and stopped by hw_wine_stop.
#   HW_WINEPREFIX  prefix folder (default: <build dir>/wineprefix)
#   HW_DISPLAY     display number to use for Xvfb (default: a free one from :90 up)

# Debian's Wine has no preloader, so nothing reserves Windows' fixed addresses before the
# loader's own heap is placed: with the kernel's 1 GiB heap randomisation, about one process
# start in 10000 finds its heap over the shared user data page at 0x7ffe0000 and exits with
# code 1 in a few milliseconds, printing nothing (its error line is hidden by WINEDEBUG=-all).
# Every Wine program of the session (the tests, CTest's emulator, the scenarios' harness and
# the programs that they start, which inherit it) runs with a fixed layout instead, through the
# `wine` of scripts/wine-no-aslr, put first in PATH.
HW_WINE_NO_ASLR_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-no-aslr"

hw_wine_start() {
  local prefix
  prefix="$(mkdir -p "$1" && cd "$1" && pwd)"
  case ":$PATH:" in
    *":$HW_WINE_NO_ASLR_DIR:"*) ;;
    *) export PATH="$HW_WINE_NO_ASLR_DIR:$PATH" ;;
  esac
  export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/.hostwarden-ready" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    cp /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    (
      cd /  # `wine reg` would run a reg.exe from the current folder first
      wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /t REG_SZ /d 'Liberation Mono' /f
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Consolas' /t REG_SZ /d 'Liberation Mono' /f
    ) >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.hostwarden-ready"
  fi
  if [ -z "${HW_KEEP_DISPLAY:-}" ]; then
    local n="${HW_DISPLAY:-90}"
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
    Xvfb ":${n}" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    HW_XVFB_PID=$!
    export DISPLAY=":${n}"
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${n}" ] && break; sleep 0.1; done
  fi
  # A desktop session loads an X resource database; without one, libX11 looks for the missing
  # ~/.Xdefaults files again every time a program asks for a default (Wine does for every font).
  printf 'hostwarden.display: test\n' >"$WINEPREFIX/x-resources"
  export XENVIRONMENT="$WINEPREFIX/x-resources"
  wineserver -p >/dev/null 2>&1 || true
  # The first program of a session starts Wine's background services, which would otherwise
  # inherit (and hold open) the output pipe of whatever runs first.
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

hw_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${HW_XVFB_PID:-}" ]; then
    kill "$HW_XVFB_PID" 2>/dev/null || true
    wait "$HW_XVFB_PID" 2>/dev/null || true
    HW_XVFB_PID=""
  fi
}
