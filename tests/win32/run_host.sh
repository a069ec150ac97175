#!/usr/bin/env bash
# Runs the test host under Wine in the win32 tree's own prefix, quietly: no
# Mono or Gecko prompts, no debug channels. A missing prefix is created on
# the way, which takes a while the first time.
# Usage: run_host.sh WINE WIN32-TREE [HOST OPTIONS...]
set -euo pipefail
wine=$1
tree=$(cd "$2" && pwd)
shift 2
export WINEPREFIX="$tree/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
exec "$wine" "$tree/morvu_host.exe" "$@"
