#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a fresh Debian machine (idempotent).
set -euo pipefail
# 32-bit Wine (wine32:i386) runs the shipped 32-bit module beside wine64; it needs the i386 architecture.
added_arch=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  added_arch=1
fi
need=()
for pkg in cmake ninja-build g++ clang libgtest-dev libgmock-dev googletest \
           g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 xvfb xdotool imagemagick \
           zstd xz-utils gzip openssl file osslsigncode icoutils \
           tesseract-ocr tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-ara; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ] || [ $added_arch = 1 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq --no-install-recommends "${need[@]}" </dev/null >/dev/null
fi
