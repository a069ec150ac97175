#!/usr/bin/env bash
# Runs the same commands with two builds of the tree and compares everything a
# user can see: the files written, standard output, standard error and the
# exit code of every command, and what a mount shows. For changes meant to
# leave every result as it was.
#   scripts/compare-outputs.sh OLD_BUILD_DIR NEW_BUILD_DIR [--keep]
# A build dir is a configured native tree (tools/morvu, tools/morvu-sample,
# desktop/morvu-thumbnailer inside it). The inputs are made by OLD's
# morvu-sample: the samples, the bench archives and damaged copies of them.
# Both sides run at the same paths, under the same program names, so paths
# and names in messages compare as they are. Exits 1 when anything differs.
set -uo pipefail

if [ $# -lt 2 ]; then
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
old=$(cd "$1" && pwd) || exit 2
new=$(cd "$2" && pwd) || exit 2
keep=${3:-}
for tree in "$old" "$new"; do
  for program in tools/morvu tools/morvu-sample; do
    [ -x "$tree/$program" ] || { echo "no $tree/$program" >&2; exit 2; }
  done
done

work=$(mktemp -d /tmp/morvu-compare-XXXXXX)
cleanup() {
  fusermount3 -u -z "$work/mnt" 2>/dev/null
  if [ "$keep" = --keep ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Inputs ------------------------------------------------------------------
inputs=$work/inputs
mkdir -p "$inputs"
"$old/tools/morvu-sample" "$inputs/samples" >/dev/null
"$old/tools/morvu-sample" --bench "$inputs/bench" >/dev/null
python3 - "$inputs" <<'EOF'
import os, shutil, sys
root = sys.argv[1]
s = os.path.join(root, 'samples')
d = os.path.join(root, 'damaged')
os.makedirs(d)
shutil.copy(os.path.join(s, 'cg.rid'), d)
def read(name): return open(os.path.join(s, name), 'rb').read()
def write(name, data): open(os.path.join(d, name), 'wb').write(data)
nsc, fgf, aig = read('cg.nsc'), read('data.fgf'), read('title.aig')
for name, data in (('cg', nsc), ('data', fgf)):
    ext = 'nsc' if name == 'cg' else 'fgf'
    write(f'{name}-cut3.{ext}', data[:3])
    write(f'{name}-cut9.{ext}', data[:9])
    write(f'{name}-cut30.{ext}', data[:30])
    write(f'{name}-half.{ext}', data[:len(data) // 2])
    write(f'{name}-less1.{ext}', data[:-1])
    big = bytearray(data); big[4:8] = b'\xff\xff\xff\x0f'; write(f'{name}-count.{ext}', bytes(big))
    flip = bytearray(data)
    for i in range(8, len(flip), 37): flip[i] ^= 0x5a
    write(f'{name}-flipped.{ext}', bytes(flip))
    wrap = bytearray(data); wrap[8:12] = b'\xf0\xff\xff\xff'; write(f'{name}-wrapped.{ext}', bytes(wrap))
    twice = bytearray(data); twice[12:16] = twice[8:12]; write(f'{name}-repeated.{ext}', bytes(twice))
write('title-cut.aig', aig[:len(aig) // 2])
write('title-header.aig', aig[:16])
deep = bytearray(aig); deep[12] = 16; write('title-16bit.aig', bytes(deep))
wide = bytearray(aig); wide[8:10] = (int.from_bytes(aig[8:10], 'little') * 4).to_bytes(2, 'little'); write('title-wide.aig', bytes(wide))
huge = bytearray(aig[:16]); huge[8:12] = b'\xff\xff\xff\xff'; huge += b'\0' * 6; write('bomb.aig', bytes(huge))
zero = bytearray(aig); zero[8:10] = b'\0\0'; write('title-nopixels.aig', bytes(zero))
write('empty.nsc', b'')
write('bare.nsc', b'NS')
write('junk.fgf', bytes(range(256)) * 4)
write('notes.txt', b'plain text, not an archive\n')
EOF

# The commands, one a line, run from the run folder ------------------------
commands=$work/commands
{
  echo 'morvu --help'
  echo 'morvu --version'
  echo 'morvu'
  echo 'morvu frobnicate'
  for command in list info extract test encode pack replace palette mount; do
    echo "morvu $command --help"
    echo "morvu help $command"
  done
  echo 'morvu list'
  echo 'morvu list --bogus samples/cg.nsc'
  echo 'morvu list missing.nsc'
  echo 'morvu list samples'
  echo 'morvu extract'
  echo 'morvu extract samples/cg.nsc -j 0 -o o/j0'
  echo 'morvu extract samples/cg.nsc -j abc -o o/jabc'
  echo 'morvu extract samples/cg.nsc -j 99999999999999999999 -o o/jbig'
  echo 'morvu extract samples/cg.nsc --jobs=+2 -o o/jplus'
  echo 'morvu extract samples/cg.nsc --max-pixels -1 -o o/mp'
  echo 'morvu extract samples/cg.nsc --max-pixels 0x10 -o o/mphex'
  echo 'morvu extract samples/cg.nsc --raw --png -o o/both'
  echo 'morvu extract samples/cg.nsc --raw --convert -o o/both2'
  echo 'morvu extract samples/cg.nsc --png --convert -o o/both3'
  echo 'morvu extract samples/cg.nsc nosuch -o o/nosuch'
  echo 'morvu extract samples/cg.nsc "#1" "#9" -o o/sel1'
  echo 'morvu extract samples/cg.nsc "*.bmp" -o o/sel2'
  echo 'morvu extract samples/cg.nsc "#2" --stdout'
  echo 'morvu extract samples/cg.nsc --stdout'
  echo 'morvu extract samples/cg.nsc -o o/force && morvu extract samples/cg.nsc -o o/force'
  echo 'morvu extract samples/cg.nsc -o o/force2 && morvu extract -f samples/cg.nsc -o o/force2'
  echo 'morvu extract -A samples/cg.nsc samples/data.fgf -m "*.wav" -o o/many'
  echo 'morvu extract --archives samples/cg.nsc damaged/cg-cut30.nsc -o o/many2'
  echo 'morvu extract samples/cg.nsc --palette damaged/notes.txt -o o/badpal'
  echo 'morvu extract samples/cg.nsc --palette bench/bench.rid -o o/benchpal'
  echo 'morvu info -v samples/cg.nsc samples/data.fgf samples/title.aig --palette bench/bench.rid'
  echo 'morvu test -q samples/cg.nsc damaged/cg-half.nsc damaged/bomb.aig'
  echo 'morvu mount'
  echo 'morvu mount samples'
  echo 'morvu mount samples mnt --cache-mib abc'
  echo 'morvu mount samples mnt --cache-mib 99999999999'
  echo 'morvu mount samples mnt --max-pixels x'
  echo 'morvu mount samples nosuchdir'
  for archive in samples/cg.nsc samples/data.fgf samples/title.aig bench/many.nsc bench/large.nsc \
                 damaged/*.nsc damaged/*.fgf damaged/*.aig damaged/notes.txt; do
    name=$(echo "$archive" | tr '/.' '__')
    echo "morvu list $archive"
    echo "morvu list --json $archive"
    echo "morvu list --header $archive"
    echo "morvu info $archive"
    echo "morvu info -v --json $archive"
    echo "morvu test $archive"
    echo "morvu test --salvage $archive"
    echo "morvu extract $archive -o o/$name-bmp -v"
    echo "morvu extract $archive -o o/$name-raw --raw"
    echo "morvu extract $archive -o o/$name-png --png -j 3"
    echo "morvu extract $archive -o o/$name-convert --convert -q"
    echo "morvu extract $archive -o o/$name-salvage --salvage"
    echo "morvu extract $archive --max-pixels 1000 -o o/$name-limit"
    echo "morvu-thumbnailer -s 96 $archive o/$name-thumb.png"
  done
  echo 'morvu-thumbnailer'
  echo 'morvu-thumbnailer -s 0 samples/cg.nsc o/t0.png'
  echo 'morvu-thumbnailer -s 5000 samples/cg.nsc o/t5000.png'
  echo 'morvu-thumbnailer -s abc samples/cg.nsc o/tabc.png'
  echo 'morvu-thumbnailer -s 64 --max-pixels 10 samples/cg.nsc o/tlimit.png'
  echo 'morvu-thumbnailer -s 64 samples/cg.nsc samples/cg.nsc'
  # Writing the formats.
  echo 'morvu extract samples/title.aig -o o/pic --png && morvu encode o/pic/title.PNG -o o/enc24.aig'
  echo 'morvu extract samples/cg.nsc -o o/pics'
  echo 'for f in o/pics/*.BMP; do morvu encode "$f" -o "o/enc-$(basename "$f").aig" --palette samples/cg.rid --nearest; done'
  echo 'for f in o/pics/*.BMP; do morvu encode "$f" -o "o/encd-$(basename "$f").aig" --palette samples/cg.rid --dither --raw; done'
  echo 'morvu encode o/pic/title.PNG -o o/enc8.aig --depth 8 --write-palette o/enc8.rid'
  echo 'morvu encode o/pic/title.PNG -o o/encbad.aig --depth 9'
  echo 'morvu encode o/pic/title.PNG -o o/encbad2.aig --nearest'
  echo 'morvu encode damaged/notes.txt -o o/encbad3.aig'
  echo 'morvu pack --nsc o/p.nsc o/pics/* -v --map o/p.json'
  echo 'morvu pack --fgf o/p.fgf o/pics/* --sort --encode'
  echo 'morvu pack --nsc o/pe.nsc --encode --palette samples/cg.rid --nearest o/pics/*'
  echo 'morvu pack --nsc o/p.nsc o/pics/*'
  echo 'morvu pack --nsc o/empty.nsc'
  echo 'morvu pack --fgf o/empty.fgf'
  echo 'morvu pack --nsc o/x.nsc --fgf o/x.fgf o/pics/*'
  echo 'printf abc > o/x.bin && printf ab > o/y.bin && morvu pack --nsc o/a.nsc o/x.bin && morvu replace o/a.nsc 0000000D o/y.bin -o o/b.nsc && morvu list o/b.nsc'
  echo 'morvu replace samples/cg.nsc "#1" o/pics/$(ls o/pics | head -1) -o o/r1.nsc'
  echo 'morvu replace samples/cg.nsc "#1" o/pic/title.PNG -o o/r2.nsc'
  echo 'morvu replace samples/cg.nsc "#1" o/pic/title.PNG -o o/r3.nsc --resize-ok --nearest'
  echo 'morvu replace samples/cg.nsc "#9" o/x.bin -o o/r4.nsc'
  echo 'morvu replace samples/cg.nsc "#2" o/x.bin'
  echo 'cp samples/data.fgf o/ip.fgf && morvu replace o/ip.fgf "#1" o/x.bin --in-place && morvu list o/ip.fgf'
  echo 'morvu replace samples/cg.nsc "#1" o/x.bin -o samples/cg.nsc'
  echo 'morvu palette samples/cg.rid -o o/pal.gpl && morvu palette o/pal.gpl -o o/pal.rid && cmp samples/cg.rid o/pal.rid'
  echo 'morvu palette samples/cg.rid -o o/pal.act && morvu palette samples/cg.rid -o o/pal.png'
  echo 'morvu palette samples/cg.rid -o o/pal.xyz'
} > "$commands"

# Running one side --------------------------------------------------------
run=$work/run
mnt=$work/mnt
run_side() {  # tree side
  local tree=$1 side=$2
  rm -rf "$run" "$work/bin" && mkdir -p "$run/o" "$work/bin" "$work/$side"
  cp -a "$inputs"/. "$run"/
  ln -s "$tree/tools/morvu" "$work/bin/morvu"
  ln -s "$tree/desktop/morvu-thumbnailer" "$work/bin/morvu-thumbnailer"
  local n=0 line
  while IFS= read -r line; do
    n=$((n + 1))
    (cd "$run" && PATH=$work/bin:$PATH bash -c "$line" \
      >"$work/$side/$n.out" 2>"$work/$side/$n.err" </dev/null; echo $? >"$work/$side/$n.rc")
  done <"$commands"
  mount_side "$side"
  mv "$run" "$work/$side/tree"
}

mount_side() {  # side: what a mount of the folder shows, in three modes
  local side=$1 mode i
  if [ ! -e /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
    echo "no FUSE here: the mount is not compared" >"$work/$side/mount.txt"
    return
  fi
  mkdir -p "$mnt"
  for mode in "" "--png" "--numbered --palette samples/cg.rid"; do
    (cd "$run" && PATH=$work/bin:$PATH morvu mount . "$mnt" -f $mode 2>>"$work/$side/mount.err" &)
    for i in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
    {
      echo "== mode '$mode'"
      (cd "$mnt" && find . -path ./o -prune -o -printf '%p %y %s\n' | LC_ALL=C sort)
      (cd "$mnt" && find . -path ./o -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum 2>&1)
    } >>"$work/$side/mount.txt" 2>&1
    fusermount3 -u "$mnt" 2>/dev/null || fusermount3 -u -z "$mnt"
    for i in $(seq 50); do mountpoint -q "$mnt" || break; sleep 0.1; done
  done
}

run_side "$old" old
run_side "$new" new

# Comparing ---------------------------------------------------------------
differences=0
n=0
while IFS= read -r line; do
  n=$((n + 1))
  for part in rc out err; do
    if ! cmp -s "$work/old/$n.$part" "$work/new/$n.$part"; then
      differences=$((differences + 1))
      echo "differs ($part): $line"
      diff <(head -c 4000 "$work/old/$n.$part") <(head -c 4000 "$work/new/$n.$part") | head -20 | sed 's/^/    /'
    fi
  done
done <"$commands"
for part in mount.txt mount.err; do
  if ! cmp -s "$work/old/$part" "$work/new/$part" 2>/dev/null; then
    differences=$((differences + 1))
    echo "differs: $part"
    diff "$work/old/$part" "$work/new/$part" | head -20 | sed 's/^/    /'
  fi
done
if ! diff -r --no-dereference -q "$work/old/tree" "$work/new/tree" >"$work/tree.diff"; then
  differences=$((differences + 1))
  echo "files written differ:"
  head -40 "$work/tree.diff" | sed 's/^/    /'
fi
echo "$n commands and the mount in 3 modes compared: $differences difference(s)"
[ "$differences" -eq 0 ]
