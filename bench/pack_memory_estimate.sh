#!/usr/bin/env bash
# kivpack's memory estimate per compressing thread (the figure -mm and ulimit -v budgets are
# checked against) beside the peak resident memory that /usr/bin/time -v measures, by method,
# PPMd and thread count. The input is files of SIZE bytes cut from TEXT (one per thread).
#
#   bash bench/pack_memory_estimate.sh [TEXT] [SIZE] [WORKDIR]
#       (default /work/corpus/text.txt, 8000000, /tmp/kivestimate)
#   SETTINGS="-m1 -m5_-mp" ...   the methods to run, "_" for a blank (default: every -m1..-m5
#                                without PPMd, with -mp -mpm16, and as it is by default)
#
# The estimate is read from kivpack's own note: a run with a budget too small for two threads says
# what each needs (that run is stopped as soon as it has said it). Figures only.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${KIV_BINARY_DIR:-$PWD/build/native}/kivpack
TEXT=${1:-/work/corpus/text.txt}
SIZE=${2:-8000000}
WORK=${3:-/tmp/kivestimate}
[ -x "$BIN" ] || { echo "build first: $BIN missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
rm -rf "$WORK"; mkdir -p "$WORK/one" "$WORK/two"
head -c "$SIZE" "$TEXT" > "$WORK/one/a.txt"
cp "$WORK/one/a.txt" "$WORK/two/a.txt"
head -c $((2 * SIZE)) "$TEXT" | tail -c "$SIZE" > "$WORK/two/b.txt"

default=""
for m in 1 2 3 4 5; do default+=" -m${m}_-mp- -m${m}_-mp_-mpm16 -m$m"; done
SETTINGS=${SETTINGS:-$default}

estimateMiB() {  # switches...: what kivpack says one thread needs
  rm -f "$WORK"/est.kiv*
  timeout -s KILL 5 "$BIN" a -y -mt2 -mm1k "$@" "$WORK/est.kiv" "$WORK/two" >/dev/null 2>"$WORK/est.err" || true
  sed -n 's/.*each needs about \([0-9]*\) MiB.*/\1/p' "$WORK/est.err" | head -1
}

peakMiB() {  # threads, switches...
  local threads=$1; shift
  rm -f "$WORK"/out.kiv*
  local input=$WORK/one; [ "$threads" = 1 ] || input=$WORK/two
  /usr/bin/time -v "$BIN" a -y -mt"$threads" "$@" "$WORK/out.kiv" "$input" >/dev/null 2>"$WORK/run.err" || true
  awk '/Maximum resident/ {printf "%d", $6 / 1024}' "$WORK/run.err"
}

printf '%-22s %8s %12s %12s %7s %12s %12s %7s\n' "switches" "est/thr" "est 1 thr" "peak 1 thr" "peak%" \
  "est 2 thr" "peak 2 thr" "peak%"
for s in $SETTINGS; do
  # shellcheck disable=SC2206
  sw=(${s//_/ })
  e=$(estimateMiB "${sw[@]}")
  [ -n "$e" ] || { echo "${s//_/ }: no estimate (kivpack said no note)"; continue; }
  p1=$(peakMiB 1 "${sw[@]}")
  p2=$(peakMiB 2 "${sw[@]}")
  printf '%-22s %8s %12s %12s %6s%% %12s %12s %6s%%\n' "${s//_/ }" "$e MiB" "$e MiB" "$p1 MiB" \
    "$((100 * p1 / e))" "$((2 * e)) MiB" "$p2 MiB" "$((100 * p2 / (2 * e)))"
done
echo "input: $SIZE bytes of $TEXT per file; peak: maximum resident set of the whole process"
