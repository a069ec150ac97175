// Pulling one member out of an archive into a movable block: FGF members and
// plain NSC members as stored, AIG pictures as complete bottom-up BMP files.
//
// BMP written for a picture of width w, height h, depth d (8 or 24):
//   0   2   "BM"
//   2   4   file size: RowStride(w, d) x h + pixel offset
//   6   4   0
//   10  4   pixel offset: 1,078 for d = 8, 54 for d = 24
//   14  4   40, the information header's size
//   18  4   w
//   22  4   h, positive: the first row stored is the bottom row
//   26  2   1 plane
//   28  2   d
//   30  24  zero: no compression, no image size, resolutions, colour counts
//   54      d = 8 only: 256 colours blue, green, red, 0
//   54 or 1,078: the rows, each padded to RowStride(w, d)
#include <cstring>

#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "convert/convert_private.h"

namespace {

constexpr uint32_t kBmpHeaderBytes = 54;
constexpr uint32_t kBmp8PixelOffset = kBmpHeaderBytes + kPaletteBytes;

void PutLe16(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

void PutLe32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

void WriteBmpHeaders(uint8_t* out, uint32_t width, uint32_t height, uint32_t depth,
                     uint32_t fileBytes) {
    std::memset(out, 0, kBmpHeaderBytes);
    out[0] = 'B';
    out[1] = 'M';
    PutLe32(out + 2, fileBytes);
    PutLe32(out + 10, depth == 8 ? kBmp8PixelOffset : kBmpHeaderBytes);
    PutLe32(out + 14, 40);
    PutLe32(out + 18, width);
    PutLe32(out + 22, height);
    PutLe16(out + 26, 1);
    PutLe16(out + 28, depth);
}

// The record at position under the lock, its block allocated and the archive
// open at the member's first byte.
Result OpenMember(const char* archiveName, uint32_t position, const MemberRecord** outRecord,
                  MovableBlock& block, File& file) {
    Result result = CheckCache(archiveName);
    if (result != ResultOk) return result;
    const MemberRecord* record = FindRecordByPosition(position);
    if (!record) return ResultBadFormat;
    // A zero-byte block cannot be locked, so an empty member ends here.
    if (!block.Allocate(record->unpackedSize)) return ResultNoMemory;
    if (!file.Open(archiveName) || !file.Seek(record->position)) return ResultReadError;
    *outRecord = record;
    return ResultOk;
}

Result ReadStored(const MemberRecord& record, MovableBlock& block, File& file) {
    // Records of stored members have equal sizes; a block is never filled
    // past its end whatever a record says.
    if (record.storedSize > block.Bytes()) return ResultBadFormat;
    if (file.Read(block.Data(), record.storedSize) != record.storedSize) return ResultReadError;
    return ResultOk;
}

// Builds the BMP of the AIG picture in member into block. Everything sized
// from the member's header is checked against what was read and against the
// block first: a file changed under a cached name may no longer agree with
// its record, and then the picture is refused with ResultBadFormat.
Result ConvertPicture(const char* archiveName, const uint8_t* member, uint32_t memberBytes,
                      MovableBlock& block) {
    // Our choice: a member shorter than its header is no picture.
    if (memberBytes < kAigHeaderBytes) return ResultBadFormat;
    uint32_t width = uint32_t(member[8]) | uint32_t(member[9]) << 8;
    uint32_t height = uint32_t(member[10]) | uint32_t(member[11]) << 8;
    uint8_t depthCode = member[12];
    uint32_t depth = AigDepth(depthCode);
    // The catalogue classes only 8- and 24-bit members as pictures; another
    // depth here means the file changed since, and no BMP of ours fits it.
    if (depth != 8 && depth != 24) return ResultBadFormat;
    uint32_t fileBytes = 0;
    if (!AigBmpBytes(width, height, depth, &fileBytes) || fileBytes > block.Bytes())
        return ResultBadFormat;

    uint32_t rowBytes = width * (depth / 8);
    bool compressed = AigCompressed(depthCode);
    // Our choice: an uncompressed member too short for its rows is refused.
    if (!compressed && uint64_t(rowBytes) * height > memberBytes - kAigHeaderBytes)
        return ResultBadFormat;

    uint8_t* out = block.Data();
    WriteBmpHeaders(out, width, height, depth, fileBytes);
    // A block larger than the picture (the file shrank under its cached
    // name) gets a zero tail rather than whatever the allocator left there.
    std::memset(out + fileBytes, 0, block.Bytes() - fileBytes);

    uint8_t* pixels = out + kBmpHeaderBytes;
    if (depth == 8) {
        LoadRidPalette(archiveName, out + kBmpHeaderBytes);
        pixels = out + kBmp8PixelOffset;
    }
    if (!compressed) {
        CopyRowsPadded(pixels, RowStride(width, uint16_t(depth)), member + kAigHeaderBytes,
                       rowBytes, height);
        return ResultOk;
    }
    return depth == 8 ? DecodeAig8(pixels, member, memberBytes)
                      : DecodeAig24(pixels, member, memberBytes);
}

Result ReadConverted(const char* archiveName, const MemberRecord& record, MovableBlock& block,
                     File& file, FixedBuffer& member) {
    // Waves, unclassed data and any member whose sizes agree go out as stored.
    if (record.storedSize == record.unpackedSize) return ReadStored(record, block, file);
    if (!member.Allocate(record.storedSize)) return ResultNoMemory;
    if (file.Read(member.Data(), record.storedSize) != record.storedSize) return ResultReadError;
    return ConvertPicture(archiveName, member.Data(), record.storedSize, block);
}

// Both workers alike: the lock is held from the cache check through the
// palette search and the decode, so one extraction runs at a time and no
// listing beside it; the scratch buffer, the file and the block are let go
// after it.
Result Extract(const char* archiveName, uint32_t position, bool convert, BlockHandle* outBlock) {
    MovableBlock block;
    File file;
    FixedBuffer member;
    Result result;
    {
        LockGuard guard(TheCatalogue().lock);
        const MemberRecord* record = nullptr;
        result = OpenMember(archiveName, position, &record, block, file);
        if (result == ResultOk)
            result = convert ? ReadConverted(archiveName, *record, block, file, member)
                             : ReadStored(*record, block, file);
    }
    FreeFixed(member.Release());
    file.Close();
    block.HandOver(result == ResultOk, outBlock);
    return result;
}

}  // namespace

Result ExtractStoredMember(const char* archiveName, uint32_t position, BlockHandle* outBlock) {
    return Extract(archiveName, position, false, outBlock);
}

Result ExtractConvertedMember(const char* archiveName, uint32_t position, BlockHandle* outBlock) {
    return Extract(archiveName, position, true, outBlock);
}
