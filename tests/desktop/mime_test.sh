#!/bin/sh
# The MIME types: the XML accepted by update-mime-database into a temporary
# folder, and sample files looked up by content (names without extensions)
# and by name (extensions in capitals) through GIO, as file managers and
# GdkPixbuf look them up, and through xdg-mime, as xdg-open outside GNOME
# and KDE does. The content wins: an archive named *.NSC (a glob the system
# gives Windows Media Station files) is ours, and a *.NSC file without the
# signature stays what the system alone calls it.
#   mime_test.sh <morvu.xml> <morvu-sample>
xml=$1 sample=$2
for tool in update-mime-database gio; do
  command -v $tool >/dev/null || { echo "no $tool here: skipped"; exit 77; }
done
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/share/mime/packages" "$tmp/files"
cp "$xml" "$tmp/share/mime/packages/"
# xdg-mime asks GIO or KDE's tools on those desktops; elsewhere the
# shared-mime-info database through File::MimeInfo, which this test wants.
unset XDG_CURRENT_DESKTOP KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DESKTOP_SESSION
printf '[Address]\nhttp://example.com/\n' > "$tmp/files/STATION.NSC"
printf 'plain text\n' > "$tmp/files/NOTES.NSC"
system_station=$(XDG_DATA_DIRS=/usr/share XDG_DATA_HOME="$tmp/none" gio info -a standard::content-type "$tmp/files/STATION.NSC" |
                 sed -n 's/^ *standard::content-type: //p')
system_notes=$(XDG_DATA_DIRS=/usr/share XDG_DATA_HOME="$tmp/none" gio info -a standard::content-type "$tmp/files/NOTES.NSC" |
               sed -n 's/^ *standard::content-type: //p')
export XDG_DATA_DIRS="$tmp/share:/usr/share" XDG_DATA_HOME="$tmp/share"
if ! update-mime-database "$tmp/share/mime" 2>"$tmp/err" || [ -s "$tmp/err" ]; then
  echo "update-mime-database refused the XML:"; cat "$tmp/err"; exit 1
fi
"$sample" "$tmp/samples" >/dev/null || exit 1

failed=0
mimetype_there=0
mimetype --version >/dev/null 2>&1 && command -v xdg-mime >/dev/null && mimetype_there=1
expect() {   # expect FILE TYPE
  got=$(gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p')
  if [ "$got" = "$2" ]; then echo "ok   gio $(basename "$1"): $got"
  else echo "FAIL gio $(basename "$1"): $got, expected $2"; failed=1; fi
  [ $mimetype_there = 1 ] || return 0
  got=$(xdg-mime query filetype "$1")
  if [ "$got" = "$2" ]; then echo "ok   xdg-mime $(basename "$1"): $got"
  else echo "FAIL xdg-mime $(basename "$1"): $got, expected $2"; failed=1; fi
}
cp "$tmp/samples/title.aig" "$tmp/files/picture"
cp "$tmp/samples/cg.nsc" "$tmp/files/archive-one"
cp "$tmp/samples/data.fgf" "$tmp/files/archive-two"
printf 'plain text\n' > "$tmp/files/TEXT.AIG.txt"
cp "$tmp/samples/title.aig" "$tmp/files/TITLE.AIG"
cp "$tmp/samples/cg.nsc" "$tmp/files/CG.NSC"
cp "$tmp/samples/data.fgf" "$tmp/files/Data.Fgf"
expect "$tmp/files/picture" image/x-aig
expect "$tmp/files/archive-one" application/x-nsc-archive
expect "$tmp/files/archive-two" application/x-fgf-archive
expect "$tmp/files/TITLE.AIG" image/x-aig
expect "$tmp/files/CG.NSC" application/x-nsc-archive
expect "$tmp/files/Data.Fgf" application/x-fgf-archive
expect "$tmp/files/TEXT.AIG.txt" text/plain
cp "$tmp/samples/cg.nsc" "$tmp/files/DATA.NSC"
expect "$tmp/files/DATA.NSC" application/x-nsc-archive
expect "$tmp/files/STATION.NSC" "$system_station"
expect "$tmp/files/NOTES.NSC" "$system_notes"
[ $mimetype_there = 1 ] || echo "no xdg-mime with File::MimeInfo here: only GIO was asked"
exit $failed
