#!/usr/bin/env bash
# Ratio and speed of our method-29 encoder/decoder next to gzip -9, zstd -19 --long=22 and xz -9
# on the benchmark corpus (made by make-corpus.sh). Speeds are MB of input per CPU second
# (user + system), so that a loaded machine distorts them less.
#
#   bash bench/lz_bench.sh [CORPUS_DIR] [LEVEL] [PIECES...]
#
# CORPUS_DIR defaults to /work/corpus, LEVEL to 3, PIECES to every piece; LZ_BENCH_FLAGS=-f
# turns our standard filters on. The folder piece
# (tree/) is one solid run of its files for us and a tar stream (sorted) for the others.
# Then, for each file piece, extraction as a whole process: the piece packed by kivpack -mLEVEL
# -mp- (LZ only, filters as by default) into an installer with build/native/kivsfx, extracted
# silently into an empty folder, against zstd -d of its own -19 --long=22 file written to a file
# (CPU seconds per run, the mean of LZ_BENCH_RUNS runs each, default 10: one run of well under a
# second is only a few of the system's CPU-time ticks; and our time over zstd's).
# At the end, kivpack packs each folder piece non-solid with one thread and with one per
# hardware thread (-mt1, -mtN): wall and CPU seconds, and whether the archives are identical.
set -euo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${1:-/work/corpus}
LEVEL=${2:-3}
shift $(( $# > 2 ? 2 : $# )) || true
PIECES=("$@")
[ ${#PIECES[@]} -eq 0 ] && PIECES=(text.txt exe.bin audio.wav image.bmp tree random.bin)
BENCH=${LZ_BENCH:-$HERE/../build/native/lz_bench}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

cpu() { # runs "$@" and prints its user+system seconds
  /usr/bin/time -f '%U %S' -o "$TMP/t" "$@"
  awk '{printf "%.3f", $1 + $2}' "$TMP/t"
}
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { if (s < 0.001) s = 0.001; printf "%.1f", b / 1e6 / s }'; }

printf '%-11s %-20s %12s %8s %10s %10s\n' piece tool packed ratio% "comp MB/s" "dec MB/s"
for piece in "${PIECES[@]}"; do
  src="$CORPUS/$piece"
  if [ -d "$src" ]; then
    tar -C "$CORPUS" --sort=name -cf "$TMP/in" "$piece"
  else
    cp "$src" "$TMP/in"
  fi
  size=$(stat -c %s "$TMP/in")
  # ours (the program prints its own CPU-based figures)
  "$BENCH" -m"$LEVEL" ${LZ_BENCH_FLAGS:-} -r 2 "$src" | awk -v p="$piece" -v l="$LEVEL" 'NR == 2 {
      printf "%-11s %-20s %12d %8.2f %10.1f %10.1f%s\n", p, "ours -m" l, $3, $4, $5, $6, ($7 == "" ? "" : "  " $7) }'
  for tool in "gzip -9" "zstd -19 --long=22" "xz -9"; do
    set -- $tool
    name=$1
    ct=$(cpu sh -c "$tool -c < '$TMP/in' > '$TMP/out.$name'")
    case $name in zstd) dec="zstd -d --long=22 -c";; *) dec="$name -d -c";; esac
    # Five decodes in one measurement: one takes only a few clock ticks of CPU time.
    dt=$(cpu sh -c "for i in 1 2 3 4 5; do $dec < '$TMP/out.$name' > '$TMP/back'; done")
    cmp -s "$TMP/in" "$TMP/back" || echo "  $name round trip FAILED"
    psize=$(stat -c %s "$TMP/out.$name")
    printf '%-11s %-20s %12d %8.2f %10s %10s\n' "$piece" "$tool" "$psize" \
      "$(awk -v a="$psize" -v b="$size" 'BEGIN { printf "%.2f", 100 * a / b }')" "$(mbps "$size" "$ct")" "$(mbps "$((5 * size))" "$dt")"
    rm -f "$TMP/out.$name" "$TMP/back"
  done
done

KIVPACK=${KIVPACK:-$HERE/../build/native/kivpack}
KIVSFX=${KIVSFX:-$HERE/../build/native/kivsfx}
if [ -x "$KIVPACK" ] && [ -x "$KIVSFX" ]; then
  printf 'Overwrite=1\r\n' > "$TMP/script.txt"
  printf '%-11s %-26s %10s %10s %7s\n' piece extraction "ours s" "zstd -d s" ratio
  for piece in "${PIECES[@]}"; do
    src="$CORPUS/$piece"
    [ -f "$src" ] || continue
    rm -f "$TMP/setup"
    "$KIVPACK" a -y -m"$LEVEL" -mp- -sfx"$KIVSFX" -z"$TMP/script.txt" "$TMP/setup" "$src" > /dev/null
    zstd -q -19 --long=22 -c "$src" > "$TMP/piece.zst"
    # Both write into a fresh folder each run, the removal of the previous one included in both.
    runs=${LZ_BENCH_RUNS:-10}
    ours=$(cpu sh -c "for i in \$(seq $runs); do rm -rf '$TMP/x'; mkdir '$TMP/x'; (cd '$TMP/x' && '$TMP/setup' -s > /dev/null); done")
    cmp -s "$src" "$TMP/x/$piece" || echo "  $piece extraction FAILED"
    theirs=$(cpu sh -c "for i in \$(seq $runs); do rm -rf '$TMP/x'; mkdir '$TMP/x'; zstd -q -d --long=22 -f '$TMP/piece.zst' -o '$TMP/x/z.out'; done")
    ours=$(awk -v t="$ours" -v n="$runs" 'BEGIN { printf "%.3f", t / n }')
    theirs=$(awk -v t="$theirs" -v n="$runs" 'BEGIN { printf "%.3f", t / n }')
    printf '%-11s %-26s %10s %10s %7s\n' "$piece" "installer -m$LEVEL -mp-" "$ours" "$theirs" \
      "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    rm -rf "$TMP/x" "$TMP/setup" "$TMP/piece.zst"
  done
fi

threads=$(nproc)
for piece in "${PIECES[@]}"; do
  [ -d "$CORPUS/$piece" ] && [ -x "$KIVPACK" ] || continue
  for n in 1 "$threads"; do
    /usr/bin/time -f '%e %U %S' -o "$TMP/t" "$KIVPACK" a -y -m"$LEVEL" -mt"$n" "$TMP/mt$n.kiv" "$CORPUS/$piece" > /dev/null
    awk -v p="$piece" -v n="$n" -v l="$LEVEL" '{ printf "%-11s kivpack -m%s -mt%-3s packing: %6.2f s wall %6.2f s CPU\n", p, l, n, $1, $2 + $3 }' "$TMP/t"
  done
  cmp -s "$TMP/mt1.kiv" "$TMP/mt$threads.kiv" && echo "$piece: -mt1 and -mt$threads archives identical" ||
    echo "$piece: -mt1 and -mt$threads archives DIFFER"
done
