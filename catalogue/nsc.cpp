// NSC archives and single AIG pictures.
//
// NSC archive (its layout: format/format.h): with members, the table must end
// before the lowest member offset. The offsets need not ascend and may repeat.
//
// AIG pictures: the 16-byte header of format/format.h, then the pixel data.
#include <cstring>

#include "catalogue/formats.h"
#include "catalogue/table_digest.h"
#include "catalogue/table_reader.h"

namespace {

bool HoldsConvertedPicture(const uint8_t* head, AigHeader* header) {
    return ReadAigHeader(head, kAigHeaderBytes, header) && AigIsConverted(*header);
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

}  // namespace

Result ProbeNscOrAigTable(File& file, uint32_t fileBytes, uint32_t* outCount, uint64_t* outDigest) {
    if (!file.Seek(0)) return ResultReadError;
    TableDigest digest;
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
            digest.Add(value);
            consumed += 4;
            if (value <= limit) limit = value;
            if (value >= fileBytes) break;
            ++count;
            if (consumed >= limit) break;
        }
        if (value != fileBytes) return ResultBadFormat;
        digest.Add(count, fileBytes);
        if (outCount) *outCount = count;
        if (outDigest) *outDigest = digest.Value();
        return ResultOk;
    }
    // Not NSC: look again from the start for a single picture.
    if (!file.Seek(0)) return ResultReadError;
    uint8_t aig[kAigHeaderBytes];
    if (file.Read(aig, kAigHeaderBytes) != kAigHeaderBytes) return ResultReadError;
    AigHeader header;
    if (!ReadAigHeader(aig, sizeof aig, &header) || !header.hasSignature) return ResultBadFormat;
    // A single picture's record comes from its header and the file's size.
    for (int i = 0; i < 16; i += 8) digest.Add(LoadLe32(aig + i), LoadLe32(aig + i + 4));
    digest.Add(1, fileBytes);
    if (outCount) *outCount = 1;
    if (outDigest) *outDigest = digest.Value();
    return ResultOk;
}

Result ProbeNscOrAig(File& file, uint32_t fileBytes, uint32_t* outCount) {
    return ProbeNscOrAigTable(file, fileBytes, outCount, nullptr);
}

Result LoadNscOrAigRecords(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                           CachedMember* members, uint32_t* outCount) {
    (void)archiveName;   // a single picture is named after it when its record is made
    uint8_t head[kAigHeaderBytes];
    if (file.Read(head, kAigHeaderBytes) != kAigHeaderBytes) return ResultReadError;
    AigHeader header;
    if (HoldsConvertedPicture(head, &header)) {
        uint32_t bmpBytes = 0;
        if (AigBmpBytes(header.width, header.height, header.depth, &bmpBytes))
            members[0] = CachedMember{0, fileBytes, bmpBytes, NamedAfterArchive};
        else   // a BMP past 4 GiB cannot be described: offer the bytes as stored
            members[0] = CachedMember{0, fileBytes, fileBytes, NamedByOffset};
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
        CachedMember m{cur, next - cur, next - cur, NamedByOffset};
        if (NscMemberIsClassified(fileBytes, cur)) {
            const uint8_t* member = window.At(cur);
            if (!member) return ResultReadError;
            m.naming = ClassifyNscMember(member, &m.unpackedSize);
        }
        members[k] = m;
        cur = next;
    }
    *outCount = count;
    return ResultOk;
}
