// BMP files as the module delivers them, written again as PNG.
//
// What is read of the BMP (little-endian):
//   offset  size  content
//   0       2     "BM"
//   10      4     offset of the pixel rows
//   14      4     size of the information header (40 or more)
//   18      4     width (signed, > 0)
//   22      4     height (signed; positive: bottom row first)
//   26      2     planes, 1
//   28      2     bits per pixel, 8 or 24
//   30      4     compression, 0
//   46      4     colours used (0: 256), 8-bit only
//   14+hdr  4×n   colour table, blue, green, red, 0; 8-bit only
#include <png.h>

#include <cstring>

#include "tools/png.h"

namespace {

uint32_t U32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16At(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr size_t kBmpHeadersBytes = 54;

struct BmpView {
    uint32_t width;
    uint32_t height;
    bool bottomUp;
    uint32_t bits;
    const uint8_t* rows;
    size_t stride;
    const uint8_t* colours;   // 8-bit only
    uint32_t colourCount;
};

std::string ReadDeliveredBmp(const uint8_t* bmp, size_t size, BmpView* v) {
    if (size < kBmpHeadersBytes || bmp[0] != 'B' || bmp[1] != 'M') return "not a BMP file";
    uint32_t pixelOffset = U32At(bmp + 10);
    uint32_t infoBytes = U32At(bmp + 14);
    int32_t width = int32_t(U32At(bmp + 18));
    int32_t height = int32_t(U32At(bmp + 22));
    uint16_t planes = U16At(bmp + 26);
    v->bits = U16At(bmp + 28);
    uint32_t compression = U32At(bmp + 30);
    if (infoBytes < 40 || planes != 1 || compression != 0 || (v->bits != 8 && v->bits != 24))
        return "a BMP of a kind this tool does not convert";
    if (width <= 0 || height == 0 || height == INT32_MIN) return "a BMP without pixels";
    v->width = uint32_t(width);
    v->bottomUp = height > 0;
    v->height = height > 0 ? uint32_t(height) : uint32_t(-height);
    v->stride = (size_t(v->width) * v->bits + 31) / 32 * 4;

    if (pixelOffset > size || v->height > (size - pixelOffset) / v->stride)
        return "BMP rows run past its end";
    v->rows = bmp + pixelOffset;

    v->colours = nullptr;
    v->colourCount = 0;
    if (v->bits == 8) {
        uint32_t used = U32At(bmp + 46);
        v->colourCount = used == 0 ? 256 : used;
        size_t tableOffset = 14 + size_t(infoBytes);
        if (v->colourCount > 256 || tableOffset > size ||
            v->colourCount > (size - tableOffset) / 4)
            return "BMP colour table runs past its end";
        v->colours = bmp + tableOffset;
    }
    return std::string();
}

struct PngErrorText {
    char text[200];
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* e = static_cast<PngErrorText*>(png_get_error_ptr(png));
    std::snprintf(e->text, sizeof e->text, "%s", message ? message : "libpng failed");
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void AppendToVector(png_structp png, png_bytep data, png_size_t bytes) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + bytes);
}

void FlushNothing(png_structp) {}

// Everything libpng touches is set up before setjmp, so nothing with a
// destructor lives across the jump back.
bool EncodePng(const BmpView& v, png_bytep* rowPointers, const png_color* palette,
               std::vector<uint8_t>* out, PngErrorText* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendToVector, FlushNothing);
    // Fast settings: extraction writes thousands of files, and a PNG that is a
    // little larger costs less than one that takes three times as long.
    png_set_compression_level(png, 1);
    if (v.bits == 8) {
        png_set_IHDR(png, info, v.width, v.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette, int(v.colourCount));
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    } else {
        png_set_IHDR(png, info, v.width, v.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    }
    png_set_rows(png, info, rowPointers);
    png_write_png(png, info, v.bits == 24 ? PNG_TRANSFORM_BGR : PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string BmpToPng(const uint8_t* bmp, size_t bmpBytes, std::vector<uint8_t>* png) {
    png->clear();
    BmpView v;
    std::string problem = ReadDeliveredBmp(bmp, bmpBytes, &v);
    if (!problem.empty()) return problem;

    png_color palette[256];
    for (uint32_t i = 0; i < v.colourCount; ++i) {
        palette[i].blue = v.colours[4 * i];
        palette[i].green = v.colours[4 * i + 1];
        palette[i].red = v.colours[4 * i + 2];
    }
    // The rows stay where the module put them; only the order of the pointers
    // turns a bottom-up BMP the right way up.
    std::vector<png_bytep> rowPointers(v.height);
    for (uint32_t r = 0; r < v.height; ++r) {
        uint32_t from = v.bottomUp ? v.height - 1 - r : r;
        rowPointers[r] = const_cast<png_bytep>(v.rows + size_t(from) * v.stride);
    }
    png->reserve(bmpBytes / 2 + 1024);
    PngErrorText error;
    std::snprintf(error.text, sizeof error.text, "libpng could not start");
    if (!EncodePng(v, rowPointers.data(), palette, png, &error)) {
        png->clear();
        return std::string("PNG encoding failed: ") + error.text;
    }
    return std::string();
}
