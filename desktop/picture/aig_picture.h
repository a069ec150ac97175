// Pictures for the desktop parts: an AIG file in memory decoded through the
// module's own decoders, and any picture turned into top-down RGB rows as
// GdkPixbuf and PNG thumbnails want them. Shared by the GdkPixbuf loader and
// the thumbnailer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "format/format.h"
#include "writer/writer.h"

// Why a picture with this header is not decoded here: no pixels, or more
// than maxPixels (code run unattended keeps the tool's limit, as a 22-byte
// file may claim 65535 x 65535). Empty when it may be decoded. Told from the
// header alone, before anything is allocated for it.
std::string AigHeaderRefusal(const AigHeader& header, uint64_t maxPixels);

// An AIG file's bytes (header and pixel data) as a Picture. 8-bit pictures
// get the module's grey ramp (palette entry i is i, i, i); callers that know
// the file's path put its RID colours in. False, with the reason, for
// anything that is not a whole 8- or 24-bit AIG picture of at most
// maxPixels, or when memory runs out.
bool DecodeAigPicture(const uint8_t* bytes, size_t size, Picture* out, std::string* error, uint64_t maxPixels);

// The colours LoadRidPalette finds for a file at path, as Picture keeps
// them (red, green, blue).
void FindRidColours(const std::string& path, std::array<uint8_t, 768>* rgb);

// A refusal without the tool's option hint, for programs that have no such
// option (a viewer showing the reason).
std::string WithoutOptionHint(const std::string& refusal);

// The picture's rows top row first, three bytes per pixel (red, green, blue),
// each row starting rowStride bytes after the one above. out must hold
// (height - 1) x rowStride + 3 x width bytes.
void PictureToRgb(const Picture& picture, uint8_t* out, size_t rowStride);
