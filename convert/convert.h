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

// The same stream decoded into rows without padding (the bottom row first,
// header.width x depth / 8 bytes each), as the picture type of the native
// programs keeps them: no staging buffer and no copy. rows holds rowsBytes;
// fewer than the picture's rows need are refused with ResultBadFormat before
// anything is written.
Result DecodeAigRows(const AigHeader& header, const uint8_t* stream, uint32_t streamBytes, uint8_t* rows,
                     size_t rowsBytes);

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

// What one thread needs of its own to deliver members of an Archive that
// several threads share: the buffer pictures are read through. The palette
// is the archive's, searched for once whichever thread needs it first.
class FetchScratch {
public:
    FetchScratch() = default;
    FetchScratch(const FetchScratch&) = delete;
    FetchScratch& operator=(const FetchScratch&) = delete;
    FixedBuffer pieces;
};

// The member at index of an open archive as GetFile delivers it, with
// GetFile's result, into out (outBytes, at least its delivered size): one
// open file, one palette search and one scratch buffer for every member of
// the archive. Reads go to positions of their own, so threads may share the
// archive, each delivering with a FetchScratch of its own; the first form
// uses the archive's own scratch, for one thread.
Status DeliverMember(Archive& archive, uint32_t index, uint8_t* out, uint32_t outBytes);
Status DeliverMember(Archive& archive, uint32_t index, uint8_t* out, uint32_t outBytes, FetchScratch& scratch);
// An AIG picture an FGF archive stores (memberBytes at member), converted into
// the BMP the module builds for one in an NSC archive, with the archive's
// palette. out holds outBytes, at least the BMP's size.
Result ConvertStoredPicture(Archive& archive, const uint8_t* member, uint32_t memberBytes, uint8_t* out,
                            uint32_t outBytes);
// The archive's palette search, made once and kept in its slot (under its
// lock when it has one).
const PaletteSlot& SearchArchivePalette(const char* archiveName, PaletteSlot* slot);
