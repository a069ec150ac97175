// The record writers. The catalogue's entries keep 32-bit numbers, the
// formats' own width; the 64-bit host gets each zero-extended, never
// recomputed.
#include "host/host_record.h"

#include <cstddef>
#include <cstring>

#include "format/bytes.h"

namespace {

// What both records share: the method, and the name after the empty folder.
void WriteCommon(const ListedMember& entry, uint8_t* out, size_t recordBytes, size_t nameOffset) {
    std::memset(out, 0, recordBytes);
    std::memcpy(out, "Morvu", 6);
    size_t nameBytes = strnlen(entry.fileName, kMemberNameBytes - 1);
    std::memcpy(out + nameOffset, entry.fileName, nameBytes);
}

}  // namespace

void WriteMemberRecord32(const ListedMember& entry, uint8_t* out) {
    WriteCommon(entry, out, sizeof(MemberRecord), offsetof(MemberRecord, fileName));
    StoreLe32(out + offsetof(MemberRecord, position), entry.position);
    StoreLe32(out + offsetof(MemberRecord, storedSize), entry.storedSize);
    StoreLe32(out + offsetof(MemberRecord, unpackedSize), entry.unpackedSize);
}

void WriteMemberRecord64(const ListedMember& entry, uint8_t* out) {
    WriteCommon(entry, out, sizeof(MemberRecord64), offsetof(MemberRecord64, fileName));
    StoreLe64(out + offsetof(MemberRecord64, position), entry.position);
    StoreLe64(out + offsetof(MemberRecord64, storedSize), entry.storedSize);
    StoreLe64(out + offsetof(MemberRecord64, unpackedSize), entry.unpackedSize);
}
