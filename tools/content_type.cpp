/*
 * Tells the kind of an archive member from its first bytes, giving the extension to use or an
 * empty string. ExtensionOfStored reads those bytes with one pread per member and hands them to
 * ExtensionFromContent for matching. MemberHeadReader::Read delivers the same bytes through a
 * window kept between calls. pread neither uses nor moves the descriptor's own offset.
 */
#include "tools/content_type.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace {

bool StartsWith(const uint8_t* bytes, size_t size, const char* head, size_t headBytes) {
    return size >= headBytes && std::memcmp(bytes, head, headBytes) == 0;
}

}  // namespace

const char* ExtensionFromContent(const uint8_t* bytes, size_t size) {
    if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0)
        return ".WAV";
    // The length is passed explicitly because this signature ends in a zero byte, which a string
    // comparison would leave unchecked.
    if (StartsWith(bytes, size, "GCmpSH0\0", 8)) return ".AIG";
    if (StartsWith(bytes, size, "OggS", 4)) return ".OGG";
    if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8)) return ".PNG";
    // Two bytes say little; our choice is to trust them, as a viewer would.
    if (StartsWith(bytes, size, "BM", 2)) return ".BMP";
    return "";
}

bool HasExtension(const std::string& name) { return name.find('.') != std::string::npos; }

size_t ReadMemberFirstBytes(int archiveFd, uint64_t archiveBytes, const MemberRecord& record, uint8_t* out) {
    // Also keeps the subtraction below from wrapping around: position is less than archiveBytes
    // from here on.
    if (archiveFd < 0 || record.position >= archiveBytes) return 0;
    uint64_t want = kMemberHeadBytes;
    if (record.storedSize < want) want = record.storedSize;
    if (archiveBytes - record.position < want) want = archiveBytes - record.position;
    ssize_t got;
    do got = ::pread(archiveFd, out, size_t(want), off_t(record.position));
    while (got < 0 && errno == EINTR);
    return got > 0 ? size_t(got) : 0;
}

std::string ExtensionOfStored(int archiveFd, uint64_t archiveBytes, const MemberRecord& record) {
    uint8_t head[kMemberHeadBytes];
    size_t got = ReadMemberFirstBytes(archiveFd, archiveBytes, record, head);
    return ExtensionFromContent(head, got);
}

size_t MemberHeadReader::Read(const MemberRecord& record, uint8_t* out) {
    if (fd < 0 || record.position >= fileBytes) return 0;
    uint64_t want = std::min<uint64_t>({kMemberHeadBytes, record.storedSize, fileBytes - record.position});
    // A head wholly inside the window costs no read; otherwise the window restarts at this member,
    // so members visited in rising position share reads.
    if (record.position < windowStart || record.position + want > windowStart + window.size()) {
        constexpr size_t kWindowBytes = 64 * 1024;
        window.resize(size_t(std::min<uint64_t>(kWindowBytes, fileBytes - record.position)));
        windowStart = record.position;
        size_t done = 0;
        while (done < window.size()) {
            ssize_t got = ::pread(fd, window.data() + done, window.size() - done, off_t(windowStart + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += size_t(got);
        }
        window.resize(done);
        // The file gave less than expected; hand out only what was read, possibly nothing.
        if (record.position + want > windowStart + window.size()) want = window.size();
    }
    std::memcpy(out, window.data() + (record.position - windowStart), size_t(want));
    return size_t(want);
}
