// For tests only: what the platform layer lets them choose.
#pragma once

#include "platform/platform.h"

// POSIX has no ANSI code page, so tests choose the lead-byte table: 932 for
// Shift-JIS (lead bytes 0x81-0x9F, 0xE0-0xFC), anything else for none. On
// Win32 the system's code page rules and this does nothing.
void SelectAnsiCodePage(unsigned codePage);
