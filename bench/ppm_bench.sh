#!/usr/bin/env bash
# PPMd figures on one text file, in one run: our decoder next to the 7z tool's PPMd at the same
# order and memory (Debian's p7zip-full), and our sizes next to xz -9: the plain PPMd stream, and
# what kivpack makes of the file with its defaults and with the given order and memory.
#   bench/ppm_bench.sh FILE [ORDER] [MEMORY_MB]      (build first: cmake --build --preset native)
# Speeds are processor time (user + system), best of three: the machine may be shared.
set -euo pipefail
FILE=$1; ORDER=${2:-6}; MEM=${3:-16}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BENCH=${BENCH:-$HERE/build/native/ppm_bench}
KIVPACK=${KIVPACK:-$HERE/build/native/kivpack}
TMP=$(mktemp -d); trap 'rm -rf "$TMP"' EXIT
SIZE=$(stat -c %s "$FILE")

# Best processor time of three runs of a command, in seconds.
best_time() {
  local best=999999 t
  for run in 1 2 3; do
    t=$( { TIMEFORMAT='%3U + %3S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    best=$(echo "t = $t; if (t < $best) t else $best" | bc -l)
  done
  echo "$best"
}

# Our encoder and decoder on the bare PPMd stream (the model heap asks for large pages itself).
"$BENCH" "$FILE" "$ORDER" "$MEM"

if command -v 7z >/dev/null; then
  7z a -bd -mmt=1 -m0=PPMd:o="$ORDER":mem="${MEM}m" "$TMP/t.7z" "$FILE" >/dev/null
  best=$(best_time 7z x -bd -so "$TMP/t.7z")
  PACKED=$(stat -c %s "$TMP/t.7z")
  printf '7z     order %d, %d MB: %d -> %d bytes (%.3f bpc, whole .7z), decode %.2f MB/s (7z x, processor time, best of 3)\n' \
    "$ORDER" "$MEM" "$SIZE" "$PACKED" "$(echo "8 * $PACKED / $SIZE" | bc -l)" "$(echo "$SIZE / 1000000 / $best" | bc -l)"
fi

# kivpack: the whole archive, with the defaults of -m3 (PPMd for text-like data) and with the
# order and memory above; kivpack t decodes and checks it.
if [ -x "$KIVPACK" ]; then
  for switches in "-m3" "-m3 -mp -mpo$ORDER -mpm$MEM"; do
    # shellcheck disable=SC2086
    "$KIVPACK" a -y $switches "$TMP/k.kiv" "$FILE" >/dev/null
    PACKED=$(stat -c %s "$TMP/k.kiv")
    best=$(best_time "$KIVPACK" t "$TMP/k.kiv")
    printf 'kivpack %-22s %d -> %d bytes (%.3f bpc, whole archive), kivpack t %.2f MB/s (processor time, best of 3)\n' \
      "$switches:" "$SIZE" "$PACKED" "$(echo "8 * $PACKED / $SIZE" | bc -l)" "$(echo "$SIZE / 1000000 / $best" | bc -l)"
    rm -f "$TMP/k.kiv"
  done
fi

XZ=$(xz -9 -T1 -c "$FILE" | wc -c)
printf 'xz -9  %d -> %d bytes (%.3f bpc)\n' "$SIZE" "$XZ" "$(echo "8 * $XZ / $SIZE" | bc -l)"
