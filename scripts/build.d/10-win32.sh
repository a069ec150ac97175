#!/usr/bin/env bash
# The 32-bit Windows tree: MORVU.SPI and its test host, cross-compiled, plus
# the Wine prefix the host runs in.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/windows-tree.sh win32 MORVU.SPI

# A Japanese locale of our own (LOCPATH), so the host can also run with the
# double-byte ANSI code page 932 without changing the system's locales.
locale_dir="$PWD/build/win32/locale"
if [ ! -d "$locale_dir/ja_JP.UTF-8" ]; then
  mkdir -p "$locale_dir"
  localedef -i ja_JP -f UTF-8 "$locale_dir/ja_JP.UTF-8" || test -d "$locale_dir/ja_JP.UTF-8"
fi
