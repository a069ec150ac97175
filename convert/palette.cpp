// The colours of an 8-bit picture: the first RID file (768 bytes of red,
// green, blue triples) in the archive's folder or one or two folders above it,
// or a grey ramp when there is none.
#include <cstring>

#include "convert/convert.h"

namespace {

constexpr uint32_t kRidBytes = 768;
// The lookup builds its patterns and the file's path in buffers of the size a
// Win32 path has.
constexpr size_t kPatternBytes = 260;

// Joins parts into out; false, with nothing written past out, when the
// result and its terminator do not fit.
bool JoinPath(char* out, const char* const* parts, size_t partCount) {
    size_t used = 0;
    for (size_t i = 0; i < partCount; ++i) {
        size_t n = std::strlen(parts[i]);
        if (n >= kPatternBytes - used) return false;
        std::memcpy(out + used, parts[i], n);
        used += n;
    }
    out[used] = 0;
    return true;
}

void GreyRamp(uint8_t* table) {
    for (uint32_t i = 0; i < 256; ++i) {
        table[4 * i + 0] = uint8_t(i);
        table[4 * i + 1] = uint8_t(i);
        table[4 * i + 2] = uint8_t(i);
        table[4 * i + 3] = 0;
    }
}

// True when the first RID file found for the archive gave 768 bytes.
bool ReadRidFile(const char* archiveName, uint8_t* rgb) {
    PathParts parts;
    SplitPath(archiveName, IsLeadByte, &parts);
    static const char* const kUp[] = {"", "..\\", "..\\..\\"};
    FindFile search;
    char found[kPatternBytes];
    char path[kPatternBytes];
    for (const char* up : kUp) {
        const char* pattern[] = {parts.drive, parts.folder, up, "*", ".rid"};
        // Our choice: a pattern that does not fit means no palette. Those that
        // would follow are longer still.
        if (!JoinPath(path, pattern, 5)) return false;
        if (!search.First(path, found, sizeof found)) continue;
        // Only the first match is tried, even when it turns out unusable.
        const char* file[] = {parts.drive, parts.folder, up, found};
        if (!JoinPath(path, file, 4)) return false;
        File rid;
        return rid.Open(path) && rid.Read(rgb, kRidBytes) == kRidBytes;
    }
    return false;
}

}  // namespace

void LoadRidPalette(const char* archiveName, uint8_t* table) {
    uint8_t rgb[kRidBytes];
    if (!ReadRidFile(archiveName, rgb)) {
        GreyRamp(table);
        return;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        table[4 * i + 0] = rgb[3 * i + 2];
        table[4 * i + 1] = rgb[3 * i + 1];
        table[4 * i + 2] = rgb[3 * i + 0];
        table[4 * i + 3] = 0;
    }
}
