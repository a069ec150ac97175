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
# The --png section's picture archive and its libspng anchor are benchmarks'
# programs (bench/), built only with MORVU_BENCHMARKS=ON.
cmake -S . -B "$build" -DMORVU_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target write_bench_pictures >/dev/null
cmake --build "$build" --target png_threads >/dev/null 2>&1 || true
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

# --png on every core: -j 4 against -j 1 on 10,000 pictures of 320 x 240 (both
# depths, drawn content), beside libspng doing the same encoding (level 1, no
# filter for paletted pictures, Sub for RGB) on one thread and on four, from
# pictures decoded beforehand, each thread writing its own files. The four
# commands alternate round by round; medians of the per-round ratios.
# Then the tiny members of many.nsc: -j 4 against -j 1 as PNG.
seconds() { local a b; a=$(now); "$@"; b=$(now); echo "($b - $a) / 1000000000" | bc -l; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
"$build/bench/write_bench_pictures" --png-archive "$work/png"
rounds=${PNG_ROUNDS:-3}
png_ratios=()
spng_ratios=()
for ((i = 0; i < rounds; i++)); do
  rm -rf "$work/o"; one=$(seconds $morvu extract -q --force --png -j 1 -o "$work/o" "$work/png/pictures.nsc")
  rm -rf "$work/o"; four=$(seconds $morvu extract -q --force --png -j 4 -o "$work/o" "$work/png/pictures.nsc")
  png_ratios+=("$(echo "$one / $four" | bc -l)")
  printf 'round %d: morvu -j 1 %.2f s, -j 4 %.2f s\n' "$i" "$one" "$four"
  if [ -x "$build/bench/png_threads" ]; then
    line=$("$build/bench/png_threads" "$work/png/pictures.nsc" "$work/spng" 4 1)
    echo "round $i: $line"
    spng_ratios+=("$(echo "$line" | sed 's/.*ratio //')")
  fi
done
printf '%-20s -j 1 / -j 4: median %.2f over %d rounds (target >= 3)\n' "pictures.nsc --png" "$(median "${png_ratios[@]}")" "$rounds"
if [ ${#spng_ratios[@]} -gt 0 ]; then
  printf '%-20s 1 thread / 4 threads: median %.2f over the same rounds\n' "libspng" "$(median "${spng_ratios[@]}")"
else
  echo "libspng: not installed (libspng-dev), no anchor"
fi
tiny=()
for ((i = 0; i < pairs; i++)); do
  rm -rf "$work/o"; one=$(seconds $morvu extract -q --force --png -j 1 -o "$work/o" "$work/many.nsc")
  rm -rf "$work/o"; four=$(seconds $morvu extract -q --force --png -j 4 -o "$work/o" "$work/many.nsc")
  tiny+=("$(echo "$four / $one" | bc -l)")
done
printf '%-20s -j 4 / -j 1: median %.2f over %d alternating pairs (target <= 1)\n' "many.nsc --png" "$(median "${tiny[@]}")" "$pairs"
