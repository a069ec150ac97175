#!/usr/bin/env bash
# Runs the test host under Wine in its Windows tree's own prefix (build/win32
# for MORVU.SPI, build/win64 for MORVU.SPH), quietly: no Mono or Gecko
# prompts, no debug channels. A missing prefix is created on the way, which
# takes a while the first time.
# A tree that was not built, or a machine without Wine, is reported as
# skipped (77), not passed.
# Usage: run_host.sh WINE TREE [HOST OPTIONS...]
set -euo pipefail
wine=$1
if [ ! -f "$2/morvu_host.exe" ] || { [ ! -f "$2/MORVU.SPI" ] && [ ! -f "$2/MORVU.SPH" ]; }; then
  echo "not built: $2/morvu_host.exe (scripts/build.d/10-win32.sh or 15-win64.sh builds it)"
  exit 77
fi
if ! command -v "$wine" >/dev/null; then
  echo "not installed: $wine"
  exit 77
fi
tree=$(cd "$2" && pwd)
shift 2
export WINEPREFIX="$tree/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
exec "$wine" "$tree/morvu_host.exe" "$@"
