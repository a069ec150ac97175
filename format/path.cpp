// Splitting a path into drive, folder, base name and extension.
#include <cstring>

#include "format/format.h"

namespace {

// Copies [begin, end) cut to 255 bytes, one byte shorter when the cut would
// split a double-byte character.
void CopyPart(const char* begin, const char* end, LeadByteTest isLeadByte, char* out) {
    size_t n = 0;
    size_t length = size_t(end - begin);
    while (n < length) {
        size_t step = isLeadByte(uint8_t(begin[n])) && n + 1 < length ? 2 : 1;
        if (n + step > kPathPartBytes - 1) break;
        n += step;
    }
    std::memcpy(out, begin, n);
    out[n] = 0;
}

}  // namespace

void SplitPath(const char* path, LeadByteTest isLeadByte, PathParts* out) {
    const char* rest = path;
    if (path[0] && path[1] == ':') rest = path + 2;
    CopyPart(path, rest, isLeadByte, out->drive);

    const char* lastSeparator = nullptr;
    const char* lastDot = nullptr;
    const char* p = rest;
    while (*p) {
        uint8_t c = uint8_t(*p);
        if (isLeadByte(c) && p[1]) {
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
    CopyPart(rest, baseStart, isLeadByte, out->folder);
    CopyPart(baseStart, extStart, isLeadByte, out->baseName);
    CopyPart(extStart, end, isLeadByte, out->extension);
}
