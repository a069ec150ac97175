// The format table, the one cache of member records with its loader, and the
// listing and lookup workers. Every worker reaches the records through a
// CatalogueView, which holds the cache lock from its cache check to its last
// read of them.
#include <algorithm>
#include <cstring>
#include <new>

#include "catalogue/formats.h"
#include "catalogue/catalogue_testing.h"

namespace {

// Adding a format means adding a row. The order is the probing order.
const ArchiveFormat kFormats[] = {
    {ProbeFgfTable, LoadFgfRecords, false},
    {ProbeNscOrAigTable, LoadNscOrAigRecords, true},
};


// The cache is the table of the last archive a host call read, and the lock
// every worker holds while it reads it.
struct CatalogueCache {
    Archive archive;
    Mutex lock;
    uint32_t loadCount = 0;
};

// The cache lives from attach to detach and no longer: it is built in place
// by the attach step and taken down by the detach step, so no destructor runs
// at exit behind the detach step's back.
alignas(CatalogueCache) unsigned char gCacheStorage[sizeof(CatalogueCache)];
CatalogueCache* gCache = nullptr;

}  // namespace

ArchiveTable& CachedTable() { return gCache->archive.table; }

namespace {

Result LoadTableOf(ArchiveTable& cache, const char* archiveName, const ProbedArchive& probe, File* probed) {
    // A name that cannot be kept as the key is refused before anything is read.
    if (std::strlen(archiveName) >= sizeof cache.archivePath) return ResultReadError;
    if (!probe.format) return ResultBadFormat;

    uint32_t count = probe.count;
    if (count > kMaxMemberCount) return ResultNoMemory;
    FixedArray<CachedMember> fresh;
    if (!fresh.Allocate(count)) return ResultNoMemory;

    File own;
    File& file = probed && probed->IsOpen() ? *probed : own;
    uint32_t fileBytes = 0;
    if (!file.IsOpen() && !file.Open(archiveName)) return ResultReadError;
    // The loaders read from the start; the probe's handle is wherever the
    // probe stopped.
    if (!file.Size(&fileBytes) || !file.Seek(0)) return ResultReadError;
    // Taken before the table is read: a change while it is read makes the
    // next check load again rather than keep what was half old.
    FileStamp stamp;
    bool stamped = file.Stamp(&stamp);
    CachedMember* members = fresh.Data();
    uint32_t installed = 0;
    Result result = probe.format->load(file, fileBytes, archiveName, count, members, &installed);
    if (result != ResultOk) return result;

    // Ties keep table order, so the first record at a position is found.
    FixedArray<uint32_t> order;
    if (installed > 0 && order.Allocate(installed)) {
        uint32_t* index = order.Data();
        for (uint32_t i = 0; i < installed; ++i) index[i] = i;
        std::sort(index, index + installed, [members](uint32_t a, uint32_t b) {
            return members[a].position != members[b].position ? members[a].position < members[b].position
                                                              : a < b;
        });
    }

    // Members, count and name change together, and only here.
    cache.members = std::move(fresh);
    cache.byPosition = std::move(order);
    cache.count = installed;
    std::strcpy(cache.archivePath, archiveName);
    cache.stamp = stamp;
    cache.stamped = stamped;
    // The probe's, read through this handle just before: should the file
    // change between the two, the next probe's digest differs and the
    // records are read again.
    cache.format = probe.format;
    cache.tableDigest = probe.tableDigest;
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

// ---- Records made again from cached members ---------------------------------

// The member's name into out (at least kMemberNameBytes).
void NameMember(const CachedMember& m, const char* archiveName, char* out) {
    if (m.naming == NamedAfterArchive) NameAfterArchive(archiveName, IsLeadByte, out, kMemberNameBytes);
    else NameByPosition(m.position, MemberNaming(m.naming), out);
}

// The member's fields and name; the bytes after the name are left as they are.
void MakeRecord(const CachedMember& m, const char* archiveName, ListedMember* out) {
    out->position = m.position;
    out->storedSize = m.storedSize;
    out->unpackedSize = m.unpackedSize;
    NameMember(m, archiveName, out->fileName);
}

}  // namespace

void MakeListedMember(const CachedMember& member, const char* archiveName, ListedMember* out) {
    std::memset(out, 0, sizeof *out);
    MakeRecord(member, archiveName, out);
}

ProbedArchive ProbeArchive(const char* fileName, File& file) {
    ProbedArchive probe;
    uint32_t fileBytes = 0;
    // A file that does not open or has no 32-bit size is refused by every
    // probe alike.
    if (!file.Open(fileName) || !file.Size(&fileBytes)) return probe;
    for (const ArchiveFormat& format : kFormats) {
        if (format.probe(file, fileBytes, &probe.count, &probe.tableDigest) == ResultOk) {
            probe.format = &format;
            return probe;
        }
    }
    probe.count = 0;
    probe.tableDigest = 0;
    return probe;
}

ProbedArchive ProbeArchive(const char* fileName) {
    File file;
    return ProbeArchive(fileName, file);
}

namespace {

Result ProbeByName(const char* fileName, Result (*probe)(File&, uint32_t, uint32_t*), uint32_t* outCount) {
    File file;
    uint32_t fileBytes = 0;
    if (!file.Open(fileName) || !file.Size(&fileBytes)) return ResultReadError;
    return probe(file, fileBytes, outCount);
}

}  // namespace

Result ProbeFgf(const char* fileName, uint32_t* outCount) {
    Result (*probe)(File&, uint32_t, uint32_t*) = ProbeFgf;
    return ProbeByName(fileName, probe, outCount);
}

Result ProbeNscOrAig(const char* fileName, uint32_t* outCount) {
    Result (*probe)(File&, uint32_t, uint32_t*) = ProbeNscOrAig;
    return ProbeByName(fileName, probe, outCount);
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

namespace {

// The file under this name as it is now, through the probe's handle when it
// is open.
bool StampNow(const char* archiveName, File* probed, FileStamp* out) {
    if (probed && probed->IsOpen()) return probed->Stamp(out);
    File own;
    return own.Open(archiveName) && own.Stamp(out);
}

}  // namespace

Result LoadTable(ArchiveTable& table, const char* archiveName, const ProbedArchive& probe, File* file) {
    return LoadTableOf(table, archiveName, probe, file);
}

namespace {

Result HoldCached(const char* archiveName, const ProbedArchive& probe, File* file);

}  // namespace

Result CatalogueView::Hold(const char* archiveName, const ProbedArchive& probe, File* file) {
    return HoldCached(archiveName, probe, file);
}

HeldArchive::HeldArchive() { gCache->lock.Enter(); }

HeldArchive::~HeldArchive() {
    gCache->archive.Release();
    gCache->lock.Leave();
}

Status HeldArchive::Hold(const char* archiveName, const ProbedArchive& probe, File& file) {
    Result result = HoldCached(archiveName, probe, &file);
    if (result != ResultOk) {
        file.Close();
        return Status{result, result == ResultNoMemory ? Problem::NoMemory : Problem::Unreadable};
    }
    return gCache->archive.Adopt(file);
}

Archive& HeldArchive::Get() { return gCache->archive; }

namespace {

Result HoldCached(const char* archiveName, const ProbedArchive& probe, File* file) {
    // Byte for byte: a linguistic comparison could call two different names
    // equal and serve one archive's records for another. The name alone is
    // not enough: the file it names must be the one the records came from.
    // Nor is the stamp: a rewrite that keeps size and time shows only in the
    // table the probe has just read.
    if (std::strcmp(archiveName, CachedTable().archivePath) == 0 && CachedTable().stamped &&
        probe.format == CachedTable().format && probe.tableDigest == CachedTable().tableDigest) {
        FileStamp now;
        if (StampNow(archiveName, file, &now) && SameStamp(now, CachedTable().stamp)) return ResultOk;
    }
    Result result = LoadTableOf(CachedTable(), archiveName, probe, file);
    if (result == ResultOk) ++gCache->loadCount;
    return result;
}

}  // namespace

void CatalogueKeepRecordsForTests(const char* archiveName) {
    ProbedArchive probe = ProbeArchive(archiveName);
    CatalogueView view;
    if (std::strcmp(archiveName, CachedTable().archivePath) == 0) {
        CachedTable().stamped = StampNow(archiveName, nullptr, &CachedTable().stamp);
        CachedTable().format = probe.format;
        CachedTable().tableDigest = probe.tableDigest;
    }
}

uint32_t CatalogueView::Count() const { return CachedTable().count; }

void CatalogueView::WriteRecords(const ListingLayout& layout, uint8_t* out) const {
    const CachedMember* members = CachedTable().members.Data();
    ListedMember entry;
    for (uint32_t i = 0; i < CachedTable().count; ++i, out += layout.recordBytes) {
        MakeRecord(members[i], CachedTable().archivePath, &entry);
        layout.writeRecord(entry, out);
    }
}

bool FindNamed(const ArchiveTable& table, const char* memberName, bool ignoreCase, uint32_t* outIndex) {
    const CachedMember* members = table.members.Data();
    uint8_t first = ignoreCase ? UpperAscii(uint8_t(memberName[0])) : uint8_t(memberName[0]);
    char name[kMemberNameBytes];
    for (uint32_t i = 0; i < table.count; ++i) {
        const CachedMember& m = members[i];
        // The first character alone rules most members out without making
        // the name: for position-named members it is the position's top digit.
        if (m.naming != NamedAfterArchive && uint8_t(NameByPositionFirst(m.position)) != first) continue;
        NameMember(m, table.archivePath, name);
        uint8_t candidate = ignoreCase ? UpperAscii(uint8_t(name[0])) : uint8_t(name[0]);
        if (candidate != first) continue;
        bool same = ignoreCase ? SameNameIgnoringAsciiCase(name, memberName) : std::strcmp(name, memberName) == 0;
        if (same) {
            *outIndex = i;
            return true;
        }
    }
    return false;
}

bool FindPositioned(const ArchiveTable& table, uint32_t position, uint32_t* outIndex) {
    const CachedMember* members = table.members.Data();
    if (const uint32_t* begin = table.byPosition.Data()) {
        const uint32_t* end = begin + table.count;
        const uint32_t* at = std::lower_bound(
            begin, end, position, [members](uint32_t i, uint32_t p) { return members[i].position < p; });
        if (at == end || members[*at].position != position) return false;
        *outIndex = *at;
        return true;
    }
    for (uint32_t i = 0; i < table.count; ++i)
        if (members[i].position == position) {
            *outIndex = i;
            return true;
        }
    return false;
}

void NameTableMember(const ArchiveTable& table, uint32_t index, char* out) {
    NameMember(table.members.Data()[index], table.archivePath, out);
}

bool CatalogueView::FindByName(const char* memberName, bool ignoreCase, ListedMember* out) const {
    uint32_t index = 0;
    if (!FindNamed(CachedTable(), memberName, ignoreCase, &index)) return false;
    MakeListedMember(CachedTable().members.Data()[index], CachedTable().archivePath, out);
    return true;
}

bool CatalogueView::FindByPosition(uint32_t position, MemberExtent* out) const {
    uint32_t index = 0;
    if (!FindPositioned(CachedTable(), position, &index)) return false;
    const CachedMember& found = CachedTable().members.Data()[index];
    *out = MemberExtent{found.position, found.storedSize, found.unpackedSize};
    return true;
}

const char* CatalogueView::ArchivePath() const { return CachedTable().archivePath; }

uint32_t CatalogueView::CopyExtentsByPosition(MemberExtent* out) const {
    const CachedMember* members = CachedTable().members.Data();
    const uint32_t* order = CachedTable().byPosition.Data();
    uint32_t count = CachedTable().count;
    for (uint32_t i = 0; i < count; ++i) {
        const CachedMember& m = members[order ? order[i] : i];
        out[i] = MemberExtent{m.position, m.storedSize, m.unpackedSize};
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
                   MovableBlock& block, File* file) {
    CatalogueView view;
    Result result = view.Hold(archiveName, probe, file);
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
                        const char* memberName, bool ignoreCase, ListedMember* outEntry, File* file) {
    (void)offset;   // archives always start at byte 0 of the named file
    CatalogueView view;
    Result result = view.Hold(archiveName, probe, file);
    if (result != ResultOk) return result;
    return view.FindByName(memberName, ignoreCase, outEntry) ? ResultOk : ResultBadFormat;
}
