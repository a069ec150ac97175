#!/usr/bin/env bash
# Configures and builds one sanitizer tree of the native build, build/NAME,
# with the given compilers and flags. The build steps in scripts/build.d call it.
# Usage: sanitizer-tree.sh NAME CC CXX COMPILE_FLAGS LINK_FLAGS TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1 cc=$2 cxx=$3 flags=$4 link_flags=$5
shift 5

cmake -S . -B "build/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$link_flags" \
  -DMORVU_SANITIZER_TREE="$name" >/dev/null
cmake --build "build/$name" -j "$(nproc)" --target "$@"
