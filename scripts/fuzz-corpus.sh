#!/usr/bin/env bash
# Grows the fuzz corpus: runs every libFuzzer target of build/fuzz for a given
# time on all cores, starting from the corpus kept so far plus the seeds and
# fuzz/regressions/, then merges what is new (inputs that reach new code) into
# the kept corpus, one folder per target. The next run starts from there.
#
#   bash scripts/fuzz-corpus.sh [SECONDS-PER-TARGET] [CORPUS-FOLDER]
#
# SECONDS-PER-TARGET defaults to 600; MORVU_FUZZ_JOBS sets the cores (all). The corpus lives outside git, by default
# in ${XDG_CACHE_HOME:-~/.cache}/morvu/fuzz-corpus (MORVU_FUZZ_CORPUS
# overrides); findings are kept in build/fuzz/findings/<target>/. Exit 1 when
# any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
corpus=${2:-${MORVU_FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/morvu/fuzz-corpus}}
jobs=${MORVU_FUZZ_JOBS:-$(nproc)}

bash scripts/build.d/40-fuzz.sh
cmake --build build/native --target fuzz_seeds >/dev/null   # the seeds come from the native tree
seeds=build/native/fuzz/seeds
[ -d "$seeds" ] || { echo "fuzz-corpus: no seeds in $seeds (build build/native first)"; exit 1; }

targets=$(sed -n 's/^set(MORVU_FUZZ_TARGETS \(.*\))$/\1/p' fuzz/CMakeLists.txt)
status=0
for name in $targets; do
  fuzzer=build/fuzz/fuzz/fuzz_$name
  if [ ! -x "$fuzzer" ]; then
    echo "fuzz-corpus: $fuzzer not built; skipped"
    continue
  fi
  kept="$corpus/$name"
  work=build/fuzz/corpus-run/$name
  findings=build/fuzz/findings/$name
  rm -rf "$work"
  mkdir -p "$kept" "$work" "$findings"
  for from in "$seeds/$name" fuzz/regressions/"$name"; do
    [ -d "$from" ] && cp "$from"/* "$work"/ 2>/dev/null || true
  done
  echo "== $name: $seconds s on $jobs cores from $(ls "$kept" | wc -l) kept inputs"
  # -fork runs the jobs in child processes that share one corpus; every input
  # is held to 10 s and 2 GiB, as in the tests.
  if ! "$fuzzer" "$work" "$kept" -fork="$jobs" -ignore_crashes=1 -max_total_time="$seconds" \
        -dict=fuzz/morvu.dict -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$findings/" -print_final_stats=1 >"$findings/log" 2>&1; then
    status=1
  fi
  # Whatever reaches code the kept corpus does not goes into it.
  "$fuzzer" -merge=1 "$kept" "$work" -rss_limit_mb=2048 -timeout=10 >>"$findings/log" 2>&1 || status=1
  if ls "$findings" | grep -qv '^log$'; then
    echo "   findings in $findings:"
    ls "$findings" | grep -v '^log$' | sed 's/^/     /'
    status=1
  fi
  echo "   corpus now $(ls "$kept" | wc -l) inputs in $kept"
done
exit $status
