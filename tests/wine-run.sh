#!/usr/bin/env bash
# Runs a Windows test program (32- or 64-bit) under Wine, in a fresh prefix per test-suite run unless WINEPREFIX is set.
set -u
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$(mktemp -d /tmp/kivwine.XXXXXX)
  trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT
fi
# The 32-bit loader runs 32-bit programs and hands 64-bit ones to the 64-bit loader.
wine=/usr/lib/wine/wine
[ -x "$wine" ] || wine=$(command -v wine || command -v wine64)
"$wine" "$@"
