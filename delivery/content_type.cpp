/*
 * Picks a file extension for an archive member from its leading bytes. The bytes come through a
 * descriptor, through an open Archive, or through a reader that keeps a window of the archive
 * between calls, so members lying close together share one read. A member that yields no bytes is
 * still passed on to the content check, with a size of 0.
 */
#include "delivery/content_type.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>


const char* ExtensionFromContent(const uint8_t* bytes, size_t size) {
    switch (SniffContent(bytes, size)) {
    case Content::Wave: return ".WAV";
    case Content::Aig: return ".AIG";
    case Content::Ogg: return ".OGG";
    case Content::Png: return ".PNG";
    case Content::Bmp: return ".BMP";
    // An archive stored in an archive keeps its name as the module gives it.
    case Content::Fgf: case Content::Nsc: case Content::Unknown: break;
    }
    return "";
}

// A dot anywhere counts, even a leading or trailing one.
bool HasExtension(const std::string& name) { return name.find('.') != std::string::npos; }

size_t ReadMemberFirstBytes(int archiveFd, uint64_t archiveBytes, const ListedMember& record, uint8_t* out) {
    if (archiveFd < 0 || record.position >= archiveBytes) return 0;
    uint64_t want = kMemberHeadBytes;
    if (record.storedSize < want) want = record.storedSize;
    // The first test keeps the position below archiveBytes, so this subtraction cannot wrap.
    if (archiveBytes - record.position < want) want = archiveBytes - record.position;
    ssize_t got;
    do got = ::pread(archiveFd, out, size_t(want), off_t(record.position));
    while (got < 0 && errno == EINTR);
    // A failed read and the end of the file both come back as 0 bytes.
    return got > 0 ? size_t(got) : 0;
}

std::string ExtensionOfStored(int archiveFd, uint64_t archiveBytes, const ListedMember& record) {
    uint8_t head[kMemberHeadBytes];
    size_t got = ReadMemberFirstBytes(archiveFd, archiveBytes, record, head);
    return ExtensionFromContent(head, got);
}

std::string ExtensionOfStored(Archive& archive, const ListedMember& record) {
    uint8_t head[kMemberHeadBytes];
    uint32_t want = record.storedSize < kMemberHeadBytes ? record.storedSize : uint32_t(kMemberHeadBytes);
    return ExtensionFromContent(head, archive.ReadAt(record.position, head, want));
}

size_t MemberHeadReader::Read(const ListedMember& record, uint8_t* out) {
    uint64_t fileBytes = archive ? archive->FileBytes() : 0;
    if (!archive || record.position >= fileBytes) return 0;
    uint64_t want = std::min<uint64_t>({kMemberHeadBytes, record.storedSize, fileBytes - record.position});
    // A window of 65,536 bytes from 1,000 ends at 66,536: a member at 66,530 needing 8 bytes ends
    // at 66,538, so the window is reloaded from 66,530. Going back before windowStart reloads it
    // too.
    if (record.position < windowStart || record.position + want > windowStart + window.size()) {
        constexpr size_t kWindowBytes = 64 * 1024;
        window.resize(size_t(std::min<uint64_t>(kWindowBytes, fileBytes - record.position)));
        windowStart = record.position;
        window.resize(archive->ReadAt(record.position, window.data(), uint32_t(window.size())));
        // After a short read, only the bytes that arrived may be copied.
        if (record.position + want > windowStart + window.size()) want = window.size();
    }
    std::memcpy(out, window.data() + (record.position - windowStart), size_t(want));
    return size_t(want);
}
