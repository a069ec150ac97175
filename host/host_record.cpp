// The record writers. The catalogue keeps 32-bit records, the formats' own
// width; the 64-bit host gets each number zero-extended, never recomputed.
#include "host/host_record.h"

#include <cstddef>
#include <cstring>

#include "format/bytes.h"

void WriteMemberRecord32(const MemberRecord& record, uint8_t* out) {
    std::memcpy(out, &record, sizeof record);
}

void WriteMemberRecord64(const MemberRecord& record, uint8_t* out) {
    std::memcpy(out + offsetof(MemberRecord64, method), record.method, sizeof record.method);
    StoreLe64(out + offsetof(MemberRecord64, position), record.position);
    StoreLe64(out + offsetof(MemberRecord64, storedSize), record.storedSize);
    StoreLe64(out + offsetof(MemberRecord64, unpackedSize), record.unpackedSize);
    StoreLe64(out + offsetof(MemberRecord64, timestamp), record.timestamp);
    std::memcpy(out + offsetof(MemberRecord64, path), record.path, sizeof record.path);
    std::memcpy(out + offsetof(MemberRecord64, fileName), record.fileName, sizeof record.fileName);
    StoreLe32(out + offsetof(MemberRecord64, crc), record.crc);
    std::memset(out + offsetof(MemberRecord64, reserved), 0, sizeof(MemberRecord64::reserved));
}
