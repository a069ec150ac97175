// Private to convert/: helpers the decoders and the extraction share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies height rows of rowBytes from a packed source into rows of stride
// bytes. The padding after each row is written as zero: it is ours to choose,
// and zero keeps the output the same from one run to the next.
inline void CopyRowsPadded(uint8_t* out, uint32_t stride, const uint8_t* in, uint32_t rowBytes,
                           uint32_t height) {
    if (stride == rowBytes) {
        std::memcpy(out, in, size_t(rowBytes) * height);
        return;
    }
    for (uint32_t row = 0; row < height; ++row) {
        std::memcpy(out, in, rowBytes);
        std::memset(out + rowBytes, 0, stride - rowBytes);
        out += stride;
        in += rowBytes;
    }
}
