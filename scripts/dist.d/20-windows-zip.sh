#!/usr/bin/env bash
# The Windows release, dist/morvu-VERSION-windows.zip: MORVU.SPI (the win32
# tree), MORVU.SPH (win64), morvu.exe (win64-tool), README.txt for Windows
# users and LICENSE.txt, the two texts with CRLF line ends, all in one folder
# morvu-VERSION-windows. scripts/dist.sh builds the trees first.
set -euo pipefail
cd "$(dirname "$0")/../.."

spi=build/win32/MORVU.SPI sph=build/win64/MORVU.SPH exe=build/win64-tool/morvu.exe
for f in "$spi" "$sph" "$exe"; do
  [ -f "$f" ] || { echo "20-windows-zip: $f is not built (scripts/build.d builds it)" >&2; exit 1; }
done
version=$(sed -n 's/^#define MORVU_VERSION_TEXT "\(.*\)"$/\1/p' build/win64-tool/generated/morvu_version.h)
[ -n "$version" ] || { echo "20-windows-zip: no version in build/win64-tool" >&2; exit 1; }

name=morvu-$version-windows
stage=build/dist-windows
rm -rf "$stage"
mkdir -p "$stage/$name" dist
cp "$spi" "$sph" "$exe" "$stage/$name/"
sed "s/@VERSION@/$version/" dist-files/windows/README.txt | sed 's/$/\r/' >"$stage/$name/README.txt"
sed 's/$/\r/' LICENSE >"$stage/$name/LICENSE.txt"
# The same sources give the same zip: every file dated by the last commit.
stamp=$(git log -1 --format=%cI 2>/dev/null || date -u +%Y-%m-%dT%H:%M:%SZ)
find "$stage/$name" -exec touch -d "$stamp" {} +
rm -f "dist/$name.zip"
(cd "$stage" && TZ=UTC zip -q -X -r "../../dist/$name.zip" "$name")
echo "dist/$name.zip"
