#!/usr/bin/env bash
# Runs a program with the decoders forced onto one processor path: skipped
# (77) when the processor lacks it or the program was not built.
# Usage: run_on_path.sh PATH-CHECK PATH PROGRAM [ARGS...]
set -euo pipefail
check=$1
path=$2
shift 2
[ -x "$1" ] || { echo "not built: $1"; exit 77; }
export MORVU_DECODE_PATH=$path
status=0
"$check" "$path" || status=$?
[ "$status" = 0 ] || exit "$status"
exec "$@"
