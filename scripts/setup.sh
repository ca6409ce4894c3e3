#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a fresh Debian machine (idempotent).
set -euo pipefail
need=()
for pkg in cmake ninja-build g++ clang libgtest-dev libgmock-dev googletest \
           g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 xvfb xdotool imagemagick tesseract-ocr \
           zstd xz-utils gzip openssl file; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends "${need[@]}" </dev/null >/dev/null
fi
