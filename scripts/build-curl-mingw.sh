#!/usr/bin/env bash
# Cross-builds a static libcurl for x86_64-w64-mingw32 with Schannel TLS from Debian's curl
# source package. The result is cached in $HOSTWARDEN_CACHE (default /var/cache/hostwarden)
# and reused until the source version changes.
set -euo pipefail

CACHE="${HOSTWARDEN_CACHE:-/var/cache/hostwarden}"
PREFIX="$CACHE/curl-mingw"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ -f "$PREFIX/.built" ] && [ -f "$PREFIX/lib/libcurl.a" ]; then
  exit 0
fi

echo "build-curl-mingw: building static libcurl for Windows (once per machine)"
srclist=/etc/apt/sources.list.d/hostwarden-src.sources
if ! apt-get source --print-uris curl >/dev/null 2>&1; then
  $SUDO tee "$srclist" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $SUDO apt-get update -qq
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq --download-only curl >/dev/null 2>&1 && dpkg-source -x --skip-patches *.dsc src >/dev/null)
cd "$work/src"
# Debian's packaging patches target the Linux build; the upstream tree cross-builds as it is.
./configure -q --host=x86_64-w64-mingw32 --prefix="$PREFIX" \
  CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib \
  --with-schannel --without-openssl --without-gnutls --without-libpsl --without-brotli \
  --without-zstd --without-zlib --without-libidn2 --without-nghttp2 --without-librtmp \
  --without-libssh2 --disable-ldap --disable-ldaps --disable-shared --enable-static \
  --disable-manual --disable-docs --disable-dict --disable-gopher --disable-imap --disable-pop3 \
  --disable-rtsp --disable-smtp --disable-telnet --disable-tftp --disable-mqtt --disable-smb \
  --disable-ftp --disable-file >/dev/null
make -s -j"$(nproc)" -C lib >/dev/null 2>&1
$SUDO mkdir -p "$PREFIX"
make -s -C lib install >/dev/null
make -s -C include install >/dev/null
$SUDO touch "$PREFIX/.built"
echo "build-curl-mingw: done ($PREFIX)"
