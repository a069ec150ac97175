// Pictures of the content classes the decode benchmarks rotate through,
// several per class so that no single stream is learnt by the branch
// predictor: drawn art, drawn scenes, sprites, screenshots, photographs and
// noise. Everything is generated here, except the photographs, which are the
// colour pictures python3-skimage ships when it is installed. 8-bit pictures
// are the 24-bit ones reduced to at most 256 colours (exactly where they have
// no more, else by a popularity palette without dithering).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace bench {

enum class PictureClass { Art, Scene, Sprites, Screenshot, Photo, Noise };
constexpr PictureClass kPictureClasses[] = {PictureClass::Art,        PictureClass::Scene,
                                            PictureClass::Sprites,    PictureClass::Screenshot,
                                            PictureClass::Photo,      PictureClass::Noise};

inline const char* ClassName(PictureClass c) {
    switch (c) {
    case PictureClass::Art: return "art";
    case PictureClass::Scene: return "scene";
    case PictureClass::Sprites: return "sprites";
    case PictureClass::Screenshot: return "screenshot";
    case PictureClass::Photo: return "photo";
    case PictureClass::Noise: return "noise";
    }
    return "?";
}

struct BenchPicture {
    std::string name;
    uint32_t width = 0, height = 0, depth = 0;
    Bytes pixels;   // stream order, 1 or 3 bytes per pixel (blue, green, red)
};

// An RGB canvas, 0xRRGGBB per pixel.
struct Canvas {
    uint32_t width, height;
    std::vector<uint32_t> px;
    Canvas(uint32_t w, uint32_t h, uint32_t fill) : width(w), height(h), px(size_t(w) * h, fill) {}
    void Rect(int x0, int y0, int x1, int y1, uint32_t c) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, int(width)), y1 = std::min(y1, int(height));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) px[size_t(y) * width + x] = c;
    }
    void Frame(int x0, int y0, int x1, int y1, uint32_t c) {
        Rect(x0, y0, x1, y0 + 1, c), Rect(x0, y1 - 1, x1, y1, c);
        Rect(x0, y0, x0 + 1, y1, c), Rect(x1 - 1, y0, x1, y1, c);
    }
};

inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight256) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        uint32_t ca = (a >> s) & 255, cb = (b >> s) & 255;
        out |= ((ca * (256 - weight256) + cb * weight256) >> 8) << s;
    }
    return out;
}

// Glyph-like marks of w x h cells: one bitmap per character, strokes one
// pixel wide; anti-aliased text gets a lighter pixel beside each stroke.
inline void Text(Canvas& c, std::mt19937& random, int x, int y, int chars, uint32_t ink, uint32_t paper,
                 bool smooth) {
    for (int i = 0; i < chars; ++i, x += 7) {
        uint32_t glyph = random();
        if (glyph % 6 == 0) continue;   // a space
        for (int gy = 0; gy < 9; ++gy)
            for (int gx = 0; gx < 5; ++gx) {
                bool on = (gy % 4 == 0 && (glyph >> gx) & 1) || ((gx == 0 || gx == 4) && (glyph >> (8 + gy)) & 1);
                if (!on) continue;
                int px = x + gx, py = y + gy;
                if (px < 0 || py < 0 || px + 1 >= int(c.width) || py >= int(c.height)) continue;
                c.px[size_t(py) * c.width + px] = ink;
                if (smooth && c.px[size_t(py) * c.width + px + 1] == paper)
                    c.px[size_t(py) * c.width + px + 1] = Mix(paper, ink, 96);
            }
    }
}

