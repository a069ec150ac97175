// What the benchmarks share: pictures of two kinds of content, encoded by the
// writer's AIG encoder and its PNG encoder (libpng at its default settings)
// for comparison, and the interleaving loop. Machines are noisy, so every figure that matters is a
// ratio of two sides timed alternately, repetition by repetition, in one
// process, and reported as the median of the per-repetition ratios.
#pragma once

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

#include "writer/writer.h"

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

// The pixels as a picture: depth 8 with a grey palette, as the decode
// benchmark's RID file and PNG show them.
inline Picture PictureOf(uint32_t depth, uint32_t width, uint32_t height, const Bytes& pixels) {
    Picture p;
    p.width = width;
    p.height = height;
    p.depth = depth;
    p.pixels = pixels;
    if (depth == 8) {
        p.paletteCount = 256;
        for (int i = 0; i < 768; ++i) p.palette[i] = uint8_t(i / 3);
    }
    return p;
}

// The compressed AIG member the benchmarks decode, from the writer's encoder.
inline Bytes EncodeForBench(const Picture& picture) {
    Bytes out;
    std::string error;
    if (!EncodeAig(picture, true, &out, &error)) Fail("AIG encoding: " + error);
    return out;
}

// The same picture as PNG, from the writer's PNG encoder (libpng's defaults).
inline Bytes PngForBench(const Picture& picture) {
    Bytes out;
    std::string error;
    if (!EncodePng(picture, &out, &error)) Fail("PNG encoding: " + error);
    return out;
}

}  // namespace bench
