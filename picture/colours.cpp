// Colour operations on pictures: between depths 8 and 24, and onto a given
// RID palette exactly (nearest.cpp maps onto one that lacks colours).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "picture/picture.h"

namespace {

// Depth 24 through the palette; every index used must have a colour.
bool ExpandThroughPalette(Picture* picture, size_t count, std::string* error) {
    std::vector<uint8_t> pixels(count * 3);
    for (size_t i = 0; i < count; ++i) {
        uint32_t index = picture->pixels[i];
        if (index >= picture->paletteCount) {
            *error = "a pixel uses colour " + std::to_string(index) +
                     ", which the picture's palette does not define";
            return false;
        }
        const uint8_t* rgb = &picture->palette[3 * index];
        pixels[3 * i] = rgb[2];
        pixels[3 * i + 1] = rgb[1];
        pixels[3 * i + 2] = rgb[0];
    }
    picture->pixels.swap(pixels);
    picture->depth = 24;
    picture->paletteCount = 0;
    picture->palette.fill(0);
    return true;
}

// Depth 8 with an exact palette of the picture's colours, refused above 256.
// Colours are numbered in the order the stream meets them: the first
// fourteen then start out in the decoder's list of recent values (0 to 13),
// so their first runs cost one byte instead of two.
bool IndexTheColours(Picture* picture, size_t count, std::string* error) {
    std::unordered_map<uint32_t, uint8_t> indexOf;
    indexOf.reserve(512);
    std::array<uint8_t, 768> palette{};
    std::vector<uint8_t> pixels(count);
    uint32_t colours = 0;
    uint32_t last = 0xFFFFFFFFu;
    uint8_t lastIndex = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t pixel = PictureColourAt(picture->pixels.data(), i);
        if (pixel != last) {
            auto found = indexOf.find(pixel);
            if (found != indexOf.end()) {
                lastIndex = found->second;
            } else {
                if (colours == 256) {
                    *error = "the picture has more than 256 colours; an 8-bit picture "
                             "needs 256 or fewer (no colours are merged)";
                    return false;
                }
                lastIndex = uint8_t(colours);
                indexOf.emplace(pixel, lastIndex);
                palette[3 * colours] = uint8_t(pixel >> 16);
                palette[3 * colours + 1] = uint8_t(pixel >> 8);
                palette[3 * colours + 2] = uint8_t(pixel);
                ++colours;
            }
            last = pixel;
        }
        pixels[i] = lastIndex;
    }
    picture->pixels.swap(pixels);
    picture->depth = 8;
    picture->paletteCount = colours;
    picture->palette = palette;
    return true;
}

}  // namespace

bool ConvertDepth(Picture* picture, uint32_t depth, std::string* error) {
    if (depth == picture->depth) return true;
    size_t count = size_t(picture->width) * picture->height;
    if (depth == 24 && picture->depth == 8) return ExpandThroughPalette(picture, count, error);
    if (depth == 8 && picture->depth == 24) return IndexTheColours(picture, count, error);
    *error = "pictures can only be made 8 or 24 bits per pixel";
    return false;
}

bool MapToPalette(Picture* picture, const std::array<uint8_t, 768>& rid, std::string* error) {
    size_t count = size_t(picture->width) * picture->height;
    // The colour of each RID entry, and the first entry of each colour: a
    // colour the palette holds twice is written as its first entry.
    std::unordered_map<uint32_t, uint8_t> indexOf;
    indexOf.reserve(512);
    for (uint32_t i = 256; i-- > 0;)
        indexOf[uint32_t(rid[3 * i]) << 16 | uint32_t(rid[3 * i + 1]) << 8 | rid[3 * i + 2]] = uint8_t(i);

    std::vector<uint8_t> pixels(count);
    std::vector<uint32_t> missing;   // distinct colours not in the palette, in the order met
    std::unordered_map<uint32_t, bool> missingSeen;
    for (size_t i = 0; i < count; ++i) {
        uint32_t colour;
        if (picture->depth == 8) {
            uint32_t index = picture->pixels[i];
            if (index >= picture->paletteCount) {
                *error = "a pixel uses colour " + std::to_string(index) +
                         ", which the picture's palette does not define";
                return false;
            }
            const uint8_t* rgb = &picture->palette[3 * index];
            // An index whose colour is the palette's own there stays as it is,
            // so a picture already in this palette keeps its bytes.
            if (std::memcmp(rgb, &rid[3 * index], 3) == 0) {
                pixels[i] = uint8_t(index);
                continue;
            }
            colour = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        } else {
            colour = PictureColourAt(picture->pixels.data(), i);
        }
        auto found = indexOf.find(colour);
        if (found != indexOf.end()) {
            pixels[i] = found->second;
        } else if (missingSeen.emplace(colour, true).second) {
            missing.push_back(colour);
        }
    }
    if (!missing.empty()) {
        *error = std::to_string(missing.size()) + (missing.size() == 1 ? " colour is" : " colours are") +
                 " not in the palette: ";
        const size_t shown = std::min<size_t>(missing.size(), 5);
        for (size_t k = 0; k < shown; ++k) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%s#%06X", k ? ", " : "", unsigned(missing[k]));
            *error += hex;
        }
        if (missing.size() > shown) *error += ", ...";
        return false;
    }
    picture->pixels.swap(pixels);
    picture->depth = 8;
    picture->paletteCount = 256;
    picture->palette = rid;
    return true;
}