// A game background: a banded or smooth sky, hills of flat colour with dark
// outlines, houses, and a caption box with text.
inline Canvas ScenePicture(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 random(seed);
    Canvas c(w, h, 0);
    bool banded = seed % 2 == 0;
    uint32_t top = 0x2040A0 + (random() % 32), bottom = 0xA0C8F0;
    uint32_t skyRows = h * 45 / 100;
    for (uint32_t y = 0; y < skyRows; ++y) {
        uint32_t t = banded ? (y / 12) * 12 : y;
        c.Rect(0, int(y), int(w), int(y) + 1, Mix(top, bottom, t * 256 / skyRows));
    }
    for (int cloud = 0; cloud < 6; ++cloud) {
        int cx = int(random() % w), cy = int(random() % (skyRows * 2 / 3)), rx = 40 + int(random() % 120), ry = 12 + int(random() % 30);
        for (int y = -ry; y <= ry; ++y)
            for (int x = -rx; x <= rx; ++x)
                if (x * x * ry * ry + y * y * rx * rx <= rx * rx * ry * ry) {
                    int px = cx + x, py = cy + y;
                    if (px >= 0 && py >= 0 && px < int(w) && py < int(skyRows)) c.px[size_t(py) * w + px] = 0xF8F8F8;
                }
    }
    const uint32_t greens[] = {0x3C8C28, 0x2E7020, 0x5AA03C, 0x806030, 0x6C4C24};
    for (int hill = 0; hill < 5; ++hill) {
        uint32_t colour = greens[hill], base = skyRows + uint32_t(hill) * (h - skyRows) / 6;
        double phase = random() % 628 / 100.0, amplitude = 20 + random() % 60, period = 150 + random() % 400;
        for (uint32_t x = 0; x < w; ++x) {
            int ridge = int(base + amplitude * std::sin(phase + x / period));
            c.Rect(int(x), ridge, int(x) + 1, int(h), colour);
            c.Rect(int(x), ridge, int(x) + 1, ridge + 2, 0x182010);
        }
    }
    for (int house = 0; house < 8; ++house) {
        int x = int(random() % w), y = int(skyRows + random() % ((h - skyRows) / 2)), hw = 60 + int(random() % 100), hh = 40 + int(random() % 80);
        c.Rect(x, y, x + hw, y + hh, 0xC0A080 + (random() % 4) * 0x101010);
        c.Frame(x, y, x + hw, y + hh, 0x202020);
        for (int wx = x + 10; wx + 14 < x + hw; wx += 26) c.Rect(wx, y + 12, wx + 14, y + 28, 0x304060);
    }
    int boxTop = int(h) - int(h) / 5;
    c.Rect(20, boxTop, int(w) - 20, int(h) - 20, 0x101838);
    c.Frame(20, boxTop, int(w) - 20, int(h) - 20, 0xE0E0E0);
    for (int line = 0; line < 4; ++line)
        Text(c, random, 50, boxTop + 20 + 18 * line, int(w - 120) / 7, 0xF0F0F0, 0x101838, seed % 3 == 0);
    return c;
}

// Sprites: figures of flat shades with dark outlines and anti-aliased edges
// on a flat background.
inline Canvas SpritesPicture(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 random(seed);
    uint32_t background = seed % 2 ? 0xFF00FF : 0x202830;
    Canvas c(w, h, background);
    const uint32_t palette[] = {0xE04030, 0x40A0E0, 0xF0C040, 0x60C060, 0xA060C0, 0xF09070};
    for (int s = 0; s < 160; ++s) {
        int cx = int(random() % w), cy = int(random() % h), r = 16 + int(random() % 48);
        uint32_t body = palette[random() % 6];
        for (int y = -r - 1; y <= r + 1; ++y)
            for (int x = -r - 1; x <= r + 1; ++x) {
                int px = cx + x, py = cy + y;
                if (px < 0 || py < 0 || px >= int(w) || py >= int(h)) continue;
                double d = std::sqrt(double(x * x + y * y)) - r;
                uint32_t& p = c.px[size_t(py) * w + px];
                if (d > 1) continue;
                if (d > 0) {
                    p = Mix(p, 0x101010, uint32_t((1 - d) * 255));   // anti-aliased edge
                } else if (d > -2) {
                    p = 0x101010;   // outline
                } else {
                    // Flat shades: lighter towards the top left.
                    uint32_t shade = uint32_t(std::max(0, (x + y) / (r / 2 + 1) + 2));
                    p = Mix(body, 0xFFFFFF, std::min(shade, 4u) * 40);
                }
            }
    }
    return c;
}

// Screenshots: windows of flat colour with title bars, menus and lines of
// text on a flat desktop.
inline Canvas ScreenshotPicture(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 random(seed);
    Canvas c(w, h, 0x3A6EA5);
    bool smooth = seed % 2 == 1;
    for (int win = 0; win < 5; ++win) {
        int x0 = int(random() % (w / 2)), y0 = int(random() % (h / 2));
        int x1 = std::min(int(w), x0 + int(w / 3 + random() % (w / 2))), y1 = std::min(int(h), y0 + int(h / 3 + random() % (h / 2)));
        c.Rect(x0, y0, x1, y1, 0xF0F0F0);
        c.Frame(x0, y0, x1, y1, 0x808080);
        c.Rect(x0 + 1, y0 + 1, x1 - 1, y0 + 22, win == 4 ? 0x0A246A : 0x7A96DF);
        Text(c, random, x0 + 8, y0 + 7, 12, 0xFFFFFF, win == 4 ? 0x0A246A : 0x7A96DF, smooth);
        Text(c, random, x0 + 8, y0 + 28, (x1 - x0 - 16) / 7, 0x000000, 0xF0F0F0, smooth);
        for (int y = y0 + 50; y + 12 < y1; y += 15) {
            int chars = int(random() % uint32_t(std::max(1, (x1 - x0 - 24) / 7)));
            Text(c, random, x0 + 12, y, chars, random() % 8 == 0 ? 0x0000C0 : 0x000000, 0xF0F0F0, smooth);
        }
    }
    c.Rect(0, int(h) - 30, int(w), int(h), 0xD4D0C8);
    return c;
}

