#!/usr/bin/env bash
# Times `morvu mount` against `morvu extract` (hyperfine; not part of the
# tests): listing a mounted archive of 10,000 members, and reading every
# picture of an NSC of 300 pictures of 640 x 480 through the mount as BMP and
# as PNG, each mount fresh (nothing cached), against extracting the same.
# MORVU_BUILD picks the build tree (default build/native).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MORVU_BUILD:-build/native}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target morvu morvu-sample >/dev/null
morvu=$(realpath "$build/tools/morvu")
command -v hyperfine >/dev/null || { echo "bench-mount: needs hyperfine"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/morvu-bench-mount-XXXXXX")
point=$work/point
mkdir "$point"
trap 'fusermount3 -u "$point" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/tools/morvu-sample" --bench "$work" >/dev/null

# 300 pictures: the 200 of large.nsc and the first 100 of them again.
"$morvu" extract -q "$work/large.nsc" -o "$work/pictures"
mapfile -t pictures < <(ls "$work"/pictures/*.BMP)
for ((i = 0; i < 100; i++)); do cp "${pictures[$i]}" "$work/pictures/again-$i.BMP"; done
"$morvu" pack --nsc "$work/p300.nsc" --encode "$work"/pictures/*.BMP
echo "p300.nsc: $("$morvu" list "$work/p300.nsc" | wc -l) members, $(du -h "$work/p300.nsc" | cut -f1)," \
     "$("$morvu" list "$work/p300.nsc" | awk '{ n += $4 } END { printf "%.0f MB", n / 1e6 }') as BMP"

runs=${RUNS:-10}
remount() { echo "fusermount3 -u $point 2>/dev/null; $morvu mount $1 $point ${2:-}"; }

hyperfine --style basic --warmup 1 --runs "$runs" \
  --prepare "$(remount "$work/many.nsc")" -n "mount + ls -l of 10,000 members (fresh mount)" "ls -l $point > /dev/null" \
  --prepare "true" -n "ls -l again (same mount)" "ls -l $point > /dev/null" \
  --prepare "true" -n "morvu list of the same archive" "$morvu list $work/many.nsc > /dev/null"
hyperfine --style basic --warmup 1 --runs "$runs" \
  --prepare "$(remount "$work/many.nsc" "-o entry_timeout=5,attr_timeout=5")" \
    -n "mount -o entry_timeout=5,attr_timeout=5 + ls -l (fresh mount)" "ls -l $point > /dev/null" \
  --prepare "true" -n "ls -l again within the 5 s" "ls -l $point > /dev/null"
fusermount3 -u "$point"

for mode in "" --png; do
  ext=BMP
  [ -n "$mode" ] && ext=PNG
  hyperfine --style basic --warmup 1 --runs "$runs" \
    --prepare "$(remount "$work/p300.nsc" "$mode")" -n "read 300 through the mount ($ext, fresh mount)" \
      "cat $point/*.$ext > /dev/null" \
    --prepare "rm -rf $work/copy; $(remount "$work/p300.nsc" "$mode")" -n "cp -r out of the mount ($ext, fresh mount)" \
      "cp -r $point $work/copy" \
    --prepare "rm -rf $work/out" -n "morvu extract ${mode:-(bmp)}" "$morvu extract -q $mode $work/p300.nsc -o $work/out"
  fusermount3 -u "$point"
done
