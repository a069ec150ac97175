// Private to convert/: helpers the decoders and the extraction share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/convert.h"
#include "convert/piece_decode.h"
#include "platform/platform.h"

// For the steps of the decoders' loops: inlined whatever the compiler's
// estimate, so the loop's cursor stays in registers instead of memory.
#define MORVU_INLINE inline __attribute__((always_inline))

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

// Shared by GetFile's worker and the delivery from an Archive.

// Where a member's next bytes come from: the file's own position after a
// seek (GetFile), or a position of the reader's own (an Archive, whose
// threads share one open file).
struct MemberCursor {
    File* file;
    bool positional;
    uint32_t position;   // positional only
    uint32_t Read(void* buffer, uint32_t bytes) {
        if (!positional) return file->Read(buffer, bytes);
        uint32_t got = file->ReadAt(position, buffer, bytes);
        position += got;
        return got;
    }
};

// Copies a stored member of storedSize from the file's position into out;
// ResultBadFormat when out is smaller.
Result ReadStoredInto(uint32_t storedSize, uint8_t* out, uint32_t outBytes, MemberCursor& file);

// A picture member is read in pieces of this size into one buffer: it is
// decoded as it arrives instead of being copied whole into a second block
// first, whose fresh pages would cost more than the decode.
constexpr uint32_t kPieceBytes = 256 * 1024;
// The buffer a picture member of memberBytes is read through: its first
// piece and room for what a decode leaves before the next.
inline uint32_t PieceBufferBytes(uint32_t memberBytes) {
    return (memberBytes < kPieceBytes ? memberBytes : kPieceBytes) + uint32_t(kPieceTailBytes);
}

// An archive's colour table, searched for at the first 8-bit picture that
// needs it and kept for the others: the Archive's slot.
using PaletteOnce = PaletteSlot;

// The BMP of the AIG picture that is the member (memberBytes from the file's
// position) into out, which holds outBytes (at least the BMP's size; any
// tail becomes zero), read piece by piece through buffer (PieceBufferBytes).
// The colour table of an 8-bit picture comes from palette, or with none from
// a search of the archive's folders.
Result ConvertPictureMember(const char* archiveName, PaletteOnce* palette, uint32_t memberBytes, MemberCursor& file,
                   uint8_t* buffer, uint8_t* out, uint32_t outBytes);
