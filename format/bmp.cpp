// Row strides and the headers of the BMP files built from pictures.
#include <cstring>

#include "format/format.h"

// Only the two depths pictures are converted at have BMP rows here.
uint32_t RowStride(uint16_t width, uint16_t bits) {
    uint32_t w = width;
    if (bits == 8) return (w + 3) & ~3u;
    if (bits == 24) return (3 * w + 3) & ~3u;
    return 0;
}

void WriteBmpHeaders(uint8_t* out, uint16_t width, uint16_t height, uint32_t depth,
                     uint32_t fileBytes) {
    // Must come before the stores: fields not set below stay zero. The colour table for depth 8
    // lies past these bytes and is not written here.
    std::memset(out, 0, kBmpHeaderBytes);
    out[0] = 'B';
    out[1] = 'M';
    StoreLe32(out + 2, fileBytes);
    StoreLe32(out + 10, BmpPixelOffset(depth));
    StoreLe32(out + 14, 40);
    StoreLe32(out + 18, width);
    StoreLe32(out + 22, height);
    StoreLe16(out + 26, 1);
    StoreLe16(out + 28, uint16_t(depth));
}
