#!/usr/bin/env bash
# Whole-process extraction time of the default installer against xz and 7-Zip, on the benchmark
# corpus (make-corpus.sh). Each piece is packed three ways, as a user would:
#
#   kivpack a -sfx SETUP PIECE     no method switch: the default (-m3, LZ with filters, no PPMd)
#   xz -6 (xz's default level)     single files; the tree as tar | xz -6
#   7zz a (its default, -mx5)
#
# and extracted once each into an empty folder: "SETUP -s", "xz -d -k" (the tree: tar -xJf),
# "7zz x". One line per piece with the three sizes and the three wall times side by side, and
# the installer's time as a multiple of each of the others (below 1.0: the installer is faster).
# Sizes: the installer includes its module (build/native/kivsfx).
#
#   bash bench/installer_bench.sh [CORPUS_DIR] [PIECES...]   (default /work/corpus, text.txt
#                                                             exe.bin audio.wav image.bmp tree)
#
# KIVPACK_SWITCHES adds switches to kivpack a (for comparison: "-mp" is the PPMd opt-in);
# KIVPACK and MODULE name other builds (an older kivpack without a method switch stores).
#
# Figures only; nothing fails on a figure. One run each: on a loaded machine compare the columns
# of one line, which ran back to back.
set -uo pipefail
export LC_ALL=C
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
CORPUS=${1:-/work/corpus}
shift $(( $# > 0 ? 1 : 0 ))
PIECES=("$@")
[ ${#PIECES[@]} -eq 0 ] && PIECES=(text.txt exe.bin audio.wav image.bmp tree)
KIVPACK=${KIVPACK:-$ROOT/build/native/kivpack}
MODULE=${MODULE:-$ROOT/build/native/kivsfx}

for f in "$KIVPACK" "$MODULE"; do
  [ -x "$f" ] || { echo "missing $f: build the native preset first" >&2; exit 2; }
done
for tool in xz 7zz tar; do
  command -v $tool > /dev/null || { echo "missing $tool (Debian packages xz-utils, 7zip, tar)" >&2; exit 2; }
done
[ -d "$CORPUS" ] || { echo "no corpus at $CORPUS" >&2; exit 2; }

TMP=$(mktemp -d "${TMPDIR:-/tmp}/installer_bench.XXXXXX")
trap 'rm -rf "$TMP"' EXIT

now() { date +%s.%N; }
# timed DIR CMD...: runs CMD in DIR and prints its wall seconds
timed() {
  local dir=$1 t0 t1
  shift
  t0=$(now)
  (cd "$dir" && "$@") > "$TMP/cmd.log" 2>&1 || { echo "failed: $* ($(tail -1 "$TMP/cmd.log"))" >&2; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
size_of() { stat -c %s "$1"; }
input_size() { du -sb --apparent-size "$1" | cut -f1; }

echo "kivpack: $("$KIVPACK" --version 2>/dev/null || echo "$KIVPACK") a ${KIVPACK_SWITCHES:-(no switch)} -sfx"
echo "xz: $(xz --version | head -1)"
echo "7zz: $(7zz 2>/dev/null | sed -n 2p)"
echo "corpus: $CORPUS; one run each; times are whole-process wall seconds"
printf '\n%-10s %11s | %11s %11s %11s | %8s %8s %8s | %7s %7s | %s\n' piece input installer "xz -6" 7z \
  "setup -s" "xz -d" "7zz x" "vs xz" "vs 7z" "installer"
for piece in "${PIECES[@]}"; do
  src=$CORPUS/$piece
  [ -e "$src" ] || { echo "$piece: not in $CORPUS, skipped" >&2; continue; }
  work=$TMP/$piece.d
  mkdir -p "$work/pack" "$work/kiv" "$work/xz" "$work/7z"
  name=$(basename "$src")
  parent=$(dirname "$src")

  # shellcheck disable=SC2086
  "$KIVPACK" a -y ${KIVPACK_SWITCHES:-} -sfx"$MODULE" "$work/pack/setup" "$src" > "$work/kivpack.log" 2>&1 ||
    { echo "$piece: kivpack failed: $(tail -1 "$work/kivpack.log")" >&2; continue; }
  if [ -d "$src" ]; then
    tar -C "$parent" -cf - "$name" | xz -6 -T1 > "$work/pack/$name.tar.xz"
    xzfile=$work/pack/$name.tar.xz
  else
    xz -6 -T1 -k -c "$src" > "$work/pack/$name.xz"
    xzfile=$work/pack/$name.xz
  fi
  (cd "$parent" && 7zz a -bd -y "$work/pack/$name.7z" "$name" > /dev/null)

  kiv_s=$(timed "$work/kiv" "$work/pack/setup" -s)
  if [ -d "$src" ]; then
    xz_s=$(timed "$work/xz" tar -xJf "$xzfile")
  else
    cp "$xzfile" "$work/xz/"
    xz_s=$(timed "$work/xz" xz -d -k "$(basename "$xzfile")")
  fi
  z7_s=$(timed "$work/7z" 7zz x -bd -y "$work/pack/$name.7z")

  check=ok
  if [ -d "$src" ]; then
    diff -r "$src" "$work/kiv/$name" > /dev/null 2>&1 || check="DIFFERS"
  else
    cmp -s "$src" "$work/kiv/$name" || check="DIFFERS"
  fi
  # What the installer holds: the packer names PPMd when it used it; -m0 stores.
  if grep -q PPMd "$work/kivpack.log"; then check="$check, PPMd"
  elif [[ " ${KIVPACK_SWITCHES:-} " == *" -m0 "* ]]; then check="$check, stored"
  else check="$check, LZ"; fi
  printf '%-10s %11s | %11s %11s %11s | %8s %8s %8s | %7s %7s | %s\n' "$piece" "$(input_size "$src")" \
    "$(size_of "$work/pack/setup")" "$(size_of "$xzfile")" "$(size_of "$work/pack/$name.7z")" \
    "$kiv_s" "$xz_s" "$z7_s" \
    "$(awk -v a="$kiv_s" -v b="$xz_s" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" \
    "$(awk -v a="$kiv_s" -v b="$z7_s" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" "$check"
  rm -rf "$work"
done
