#!/usr/bin/env bash
# The decode check on one processor path: skipped (77) when the processor
# lacks it or the tree was not built, else the cases written afresh and
# fetched through the tree's module (MORVU.SPI or MORVU.SPH) under Wine with
# MORVU_DECODE_PATH set.
# Usage: run_decode_check.sh WINE TREE PATH-CHECK CASE-WRITER PATH [FUZZ INPUTS...]
set -euo pipefail
wine=$1
# A missing tree is a skip, so it is looked at before anything else.
[ -x "$2/morvu_decode_check.exe" ] || { echo "no $2/morvu_decode_check.exe: the tree is not built"; exit 77; }
tree=$(cd "$2" && pwd)
check=$3
writer=$4
path=$5
shift 5
export MORVU_DECODE_PATH=$path
status=0
"$check" "$path" || status=$?
[ "$status" = 0 ] || exit "$status"

cases=$(mktemp -d "${TMPDIR:-/tmp}/morvu-decode-$path.XXXXXX")
trap 'rm -rf "$cases"' EXIT
"$writer" "$cases" "$@"
export WINEPREFIX="$tree/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
# Wine shows the Unix root as drive Z:.
"$wine" "$tree/morvu_decode_check.exe" "Z:${cases//\//\\}"
