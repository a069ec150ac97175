#!/usr/bin/env bash
# Times `morvu mount` against fuse-zip and archivemount (not part of the
# tests), interleaved: each round mounts each of the three afresh, one after
# the other, so that a noisy machine slows all three alike.
#   - `ls -l` of 10,000 members (the bench's many.nsc; the same files
#     extracted, in a zip stored without compression and in a tar), first
#     and again at once;
#   - reading 300 pictures of 640 x 480 (cat), first and again (the page cache);
#   - listing 100,000 and 1,000,000 members (ls -f and ls -l), morvu alone:
#     linear when the second is ten times the first;
#   - how long a replaced archive takes to show in the mount.
# Prints a Markdown table of medians. ROUNDS (default 5) sets the rounds,
# MORVU_BUILD the build tree (default build/native), BIG=0 leaves out the
# million members.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MORVU_BUILD:-build/native}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target morvu morvu-sample >/dev/null
morvu=$(realpath "$build/tools/morvu")
for tool in fuse-zip archivemount zip fusermount3 python3; do
  command -v "$tool" >/dev/null || { echo "bench-mount: needs $tool (scripts/setup.sh installs it)"; exit 1; }
done
rounds=${ROUNDS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/morvu-bench-mount-XXXXXX")
point=$work/point
mkdir "$point"
trap 'fusermount3 -u "$point" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/tools/morvu-sample" --bench "$work" >/dev/null

# The same files for all three: what morvu extract writes.
"$morvu" extract -q "$work/many.nsc" -o "$work/many"
(cd "$work/many" && zip -q -0 -r "$work/many.zip" . && tar cf "$work/many.tar" .)
# 300 pictures: the 200 of large.nsc and the first 100 of them again.
"$morvu" extract -q "$work/large.nsc" -o "$work/pictures"
mapfile -t pictures < <(ls "$work"/pictures/*.BMP)
for ((i = 0; i < 100; i++)); do cp "${pictures[$i]}" "$work/pictures/again-$i.BMP"; done
"$morvu" pack --nsc "$work/p300.nsc" --encode "$work"/pictures/*.BMP
"$morvu" extract -q "$work/p300.nsc" -o "$work/p300"
(cd "$work/p300" && zip -q -0 -r "$work/p300.zip" . && tar cf "$work/p300.tar" .)

# Archives of many one-byte members, written as the format lays them out.
python3 - "$work" "${BIG:-1}" <<'EOF'
import struct, sys
work, big = sys.argv[1], sys.argv[2] != "0"
for n in (100000, 1000000) if big else (100000,):
    first = 4 + 4 * (n + 1)
    with open("%s/m%d.nsc" % (work, n), "wb") as f:
        f.write(b"NSCF" + struct.pack("<%dI" % (n + 1), *range(first, first + n + 1)) + b"x" * n)
EOF

now() { date +%s%N; }
results=$work/results
: > "$results"
# record NAME NANOSECONDS
record() { echo "$1 $2" >> "$results"; }
timed() {   # timed NAME COMMAND...
  local t0 t1
  t0=$(now); "${@:2}" > /dev/null; t1=$(now)
  record "$1" $((t1 - t0))
}
mount_with() {   # mount_with TOOL ARCHIVE
  case $1 in
    morvu) "$morvu" mount "$2" "$point" ;;
    fuse-zip) fuse-zip -r "$2" "$point" ;;
    archivemount) archivemount -o readonly "$2" "$point" ;;
  esac
}
unmount() { fusermount3 -u "$point"; sync; }
drop_caches() { sync; echo 1 > /proc/sys/vm/drop_caches 2>/dev/null || true; }

declare -A listing=([morvu]=$work/many.nsc [fuse-zip]=$work/many.zip [archivemount]=$work/many.tar)
declare -A reading=([morvu]=$work/p300.nsc [fuse-zip]=$work/p300.zip [archivemount]=$work/p300.tar)
for ((round = 0; round < rounds; round++)); do
  for tool in morvu fuse-zip archivemount; do
    drop_caches
    mount_with "$tool" "${listing[$tool]}"
    timed "ls-first/$tool" ls -l "$point"
    timed "ls-again/$tool" ls -l "$point"
    unmount
    mount_with "$tool" "${reading[$tool]}"
    timed "cat-first/$tool" sh -c "cat $point/* > /dev/null"
    timed "cat-again/$tool" sh -c "cat $point/* > /dev/null"
    unmount
  done
  for n in 100000 1000000; do
    [ -f "$work/m$n.nsc" ] || continue
    "$morvu" mount "$work/m$n.nsc" "$point"
    timed "ls-f/$n" ls -f "$point"
    timed "ls-l/$n" ls -l "$point"
    unmount
  done
  # A replaced archive: how long until the mount lists the new members.
  cp "$work/many.nsc" "$work/live.nsc"
  "$morvu" mount "$work/live.nsc" "$point"
  ls -l "$point" > /dev/null
  first=$(ls "$point" | sed -n 1p)
  cp "$work/p300.nsc" "$work/live.new"
  t0=$(now)
  mv "$work/live.new" "$work/live.nsc"
  while [ -e "$point/$first" ]; do sleep 0.01; done
  record "change" $(($(now) - t0))
  unmount
done

python3 - "$results" "$rounds" <<'EOF'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    name, ns = line.split()
    times.setdefault(name, []).append(int(ns) / 1e9)
def m(name):
    v = times.get(name)
    return statistics.median(v) if v else None
def s(v):
    return "-" if v is None else ("%.3f s" % v if v < 10 else "%.1f s" % v)
print("Medians of %s interleaved rounds:\n" % sys.argv[2])
print("| measure | morvu mount | fuse-zip | archivemount |")
print("|---|---|---|---|")
rows = [("`ls -l` of 10,000 members, fresh mount", "ls-first"), ("the same again at once", "ls-again"),
        ("`cat` of 300 pictures (184 MB), fresh mount", "cat-first"), ("the same again (page cache)", "cat-again")]
for label, key in rows:
    print("| %s | %s |" % (label, " | ".join(s(m("%s/%s" % (key, t))) for t in ("morvu", "fuse-zip", "archivemount"))))
for key, label in (("ls-f", "`ls -f`"), ("ls-l", "`ls -l`")):
    a, b = m(key + "/100000"), m(key + "/1000000")
    if a:
        ratio = " (x%.1f for ten times the members)" % (b / a) if b else ""
        print("| %s of 100,000 / 1,000,000 members | %s / %s%s | | |" % (label, s(a), s(b), ratio))
print("| a replaced archive shows after | %s | | |" % s(m("change")))
EOF
