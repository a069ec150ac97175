// Colours mapped onto a palette that does not hold them, on request (morvu's
// --nearest): each to the nearest entry, optionally with Floyd-Steinberg
// error diffusion (--dither).
//
// The distance is the "redmean" weighted Euclidean distance in RGB:
//   (512 + r̄) dr² + 1024 dg² + (767 - r̄) db²,  r̄ the two reds' mean,
// (reported as its square root over 768, so that it reads as plain RGB
// distances do: 0 to about 442 from black to white),
// which weighs green most and red and blue by how red the pair is, as the
// eye does, far closer to what looks nearest than plain RGB squares. It is
// computed in integers, so every machine and compiler picks the same entry;
// CIE76 in Lab would need cube roots in floating point, whose last bits
// differ between C libraries and would change which of two near entries
// wins. Ties go to the lowest index, as the exact mapping takes a colour's
// first entry. The dithering is integer too: errors in sixteenths, spread
// 7, 3, 5, 1 to the right and the row below, top row first, left to right.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "picture/picture.h"

namespace {

uint64_t Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
    int rMean = (r1 + r2) / 2;
    int64_t dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    return uint64_t((512 + rMean) * dr * dr + 1024 * dg * dg + (767 - rMean) * db * db);
}

struct Nearest {
    static constexpr size_t kMaxCached = size_t(1) << 20;
    const std::array<uint8_t, 768>& rid;
    std::unordered_map<uint32_t, uint8_t> cache;   // colour -> entry, exact ones included

    explicit Nearest(const std::array<uint8_t, 768>& palette) : rid(palette) {
        cache.reserve(1024);
        for (uint32_t i = 256; i-- > 0;)
            cache[uint32_t(rid[3 * i]) << 16 | uint32_t(rid[3 * i + 1]) << 8 | rid[3 * i + 2]] = uint8_t(i);
    }
    bool Exact(uint32_t colour) const {
        auto f = cache.find(colour);
        if (f == cache.end()) return false;
        const uint8_t* e = &rid[3 * f->second];
        return (uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2]) == colour;
    }
    uint8_t Find(uint32_t colour) {
        auto f = cache.find(colour);
        if (f != cache.end()) return f->second;
        int r = int(colour >> 16), g = int(colour >> 8 & 255), b = int(colour & 255);
        uint8_t best = 0;
        uint64_t bestDistance = UINT64_MAX;
        for (uint32_t i = 0; i < 256; ++i) {
            uint64_t d = Distance(r, g, b, rid[3 * i], rid[3 * i + 1], rid[3 * i + 2]);
            if (d < bestDistance) bestDistance = d, best = uint8_t(i);
        }
        // Dithering meets ever new colours; past a million the cache would
        // cost more memory than the searches it saves.
        if (cache.size() < kMaxCached) cache.emplace(colour, best);
        return best;
    }
};

uint32_t Rgb(const uint8_t* rgb) { return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]; }

void Note(NearestReport* report, const std::array<uint8_t, 768>& rid, uint32_t colour, uint8_t index) {
    const uint8_t* e = &rid[3 * index];
    double error = std::sqrt(double(Distance(int(colour >> 16), int(colour >> 8 & 255), int(colour & 255), e[0],
                                             e[1], e[2])) / 768.0);
    if (error > report->largestError) {
        report->largestError = error;
        report->worstColour = colour;
        report->worstIndex = index;
    }
}

}  // namespace

double NearestColourError(uint32_t a, uint32_t b) {
    return std::sqrt(double(Distance(int(a >> 16), int(a >> 8 & 255), int(a & 255), int(b >> 16),
                                     int(b >> 8 & 255), int(b & 255))) / 768.0);
}

