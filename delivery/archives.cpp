#include "delivery/archives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "convert/convert.h"
#include "format/format.h"
#include "input/input_files.h"
#include "platform/platform.h"
#include "delivery/content_type.h"

std::string MemberName(const ListedMember& record) {
    return std::string(record.fileName, strnlen(record.fileName, sizeof record.fileName));
}

// Asked of every member of every listing, so it reads the record's name in
// place rather than making a string of it.
bool IsDeliveredAsBmp(const ListedMember& record) {
    if (record.storedSize == record.unpackedSize) return false;
    size_t length = strnlen(record.fileName, sizeof record.fileName);
    return length >= 4 && std::memcmp(record.fileName + length - 4, ".BMP", 4) == 0;
}

std::string CheckInputFile(const std::string& path) {
    // The module reads "\" as a folder separator on every system, so on this
    // one it would open another file than the one named ("a\b.aig" opens
    // "a/b.aig") while the tool's own reads open the named one: refused, so
    // that one answer never mixes two files. Where the system reads it so
    // too, both open the same file.
    if (!BackslashSeparatesFolders() && path.find('\\') != std::string::npos)
        return "the name holds a backslash, which the module reads as a folder separator; "
               "rename the file";
    std::string problem;
    int fd = OpenRegularFile(path, &problem);
    if (fd < 0) return problem;
    ::close(fd);
    return std::string();
}

Result MemberListing::Load(const std::string& path) { return archive.Open(path.c_str()).result; }

ListedMember MemberListing::At(size_t i) const {
    ListedMember record;
    archive.Record(uint32_t(i), &record);
    return record;
}

Result ListMembers(const std::string& archive, std::vector<ListedMember>* out) {
    out->clear();
    MemberListing listing;
    Result result = listing.Load(archive);
    if (result != ResultOk) return result;
    out->reserve(listing.Count());
    for (size_t i = 0; i < listing.Count(); ++i) out->push_back(listing.At(i));
    return ResultOk;
}

Result FindMember(Archive& archive, const std::string& name, ListedMember* out, uint32_t* outIndex) {
    uint32_t index = 0;
    if (archive.FindByName(name.c_str(), true, &index)) {
        archive.Record(index, out);
        if (outIndex) *outIndex = index;
        return ResultOk;
    }
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return ResultBadFormat;
    std::string stem = name.substr(0, dot);
    ListedMember record;
    if (!archive.FindByName(stem.c_str(), true, &index)) return ResultBadFormat;
    archive.Record(index, &record);
    if (MemberName(record).find('.') != std::string::npos) return ResultBadFormat;
    // Only the extension the member is written with names it.
    if (strcasecmp(ExtensionOfStored(archive, record).c_str(), name.c_str() + dot) != 0) return ResultBadFormat;
    *out = record;
    if (outIndex) *outIndex = index;
    return ResultOk;
}

std::string ReadAsStored(Archive& archive, const ListedMember& m, std::vector<uint8_t>* out) {
    uint32_t fileBytes = archive.FileBytes();
    if (m.position > fileBytes || m.storedSize > fileBytes - m.position)
        return "its stored size runs past the end of the archive";
    out->resize(m.storedSize);
    if (archive.ReadAt(m.position, out->data(), m.storedSize) != m.storedSize)
        return "unreadable (the archive ends before the member)";
    return std::string();
}

