// AIG pictures of both depths and odd widths for the loader's and the Qt
// plug-in's tests, and the colours of a BMP the module delivered, to compare
// their pixels with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/bytes.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"

struct AigFixture {
    const char* name;
    uint16_t width, height;
    uint32_t depth;
    bool compressed;
};

inline constexpr AigFixture kAigFixtures[] = {
    {"8-bit compressed, odd width", 7, 5, 8, true},
    {"8-bit uncompressed, odd width", 3, 2, 8, false},
    {"8-bit compressed, wide", 130, 3, 8, true},
    {"24-bit compressed, odd width", 5, 3, 24, true},
    {"24-bit uncompressed, one column", 1, 4, 24, false},
    {"24-bit compressed, square", 33, 33, 24, true},
};

inline Bytes MakeAig(const AigFixture& f, uint32_t seed) {
    uint32_t bpp = f.depth / 8;
    Bytes pixels = ArtPixels(f.width, f.height, bpp, seed);
    if (f.compressed) return f.depth == 8 ? EncodeAig8(f.width, f.height, pixels) : EncodeAig24(f.width, f.height, pixels);
    return AigPicture(f.width, f.height, f.depth == 8 ? 0xF8 : 0xE8, pixels);
}

// Files both loaders must refuse, named: cut at every header boundary and
// mid-stream, a depth not converted, rows cut short, no pixels, and pictures
// whose size alone is over the pixel limit.
inline std::vector<std::pair<std::string, Bytes>> BadAigFiles() {
    Bytes good8 = MakeAig(kAigFixtures[0], 5);
    Bytes good24 = MakeAig(kAigFixtures[5], 6);
    std::vector<std::pair<std::string, Bytes>> bad;
    for (const Bytes* good : {&good8, &good24})
        for (size_t cut : {size_t(8), size_t(15), size_t(16), size_t(17), good->size() / 2, good->size() - 1})
            bad.emplace_back("cut at " + std::to_string(cut), Bytes(good->begin(), good->begin() + cut));
    Bytes zeroWidth = good8;
    zeroWidth[8] = zeroWidth[9] = 0;
    bad.emplace_back("zero width", zeroWidth);
    Bytes fourBits = good8;
    fourBits[12] = 4;
    bad.emplace_back("4 bits per pixel", fourBits);
    bad.emplace_back("uncompressed rows one byte short", AigPicture(4, 4, 0xE8, Bytes(47, 1)));
    bad.emplace_back("no width", AigPicture(0, 4, 0xF8, Bytes(16, 1)));
    bad.emplace_back("no height", AigPicture(4, 0, 8, {0, 1, 2, 3, 4, 5}));
    bad.emplace_back("65535 x 65535 in 22 bytes", AigPicture(65535, 65535, 8, {0, 1, 2, 3, 4, 5}));
    bad.emplace_back("24-bit, 16385 x 16384", AigPicture(16385, 16384, 0x18, {0, 1, 2, 3, 4, 5}));
    return bad;
}

// The colour of pixel (x, y), y counted from the top, in a BMP the module
// delivered: rows bottom-up, padded to 4 bytes; 8-bit through its colour table.
inline void BmpRgb(const Bytes& bmp, uint32_t x, uint32_t y, uint8_t rgb[3]) {
    uint32_t pixelOffset = LoadLe32(&bmp[10]);
    uint32_t width = LoadLe32(&bmp[18]), height = LoadLe32(&bmp[22]);
    uint32_t bits = LoadLe16(&bmp[28]);
    size_t stride = (size_t(width) * bits / 8 + 3) / 4 * 4;
    const uint8_t* row = &bmp[pixelOffset + (height - 1 - y) * stride];
    const uint8_t* bgr = bits == 8 ? &bmp[54 + 4 * row[x]] : &row[3 * x];
    rgb[0] = bgr[2];
    rgb[1] = bgr[1];
    rgb[2] = bgr[0];
}
