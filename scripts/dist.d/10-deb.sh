#!/usr/bin/env bash
# The Debian package, dist/morvu_VERSION_ARCH.deb: a tree of its own
# (build/deb) configured for /usr with Debian's build flags, then CPack's DEB
# generator over its install rules (cmake/debian.cmake), then lintian, whose
# errors fail the step. The Windows modules come from build/win32 and
# build/win64, which scripts/dist.sh builds first.
set -euo pipefail
cd "$(dirname "$0")/../.."

for module in build/win32/MORVU.SPI build/win64/MORVU.SPH; do
  [ -f "$module" ] || { echo "10-deb: $module is missing (scripts/dist.sh builds it)" >&2; exit 1; }
done

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
tree=build/deb
# Debian's hardening flags; CMake reads CFLAGS, CXXFLAGS and LDFLAGS only when
# a tree is first configured, so a tree configured without them starts again.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
if [ -f "$tree/CMakeCache.txt" ] && ! grep -qF -- "-D_FORTIFY_SOURCE" "$tree/CMakeCache.txt"; then
  rm -rf "$tree"
fi
cmake -S . -B "$tree" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DMORVU_BENCHMARKS=OFF \
  -DMORVU_DLL_DIR=share/morvu \
  -DMORVU_QT_IMAGEFORMATS_DIR="lib/$multiarch/qt5/plugins/imageformats" \
  -DMORVU_WIN32_TREE="$PWD/build/win32" -DMORVU_WIN64_TREE="$PWD/build/win64" >/dev/null
cmake --build "$tree" -j "$(nproc)"

# The package of an earlier build goes first: should this one fail, nothing
# in dist/ passes for it.
mkdir -p dist
rm -f dist/morvu_*.deb
# CPack stages and writes below its own folder; only the package comes to dist/.
rm -f "$tree"/_package/*.deb
(cd "$tree" && cpack -G DEB -B "$PWD/_package" >/dev/null)
deb=$(find "$tree/_package" -maxdepth 1 -name 'morvu_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "10-deb: cpack wrote no package" >&2; exit 1; }

# Linted where CPack left it, so that dist/ never holds a package lintian
# refused; --fail-on error: warnings are shown, an error fails the step.
command -v lintian >/dev/null || { echo "10-deb: lintian is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
lintian --fail-on error --info "$deb"

out="dist/$(basename "$deb")"
mv -f "$deb" "$out.tmp" && mv -f "$out.tmp" "$out"
echo "$out"
