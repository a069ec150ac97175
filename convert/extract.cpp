// Pulling one member out of an archive into a movable block: FGF members and
// plain NSC members as stored, AIG pictures as complete bottom-up BMP files.
//
// The BMP layout is in format/format.h.
#include <cstring>

#include "convert/convert.h"
#include "convert/convert_private.h"

namespace {

// The member at position, found through the view, its block allocated and
// the archive open at the member's first byte.
Result OpenMember(const CatalogueView& view, const char* archiveName, uint32_t position,
                  MemberExtent* outMember, MovableBlock& block, File& file) {
    MemberExtent member;
    if (!view.FindByPosition(position, &member)) return ResultBadFormat;
    // A zero-byte block cannot be locked, so an empty member ends here.
    if (!block.Allocate(member.unpackedSize)) return ResultNoMemory;
    if (!file.Open(archiveName) || !file.Seek(member.position)) return ResultReadError;
    *outMember = member;
    return ResultOk;
}

Result ReadStored(const MemberExtent& record, MovableBlock& block, File& file) {
    // Records of stored members have equal sizes; a block is never filled
    // past its end whatever a record says.
    if (record.storedSize > block.Bytes()) return ResultBadFormat;
    if (file.Read(block.Data(), record.storedSize) != record.storedSize) return ResultReadError;
    return ResultOk;
}

Result ReadConverted(const char* archiveName, const MemberExtent& record, MovableBlock& block,
                     File& file, FixedBuffer& member) {
    // Waves, unclassed data and any member whose sizes agree go out as stored.
    if (record.storedSize == record.unpackedSize) return ReadStored(record, block, file);
    if (!member.Allocate(record.storedSize)) return ResultNoMemory;
    if (file.Read(member.Data(), record.storedSize) != record.storedSize) return ResultReadError;
    return ConvertAigToBmp(archiveName, member.Data(), record.storedSize, block.Data(), block.Bytes());
}

// Both workers alike: the view holds the lock from the cache check through
// the palette search and the decode, so one extraction runs at a time and no
// listing beside it; the scratch buffer and the file are let go after it, and
// the export hands the block over last.
Result Extract(const char* archiveName, const ProbedArchive& probe, uint32_t position, bool convert,
               MovableBlock& block) {
    File file;
    FixedBuffer member;
    Result result;
    {
        CatalogueView view;
        MemberExtent extent;
        result = view.Open(archiveName, probe);
        if (result == ResultOk) result = OpenMember(view, archiveName, position, &extent, block, file);
        if (result == ResultOk)
            result = convert ? ReadConverted(archiveName, extent, block, file, member)
                             : ReadStored(extent, block, file);
    }
    FreeFixed(member.Release());
    file.Close();
    return result;
}

Result ExtractStoredMember(const char* archiveName, const ProbedArchive& probe, uint32_t position,
                           MovableBlock& block) {
    return Extract(archiveName, probe, position, false, block);
}

Result ExtractConvertedMember(const char* archiveName, const ProbedArchive& probe,
                              uint32_t position, MovableBlock& block) {
    return Extract(archiveName, probe, position, true, block);
}

}  // namespace

Result ExtractMember(const char* archiveName, const ProbedArchive& probe, uint32_t position,
                     MovableBlock& block) {
    if (!probe.format) return ResultBadFormat;
    return probe.format->convertsPictures ? ExtractConvertedMember(archiveName, probe, position, block)
                                          : ExtractStoredMember(archiveName, probe, position, block);
}

// Everything sized from the member's header is checked against what was read
// and against the output first: a file changed under a cached name may no
// longer agree with its record, and then the picture is refused with
// ResultBadFormat.
Result ConvertAigToBmp(const char* archiveName, const uint8_t* member, uint32_t memberBytes,
                       uint8_t* out, uint32_t outBytes) {
    AigHeader header;
    // Our choice: a member shorter than its header is no picture.
    if (!ReadAigHeader(member, memberBytes, &header)) return ResultBadFormat;
    // The catalogue classes only 8- and 24-bit members as pictures; another
    // depth here means the file changed since, and no BMP of ours fits it.
    uint32_t depth = header.depth;
    if (depth != 8 && depth != 24) return ResultBadFormat;
    uint32_t fileBytes = 0;
    if (!AigBmpBytes(header.width, header.height, depth, &fileBytes) || fileBytes > outBytes)
        return ResultBadFormat;

    uint32_t width = header.width, height = header.height;
    uint32_t rowBytes = width * (depth / 8);
    const uint8_t* stream = member + kAigHeaderBytes;
    uint32_t streamBytes = memberBytes - kAigHeaderBytes;
    // Our choice: an uncompressed member too short for its rows is refused.
    if (!header.compressed && uint64_t(rowBytes) * height > streamBytes) return ResultBadFormat;

    WriteBmpHeaders(out, header.width, header.height, depth, fileBytes);
    // A block larger than the picture (the file shrank under its cached
    // name) gets a zero tail rather than whatever the allocator left there.
    std::memset(out + fileBytes, 0, outBytes - fileBytes);

    if (depth == 8) LoadRidPalette(archiveName, out + kBmpHeaderBytes);
    uint32_t pixelOffset = BmpPixelOffset(depth);
    uint8_t* pixels = out + pixelOffset;
    size_t pixelBytes = fileBytes - pixelOffset;
    if (!header.compressed) {
        CopyRowsPadded(pixels, RowStride(header.width, uint16_t(depth)), stream, rowBytes, height);
        return ResultOk;
    }
    return depth == 8 ? DecodeAig8(header, stream, streamBytes, pixels, pixelBytes)
                      : DecodeAig24(header, stream, streamBytes, pixels, pixelBytes);
}
