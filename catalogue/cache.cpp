// The one cache of member records, its loader, and the listing and lookup
// workers. Every worker holds the cache lock from its cache check to its last
// read of the records.
#include <algorithm>
#include <cstring>

#include "catalogue/formats.h"

namespace {

CatalogueCache gCache;

// Adding a format means adding a row. The order is the probing order.
struct ArchiveFormat {
    ArchiveKind kind;
    Result (*probe)(const char* fileName, uint32_t* outCount);
    Result (*load)(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                   MemberRecord* records, uint32_t* outCount);
};
const ArchiveFormat kFormats[] = {
    {ArchiveKind::Fgf, ProbeFgf, LoadFgfRecords},
    {ArchiveKind::NscOrAig, ProbeNscOrAig, LoadNscOrAigRecords},
};

// The listing block holds one record more than the cache; both are sized in 32
// bits, so the count is bounded by the larger of the two.
constexpr uint32_t kMaxRecordCount = 0xFFFFFFFFu / kMemberRecordBytes - 1;

}  // namespace

void InitRecord(MemberRecord* record) {
    std::memset(record, 0, sizeof *record);
    std::memcpy(record->method, "Morvu", 6);
}

ArchiveKind ProbeArchive(const char* fileName) {
    for (const ArchiveFormat& format : kFormats)
        if (format.probe(fileName, nullptr) == ResultOk) return format.kind;
    return ArchiveKind::None;
}

void CatalogueAttach() {
    gCache.archivePath[0] = 0;
    gCache.records = nullptr;
    gCache.byPosition = nullptr;
    gCache.count = 0;
    gCache.loadCount = 0;
    gCache.lock.Init();
}

void CatalogueDetach() {
    FreeFixed(gCache.records);
    FreeFixed(gCache.byPosition);
    gCache.records = nullptr;
    gCache.byPosition = nullptr;
    gCache.count = 0;
    gCache.archivePath[0] = 0;
    gCache.lock.Destroy();
}

CatalogueCache& TheCatalogue() { return gCache; }

Result LoadCatalogue(const char* archiveName) {
    // A name that cannot be kept as the key is refused before anything is read.
    if (std::strlen(archiveName) >= sizeof gCache.archivePath) return ResultReadError;

    const ArchiveFormat* format = nullptr;
    uint32_t count = 0;
    Result result = ResultBadFormat;
    for (const ArchiveFormat& f : kFormats) {
        result = f.probe(archiveName, &count);
        if (result == ResultOk) {
            format = &f;
            break;
        }
    }
    if (!format) return result;

    if (count > kMaxRecordCount) return ResultNoMemory;
    FixedBuffer fresh;
    if (!fresh.Allocate(count * kMemberRecordBytes)) return ResultNoMemory;

    File file;
    uint32_t fileBytes = 0;
    if (!file.Open(archiveName) || !file.Size(&fileBytes)) return ResultReadError;
    MemberRecord* records = reinterpret_cast<MemberRecord*>(fresh.Data());
    uint32_t installed = 0;
    result = format->load(file, fileBytes, archiveName, count, records, &installed);
    if (result != ResultOk) return result;

    // Ties keep table order, so the first record at a position is found.
    FixedBuffer order;
    if (installed > 0 && order.Allocate(installed * uint32_t(sizeof(uint32_t)))) {
        uint32_t* index = reinterpret_cast<uint32_t*>(order.Data());
        for (uint32_t i = 0; i < installed; ++i) index[i] = i;
        std::sort(index, index + installed, [records](uint32_t a, uint32_t b) {
            return records[a].position != records[b].position ? records[a].position < records[b].position
                                                              : a < b;
        });
    }

    // Records, count and name change together, and only here.
    FreeFixed(gCache.records);
    FreeFixed(gCache.byPosition);
    gCache.byPosition = reinterpret_cast<uint32_t*>(order.Release());
    gCache.records = reinterpret_cast<MemberRecord*>(fresh.Release());
    gCache.count = installed;
    std::strcpy(gCache.archivePath, archiveName);
    ++gCache.loadCount;
    return ResultOk;
}

Result CheckCache(const char* archiveName) {
    // Byte for byte: a linguistic comparison could call two different names
    // equal and serve one archive's records for another.
    if (std::strcmp(archiveName, gCache.archivePath) == 0) return ResultOk;
    return LoadCatalogue(archiveName);
}

const MemberRecord* FindRecordByPosition(uint32_t position) {
    if (gCache.byPosition) {
        const uint32_t* begin = gCache.byPosition;
        const uint32_t* end = begin + gCache.count;
        const uint32_t* at = std::lower_bound(begin, end, position,
                                              [](uint32_t i, uint32_t p) { return gCache.records[i].position < p; });
        return at != end && gCache.records[*at].position == position ? &gCache.records[*at] : nullptr;
    }
    for (uint32_t i = 0; i < gCache.count; ++i)
        if (gCache.records[i].position == position) return &gCache.records[i];
    return nullptr;
}

Result ListArchive(const char* archiveName, BlockHandle* outBlock) {
    MovableBlock block;
    Result result;
    {
        LockGuard guard(gCache.lock);
        result = CheckCache(archiveName);
        if (result == ResultOk) {
            uint32_t bytes = gCache.count * kMemberRecordBytes;
            if (!block.Allocate(bytes + kMemberRecordBytes)) {
                result = ResultNoMemory;
            } else {
                if (bytes) std::memcpy(block.Data(), gCache.records, bytes);
                std::memset(block.Data() + bytes, 0, kMemberRecordBytes);
            }
        }
    }
    block.HandOver(result == ResultOk, outBlock);
    return result;
}

namespace {

uint8_t UpperAscii(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// Only ASCII letters fold; both bytes of a double-byte character must match
// exactly, since a trail byte can look like a letter.
bool SameNameIgnoringAsciiCase(const char* a, const char* b) {
    for (;;) {
        if (IsLeadByte(uint8_t(*a)) && a[1]) {
            if (a[0] != b[0] || a[1] != b[1]) return false;
            a += 2;
            b += 2;
            continue;
        }
        if (UpperAscii(uint8_t(*a)) != UpperAscii(uint8_t(*b))) return false;
        if (!*a) return true;
        ++a;
        ++b;
    }
}

}  // namespace

Result FindMemberByName(const char* archiveName, int32_t offset, const char* memberName,
                        uint32_t flags, MemberRecord* outRecord) {
    (void)offset;   // archives always start at byte 0 of the named file
    bool ignoreCase = (flags & FlagIgnoreCase) != 0;
    LockGuard guard(gCache.lock);
    Result result = CheckCache(archiveName);
    if (result != ResultOk) return result;
    uint8_t first = ignoreCase ? UpperAscii(uint8_t(memberName[0])) : uint8_t(memberName[0]);
    for (uint32_t i = 0; i < gCache.count; ++i) {
        const MemberRecord& r = gCache.records[i];
        uint8_t candidate = ignoreCase ? UpperAscii(uint8_t(r.fileName[0])) : uint8_t(r.fileName[0]);
        if (candidate != first) continue;
        bool same = ignoreCase ? SameNameIgnoringAsciiCase(r.fileName, memberName)
                               : std::strcmp(r.fileName, memberName) == 0;
        if (same) {
            std::memcpy(outRecord, &r, sizeof r);
            return ResultOk;
        }
    }
    return ResultBadFormat;
}
