// The formats' shared vocabulary, at the bottom of the tree: what the host and
// the module agree on (result codes, flag bits, the member record), the AIG
// picture header, the BMP files built from pictures, and path splitting. Pure
// data and arithmetic: nothing here opens a file or asks the system anything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/bytes.h"

// What every export but GetPluginInfo and IsSupported returns, and every
// probe, worker and decoder inside. The values are the host's.
enum Result : int32_t {
    ResultNotImplemented = -1,
    ResultOk = 0,
    ResultBadFormat = 2,
    ResultNoMemory = 4,
    ResultReadError = 6,
};
static_assert(ResultNotImplemented == -1 && ResultOk == 0 && ResultBadFormat == 2 &&
                  ResultNoMemory == 4 && ResultReadError == 6,
              "the host's result values");

// The bits of the host's flag argument that the module reads.
constexpr uint32_t FlagMemoryInput = 0x1;
constexpr uint32_t FlagIgnoreCase = 0x80;
constexpr uint32_t FlagMemoryOutput = 0x100;

// 428 bytes, little-endian, no gaps: the host reads it field by field.
struct MemberRecord {
    char method[8];
    uint32_t position;
    uint32_t storedSize;
    uint32_t unpackedSize;
    uint32_t timestamp;
    char path[200];
    char fileName[200];
    uint32_t crc;
};
static_assert(sizeof(MemberRecord) == 428, "the host's record layout");
static_assert(offsetof(MemberRecord, position) == 8 && offsetof(MemberRecord, storedSize) == 12 &&
                  offsetof(MemberRecord, unpackedSize) == 16 && offsetof(MemberRecord, timestamp) == 20 &&
                  offsetof(MemberRecord, path) == 24 && offsetof(MemberRecord, fileName) == 224 &&
                  offsetof(MemberRecord, crc) == 424,
              "the host's field offsets");

constexpr uint32_t kMemberRecordBytes = sizeof(MemberRecord);

// The 16-byte header of every AIG picture (a whole .aig file, or the start of
// an NSC member):
//   0   8   "GCmpSH0" and a zero byte
//   8   2   width
//   10  2   height
//   12  1   depth code: below 0x80 bits per pixel, compressed; else 256 - code
//           bits per pixel, uncompressed rows
//   13  3   not read
//   16  -   pixel data
constexpr uint32_t kAigHeaderBytes = 16;

// The formats' signatures, spelled here and nowhere else: the first bytes of
// an AIG picture, an NSC archive and an FGF archive.
constexpr uint8_t kAigSignature[8] = {'G', 'C', 'm', 'p', 'S', 'H', '0', 0};
constexpr uint8_t kNscSignature[4] = {'N', 'S', 'C', 'F'};
constexpr uint8_t kFgfSignature[4] = {'@', 'F', 'G', 'F'};

// What a file's or a member's first bytes show it to be: the three kinds the
// module reads, and what members commonly hold besides.
enum class Content : uint8_t {
    Unknown,
    Fgf,    // "@FGF"
    Nsc,    // "NSCF"
    Aig,    // kAigSignature
    Wave,   // "RIFF", four bytes of size, "WAVE"
    Ogg,    // "OggS"
    Png,    // its eight-byte signature
    Bmp,    // "BM": two bytes say little; our choice is to trust them, as a viewer would
};
// The one content sniffer: Unknown when size bytes show none of them.
Content SniffContent(const uint8_t* bytes, size_t size);
// Which of FGF, NSC and AIG a file of size bytes starting with bytes begins
// as, also when it ends inside the signature (a file cut short): Unknown
// when it begins as none of them or is empty.
Content SignatureStart(const uint8_t* bytes, size_t size);

struct AigHeader {
    bool hasSignature;   // the first eight bytes are kAigSignature
    uint16_t width;
    uint16_t height;
    uint8_t depthCode;
    uint32_t depth;      // bits per pixel, the code made positive
    bool compressed;
};

// The one reading of the header. The signature is reported, not required:
// the extraction takes a member the catalogue classed as a picture without
// testing it again. False, with out untouched, when fewer than 16 bytes are
// given.
bool ReadAigHeader(const uint8_t* bytes, size_t size, AigHeader* out);

// A picture the module turns into a BMP: the signature, and 8 or 24 bits.
inline bool AigIsConverted(const AigHeader& h) { return h.hasSignature && (h.depth == 8 || h.depth == 24); }

// Bytes per row of a bottom-up DIB of 8 or 24 bits; 0 for any other depth.
// The width is the format's 16 bits, so no row size wraps.
uint32_t RowStride(uint16_t width, uint16_t bits);

// BMP file built for a picture of width w, height h, depth d (8 or 24):
//   0   2   "BM"
//   2   4   file size: RowStride(w, d) x h + pixel offset
//   6   4   0
//   10  4   pixel offset: 1,078 for d = 8, 54 for d = 24
//   14  4   40, the information header's size
//   18  4   w
//   22  4   h, positive: the first row stored is the bottom row
//   26  2   1 plane
//   28  2   d
//   30  24  zero: no compression, no image size, resolutions, colour counts
//   54      d = 8 only: 256 colours blue, green, red, 0
//   54 or 1,078: the rows, each padded to RowStride(w, d)
constexpr uint32_t kBmpHeaderBytes = 54;
constexpr uint32_t kBmpPaletteBytes = 1024;
constexpr uint32_t kBmp8PixelOffset = kBmpHeaderBytes + kBmpPaletteBytes;

inline uint32_t BmpPixelOffset(uint32_t depth) { return depth == 8 ? kBmp8PixelOffset : kBmpHeaderBytes; }

// The size of the BMP built for a picture of depth 8 or 24. False when it does
// not fit in 32 bits (only possible for 24-bit pictures).
bool AigBmpBytes(uint16_t width, uint16_t height, uint32_t depth, uint32_t* outBytes);

// The 54 bytes of file and information header at out.
void WriteBmpHeaders(uint8_t* out, uint16_t width, uint16_t height, uint32_t depth,
                     uint32_t fileBytes);

// Splits a path into drive ("C:" or empty), folder (up to and including the
// last separator), base name and extension (from the last dot). Each part is
// cut to at most 255 bytes, never inside a double-byte character. Which bytes
// lead a double-byte character is the ANSI code page's, so the caller passes
// the test (the platform's IsLeadByte): this layer asks the system nothing.
constexpr size_t kPathPartBytes = 256;
struct PathParts {
    char drive[kPathPartBytes];
    char folder[kPathPartBytes];
    char baseName[kPathPartBytes];
    char extension[kPathPartBytes];
};
using LeadByteTest = bool (*)(uint8_t b);
void SplitPath(const char* path, LeadByteTest isLeadByte, PathParts* out);
