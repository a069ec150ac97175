// The tool's picture readers (BMP and PNG, picture/) on arbitrary bytes,
// with the tool's default pixel limit: a picture is read whole or refused
// with a message and nothing, and what is read is what the bytes say. A small
// picture read is written as PNG and read back unchanged, and scaled to a
// thumbnail whose side the last byte chooses.
#include <string>

#include "fuzz/fuzz_support.h"
#include "picture/picture.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Picture picture;
    std::string error;
    if (!ReadPicture(data, size, &picture, &error, kDefaultMaxPixels)) {
        Require(!error.empty(), "a refusal says why");
        Require(picture.pixels.empty() && picture.width == 0 && picture.height == 0, "a refusal leaves nothing");
        return 0;
    }
    Require(picture.depth == 8 || picture.depth == 24, "depth 8 or 24");
    Require(picture.width <= kMaxPictureSide && picture.height <= kMaxPictureSide, "sides fit the AIG header");
    Require(uint64_t(picture.width) * picture.height <= kDefaultMaxPixels, "within the pixel limit");
    Require(picture.pixels.size() == size_t(picture.width) * picture.height * (picture.depth / 8),
            "pixels match the size");
    Require(picture.depth == 24 || picture.paletteCount <= 256, "at most 256 colours");
    // The pixel limit keeps a bomb out, but a legal picture of a few
    // megapixels still costs its size: the round trip stays with small ones.
    // A picture of no pixels has no PNG form (libpng refuses a zero side).
    if (picture.pixels.size() > fuzz::kMaxOutputBytes / 4 || picture.pixels.empty()) return 0;
    std::vector<uint8_t> png;
    Require(EncodePng(picture, &png, &error), "a picture read can be written as PNG");
    Picture again;
    Require(ReadPicture(png.data(), png.size(), &again, &error), "our own PNG reads back");
    Require(again.width == picture.width && again.height == picture.height && again.depth == picture.depth &&
                again.pixels == picture.pixels,
            "our own PNG reads back unchanged");
    const uint32_t side = 1 + data[size - 1] % 64;
    Picture thumbnail = ScaleToFit(picture, side);
    Require(thumbnail.depth == 24 && thumbnail.width >= 1 && thumbnail.height >= 1 && thumbnail.width <= side &&
                thumbnail.height <= side,
            "a thumbnail fits its side");
    Require(thumbnail.pixels.size() == size_t(thumbnail.width) * thumbnail.height * 3, "thumbnail pixels match");
    return 0;
}
