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

# The probes' system calls, counted by the kernel's tracer as well.
if command -v strace >/dev/null && [ -x "$build/bench/probe_reads_report" ]; then
  echo
  echo "== strace -c -f probe_reads_report"
  strace -c -f -o "$out/strace.txt" "$build/bench/probe_reads_report" >/dev/null || true
  cat "$out/strace.txt"
fi