// Packs a canvas as 24-bit pixels (blue, green, red).
inline Bytes CanvasPixels24(const Canvas& c) {
    Bytes p;
    p.reserve(c.px.size() * 3);
    for (uint32_t v : c.px) p.insert(p.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    return p;
}

// 24-bit pixels to at most 256 colour indices: exact when there are no more
// colours, else the 256 most used cells of a 16-level cube, each pixel
// taking the nearest of them.
inline Bytes ReduceTo256(const Bytes& rgb) {
    std::vector<uint32_t> colours;
    for (size_t i = 0; i < rgb.size(); i += 3) colours.push_back(rgb[i] | rgb[i + 1] << 8 | rgb[i + 2] << 16);
    std::vector<uint32_t> distinct(colours);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    Bytes out(colours.size());
    if (distinct.size() <= 256) {
        for (size_t i = 0; i < colours.size(); ++i)
            out[i] = uint8_t(std::lower_bound(distinct.begin(), distinct.end(), colours[i]) - distinct.begin());
        return out;
    }
    auto cell = [](uint32_t v) { return ((v >> 4) & 0xF) | ((v >> 8) & 0xF0) | ((v >> 12) & 0xF00); };
    std::vector<uint32_t> count(4096, 0);
    for (uint32_t v : colours) ++count[cell(v)];
    std::vector<uint32_t> order(4096);
    for (uint32_t i = 0; i < 4096; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return count[a] > count[b] || (count[a] == count[b] && a < b); });
    std::vector<uint32_t> chosen(order.begin(), order.begin() + 256);
    std::vector<uint8_t> nearest(4096);
    for (uint32_t i = 0; i < 4096; ++i) {
        uint32_t best = 0, bestDistance = ~0u;
        for (uint32_t k = 0; k < 256; ++k) {
            int d0 = int(i & 15) - int(chosen[k] & 15), d1 = int((i >> 4) & 15) - int((chosen[k] >> 4) & 15),
                d2 = int(i >> 8) - int(chosen[k] >> 8);
            uint32_t d = uint32_t(d0 * d0 + d1 * d1 + d2 * d2);
            if (d < bestDistance) bestDistance = d, best = k;
        }
        nearest[i] = uint8_t(best);
    }
    for (size_t i = 0; i < colours.size(); ++i) out[i] = nearest[cell(colours[i])];
    return out;
}

// The colour photographs of python3-skimage, as 24-bit pixels.
inline std::vector<BenchPicture> Photos24() {
    std::vector<BenchPicture> photos;
    const char* const names[] = {"astronaut", "chelsea", "coffee", "motorcycle_left"};
    for (const char* name : names) {
        Picture picture;
        std::string error;
        std::string path = std::string("/usr/lib/python3/dist-packages/skimage/data/") + name + ".png";
        if (!ReadPictureFile(path, &picture, &error) || !ConvertDepth(&picture, 24, &error)) continue;
        photos.push_back({name, picture.width, picture.height, 24, picture.pixels});
    }
    return photos;
}

// count pictures of a class (fewer photographs when fewer are installed),
// width x height where the class is generated.
inline std::vector<BenchPicture> ClassPictures(PictureClass cls, uint32_t depth, uint32_t count, uint32_t w,
                                               uint32_t h) {
    std::vector<BenchPicture> out;
    if (cls == PictureClass::Photo) {
        for (BenchPicture& p : Photos24()) {
            if (out.size() == count) break;
            if (depth == 8) p.pixels = ReduceTo256(p.pixels), p.depth = 8;
            out.push_back(std::move(p));
        }
        return out;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t seed = 101 + i;
        BenchPicture p{std::string(ClassName(cls)) + "-" + std::to_string(i), w, h, depth, {}};
        if (cls == PictureClass::Art || cls == PictureClass::Noise) {
            p.pixels = cls == PictureClass::Art ? ArtPicture(w, h, depth / 8, seed) : NoisePicture(w, h, depth / 8, seed);
        } else {
            Canvas c = cls == PictureClass::Scene     ? ScenePicture(w, h, seed)
                       : cls == PictureClass::Sprites ? SpritesPicture(w, h, seed)
                                                      : ScreenshotPicture(w, h, seed);
            p.pixels = CanvasPixels24(c);
            if (depth == 8) p.pixels = ReduceTo256(p.pixels);
        }
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace bench
