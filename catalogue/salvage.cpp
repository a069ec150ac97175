// Salvage: the table of a damaged NSC or FGF archive read as far as it goes,
// so that a tool can take out the members that lie wholly inside the file.
// The module never comes here: its exports refuse such an archive whole, as
// they must. Only the tool's --salvage asks for it.
//
// NSC: the table of start offsets ends at the first value not smaller than the
// file's size, which must equal it. In an archive cut short every value after
// the cut is beyond the end, so the end is told otherwise: the table cannot
// reach the lowest member offset, so it is read up to there (or to the end of
// the file, when the cut lies inside the table), and its last value is then
// the size the archive had. A value pointing into the table itself is no
// offset: the table is damaged there, and what follows is not read.
//
// FGF: the entries the header counts, as many as lie inside the file.
#include <cstring>

#include "catalogue/formats.h"
#include "catalogue/table_reader.h"

namespace {

const char kStartsPastEnd[] = "it starts past the end of the file";
const char kRunsPastEnd[] = "it runs past the end of the file";
const char kEndsBeforeStart[] = "its end offset lies before its start";
const char kEndLost[] = "where it ends was in the part of the table that is lost";
const char kEmptyAtEnd[] = "it is empty";

void Add(SalvageReport* out, uint32_t index, const CachedMember& member, const char* skipped) {
    out->entries.push_back(
        SalvagedEntry{index, member.position, member.storedSize, member.unpackedSize, member.naming, skipped});
}

// The module's own classification of an NSC member: the 16 bytes at its
// start, when more than 16 of the file remain from there.
CachedMember ClassifyNsc(File& file, uint32_t fileBytes, uint32_t start, uint32_t storedBytes) {
    CachedMember m{start, storedBytes, storedBytes, NamedByOffset};
    if (!NscMemberIsClassified(fileBytes, start)) return m;
    uint8_t head[kAigHeaderBytes];
    if (!file.Seek(start) || file.Read(head, sizeof head) != sizeof head) return m;
    m.naming = ClassifyNscMember(head, &m.unpackedSize);
    return m;
}

Result SalvageNsc(File& file, uint32_t fileBytes, SalvageReport* out) {
    std::vector<uint32_t> values;
    uint64_t lowest = UINT64_MAX;
    bool intactEnd = false;
    if (!file.Seek(kNscTableOffset)) return ResultReadError;
    TableReader reader(file, kNscTableOffset);
    for (uint64_t at = kNscTableOffset; at + 4 <= fileBytes && at < lowest; at += 4) {
        const uint8_t* p = reader.Next(4, 4096);
        if (!p) return ResultReadError;
        uint32_t value = LoadLe32(p);
        if (value < at + 4) {
            out->tableDamagedAt = uint32_t(at);
            break;
        }
        values.push_back(value);
        if (value == fileBytes) {
            intactEnd = true;
            break;
        }
        if (value < lowest) lowest = value;
    }
    // The end value: the file's size when the table is whole, else the last
    // value before the lowest member (the size the archive had); none when
    // the file ends inside the table or the table is damaged.
    bool reachedMembers = !values.empty() && NscTableBytes(values.size() - 1) >= lowest;
    size_t members = values.size();
    if (intactEnd || (reachedMembers && out->tableDamagedAt == 0)) members = values.size() - 1;
    else out->tableCut = out->tableDamagedAt == 0;
    for (size_t k = 0; k < members; ++k) {
        uint32_t start = values[k];
        bool endKnown = k + 1 < values.size();
        uint32_t end = endKnown ? values[k + 1] : 0;
        const char* skipped = nullptr;
        if (start >= fileBytes) skipped = kStartsPastEnd;
        else if (!endKnown) skipped = kEndLost;
        else if (end < start) skipped = kEndsBeforeStart;
        else if (end > fileBytes) skipped = kRunsPastEnd;
        CachedMember m = skipped ? CachedMember{start, endKnown ? end - start : 0, 0, NamedByOffset}
                                 : ClassifyNsc(file, fileBytes, start, end - start);
        if (skipped) m.unpackedSize = m.storedSize;
        Add(out, uint32_t(k), m, skipped);
    }
    return ResultOk;
}

Result SalvageFgf(File& file, uint32_t fileBytes, SalvageReport* out) {
    uint8_t head[kFgfHeaderBytes];
    if (!file.Seek(0) || file.Read(head, sizeof head) != sizeof head) {
        out->tableCut = true;
        return ResultOk;
    }
    uint32_t claimed = LoadLe32(head + 8);
    out->claimedCount = claimed;
    uint64_t fit = (fileBytes - kFgfHeaderBytes) / kFgfEntryBytes;
    uint32_t count = claimed < fit ? claimed : uint32_t(fit);
    out->tableCut = count < claimed;
    TableReader reader(file, kFgfHeaderBytes);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = reader.Next(kFgfEntryBytes, uint64_t(count - i) * kFgfEntryBytes);
        if (!e) return ResultReadError;
        FgfEntry entry = ReadFgfEntry(e);
        uint32_t offset = entry.offset, length = entry.length;
        const char* skipped = nullptr;
        if (offset >= fileBytes && length > 0) skipped = kStartsPastEnd;
        else if (length > fileBytes - (offset < fileBytes ? offset : fileBytes)) skipped = kRunsPastEnd;
        Add(out, i, CachedMember{offset, length, length, NamedByOffset}, skipped);
    }
    return ResultOk;
}

}  // namespace

Result SalvageArchive(const char* archiveName, SalvageReport* out) {
    *out = SalvageReport();
    File file;
    uint32_t fileBytes = 0;
    uint8_t signature[4];
    if (!file.Open(archiveName) || !file.Size(&fileBytes)) return ResultReadError;
    out->fileBytes = fileBytes;
    if (file.Read(signature, 4) != 4) return ResultBadFormat;
    Content kind = SniffContent(signature, sizeof signature);
    if (kind == Content::Nsc) {
        out->kind = SalvageReport::Nsc;
        return SalvageNsc(file, fileBytes, out);
    }
    if (kind == Content::Fgf) {
        out->kind = SalvageReport::Fgf;
        return SalvageFgf(file, fileBytes, out);
    }
    return ResultBadFormat;
}

void SalvagedRecord(const SalvagedEntry& e, const char* archiveName, ListedMember* out) {
    MakeListedMember(CachedMember{e.position, e.storedSize, e.unpackedSize, e.naming}, archiveName, out);
}
