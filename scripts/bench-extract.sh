#!/usr/bin/env bash
# Times "morvu extract" on two generated NSC archives: 10,000 small members,
# and 200 pictures of 640 x 480 (half 8-bit, half 24-bit), each as BMP, as PNG
# and as stored bytes. Uses hyperfine when present, else a plain clock.
# Not part of the tests. MORVU_BUILD picks the build tree (default build/native).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MORVU_BUILD:-build/native}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target morvu morvu-sample >/dev/null
morvu=$build/tools/morvu

work=$(mktemp -d "${TMPDIR:-/tmp}/morvu-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/tools/morvu-sample" --bench "$work"

runs=${RUNS:-5}
for archive in many large; do
  for mode in "" --png --raw; do
    out=$work/out
    command="$morvu extract -q --force $mode -o $out $work/$archive.nsc"
    label="$archive.nsc ${mode:-(bmp)}"
    if command -v hyperfine >/dev/null; then
      hyperfine --style basic --warmup 1 --runs "$runs" --prepare "rm -rf $out" -n "$label" "$command"
    else
      total=0
      for ((i = 0; i < runs; i++)); do
        rm -rf "$out"
        start=$(date +%s.%N)
        $command
        end=$(date +%s.%N)
        total=$(echo "$total + $end - $start" | bc -l)
      done
      printf '%-20s mean %.3f s over %d runs\n' "$label" "$(echo "$total / $runs" | bc -l)" "$runs"
    fi
    printf '%-20s %s files, %s\n' "" "$(ls "$out" | wc -l)" "$(du -sh "$out" | cut -f1)"
  done
done
