#!/bin/sh
# bmp_reader.sh DUMPER CHECKER: the dumper writes BMP files fetched through
# GetFile into a fresh folder, then PIL (the system's Python, which has it)
# reads them back.
set -eu
dumper=$1
checker=$2
folder=$(mktemp -d "${TMPDIR:-/tmp}/morvu-bmp-XXXXXX")
trap 'rm -rf "$folder"' EXIT
"$dumper" "$folder"
status=0
/usr/bin/python3 "$checker" "$folder" || status=$?
exit $status
