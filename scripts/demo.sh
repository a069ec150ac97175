#!/usr/bin/env bash
# The main job, start to finish: installs what is missing, builds the native
# tree (library, morvu, the desktop parts, tests) and both Windows modules,
# writes our own sample archives, then lists, tests and extracts them with
# morvu, makes a thumbnail, and lists them again through MORVU.SPI and
# MORVU.SPH in Win32 hosts under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$(nproc)"
bash scripts/build.d/10-win32.sh
bash scripts/build.d/15-win64.sh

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
step "$morvu" test cg.nsc data.fgf title.aig
step ls -l cg-png title
if [ -x ../native/desktop/morvu-thumbnailer ]; then
  step ../native/desktop/morvu-thumbnailer -s 64 cg.nsc cg-thumbnail.png
  step ls -l cg-thumbnail.png
fi

echo
echo "Through MORVU.SPI, loaded by a Win32 host under Wine:"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
WINEPREFIX="$PWD/../win32/wineprefix" step wine ../win32/spi-list.exe cg.nsc data.fgf title.aig

echo
echo "Through MORVU.SPH, loaded by a 64-bit Win32 host under Wine:"
WINEPREFIX="$PWD/../win64/wineprefix" step wine ../win64/spi-list.exe cg.nsc data.fgf title.aig
