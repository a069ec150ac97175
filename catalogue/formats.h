// Private to catalogue/: the per-format halves of the loader.
#pragma once

#include "catalogue/catalogue.h"

// How a member's name is made again from its position and the archive's
// name; every other field of its record is "Morvu", zero or in CachedMember.
enum MemberNaming : uint8_t {
    NamedByOffset,         // "%08X" of the position
    NamedByOffsetBmp,      // the same and ".BMP"
    NamedByOffsetWav,      // the same and ".WAV"
    NamedAfterArchive,     // the archive's base name and ".BMP" (a single picture)
};

// What the cache keeps of a member: 16 bytes instead of its 428-byte record,
// which is rebuilt whenever one is asked for.
struct CachedMember {
    uint32_t position;
    uint32_t storedSize;
    uint32_t unpackedSize;
    uint8_t naming;   // a MemberNaming
};
static_assert(sizeof(CachedMember) <= 16, "a member's cached fields stay small");

// The load step of each format's row (ArchiveFormat::load).
Result LoadFgfRecords(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                      CachedMember* members, uint32_t* outCount);
Result LoadNscOrAigRecords(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                           CachedMember* members, uint32_t* outCount);

// The host's record of a cached member, named as the listing names it.
void MakeMemberRecord(const CachedMember& member, const char* archiveName, MemberRecord* out);
