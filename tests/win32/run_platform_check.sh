#!/usr/bin/env bash
# Runs the platform check of one Windows tree under Wine in the tree's own
# prefix. A tree that was not built, or a machine without Wine, is reported
# as skipped (77), not passed.
# Usage: run_platform_check.sh WINE TREE
set -euo pipefail
wine=$1
[ -f "$2/morvu_platform_check.exe" ] || { echo "not built: $2/morvu_platform_check.exe"; exit 77; }
command -v "$wine" >/dev/null || { echo "not installed: $wine"; exit 77; }
tree=$(cd "$2" && pwd)
export WINEPREFIX="$tree/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
exec "$wine" "$tree/morvu_platform_check.exe"
