// Pictures for the desktop parts: an AIG file in memory decoded through the
// module's own decoders, and any picture turned into top-down RGB rows as
// GdkPixbuf and PNG thumbnails want them. Shared by the GdkPixbuf loader and
// the thumbnailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "writer/writer.h"

// An AIG file's bytes (header and pixel data) as a Picture. A loader sees
// bytes and no path, so 8-bit pictures get the module's grey ramp (palette
// entry i is i, i, i). False, with the reason, for anything that is not a
// whole 8- or 24-bit AIG picture, or when memory runs out.
bool DecodeAigPicture(const uint8_t* bytes, size_t size, Picture* out, std::string* error);

// The picture's rows top row first, three bytes per pixel (red, green, blue),
// each row starting rowStride bytes after the one above. out must hold
// (height - 1) x rowStride + 3 x width bytes.
void PictureToRgb(const Picture& picture, uint8_t* out, size_t rowStride);
