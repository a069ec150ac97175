#!/usr/bin/env bash
# The libFuzzer targets (clang only), in build/fuzz. The native tree runs them
# for a bounded time as its fuzz.* tests.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v clang++ >/dev/null; then
  echo "40-fuzz: clang++ not found, fuzz targets not built"
  exit 0
fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMORVU_FUZZ=ON -DMORVU_SANITIZER_TREE=fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target morvu_fuzzers
