#!/usr/bin/env bash
# Round trips of the benchmark corpus (made by make-corpus.sh) through real installers: each piece
# is packed with kivpack -m3 -sfx, once with the Linux module (build/native/kivsfx) and once with
# the shipped Windows module (build/win32/kivsfx.exe, run under Wine), extracted silently into an empty
# folder, and compared byte for byte with the original. The folder piece goes in twice: one entry
# per file, and solid. One line per round trip:
#
#   piece  form  module  input  packed  ratio%  pack s  extract s  result
#
#   bash bench/corpus_roundtrip.sh [CORPUS_DIR] [PIECES...]    (default /work/corpus, every piece)
#
# Run by hand; not part of the test suite. Needs the native and win32 builds, and Wine for the
# Windows lines (skipped without it). Times are wall seconds.
set -uo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
CORPUS=${1:-/work/corpus}
shift $(( $# > 0 ? 1 : 0 ))
PIECES=("$@")
[ ${#PIECES[@]} -eq 0 ] && PIECES=(text.txt exe.bin audio.wav image.bmp random.bin tree)
KIVPACK=$ROOT/build/native/kivpack
NATIVE=$ROOT/build/native/kivsfx
WINDOWS=$ROOT/build/win32/kivsfx.exe
WINE=/usr/lib/wine/wine
[ -x "$WINE" ] || WINE=$(command -v wine || true)

for f in "$KIVPACK" "$NATIVE"; do
  [ -x "$f" ] || { echo "missing $f: build the native preset first" >&2; exit 2; }
done
[ -d "$CORPUS" ] || { echo "no corpus at $CORPUS (make it with make-corpus.sh)" >&2; exit 2; }

TMP=$(mktemp -d)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$TMP/wineprefix"
cleanup() {
  [ -n "$WINE" ] && [ -d "$WINEPREFIX" ] && "$(dirname "$WINE")/wineserver" -k >/dev/null 2>&1
  rm -rf "$TMP"
}
trap cleanup EXIT
printf 'Overwrite=1\r\n' > "$TMP/script.txt"

modules=(native)
if [ -f "$WINDOWS" ] && [ -n "$WINE" ]; then
  modules+=(wine)
else
  echo "note: no $WINDOWS or no Wine: Windows round trips skipped" >&2
fi

failures=0
wall() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# same_tree SRC DEST: every file of SRC in DEST with the same bytes, and nothing else in DEST. On
# Windows names that differ only in case are one file: the one stored last (the archive is in byte
# order of names) overwrites the others and must be what is found.
same_tree() {
  local src=$1 dest=$2 caseless=$3
  if [ "$caseless" = no ]; then
    diff -r "$src" "$dest" > "$TMP/diff.log" 2>&1 && return 0
    echo "trees differ: $(head -1 "$TMP/diff.log")"
    return 1
  fi
  local -A found last
  local rel lc
  while IFS= read -r -d '' rel; do found[${rel,,}]=$rel; done < <(cd "$dest" && find . -type f -print0)
  while IFS= read -r -d '' rel; do last[${rel,,}]=$rel; done < <(cd "$src" && find . -type f -print0 | sort -z)
  if [ ${#found[@]} -ne ${#last[@]} ]; then
    echo "trees differ: ${#found[@]} files extracted for ${#last[@]} names"
    return 1
  fi
  local merged=0
  for lc in "${!last[@]}"; do
    [ -n "${found[$lc]:-}" ] || { echo "trees differ: ${last[$lc]} missing"; return 1; }
    cmp -s "$src/${last[$lc]}" "$dest/${found[$lc]}" || { echo "trees differ: ${last[$lc]}"; return 1; }
  done
  merged=$(( $(cd "$src" && find . -type f | wc -l) - ${#last[@]} ))
  [ $merged -eq 0 ] || echo "($merged names differ from others only in case: the last one stored won)"
  return 0
}

# roundtrip PIECE FORM MODULE [kivpack switches...]
roundtrip() {
  local piece=$1 form=$2 module=$3
  shift 3
  local src="$CORPUS/$piece" work="$TMP/work" setup module_file
  rm -rf "$work"
  mkdir -p "$work/dest"
  if [ "$module" = native ]; then
    module_file=$NATIVE
    setup=$work/setup
  else
    module_file=$WINDOWS
    setup=$work/setup.exe
  fi
  local input
  input=$(du -sb "$src" | cut -f1)
  local t0 t1 t2 result=ok
  t0=$(wall)
  if ! "$KIVPACK" a -y -m3 "$@" -sfx"$module_file" -z"$TMP/script.txt" "$setup" "$src" > "$work/pack.log" 2>&1; then
    result="FAILED (pack: $(tail -1 "$work/pack.log"))"
  fi
  t1=$(wall)
  if [ "$result" = ok ]; then
    if [ "$module" = native ]; then
      (cd "$work/dest" && "$setup" -s) > "$work/run.log" 2>&1
    else
      (cd "$work/dest" && "$WINE" "$setup" -s) > "$work/run.log" 2>&1
    fi
    local code=$?
    [ $code -eq 0 ] || result="FAILED (exit code $code)"
  fi
  t2=$(wall)
  if [ "$result" = ok ]; then
    if [ -d "$src" ]; then
      local note caseless=no
      [ "$module" = wine ] && caseless=yes
      if note=$(same_tree "$src" "$work/dest/$piece" "$caseless"); then
        [ -z "$note" ] || result="ok $note"
      else
        result="FAILED ($note)"
      fi
    else
      cmp -s "$src" "$work/dest/$piece" || result="FAILED (bytes differ)"
    fi
  fi
  local packed
  packed=$(stat -c %s "$setup" 2>/dev/null || echo 0)
  packed=$((packed - $(stat -c %s "$module_file")))
  [ "${result%% *}" = ok ] || failures=$((failures + 1))
  printf '%-10s %-9s %-6s %11d %11d %7.2f %7s %9s  %s\n' "$piece" "$form" "$module" "$input" "$packed" \
    "$(awk -v a="$packed" -v b="$input" 'BEGIN { printf "%.2f", b ? 100 * a / b : 0 }')" \
    "$(elapsed "$t0" "$t1")" "$(elapsed "$t1" "$t2")" "$result"
}

printf '%-10s %-9s %-6s %11s %11s %7s %7s %9s  %s\n' piece form module input packed ratio% "pack s" "extract s" result
for piece in "${PIECES[@]}"; do
  [ -e "$CORPUS/$piece" ] || { echo "$piece: not in $CORPUS, skipped" >&2; continue; }
  for module in "${modules[@]}"; do
    if [ -d "$CORPUS/$piece" ]; then
      roundtrip "$piece" files "$module"
      roundtrip "$piece" solid "$module" -s
    else
      roundtrip "$piece" file "$module"
    fi
  done
done
echo "$failures round trips failed"
[ $failures -eq 0 ]
