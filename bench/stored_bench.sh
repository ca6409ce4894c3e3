#!/usr/bin/env bash
# Extraction speed of a stored installer against cp -r and tar -xf of the same tree.
#
#   bash bench/stored_bench.sh [WORKDIR] [RUNS]     (default /tmp/kivbench, 3 runs; needs about 5 GiB)
#
# The tree: one 1 GiB file and 5000 small files (1..16 KiB) in 50 folders. It is packed with
# kivpack -m0 into an installer for build/native/kivsfx, and tarred. Each tool then extracts into a
# fresh folder, RUNS times after one warm-up; the best time of each is compared. Figures only: no
# limit is enforced (the goal is kivsfx <= 1.3 x cp -r).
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
"$BIN/kivpack" a -y -m0 -sfx"$BIN/kivsfx" "$WORK/setup" "$WORK/tree/." > /dev/null
tar -cf "$WORK/tree.tar" -C "$WORK/tree" .
size=$(stat -c %s "$WORK/setup")

now() { date +%s.%N; }
# best_of NAME COMMAND...: runs COMMAND in a fresh $WORK/out (its working folder) and prints the best time.
best_of() {
  local name=$1; shift
  local best="" t0 t1 t
  for i in $(seq 0 "$RUNS"); do
    rm -rf "$WORK/out"; mkdir "$WORK/out"; sync
    t0=$(now)
    (cd "$WORK/out" && "$@") > /dev/null
    t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    [ "$i" -eq 0 ] && continue   # warm-up
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

t_kiv=$(best_of kivsfx "$WORK/setup" -s)
# The last kivsfx run is checked against the tree.
if ! diff -r "$WORK/tree" "$WORK/out" > /dev/null; then echo "kivsfx output differs from the tree" >&2; fi
t_cp=$(best_of cp cp -r "$WORK/tree/." .)
t_tar=$(best_of tar tar -xf "$WORK/tree.tar")
rm -rf "$WORK/out"

printf 'installer: %d bytes (1 GiB file + 5000 small files), best of %d runs\n' "$size" "$RUNS"
printf '  kivsfx -s : %7.3f s\n' "$t_kiv"
printf '  cp -r     : %7.3f s\n' "$t_cp"
printf '  tar -xf   : %7.3f s\n' "$t_tar"
printf '  kivsfx / cp -r  = %.2f (goal <= 1.30)\n' "$(echo "$t_kiv / $t_cp" | bc -l)"
printf '  kivsfx / tar -xf = %.2f\n' "$(echo "$t_kiv / $t_tar" | bc -l)"
