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

// The listing block holds one record per member and a terminating one, sized
// in 32 bits, so the count is bounded by it.
constexpr uint32_t kMaxRecordCount = 0xFFFFFFFFu / kMemberRecordBytes - 1;

// Members, not records: a record is 428 bytes of which a handful of fields
// vary, and an archive of millions of members would keep gigabytes for
// names that are made again from the position in a few nanoseconds. The
// cache keeps 16 bytes a member and its position index 4.
struct CatalogueCache {
    FixedArray<CachedMember> members;
    uint32_t count = 0;
    // Record indices ordered by position, then table order, so a fetch by
    // position costs a binary search instead of a walk over every record.
    // Empty when there was no memory for it: the walk then serves.
    FixedArray<uint32_t> byPosition;
    char archivePath[kMaxPathBytes] = {};
    // The file the records were read from, as it was then. A host that lists
    // an archive, has it replaced under the same name (a game patched, a
    // picture put back) and lists it again must get the new members, not the
    // old records read against new bytes.
    FileStamp stamp;
    bool stamped = false;
    Mutex lock;
    uint32_t loadCount = 0;
};

// The cache lives from attach to detach and no longer: it is built in place
// by the attach step and taken down by the detach step, so no destructor runs
// at exit behind the detach step's back.
alignas(CatalogueCache) unsigned char gCacheStorage[sizeof(CatalogueCache)];
CatalogueCache* gCache = nullptr;

Result LoadCatalogue(CatalogueCache& cache, const char* archiveName, const ProbedArchive& probe,
                     File* probed) {
    // A name that cannot be kept as the key is refused before anything is read.
    if (std::strlen(archiveName) >= sizeof cache.archivePath) return ResultReadError;
    if (!probe.format) return ResultBadFormat;

    uint32_t count = probe.count;
    if (count > kMaxRecordCount) return ResultNoMemory;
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

// ---- Records made again from cached members ---------------------------------

const char kHexDigits[] = "0123456789ABCDEF";

// A single picture's name: its file's base name and ".BMP". A base name too
// long for the field keeps its start, cut before a double-byte character if
// need be, so the name still ends in ".BMP".
void NameAfterArchive(const char* archiveName, char* out, size_t outBytes) {
    PathParts parts;
    SplitPath(archiveName, IsLeadByte, &parts);
    const size_t keep = outBytes - 5;
    size_t n = 0;
    while (parts.baseName[n] && n < keep) {
        size_t step = IsLeadByte(uint8_t(parts.baseName[n])) && parts.baseName[n + 1] ? 2 : 1;
        if (n + step > keep) break;
        n += step;
    }
    std::memcpy(out, parts.baseName, n);
    std::memcpy(out + n, ".BMP", 5);
}

// The member's name into out (at least kMemberNameBytes): "%08X" of its
// position and its suffix, written by hand since the listing makes one for
// every member.
constexpr size_t kMemberNameBytes = sizeof(MemberRecord::fileName);
void NameMember(const CachedMember& m, const char* archiveName, char* out) {
    if (m.naming == NamedAfterArchive) {
        NameAfterArchive(archiveName, out, kMemberNameBytes);
        return;
    }
    for (int i = 0; i < 8; ++i) out[i] = kHexDigits[(m.position >> (28 - 4 * i)) & 15];
    const char* suffix = m.naming == NamedByOffsetBmp ? ".BMP" : m.naming == NamedByOffsetWav ? ".WAV" : "";
    std::memcpy(out + 8, suffix, std::strlen(suffix) + 1);
}

// "Morvu", an empty folder, the member's fields and name, everything else zero.
void MakeRecord(const CachedMember& m, const char* archiveName, MemberRecord* out) {
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->method, "Morvu", 6);
    out->position = m.position;
    out->storedSize = m.storedSize;
    out->unpackedSize = m.unpackedSize;
    NameMember(m, archiveName, out->fileName);
}

}  // namespace

void MakeMemberRecord(const CachedMember& member, const char* archiveName, MemberRecord* out) {
    MakeRecord(member, archiveName, out);
}

