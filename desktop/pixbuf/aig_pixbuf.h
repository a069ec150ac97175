// The AIG loader's one way from bytes to a GdkPixbuf, shared by the loader's
// entry points, its tests and its fuzz target.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A new RGB pixbuf (no alpha, 8 bits per channel), or null with error set
// (GDK_PIXBUF_ERROR domain) for anything that is not a whole 8- or 24-bit
// AIG picture, one of more pixels than the tool's default limit, or when
// memory runs out. Never aborts. 8-bit pictures get the RID colours the
// module finds for the file at path, or the grey ramp when path is empty.
GdkPixbuf* AigPixbufFromBytes(const uint8_t* bytes, size_t size, const std::string& path, GError** error);
