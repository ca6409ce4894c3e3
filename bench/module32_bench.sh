#!/usr/bin/env bash
# CPU time of the 32-bit Windows module against the 64-bit one, whole process under Wine. For each
# piece (text, exe, audio, image) the default installer (kivpack a -sfx<module> setup.exe PIECE,
# i.e. -m3) is packed once per module; the archives are the same, only the module differs. Each
# installer runs silently (/s) into a fresh folder, the modules taking turns round by round; the
# first round's output is compared byte for byte with the piece. One line per piece: size, median
# user+sys CPU seconds per module, and the ratio 32/64. The first line is the start-up alone (an
# installer holding one tiny file), to subtract by eye.
#
#   bash bench/module32_bench.sh [CORPUS_DIR] [RUNS]    (default /work/corpus, 7 runs)
#
# BEFORE32=path adds a third module (for example a saved older build/win32/kivsfx.exe), run with
# the 32-bit Wine, and its ratio to the 64-bit one. Needs the native (kivpack), win32 and win64
# builds and both Wine loaders. Figures only; nothing fails on a figure.
set -uo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
CORPUS=${1:-/work/corpus}
RUNS=${2:-7}
KIVPACK=$ROOT/build/native/kivpack
WINE32=/usr/lib/wine/wine
WINE64=/usr/lib/wine/wine64
PIECES=(text.txt exe.bin audio.wav image.bmp)

names=(win32 win64)
modules=("$ROOT/build/win32/kivsfx.exe" "$ROOT/build/win64/kivsfx.exe")
loaders=("$WINE32" "$WINE64")
if [ -n "${BEFORE32:-}" ]; then
  names+=(before32)
  modules+=("$BEFORE32")
  loaders+=("$WINE32")
fi
for f in "$KIVPACK" "${modules[@]}" "$WINE32" "$WINE64"; do
  [ -e "$f" ] || { echo "missing $f" >&2; exit 2; }
done
[ -d "$CORPUS" ] || { echo "no corpus at $CORPUS" >&2; exit 2; }

TMP=$(mktemp -d "${TMPDIR:-/tmp}/module32_bench.XXXXXX")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$TMP/wineprefix"
cleanup() {
  [ -d "$WINEPREFIX" ] && /usr/lib/wine/wineserver -k > /dev/null 2>&1
  rm -rf "$TMP"
}
trap cleanup EXIT

# One prefix for both loaders, made before any timing; the server stays up between runs so that
# its start is no part of a run's figure.
mkdir -p "$TMP/warm"
echo tiny > "$TMP/tiny.txt"
"$WINE64" wineboot -i > /dev/null 2>&1
/usr/lib/wine/wineserver -p > /dev/null 2>&1

# pack KEY SOURCE: an installer per module, $TMP/KEY.<index>.exe
pack() {
  local key=$1 src=$2 i
  for i in "${!modules[@]}"; do
    "$KIVPACK" a -y -sfx"${modules[$i]}" "$TMP/$key.$i.exe" "$src" > "$TMP/pack.log" 2>&1 ||
      { echo "$key: kivpack failed: $(tail -1 "$TMP/pack.log")" >&2; return 1; }
  done
  local tail0 taili
  tail0=$(tail -c +$(($(stat -c %s "${modules[0]}") + 1)) "$TMP/$key.0.exe" | sha256sum)
  for i in "${!modules[@]}"; do
    taili=$(tail -c +$(($(stat -c %s "${modules[$i]}") + 1)) "$TMP/$key.$i.exe" | sha256sum)
    [ "$taili" = "$tail0" ] || echo "note: $key: the archive behind ${names[$i]} differs from the first" >&2
  done
}

# run KEY INDEX: extracts into a fresh folder and prints user+sys CPU seconds
run() {
  local key=$1 i=$2 dest=$TMP/dest
  rm -rf "$dest"
  mkdir -p "$dest"
  # `times` in the subshell: its children's user and sys time, to the millisecond
  (cd "$dest" && { "${loaders[$i]}" "$TMP/$key.$i.exe" /s > "$TMP/run.log" 2>&1 ||
    echo "$key ${names[$i]}: exit code $? ($(tail -1 "$TMP/run.log"))" >&2; } && times > "$TMP/time.txt")
  sed -n 2p "$TMP/time.txt" | tr 'ms' '  ' |
    awk '{ printf "%.3f\n", $1 * 60 + $2 + $3 * 60 + $4 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# measure KEY LABEL SIZE [PIECE]: RUNS interleaved rounds, the first one checked against PIECE
measure() {
  local key=$1 label=$2 size=$3 piece=${4:-} round i
  declare -A times=()
  for ((round = 0; round < RUNS; round++)); do
    for i in "${!modules[@]}"; do
      times[$i]+="$(run "$key" "$i") "
      if [ $round -eq 0 ] && [ -n "$piece" ]; then
        cmp -s "$piece" "$TMP/dest/$(basename "$piece")" ||
          echo "$label ${names[$i]}: extracted bytes DIFFER from the piece" >&2
      fi
    done
  done
  local med=() line
  for i in "${!modules[@]}"; do
    med[$i]=$(tr ' ' '\n' <<< "${times[$i]}" | grep . | median)
  done
  line=$(printf '%-10s %11s' "$label" "$size")
  for i in "${!modules[@]}"; do line+=$(printf ' %9.3f' "${med[$i]}"); done
  line+=$(printf ' %9s' "$(ratio "${med[0]}" "${med[1]}")")
  [ ${#modules[@]} -gt 2 ] && line+=$(printf ' %9s' "$(ratio "${med[2]}" "${med[1]}")")
  echo "$line"
}

echo "modules: $(for i in "${!modules[@]}"; do printf '%s=%s (%s bytes) ' "${names[$i]}" "${modules[$i]}" \
  "$(stat -c %s "${modules[$i]}")"; done)"
echo "default installers (-m3); median of $RUNS interleaved runs, user+sys CPU seconds of the whole process"
header=$(printf '%-10s %11s' piece size)
for n in "${names[@]}"; do header+=$(printf ' %9s' "$n"); done
header+=$(printf ' %9s' "32/64")
[ ${#modules[@]} -gt 2 ] && header+=$(printf ' %9s' "before/64")
echo "$header"

pack startup "$TMP/tiny.txt" && measure startup start-up 5
for piece in "${PIECES[@]}"; do
  src=$CORPUS/$piece
  [ -f "$src" ] || { echo "$piece: not in $CORPUS, skipped" >&2; continue; }
  pack "$piece" "$src" || continue
  measure "$piece" "${piece%.*}" "$(stat -c %s "$src")" "$src"
  rm -f "$TMP/$piece".*.exe
done