ProbedArchive ProbeArchive(const char* fileName, File& file) {
    ProbedArchive probe;
    uint32_t fileBytes = 0;
    // A file that does not open or has no 32-bit size is refused by every
    // probe alike.
    if (!file.Open(fileName) || !file.Size(&fileBytes)) return probe;
    for (const ArchiveFormat& format : kFormats) {
        if (format.probe(file, fileBytes, &probe.count) == ResultOk) {
            probe.format = &format;
            return probe;
        }
    }
    probe.count = 0;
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

Result ProbeFgf(const char* fileName, uint32_t* outCount) { return ProbeByName(fileName, ProbeFgf, outCount); }

Result ProbeNscOrAig(const char* fileName, uint32_t* outCount) {
    return ProbeByName(fileName, ProbeNscOrAig, outCount);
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

Result CatalogueView::Open(const char* archiveName, const ProbedArchive& probe, File* file) {
    // Byte for byte: a linguistic comparison could call two different names
    // equal and serve one archive's records for another. The name alone is
    // not enough: the file it names must be the one the records came from.
    if (std::strcmp(archiveName, gCache->archivePath) == 0 && gCache->stamped) {
        FileStamp now;
        if (StampNow(archiveName, file, &now) && SameStamp(now, gCache->stamp)) return ResultOk;
    }
    return LoadCatalogue(*gCache, archiveName, probe, file);
}

void CatalogueKeepRecordsForTests(const char* archiveName) {
    CatalogueView view;
    if (std::strcmp(archiveName, gCache->archivePath) == 0)
        gCache->stamped = StampNow(archiveName, nullptr, &gCache->stamp);
}

uint32_t CatalogueView::Count() const { return gCache->count; }

void CatalogueView::WriteRecords(const ListingLayout& layout, uint8_t* out) const {
    const CachedMember* members = gCache->members.Data();
    // Each record is made whole, then written in the host's layout, or
    // copied as the bytes of the 428-byte record it is.
    for (uint32_t i = 0; i < gCache->count; ++i, out += layout.recordBytes) {
        MemberRecord record;
        MakeRecord(members[i], gCache->archivePath, &record);
        if (layout.writeRecord) layout.writeRecord(record, out);
        else std::memcpy(out, &record, sizeof record);
    }
}

bool CatalogueView::FindByName(const char* memberName, bool ignoreCase, MemberRecord* out) const {
    const CachedMember* members = gCache->members.Data();
    uint8_t first = ignoreCase ? UpperAscii(uint8_t(memberName[0])) : uint8_t(memberName[0]);
    char name[kMemberNameBytes];
    for (uint32_t i = 0; i < gCache->count; ++i) {
        const CachedMember& m = members[i];
        // The first character alone rules most members out without making
        // the name: for position-named members it is the position's top digit.
        if (m.naming != NamedAfterArchive && uint8_t(kHexDigits[m.position >> 28]) != first) continue;
        NameMember(m, gCache->archivePath, name);
        uint8_t candidate = ignoreCase ? UpperAscii(uint8_t(name[0])) : uint8_t(name[0]);
        if (candidate != first) continue;
        bool same = ignoreCase ? SameNameIgnoringAsciiCase(name, memberName) : std::strcmp(name, memberName) == 0;
        if (same) {
            MakeRecord(m, gCache->archivePath, out);
            return true;
        }
    }
    return false;
}

bool CatalogueView::FindByPosition(uint32_t position, MemberExtent* out) const {
    const CachedMember* members = gCache->members.Data();
    const CachedMember* found = nullptr;
    if (const uint32_t* begin = gCache->byPosition.Data()) {
        const uint32_t* end = begin + gCache->count;
        const uint32_t* at = std::lower_bound(
            begin, end, position, [members](uint32_t i, uint32_t p) { return members[i].position < p; });
        if (at != end && members[*at].position == position) found = &members[*at];
    } else {
        for (uint32_t i = 0; i < gCache->count && !found; ++i)
            if (members[i].position == position) found = &members[i];
    }
    if (!found) return false;
    *out = MemberExtent{found->position, found->storedSize, found->unpackedSize};
    return true;
}

const char* CatalogueView::ArchivePath() const { return gCache->archivePath; }

uint32_t CatalogueView::CopyExtentsByPosition(MemberExtent* out) const {
    const CachedMember* members = gCache->members.Data();
    const uint32_t* order = gCache->byPosition.Data();
    uint32_t count = gCache->count;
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
    Result result = view.Open(archiveName, probe, file);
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
                        const char* memberName, uint32_t flags, MemberRecord* outRecord, File* file) {
    (void)offset;   // archives always start at byte 0 of the named file
    CatalogueView view;
    Result result = view.Open(archiveName, probe, file);
    if (result != ResultOk) return result;
    return view.FindByName(memberName, (flags & FlagIgnoreCase) != 0, outRecord) ? ResultOk
                                                                                 : ResultBadFormat;
}
