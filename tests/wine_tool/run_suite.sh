#!/usr/bin/env bash
# The tool's command-line suite against morvu.exe under Wine: the same
# tables, with the tests of what only the Linux tool does skipping
# themselves. Usage: run_suite.sh WINE TREE SUITE   (77: not built)
set -euo pipefail
wine=$1 suite=$3
tree=$(cd "$2" 2>/dev/null && pwd) || { echo "not built: $2"; exit 77; }
[ -f "$tree/morvu.exe" ] || { echo "not built: $tree/morvu.exe (scripts/build.d/16-win64-tool.sh builds it)"; exit 77; }
command -v "$wine" >/dev/null || { echo "not installed: $wine"; exit 77; }
export WINEPREFIX="$tree/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" MORVU_WINE="$wine"
export MORVU_WINDOWS_TOOL="$tree/morvu.exe"
export MORVU_TOOL_UNDER_TEST="$(cd "$(dirname "$0")" && pwd)/run_morvu.sh"
# The tests of the tool's helpers run in this process, on the Linux code:
# the native run has them already.
exec "$suite" --gtest_filter='-AtomicFile.*:ToolHelpers.*'
