// The AIG loader's one way from bytes to a GdkPixbuf, shared by the loader's
// entry points, its tests and its fuzz target.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>

// A new RGB pixbuf (no alpha, 8 bits per channel), or null with error set
// (GDK_PIXBUF_ERROR domain) for anything that is not a whole 8- or 24-bit
// AIG picture, or when memory runs out. Never aborts.
GdkPixbuf* AigPixbufFromBytes(const uint8_t* bytes, size_t size, GError** error);
