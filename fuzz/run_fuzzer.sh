#!/bin/sh
# Runs one libFuzzer target for a bounded time over a scratch copy of its
# seeds and regression inputs; any finding fails the run.
#   run_fuzzer.sh <fuzzer> <dict> <scratch> <input folder>...
# 60 seconds when CI=true, else MORVU_FUZZ_SECONDS (10 by default). A fuzzer
# that was not built is reported as skipped (77).
fuzzer=$1 dict=$2 scratch=$3
shift 3
if [ ! -x "$fuzzer" ]; then
  echo "not built: $fuzzer (scripts/build.d/40-fuzz.sh builds it)"
  exit 77
fi
if [ "${CI:-}" = "true" ]; then seconds=60; else seconds=${MORVU_FUZZ_SECONDS:-10}; fi

rm -rf "$scratch"
mkdir -p "$scratch/corpus" "$scratch/findings"
for folder in "$@"; do
  [ -d "$folder" ] && cp "$folder"/* "$scratch/corpus/" 2>/dev/null
done
if [ -z "$(ls -A "$scratch/corpus")" ]; then
  echo "no seeds in $*"
  exit 1
fi
# libFuzzer's progress lines go to a log: what the test prints is the verdict,
# and on a finding the fuzzer's last words and the input itself, so that a
# run's printed excerpt is enough to reproduce it.
"$fuzzer" "$scratch/corpus" -dict="$dict" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -error_exitcode=1 -timeout_exitcode=1 \
  -artifact_prefix="$scratch/findings/" -print_final_stats=1 >"$scratch/log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "FINDING (exit $status); the fuzzer's log ends:"
  grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|RELOAD|pulse)' "$scratch/log" | tail -n 40
  echo "finding kept in $scratch/findings:"
  ls -l "$scratch/findings"
  for finding in "$scratch/findings"/*; do
    [ -f "$finding" ] || continue
    echo "$finding, first 512 bytes:"
    od -A x -t x1 -N 512 "$finding"
  done
else
  grep -E '^(Done|stat::)' "$scratch/log"
fi
exit $status
