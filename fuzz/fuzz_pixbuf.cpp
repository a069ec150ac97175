// The AIG GdkPixbuf loader's path from bytes to a pixbuf, on arbitrary files:
// a pixbuf or a GError, never both and never a crash, and every pixbuf equal
// to the plain reference reading of its picture (8-bit through the grey ramp
// a loader gives, 24-bit as stored).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <vector>

#include "desktop/pixbuf/aig_pixbuf.h"
#include "format/bytes.h"
#include "format/format.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AigHeader header;
    bool signature = ReadAigHeader(data, size, &header) && header.hasSignature;
    uint32_t width = size >= 12 ? LoadLe16(data + 8) : 0, height = size >= 12 ? LoadLe16(data + 10) : 0;
    // The decoders' cap: the reference reading is slow, and larger pictures
    // add nothing but time.
    if (uint64_t(width) * height * 4 > (1u << 20)) return 0;

    GError* error = nullptr;
    GdkPixbuf* pixbuf = AigPixbufFromBytes(data, size, std::string(), &error);
    fuzz::Require((pixbuf == nullptr) != (error == nullptr), "a pixbuf or an error");
    g_clear_error(&error);
    if (!pixbuf) return 0;
    fuzz::Require(signature, "a pixbuf from bytes without the AIG signature");
    fuzz::Require(uint32_t(gdk_pixbuf_get_width(pixbuf)) == width &&
                  uint32_t(gdk_pixbuf_get_height(pixbuf)) == height, "pixbuf size differs from the header");

    uint32_t depth = header.depth;
    fuzz::Require(AigIsConverted(header), "a pixbuf of a depth the module does not read");
    size_t pixelBytes = size_t(width) * height * (depth / 8);
    Bytes rows;   // stream order: the bottom row first
    if (!header.compressed) {
        fuzz::Require(pixelBytes <= size - 16, "a pixbuf from rows cut short");
        rows.assign(data + 16, data + 16 + pixelBytes);
    } else {
        ReferenceDecoded want = ReferenceDecode(depth, data, size);
        fuzz::Require(want.result == ResultOk, "a pixbuf where the reference reading fails");
        rows = want.pixels;
    }
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const guchar* got = pixels + size_t(y) * stride + 3 * x;
            size_t at = (size_t(height - 1 - y) * width + x) * (depth / 8);
            uint8_t r = depth == 8 ? rows[at] : rows[at + 2];
            uint8_t g = depth == 8 ? rows[at] : rows[at + 1];
            uint8_t b = depth == 8 ? rows[at] : rows[at];
            fuzz::Require(got[0] == r && got[1] == g && got[2] == b, "pixel differs from the reference reading");
        }
    g_object_unref(pixbuf);
    return 0;
}
