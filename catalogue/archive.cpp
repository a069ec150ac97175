// The archive object: one open, one probe, one table read, for every front
// end that reads an archive more than once (the tool, the mount, the desktop
// parts). The host's exports keep the cache, which holds the last table.
#include <cstring>

#include "catalogue/formats.h"

namespace {

ArchiveKind KindOfFormat(const ArchiveFormat* format, const ArchiveTable& table) {
    if (!format) return ArchiveKind::None;
    if (!format->convertsPictures) return ArchiveKind::Fgf;
    // A single picture is its file's one member, at byte 0, where an NSC
    // archive has its table.
    if (table.count == 1 && table.members.Data()[0].position == 0) return ArchiveKind::Aig;
    return ArchiveKind::Nsc;
}

// What the first bytes of a file the probes refused, or whose table did not
// load, say about it.
Problem ProblemFromHead(File& file, Result result) {
    uint8_t head[kAigHeaderBytes] = {};
    uint32_t got = file.IsOpen() && file.Seek(0) ? file.Read(head, sizeof head) : 0;
    if (!file.IsOpen()) return Problem::Unreadable;
    if (result == ResultNoMemory) return Problem::NoMemory;
    AigHeader header;
    if (result == ResultReadError && ReadAigHeader(head, got, &header) && header.hasSignature &&
        header.depth != 8 && header.depth != 24)
        return Problem::DepthNotConverted;
    if (SignatureStart(head, got) != Content::Unknown)
        return result == ResultReadError ? Problem::TablePastEnd : Problem::CutShort;
    return result == ResultReadError ? Problem::Unreadable : Problem::NotAnArchive;
}

}  // namespace

Archive::Archive() {
    paletteLock.Init();
    palette.lock = &paletteLock;
}

Archive::~Archive() {
    Close();
    paletteLock.Destroy();
}

Status Archive::Open(const char* path) {
    Close();
    ProbedArchive probe = ProbeArchive(path, file);
    Result result = probe.format ? LoadTable(table, path, probe, &file) : ResultBadFormat;
    if (result == ResultOk && !file.Size(&fileBytes)) result = ResultReadError;
    if (result != ResultOk) {
        Status status{result, ProblemFromHead(file, result)};
        Close();
        return status;
    }
    kind = KindOfFormat(table.format, table);
    return Status{};
}

void Archive::Close() {
    file.Close();
    table.members = FixedArray<CachedMember>();
    table.byPosition = FixedArray<uint32_t>();
    table.count = 0;
    table.archivePath[0] = 0;
    table.stamped = false;
    table.format = nullptr;
    fileBytes = 0;
    kind = ArchiveKind::None;
    palette.searched = false;
}

void Archive::Release() { file.Close(); }

Status Archive::Adopt(File& probed) {
    file.TakeFrom(probed);
    palette.searched = false;
    if (!file.IsOpen() || !file.Size(&fileBytes)) {
        fileBytes = 0;
        return Status{ResultReadError, Problem::Unreadable};
    }
    kind = KindOfFormat(table.format, table);
    return Status{};
}

Status Archive::Reopen() {
    if (file.IsOpen()) return Status{};
    if (!IsOpen()) return Status{ResultBadFormat, Problem::NotAnArchive};
    if (!file.Open(table.archivePath)) return Status{ResultReadError, Problem::Unreadable};
    FileStamp now;
    if (!table.stamped || !file.Stamp(&now) || !SameStamp(now, table.stamp)) {
        file.Close();
        return Status{ResultReadError, Problem::Changed};
    }
    return Status{};
}

ArchiveMember Archive::Member(uint32_t index) const {
    const CachedMember& m = table.members.Data()[index];
    MemberKind memberKind = MemberKind::Stored;
    if ((m.naming == NamedByOffsetBmp || m.naming == NamedAfterArchive) && m.storedSize != m.unpackedSize)
        memberKind = MemberKind::Picture;
    else if (m.naming == NamedByOffsetWav)
        memberKind = MemberKind::Wave;
    return ArchiveMember{m.position, m.storedSize, m.unpackedSize, memberKind};
}

void Archive::Name(uint32_t index, char* out) const { NameTableMember(table, index, out); }

void Archive::Record(uint32_t index, ListedMember* out) const {
    MakeListedMember(table.members.Data()[index], table.archivePath, out);
}

bool Archive::FindByPosition(uint32_t position, uint32_t* outIndex) const {
    return FindPositioned(table, position, outIndex);
}

bool Archive::FindByName(const char* name, bool ignoreCase, uint32_t* outIndex) const {
    return FindNamed(table, name, ignoreCase, outIndex);
}

uint32_t Archive::ReadAt(uint32_t position, uint8_t* out, uint32_t bytes) {
    if (position >= fileBytes) return 0;
    if (bytes > fileBytes - position) bytes = fileBytes - position;
    return bytes == 0 ? 0 : file.ReadAt(position, out, bytes);
}

uint32_t Archive::ReadHead(uint32_t index, uint8_t* out, uint32_t bytes) {
    const CachedMember& m = table.members.Data()[index];
    return ReadAt(m.position, out, bytes < m.storedSize ? bytes : m.storedSize);
}

Status Archive::ReadStored(uint32_t index, uint8_t* out, uint32_t outBytes) {
    const CachedMember& m = table.members.Data()[index];
    // NSC offsets need not ascend, so a stored size may wrap to almost 4 GiB:
    // it is held against the file before anything is read.
    if (m.position > fileBytes || m.storedSize > fileBytes - m.position)
        return Status{ResultReadError, Problem::MemberPastEnd};
    if (m.storedSize > outBytes) return Status{ResultNoMemory, Problem::NoMemory};
    if (file.ReadAt(m.position, out, m.storedSize) != m.storedSize) return Status{ResultReadError, Problem::Unreadable};
    return Status{};
}
