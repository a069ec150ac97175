// The colours of an 8-bit picture: the first RID file (768 bytes of red,
// green, blue triples) in the archive's folder or one or two folders above it,
// or a grey ramp when there is none.
#include <cstring>

#include "convert/convert.h"

namespace {

// Joins parts into out; false, with nothing written past out, when the
// result and its terminator do not fit.
bool JoinPath(char* out, const char* const* parts, size_t partCount) {
    size_t used = 0;
    for (size_t i = 0; i < partCount; ++i) {
        size_t n = std::strlen(parts[i]);
        if (n >= kRidPathBytes - used) return false;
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

}  // namespace

RidSearch FindRidFile(const char* archiveName, char* foundPath, uint8_t* rgb) {
    foundPath[0] = 0;
    PathParts parts;
    SplitPath(archiveName, IsLeadByte, &parts);
    static const char* const kUp[] = {"", "..\\", "..\\..\\"};
    FindFile search;
    char found[kRidPathBytes];
    char path[kRidPathBytes];
    for (const char* up : kUp) {
        const char* pattern[] = {parts.drive, parts.folder, up, "*", ".rid"};
        // Our choice: a pattern that does not fit means no palette. Those that
        // would follow are longer still.
        if (!JoinPath(path, pattern, 5)) return RidSearch::NoneFound;
        if (!search.First(path, found, sizeof found)) continue;
        // Only the first match is tried, even when it turns out unusable.
        const char* file[] = {parts.drive, parts.folder, up, found};
        if (!JoinPath(path, file, 4)) return RidSearch::NoneFound;
        std::memcpy(foundPath, path, std::strlen(path) + 1);
        File rid;
        bool usable = rid.Open(path) && rid.Read(rgb, kRidBytes) == kRidBytes;
        return usable ? RidSearch::Found : RidSearch::Unusable;
    }
    return RidSearch::NoneFound;
}

void LoadRidPalette(const char* archiveName, uint8_t* table) {
    uint8_t rgb[kRidBytes];
    char path[kRidPathBytes];
    if (FindRidFile(archiveName, path, rgb) != RidSearch::Found) {
        GreyRamp(table);
        return;
    }
    RidColoursToTable(rgb, table);
}

const PaletteSlot& SearchArchivePalette(const char* archiveName, PaletteSlot* slot) {
    if (slot->searched) return *slot;
    RidSearch search = FindRidFile(archiveName, slot->path, slot->rgb);
    slot->search = uint8_t(search);
    if (search == RidSearch::Found) RidColoursToTable(slot->rgb, slot->table);
    else GreyRamp(slot->table);
    slot->searched = true;
    return *slot;
}

void RidColoursToTable(const uint8_t* rgb, uint8_t* table) {
    for (uint32_t i = 0; i < 256; ++i) {
        table[4 * i + 0] = rgb[3 * i + 2];
        table[4 * i + 1] = rgb[3 * i + 1];
        table[4 * i + 2] = rgb[3 * i + 0];
        table[4 * i + 3] = 0;
    }
}
