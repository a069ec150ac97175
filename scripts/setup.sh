#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, once:
# packages already there are left alone. Uses sudo only when not root.
#   setup.sh           install what is missing
#   setup.sh --check   only say whether something is missing (exit 1 if so)
set -euo pipefail
check_only=0
[ "${1:-}" = "--check" ] && check_only=1

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
          libpng-dev libspng-dev zlib1g-dev pkg-config
          g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
          wine wine32:i386 wine64 locales python3 python3-pil python3-skimage strace hyperfine
          libfuse3-dev fuse3 libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info
          libglib2.0-bin xdg-utils scdoc bash-completion
          tumbler dbus-daemon qtbase5-dev libfile-mimeinfo-perl)

# The Debian package (dpkg-shlibdeps, lintian) and its install test: xdg-mime's
# own lookup, GNOME's thumbnail factory from Python with its bubblewrap
# sandbox, and tumbler on a private session bus.
packages+=(dpkg-dev lintian libfile-mimeinfo-perl gir1.2-gnomedesktop-3.0 python3-gi bubblewrap
           tumbler dbus-daemon)

# The mount's benchmark against fuse-zip and archivemount (scripts/bench-mount.sh),
# and GLib's collation in the mount's tests (python3-gi, above).
packages+=(fuse-zip archivemount zip)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi
if [ $check_only -eq 1 ]; then
  echo "setup: missing ${missing[*]}"
  exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture (for wine32)"
  as_root dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}"
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
