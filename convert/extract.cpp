// Delivering members of an Archive as GetFile does: FGF members and plain
// NSC members as stored, AIG pictures as complete bottom-up BMP files.
//
// The BMP layout is in format/format.h.
#include <cstring>

#include "convert/convert.h"
#include "convert/convert_private.h"

namespace {

// The headers and colour table written and the decode set up for the picture
// whose member of memberBytes begins with head (at least its first piece).
// Everything sized from the member's header is checked against the member
// and against the output first: a file changed under a cached name may no
// longer agree with its record, and then the picture is refused with
// ResultBadFormat.
Result StartConversion(const char* archiveName, PaletteOnce* palette, const uint8_t* head, uint32_t memberBytes,
                       uint8_t* out, uint32_t outBytes, PictureDecode* decode) {
    AigHeader header;
    // Our choice: a member shorter than its header is no picture.
    if (!ReadAigHeader(head, memberBytes, &header)) return ResultBadFormat;
    // The catalogue classes only 8- and 24-bit members as pictures; another
    // depth here means the file changed since, and no BMP of ours fits it.
    uint32_t depth = header.depth;
    if (depth != 8 && depth != 24) return ResultBadFormat;
    uint32_t fileBytes = 0;
    if (!AigBmpBytes(header.width, header.height, depth, &fileBytes) || fileBytes > outBytes)
        return ResultBadFormat;

    uint32_t rowBytes = uint32_t(header.width) * (depth / 8);
    uint32_t streamBytes = memberBytes - kAigHeaderBytes;
    // Our choice: an uncompressed member too short for its rows is refused.
    if (!header.compressed && uint64_t(rowBytes) * header.height > streamBytes) return ResultBadFormat;

    WriteBmpHeaders(out, header.width, header.height, depth, fileBytes);
    // A block larger than the picture (the file shrank under its cached
    // name) gets a zero tail rather than whatever the allocator left there.
    std::memset(out + fileBytes, 0, outBytes - fileBytes);

    if (depth == 8 && palette) {
        SearchArchivePalette(archiveName, palette);
        std::memcpy(out + kBmpHeaderBytes, palette->table, kBmpPaletteBytes);
    } else if (depth == 8) {
        LoadRidPalette(archiveName, out + kBmpHeaderBytes);
    }
    uint32_t pixelOffset = BmpPixelOffset(depth);
    return StartPicture(decode, header, out + pixelOffset, fileBytes - pixelOffset);
}

Result ReadExactly(MemberCursor& file, uint8_t* at, uint32_t bytes) {
    return file.Read(at, bytes) == bytes ? ResultOk : ResultReadError;
}

// Reads and drops the member's last left bytes. A picture that failed or was
// complete before its member's end still reports a member that cannot be
// read whole as ResultReadError, as it did when the member was read first.
Result DrainMember(MemberCursor& file, uint8_t* piece, uint32_t left, Result result) {
    while (left != 0) {
        uint32_t n = left < kPieceBytes ? left : kPieceBytes;
        if (ReadExactly(file, piece, n) != ResultOk) return ResultReadError;
        left -= n;
    }
    return result;
}

}  // namespace

Result ReadStoredInto(uint32_t storedSize, uint8_t* out, uint32_t outBytes, MemberCursor& file) {
    // Records of stored members have equal sizes; a block is never filled
    // past its end whatever a record says.
    if (storedSize > outBytes) return ResultBadFormat;
    if (file.Read(out, storedSize) != storedSize) return ResultReadError;
    return ResultOk;
}

