/*
 * Turns one archive member into the bytes and the name it is handed out with. DeliverInMode passes
 * a single Delivered through three steps: FetchMember fills it from the archive,
 * ConvertStoredMember names a member listed without an extension and may swap its AIG data for a
 * BMP, and FinishPicture recolours the picture and makes the PNG. An empty string lets the next
 * step run; other text stops the chain. The order matters, because each step reads the data, name
 * and picture flag that the one before it left.
 */
#include "delivery/deliver.h"

#include <cstring>
#include <new>

#include "delivery/archives.h"
#include "delivery/bmp_to_png.h"
#include "delivery/content_type.h"
#include "delivery/output_names.h"
#include "delivery/palettes.h"
#include "format/format.h"

// Swaps instead of copying, so from is left holding whatever owned held before. data is taken
// after the swap because it has to point into owned, and the fetched block can go once nothing
// points to it.
void Delivered::Own(std::vector<uint8_t>* from) {
    owned.swap(*from);
    data = owned.data();
    bytes = owned.size();
    fetched.reset();
}

// Assigning a fresh value resets the flags and the name along with the bytes, so a reused
// Delivered carries nothing over from its last member.
void Delivered::Clear() { *this = Delivered(); }

void Delivered::MoveInto(std::vector<uint8_t>* to) {
    // Comparing pointers tells which buffer holds the bytes. With no data at all, bytes is 0 and
    // the assign simply empties to.
    if (data && data == owned.data()) to->swap(owned);
    else to->assign(data, data + bytes);
    Clear();
}

namespace {

bool Converts(DeliveryMode mode) { return mode == DeliveryMode::Converted || mode == DeliveryMode::Png; }

}  // namespace

std::string NameBeforeFetch(const ListedMember& record, DeliveryMode mode) {
    std::string name = MemberName(record);
    if (!IsDeliveredAsBmp(record)) return name;
    if (mode == DeliveryMode::Raw) return ReplaceBmpExtension(name, ".AIG");
    if (mode == DeliveryMode::Png) return ReplaceBmpExtension(name, ".PNG");
    return name;
}

bool StoredAigConverts(const uint8_t* head, size_t headBytes) {
    AigHeader header;
    // The order of the tests matters: header is filled by ReadAigHeader, so AigIsConverted may
    // look at it only after that succeeded.
    return std::strcmp(ExtensionFromContent(head, headBytes), ".AIG") == 0 && ReadAigHeader(head, headBytes, &header) &&
           AigIsConverted(header);
}

std::string DeliveredName(const ListedMember& record, const uint8_t* head, size_t headBytes, DeliveryMode mode) {
    std::string name = NameBeforeFetch(record, mode);
    // Pictures had their extension settled by NameBeforeFetch. For the rest the content decides:
    // "0000001C" over a convertible AIG becomes "0000001C.PNG" in Png mode, "0000001C.BMP" in
    // Converted and "0000001C.AIG" in the other two.
    if (IsDeliveredAsBmp(record) || HasExtension(name)) return name;
    if (Converts(mode) && StoredAigConverts(head, headBytes)) return name + (mode == DeliveryMode::Png ? ".PNG" : ".BMP");
    return name + ExtensionFromContent(head, headBytes);
}

std::string PictureOverLimit(const uint8_t* head, size_t bytes, uint64_t maxPixels) {
    AigHeader header;
    if (!ReadAigHeader(head, bytes, &header)) return std::string();   // the decoder answers for it
    return PixelLimitRefusal(header.width, header.height, maxPixels);
}

std::string MemberOverLimit(Archive& archive, uint32_t position, uint64_t maxPixels) {
    uint8_t head[kAigHeaderBytes];
    // A short read is no refusal: the fetch that follows reports what is wrong with the member.
    if (archive.ReadAt(position, head, sizeof head) != sizeof head) return std::string();
    return PictureOverLimit(head, sizeof head, maxPixels);
}

Result FindDelivered(Archive& archive, uint32_t position, uint32_t* index, uint32_t* bytes) {
    if (!archive.FindByPosition(position, index)) return ResultBadFormat;
    ArchiveMember first = archive.Member(*index);
    // Written as a subtraction, which the first test keeps from wrapping, where a sum could
    // overflow. In a file of 100 bytes, a member at 90 with 20 stored bytes fails because 20 is
    // more than the 10 left.
    if (first.position > archive.FileBytes() || first.storedSize > archive.FileBytes() - first.position)
        return ResultReadError;
    if (first.deliveredSize == 0) return ResultNoMemory;   // GetFile hands over no block of zero bytes
    *bytes = first.deliveredSize;
    return ResultOk;
}

