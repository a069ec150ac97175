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
  python3 bench/decode_table.py "$out/decode_bench.json" | tee "$out/decode_table.md"
fi

# GetFile as a host sees it: the native build and MORVU.SPI under Wine, each
# against its own floor, on fresh blocks both (glibc's mmap threshold set
# low), the processes taken alternately round by round; the DLL once per
# processor path.
win32=build/win32
if [ -x "$win32/getfile_host.exe" ] && command -v wine >/dev/null; then
  cmake --build "$build" --target getfile_host write_bench_pictures >/dev/null
  pictures=$(mktemp -d "${TMPDIR:-/tmp}/morvu-bench-pictures.XXXXXX")
  runs=$out/getfile
  rm -rf "$runs"
  mkdir -p "$runs"
  "$build/bench/write_bench_pictures" "$pictures"
  export WINEPREFIX="$PWD/$win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
  dll_paths=${MORVU_BENCH_DLL_PATHS:-plain ssse3 avx2 avx512vbmi}
  pair=0
  for round in 1 2 3; do
    for path in $dll_paths; do
      pair=$((pair + 1))
      MORVU_DECODE_PATH=$path GLIBC_TUNABLES=glibc.malloc.mmap_threshold=65536 "$build/bench/getfile_host" "$pictures" >"$runs/native-$pair.txt"
      MORVU_DECODE_PATH=$path wine "$win32/getfile_host.exe" "Z:${pictures//\//\\}" >"$runs/dll-$path-$pair.txt"
    done
  done
  rm -rf "$pictures"
  echo
  echo "== GetFile through MORVU.SPI under Wine against the native build (DLL path: /native, /own floor)"
  python3 bench/getfile_table.py "$runs" | tee "$out/getfile_table.md"
fi

# The probes' system calls, counted by the kernel's tracer as well.
if command -v strace >/dev/null && [ -x "$build/bench/probe_reads_report" ]; then
  echo
  echo "== strace -c -f probe_reads_report"
  strace -c -f -o "$out/strace.txt" "$build/bench/probe_reads_report" >/dev/null || true
  cat "$out/strace.txt"
fi
