#!/usr/bin/env bash
# PPMd figures on one text file: our decoder next to the 7z tool's PPMd (same order and memory;
# Debian's p7zip-full), and our ratio next to xz -9.
#   bench/ppm_bench.sh FILE [ORDER] [MEMORY_MB]      (build first: cmake --build --preset native)
set -euo pipefail
FILE=$1; ORDER=${2:-6}; MEM=${3:-16}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BENCH=${BENCH:-$HERE/build/native/ppm_bench}
TMP=$(mktemp -d); trap 'rm -rf "$TMP"' EXIT
SIZE=$(stat -c %s "$FILE")

"$BENCH" "$FILE" "$ORDER" "$MEM"
# The model touches its heap at random: with 2 MiB pages (glibc's malloc asks for them when told
# so) far fewer address translations miss.
echo -n "(2 MiB pages) "
GLIBC_TUNABLES=glibc.malloc.hugetlb=1 "$BENCH" "$FILE" "$ORDER" "$MEM"

if command -v 7z >/dev/null; then
  7z a -bd -mmt=1 -m0=PPMd:o="$ORDER":mem="${MEM}m" "$TMP/t.7z" "$FILE" >/dev/null
  best=999999
  for run in 1 2 3; do   # processor time (user + system) of 7z, as ours is measured
    t=$( { TIMEFORMAT='%3U + %3S'; time 7z x -bd -so "$TMP/t.7z" >/dev/null; } 2>&1 )
    best=$(echo "t = $t; if (t < $best) t else $best" | bc -l)
  done
  PACKED=$(stat -c %s "$TMP/t.7z")
  printf '7z     order %d, %d MB: %d -> %d bytes (%.3f bpc, whole .7z), decode %.2f MB/s (7z x, processor time, best of 3)\n' \
    "$ORDER" "$MEM" "$SIZE" "$PACKED" "$(echo "8 * $PACKED / $SIZE" | bc -l)" "$(echo "$SIZE / 1000000 / $best" | bc -l)"
fi
XZ=$(xz -9 -T1 -c "$FILE" | wc -c)
printf 'xz -9  %d -> %d bytes (%.3f bpc)\n' "$SIZE" "$XZ" "$(echo "8 * $XZ / $SIZE" | bc -l)"
