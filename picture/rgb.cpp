// Pictures to top-down RGB rows (GdkPixbuf, Qt) and to thumbnails, and BMP
// colour tables to palettes.
#include <cstring>

#include "picture/picture.h"

void BmpTableToRgb(const uint8_t* table, uint32_t count, uint8_t* rgb) {
    for (uint32_t i = 0; i < count; ++i) {
        rgb[3 * i] = table[4 * i + 2];
        rgb[3 * i + 1] = table[4 * i + 1];
        rgb[3 * i + 2] = table[4 * i];
    }
}

void PictureToRgb(const Picture& p, uint8_t* out, size_t rowStride) {
    size_t rowBytes = size_t(p.width) * (p.depth == 8 ? 1 : 3);
    // Pixels short of what the sides claim are never read past.
    if (rowBytes == 0 || p.pixels.size() / rowBytes < p.height) return;
    for (uint32_t y = 0; y < p.height; ++y) {
        // Pictures keep the bottom row first.
        const uint8_t* in = &p.pixels[size_t(p.height - 1 - y) * rowBytes];
        uint8_t* row = out + size_t(y) * rowStride;
        if (p.depth == 8) {
            for (uint32_t x = 0; x < p.width; ++x) std::memcpy(row + 3 * x, &p.palette[3 * in[x]], 3);
        } else {
            for (uint32_t x = 0; x < p.width; ++x) {
                row[3 * x] = in[3 * x + 2];
                row[3 * x + 1] = in[3 * x + 1];
                row[3 * x + 2] = in[3 * x];
            }
        }
    }
}

namespace {

// The sides of a picture of width x height shrunk to fit side x side, the
// shape kept (rounded to the nearest pixel, at least 1); unchanged when it fits.
void FitSides(uint32_t width, uint32_t height, uint32_t side, uint32_t* outW, uint32_t* outH) {
    *outW = width;
    *outH = height;
    if (width <= side && height <= side) return;
    if (width >= height) {
        *outW = side;
        *outH = uint32_t((uint64_t(height) * side + width / 2) / width);
    } else {
        *outH = side;
        *outW = uint32_t((uint64_t(width) * side + height / 2) / height);
    }
    if (*outW == 0) *outW = 1;
    if (*outH == 0) *outH = 1;
}

// The source span [first, end) under output cell i of count over size.
void BoxSpan(uint32_t i, uint32_t count, uint32_t size, uint32_t* first, uint32_t* end) {
    *first = uint32_t(uint64_t(i) * size / count);
    *end = uint32_t(uint64_t(i + 1) * size / count);
    if (*end <= *first) *end = *first + 1;
}

// One output row (top row oy of outH) of blue, green, red means; bgr holds
// the palette of a depth-8 source in that order.
void ShrinkRow(const Picture& p, const uint8_t* bgr, uint32_t oy, uint32_t outW, uint32_t outH, uint8_t* out) {
    const bool indexed = p.depth == 8;
    const size_t rowBytes = size_t(p.width) * (indexed ? 1 : 3);
    uint32_t y0, y1;
    BoxSpan(oy, outH, p.height, &y0, &y1);
    for (uint32_t ox = 0; ox < outW; ++ox) {
        uint32_t x0, x1;
        BoxSpan(ox, outW, p.width, &x0, &x1);
        uint64_t sum[3] = {0, 0, 0};
        for (uint32_t y = y0; y < y1; ++y) {
            // Boxes count from the top row; the picture keeps the bottom row first.
            const uint8_t* in = &p.pixels[size_t(p.height - 1 - y) * rowBytes];
            for (uint32_t x = x0; x < x1; ++x) {
                const uint8_t* c = indexed ? &bgr[3 * in[x]] : &in[3 * x];
                sum[0] += c[0];
                sum[1] += c[1];
                sum[2] += c[2];
            }
        }
        uint64_t count = uint64_t(y1 - y0) * (x1 - x0);
        for (int c = 0; c < 3; ++c) out[3 * ox + c] = uint8_t((sum[c] + count / 2) / count);
    }
}

}  // namespace

Picture ScaleToFit(const Picture& p, uint32_t side) {
    Picture t;
    FitSides(p.width, p.height, side, &t.width, &t.height);
    t.depth = 24;
    const size_t outRowBytes = size_t(t.width) * 3;
    t.pixels.assign(outRowBytes * t.height, 0);
    // Pixels short of what the sides claim are never read past: black.
    const size_t rowBytes = size_t(p.width) * (p.depth == 8 ? 1 : 3);
    if (rowBytes == 0 || p.pixels.size() / rowBytes < p.height) return t;
    uint8_t bgr[768];
    for (uint32_t i = 0; i < 256; ++i) {
        bgr[3 * i] = p.palette[3 * i + 2];
        bgr[3 * i + 1] = p.palette[3 * i + 1];
        bgr[3 * i + 2] = p.palette[3 * i];
    }
    for (uint32_t oy = 0; oy < t.height; ++oy)
        ShrinkRow(p, bgr, oy, t.width, t.height, &t.pixels[size_t(t.height - 1 - oy) * outRowBytes]);
    return t;
}
