#!/usr/bin/env bash
# The concurrency test built with ThreadSanitizer, in build/tsan, and the tool,
# whose mount serves several FUSE threads at once.
set -euo pipefail
cd "$(dirname "$0")/../.."

if command -v clang++ >/dev/null; then cxx=clang++; cc=clang; else cxx=g++; cc=gcc; fi
flags="-fsanitize=thread -fno-omit-frame-pointer -g"

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DMORVU_SANITIZER_TREE=tsan >/dev/null
cmake --build build/tsan -j "$(nproc)" --target morvu_concurrency_tests morvu morvu-sample