Result ConvertPictureMember(const char* archiveName, PaletteOnce* palette, uint32_t memberBytes, MemberCursor& file,
                   uint8_t* buffer, uint8_t* out, uint32_t outBytes) {
    uint32_t first = memberBytes < kPieceBytes ? memberBytes : kPieceBytes;
    if (ReadExactly(file, buffer, first) != ResultOk) return ResultReadError;
    uint32_t left = memberBytes - first;
    PictureDecode decode;
    Result result = StartConversion(archiveName, palette, buffer, memberBytes, out, outBytes, &decode);
    if (result != ResultOk) return DrainMember(file, buffer, left, result);

    const uint8_t* at = buffer + kAigHeaderBytes;
    size_t have = first - kAigHeaderBytes;
    for (;;) {
        size_t used = 0;
        bool complete = false;
        result = ContinuePicture(&decode, at, have, left == 0, &used, &complete);
        if (result != ResultOk || complete) return DrainMember(file, buffer, left, result);
        // Not the last piece: what the decode left (less than the tail room)
        // goes before the next piece.
        size_t rest = have - used;
        std::memmove(buffer, at + used, rest);
        uint32_t n = left < kPieceBytes ? left : kPieceBytes;
        if (ReadExactly(file, buffer + rest, n) != ResultOk) return ResultReadError;
        left -= n;
        at = buffer;
        have = rest + n;
    }
}

Result ConvertAigToBmp(const char* archiveName, const uint8_t* member, uint32_t memberBytes,
                       uint8_t* out, uint32_t outBytes) {
    PictureDecode decode;
    Result result = StartConversion(archiveName, nullptr, member, memberBytes, out, outBytes, &decode);
    if (result != ResultOk) return result;
    size_t used;
    bool complete;
    return ContinuePicture(&decode, member + kAigHeaderBytes, memberBytes - kAigHeaderBytes, true, &used,
                           &complete);
}

namespace {

Status Deliver(Archive& archive, uint32_t index, uint8_t* out, uint32_t outBytes, FixedBuffer& pieces) {
    ArchiveMember member = archive.Member(index);
    // GetFile's block of the delivered size: one of zero bytes cannot be locked.
    if (member.deliveredSize == 0 || outBytes < member.deliveredSize) return Status{ResultNoMemory, Problem::NoMemory};
    outBytes = member.deliveredSize;
    uint32_t fileBytes = archive.FileBytes();
    if (member.position > fileBytes || member.storedSize > fileBytes - member.position)
        return Status{ResultReadError, Problem::MemberPastEnd};
    // GetFile's seek goes no further: its distance is a signed 32-bit value.
    if (member.position > 0x7FFFFFFFu) return Status{ResultReadError, Problem::Unreadable};
    bool positional = !archive.SeeksToRead();
    if (!positional && !archive.OpenFile().Seek(member.position)) return Status{ResultReadError, Problem::Unreadable};
    MemberCursor cursor{&archive.OpenFile(), positional, member.position};
    Result result;
    if (!archive.ConvertsPictures() || member.storedSize == member.deliveredSize) {
        result = ReadStoredInto(member.storedSize, out, outBytes, cursor);
    } else {
        if (!pieces.Data() && !pieces.Allocate(kPieceBytes + uint32_t(kPieceTailBytes)))
            return Status{ResultNoMemory, Problem::NoMemory};
        result = ConvertPictureMember(archive.Path(), &archive.Palette(), member.storedSize, cursor, pieces.Data(), out,
                             outBytes);
    }
    Problem problem = result == ResultOk          ? Problem::None
                      : result == ResultBadFormat ? Problem::BadPicture
                      : result == ResultNoMemory  ? Problem::NoMemory
                                                  : Problem::Unreadable;
    return Status{result, problem};
}

}  // namespace

Status DeliverMember(Archive& archive, uint32_t index, uint8_t* out, uint32_t outBytes) {
    return Deliver(archive, index, out, outBytes, archive.Scratch());
}

Status DeliverMember(Archive& archive, uint32_t index, uint8_t* out, uint32_t outBytes, FetchScratch& scratch) {
    return Deliver(archive, index, out, outBytes, scratch.pieces);
}

Result ConvertStoredPicture(Archive& archive, const uint8_t* member, uint32_t memberBytes, uint8_t* out,
                            uint32_t outBytes) {
    PictureDecode decode;
    Result result =
        StartConversion(archive.Path(), &archive.Palette(), member, memberBytes, out, outBytes, &decode);
    if (result != ResultOk) return result;
    size_t used;
    bool complete;
    return ContinuePicture(&decode, member + kAigHeaderBytes, memberBytes - kAigHeaderBytes, true, &used,
                           &complete);
}
