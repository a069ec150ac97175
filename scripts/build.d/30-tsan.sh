#!/usr/bin/env bash
# The concurrency test built with ThreadSanitizer, in build/tsan, and the tool,
# whose mount serves several FUSE threads at once.
set -euo pipefail
cd "$(dirname "$0")/../.."

if command -v clang++ >/dev/null; then cxx=clang++; cc=clang; else cxx=g++; cc=gcc; fi
flags="-fsanitize=thread -fno-omit-frame-pointer -g"

bash scripts/sanitizer-tree.sh tsan "$cc" "$cxx" "$flags" "-fsanitize=thread" \
  morvu_concurrency_tests morvu morvu-sample