namespace {

// Every pixel's colour as 0xRRGGBB; an 8-bit source's index whose colour is
// the palette's own there stays as it is (kept, with its index in pixels), as
// with the exact mapping. False for an index the picture's palette lacks.
bool PixelColours(const Picture& picture, const std::array<uint8_t, 768>& rid, std::vector<uint32_t>* colours,
                  std::vector<uint8_t>* pixels, std::vector<char>* kept, std::string* error) {
    const size_t count = colours->size();
    for (size_t i = 0; i < count; ++i) {
        if (picture.depth == 8) {
            uint32_t index = picture.pixels[i];
            if (index >= picture.paletteCount) {
                *error = "a pixel uses colour " + std::to_string(index) +
                         ", which the picture's palette does not define";
                return false;
            }
            const uint8_t* rgb = &picture.palette[3 * index];
            if (std::memcmp(rgb, &rid[3 * index], 3) == 0) (*kept)[i] = 1, (*pixels)[i] = uint8_t(index);
            (*colours)[i] = Rgb(rgb);
        } else {
            const uint8_t* p = &picture.pixels[3 * i];
            (*colours)[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return true;
}

// What both ways of mapping work on and fill in.
struct Mapping {
    const std::array<uint8_t, 768>& rid;
    Nearest& nearest;
    const std::vector<uint32_t>& colours;
    const std::vector<char>& kept;
    std::vector<uint8_t>& pixels;
    NearestReport* report;
};

void MapEachPixel(Mapping& m) {
    for (size_t i = 0; i < m.colours.size(); ++i) {
        if (m.kept[i]) continue;
        m.pixels[i] = m.nearest.Find(m.colours[i]);
        if (!m.nearest.Exact(m.colours[i])) {
            ++m.report->mappedPixels;
            Note(m.report, m.rid, m.colours[i], m.pixels[i]);
        }
    }
}

// Rows are kept bottom row first; the error flows down the picture as seen,
// from its top row. Errors are in sixteenths per channel.
void MapWithDither(Mapping& m, uint32_t w, uint32_t h) {
    std::vector<int> here(3 * (size_t(w) + 2), 0), below(3 * (size_t(w) + 2), 0);
    for (uint32_t visual = 0; visual < h; ++visual) {
        size_t row = size_t(h - 1 - visual) * w;
        std::fill(below.begin(), below.end(), 0);
        for (uint32_t x = 0; x < w; ++x) {
            size_t i = row + x;
            uint32_t c = m.colours[i];
            int want[3] = {int(c >> 16), int(c >> 8 & 255), int(c & 255)};
            for (int k = 0; k < 3; ++k) want[k] = std::clamp(want[k] + here[3 * (x + 1) + k] / 16, 0, 255);
            uint32_t adjusted = uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | uint32_t(want[2]);
            uint8_t index = m.kept[i] && adjusted == c ? m.pixels[i] : m.nearest.Find(adjusted);
            m.pixels[i] = index;
            if (!m.nearest.Exact(c)) {
                ++m.report->mappedPixels;
                Note(m.report, m.rid, c, index);
            }
            const uint8_t* e = &m.rid[3 * index];
            for (int k = 0; k < 3; ++k) {
                int err = want[k] - int(e[k]);
                here[3 * (x + 2) + k] += err * 7;
                below[3 * x + k] += err * 3;
                below[3 * (x + 1) + k] += err * 5;
                below[3 * (x + 2) + k] += err;
            }
        }
        here.swap(below);
    }
}

}  // namespace

bool MapToPaletteNearest(Picture* picture, const std::array<uint8_t, 768>& rid, bool dither,
                         NearestReport* report, std::string* error) {
    *report = NearestReport();
    const size_t count = size_t(picture->width) * picture->height;
    std::vector<uint32_t> colours(count);
    std::vector<uint8_t> pixels(count);
    std::vector<char> kept(count, 0);
    if (!PixelColours(*picture, rid, &colours, &pixels, &kept, error)) return false;
    Nearest nearest(rid);
    std::unordered_map<uint32_t, bool> counted;
    for (size_t i = 0; i < count; ++i)
        if (!kept[i] && !nearest.Exact(colours[i]) && counted.emplace(colours[i], true).second) ++report->mappedColours;
    Mapping m{rid, nearest, colours, kept, pixels, report};
    if (dither)
        MapWithDither(m, picture->width, picture->height);
    else
        MapEachPixel(m);
    picture->pixels.swap(pixels);
    picture->depth = 8;
    picture->paletteCount = 256;
    picture->palette = rid;
    return true;
}

std::string NearestReportText(const NearestReport& r, bool dither) {
    if (r.mappedColours == 0) return std::string();
    char worst[96];
    std::snprintf(worst, sizeof worst, "#%06X became entry %u", unsigned(r.worstColour), unsigned(r.worstIndex));
    char largest[32];
    std::snprintf(largest, sizeof largest, "%.1f", r.largestError);
    return std::to_string(r.mappedColours) + (r.mappedColours == 1 ? " colour" : " colours") +
           " not in the palette mapped to the nearest entries" + (dither ? " with Floyd-Steinberg dithering" : "") +
           " (" + std::to_string(r.mappedPixels) + " pixels; redmean-weighted RGB distance, largest " + largest +
           " of at most 442: " + worst + ")";
}
