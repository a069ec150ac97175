#!/usr/bin/env bash
# The 64-bit Windows tree: MORVU.SPH and its test host, cross-compiled with
# the x86-64 compiler, plus the 64-bit Wine prefix the host runs in.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/windows-tree.sh win64 MORVU.SPH win64
