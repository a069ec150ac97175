// The naming rule and the classification of NSC members, shared by the
// catalogue, salvage and whoever names a member by its position.
#include <cstring>

#include "format/format.h"

// Needs 16 readable bytes at head16. outBmpBytes is set only when NamedByOffsetBmp is returned; a
// picture whose BMP would pass 32 bits falls through and ends as NamedByOffset.
MemberNaming ClassifyNscMember(const uint8_t* head16, uint32_t* outBmpBytes) {
    AigHeader header;
    if (ReadAigHeader(head16, kAigHeaderBytes, &header) && AigIsConverted(header) &&
        AigBmpBytes(header.width, header.height, header.depth, outBmpBytes))
        return NamedByOffsetBmp;
    if (SniffContent(head16, kAigHeaderBytes) == Content::Wave) return NamedByOffsetWav;
    return NamedByOffset;
}

void NameByPosition(uint32_t position, MemberNaming naming, char* out) {
    // Takes the highest four bits first, keeping leading zeros: 0x1A2B becomes "00001A2B".
    for (int i = 0; i < 8; ++i) out[i] = kHexDigits[(position >> (28 - 4 * i)) & 15];
    const char* suffix = naming == NamedByOffsetBmp ? ".BMP" : naming == NamedByOffsetWav ? ".WAV" : "";
    std::memcpy(out + 8, suffix, std::strlen(suffix) + 1);
}

void NameAfterArchive(const char* archiveName, LeadByteTest isLeadByte, char* out, size_t outBytes) {
    PathParts parts;
    SplitPath(archiveName, isLeadByte, &parts);
    // Keeps 5 bytes for ".BMP" and its terminator, so outBytes must be at least 5 or the
    // subtraction wraps.
    const size_t keep = outBytes - 5;
    size_t n = 0;
    while (parts.baseName[n] && n < keep) {
        size_t step = isLeadByte(uint8_t(parts.baseName[n])) && parts.baseName[n + 1] ? 2 : 1;
        // With one byte left, a two-byte character is dropped whole rather than split.
        if (n + step > keep) break;
        n += step;
    }
    std::memcpy(out, parts.baseName, n);
    std::memcpy(out + n, ".BMP", 5);
}
