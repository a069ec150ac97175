// The Qt plug-in's path from bytes to a QImage, on arbitrary files: an image
// or a reason, never both and never a crash, and every image equal to the
// plain reference reading of its picture (fuzz/loader_check.h).
#include <QImage>

#include <string>

#include "desktop/qt/aig_qimage.h"
#include "fuzz/loader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LoaderInput in;
    if (!fuzz::ReadLoaderInput(data, size, &in)) return 0;

    std::string error;
    QImage image = AigImageFromBytes(data, size, std::string(), &error);
    fuzz::Require(image.isNull() != error.empty(), "an image or a reason");
    if (image.isNull()) return 0;
    fuzz::RequireReferencePixels(data, size, in, uint32_t(image.width()), uint32_t(image.height()),
                                 [&](uint32_t x, uint32_t y, uint8_t rgb[3]) {
                                     QRgb got = image.pixel(int(x), int(y));
                                     fuzz::Require(qAlpha(got) == 255, "a pixel not opaque");
                                     rgb[0] = uint8_t(qRed(got)), rgb[1] = uint8_t(qGreen(got)),
                                     rgb[2] = uint8_t(qBlue(got));
                                 });
    return 0;
}
