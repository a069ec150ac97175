#!/usr/bin/env bash
# The decode check on one processor path: skipped (77) when the processor
# lacks it, else the cases written afresh and fetched through MORVU.SPI under
# Wine with MORVU_DECODE_PATH set.
# Usage: run_decode_check.sh WINE WIN32-TREE PATH-CHECK CASE-WRITER PATH [FUZZ INPUTS...]
set -euo pipefail
wine=$1
tree=$(cd "$2" && pwd)
check=$3
writer=$4
path=$5
shift 5
export MORVU_DECODE_PATH=$path
status=0
"$check" "$path" || status=$?
[ "$status" = 0 ] || exit "$status"
[ -x "$tree/morvu_decode_check.exe" ] || { echo "no $tree/morvu_decode_check.exe: the win32 tree is not built"; exit 77; }

cases=$(mktemp -d "${TMPDIR:-/tmp}/morvu-decode-$path.XXXXXX")
trap 'rm -rf "$cases"' EXIT
"$writer" "$cases" "$@"
export WINEPREFIX="$tree/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
# Wine shows the Unix root as drive Z:.
"$wine" "$tree/morvu_decode_check.exe" "Z:${cases//\//\\}"
