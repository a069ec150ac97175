#!/bin/sh
# cmake --install into a temporary prefix puts the desktop parts where the
# desktop looks for them below that prefix: the thumbnailer, its entry and
# its manual page, the MIME XML, the loader in GdkPixbuf's module folder,
# which gdk-pixbuf-query-loaders then accepts, and the Qt plug-in in Qt's
# imageformats folder.
#   install_test.sh <cmake> <build dir> <loader folder below the prefix, or "">
#                   <Qt plug-in folder below the prefix, or ""> <man page folder, or "">
cmake=$1 build=$2 loaders=$3 qt=$4 man=$5
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
"$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
failed=0
has() {
  if [ -e "$tmp/prefix/$1" ]; then echo "ok   $1"; else echo "FAIL $1 not installed"; failed=1; fi
}
has bin/morvu
has bin/morvu-thumbnailer
has share/thumbnailers/morvu.thumbnailer
has share/mime/packages/morvu.xml
grep -q '^Exec=morvu-thumbnailer -s %s %i %o$' "$tmp/prefix/share/thumbnailers/morvu.thumbnailer" ||
  { echo "FAIL the thumbnailer entry's Exec line"; failed=1; }
if [ -n "$loaders" ]; then
  has "$loaders/libpixbufloader-aig.so"
  query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
  if "$query" "$tmp/prefix/$loaders/libpixbufloader-aig.so" | grep -q '"image/x-aig"'; then
    echo "ok   the installed loader answers gdk-pixbuf-query-loaders"
  else
    echo "FAIL gdk-pixbuf-query-loaders does not see the installed loader"; failed=1
  fi
fi
[ -z "$qt" ] || has "$qt/libmorvu-qt-aig.so"
[ -z "$man" ] || has "$man/morvu-thumbnailer.1"
exit $failed
