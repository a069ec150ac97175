#!/usr/bin/env bash
# Builds the release files into dist/: first what every one of them takes
# (the Windows trees, whose modules go into the Debian package and the zip),
# then each scripts/dist.d/*.sh in order, each writing its file into dist/
# (10-deb.sh: dist/morvu_VERSION_amd64.deb). scripts/test.sh runs it, so the
# test command builds and checks them too.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --check >/dev/null || bash scripts/setup.sh

for step in scripts/build.d/*win*.sh; do
  [ -e "$step" ] || continue
  echo "== dist: $(basename "$step" .sh)"
  bash "$step"
done

mkdir -p dist
for step in scripts/dist.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== dist: $(basename "$step" .sh)"
  bash "$step"
done
