// Pulling one member out of an archive: stored bytes, or an AIG picture turned
// into a complete BMP file.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"
#include "format/format.h"
#include "platform/platform.h"

// Decode a compressed picture's stream (the member's bytes after its header)
// into the BMP pixel area of areaBytes: header.height rows of
// RowStride(header.width, 8 or 24). An area smaller than that is refused with
// ResultBadFormat before anything is written.
Result DecodeAig8(const AigHeader& header, const uint8_t* stream, uint32_t streamBytes,
                  uint8_t* pixelArea, size_t areaBytes);
Result DecodeAig24(const AigHeader& header, const uint8_t* stream, uint32_t streamBytes,
                   uint8_t* pixelArea, size_t areaBytes);

// The decoders' inner loops come in builds for several processor levels; the
// fastest one the processor and the system offer for this build is chosen
// once, at the first decode (in 32-bit builds AVX2, not AVX-512). Every path gives the same bytes. A level without a loop of its own
// runs the one below it (8 bits: one loop from SSSE3 up; 24 bits: SSSE3 runs
// the plain loop).
enum class DecodePath : uint8_t { Plain, Ssse3, Avx2, Avx512Vbmi };
constexpr uint32_t kDecodePathCount = 4;
// The environment variable MORVU_DECODE_PATH ("plain", "ssse3", "avx2",
// "avx512vbmi") chooses the path instead, so the tests run every path on one
// machine; a path the processor lacks is never taken.
DecodePath SelectedDecodePath();
// The highest path the processor and the system offer.
DecodePath BestDecodePath();
// Tests and benchmarks: takes the given path, or the best there is when it
// lies above that; returns the path now in effect. A decode already running
// keeps the path it started with.
DecodePath ForceDecodePath(DecodePath wanted);
const char* DecodePathName(DecodePath path);

// Fills the 1,024-byte BMP colour table for an 8-bit picture of this archive.
void LoadRidPalette(const char* archiveName, uint8_t* table);

// The search LoadRidPalette makes, for hosts that want to say which file it
// chose. foundPath (kRidPathBytes) receives the first match's path as the
// search built it ("" when none), rgb (kRidBytes) its colours when usable.
constexpr uint32_t kRidBytes = 768;
// Patterns and the file's path are built in buffers of the size a Win32 path has.
constexpr size_t kRidPathBytes = 260;
enum class RidSearch {
    Found,       // foundPath gave 768 bytes of colours
    NoneFound,   // no match in the three folders: the grey ramp
    Unusable,    // the first match cannot be opened or is short: the grey ramp
};
RidSearch FindRidFile(const char* archiveName, char* foundPath, uint8_t* rgb);
// The 1,024-byte BMP colour table (blue, green, red, 0) of a RID file's 768
// bytes of red, green, blue.
void RidColoursToTable(const uint8_t* rgb, uint8_t* table);

// The BMP of one AIG picture held in memory, as GetFile delivers it from an
// NSC archive (archiveName chooses the palette of 8-bit pictures). out holds
// outBytes, at least the BMP's size; anything past the BMP becomes zero.
Result ConvertAigToBmp(const char* archiveName, const uint8_t* member, uint32_t memberBytes,
                       uint8_t* out, uint32_t outBytes);

// The worker behind GetFile, for a file the probe accepted through file (left
// open by it, and closed here): the member at position as stored, or as a BMP
// file when the probe's format converts pictures. The member is left in block;
// the export hands it over.
Result ExtractMember(const char* archiveName, const ProbedArchive& probe, File& file, uint32_t position,
                     MovableBlock& block);

// What one thread needs of its own to fetch members through an
// ArchiveReader that several threads share: the buffer pictures are read
// through and the archive's colour table, searched for at its first 8-bit
// picture.
class FetchScratch {
public:
    FetchScratch() = default;
    FetchScratch(const FetchScratch&) = delete;
    FetchScratch& operator=(const FetchScratch&) = delete;

private:
    friend class ArchiveReader;
    FixedBuffer pieces;
    uint8_t palette[kBmpPaletteBytes] = {};
    bool paletteLoaded = false;
};

// Many members of one archive fetched one after another, for tools that
// extract in bulk: one probe, one copy of the records, one open file, one
// buffer and one palette search for the whole archive, where every GetFile
// does each of them again. Each member comes out exactly as GetFile delivers
// it, with the same result, as long as the archive and its folders do not
// change in between. Fetches read at positions of their own, so threads may
// share one reader once it is open, each fetching with a FetchScratch of its
// own.
class ArchiveReader {
public:
    ArchiveReader() = default;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // GetFile's probe and cache check, once. A failure is what GetFile would
    // return for every member, and Find returns it for each.
    Result Open(const char* archiveName);
    // The member GetFile delivers for position (the first record in table
    // order there); ResultBadFormat when none.
    Result Find(uint32_t position, MemberExtent* out) const;
    // The member's bytes into out, which holds outBytes: member.unpackedSize,
    // or the fetch fails as GetFile's block does (ResultNoMemory, which is
    // also the answer for a member of no bytes). The first form uses the
    // reader's own scratch, for one thread.
    Result Fetch(const MemberExtent& member, uint8_t* out, uint32_t outBytes);
    Result Fetch(const MemberExtent& member, uint8_t* out, uint32_t outBytes, FetchScratch& scratch) const;

private:
    Result Load(const char* archiveName);
    Result opened = ResultBadFormat;
    char archiveName[kMaxPathBytes] = {};
    bool convertsPictures = false;
    FixedArray<MemberExtent> byPosition;
    uint32_t positionCount = 0;
    // Read only at positions, never moved, so fetches may share it.
    mutable File file;
    bool sized = false;
    uint32_t fileBytes = 0;
    FetchScratch own;
};
