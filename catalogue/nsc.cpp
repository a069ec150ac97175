// NSC archives and single AIG pictures.
//
// NSC archive:
//   offset  size        content
//   0       4           "NSCF"
//   4       4 x (n+1)   start offsets T[0..n-1] of the members, then T[n], the
//                       file size; member k runs from T[k] to T[k+1]
// The table ends at the first value not smaller than the file size, which must
// equal it; with members, it must end before the lowest member offset. The
// offsets need not ascend and may repeat.
//
// AIG pictures: the 16-byte header of format/format.h, then the pixel data.
#include <cstdio>
#include <cstring>

#include "catalogue/formats.h"
#include "catalogue/table_reader.h"

namespace {

constexpr uint8_t kNscSignature[4] = {'N', 'S', 'C', 'F'};
constexpr uint32_t kNscTableOffset = 4;

bool HoldsConvertedPicture(const uint8_t* head, AigHeader* header) {
    return ReadAigHeader(head, kAigHeaderBytes, header) && AigIsConverted(*header);
}

bool IsWave(const uint8_t* head) {
    return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// Serves the 16 classifying bytes of each member from one window read, since
// small members sit side by side; a member outside the window costs one seek
// and one read, as it would without the window.
class ClassifyWindow {
public:
    ClassifyWindow(File& f, uint32_t fileBytes) : file(f), fileSize(fileBytes) {}
    const uint8_t* At(uint32_t offset) {
        if (valid && offset >= start && offset - start <= filled &&
            filled - (offset - start) >= kAigHeaderBytes)
            return bytes + (offset - start);
        valid = false;
        if (!file.Seek(offset)) return nullptr;
        uint32_t left = fileSize - offset;   // the caller knows more than 16 remain
        uint32_t ask = left < sizeof bytes ? left : uint32_t(sizeof bytes);
        filled = file.Read(bytes, ask);
        if (filled < kAigHeaderBytes) return nullptr;
        start = offset;
        valid = true;
        return bytes;
    }

private:
    File& file;
    uint32_t fileSize;
    uint8_t bytes[4096];
    uint32_t start = 0;
    uint32_t filled = 0;
    bool valid = false;
};

void NamePicture(MemberRecord* r, const char* archiveName) {
    PathParts parts;
    SplitPath(archiveName, IsLeadByte, &parts);
    // A base name too long for the field keeps its start, cut before a
    // double-byte character if need be, so the name still ends in ".BMP".
    constexpr size_t kKeep = sizeof r->fileName - 5;
    size_t n = 0;
    while (parts.baseName[n] && n < kKeep) {
        size_t step = IsLeadByte(uint8_t(parts.baseName[n])) && parts.baseName[n + 1] ? 2 : 1;
        if (n + step > kKeep) break;
        n += step;
    }
    std::memcpy(r->fileName, parts.baseName, n);
    std::memcpy(r->fileName + n, ".BMP", 5);
}

}  // namespace

Result ProbeNscOrAig(const char* fileName, uint32_t* outCount) {
    File file;
    if (!file.Open(fileName)) return ResultReadError;
    uint32_t fileBytes = 0;
    if (!file.Size(&fileBytes)) return ResultReadError;
    TableReader reader(file);
    const uint8_t* head = reader.Next(4, 4096);
    if (!head) return ResultReadError;
    if (std::memcmp(head, kNscSignature, 4) == 0) {
        uint64_t consumed = 4;
        uint32_t limit = fileBytes;
        uint32_t count = 0;
        uint32_t value = 0;
        for (;;) {
            // The table cannot reach past the lowest offset seen so far.
            const uint8_t* p = reader.Next(4, limit > consumed ? limit - consumed : 4);
            if (!p) return ResultReadError;
            value = LoadLe32(p);
            consumed += 4;
            if (value <= limit) limit = value;
            if (value >= fileBytes) break;
            ++count;
            if (consumed >= limit) break;
        }
        if (value != fileBytes) return ResultBadFormat;
        if (outCount) *outCount = count;
        return ResultOk;
    }
    // Not NSC: look again from the start for a single picture.
    if (!file.Seek(0)) return ResultReadError;
    uint8_t aig[kAigHeaderBytes];
    if (file.Read(aig, kAigHeaderBytes) != kAigHeaderBytes) return ResultReadError;
    AigHeader header;
    if (!ReadAigHeader(aig, sizeof aig, &header) || !header.hasSignature) return ResultBadFormat;
    if (outCount) *outCount = 1;
    return ResultOk;
}

Result LoadNscOrAigRecords(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                           MemberRecord* records, uint32_t* outCount) {
    uint8_t head[kAigHeaderBytes];
    if (file.Read(head, kAigHeaderBytes) != kAigHeaderBytes) return ResultReadError;
    AigHeader header;
    if (HoldsConvertedPicture(head, &header)) {
        MemberRecord& r = records[0];
        InitRecord(&r);
        r.position = 0;
        r.storedSize = fileBytes;
        uint32_t bmpBytes = 0;
        if (AigBmpBytes(header.width, header.height, header.depth, &bmpBytes)) {
            r.unpackedSize = bmpBytes;
            NamePicture(&r, archiveName);
        } else {
            // A BMP past 4 GiB cannot be described: offer the bytes as stored.
            r.unpackedSize = r.storedSize;
            std::snprintf(r.fileName, sizeof r.fileName, "%08X", 0u);
        }
        *outCount = 1;
        return ResultOk;
    }

    TableReader table(file, kNscTableOffset);
    ClassifyWindow window(file, fileBytes);
    const uint8_t* p = table.Next(4, uint64_t(count + 1) * 4);
    if (!p) return ResultReadError;
    uint32_t cur = LoadLe32(p);
    for (uint32_t k = 0; k < count; ++k) {
        p = table.Next(4, uint64_t(count - k) * 4);
        if (!p) return ResultReadError;
        uint32_t next = LoadLe32(p);
        MemberRecord& r = records[k];
        InitRecord(&r);
        r.position = cur;
        r.storedSize = next - cur;
        r.unpackedSize = r.storedSize;
        const char* format = "%08X";
        // The classifying bytes are read whenever 16 remain in the file from the
        // start, even past the member's own end.
        if (uint32_t(fileBytes - cur) > kAigHeaderBytes) {
            const uint8_t* member = window.At(cur);
            if (!member) return ResultReadError;
            uint32_t bmpBytes = 0;
            if (HoldsConvertedPicture(member, &header) &&
                AigBmpBytes(header.width, header.height, header.depth, &bmpBytes)) {
                r.unpackedSize = bmpBytes;
                format = "%08X.BMP";
            } else if (IsWave(member)) {
                format = "%08X.WAV";
            }
        }
        std::snprintf(r.fileName, sizeof r.fileName, format, cur);
        cur = next;
    }
    *outCount = count;
    return ResultOk;
}
