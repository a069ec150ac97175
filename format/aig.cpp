// Reading the AIG header, and the size of the BMP a picture becomes.
#include <cstring>

#include "format/format.h"

bool ReadAigHeader(const uint8_t* bytes, size_t size, AigHeader* out) {
    if (size < kAigHeaderBytes) return false;
    AigHeader h;
    // A mismatch does not fail the call, so callers that need a real picture must test
    // hasSignature themselves.
    h.hasSignature = std::memcmp(bytes, kAigSignature, sizeof kAigSignature) == 0;
    h.width = LoadLe16(bytes + 8);
    h.height = LoadLe16(bytes + 10);
    h.depthCode = bytes[12];
    h.compressed = h.depthCode < kAigFirstUncompressedCode;
    // Code 24 is 24 bits compressed; code 232 gives 256 - 232 = 24 bits uncompressed.
    h.depth = h.compressed ? h.depthCode : 256u - h.depthCode;
    *out = h;
    return true;
}

bool AigBmpBytes(uint16_t width, uint16_t height, uint32_t depth, uint32_t* outBytes) {
    if (depth != 8 && depth != 24) return false;
    // Multiplied in 64 bits: 65535 x 65535 at 24 bits needs 196608 x 65535 bytes, which would wrap
    // in 32.
    uint64_t bytes = uint64_t(RowStride(width, uint16_t(depth))) * height + kBmpHeaderBytes;
    if (depth == 8) bytes += kBmpPaletteBytes;
    if (bytes > 0xFFFFFFFFu) return false;
    *outBytes = uint32_t(bytes);
    return true;
}
