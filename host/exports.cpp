// The five functions the host viewer calls, and the information strings: a
// thin adapter over the catalogue's archive object. Each call probes the
// file, holds the cache's archive for it, finds, fills a block or a record
// in the host's layout, and hands it over; the host's codes are made here.
#include <cstring>

#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "format/module_info.h"
#include "host/host_record.h"
#include "host/module.h"
#include "host/morvu.h"

namespace {

// Each call holds the cache's archive for the file the probe accepted (and
// opened: the archive reads through it) for the call only: the cache's lock
// and the file are let go before the export hands anything over.

// The listing in the host's records, with the terminating one, in block.
Result List(const char* source, const ProbedArchive& probe, File& file, MovableBlock& block) {
    HeldArchive held;
    if (Status s = held.Hold(source, probe, file); !s.Ok()) return s.result;
    Archive& archive = held.Get();
    uint32_t count = archive.Count();
    // The records and the terminating one must fit a 32-bit block size.
    if (count >= 0xFFFFFFFFu / kHostRecordBytes) return ResultNoMemory;
    if (!block.Allocate((count + 1) * kHostRecordBytes)) return ResultNoMemory;
    uint8_t* out = block.Data();
    ListedMember entry;
    for (uint32_t i = 0; i < count; ++i, out += kHostRecordBytes) {
        ArchiveMember member = archive.Member(i);
        entry.position = member.position;
        entry.storedSize = member.storedSize;
        entry.unpackedSize = member.deliveredSize;
        archive.Name(i, entry.fileName);
        WriteHostRecord(entry, out);
    }
    std::memset(out, 0, kHostRecordBytes);
    return ResultOk;
}

// The first member in table order with this name.
Result Find(const char* source, const ProbedArchive& probe, File& file, const char* memberName, bool ignoreCase,
            ListedMember* found) {
    HeldArchive held;
    if (Status s = held.Hold(source, probe, file); !s.Ok()) return s.result;
    uint32_t index = 0;
    if (!held.Get().FindByName(memberName, ignoreCase, &index)) return ResultBadFormat;
    held.Get().Record(index, found);
    return ResultOk;
}

// The member at position as GetFile delivers it, in block.
Result Deliver(const char* source, const ProbedArchive& probe, File& file, uint32_t position, MovableBlock& block) {
    HeldArchive held;
    if (Status s = held.Hold(source, probe, file); !s.Ok()) return s.result;
    Archive& archive = held.Get();
    uint32_t index = 0;
    if (!archive.FindByPosition(position, &index)) return ResultBadFormat;
    ArchiveMember member = archive.Member(index);
    // A member that runs past the end of the file cannot be read whole: the
    // FGF probe sums an entry's end in 32 bits and NSC sizes may wrap. It is
    // answered before its block is allocated and gigabytes that are not
    // there are read.
    uint32_t fileBytes = archive.FileBytes();
    if (member.position > fileBytes || member.storedSize > fileBytes - member.position) return ResultReadError;
    // A zero-byte block cannot be locked, so an empty member ends here.
    if (!block.Allocate(member.deliveredSize)) return ResultNoMemory;
    return DeliverMember(archive, index, block.Data(), block.Bytes()).result;
}

}  // namespace

void ModuleAttach() { CatalogueAttach(); }

void ModuleDetach() { CatalogueDetach(); }

extern "C" {

int32_t MORVU_API GetPluginInfo(int32_t infoNumber, char* buffer, int32_t bufferLength) {
    if (uint32_t(infoNumber) >= kModuleInfoCount) return 0;
    // No room even for the terminator: write nothing and report nothing written.
    if (bufferLength == 0) return 0;
    if (!buffer) return 0;   // outside the contract: nowhere to write, so nothing written
    const char* text = kModuleInfo[infoNumber];
    uint32_t n = uint32_t(std::strlen(text)) + 1;
    if (uint32_t(bufferLength) < n) n = uint32_t(bufferLength);
    std::memcpy(buffer, text, n);
    buffer[n - 1] = 0;
    return int32_t(n - 1);
}

int32_t MORVU_API IsSupported(const char* fileName, HostUlong hint) {
    (void)hint;   // the file is opened by name
    return ProbeArchive(fileName).format ? 1 : 0;
}

int32_t MORVU_API GetArchiveInfo(const char* source, HostLong offset, uint32_t flags,
                                 BlockHandle* outList) {
    (void)offset;
    MovableBlock local;
    Result result = ResultNotImplemented;
    if (!(flags & FlagMemoryInput)) {
        // A null output (outside the contract) has nowhere to take the
        // listing: 4, as for a listing that cannot be delivered, and no work.
        if (!outList) {
            result = ResultNoMemory;
        } else {
            File file;
            ProbedArchive probe = ProbeArchive(source, file);
            result = probe.format ? List(source, probe, file, local) : ResultBadFormat;
        }
    }
    local.HandOver(result == ResultOk, outList);
    return HostResult(result);
}

int32_t MORVU_API GetFileInfo(const char* source, HostLong offset, const char* memberName,
                              uint32_t flags, HostRecord* outRecord) {
    if (flags & FlagMemoryInput) return HostResult(ResultNotImplemented);
    // Outside the contract, answered before any work: no record to fill is
    // 4 (nowhere to deliver), no name is 2 (no member has it).
    if (!outRecord) return HostResult(ResultNoMemory);
    if (!memberName) return HostResult(ResultBadFormat);
    (void)offset;   // never read: archives start at byte 0
    File file;
    ProbedArchive probe = ProbeArchive(source, file);
    if (!probe.format) return HostResult(ResultBadFormat);
    // The record goes out only on success.
    ListedMember found;
    Result result = Find(source, probe, file, memberName, (flags & FlagIgnoreCase) != 0, &found);
    if (result == ResultOk) WriteHostRecord(found, reinterpret_cast<uint8_t*>(outRecord));
    return HostResult(result);
}

int32_t MORVU_API GetFile(const char* source, HostLong position, BlockHandle* destination,
                          uint32_t flags, ProgressCallback progressCallback,
                          HostLong callbackData) {
    (void)progressCallback;   // never called
    (void)callbackData;
    MovableBlock local;
    Result result = ResultNotImplemented;
    if (!(flags & FlagMemoryInput) && (flags & FlagMemoryOutput)) {
        // As for GetArchiveInfo: a null destination is 4 and no work.
        if (!destination) {
            result = ResultNoMemory;
        } else {
            File file;
            ProbedArchive probe = ProbeArchive(source, file);
            // The 32-bit API's position is a 32-bit pattern (negative values are
            // positions of 2 GiB and beyond). A 64-bit host's value above 32 bits
            // names no record, the formats' positions being 32 bits: our choice is
            // to answer so right after the probe, without loading the catalogue.
            bool namesNoRecord = uint64_t(HostUlong(position)) >> 32 != 0;
            result = probe.format && !namesNoRecord ? Deliver(source, probe, file, uint32_t(position), local)
                                                    : ResultBadFormat;
        }
    }
    // The one hand-over: the worker fills the block and lets its lock go;
    // here the block is unlocked fully and goes to the host only with
    // ResultOk, or is freed.
    local.HandOver(result == ResultOk, destination);
    return HostResult(result);
}

}  // extern "C"
