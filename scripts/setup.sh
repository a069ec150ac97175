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
# morvu.exe: the posix-threads MinGW compiler, zlib for MinGW, and zip for
# the release (dpkg-source, above, unpacks libpng's source package).
packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev zip unzip)

# libpng's source, for morvu.exe's static libpng (Debian ships none built
# for MinGW): Debian's source package with its patches applied, fetched
# through apt with a deb-src list of its own, so the system's sources stay
# as they are.
libpng_source=/var/cache/morvu-src/libpng
fetch_libpng_source() {
  local top=/var/cache/morvu-src apt_dir=/var/cache/morvu-src/apt
  as_root mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
  as_root tee "$apt_dir/sources.list" >/dev/null <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
  local opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
              -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir")
  as_root apt-get "${opts[@]}" update -qq
  (cd "$top" && as_root apt-get "${opts[@]}" source --download-only -qq libpng1.6)
  as_root rm -rf "$libpng_source"
  (cd "$top" && as_root dpkg-source -x "$(ls -1 libpng1.6_*.dsc | sort -V | tail -1)" "$libpng_source" >/dev/null)
}

# The mount's benchmark against fuse-zip and archivemount (scripts/bench-mount.sh),
# and GLib's collation in the mount's tests (python3-gi, above).
packages+=(fuse-zip archivemount zip)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

need_libpng=0
[ -f "$libpng_source/png.c" ] || need_libpng=1

if [ ${#missing[@]} -eq 0 ] && [ $need_libpng -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi
if [ $check_only -eq 1 ]; then
  echo "setup: missing ${missing[*]}$( [ $need_libpng -eq 1 ] && echo " (and libpng's source)")"
  exit 1
fi
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: fetching libpng's source into $libpng_source"
  fetch_libpng_source
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture (for wine32)"
  as_root dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}"
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
if [ $need_libpng -eq 1 ]; then
  echo "setup: fetching libpng's source into $libpng_source"
  fetch_libpng_source
fi
