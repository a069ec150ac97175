// The one BMP reader: BMP files the user gives the writers, and the BMP files
// the module delivers, which the tool turns into PNG.
//
// BMP (little-endian):
//   0   2  "BM"
//   10  4  offset of the pixel rows
//   14  4  size of the information header: 40, or a later version (52, 56,
//          108, 124) that begins the same way
//   18  4  width (signed, above 0)
//   22  4  height (signed; below 0 for a top-down picture)
//   26  2  planes
//   28  2  bits per pixel: 8, 24 or 32 read here
//   30  4  compression: only 0 (BI_RGB) read here
//   46  4  colours used (0: all 256 of an 8-bit picture)
//   14 + header size: colour table, 4 bytes per colour (blue, green, red, 0)
// Rows are padded to 4 bytes; the last row may lack its padding.
#include <cstring>

#include "format/bytes.h"
#include "picture/picture.h"

namespace {

// One bounds check for every read of the file's bytes.
class ByteReader {
public:
    ByteReader(const uint8_t* d, size_t s) : data(d), size(s) {}
    uint16_t U16(size_t at) const {
        const uint8_t* p = Take(at, 2);
        return p ? LoadLe16(p) : 0;
    }
    uint32_t U32(size_t at) const {
        const uint8_t* p = Take(at, 4);
        return p ? LoadLe32(p) : 0;
    }
    bool Has(size_t at, size_t bytes) const { return at <= size && bytes <= size - at; }
    bool Ok() const { return !failed; }

private:
    const uint8_t* Take(size_t at, size_t bytes) const {
        if (!Has(at, bytes)) {
            failed = true;
            return nullptr;
        }
        return data + at;
    }
    const uint8_t* data;
    size_t size;
    mutable bool failed = false;
};

bool Refuse(std::string* error, std::string why) {
    *error = std::move(why);
    return false;
}

// The colour table of an 8-bit picture: where it is and how many entries.
bool FindColourTable(const ByteReader& r, const uint8_t* data, uint32_t headerBytes,
                     uint32_t coloursUsed, BmpView* view, std::string* error) {
    uint32_t colours = coloursUsed == 0 ? 256 : coloursUsed;
    if (colours > 256) {
        return Refuse(error, "the BMP's palette has " + std::to_string(colours) +
                                 " colours; an 8-bit picture has at most 256");
    }
    size_t tableAt = 14 + size_t(headerBytes);
    if (!r.Has(tableAt, size_t(colours) * 4))
        return Refuse(error, "the BMP file is cut short in its colour table");
    view->colours = data + tableAt;
    view->colourCount = colours;
    return true;
}

}  // namespace

std::string PictureSizeRefusal(uint64_t width, uint64_t height) {
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; an AIG picture is at most 65535 pixels wide and high";
}

bool ParseBmp(const uint8_t* data, size_t size, BmpView* out, std::string* error) {
    ByteReader r(data, size);
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return Refuse(error, "not a BMP file");
    uint32_t pixelOffset = r.U32(10);
    uint32_t headerBytes = r.U32(14);
    if (!r.Ok()) return Refuse(error, "the BMP file is cut short in its header");
    if (headerBytes < 40)
        return Refuse(error, "this BMP has an old OS/2 header; only Windows BMP files are read");
    int32_t width = int32_t(r.U32(18));
    int32_t signedHeight = int32_t(r.U32(22));
    uint16_t bits = r.U16(28);
    uint32_t compression = r.U32(30);
    uint32_t coloursUsed = r.U32(46);
    if (!r.Ok() || !r.Has(14, headerBytes)) return Refuse(error, "the BMP file is cut short in its header");
    if (compression != 0) {
        return Refuse(error, "this BMP is compressed or uses bit fields; only uncompressed (BI_RGB) "
                             "BMP files are read");
    }
    if (bits != 8 && bits != 24 && bits != 32) {
        return Refuse(error, "this BMP has " + std::to_string(bits) +
                                 " bits per pixel; 8-bit paletted, 24-bit and 32-bit BMP files are read");
    }
    bool topDown = signedHeight < 0;
    uint64_t height = topDown ? uint64_t(-int64_t(signedHeight)) : uint64_t(signedHeight);
    if (width < 0) return Refuse(error, "the BMP's width is negative");
    // Everything read here becomes an AIG picture or comes from one, so the
    // format's limit is checked here, before any size is multiplied.
    if (uint64_t(width) > kMaxPictureSide || height > kMaxPictureSide)
        return Refuse(error, PictureSizeRefusal(uint64_t(width), height));

    BmpView view;
    view.width = uint32_t(width);
    view.height = uint32_t(height);
    view.bits = bits;
    view.topDown = topDown;
    if (bits == 8 && !FindColourTable(r, data, headerBytes, coloursUsed, &view, error)) return false;

    size_t rowBytes = size_t(view.width) * (bits / 8);
    view.stride = (rowBytes + 3) & ~size_t(3);
    size_t rows = view.height;
    if (rows > 0 && rowBytes > 0 &&
        (!r.Has(pixelOffset, rowBytes) || (rows - 1) > (size - pixelOffset - rowBytes) / view.stride))
        return Refuse(error, "the BMP file is cut short in its pixel rows");
    if (pixelOffset <= size) {
        view.rows = data + pixelOffset;
        view.rowAreaBytes = size - pixelOffset;
    }
    *out = view;
    return true;
}

bool ReadBmpPicture(const uint8_t* data, size_t size, Picture* out, std::string* error) {
    BmpView bmp;
    if (!ParseBmp(data, size, &bmp, error)) {
        *out = Picture();
        return false;
    }
    Picture picture;
    picture.width = bmp.width;
    picture.height = bmp.height;
    picture.depth = bmp.bits == 8 ? 8 : 24;
    BmpTableToRgb(bmp.colours, bmp.colourCount, picture.palette.data());
    picture.paletteCount = bmp.colourCount;

    size_t outRowBytes = size_t(picture.width) * (picture.depth / 8);
    size_t rows = picture.height;
    picture.pixels.resize(outRowBytes * rows);
    if (outRowBytes > 0) {
        for (size_t y = 0; y < rows; ++y) {
            // Picture rows run bottom first, as in a bottom-up BMP.
            size_t fileRow = bmp.topDown ? rows - 1 - y : y;
            const uint8_t* src = bmp.rows + fileRow * bmp.stride;
            uint8_t* dst = picture.pixels.data() + y * outRowBytes;
            if (bmp.bits == 32) {
                // The fourth byte of BI_RGB 32-bit pixels is unused.
                for (size_t x = 0; x < picture.width; ++x) {
                    dst[3 * x] = src[4 * x];
                    dst[3 * x + 1] = src[4 * x + 1];
                    dst[3 * x + 2] = src[4 * x + 2];
                }
            } else {
                std::memcpy(dst, src, outRowBytes);
            }
        }
    }
    *out = std::move(picture);
    return true;
}
