#!/usr/bin/env bash
# Screenshot of Hostwarden's main window right after "Save Changes": the saving scenario types a
# server name, a game port and a restart time into the real window under Wine, saves, and
# captures the window before it checks the files and restarts the program.
#
#   scripts/screenshot-saved.sh [OUT.png]
#       OUT.png defaults to Tools/Hostwarden/MainWindow/screenshots/after-save.png. Needs
#       hostwarden.exe and uiprobe.exe of the Windows build (build/windows/bin). Starts its own
#       Wine prefix ($HW_WINEPREFIX or build/screenshot-wineprefix) and Xvfb display and stops
#       them afterwards.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$root/Tools/Hostwarden/MainWindow/screenshots/after-save.png}")"
windows="$root/build/windows"
for exe in hostwarden.exe uiprobe.exe; do
  [ -f "$windows/bin/$exe" ] || { echo "not found: $windows/bin/$exe (build the Windows configuration first)" >&2; exit 1; }
done

# shellcheck source=wine-env.sh
source "$root/scripts/wine-env.sh"
trap hw_wine_stop EXIT
hw_wine_start "${HW_WINEPREFIX:-$root/build/screenshot-wineprefix}"
(cd "$root/tests/scenario" &&
  HW_BIN_DIR="$windows/bin" HW_BUILD_DIR="$windows" HW_SAVE_SCREENSHOT="$out" PYTHONDONTWRITEBYTECODE=1 \
    python3 -m unittest -v test_saving.SavingTest.test_typed_values_are_saved_and_come_back)
echo "$out"
