// The format table, the one cache of member records with its loader, and the
// listing and lookup workers. Every worker reaches the records through a
// CatalogueView, which holds the cache lock from its cache check to its last
// read of them.
#include <algorithm>
#include <cstring>
#include <new>

#include "catalogue/formats.h"

namespace {

// Adding a format means adding a row. The order is the probing order.
const ArchiveFormat kFormats[] = {
    {ProbeFgf, LoadFgfRecords, false},
    {ProbeNscOrAig, LoadNscOrAigRecords, true},
};

// The listing block holds one record more than the cache; both are sized in 32
// bits, so the count is bounded by the larger of the two.
constexpr uint32_t kMaxRecordCount = 0xFFFFFFFFu / kMemberRecordBytes - 1;

struct CatalogueCache {
    FixedArray<MemberRecord> records;
    uint32_t count = 0;
    // Record indices ordered by position, then table order, so a fetch by
    // position costs a binary search instead of a walk over every record.
    // Empty when there was no memory for it: the walk then serves.
    FixedArray<uint32_t> byPosition;
    char archivePath[kMaxPathBytes] = {};
    Mutex lock;
    uint32_t loadCount = 0;
};

// The cache lives from attach to detach and no longer: it is built in place
// by the attach step and taken down by the detach step, so no destructor runs
// at exit behind the detach step's back.
alignas(CatalogueCache) unsigned char gCacheStorage[sizeof(CatalogueCache)];
CatalogueCache* gCache = nullptr;

Result LoadCatalogue(CatalogueCache& cache, const char* archiveName, const ProbedArchive& probe) {
    // A name that cannot be kept as the key is refused before anything is read.
    if (std::strlen(archiveName) >= sizeof cache.archivePath) return ResultReadError;
    if (!probe.format) return ResultBadFormat;

    uint32_t count = probe.count;
    if (count > kMaxRecordCount) return ResultNoMemory;
    FixedArray<MemberRecord> fresh;
    if (!fresh.Allocate(count)) return ResultNoMemory;

    File file;
    uint32_t fileBytes = 0;
    if (!file.Open(archiveName) || !file.Size(&fileBytes)) return ResultReadError;
    MemberRecord* records = fresh.Data();
    uint32_t installed = 0;
    Result result = probe.format->load(file, fileBytes, archiveName, count, records, &installed);
    if (result != ResultOk) return result;

    // Ties keep table order, so the first record at a position is found.
    FixedArray<uint32_t> order;
    if (installed > 0 && order.Allocate(installed)) {
        uint32_t* index = order.Data();
        for (uint32_t i = 0; i < installed; ++i) index[i] = i;
        std::sort(index, index + installed, [records](uint32_t a, uint32_t b) {
            return records[a].position != records[b].position ? records[a].position < records[b].position
                                                              : a < b;
        });
    }

    // Records, count and name change together, and only here.
    cache.records = std::move(fresh);
    cache.byPosition = std::move(order);
    cache.count = installed;
    std::strcpy(cache.archivePath, archiveName);
    ++cache.loadCount;
    return ResultOk;
}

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

void InitRecord(MemberRecord* record) {
    std::memset(record, 0, sizeof *record);
    std::memcpy(record->method, "Morvu", 6);
}

ProbedArchive ProbeArchive(const char* fileName) {
    ProbedArchive probe;
    for (const ArchiveFormat& format : kFormats) {
        if (format.probe(fileName, &probe.count) == ResultOk) {
            probe.format = &format;
            return probe;
        }
    }
    probe.count = 0;
    return probe;
}

void CatalogueAttach() {
    gCache = new (gCacheStorage) CatalogueCache();
    gCache->lock.Init();
}

void CatalogueDetach() {
    gCache->lock.Destroy();
    gCache->~CatalogueCache();
    gCache = nullptr;
}

CatalogueView::CatalogueView() { gCache->lock.Enter(); }

CatalogueView::~CatalogueView() { gCache->lock.Leave(); }

Result CatalogueView::Open(const char* archiveName, const ProbedArchive& probe) {
    // Byte for byte: a linguistic comparison could call two different names
    // equal and serve one archive's records for another.
    if (std::strcmp(archiveName, gCache->archivePath) == 0) return ResultOk;
    return LoadCatalogue(*gCache, archiveName, probe);
}

uint32_t CatalogueView::Count() const { return gCache->count; }

void CatalogueView::WriteRecords(const ListingLayout& layout, uint8_t* out) const {
    const MemberRecord* records = gCache->records.Data();
    if (!layout.writeRecord) {
        if (gCache->count) std::memcpy(out, records, size_t(gCache->count) * kMemberRecordBytes);
        return;
    }
    for (uint32_t i = 0; i < gCache->count; ++i, out += layout.recordBytes)
        layout.writeRecord(records[i], out);
}

bool CatalogueView::FindByName(const char* memberName, bool ignoreCase, MemberRecord* out) const {
    const MemberRecord* records = gCache->records.Data();
    uint8_t first = ignoreCase ? UpperAscii(uint8_t(memberName[0])) : uint8_t(memberName[0]);
    for (uint32_t i = 0; i < gCache->count; ++i) {
        const MemberRecord& r = records[i];
        uint8_t candidate = ignoreCase ? UpperAscii(uint8_t(r.fileName[0])) : uint8_t(r.fileName[0]);
        if (candidate != first) continue;
        bool same = ignoreCase ? SameNameIgnoringAsciiCase(r.fileName, memberName)
                               : std::strcmp(r.fileName, memberName) == 0;
        if (same) {
            std::memcpy(out, &r, sizeof r);
            return true;
        }
    }
    return false;
}

bool CatalogueView::FindByPosition(uint32_t position, MemberExtent* out) const {
    const MemberRecord* records = gCache->records.Data();
    const MemberRecord* found = nullptr;
    if (const uint32_t* begin = gCache->byPosition.Data()) {
        const uint32_t* end = begin + gCache->count;
        const uint32_t* at = std::lower_bound(
            begin, end, position, [records](uint32_t i, uint32_t p) { return records[i].position < p; });
        if (at != end && records[*at].position == position) found = &records[*at];
    } else {
        for (uint32_t i = 0; i < gCache->count && !found; ++i)
            if (records[i].position == position) found = &records[i];
    }
    if (!found) return false;
    *out = MemberExtent{found->position, found->storedSize, found->unpackedSize};
    return true;
}

const char* CatalogueView::ArchivePath() const { return gCache->archivePath; }

uint32_t CatalogueView::CopyExtentsByPosition(MemberExtent* out) const {
    const MemberRecord* records = gCache->records.Data();
    const uint32_t* order = gCache->byPosition.Data();
    uint32_t count = gCache->count;
    for (uint32_t i = 0; i < count; ++i) {
        const MemberRecord& r = records[order ? order[i] : i];
        out[i] = MemberExtent{r.position, r.storedSize, r.unpackedSize};
    }
    auto earlier = [](const MemberExtent& a, const MemberExtent& b) { return a.position < b.position; };
    // Without the index (there was no memory for it) the table order is
    // sorted here; stable, so the first record at a position stays first.
    if (!order) std::stable_sort(out, out + count, earlier);
    auto same = [](const MemberExtent& a, const MemberExtent& b) { return a.position == b.position; };
    return uint32_t(std::unique(out, out + count, same) - out);
}

uint32_t CatalogueView::LoadCount() const { return gCache->loadCount; }

Result ListArchive(const char* archiveName, const ProbedArchive& probe, const ListingLayout& layout,
                   MovableBlock& block) {
    CatalogueView view;
    Result result = view.Open(archiveName, probe);
    if (result != ResultOk) return result;
    // A host record wider than the cache's can make a listing the cache's own
    // limit admits too large for a 32-bit block size.
    if (view.Count() >= 0xFFFFFFFFu / layout.recordBytes) return ResultNoMemory;
    uint32_t bytes = view.Count() * layout.recordBytes;
    if (!block.Allocate(bytes + layout.recordBytes)) return ResultNoMemory;
    view.WriteRecords(layout, block.Data());
    std::memset(block.Data() + bytes, 0, layout.recordBytes);
    return ResultOk;
}

Result FindMemberByName(const char* archiveName, const ProbedArchive& probe, int32_t offset,
                        const char* memberName, uint32_t flags, MemberRecord* outRecord) {
    (void)offset;   // archives always start at byte 0 of the named file
    CatalogueView view;
    Result result = view.Open(archiveName, probe);
    if (result != ResultOk) return result;
    return view.FindByName(memberName, (flags & FlagIgnoreCase) != 0, outRecord) ? ResultOk
                                                                                 : ResultBadFormat;
}
