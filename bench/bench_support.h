// What the benchmarks share: pictures of two kinds of content, a greedy AIG
// encoder for them, libpng at its default settings for comparison, and the
// interleaving loop. Machines are noisy, so every figure that matters is a
// ratio of two sides timed alternately, repetition by repetition, in one
// process, and reported as the median of the per-repetition ratios.
#pragma once

#include <png.h>

#ifndef MORVU_BENCH_WRITER
#define MORVU_BENCH_WRITER 0
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if MORVU_BENCH_WRITER
#include "writer/writer.h"
#endif

namespace bench {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "benchmark setup failed: %s\n", what.c_str());
    std::exit(1);
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times each side once per repetition, in turn, and returns the seconds of
// every repetition per side.
inline std::vector<std::vector<double>> Interleave(int repetitions,
                                                   const std::vector<std::function<void()>>& sides) {
    std::vector<std::vector<double>> seconds(sides.size());
    for (const auto& side : sides) side();   // warm caches and page tables once
    for (int r = 0; r < repetitions; ++r) {
        for (size_t s = 0; s < sides.size(); ++s) {
            auto start = Clock::now();
            sides[s]();
            seconds[s].push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    return seconds;
}

inline double MedianRatio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
    return Median(r);
}

// Pixels in stream order, 1 or 3 bytes each.
enum class Content { Art, Noise };

// Every byte random.
inline Bytes NoisePicture(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes p(size_t(width) * height * bytesPerPixel);
    for (size_t i = 0; i < p.size(); i += 4) {
        uint32_t v = random();
        for (size_t k = 0; k < 4 && i + k < p.size(); ++k) p[i + k] = uint8_t(v >> (8 * k));
    }
    return p;
}

// Drawn art: flat areas of a few dozen colours, gradients in steps, dark
// outlines of one or two pixels, and rows that repeat the one above. Runs
// average about eight pixels.
inline Bytes ArtPicture(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t seed) {
    std::mt19937 random(seed);
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    std::vector<uint32_t> colours(32);
    for (uint32_t& c : colours) c = bytesPerPixel == 1 ? below(256) : random() & 0xFFFFFF;
    const uint32_t outline = bytesPerPixel == 1 ? 0 : 0x101010;

    std::vector<uint32_t> row(width), above(width);
    Bytes p;
    p.reserve(size_t(width) * height * bytesPerPixel);
    std::vector<uint32_t> recent = {colours[0], colours[1], colours[2]};
    for (uint32_t y = 0; y < height; ++y) {
        if (y > 0 && below(3) == 0) {
            row = above;   // a row like the one above
        } else {
            uint32_t x = 0;
            while (x < width) {
                uint32_t kind = below(100);
                if (kind < 12) {   // outline
                    uint32_t n = 1 + below(2);
                    for (uint32_t i = 0; i < n && x < width; ++i) row[x++] = outline;
                } else if (kind < 24) {   // gradient in steps of a few pixels
                    uint32_t c = colours[below(32)];
                    uint32_t steps = 2 + below(6);
                    for (uint32_t s = 0; s < steps && x < width; ++s) {
                        uint32_t n = 3 + below(6);
                        for (uint32_t i = 0; i < n && x < width; ++i) row[x++] = c;
                        c = bytesPerPixel == 1 ? (c + 1) & 0xFF : (c + 0x030201) & 0xFFFFFF;
                    }
                } else {   // flat area, usually in a colour used shortly before
                    uint32_t c = below(3) ? recent[below(uint32_t(recent.size()))] : colours[below(32)];
                    uint32_t n = 2 + below(8) + (below(4) == 0 ? below(24) : 0);
                    for (uint32_t i = 0; i < n && x < width; ++i) row[x++] = c;
                    recent.insert(recent.begin(), c);
                    if (recent.size() > 6) recent.pop_back();
                }
            }
        }
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t k = 0; k < bytesPerPixel; ++k) p.push_back(uint8_t(row[x] >> (8 * k)));
        above.swap(row);
        row = above;
    }
    return p;
}

inline Bytes MakePicture(Content content, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    return content == Content::Art ? ArtPicture(width, height, bytesPerPixel, 7)
                                   : NoisePicture(width, height, bytesPerPixel, 11);
}

// Runs per pixel, to show what the content is like.
inline double AverageRun(const Bytes& p, uint32_t bytesPerPixel) {
    size_t runs = 0, pixels = p.size() / bytesPerPixel;
    for (size_t i = 0; i < pixels; ++i)
        if (i == 0 || std::memcmp(&p[i * bytesPerPixel], &p[(i - 1) * bytesPerPixel], bytesPerPixel) != 0)
            ++runs;
    return runs ? double(pixels) / double(runs) : 0;
}

inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline Bytes AigHeader(uint32_t width, uint32_t height, uint8_t depthCode) {
    Bytes b = {'G', 'C', 'm', 'p', 'S', 'H', '0', 0, uint8_t(width), uint8_t(width >> 8),
               uint8_t(height), uint8_t(height >> 8), depthCode, 0, 0, 0};
    return b;
}

