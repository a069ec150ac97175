// Private to convert/: helpers the decoders and the extraction share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/convert.h"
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

// A pixel stream decoded as it arrives, piece by piece: each call takes the
// codes that lie wholly in the piece (every code when the piece is the
// member's last) and says how many bytes it used; the caller puts the rest
// before the next piece. A call leaves at most kPieceTailBytes unused: a
// whole 24-bit group (2 + 255 x 3 bytes) and any shorter code fit in them.
constexpr size_t kPieceTailBytes = 768;
constexpr size_t kStreamListBytes = 5 * 1024 + 512;
struct StreamDecode {
    uint8_t* out;   // the next pixel's bytes; the stream is complete at end
    uint8_t* end;
    DecodePath path;
    // The recent list in the form the chosen loop keeps it.
    alignas(64) unsigned char list[kStreamListBytes];
};
void StartStream8(StreamDecode* d, uint8_t* out, uint32_t pixelCount);
void StartStream24(StreamDecode* d, uint8_t* out, uint32_t pixelCount);
// ResultOk when the piece is used up or the picture complete (out == end),
// ResultBadFormat on a fault in the stream, or when the last piece ends first.
Result ContinueStream8(StreamDecode* d, const uint8_t* in, size_t bytes, bool last, size_t* used);
Result ContinueStream24(StreamDecode* d, const uint8_t* in, size_t bytes, bool last, size_t* used);

// A picture's rows from its member's bytes after the header, compressed or
// not, in pieces: straight into the pixel area, or through a packed staging
// buffer when rows are padded.
struct PictureDecode {
    uint16_t width;
    uint16_t height;
    uint32_t depth;
    bool compressed;
    uint8_t* area;
    FixedBuffer staging;
    StreamDecode stream;   // compressed: the decoder; else out/end of the copy
};
// The area holds areaBytes; one smaller than the picture's rows is refused
// with ResultBadFormat before anything is written, and ResultNoMemory comes
// when the staging buffer cannot be had (first, for one beyond 32 bits).
Result StartPicture(PictureDecode* d, const AigHeader& header, uint8_t* area, size_t areaBytes);
// Sets *complete once every row is in the pixel area.
Result ContinuePicture(PictureDecode* d, const uint8_t* in, size_t bytes, bool last, size_t* used, bool* complete);

// Shared by GetFile's worker and the bulk reader.

// Where a member's next bytes come from: the file's own position after a
// seek (GetFile), or a position of the reader's own (the bulk reader, whose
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
// needs it and kept for the others.
struct PaletteOnce {
    uint8_t* table;   // kBmpPaletteBytes
    bool* loaded;
};

// The BMP of the AIG picture that is the member (memberBytes from the file's
// position) into out, which holds outBytes (at least the BMP's size; any
// tail becomes zero), read piece by piece through buffer (PieceBufferBytes).
// The colour table of an 8-bit picture comes from palette, or with none from
// a search of the archive's folders.
Result ReadPicture(const char* archiveName, PaletteOnce* palette, uint32_t memberBytes, MemberCursor& file,
                   uint8_t* buffer, uint8_t* out, uint32_t outBytes);
