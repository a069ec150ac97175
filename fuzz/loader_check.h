// What the desktop loaders' targets (GdkPixbuf, Qt) check alike: a picture
// made from bytes came from an AIG header of a converted depth, has the
// header's size, and every pixel equals the plain reference reading (8-bit
// through the grey ramp a loader gives, 24-bit as stored).
#pragma once

#include <cstdint>

#include "format/bytes.h"
#include "format/format.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference_decode.h"

namespace fuzz {

struct LoaderInput {
    AigHeader header;
    bool signature = false;
    uint32_t width = 0, height = 0;
};

// The header as the loaders read it; false for a picture too large to check
// (the reference reading is slow, and larger pictures add nothing but time).
inline bool ReadLoaderInput(const uint8_t* data, size_t size, LoaderInput* in) {
    in->signature = ReadAigHeader(data, size, &in->header) && in->header.hasSignature;
    in->width = size >= 12 ? LoadLe16(data + 8) : 0;
    in->height = size >= 12 ? LoadLe16(data + 10) : 0;
    return uint64_t(in->width) * in->height * 4 <= (1u << 20);
}

// rgbAt(x, y, rgb) gives the loaded picture's pixel, y counted from the top.
template <typename RgbAt>
void RequireReferencePixels(const uint8_t* data, size_t size, const LoaderInput& in, uint32_t gotWidth,
                            uint32_t gotHeight, RgbAt rgbAt) {
    Require(in.signature, "a picture from bytes without the AIG signature");
    Require(gotWidth == in.width && gotHeight == in.height, "picture size differs from the header");
    Require(AigIsConverted(in.header), "a picture of a depth the module does not read");
    uint32_t depth = in.header.depth;
    size_t pixelBytes = size_t(in.width) * in.height * (depth / 8);
    Bytes rows;   // stream order: the bottom row first
    if (!in.header.compressed) {
        Require(pixelBytes <= size - 16, "a picture from rows cut short");
        rows.assign(data + 16, data + 16 + pixelBytes);
    } else {
        ReferenceDecoded want = ReferenceDecode(depth, data, size);
        Require(want.result == ResultOk, "a picture where the reference reading fails");
        rows = want.pixels;
    }
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < in.width; ++x) {
            size_t at = (size_t(in.height - 1 - y) * in.width + x) * (depth / 8);
            uint8_t got[3];
            rgbAt(x, y, got);
            bool same = depth == 8 ? got[0] == rows[at] && got[1] == rows[at] && got[2] == rows[at]
                                   : got[0] == rows[at + 2] && got[1] == rows[at + 1] && got[2] == rows[at];
            Require(same, "pixel differs from the reference reading");
        }
}

}  // namespace fuzz
