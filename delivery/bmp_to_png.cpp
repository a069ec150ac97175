// BMP files as the module delivers them, written again as PNG through the
// writers' one BMP reader and one PNG encoder.
#include "delivery/bmp_to_png.h"

#include "writer/writer.h"

std::string BmpToPng(const uint8_t* bmp, size_t bmpBytes, std::vector<uint8_t>* png) {
    png->clear();
    BmpView v;
    std::string problem;
    if (!ParseBmp(bmp, bmpBytes, &v, &problem)) return problem;
    // The module delivers 8-bit and 24-bit pictures with whole padded rows;
    // anything else did not come from it.
    if (v.bits != 8 && v.bits != 24) return "a BMP of a kind this tool does not convert";
    if (v.width == 0 || v.height == 0) return kNoPixelsRefusal;
    if (v.height > v.rowAreaBytes / v.stride) return "BMP rows run past its end";

    uint8_t palette[768];
    for (uint32_t i = 0; i < v.colourCount; ++i) {
        palette[3 * i] = v.colours[4 * i + 2];
        palette[3 * i + 1] = v.colours[4 * i + 1];
        palette[3 * i + 2] = v.colours[4 * i];
    }
    // The rows stay where the module put them; only the order of the pointers
    // turns a bottom-up BMP the right way up.
    std::vector<const uint8_t*> rows(v.height);
    for (uint32_t r = 0; r < v.height; ++r) {
        uint32_t from = v.topDown ? r : v.height - 1 - r;
        rows[r] = v.rows + size_t(from) * v.stride;
    }
    png->reserve(bmpBytes / 2 + 1024);
    PngImage image{v.width, v.height, v.bits, rows.data(), palette, v.colourCount};
    if (!EncodePngRows(image, PngEffort::Fast, png, &problem)) return "PNG encoding failed: " + problem;
    return std::string();
}
