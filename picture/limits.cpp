// The limits on pictures every reader keeps, apart from the readers
// themselves: the desktop loaders compile this file alone.
#include <string>

#include "picture/picture.h"

const char kNoPixelsRefusal[] = "the picture has no pixels (its width or height is 0)";

std::string PixelLimitRefusal(uint64_t width, uint64_t height, uint64_t maxPixels) {
    if (width == 0 || height <= maxPixels / width) return std::string();
    return "the picture claims " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the limit of " + std::to_string(maxPixels) +
           " (--max-pixels N raises it)";
}
