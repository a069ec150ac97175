// What differs between the 32-bit API (MORVU.SPI) and the 64-bit one
// (MORVU.SPH): the width of the host's pointer-sized arguments and the member
// record it receives, both chosen here by the target, and the writers that
// turn the catalogue's record into the host's. Below the host layer every
// position and size stays 32 bits wide, as in the formats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue/catalogue.h"
#include "format/format.h"

// The bits of the host's flag argument that the module reads.
constexpr uint32_t FlagMemoryInput = 0x1;
constexpr uint32_t FlagIgnoreCase = 0x80;
constexpr uint32_t FlagMemoryOutput = 0x100;

// The host's result values. The module's results are made to be them, so the
// host's code is the result itself; nothing below this layer relies on that.
static_assert(ResultNotImplemented == -1 && ResultOk == 0 && ResultBadFormat == 2 &&
                  ResultNoMemory == 4 && ResultReadError == 6,
              "the host's result values");
inline int32_t HostResult(Result result) { return int32_t(result); }

// 428 bytes, little-endian, no gaps: the 32-bit host's record, which it reads
// field by field.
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
static_assert(sizeof(MemberRecord::fileName) == kMemberNameBytes, "a member's name fills the host's field");
static_assert(uint64_t(kMaxMemberCount + 1) * sizeof(MemberRecord) <= 0xFFFFFFFFu,
              "the longest listing the catalogue admits fits the 32-bit host's block");

constexpr uint32_t kMemberRecordBytes = sizeof(MemberRecord);

// 448 bytes, little-endian: the 64-bit host's record. The four numbers are
// the 32-bit record's, zero-extended; the last four bytes are zero.
struct MemberRecord64 {
    char method[8];
    uint64_t position;
    uint64_t storedSize;
    uint64_t unpackedSize;
    uint64_t timestamp;
    char path[200];
    char fileName[200];
    uint32_t crc;
    uint8_t reserved[4];
};
static_assert(sizeof(MemberRecord64) == 448, "the 64-bit host's record layout");
static_assert(offsetof(MemberRecord64, position) == 8 && offsetof(MemberRecord64, storedSize) == 16 &&
                  offsetof(MemberRecord64, unpackedSize) == 24 &&
                  offsetof(MemberRecord64, timestamp) == 32 && offsetof(MemberRecord64, path) == 40 &&
                  offsetof(MemberRecord64, fileName) == 240 && offsetof(MemberRecord64, crc) == 440 &&
                  offsetof(MemberRecord64, reserved) == 444,
              "the 64-bit host's field offsets");

// Each writes one record in its layout from a member's entry: "Morvu", an
// empty folder, the entry's fields and name, every other byte zero. out needs
// no alignment. Both are built everywhere, so the POSIX tests reach the
// 64-bit one too.
void WriteMemberRecord32(const ListedMember& entry, uint8_t* out);
void WriteMemberRecord64(const ListedMember& entry, uint8_t* out);

// The POSIX build serves the 32-bit API: its callers, the tool and the tests,
// are written against it whatever the machine's pointer width. So does the
// Windows tool's build (MORVU_32BIT_API), which links the module in as well.
#if defined(_WIN64) && !defined(MORVU_32BIT_API)
using HostLong = int64_t;     // the host's LONG_PTR: offset, position, callback data
using HostUlong = uint64_t;   // the host's ULONG_PTR: the probe's hint
using HostRecord = MemberRecord64;
inline void WriteHostRecord(const ListedMember& entry, uint8_t* out) { WriteMemberRecord64(entry, out); }
#else
using HostLong = int32_t;
using HostUlong = uint32_t;
using HostRecord = MemberRecord;
inline void WriteHostRecord(const ListedMember& entry, uint8_t* out) { WriteMemberRecord32(entry, out); }
#endif

constexpr uint32_t kHostRecordBytes = sizeof(HostRecord);
