#!/usr/bin/env bash
# morvu.exe for 64-bit Windows, in a tree of its own (the tool needs the posix
# threading variant of the compiler, the modules the win32 one), and the Wine
# prefix its tests start from.
set -euo pipefail
cd "$(dirname "$0")/../.."

tree=build/win64-tool
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-x86_64-mingw-tool.cmake" >/dev/null
cmake --build "$tree" -j "$(nproc)"
test -f "$tree/morvu.exe"

# A Japanese locale of our own (LOCPATH), for the tests under code page 932.
if [ ! -d "$tree/locale/ja_JP.UTF-8" ]; then
  mkdir -p "$tree/locale"
  localedef -i ja_JP -f UTF-8 "$tree/locale/ja_JP.UTF-8" || test -d "$tree/locale/ja_JP.UTF-8"
fi

prefix="$PWD/$tree/wineprefix"
if [ ! -f "$prefix/system.reg" ]; then
  echo "win64-tool: creating the Wine prefix"
  env WINEARCH=win64 WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=" wineboot -i
  WINEPREFIX="$prefix" wineserver -w
fi
