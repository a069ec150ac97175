#!/usr/bin/env bash
# Runs the benchmarks and reports (never part of the tests) and prints their
# tables with the machine they ran on. Results also go to <build>/bench-results.
#   scripts/bench.sh [google-benchmark options, e.g. --benchmark_filter=Decode8]
# MORVU_BENCH_BUILD picks the build tree (build/native by default);
# MORVU_BENCH_REPS scales the decode repetitions in percent.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MORVU_BENCH_BUILD:-build/native}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVU_BENCHMARKS=ON >/dev/null
targets=()
for source in bench/*_bench.cpp bench/*_report.cpp; do
  [ -e "$source" ] && targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

out=$build/bench-results
mkdir -p "$out"
{
  echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  echo "kernel: $(uname -sr); compiler: $(${CXX:-c++} --version | head -1)"
} | tee "$out/machine.txt"

for target in "${targets[@]}"; do
  program=$build/bench/$target
  echo
  echo "== $target"
  case $target in
    *_bench)
      "$program" --benchmark_counters_tabular=true \
        --benchmark_out="$out/$target.json" --benchmark_out_format=json "$@" | tee "$out/$target.txt" ;;
    *)
      "$program" | tee "$out/$target.txt" ;;
  esac
done

# Best decode path and the processor's features, for the tables.
flags=$(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -E '^(ssse3|sse4_2|avx2|bmi2|avx512f|avx512bw|avx512vbmi)$' | tr '\n' ' ')
echo "processor features: $flags" | tee -a "$out/machine.txt"
if command -v python3 >/dev/null && [ -f "$out/decode_bench.json" ]; then
  echo
  echo "== decode, ratios to libpng per class and path"
  # A run filtered to other benchmarks leaves no decode results to table.
  python3 bench/decode_table.py "$out/decode_bench.json" 2>/dev/null | tee "$out/decode_table.md" ||
    echo "(no decode results in this run)"
fi

# GetFile as a host sees it: the native build and each DLL (MORVU.SPI, and
# MORVU.SPH where its tree is built) under Wine, each against its own floor,
# on fresh blocks both (glibc's mmap threshold set low), the processes taken
# alternately round by round; the DLL on its default path (no
# MORVU_DECODE_PATH: the path each build takes for its users) and once per
# processor path, each against the native build on the same setting.
run_path() {   # run_path PATH COMMAND...: COMMAND with MORVU_DECODE_PATH=PATH, or without for "default"
  local path=$1
  shift
  if [ "$path" = default ]; then env -u MORVU_DECODE_PATH "$@"; else MORVU_DECODE_PATH=$path "$@"; fi
}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
# MORVU_BENCH_TREES picks the trees (default both).
for tree in ${MORVU_BENCH_TREES:-win32 win64}; do
  dir=build/$tree
  case $tree in
    win32) wine_cmd=wine module=MORVU.SPI ;;
    # Debian keeps the 64-bit loader out of PATH.
    win64) wine_cmd=$(command -v wine64 || echo /usr/lib/wine/wine64) module=MORVU.SPH ;;
  esac
  [ -x "$dir/getfile_host.exe" ] && command -v "$wine_cmd" >/dev/null || continue
  cmake --build "$build" --target getfile_host write_bench_pictures >/dev/null
  pictures=$(mktemp -d "${TMPDIR:-/tmp}/morvu-bench-pictures.XXXXXX")
  runs=$out/getfile-$tree
  rm -rf "$runs"
  mkdir -p "$runs"
  "$build/bench/write_bench_pictures" "$pictures"
  export WINEPREFIX="$PWD/$dir/wineprefix"
  dll_paths=${MORVU_BENCH_DLL_PATHS:-default plain ssse3 avx2 avx512vbmi}
  pair=0
  for round in 1 2 3; do
    for path in $dll_paths; do
      pair=$((pair + 1))
      run_path "$path" env GLIBC_TUNABLES=glibc.malloc.mmap_threshold=65536 "$build/bench/getfile_host" "$pictures" >"$runs/native-$pair.txt"
      run_path "$path" "$wine_cmd" "$dir/getfile_host.exe" "Z:${pictures//\//\\}" >"$runs/dll-$path-$pair.txt"
    done
  done
  rm -rf "$pictures"
  echo
  echo "== GetFile through $module under Wine against the native build (DLL path: /native, /own floor)"
  python3 bench/getfile_table.py "$runs" | tee "$out/getfile_table-$tree.md"

  # The palette search beside 10,000 files: an 8-bit picture's GetFile in a
  # folder of three files and in one of 10,003, taken alternately in one
  # process, natively and through the DLL, three rounds each.
  folders=$(mktemp -d "${TMPDIR:-/tmp}/morvu-bench-folders.XXXXXX")
  "$build/bench/write_bench_pictures" --folders "$folders"
  echo
  echo "== palette search: GetFile of an 8-bit 320 x 200 picture, small folder against 10,000 files beside it (ms)"
  for round in 1 2 3; do
    echo "native:  $("$build/bench/getfile_host" --folders "$folders/small" "$folders/big" 51)"
    echo "$module: $("$wine_cmd" "$dir/getfile_host.exe" --folders "Z:${folders//\//\\}\\small" "Z:${folders//\//\\}\\big" 21)"
  done | tee "$out/palette-folders-$tree.txt"
  rm -rf "$folders"
done

# The probes' system calls, counted by the kernel's tracer as well.
if command -v strace >/dev/null && [ -x "$build/bench/probe_reads_report" ]; then
  echo
  echo "== strace -c -f probe_reads_report"
  strace -c -f -o "$out/strace.txt" "$build/bench/probe_reads_report" >/dev/null || true
  cat "$out/strace.txt"
fi
