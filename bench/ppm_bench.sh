#!/usr/bin/env bash
# PPMd figures on one text file, in one run: our decoder next to the 7z tool's PPMd at the same
# order and memory (Debian's p7zip-full), and our sizes next to xz -9: the plain PPMd stream, and
# what kivpack makes of the file with its defaults and with the given order and memory.
#   bench/ppm_bench.sh FILE [ORDER] [MEMORY_MB] [ROUNDS]   (build first: cmake --build --preset native)
# Speeds are processor time (user + system). The machine may be shared and its speed drifts, so
# the two decoders run by turns, ROUNDS times (default 11): each round gives one ratio of the two
# times, and the median of those ratios is the figure to read. With two processors or more they
# also run at the same time, one on each (swapped every round), so that both see the same drift.
set -euo pipefail
FILE=$1; ORDER=${2:-6}; MEM=${3:-16}; ROUNDS=${4:-11}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BENCH=${BENCH:-$HERE/build/native/ppm_bench}
KIVPACK=${KIVPACK:-$HERE/build/native/kivpack}
TMP=$(mktemp -d); trap 'rm -rf "$TMP"' EXIT
SIZE=$(stat -c %s "$FILE")

# Processor time of one run of a command, in seconds.
cpu_time() {
  local t
  t=$( { TIMEFORMAT='%3U + %3S'; time "$@" >/dev/null 2>&1; } 2>&1 )
  echo "$t" | bc -l
}
mbps() { echo "$SIZE / 1000000 / $1" | bc -l; }

# Our encoder and decoder on the plain PPMd stream (no matches: the same work as 7z's PPMd);
# the stream is kept for the timed rounds below.
"$BENCH" -w "$TMP/s.ppm" "$FILE" "$ORDER" "$MEM"

# kivpack: the whole archive, with the defaults of -m3 (PPMd for text-like data, matches where
# they pay) and with the order and memory above.
for switches in "-m3" "-m3 -mp -mpo$ORDER -mpm$MEM"; do
  # shellcheck disable=SC2086
  "$KIVPACK" a -y $switches "$TMP/k.kiv" "$FILE" >/dev/null
  PACKED=$(stat -c %s "$TMP/k.kiv")
  printf 'kivpack %-22s %d -> %d bytes (%.3f bpc, whole archive)\n' \
    "$switches:" "$SIZE" "$PACKED" "$(echo "8 * $PACKED / $SIZE" | bc -l)"
  rm -f "$TMP/k.kiv"
done

XZ=$(xz -9 -T1 -c "$FILE" | wc -c)
printf 'xz -9  %d -> %d bytes (%.3f bpc)\n' "$SIZE" "$XZ" "$(echo "8 * $XZ / $SIZE" | bc -l)"

command -v 7z >/dev/null || { echo "7z not found: no decoding comparison"; exit 0; }
7z a -bd -mmt=1 -m0=PPMd:o="$ORDER":mem="${MEM}m" "$TMP/t.7z" "$FILE" >/dev/null
PACKED=$(stat -c %s "$TMP/t.7z")
printf '7z     order %d, %d MB: %d -> %d bytes (%.3f bpc, whole .7z)\n' \
  "$ORDER" "$MEM" "$SIZE" "$PACKED" "$(echo "8 * $PACKED / $SIZE" | bc -l)"

# Decoding, whole processes both, the same plain PPMd work: our decoder on the stream above and
# 7z x to /dev/null, by turns.
ratios=(); ours_best=999999; theirs_best=999999
for round in $(seq "$ROUNDS"); do
  ours=$(cpu_time "$BENCH" -d "$TMP/s.ppm")
  theirs=$(cpu_time 7z x -bd -so "$TMP/t.7z")
  ratios+=("$(echo "$theirs / $ours" | bc -l)")
  ours_best=$(echo "if ($ours < $ours_best) $ours else $ours_best" | bc -l)
  theirs_best=$(echo "if ($theirs < $theirs_best) $theirs else $theirs_best" | bc -l)
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')
printf 'decode order %d, %d MB, %d rounds: ours best %.2f MB/s, 7z x best %.2f MB/s; ' \
  "$ORDER" "$MEM" "$ROUNDS" "$(mbps "$ours_best")" "$(mbps "$theirs_best")"
printf 'ours/7z speed per round: median %.3f (%s)\n' "$median" \
  "$(printf '%s\n' "${ratios[@]}" | sort -g | xargs printf '%.2f ' | sed 's/ $//')"

# The same rounds with both decoders at once, pinned to processors 0 and 1 in turn.
command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ] || exit 0
ratios=()
for round in $(seq "$ROUNDS"); do
  a=$((round % 2)); b=$((1 - a))
  { cpu_time taskset -c "$a" "$BENCH" -d "$TMP/s.ppm" >"$TMP/ours"; } &
  { cpu_time taskset -c "$b" 7z x -bd -so "$TMP/t.7z" >"$TMP/theirs"; } &
  wait
  ratios+=("$(echo "$(cat "$TMP/theirs") / $(cat "$TMP/ours")" | bc -l)")
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')
printf 'decode order %d, %d MB, %d rounds at the same time: ours/7z speed per round: median %.3f (%s)\n' \
  "$ORDER" "$MEM" "$ROUNDS" "$median" "$(printf '%s\n' "${ratios[@]}" | sort -g | xargs printf '%.2f ' | sed 's/ $//')"
