#!/usr/bin/env bash
# morvu.exe as a loader sees it: a 64-bit console program that imports from
# exactly KERNEL32 and the system's C runtime, msvcrt, so it runs from any
# folder with no DLL beside it (no C++ runtime, libgcc, winpthread, libpng
# or zlib DLL).
# Usage: check_exe.sh OBJDUMP EXE   (77: not built, or no objdump)
set -uo pipefail
objdump=$1 exe=$2
[ -f "$exe" ] || { echo "not built: $exe (scripts/build.d/16-win64-tool.sh builds it)"; exit 77; }
command -v "$objdump" >/dev/null || { echo "not installed: $objdump"; exit 77; }
failures=0
check() { if [ "$1" -eq 0 ]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi; }
dump=$("$objdump" -p "$exe") || { echo "FAIL $objdump -p $exe"; exit 1; }
grep -q 'file format pei-x86-64$' <<<"$dump"
check $? "Windows image for x86-64"
grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$dump"
check $? "a console program"
! grep -qx $'\tDLL' <<<"$dump"
check $? "not a DLL"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
echo "     imports: $imports"
[ "$imports" = "kernel32.dll msvcrt.dll " ]
check $? "imports exactly KERNEL32 and msvcrt"
echo "$failures failed"
[ $failures -eq 0 ]
