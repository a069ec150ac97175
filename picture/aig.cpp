// AIG bytes to a Picture through the module's own decoders: the one way
// from an AIG file to pixels for every native program.
#include "picture/picture.h"

#include <cstring>
#include <new>

#include "convert/convert.h"
#include "format/format.h"

namespace {

bool Refuse(std::string* error, const char* why) {
    *error = why;
    return false;
}

}  // namespace

std::string AigHeaderRefusal(const AigHeader& header, uint64_t maxPixels) {
    if (header.width == 0 || header.height == 0) return kNoPixelsRefusal;
    return PixelLimitRefusal(header.width, header.height, maxPixels);
}

std::string WithoutOptionHint(const std::string& refusal) {
    size_t hint = refusal.find(" (--max-pixels");
    return hint == std::string::npos ? refusal : refusal.substr(0, hint);
}

void ColourFromFile(Picture* picture, const std::string& path, const std::array<uint8_t, 768>* chosen) {
    if (picture->depth != 8) return;
    if (chosen)
        picture->palette = *chosen;
    else if (!path.empty())
        FindRidColours(path, &picture->palette);
}

void FindRidColours(const std::string& path, std::array<uint8_t, 768>* rgb) {
    uint8_t table[kBmpPaletteBytes];
    LoadRidPalette(path.c_str(), table);
    BmpTableToRgb(table, 256, rgb->data());
}

bool DecodeAigPicture(const uint8_t* bytes, size_t size, Picture* out, std::string* error, uint64_t maxPixels) {
    AigHeader header;
    if (!ReadAigHeader(bytes, size, &header) || !header.hasSignature) return Refuse(error, "not an AIG picture");
    if (!AigIsConverted(header)) {
        *error = "an AIG picture of " + std::to_string(header.depth) + " bits per pixel, which is not read";
        return false;
    }
    std::string refusal = AigHeaderRefusal(header, maxPixels);
    if (!refusal.empty()) {
        *error = refusal;
        return false;
    }
    // The decoders and the module's BMP size the picture in 32 bits; a 24-bit
    // picture past that is refused as the module refuses it.
    uint32_t bmpBytes = 0;
    if (!AigBmpBytes(header.width, header.height, header.depth, &bmpBytes))
        return Refuse(error, "an AIG picture too large to decode");
    if (size > 0xFFFFFFFFu) return Refuse(error, "an AIG file of 4 GiB or more");
    const size_t rowsBytes = size_t(header.width) * (header.depth / 8) * header.height;
    const uint8_t* data = bytes + kAigHeaderBytes;
    const size_t dataBytes = size - kAigHeaderBytes;
    // Rows stored as they are: the same check the module makes.
    if (!header.compressed && rowsBytes > dataBytes) return Refuse(error, "the AIG picture's rows are cut short");

    Picture p;
    p.width = header.width;
    p.height = header.height;
    p.depth = header.depth;
    if (p.depth == 8) {
        p.paletteCount = 256;
        for (uint32_t i = 0; i < 256; ++i) p.palette[3 * i] = p.palette[3 * i + 1] = p.palette[3 * i + 2] = uint8_t(i);
    }
    // A header can ask for gigabytes: inside a viewer that must be an error, not an abort.
    try {
        p.pixels.resize(rowsBytes);
    } catch (const std::bad_alloc&) {
        return Refuse(error, "not enough memory for the picture");
    }
    if (!header.compressed) {
        std::memcpy(p.pixels.data(), data, rowsBytes);
    } else if (DecodeAigRows(header, data, uint32_t(dataBytes), p.pixels.data(), rowsBytes) != ResultOk) {
        return Refuse(error, "the AIG picture data is cut short or corrupt");
    }
    *out = std::move(p);
    return true;
}