// The stored size comes from the archive's table: NSC offsets need not
// ascend, so a member's size may wrap to almost 4 GiB. It is held against the
// file's size before anything is allocated for it.
std::string ReadAsStored(int fd, uint64_t fileBytes, const ListedMember& m, std::vector<uint8_t>* out) {
    if (m.position > fileBytes || m.storedSize > fileBytes - m.position)
        return "its stored size runs past the end of the archive";
    out->resize(m.storedSize);
    size_t done = 0;
    while (done < out->size()) {
        ssize_t n = ::pread(fd, out->data() + done, out->size() - done, off_t(m.position) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "unreadable (the archive ends before the member)";
        done += size_t(n);
    }
    return std::string();
}

namespace {

// The BMP's room for an AIG picture the module converts, or false when data
// holds no such picture.
bool SizeStoredAig(const uint8_t* data, size_t bytes, std::vector<uint8_t>* bmp, Result* result) {
    AigHeader header;
    uint32_t bmpBytes = 0;
    if (!ReadAigHeader(data, bytes, &header) || !AigIsConverted(header) || bytes > 0xFFFFFFFFu) return false;
    if (!AigBmpBytes(header.width, header.height, header.depth, &bmpBytes)) {
        *result = ResultBadFormat;   // its BMP would not fit in 32 bits
        bmp->clear();
        return true;
    }
    bmp->assign(bmpBytes, 0);
    *result = ResultOk;
    return true;
}

}  // namespace

bool ConvertStoredAig(Archive& archive, const uint8_t* data, size_t bytes, std::vector<uint8_t>* bmp,
                      Result* result) {
    if (!SizeStoredAig(data, bytes, bmp, result)) return false;
    if (*result == ResultOk)
        *result = ConvertStoredPicture(archive, data, uint32_t(bytes), bmp->data(), uint32_t(bmp->size()));
    return true;
}

bool ConvertStoredAig(const std::string& archive, const uint8_t* data, size_t bytes, std::vector<uint8_t>* bmp,
                      Result* result) {
    AigHeader header;
    uint32_t bmpBytes = 0;
    if (!ReadAigHeader(data, bytes, &header) || !AigIsConverted(header) || bytes > 0xFFFFFFFFu) return false;
    uint32_t depth = header.depth;
    if (!AigBmpBytes(header.width, header.height, depth, &bmpBytes)) {
        *result = ResultBadFormat;   // its BMP would not fit in 32 bits
        return true;
    }
    bmp->assign(bmpBytes, 0);
    *result = ConvertAigToBmp(archive.c_str(), data, uint32_t(bytes), bmp->data(), bmpBytes);
    return true;
}

std::string OpenArchive(const std::string& path, Archive* out) {
    // Where the backslash is refused, it is refused before anything is
    // opened; where the system reads it as a separator, the name opens as is.
    if (path.find('\\') != std::string::npos) {
        std::string problem = CheckInputFile(path);
        if (!problem.empty()) return problem;
    }
    Status status = out->Open(path.c_str());
    if (status.Ok()) return std::string();
    // Only a failure is looked at again, for its words.
    std::string problem = CheckInputFile(path);
    return problem.empty() ? ArchiveProblem(path, status.result) : problem;
}

std::string ArchiveResultText(Result result) {
    switch (result) {
    case ResultOk: return "ok";
    case ResultBadFormat: return "not an FGF, NSC or AIG file";
    case ResultReadError: return "cannot be read";
    case ResultNoMemory: return "out of memory";
    case ResultNotImplemented: return "not supported by this build of the module";
    }
    return "failed with result " + std::to_string(int(result));
}

std::string UnsupportedFileText(const std::string& path) {
    // The module reports a file it cannot open as a bad format: one deleted
    // or made unreadable since the tool checked it is said to be so.
    std::string problem = CheckInputFile(path);
    if (!problem.empty()) return problem;
    uint8_t head[8];
    ssize_t got = -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        got = ::pread(fd, head, sizeof head, 0);
        ::close(fd);
    }
    if (got == 0) return "an empty file, not an FGF, NSC or AIG file";
    Content start = SignatureStart(head, size_t(got > 0 ? got : 0));
    const char* kind = start == Content::Fgf   ? "an FGF archive"
                       : start == Content::Nsc ? "an NSC archive"
                       : start == Content::Aig ? "an AIG picture"
                                               : nullptr;
    if (kind)
        return std::string("cut short or damaged: it starts as ") + kind + ", but the module cannot read it as one";
    return ArchiveResultText(ResultBadFormat);
}

std::string ArchiveProblem(const std::string& path, Result result) {
    if (result == ResultBadFormat) return UnsupportedFileText(path);
    if (result == ResultReadError) {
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
        return picture ? "truncated or corrupt picture data" : "not found in the archive";
    case ResultReadError: return "cannot be read";
    case ResultNoMemory: return "out of memory";
    case ResultNotImplemented: return "extraction is not supported by this build of the module";
    }
    return "failed with result " + std::to_string(int(result));
}

std::string SharedStartProblem(const Archive& archive, uint32_t index) {
    ArchiveMember m = archive.Member(index);
    uint32_t firstIndex = index;
    archive.FindByPosition(m.position, &firstIndex);
    ArchiveMember f = archive.Member(firstIndex);
    if (firstIndex == index || (f.storedSize == m.storedSize && f.deliveredSize == m.deliveredSize))
        return std::string();
    return "cannot be delivered: member " + std::to_string(index + 1) + " of the table starts at the same byte (" +
           std::to_string(m.position) + ") as member " + std::to_string(firstIndex + 1) + ", which is " +
           std::to_string(f.deliveredSize) + " bytes, not " + std::to_string(m.deliveredSize) +
           ", and the module delivers that one for both";
}
