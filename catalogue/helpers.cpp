// Row strides, path splitting and AIG header arithmetic, shared by the
// catalogue and the conversion.
#include <cstring>

#include "catalogue/catalogue.h"

uint32_t RowStride(uint32_t width, uint16_t bits) {
    switch (bits) {
    case 1:
    case 4: return ((width * bits + 7) / 8 + 3) & ~3u;
    case 8: return (width + 3) & ~3u;
    case 16: return (2 * width + 3) & ~3u;
    case 24: return (3 * width + 3) & ~3u;
    case 32: return 4 * width;
    default: return 0;
    }
}

namespace {

// Copies [begin, end) cut to 255 bytes, one byte shorter when the cut would
// split a double-byte character.
void CopyPart(const char* begin, const char* end, char* out) {
    size_t n = 0;
    size_t length = size_t(end - begin);
    while (n < length) {
        size_t step = IsLeadByte(uint8_t(begin[n])) && n + 1 < length ? 2 : 1;
        if (n + step > kPathPartBytes - 1) break;
        n += step;
    }
    std::memcpy(out, begin, n);
    out[n] = 0;
}

}  // namespace

void SplitPath(const char* path, PathParts* out) {
    const char* rest = path;
    if (path[0] && path[1] == ':') rest = path + 2;
    CopyPart(path, rest, out->drive);

    const char* lastSeparator = nullptr;
    const char* lastDot = nullptr;
    const char* p = rest;
    while (*p) {
        uint8_t c = uint8_t(*p);
        if (IsLeadByte(c) && p[1]) {
            p += 2;   // the trail byte may look like "\" or "." but is not one
            continue;
        }
        if (c == '\\' || c == '/') {
            lastSeparator = p;
            lastDot = nullptr;
        } else if (c == '.') {
            lastDot = p;
        }
        ++p;
    }
    const char* end = p;
    const char* baseStart = lastSeparator ? lastSeparator + 1 : rest;
    const char* extStart = lastDot ? lastDot : end;
    CopyPart(rest, baseStart, out->folder);
    CopyPart(baseStart, extStart, out->baseName);
    CopyPart(extStart, end, out->extension);
}

uint32_t AigDepth(uint8_t depthCode) { return depthCode >= 0x80 ? 256u - depthCode : depthCode; }

bool AigCompressed(uint8_t depthCode) { return depthCode < 0x80; }

bool AigBmpBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t* outBytes) {
    uint64_t bytes = uint64_t(RowStride(width, uint16_t(depth))) * height + 54;
    if (depth == 8) bytes += 1024;
    if (bytes > 0xFFFFFFFFu) return false;
    *outBytes = uint32_t(bytes);
    return true;
}
