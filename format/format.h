// The formats' shared vocabulary, at the bottom of the tree: the results every
// step returns, the AIG picture header, the BMP files built from pictures,
// path splitting, the archives' tables and how their members are named. Pure
// data and arithmetic: nothing here opens a file or asks the system anything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/bytes.h"

// What every step of the module returns: each names one outcome, and the
// host layer makes the host's codes of them (host/morvu.h).
enum Result : int32_t {
    ResultNotImplemented = -1,
    ResultOk = 0,
    ResultBadFormat = 2,
    ResultNoMemory = 4,
    ResultReadError = 6,
};

// The 16-byte header of every AIG picture (a whole .aig file, or the start of
// an NSC member):
//   0   8   "GCmpSH0" and a zero byte
//   8   2   width
//   10  2   height
//   12  1   depth code: below 0x80 bits per pixel, compressed; else 256 - code
//           bits per pixel, uncompressed rows (AigDepthCode)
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

// The depth code the header stores for depth bits per pixel (8 or 24), the
// reading of ReadAigHeader turned round.
constexpr uint8_t kAigFirstUncompressedCode = 0x80;
constexpr uint8_t AigDepthCode(uint32_t depth, bool compressed) {
    return compressed ? uint8_t(depth) : uint8_t(256 - depth);
}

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

// ---- The archives' tables -----------------------------------------------------

// FGF archive, n entries (at least one):
//   0        4      "@FGF"
//   4        4      12, the entry size
//   8        4      n
//   12       12 n   entries: a value the module does not read, the member's
//                   offset, its length; a member may lie anywhere in the file
constexpr uint32_t kFgfHeaderBytes = 12;
constexpr uint32_t kFgfEntryBytes = 12;
struct FgfEntry {
    uint32_t value;   // not read by the module; a game may
    uint32_t offset;
    uint32_t length;
};
inline FgfEntry ReadFgfEntry(const uint8_t* e) { return FgfEntry{LoadLe32(e), LoadLe32(e + 4), LoadLe32(e + 8)}; }
inline void WriteFgfEntry(const FgfEntry& entry, uint8_t* out) {
    StoreLe32(out, entry.value);
    StoreLe32(out + 4, entry.offset);
    StoreLe32(out + 8, entry.length);
}
inline uint64_t FgfEntryOffset(uint64_t index) { return kFgfHeaderBytes + kFgfEntryBytes * index; }
inline uint64_t FgfTableBytes(uint64_t count) { return FgfEntryOffset(count); }

// NSC archive, n members:
//   0        4          "NSCF"
//   4        4 (n+1)    the start of each member, then the file size
// Member k runs from its start to the next value; the table ends at the first
// value not smaller than the file size, which must equal it.
constexpr uint32_t kNscTableOffset = 4;
inline uint64_t NscTableBytes(uint64_t count) { return kNscTableOffset + 4 * (count + 1); }

// The module reads an archive's first 16 bytes before its table, so an NSC
// archive shorter than that (no members, or 1 to 3 bytes of them) is padded
// with zero bytes between its table and its first member up to 16. Where the
// members of count members of memberBytes in all start.
inline uint64_t NscMembersStart(uint64_t count, uint64_t memberBytes) {
    uint64_t table = NscTableBytes(count);
    return table + memberBytes < kAigHeaderBytes ? kAigHeaderBytes - memberBytes : table;
}

// An NSC member's kind is told from the 16 bytes at its start, read on into
// what follows it when it is shorter; only when more than 16 bytes of the
// file remain from its start. Otherwise it is stored bytes. The distance is
// taken in 32 bits, as the module always has: a start past the end wraps to
// a large distance, the read there fails, and the file is refused (a file
// whose first bytes are neither a table nor a converted picture ends so).
inline bool NscMemberIsClassified(uint32_t fileBytes, uint32_t start) {
    return uint32_t(fileBytes - start) > kAigHeaderBytes;
}

// How a member is named, made again from its position and the archive's name.
// A name is at most kMemberNameBytes, terminator included: the field the
// host's record gives it, so every front end shows the names the host does.
constexpr size_t kMemberNameBytes = 200;
enum MemberNaming : uint8_t {
    NamedByOffset,         // "%08X" of the position
    NamedByOffsetBmp,      // the same and ".BMP": a picture delivered as a BMP file
    NamedByOffsetWav,      // the same and ".WAV": a wave
    NamedAfterArchive,     // the archive's base name and ".BMP" (a single picture)
};

// What the 16 bytes at an NSC member's start make it: a converted picture
// (its BMP's size in outBmpBytes), a wave, or stored bytes.
MemberNaming ClassifyNscMember(const uint8_t* head16, uint32_t* outBmpBytes);

// A member named by its position: eight capital hexadecimal digits and the
// suffix of its naming, into out (at least 13 bytes).
constexpr char kHexDigits[] = "0123456789ABCDEF";
void NameByPosition(uint32_t position, MemberNaming naming, char* out);
// The first character of that name, without making the name.
inline char NameByPositionFirst(uint32_t position) { return kHexDigits[position >> 28]; }
// A single picture's name: its file's base name and ".BMP", within outBytes
// (terminator included). A base name too long keeps its start, cut before a
// double-byte character if need be, so the name still ends in ".BMP".
void NameAfterArchive(const char* archiveName, LeadByteTest isLeadByte, char* out, size_t outBytes);
