// FGF archives (their layout: format/format.h). Members are delivered as
// stored and named by their offset.
#include <cstring>

#include "catalogue/formats.h"
#include "catalogue/table_digest.h"
#include "catalogue/table_reader.h"

namespace {

bool EntryFits(const FgfEntry& e, uint32_t fileBytes) {
    // The end is summed in 32 bits, wrapping, as the format's readers always have.
    return e.offset < fileBytes && e.length <= fileBytes && uint32_t(e.offset + e.length) <= fileBytes;
}

}  // namespace

Result ProbeFgfTable(File& file, uint32_t fileBytes, uint32_t* outCount, uint64_t* outDigest) {
    if (!file.Seek(0)) return ResultReadError;
    TableReader reader(file);
    // Ask for the header and a good part of the table in one read.
    const uint8_t* head = reader.Next(kFgfHeaderBytes, 4096);
    if (!head) return ResultReadError;
    if (std::memcmp(head, kFgfSignature, 4) != 0) return ResultBadFormat;
    if (LoadLe32(head + 4) != kFgfEntryBytes) return ResultBadFormat;
    uint32_t claimedCount = LoadLe32(head + 8);
    if (claimedCount == 0) return ResultBadFormat;
    // A table longer than the file ends in a failed read; said at once, since
    // reading up to that point could mean gigabytes of a sparse file, on
    // every call. The host sees the same refusal either way.
    if (claimedCount > (fileBytes - kFgfHeaderBytes) / kFgfEntryBytes) return ResultReadError;
    // The digest takes what the records are made of: offsets and lengths.
    TableDigest digest;
    for (uint32_t left = claimedCount; left > 0;) {
        uint32_t run = 0;
        const uint8_t* e = reader.NextRun(kFgfEntryBytes, left, uint64_t(left) * kFgfEntryBytes, &run);
        if (!e) return ResultReadError;
        left -= run;
        digest.AddEntries(e, run);
        for (const uint8_t* end = e + run * kFgfEntryBytes; e != end; e += kFgfEntryBytes)
            if (!EntryFits(ReadFgfEntry(e), fileBytes)) return ResultBadFormat;
    }
    digest.Add(claimedCount, fileBytes);
    if (outCount) *outCount = claimedCount;
    if (outDigest) *outDigest = digest.Value();
    return ResultOk;
}

Result ProbeFgf(File& file, uint32_t fileBytes, uint32_t* outCount) {
    return ProbeFgfTable(file, fileBytes, outCount, nullptr);
}

Result LoadFgfRecords(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                      CachedMember* members, uint32_t* outCount) {
    (void)fileBytes;
    (void)archiveName;
    if (!file.Seek(kFgfHeaderBytes)) return ResultReadError;
    TableReader reader(file);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = reader.Next(kFgfEntryBytes, uint64_t(count - i) * kFgfEntryBytes);
        if (!e) return ResultReadError;
        FgfEntry entry = ReadFgfEntry(e);
        members[i] = CachedMember{entry.offset, entry.length, entry.length, NamedByOffset};
    }
    *outCount = count;
    return ResultOk;
}
