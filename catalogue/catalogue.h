// Recognising FGF archives, NSC archives and AIG pictures, and the one cache of
// member records that the listing, lookup and extraction workers share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/morvu.h"

// Bytes per row of a bottom-up DIB; 0 for a depth it does not know.
uint32_t RowStride(uint32_t width, uint16_t bits);

// Splits a path into drive ("C:" or empty), folder (up to and including the
// last separator), base name and extension (from the last dot). Each part is
// cut to at most 255 bytes, never inside a double-byte character.
constexpr size_t kPathPartBytes = 256;
struct PathParts {
    char drive[kPathPartBytes];
    char folder[kPathPartBytes];
    char baseName[kPathPartBytes];
    char extension[kPathPartBytes];
};
void SplitPath(const char* path, PathParts* out);

// The 16-byte header of every AIG picture.
constexpr uint32_t kAigHeaderBytes = 16;
struct AigHeader {
    uint16_t width;
    uint16_t height;
    uint8_t depthCode;   // below 0x80: compressed; else 256 - value bits, uncompressed
};
// True when bytes hold the AIG signature; fills out from the 16 header bytes.
bool ReadAigHeader(const uint8_t* bytes, size_t size, AigHeader* out);
// The depth code made positive: 256 - code for uncompressed pictures.
uint32_t AigDepth(uint8_t depthCode);
bool AigCompressed(uint8_t depthCode);
// The size of the BMP built for a picture of depth 8 or 24. False when it does
// not fit in 32 bits (only possible for 24-bit pictures).
bool AigBmpBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t* outBytes);

Result ProbeFgf(const char* fileName, uint32_t* outCount);
Result ProbeNscOrAig(const char* fileName, uint32_t* outCount);

enum class ArchiveKind { None, Fgf, NscOrAig };
// FGF first, then NSC-or-AIG, as every export does before its worker.
ArchiveKind ProbeArchive(const char* fileName);

struct CatalogueCache {
    MemberRecord* records;
    uint32_t count;
    // Record indices ordered by position, then table order, so a fetch by
    // position costs a binary search instead of a walk over every record.
    // Null when there was no memory for it: the walk then serves.
    uint32_t* byPosition;
    char archivePath[kMaxPathBytes];
    Mutex lock;
    uint32_t loadCount;   // successful loads since attach, for tests and benchmarks
};

void CatalogueAttach();
void CatalogueDetach();
CatalogueCache& TheCatalogue();

// Called with the lock held: keeps the cache when the name matches byte for
// byte, otherwise loads the archive (a failed load keeps the old cache).
Result CheckCache(const char* archiveName);
Result LoadCatalogue(const char* archiveName);
// Lock held: the first record in table order at this position, or null.
const MemberRecord* FindRecordByPosition(uint32_t position);

Result ListArchive(const char* archiveName, BlockHandle* outBlock);
Result FindMemberByName(const char* archiveName, int32_t offset, const char* memberName,
                        uint32_t flags, MemberRecord* outRecord);
