#!/usr/bin/env bash
# The main job, start to finish: installs what is missing, builds the native
# tree (library, morvu, tests) and the Win32 module, writes our own sample
# archives, then lists and extracts them with morvu and lists them again
# through MORVU.SPI in a Win32 host under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$(nproc)"
bash scripts/build.d/10-win32.sh

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
morvu=build/native/tools/morvu

step() { printf '\n$ %s\n' "$*"; "$@"; }

step build/native/tools/morvu-sample "$demo"
cd "$demo"
morvu=../native/tools/morvu
step "$morvu" --version
step "$morvu" list cg.nsc data.fgf title.aig
step "$morvu" info cg.nsc title.aig
step "$morvu" extract cg.nsc --png -v -o cg-png
step "$morvu" extract title.aig -v
step ls -l cg-png title

echo
echo "Through MORVU.SPI, loaded by a Win32 host under Wine:"
export WINEPREFIX="$PWD/../win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
step wine ../win32/spi-list.exe cg.nsc data.fgf title.aig
