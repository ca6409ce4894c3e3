#!/usr/bin/env bash
# Peak memory of kivpack -m3 on text split into files, by thread count and memory budget, as
# /usr/bin/time -v reports it for the whole process; also under ulimit -v.
#
#   bash bench/pack_memory_bench.sh [TEXT] [PIECES] [WORKDIR]
#       (default /work/corpus/text.txt, its first 24 MB in 24 pieces, /tmp/kivmembench)
#
# KIVPACK_BEFORE=path/to/an/older/kivpack adds its figures beside this build's. Figures only.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${KIV_BINARY_DIR:-$PWD/build/native}
TEXT=${1:-/work/corpus/text.txt}
PIECES=${2:-24}
WORK=${3:-/tmp/kivmembench}
[ -x "$BIN/kivpack" ] || { echo "build first: $BIN/kivpack missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
rm -rf "$WORK"; mkdir -p "$WORK/text"
head -c 24000000 "$TEXT" > "$WORK/text.txt"
split -n "$PIECES" -d "$WORK/text.txt" "$WORK/text/part"

run() {  # label, limit in KiB (0: none), kivpack, switches...
  local label=$1 limit=$2 bin=$3; shift 3
  rm -f "$WORK"/out.kiv*
  local rc=0
  /usr/bin/time -v bash -c "[ $limit = 0 ] || ulimit -v $limit; exec \"\$0\" \"\$@\"" "$bin" a -y "$@" \
    "$WORK/out.kiv" "$WORK/text" >/dev/null 2>"$WORK/err" || rc=$?
  printf '%-44s exit %3s  max RSS %7s KB  left: %s\n' "$label" "$rc" \
    "$(awk '/Maximum resident/ {print $6}' "$WORK/err")" "$(cd "$WORK" && ls out.kiv* 2>/dev/null | tr '\n' ' ')"
  grep -h "note:" "$WORK/err" | sed 's/^/    /' || true
}

for who in before after; do
  bin=$BIN/kivpack
  if [ $who = before ]; then bin=${KIVPACK_BEFORE:-}; [ -n "$bin" ] || continue; fi
  for sw in "-mt1" "-mt8" "-mt8 -mm512m"; do
    # shellcheck disable=SC2086
    run "$who -m3 $sw" 0 "$bin" -m3 $sw
  done
  run "$who -m3 -mt8, ulimit -v 1500000" 1500000 "$bin" -m3 -mt8
done
