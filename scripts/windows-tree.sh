#!/usr/bin/env bash
# Builds one Windows tree from its preset and makes the Wine prefix its host
# runs in (the first start takes a while, so it is made here rather than
# inside a timed test). The build steps in scripts/build.d call it.
# Usage: windows-tree.sh PRESET MODULE [WINEARCH]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1 module=$2 arch=${3:-}

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
test -f "build/$preset/$module"

prefix="$PWD/build/$preset/wineprefix"
if [ ! -f "$prefix/system.reg" ]; then
  echo "$preset: creating the Wine prefix"
  env ${arch:+WINEARCH=$arch} WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" \
    wineboot -i
  WINEPREFIX="$prefix" wineserver -w
fi
