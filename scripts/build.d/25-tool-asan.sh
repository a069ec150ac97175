#!/usr/bin/env bash
# The morvu tool, its end-to-end tests and the desktop parts' tests in the
# AddressSanitizer tree that 20-asan configured, so the tool's own code, the
# thumbnailer and the loader run under the sanitizers too.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f build/asan/build.ninja ] || { echo "25-tool-asan: build/asan is not configured; skipped"; exit 0; }
cmake --build build/asan -j "$(nproc)" --target morvu_tool_tests morvu morvu-sample morvu_desktop morvu_desktop_checks
