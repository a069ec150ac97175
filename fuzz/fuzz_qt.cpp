// The Qt plug-in's path from bytes to a QImage, on arbitrary files: an image
// or a reason, never both and never a crash, and every image equal to the
// plain reference reading of its picture (8-bit through the grey ramp a
// buffer gets, 24-bit as stored).
#include <QImage>

#include <string>

#include "desktop/qt/aig_qimage.h"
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

    std::string error;
    QImage image = AigImageFromBytes(data, size, std::string(), &error);
    fuzz::Require(image.isNull() != error.empty(), "an image or a reason");
    if (image.isNull()) return 0;
    fuzz::Require(signature, "an image from bytes without the AIG signature");
    fuzz::Require(uint32_t(image.width()) == width && uint32_t(image.height()) == height,
                  "image size differs from the header");
    fuzz::Require(AigIsConverted(header), "an image of a depth the module does not read");
    uint32_t depth = header.depth;
    size_t pixelBytes = size_t(width) * height * (depth / 8);
    Bytes rows;   // stream order: the bottom row first
    if (!header.compressed) {
        fuzz::Require(pixelBytes <= size - 16, "an image from rows cut short");
        rows.assign(data + 16, data + 16 + pixelBytes);
    } else {
        ReferenceDecoded want = ReferenceDecode(depth, data, size);
        fuzz::Require(want.result == ResultOk, "an image where the reference reading fails");
        rows = want.pixels;
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            size_t at = (size_t(height - 1 - y) * width + x) * (depth / 8);
            QRgb want = depth == 8 ? qRgb(rows[at], rows[at], rows[at]) : qRgb(rows[at + 2], rows[at + 1], rows[at]);
            fuzz::Require(image.pixel(int(x), int(y)) == want, "pixel differs from the reference reading");
        }
    return 0;
}
