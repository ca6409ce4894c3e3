#!/usr/bin/env bash
# Sets the machine up, builds every preset and runs every test: native, sanitizers, and the
# Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_layers.sh
bash scripts/build.sh native asan win32 win64
file build/win32/kivsfx.exe build/win64/kivsfx.exe
size=$(stat -c %s build/win32/kivsfx.exe)
echo "module size: $size bytes (win32; linked: $(stat -c %s build/win32/kivsfx-unsqueezed.exe) bytes before squeezing)"
if [ "$size" -gt 102400 ]; then
  echo "the 32-bit module is over its budget of 100 KB (102,400 bytes)" >&2
  exit 1
fi

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$(mktemp -d /tmp/kivwine.XXXXXX)
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
# The shared prefix is set up once, before tests that run side by side would all set it up at once.
DISPLAY= /usr/lib/wine/wine wineboot -i >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -w || true

status=0
for p in native asan win32 win64; do
  echo "=== tests: $p"
  ctest --preset "$p" -j2 --timeout 1800 || status=1
done
exit $status
