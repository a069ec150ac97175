#!/usr/bin/env bash
# Checks the module's tables as a loader sees them: a DLL for the expected
# machine (i386 for MORVU.SPI, x86-64 for MORVU.SPH) that exports exactly the
# five plain names and imports only from the system's DLLs (no C++ runtime,
# libgcc or winpthread DLL beside it): exactly KERNEL32 and the system's C
# runtime, msvcrt, for both.
# A module that was not built, or a machine without the cross objdump, is
# reported as skipped (77).
# Usage: check_dll.sh OBJDUMP MODULE [i386|x86-64]
set -uo pipefail
objdump=$1
module=$2
machine=${3:-i386}
if [ ! -f "$module" ]; then
  echo "not built: $module (scripts/build.d/10-win32.sh or 15-win64.sh builds it)"
  exit 77
fi
if ! command -v "$objdump" >/dev/null; then
  echo "not installed: $objdump"
  exit 77
fi

failures=0
check() {   # check CONDITION-STATUS TEXT
  if [ "$1" -eq 0 ]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi
}

if ! dump=$("$objdump" -p "$module"); then
  echo "FAIL $objdump -p $module"
  exit 1
fi

grep -q "file format pei-$machine\$" <<<"$dump"
check $? "Windows image for $machine"
grep -qx $'\tDLL' <<<"$dump"
check $? "marked as a DLL"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
echo "     imports: $imports"
# Any DLL added to or dropped from this set is a change to look at, not
# something to let through.
[ "$imports" = "kernel32.dll msvcrt.dll " ]
check $? "imports exactly KERNEL32 and msvcrt"
! grep -Eqi 'libstdc|libgcc|winpthread' <<<"$imports"
check $? "no C++ runtime, libgcc or winpthread DLL"

# The export names, from the name pointer table to the next blank line.
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
               on && NF == 0 {exit}
               on {print $NF}' <<<"$dump" | sort | tr '\n' ' ')
echo "     exports: $exports"
[ "$exports" = "GetArchiveInfo GetFile GetFileInfo GetPluginInfo IsSupported " ]
check $? "exports exactly GetArchiveInfo, GetFile, GetFileInfo, GetPluginInfo, IsSupported"
! grep -q '@' <<<"$exports"
check $? "no decorated export name"
grep -Eq 'Export Address Table[[:space:]]+0*5$' <<<"$dump"
check $? "five entries in the export address table"

echo "$failures failed"
[ "$failures" -eq 0 ]
