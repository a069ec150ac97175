/*
 * Wraps the module's exports for the tool's commands: it owns the blocks the module hands over,
 * copies its listing into records and puts its failures into words. ListMembers receives a block,
 * locks it and walks its records; the block is freed when the function returns. For a failed
 * archive, ArchiveProblem picks the wording by result code, opening the file again where the code
 * alone says too little. Those second looks describe the file as it is by then, not as the module
 * saw it.
 */
#include "tools/module_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

uint8_t* ModuleBlock::Data() {
    // A lock that fails leaves data null, so the next call tries again.
    if (!data && handle) data = static_cast<uint8_t*>(LockBlock(handle));
    return data;
}

void ModuleBlock::Reset() {
    if (!handle) return;
    // data is set only by a successful lock, so the unlock is skipped for a block whose bytes were
    // never asked for.
    if (data) UnlockBlock(handle);
    FreeBlock(handle);
    handle = nullptr;
    data = nullptr;
}

std::string MemberName(const MemberRecord& record) {
    // A name that fills the whole field has no terminating zero, so the length is bounded by the
    // field.
    return std::string(record.fileName, strnlen(record.fileName, sizeof record.fileName));
}

bool IsDeliveredAsBmp(const MemberRecord& record) {
    std::string name = MemberName(record);
    // Both signs are needed: a member named A.BMP with 900 bytes stored and 900 unpacked is a
    // plain stored file. The comparison is case-sensitive.
    return record.storedSize != record.unpackedSize && name.size() >= 4 &&
           name.compare(name.size() - 4, 4, ".BMP") == 0;
}

std::string CheckInputFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "no such file";
        return std::string("unreadable (") + std::strerror(errno) + ")";
    }
    if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
    // stat succeeds without read permission on the file itself, so only an open shows whether it
    // can be read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("unreadable (") + std::strerror(errno) + ")";
    ::close(fd);
    return std::string();
}

Result ListMembers(const std::string& archive, std::vector<MemberRecord>* out) {
    out->clear();
    ModuleBlock list;
    Result result = Result(GetArchiveInfo(archive.c_str(), 0, 0, list.Receive()));
    if (result != ResultOk) return result;
    const uint8_t* bytes = list.Data();
    if (!bytes) return ResultNoMemory;
    // The list ends at the first record whose method begins with a zero byte;
    // the block's size bounds the walk whatever it holds.
    uint32_t recordCount = list.Bytes() / kMemberRecordBytes;
    // The count is rounded down, so a partial record at the block's end is left out.
    for (uint32_t i = 0; i < recordCount; ++i) {
        const uint8_t* at = bytes + size_t(i) * kMemberRecordBytes;
        if (at[0] == 0) break;
        MemberRecord record;
        std::memcpy(&record, at, sizeof record);
        out->push_back(record);
    }
    return ResultOk;
}

std::string ArchiveResultText(Result result) {
    switch (result) {
    case ResultOk: return "ok";
    case ResultBadFormat: return "not an FGF, NSC or AIG file";
    case ResultReadError: return "unreadable";
    case ResultNoMemory: return "out of memory";
    case ResultNotImplemented: return "not supported by this build of the module";
    }
    // Reached by codes outside the enum, since ListMembers casts the module's number unchecked.
    return "failed with result " + std::to_string(int(result));
}

std::string UnsupportedFileText(const std::string& path) {
    struct Signature {
        const char* bytes;
        size_t size;
        const char* kind;
    };
    static const Signature kSignatures[] = {
        {"@FGF", 4, "an FGF archive"}, {"NSCF", 4, "an NSC archive"}, {"GCmpSH0\0", 8, "an AIG picture"}};
    uint8_t head[8];
    ssize_t got = -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        got = ::pread(fd, head, sizeof head, 0);
        ::close(fd);
    }
    if (got == 0) return "an empty file, not an FGF, NSC or AIG file";
    for (const Signature& sig : kSignatures) {
        // A 3-byte file "NSC" gives n = 3 and matches the start of "NSCF", while "NSCxyz" gives n
        // = 4 and does not. A failed read gives n = 0, so the unfilled head is never compared.
        size_t n = std::min(size_t(got > 0 ? got : 0), sig.size);
        // A file no longer than part of a signature is taken for one cut short.
        if (n > 0 && std::memcmp(head, sig.bytes, n) == 0 && (n == sig.size || size_t(got) == n))
            return std::string("cut short or damaged: it starts as ") + sig.kind +
                   ", but the module cannot read it as one";
    }
    return ArchiveResultText(ResultBadFormat);
}

std::string ArchiveProblem(const std::string& path, Result result) {
    if (result == ResultBadFormat) return UnsupportedFileText(path);
    if (result == ResultReadError) {
        // Zeroed because ReadAigHeader is given the full header length although only 13 bytes are
        // read.
        uint8_t head[kAigHeaderBytes] = {};
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Only the first 13 bytes decide: the depth code is the last of them.
        bool got = fd >= 0 && ::pread(fd, head, 13, 0) == 13;
        if (fd >= 0) ::close(fd);
        AigHeader header;
        if (got && ReadAigHeader(head, sizeof head, &header) && header.hasSignature) {
            unsigned bits = header.depth;
            if (bits != 8 && bits != 24)
                return "an AIG picture of " + std::to_string(bits) +
                       " bits per pixel, which the module does not convert";
        }
    }
    return ArchiveResultText(result);
}

std::string MemberResultText(Result result, bool picture) {
    switch (result) {
    case ResultOk: return "ok";
    case ResultBadFormat:
        // One code covers two cases, so the caller's picture flag chooses between damaged data and
        // a missing member.
        return picture ? "truncated or corrupt picture data" : "not found in the archive";
    case ResultReadError: return "unreadable";
    case ResultNoMemory: return "out of memory";
    case ResultNotImplemented: return "extraction is not supported by this build of the module";
    }
    return "failed with result " + std::to_string(int(result));
}
