/*
 * Builds expected BMP bytes: a colour table comes from a grey ramp or a RID palette, and
 * ExpectedBmp lays header, table and padded rows into one zero-filled buffer, so bytes it does not
 * write stay zero.
 */
#include "tests/support/expected_bmp.h"

#include <algorithm>

Bytes GreyTable() {
    Bytes t(1024);
    for (int i = 0; i < 256; ++i) t[4 * i] = t[4 * i + 1] = t[4 * i + 2] = uint8_t(i), t[4 * i + 3] = 0;
    return t;
}

Bytes TableFromRid(const Bytes& rid) {
    Bytes t(1024);
    for (int i = 0; i < 256; ++i) {
        t[4 * i + 0] = rid[3 * i + 2];
        t[4 * i + 1] = rid[3 * i + 1];
        t[4 * i + 2] = rid[3 * i + 0];
        t[4 * i + 3] = 0;
    }
    return t;
}

Bytes ExpectedBmp(uint32_t width, uint32_t height, uint32_t depth, const Bytes& pixels, const Bytes& table) {
    const uint32_t rowBytes = width * depth / 8;
    // Rounds a row up to four bytes: 3 pixels of 24 bits take 9 bytes and get a stride of 12.
    const uint32_t stride = (rowBytes + 3) & ~3u;
    const uint32_t offset = depth == 8 ? 1078 : 54;
    Bytes b(offset + size_t(stride) * height, 0);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, uint32_t(b.size()), 4);
    put(10, offset, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, depth, 2);
    if (depth == 8) std::copy_n(table.begin(), std::min<size_t>(table.size(), 1024), b.begin() + 54);
    // The height is stored positive, which BMP reads as bottom-up, so stream row 0 is the lowest
    // row and needs no flipping.
    for (uint32_t y = 0; y < height; ++y)
        std::copy_n(pixels.begin() + long(size_t(y) * rowBytes), rowBytes, b.begin() + long(offset + size_t(y) * stride));
    return b;
}
