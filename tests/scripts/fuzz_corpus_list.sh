#!/bin/sh
# The corpus script runs every fuzz target there is: its list of targets
# equals the programs the fuzz tree's build of all fuzzers makes, and those
# are the targets this tree declares (and runs as fuzz.<name> tests).
#   fuzz_corpus_list.sh <fuzz tree> <declared target>...
# Skipped (77) when the fuzz tree has not been built.
tree=$1
shift
here=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -f "$tree/build.ninja" ] || ! command -v ninja >/dev/null; then
  echo "not built: $tree (scripts/build.d/40-fuzz.sh builds it)"
  exit 77
fi
# The inputs of the phony target that builds every fuzzer, whatever added them.
built=$(ninja -C "$tree" -t query fuzz/morvu_fuzzers 2>/dev/null |
  sed -n '/^  input:/,/^  outputs:/p' | sed -n 's|^    fuzz/fuzz_\(.*\)$|\1|p' | LC_ALL=C sort)
if [ -z "$built" ]; then
  echo "no fuzz targets in $tree"
  exit 1
fi
for name in $built; do
  if [ ! -x "$tree/fuzz/fuzz_$name" ]; then
    echo "not built: $tree/fuzz/fuzz_$name"
    exit 77
  fi
done
listed=$(MORVU_FUZZ_TREE=$tree bash "$here/scripts/fuzz-corpus.sh" --list)
declared=$(for name in "$@"; do echo "$name"; done | LC_ALL=C sort)
status=0
if [ "$listed" != "$built" ]; then
  echo "scripts/fuzz-corpus.sh would run:" $listed
  echo "but the fuzz tree builds:" $built
  status=1
fi
if [ "$declared" != "$built" ]; then
  echo "this tree declares the fuzz targets:" $declared
  echo "but the fuzz tree builds:" $built
  status=1
fi
[ $status -eq 0 ] && echo "every fuzz target is run:" $listed
exit $status
