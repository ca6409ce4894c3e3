#!/usr/bin/env bash
# Extraction speed of a stored installer against cp -r and tar -xf of the same tree.
#
#   bash bench/stored_bench.sh [WORKDIR] [RUNS]     (default /tmp/kivbench, 3 runs; needs about 5 GiB)
#
# The tree: one 1 GiB file and 5000 small files (1..16 KiB) in 50 folders. It is packed with
# kivpack -m0 into an installer for build/native/kivsfx, and tarred. Each tool then extracts into a
# fresh folder, RUNS times after one warm-up; the best time of each is compared. Figures only: no
# limit is enforced (the goal is kivsfx <= 1.3 x cp -r). The installer replaces existing files
# without asking; "over" is a second kivsfx run into the folder its first run filled (every file
# replaced). BASE_BIN=<folder with another kivsfx>: that module is timed alongside, in the same
# rounds (for before/after figures of a change).
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${KIV_BINARY_DIR:-$PWD/build/native}
WORK=${1:-/tmp/kivbench}
RUNS=${2:-3}
[ -x "$BIN/kivpack" ] && [ -x "$BIN/kivsfx" ] || { echo "build first: $BIN/kivpack and kivsfx missing" >&2; exit 2; }
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)

if [ ! -f "$WORK/tree.done" ]; then
  echo "making the tree in $WORK/tree ..." >&2
  rm -rf "$WORK/tree"; mkdir -p "$WORK/tree"
  head -c 1073741824 /dev/urandom > "$WORK/tree/big.bin"
  head -c 41943040 /dev/urandom > "$WORK/pool"   # small files are cut from this pool
  python3 - "$WORK" <<'PY'
import os, sys, random
work = sys.argv[1]
rnd = random.Random(2024)
pool = open(os.path.join(work, "pool"), "rb").read()
for d in range(50):
    folder = os.path.join(work, "tree", "small", "d%02d" % d)
    os.makedirs(folder, exist_ok=True)
    for f in range(100):
        size = rnd.randint(1024, 16384)
        at = rnd.randint(0, len(pool) - size)
        with open(os.path.join(folder, "f%03d.dat" % f), "wb") as out:
            out.write(pool[at:at + size])
PY
  rm -f "$WORK/pool"
  touch "$WORK/tree.done"
fi

echo "packing ..." >&2
printf 'Overwrite=1\n' > "$WORK/script.txt"
"$BIN/kivpack" a -y -m0 -sfx"$BIN/kivsfx" -z"$WORK/script.txt" "$WORK/setup" "$WORK/tree/." > /dev/null
BASE_BIN=${BASE_BIN:-}
if [ -n "$BASE_BIN" ]; then
  "$BIN/kivpack" a -y -m0 -sfx"$BASE_BIN/kivsfx" -z"$WORK/script.txt" "$WORK/setup-base" "$WORK/tree/." > /dev/null
fi
tar -cf "$WORK/tree.tar" -C "$WORK/tree" .
size=$(stat -c %s "$WORK/setup")

now() { date +%s.%N; }
# time_in_fresh_folder COMMAND...: runs COMMAND in a fresh $WORK/out (its working folder), prints seconds.
time_in_fresh_folder() {
  rm -rf "$WORK/out"; mkdir "$WORK/out"; sync
  local t0 t1
  t0=$(now)
  (cd "$WORK/out" && "$@") > /dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
# time_over_previous COMMAND...: runs COMMAND again in $WORK/out as the last command left it.
time_over_previous() {
  sync
  local t0 t1
  t0=$(now)
  (cd "$WORK/out" && "$@") > /dev/null
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# Rounds interleave the three tools, so that a busy moment of the machine hits all of them alike;
# round 0 warms the caches and is not counted.
t_kiv=""; t_cp=""; t_tar=""; t_over=""; t_base=""; t_base_over=""
for round in $(seq 0 "$RUNS"); do
  a=$(time_in_fresh_folder "$WORK/setup" -s)
  if [ "$round" -eq 0 ] && ! diff -r "$WORK/tree" "$WORK/out" > /dev/null; then
    echo "kivsfx output differs from the tree" >&2
  fi
  o=$(time_over_previous "$WORK/setup" -s)
  if [ -n "$BASE_BIN" ]; then
    e=$(time_in_fresh_folder "$WORK/setup-base" -s)
    f=$(time_over_previous "$WORK/setup-base" -s)
  fi
  b=$(time_in_fresh_folder cp -r "$WORK/tree/." .)
  c=$(time_in_fresh_folder tar -xf "$WORK/tree.tar")
  [ "$round" -eq 0 ] && continue
  echo "round $round: kivsfx $a s (over $o s), cp -r $b s, tar -xf $c s${BASE_BIN:+, base kivsfx $e s (over $f s)}" >&2
  t_kiv=$(min "$t_kiv" "$a"); t_cp=$(min "$t_cp" "$b"); t_tar=$(min "$t_tar" "$c"); t_over=$(min "$t_over" "$o")
  if [ -n "$BASE_BIN" ]; then t_base=$(min "$t_base" "$e"); t_base_over=$(min "$t_base_over" "$f"); fi
done
rm -rf "$WORK/out"

printf 'installer: %d bytes (1 GiB file + 5000 small files), best of %d runs\n' "$size" "$RUNS"
printf '  kivsfx -s : %7.3f s\n' "$t_kiv"
printf '  kivsfx -s over its own output: %7.3f s\n' "$t_over"
if [ -n "$BASE_BIN" ]; then
  printf '  base kivsfx -s : %7.3f s   (%s)\n' "$t_base" "$BASE_BIN/kivsfx"
  printf '  base kivsfx -s over its own output: %7.3f s\n' "$t_base_over"
fi
printf '  cp -r     : %7.3f s\n' "$t_cp"
printf '  tar -xf   : %7.3f s\n' "$t_tar"
printf '  kivsfx / cp -r  = %.2f (goal <= 1.30)\n' "$(echo "$t_kiv / $t_cp" | bc -l)"
printf '  kivsfx / tar -xf = %.2f\n' "$(echo "$t_kiv / $t_tar" | bc -l)"
