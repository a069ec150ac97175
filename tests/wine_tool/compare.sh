#!/usr/bin/env bash
# The Windows tool and the Linux tool on every sample and bench archive: the
# files each writes (extract in every mode, encode, pack) compared byte for
# byte, PNG files included (both encode them with the same libpng and zlib),
# and what list, info and test print compared too. Both run in one folder on
# the same relative names, so their output may not differ by a byte.
# Usage: compare.sh WINE TREE LINUX_TOOL SAMPLE_WRITER   (77: not built)
set -uo pipefail
wine=$1 tree=$(cd "$2" 2>/dev/null && pwd) linux=$(realpath "$3") sample=$(realpath "$4")
if [ -z "$tree" ] || [ ! -f "$tree/morvu.exe" ]; then
  echo "not built: $2/morvu.exe (scripts/build.d/16-win64-tool.sh builds it)"; exit 77
fi
command -v "$wine" >/dev/null || { echo "not installed: $wine"; exit 77; }
export WINEPREFIX="$tree/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
work=$(mktemp -d /tmp/morvu-wine-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$sample" s >/dev/null && "$sample" --bench b >/dev/null || { echo "FAIL morvu-sample"; exit 1; }

failures=0
check() {   # check STATUS TEXT
  if [ "$1" -eq 0 ]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi
}
windows() { "$wine" "$tree/morvu.exe" "$@"; }

# One command through both tools: the same exit code, output and files.
both() {   # both LABEL OUTDIR ARGS... (OUTDIR is where the command writes, or -)
  local label=$1 out=$2; shift 2
  local to_l=lin/$out to_w=win/$out args_l=() args_w=()
  [ "$out" = - ] && to_l=lin to_w=win
  for a in "$@"; do args_l+=("${a//@OUT@/$to_l}"); args_w+=("${a//@OUT@/$to_w}"); done
  "$linux" "${args_l[@]}" >lin.out 2>lin.err; local rl=$?
  windows "${args_w[@]}" >win.out 2>win.err; local rw=$?
  sed -i "s|$to_w|$to_l|g" win.out win.err
  [ $rl -eq 0 ] && [ $rw -eq 0 ] && cmp -s lin.out win.out && cmp -s lin.err win.err
  check $? "$label: both succeed ($rl, $rw) with the same output"
  if [ "$out" != - ]; then
    diff -r "lin/$out" "win/$out" >/dev/null
    check $? "$label: the same files, byte for byte ($(find "lin/$out" -type f | wc -l) files)"
  fi
}

mkdir -p lin win
for archive in s/cg.nsc s/data.fgf s/title.aig b/many.nsc b/large.nsc; do
  name=$(basename "$archive")
  both "list $archive" - list "$archive"
  both "list --json $archive" - list --json "$archive"
  both "info --json $archive" - info --json "$archive"
  both "test $archive" - test "$archive"
  both "extract $archive" "$name.bmp" extract -q "$archive" -o @OUT@
  both "extract --png $archive" "$name.png" extract -q --png -j 4 "$archive" -o @OUT@
  both "extract --raw $archive" "$name.raw" extract -q --raw "$archive" -o @OUT@
  both "extract --convert $archive" "$name.convert" extract -q --convert "$archive" -o @OUT@
done
both "extract --palette" "palette" extract -q --png --palette b/bench.rid s/cg.nsc -o @OUT@
mkdir -p lin/encoded win/encoded lin/packed win/packed
for picture in lin/cg.nsc.bmp/*.BMP lin/cg.nsc.png/*.PNG; do
  base=$(basename "$picture")
  both "encode $base" - encode "$picture" -o "@OUT@/encoded/$base.aig"
  # Into the game's colours: the 8-bit pictures (00000A15 is 24-bit, with
  # colours no palette holds).
  case $base in 00000A15.*) continue ;; esac
  both "encode --palette $base" - encode "$picture" --palette s/cg.rid -o "@OUT@/encoded/$base.pal.aig"
done
diff -r lin/encoded win/encoded >/dev/null
check $? "encode: the same AIG pictures, byte for byte"
both "pack --nsc --sort" - pack --nsc "@OUT@/packed/again.nsc" --sort lin/cg.nsc.raw/*
both "pack --fgf" - pack --fgf "@OUT@/packed/again.fgf" lin/data.fgf.raw/*
both "replace" - replace s/cg.nsc 00001943 s/cg.rid -o "@OUT@/packed/replaced.nsc"
diff -r lin/packed win/packed >/dev/null
check $? "pack and replace: the same archives, byte for byte"
echo "$failures failed"
[ $failures -eq 0 ]
