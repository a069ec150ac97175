#!/usr/bin/env bash
# The two modules side by side: MORVU.SPI in a 32-bit and MORVU.SPH in a
# 64-bit process each dump what they deliver for every sample archive (ours
# and the benchmark's), and the dumps must agree: every listed record field
# for field (the 64-bit numbers read as numbers, so zero-extended), every
# lookup, every result, and every block byte for byte. Skipped when either
# Windows tree was not built.
# Usage: cross_check.sh WINE32 TREE32 WINE64 TREE64 MORVU-SAMPLE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine32=$1 tree32=$2 wine64=$3 tree64=$4 sampler=$5

for tree in "$tree32" "$tree64"; do
  if [ ! -f "$tree/morvu_host.exe" ]; then
    echo "skipped: $tree was not built"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {   # check CONDITION-STATUS TEXT
  if [ "$1" -eq 0 ]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi
}

"$sampler" "$work/samples" >/dev/null && "$sampler" --bench "$work/bench" >/dev/null
check $? "sample archives written"
archives=()
for f in "$work"/samples/*.nsc "$work"/samples/*.fgf "$work"/samples/*.aig "$work"/bench/*.nsc; do
  [ -f "$f" ] && archives+=("Z:${f//\//\\}")
done
echo "     archives: ${#archives[@]}"

mkdir -p "$work/out32" "$work/out64"
bash "$here/run_host.sh" "$wine32" "$tree32" --dump "Z:${work//\//\\}\\out32" "${archives[@]}" >"$work/host32.log" 2>&1
check $? "MORVU.SPI dumps every archive"
bash "$here/run_host.sh" "$wine64" "$tree64" --dump "Z:${work//\//\\}\\out64" "${archives[@]}" >"$work/host64.log" 2>&1
check $? "MORVU.SPH dumps every archive"
grep FAIL "$work/host32.log" "$work/host64.log"

# Guards against agreeing on nothing: each archive lists, and the dumps hold
# the thousands of members of the benchmark archives, every one fetched.
records=$(cat "$work"/out32/*.txt 2>/dev/null | grep -c '^record ')
fetched=$(cat "$work"/out32/*.txt 2>/dev/null | grep -c '^fetch [0-9]* 0, [1-9]')
echo "     records: $records, fetched: $fetched"
[ "$(ls "$work"/out32/*.txt 2>/dev/null | wc -l)" -eq "${#archives[@]}" ] && [ "$records" -gt 10000 ] &&
  [ "$fetched" -eq "$records" ] && ! grep -q '^listing [^0]\|not sized\|left locked' "$work"/out32/*.txt
check $? "every archive lists through MORVU.SPI and every member is fetched"

for f in "$work"/out32/*; do
  name=$(basename "$f")
  if [ "${f%.txt}" != "$f" ]; then
    diff "$f" "$work/out64/$name" >"$work/diff" 2>&1
    check $? "$name: listings, lookups and results agree"
    head -6 "$work/diff"
  else
    cmp "$f" "$work/out64/$name"
    check $? "$name: the delivered blocks are byte-identical ($(stat -c %s "$f") bytes)"
  fi
done

echo "$failures failed"
[ "$failures" -eq 0 ]
