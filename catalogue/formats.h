// Private to catalogue/: the per-format halves of the loader.
#pragma once

#include "catalogue/catalogue.h"

// What the cache keeps of a member: 16 bytes instead of its 428-byte record,
// which is rebuilt whenever one is asked for.
struct CachedMember {
    uint32_t position;
    uint32_t storedSize;
    uint32_t unpackedSize;
    uint8_t naming;   // a MemberNaming
};
static_assert(sizeof(CachedMember) <= 16, "a member's cached fields stay small");

// The probe step of each format's row (ArchiveFormat::probe).
Result ProbeFgfTable(File& file, uint32_t fileBytes, uint32_t* outCount, uint64_t* outDigest);
Result ProbeNscOrAigTable(File& file, uint32_t fileBytes, uint32_t* outCount, uint64_t* outDigest);

// The load step of each format's row (ArchiveFormat::load).
Result LoadFgfRecords(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                      CachedMember* members, uint32_t* outCount);
Result LoadNscOrAigRecords(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                           CachedMember* members, uint32_t* outCount);

// A cached member's entry, named as the listing names it.
void MakeListedMember(const CachedMember& member, const char* archiveName, ListedMember* out);

// The table-wide steps the cache and Archive share.
Result LoadTable(ArchiveTable& table, const char* archiveName, const ProbedArchive& probe, File* file);
// The first member in table order with this name, or at this position.
bool FindNamed(const ArchiveTable& table, const char* memberName, bool ignoreCase, uint32_t* outIndex);
bool FindPositioned(const ArchiveTable& table, uint32_t position, uint32_t* outIndex);
// The member's name into out (kMemberNameBytes).
void NameTableMember(const ArchiveTable& table, uint32_t index, char* out);
