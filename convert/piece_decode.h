// Private to convert/, and open to its tests through convert_testing.h: the
// decoders fed a member's bytes piece by piece, as the extraction reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/convert.h"
#include "platform/platform.h"

// A pixel stream decoded as it arrives, piece by piece: each call takes the
// codes that lie wholly in the piece (every code when the piece is the
// member's last) and says how many bytes it used; the caller puts the rest
// before the next piece. A call leaves at most kPieceTailBytes unused: a
// whole 24-bit group (2 + 255 x 3 bytes) and any shorter code fit in them.
constexpr size_t kPieceTailBytes = 768;
constexpr size_t kStreamListBytes = 5 * 1024 + 512;
struct StreamDecode {
    uint8_t* out;   // the next pixel's bytes; the stream is complete at end
    uint8_t* end;
    DecodePath path;
    // The recent list in the form the chosen loop keeps it.
    alignas(64) unsigned char list[kStreamListBytes];
};
void StartStream8(StreamDecode* d, uint8_t* out, uint32_t pixelCount);
void StartStream24(StreamDecode* d, uint8_t* out, uint32_t pixelCount);
// ResultOk when the piece is used up or the picture complete (out == end),
// ResultBadFormat on a fault in the stream, or when the last piece ends first.
Result ContinueStream8(StreamDecode* d, const uint8_t* in, size_t bytes, bool last, size_t* used);
Result ContinueStream24(StreamDecode* d, const uint8_t* in, size_t bytes, bool last, size_t* used);

// A picture's rows from its member's bytes after the header, compressed or
// not, in pieces: straight into the pixel area, or through a packed staging
// buffer when rows are padded.
struct PictureDecode {
    uint16_t width;
    uint16_t height;
    uint32_t depth;
    bool compressed;
    uint8_t* area;
    FixedBuffer staging;
    StreamDecode stream;   // compressed: the decoder; else out/end of the copy
};
// The area holds areaBytes; one smaller than the picture's rows is refused
// with ResultBadFormat before anything is written, and ResultNoMemory comes
// when the staging buffer cannot be had (first, for one beyond 32 bits).
Result StartPicture(PictureDecode* d, const AigHeader& header, uint8_t* area, size_t areaBytes);
// Sets *complete once every row is in the pixel area.
Result ContinuePicture(PictureDecode* d, const uint8_t* in, size_t bytes, bool last, size_t* used, bool* complete);
