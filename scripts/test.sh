#!/usr/bin/env bash
# Runs every test: builds every tree, then one ctest run over all suites (native unit tests, the Win32 host under Wine, sanitizer
# and fuzz replays, the command-line tool), ending with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

# Installing is setup.sh's job (.ci/run and the README run it first); here only
# a quick look, and setup.sh only when something is missing.
bash scripts/setup.sh --check >/dev/null || bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$jobs"

# Other build trees (Win32, sanitizers, fuzzers): one script each.
for step in scripts/build.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step" .sh)"
  bash "$step"
done

# The release files (the Debian package, the Windows zip) into dist/: the
# install test installs the package from there.
bash scripts/dist.sh

ctest --test-dir build/native --output-on-failure -j "$jobs" "$@"
