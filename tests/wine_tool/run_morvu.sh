#!/bin/sh
# morvu.exe under Wine as the tool suite's "morvu": MORVU_WINDOWS_TOOL names
# it, WINEPREFIX the prefix the suite made for it.
exec "${MORVU_WINE:-wine}" "$MORVU_WINDOWS_TOOL" "$@"
