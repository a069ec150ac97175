#!/usr/bin/env bash
# Grows the fuzz corpus: runs every libFuzzer target of the fuzz tree for a
# given time on all cores, starting from the corpus kept so far plus the seeds
# and fuzz/regressions/, then merges what is new (inputs that reach new code)
# into the kept corpus, one folder per target. The next run starts from there.
#
#   bash scripts/fuzz-corpus.sh [SECONDS-PER-TARGET] [CORPUS-FOLDER]
#   bash scripts/fuzz-corpus.sh --list      # the targets a run would take, one a line
#
# SECONDS-PER-TARGET defaults to 600; MORVU_FUZZ_JOBS sets the cores (all);
# MORVU_FUZZ_TREE the fuzz tree (build/fuzz, built first unless it is another).
# The corpus lives outside git, by default in
# ${XDG_CACHE_HOME:-~/.cache}/morvu/fuzz-corpus (MORVU_FUZZ_CORPUS overrides);
# findings are kept in <fuzz tree>/findings/<target>/. Exit 1 when any target
# found something.
set -euo pipefail
cd "$(dirname "$0")/.."

tree=${MORVU_FUZZ_TREE:-build/fuzz}

# Every target the tree built: each fuzz_<name> program in its fuzz/ folder,
# whatever added it, so that a new target is run without being named here.
list_targets() {
  local f
  for f in "$tree"/fuzz/fuzz_*; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    basename "$f" | sed 's/^fuzz_//'
  done | LC_ALL=C sort
}

if [ "${1:-}" = "--list" ]; then
  list_targets
  exit 0
fi

seconds=${1:-600}
corpus=${2:-${MORVU_FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/morvu/fuzz-corpus}}
jobs=${MORVU_FUZZ_JOBS:-$(nproc)}

[ "$tree" = build/fuzz ] && bash scripts/build.d/40-fuzz.sh
cmake --build build/native --target fuzz_seeds >/dev/null   # the seeds come from the native tree
seeds=build/native/fuzz/seeds
[ -d "$seeds" ] || { echo "fuzz-corpus: no seeds in $seeds (build build/native first)"; exit 1; }

targets=$(list_targets)
[ -n "$targets" ] || { echo "fuzz-corpus: no fuzz targets built in $tree/fuzz"; exit 1; }
echo "fuzz-corpus: targets in $tree:" $targets
status=0
ran=() found=()
for name in $targets; do
  fuzzer=$tree/fuzz/fuzz_$name
  kept="$corpus/$name"
  work=$tree/corpus-run/$name
  findings=$tree/findings/$name
  rm -rf "$work"
  mkdir -p "$kept" "$work" "$findings"
  # Findings of earlier runs stay where they are; this run reports its own.
  marker=$tree/corpus-run/$name.started
  touch "$marker"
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
  ran+=("$name")
  grep -E '^#[0-9]+: cov: .* exec/s' "$findings/log" | tail -n 1 | sed 's/^/   last: /' || true
  new=$(find "$findings" -type f ! -name log -newer "$marker" | LC_ALL=C sort)
  if [ -n "$new" ]; then
    echo "   findings in $findings:"
    echo "$new" | sed 's/^/     /'
    found+=("$name")
    status=1
  fi
  echo "   corpus now $(ls "$kept" | wc -l) inputs in $kept"
done
echo "fuzz-corpus: ran ${ran[*]}; findings in: ${found[*]:-none}"
exit $status
