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

# Against tar: "tar xf" of the same files (as BMP and as stored), the two
# commands alternating run by run, each into a fresh folder; the median of the
# per-run ratios. Targets: 1.5 as BMP, 1.2 with --raw (10,000 members).
now() { date +%s%N; }
pairs=${PAIRS:-15}
for archive in many large; do
  for mode in "" --raw; do
    ref=$work/ref
    rm -rf "$ref"
    $morvu extract -q $mode -o "$ref" "$work/$archive.nsc"
    (cd "$work" && tar cf ref.tar ref)
    ratios=()
    for ((i = 0; i < pairs; i++)); do
      rm -rf "$work/o" "$work/t"; mkdir -p "$work/t"; sync
      a=$(now); $morvu extract -q --force $mode -o "$work/o" "$work/$archive.nsc"; b=$(now)
      (cd "$work/t" && tar xf ../ref.tar); c=$(now)
      ratios+=("$(echo "($b - $a) / ($c - $b)" | bc -l)")
    done
    median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
    printf '%-20s morvu / tar xf: median %.2f over %d alternating pairs\n' "$archive.nsc ${mode:-(bmp)}" \
      "$median" "$pairs"
  done
done
