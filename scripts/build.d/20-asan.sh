#!/usr/bin/env bash
# The unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer, in
# build/asan. Any report aborts the run, so a finding fails the wrapper test.
set -euo pipefail
cd "$(dirname "$0")/../.."

# gcc by default (the fuzz tree already uses clang, so the two trees see the
# code through two compilers); clang when gcc is missing.
cxx=${MORVU_ASAN_CXX:-}
if [ -z "$cxx" ]; then
  if command -v g++ >/dev/null; then cxx=g++; cc=gcc; else cxx=clang++; cc=clang; fi
else
  cc=${MORVU_ASAN_CC:-cc}
fi
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"

bash scripts/sanitizer-tree.sh asan "$cc" "$cxx" "$flags" "-fsanitize=address,undefined" morvu_tests
