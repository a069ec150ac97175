// AIG bytes to a Picture through the module's own decoders: the one way
// from an AIG file to pixels for every native program.
#include "picture/picture.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "convert/convert.h"
#include "format/format.h"

namespace {

// Scratch memory that may be refused: a picture header can ask for gigabytes,
// and inside a viewer that must be an error, not an abort.
struct MallocBuffer {
    uint8_t* data = nullptr;
    ~MallocBuffer() { std::free(data); }
};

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
    for (uint32_t i = 0; i < 256; ++i) {
        (*rgb)[3 * i] = table[4 * i + 2];
        (*rgb)[3 * i + 1] = table[4 * i + 1];
        (*rgb)[3 * i + 2] = table[4 * i];
    }
}

bool DecodeAigPicture(const uint8_t* bytes, size_t size, Picture* out, std::string* error, uint64_t maxPixels) {
    AigHeader header;
    if (!ReadAigHeader(bytes, size, &header) || !header.hasSignature) return Refuse(error, "not an AIG picture");
    if (!AigIsConverted(header)) {
        *error = "an AIG picture of " + std::to_string(header.depth) + " bits per pixel, which is not read";
        return false;
    }
    uint32_t width = header.width, height = header.height, depth = header.depth;
    std::string refusal = AigHeaderRefusal(header, maxPixels);
    if (!refusal.empty()) {
        *error = refusal;
        return false;
    }
    // The decoders and the module's BMP size the picture in 32 bits; a 24-bit
    // picture past that is refused as the module refuses it.
    uint32_t bmpBytes = 0;
    if (!AigBmpBytes(header.width, header.height, depth, &bmpBytes))
        return Refuse(error, "an AIG picture too large to decode");
    if (size > 0xFFFFFFFFu) return Refuse(error, "an AIG file of 4 GiB or more");
    size_t rowBytes = size_t(width) * (depth / 8);
    size_t stride = RowStride(header.width, uint16_t(depth));

    Picture p;
    p.width = width;
    p.height = height;
    p.depth = depth;
    if (depth == 8) {
        p.paletteCount = 256;
        for (uint32_t i = 0; i < 256; ++i) p.palette[3 * i] = p.palette[3 * i + 1] = p.palette[3 * i + 2] = uint8_t(i);
    }
    const uint8_t* data = bytes + kAigHeaderBytes;
    size_t dataBytes = size - kAigHeaderBytes;
    if (!header.compressed) {
        // Rows stored as they are: the same check the module makes.
        if (rowBytes * height > dataBytes) return Refuse(error, "the AIG picture's rows are cut short");
        p.pixels.assign(data, data + rowBytes * height);
        *out = std::move(p);
        return true;
    }
    // The decoders write rows padded as a BMP holds them.
    size_t areaBytes = stride * height;
    MallocBuffer area;
    area.data = static_cast<uint8_t*>(std::malloc(areaBytes));
    if (!area.data) return Refuse(error, "not enough memory for the picture");
    Result r = depth == 8 ? DecodeAig8(header, data, uint32_t(dataBytes), area.data, areaBytes)
                          : DecodeAig24(header, data, uint32_t(dataBytes), area.data, areaBytes);
    if (r == ResultNoMemory) return Refuse(error, "not enough memory for the picture");
    if (r != ResultOk) return Refuse(error, "the AIG picture data is cut short or corrupt");
    p.pixels.resize(rowBytes * height);
    for (uint32_t y = 0; y < height; ++y) std::memcpy(&p.pixels[y * rowBytes], area.data + y * stride, rowBytes);
    *out = std::move(p);
    return true;
}