Result FetchAsModule(Archive& archive, uint32_t position, FetchScratch* scratch, Delivered* out) {
    uint32_t index = 0, bytes = 0;
    if (Result found = FindDelivered(archive, position, &index, &bytes); found != ResultOk) return found;
    // The nothrow form turns a failed allocation into a null pointer, and so into a result code
    // instead of an exception.
    out->fetched.reset(new (std::nothrow) uint8_t[bytes]);
    if (!out->fetched) return ResultNoMemory;
    Result r = scratch ? DeliverMember(archive, index, out->fetched.get(), bytes, *scratch).result
                       : DeliverMember(archive, index, out->fetched.get(), bytes).result;
    if (r != ResultOk) {
        out->fetched.reset();
        return r;
    }
    out->data = out->fetched.get();
    out->bytes = bytes;
    return ResultOk;
}

std::string FetchMember(Archive& archive, const ListedMember& record, const DeliveryOptions& options,
                        FetchScratch& scratch, Delivered* out) {
    // Needed before any return below: FetchAsModule sets data and bytes only on success, so a
    // failure would otherwise leave the former member's in place.
    out->Clear();
    out->picture = IsDeliveredAsBmp(record);
    out->name = NameBeforeFetch(record, options.mode);
    // Raw leaves before the pixel limit is looked at, since nothing is decoded in this mode.
    if (options.mode == DeliveryMode::Raw) {
        std::vector<uint8_t> stored;
        std::string problem = ReadAsStored(archive, record, &stored);
        if (problem.empty()) out->Own(&stored);
        return problem;
    }
    // The module cannot hand over a block of zero bytes and reports that as
    // a lack of memory; the member is known to be empty, so an empty file is
    // what it delivers (our choice).
    if (record.unpackedSize == 0) return std::string();
    if (out->picture) {
        std::string refusal = MemberOverLimit(archive, record.position, options.maxPixels);
        if (!refusal.empty()) return refusal;
    }
    Result r = FetchAsModule(archive, record.position, &scratch, out);
    return r == ResultOk ? std::string() : MemberResultText(r, out->picture);
}

std::string ConvertStoredMember(Archive& archive, const std::string& name, const DeliveryOptions& options,
                                Delivered* out) {
    if (HasExtension(name)) return std::string();
    const char* extension = ExtensionFromContent(out->data, out->bytes);
    // Raw and AsModule get this far too, but only to have the extension added to the name.
    bool convertible = Converts(options.mode) && std::strcmp(extension, ".AIG") == 0;
    if (convertible) {
        std::string refusal = PictureOverLimit(out->data, out->bytes, options.maxPixels);
        if (!refusal.empty()) return refusal;
    }
    std::vector<uint8_t> bmp;
    Result r;
    // r is looked at only when ConvertStoredAig returns true. On false the bytes stay as stored
    // and the name ends in ".AIG".
    if (convertible && ConvertStoredAig(archive, out->data, out->bytes, &bmp, &r)) {
        if (r != ResultOk) return MemberResultText(r, true);
        out->Own(&bmp);
        out->picture = true;
        // Right for Png mode as well: FinishPicture swaps this ".BMP" for ".PNG" once the PNG
        // exists.
        extension = ".BMP";
    }
    out->name = name + extension;
    return std::string();
}

std::string FinishPicture(const DeliveryOptions& options, Delivered* out) {
    // The picture flag alone is not enough: FetchMember sets it in Raw mode too, where the bytes
    // are still AIG data and not a BMP.
    if (!out->picture || options.mode == DeliveryMode::Raw) return std::string();
    // Colours are replaced in place before BmpToPng reads the same bytes, so the PNG gets them
    // too.
    if (DeliveredBmpDepth(out->data, out->bytes) == 8) {
        if (options.havePalette) ReplaceBmpColours(out->data, out->bytes, options.palette);
        else out->moduleColours = true;
    }
    if (options.mode != DeliveryMode::Png) return std::string();
    std::vector<uint8_t> png;
    std::string problem = BmpToPng(out->data, out->bytes, &png);
    if (!problem.empty()) {
        // out keeps the BMP and its ".BMP" name here, as both are replaced only after the
        // conversion succeeded.
        out->pngFailed = true;
        return problem;
    }
    out->Own(&png);
    out->name = ReplaceBmpExtension(out->name, ".PNG");
    return std::string();
}

std::string DeliverInMode(Archive& archive, const ListedMember& record, const DeliveryOptions& options,
                          FetchScratch& scratch, Delivered* out) {
    std::string problem = FetchMember(archive, record, options, scratch, out);
    if (problem.empty()) problem = ConvertStoredMember(archive, MemberName(record), options, out);
    if (problem.empty()) problem = FinishPicture(options, out);
    return problem;
}
