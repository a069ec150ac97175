#!/usr/bin/env bash
# The Windows zip as a user gets it (scripts/dist.d/20-windows-zip.sh): its
# five files in one folder, the two texts with CRLF line ends, unpacked into
# a fresh Wine prefix's C: drive; morvu.exe run from there on a sample
# archive lists what the Linux tool lists, and a 32-bit and a 64-bit host
# (spi-list from the win32 and win64 trees, copied beside the plug-ins) load
# MORVU.SPI and MORVU.SPH from the unpacked folder and fetch every member.
# Usage: zip_test.sh WINE DIST_DIR WIN32_TREE WIN64_TREE LINUX_TOOL SAMPLE_WRITER
set -uo pipefail
wine=$1 dist=$2 win32=$3 win64=$4 linux=$5 sample=$6
zip=$(ls -1 "$dist"/morvu-*-windows.zip 2>/dev/null | sort -V | tail -1)
[ -n "$zip" ] || { echo "not built: $dist/morvu-VERSION-windows.zip (scripts/dist.sh builds it)"; exit 77; }
for f in "$win32/spi-list.exe" "$win64/spi-list.exe"; do
  [ -f "$f" ] || { echo "not built: $f"; exit 77; }
done
command -v "$wine" >/dev/null && command -v unzip >/dev/null || { echo "not installed: $wine or unzip"; exit 77; }
failures=0
check() { if [ "$1" -eq 0 ]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi; }

work=$(mktemp -d /tmp/morvu-wine-zip-XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() { WINEPREFIX="$work/prefix" wineserver -w 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
name=$(basename "$zip" .zip)

listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
check $([ "$listing" = "$name/ $name/LICENSE.txt $name/MORVU.SPH $name/MORVU.SPI $name/README.txt $name/morvu.exe " ]; echo $?) \
  "the zip holds exactly $name/ with MORVU.SPI, MORVU.SPH, morvu.exe, README.txt and LICENSE.txt"

WINEARCH=win64 wineboot -i >/dev/null 2>&1; wineserver -w
target="$WINEPREFIX/drive_c/Morvu"
mkdir -p "$target" && unzip -q "$zip" -d "$target"
check $? "unpacked into C:\\Morvu of a fresh prefix"
folder="$target/$name"
for text in README.txt LICENSE.txt; do
  # Every line ends in CR LF: no LF without a CR before it.
  lines=$(wc -l <"$folder/$text") crlf=$(grep -c $'\r$' "$folder/$text")
  check $([ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ]; echo $?) "$text has CRLF line ends ($crlf of $lines lines)"
done
grep -q "MORVU.SPH" "$folder/README.txt" && grep -q 'morvu extract' "$folder/README.txt"
check $? "README.txt names the plug-ins and the tool's commands"

mkdir -p "$WINEPREFIX/drive_c/samples" && "$sample" "$WINEPREFIX/drive_c/samples" >/dev/null
want=$("$linux" list "$WINEPREFIX/drive_c/samples/cg.nsc")
got=$(cd "$folder" && "$wine" "C:\\Morvu\\$name\\morvu.exe" list 'C:\samples\cg.nsc' 2>&1)
check $([ -n "$want" ] && [ "$got" = "$want" ]; echo $?) "morvu.exe from the unpacked folder lists a sample archive"
"$wine" "C:\\Morvu\\$name\\morvu.exe" extract -q --png 'C:\samples\cg.nsc' -o 'C:\samples\out' >/dev/null 2>&1
check $([ "$(ls "$WINEPREFIX/drive_c/samples/out" | wc -l)" -eq 5 ]; echo $?) "and extracts its five members"

cp "$win32/spi-list.exe" "$folder/spi-list32.exe" && cp "$win64/spi-list.exe" "$folder/spi-list64.exe"
for bits in 32 64; do
  module=$([ $bits = 32 ] && echo MORVU.SPI || echo MORVU.SPH)
  out=$("$wine" "C:\\Morvu\\$name\\spi-list$bits.exe" 'C:\samples\cg.nsc' 'C:\samples\title.aig' 2>&1); rc=$?
  grep -q "^$module, plug-in API 00AM" <<<"$out" && [ "$(grep -c ', a BMP' <<<"$out")" -eq 4 ]
  check $([ $? -eq 0 ] && [ $rc -eq 0 ]; echo $?) "a $bits-bit host loads $module from the unpacked folder and fetches its pictures"
done
echo "$failures failed"
[ $failures -eq 0 ]
