// What differs between the 32-bit API (MORVU.SPI) and the 64-bit one
// (MORVU.SPH): the width of the host's pointer-sized arguments and the member
// record it receives, both chosen here by the target, and the writers that
// turn the catalogue's record into the host's. Below the host layer every
// position and size stays 32 bits wide, as in the formats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/format.h"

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

// Each writes one record in its layout; out needs no alignment. Both are
// built everywhere, so the POSIX tests reach the 64-bit one too.
void WriteMemberRecord32(const MemberRecord& record, uint8_t* out);
void WriteMemberRecord64(const MemberRecord& record, uint8_t* out);

// The POSIX build serves the 32-bit API: its callers, the tool and the tests,
// are written against it whatever the machine's pointer width. So does the
// Windows tool's build (MORVU_32BIT_API), which links the module in as well.
#if defined(_WIN64) && !defined(MORVU_32BIT_API)
using HostLong = int64_t;     // the host's LONG_PTR: offset, position, callback data
using HostUlong = uint64_t;   // the host's ULONG_PTR: the probe's hint
using HostRecord = MemberRecord64;
inline void WriteHostRecord(const MemberRecord& record, uint8_t* out) { WriteMemberRecord64(record, out); }
#else
using HostLong = int32_t;
using HostUlong = uint32_t;
using HostRecord = MemberRecord;
inline void WriteHostRecord(const MemberRecord& record, uint8_t* out) { WriteMemberRecord32(record, out); }
#endif

constexpr uint32_t kHostRecordBytes = sizeof(HostRecord);