// Greedy 8-bit encoder: each run repeats an entry of the recent list when its
// value is there, otherwise it is a literal of the shortest form.
inline Bytes EncodeAig8(uint32_t width, uint32_t height, const Bytes& pixels) {
    Bytes out = AigHeader(width, height, 8);
    uint8_t list[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255};
    size_t i = 0, n = pixels.size();
    while (i < n) {
        uint8_t v = pixels[i];
        size_t j = i + 1;
        while (j < n && pixels[j] == v) ++j;
        uint32_t left = uint32_t(j - i);
        i = j;
        while (left > 0) {
            int p = -1;
            for (int k = 0; k < 15; ++k)
                if (list[k] == v) {
                    p = k;
                    break;
                }
            uint32_t len;
            if (p >= 0) {
                uint8_t hi = uint8_t((p + 1) << 4);
                if (left <= 16) {
                    len = left;
                    out.push_back(uint8_t(hi | (len - 1)));
                } else if (left <= 4112) {
                    len = left;
                    uint32_t rest = len - 17;
                    out.insert(out.end(), {0x0D, uint8_t(rest >> 4), uint8_t(hi | (rest & 15))});
                } else {
                    len = std::min<uint32_t>(left, 1048864);
                    uint32_t rest = len - 289;
                    out.insert(out.end(), {0x0E, uint8_t(rest >> 4), uint8_t(rest >> 12), uint8_t(hi | (rest & 15))});
                }
                std::memmove(list + 1, list, size_t(p));
                list[0] = v;
            } else {
                if (left <= 10) {
                    len = left;
                    out.insert(out.end(), {uint8_t(len - 1), v});
                } else if (left <= 266) {
                    len = left;
                    out.insert(out.end(), {0x0A, uint8_t(len - 11), v});
                } else {
                    len = std::min<uint32_t>(left, 65802);
                    uint32_t rest = len - 267;
                    out.insert(out.end(), {0x0B, uint8_t(rest), uint8_t(rest >> 8), v});
                }
                std::memmove(list + 1, list, 14);
                list[0] = v;
            }
            left -= len;
        }
    }
    return out;
}

// Greedy 24-bit encoder: a run of a pixel in the recent list is a reference
// (one byte up to three pixels from the first 32 entries, else two bytes, or
// six with a 4-byte count); a run of a new pixel is a literal run, and new
// single pixels are gathered into groups of up to 255.
inline Bytes EncodeAig24(uint32_t width, uint32_t height, const Bytes& pixels) {
    Bytes out = AigHeader(width, height, 24);
    uint32_t list[128] = {};
    Bytes group;
    uint32_t groupCount = 0;
    auto flush = [&] {
        if (!groupCount) return;
        out.push_back(0x01);
        out.push_back(uint8_t(groupCount));
        out.insert(out.end(), group.begin(), group.end());
        group.clear();
        groupCount = 0;
    };
    auto enter = [&](uint32_t px) {
        std::memmove(list + 1, list, 127 * sizeof list[0]);
        list[0] = px;
    };
    size_t count = pixels.size() / 3, i = 0;
    auto at = [&](size_t k) { return uint32_t(pixels[3 * k] | pixels[3 * k + 1] << 8 | pixels[3 * k + 2] << 16); };
    while (i < count) {
        uint32_t px = at(i);
        size_t j = i + 1;
        while (j < count && at(j) == px) ++j;
        uint32_t len = uint32_t(j - i);
        i = j;
        int index = -1;
        for (int k = 0; k < 128; ++k)
            if (list[k] == px) {
                index = k;
                break;
            }
        const uint8_t b0 = uint8_t(px), b1 = uint8_t(px >> 8), b2 = uint8_t(px >> 16);
        if (index >= 0) {
            flush();
            if (index < 32 && len <= 3) {
                out.push_back(uint8_t(((4 + len) << 5) | index));
            } else if (len <= 63) {
                out.push_back(uint8_t(0x80 | (len >> 1)));
                out.push_back(uint8_t(((len & 1) << 7) | index));
            } else {
                out.insert(out.end(), {0x80, uint8_t(index)});
                Put32(out, len);
            }
            std::memmove(list + 1, list, size_t(index) * sizeof list[0]);
            list[0] = px;
        } else if (len == 1) {
            group.insert(group.end(), {b0, b1, b2});
            if (++groupCount == 255) flush();
            enter(px);
        } else {
            flush();
            if (len <= 127) {
                out.insert(out.end(), {uint8_t(len), b0, b1, b2});
            } else {
                out.push_back(0x00);
                Put32(out, len);
                out.insert(out.end(), {b0, b1, b2});
            }
            enter(px);
        }
    }
    flush();
    return out;
}

// libpng at its default settings: paletted for 8 bits (a grey palette), RGB
// for 24.
inline Bytes EncodePng(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const Bytes& pixels) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(pixels.data() + size_t(y) * width * bytesPerPixel);
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = png_color{uint8_t(i), uint8_t(i), uint8_t(i)};
    if (setjmp(png_jmpbuf(png))) Fail("PNG encoding");
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, width, height, 8, bytesPerPixel == 1 ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (bytesPerPixel == 1) png_set_PLTE(png, info, palette.data(), 256);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// png_read from memory into rows that the caller keeps.
struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

inline bool DecodePng(const Bytes& file, png_bytep* rows) {
    PngSource source{file.data(), file.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t n) {
        auto* s = static_cast<PngSource*>(png_get_io_ptr(p));
        if (n > s->size - s->pos) png_error(p, "truncated");
        std::memcpy(out, s->data + s->pos, n);
        s->pos += n;
    });
    png_read_info(png, info);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The stream a benchmark decodes: the writer's encoder when it is built,
// else the greedy one above.
inline const char* EncoderName() { return MORVU_BENCH_WRITER ? "writer encoder" : "greedy encoder"; }

inline Bytes EncodeForBench(uint32_t depth, uint32_t width, uint32_t height, const Bytes& pixels) {
#if MORVU_BENCH_WRITER
    Bytes out = AigHeader(width, height, uint8_t(depth));
    size_t count = size_t(width) * height;
    if (depth == 8)
        EncodeAig8Stream(pixels.data(), count, &out);
    else
        EncodeAig24Stream(pixels.data(), count, &out);
    return out;
#else
    return depth == 8 ? EncodeAig8(width, height, pixels) : EncodeAig24(width, height, pixels);
#endif
}

}  // namespace bench
