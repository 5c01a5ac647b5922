#!/usr/bin/env bash
# Builds the release archive dist/Hostwarden-<version>.zip:
#
#   Hostwarden-<version>/hostwarden.exe                     the program (static, stripped)
#   Hostwarden-<version>/Hostwarden/Html/style.css          the status page's style sheet, in the
#                                                           default base folder beside the program
#   Hostwarden-<version>/LICENSE
#   Hostwarden-<version>/docs/operator-guide.md and docs/images/
#   Hostwarden-<version>/portcheck/hostwarden-portcheck      the port-check service for Linux
#   Hostwarden-<version>/portcheck/hostwarden-portcheck.exe  ... and for Windows
#   Hostwarden-<version>/SHA256SUMS                         `sha256sum -c SHA256SUMS` inside the folder
#
# usage: scripts/package.sh [--no-build] [--windows-build DIR] [--native-build DIR] [--out DIR]
#
#   --no-build           take the programs from builds that exist already (the tests use this
#                        after scripts/test.sh has built everything)
#   --windows-build DIR  the Windows build (default build/windows; built as Release)
#   --native-build DIR   the native build that holds the Linux port-check service (default
#                        build/package-native: optimised, without sanitizers, as scripts/test.sh
#                        builds it)
#   --out DIR            where the archive goes (default dist)
#
# The version is the one the Windows build was configured with (its generated
# HostwardenVersion.h, from project(... VERSION ...) in CMakeLists.txt). The archive is the same
# for the same inputs: entries in a fixed order, each with the time of the last commit
# (or SOURCE_DATE_EPOCH) and fixed permissions. Prints the archive's path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

build=1
windows="$root/build/windows"
native=""
out="$root/dist"
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build=0 ;;
    --windows-build) windows="$(realpath -m "$2")"; shift ;;
    --native-build) native="$(realpath -m "$2")"; shift ;;
    --out) out="$(realpath -m "$2")"; shift ;;
    -h|--help) sed -n '2,24p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
cd "$root"

if [ "$build" -eq 1 ]; then
  bash scripts/install-deps.sh
  jobs="$(nproc)"
  native="${native:-$root/build/package-native}"
  echo "== windows build (Release)" >&2
  cmake -S . -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$windows" -j"$jobs" --target hostwarden hostwarden-portcheck >/dev/null
  echo "== native port-check service (Release, no sanitizers)" >&2
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DHOSTWARDEN_SANITIZE=OFF >/dev/null
  cmake --build "$native" -j"$jobs" --target hostwarden-portcheck >/dev/null
else
  native="${native:-$root/build/package-native}"
fi

header="$windows/generated/HostwardenVersion.h"
[ -f "$header" ] || { echo "package: $header is missing: configure the Windows build first" >&2; exit 1; }
version="$(sed -n 's/^#define HW_VERSION "\(.*\)"$/\1/p' "$header")"
[ -n "$version" ] || { echo "package: no HW_VERSION in $header" >&2; exit 1; }

inputs=(
  "$windows/bin/hostwarden.exe"
  "$windows/bin/hostwarden-portcheck.exe"
  "$native/bin/hostwarden-portcheck"
  "$root/Tools/Hostwarden/WebStatus/Html/style.css"
  "$root/LICENSE"
  "$root/docs/operator-guide.md"
)
for f in "${inputs[@]}"; do
  [ -f "$f" ] || { echo "package: $f is missing (build it first, or run without --no-build)" >&2; exit 1; }
done

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
top="$stage/Hostwarden-$version"
mkdir -p "$top/Hostwarden/Html" "$top/docs/images" "$top/portcheck"
x86_64-w64-mingw32-strip -o "$top/hostwarden.exe" "$windows/bin/hostwarden.exe"
x86_64-w64-mingw32-strip -o "$top/portcheck/hostwarden-portcheck.exe" "$windows/bin/hostwarden-portcheck.exe"
strip -o "$top/portcheck/hostwarden-portcheck" "$native/bin/hostwarden-portcheck"
# strip writes the time of stripping (and a checksum over it) into a Windows program's header; the
# build links without either.
python3 - "$top/hostwarden.exe" "$top/portcheck/hostwarden-portcheck.exe" <<'PE'
import struct, sys
for path in sys.argv[1:]:
    with open(path, "r+b") as f:
        f.seek(0x3C)
        header = struct.unpack("<I", f.read(4))[0]
        f.seek(header)
        if f.read(4) != b"PE\0\0":
            sys.exit(f"package: {path} is not a Windows program")
        f.seek(header + 8)  # the file header's TimeDateStamp
        f.write(b"\0\0\0\0")
        f.seek(header + 24 + 64)  # the optional header's CheckSum (0: not checked for programs)
        f.write(b"\0\0\0\0")
PE
cp "$root/Tools/Hostwarden/WebStatus/Html/style.css" "$top/Hostwarden/Html/"
cp "$root/LICENSE" "$top/"
cp "$root/docs/operator-guide.md" "$top/docs/"
cp "$root"/docs/images/*.png "$top/docs/images/"
(cd "$top" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum > SHA256SUMS)

epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1767225600)}"
mkdir -p "$out"
archive="$out/Hostwarden-$version.zip"
rm -f "$archive"
python3 - "$stage" "$archive" "$epoch" <<'EOF'
import os, sys, time, zipfile
stage, archive, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip times start in 1980
names = []
for folder, dirs, files in os.walk(stage):
    names += [os.path.relpath(os.path.join(folder, f), stage) for f in files]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for name in sorted(names):
        path = os.path.join(stage, name)
        info = zipfile.ZipInfo(name.replace(os.sep, "/"), stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 3  # Unix: unzip applies the permissions below
        mode = 0o755 if os.access(path, os.X_OK) or name.endswith(".exe") else 0o644
        info.external_attr = (0o100000 | mode) << 16
        with open(path, "rb") as f:
            z.writestr(info, f.read())
EOF
echo "$archive"
