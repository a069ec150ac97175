// The bulk reader: GetFile's worker taken apart so that what it does once per
// call (probe, cache check, open, palette search, scratch buffer) is done once
// per archive, and each step that can fail fails with GetFile's result.
#include <algorithm>
#include <cstring>

#include "convert/convert.h"
#include "convert/convert_private.h"

Result ArchiveReader::Open(const char* name) {
    opened = Load(name);
    return opened;
}

Result ArchiveReader::Load(const char* name) {
    positionCount = 0;
    own.paletteLoaded = false;
    file.Close();
    sized = false;
    ProbedArchive probe = ProbeArchive(name);
    if (!probe.format) return ResultBadFormat;
    convertsPictures = probe.format->convertsPictures;
    {
        CatalogueView view;
        // Refuses a name longer than the cache keeps, so it fits here too.
        if (Result r = view.Open(name, probe); r != ResultOk) return r;
        if (!byPosition.Allocate(view.Count() ? view.Count() : 1)) return ResultNoMemory;
        positionCount = view.CopyExtentsByPosition(byPosition.Data());
    }
    std::memcpy(archiveName, name, std::strlen(name) + 1);
    // A file that does not open or has no 32-bit size fails each fetch as
    // GetFile's own open and size check would, not the whole archive.
    sized = file.Open(name) && file.Size(&fileBytes);
    return ResultOk;
}

Result ArchiveReader::Find(uint32_t position, MemberExtent* out) const {
    if (opened != ResultOk) return opened;
    const MemberExtent* begin = byPosition.Data();
    const MemberExtent* end = begin + positionCount;
    const MemberExtent* at = std::lower_bound(
        begin, end, position, [](const MemberExtent& e, uint32_t p) { return e.position < p; });
    if (at == end || at->position != position) return ResultBadFormat;
    *out = *at;
    return ResultOk;
}

Result ArchiveReader::Fetch(const MemberExtent& member, uint8_t* out, uint32_t outBytes) {
    return Fetch(member, out, outBytes, own);
}

Result ArchiveReader::Fetch(const MemberExtent& member, uint8_t* out, uint32_t outBytes,
                            FetchScratch& scratch) const {
    // GetFile's block of unpackedSize: one of zero bytes cannot be locked.
    if (member.unpackedSize == 0 || outBytes < member.unpackedSize) return ResultNoMemory;
    outBytes = member.unpackedSize;
    if (!sized || member.position > fileBytes || member.storedSize > fileBytes - member.position)
        return ResultReadError;
    // GetFile's seek goes no further: its distance is a signed 32-bit value.
    if (member.position > 0x7FFFFFFFu) return ResultReadError;
    MemberCursor cursor{&file, true, member.position};
    if (!convertsPictures || member.storedSize == member.unpackedSize)
        return ReadStoredInto(member.storedSize, out, outBytes, cursor);
    if (!scratch.pieces.Data() && !scratch.pieces.Allocate(kPieceBytes + uint32_t(kPieceTailBytes)))
        return ResultNoMemory;
    PaletteOnce once{scratch.palette, &scratch.paletteLoaded};
    return ReadPicture(archiveName, &once, member.storedSize, cursor, scratch.pieces.Data(), out, outBytes);
}
