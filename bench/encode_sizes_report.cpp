// How large our AIG pictures are: for a few kinds of generated picture at
// both depths, the compressed AIG file against the same picture as PNG (at
// libpng's default compression) and as an uncompressed AIG, and how long the
// encoder took. A plain program; run by scripts/bench.sh, never by the tests.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "writer/writer.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

enum class Kind { FlatArt, Gradient, SoftPhoto, Noise };

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::FlatArt: return "flat-colour art";
    case Kind::Gradient: return "gradient";
    case Kind::SoftPhoto: return "gradient + light noise";
    case Kind::Noise: return "noise";
    }
    return "";
}

// One channel value (or colour index) at x, y.
uint32_t Sample(Kind kind, uint32_t x, uint32_t y, uint32_t channel, std::mt19937& rng) {
    switch (kind) {
    case Kind::FlatArt: {
        // A sky, a sun, hills and a house in a dozen flat colours.
        static const uint8_t colours[6][3] = {{200, 140, 60}, {40, 200, 250}, {30, 150, 40},
                                              {20, 90, 30},   {50, 50, 160},  {230, 230, 230}};
        int c = 0;
        double dx = double(x) - 500, dy = double(y) - 380;
        if (dx * dx + dy * dy < 50 * 50) c = 1;
        if (y < 120 + 40 * std::sin(x / 60.0)) c = 2;
        if (y < 60 + 20 * std::sin(x / 25.0 + 1)) c = 3;
        if (x > 150 && x < 300 && y > 100 && y < 220) c = ((x / 30 + y / 30) % 2) ? 4 : 5;
        return colours[c][channel];
    }
    case Kind::Gradient: return (x * 255 / kWidth * (channel + 1) + y * 255 / kHeight) / (channel + 2);
    case Kind::SoftPhoto: {
        int v = int((x * 255 / kWidth * (channel + 1) + y * 255 / kHeight) / (channel + 2));
        v += int(rng() % 7) - 3;
        return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    case Kind::Noise: return rng() & 255;
    }
    return 0;
}

Picture Make(Kind kind, uint32_t depth) {
    Picture p;
    p.width = kWidth;
    p.height = kHeight;
    p.depth = depth;
    std::mt19937 rng(1234);
    uint32_t channels = depth / 8;
    p.pixels.reserve(size_t(kWidth) * kHeight * channels);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                // Colour indices of an 8-bit picture: the blue channel's value
                // for the same scene, shown with a grey palette.
                uint32_t v = Sample(kind, x, y, depth == 8 ? 2 : c, rng);
                p.pixels.push_back(uint8_t(v));
            }
    if (depth == 8) {
        p.paletteCount = 256;
        for (int i = 0; i < 768; ++i) p.palette[i] = uint8_t(i / 3);
    }
    return p;
}

}  // namespace

int main() {
    std::printf("Pictures of %u x %u pixels. Sizes in bytes; ratios against PNG.\n\n", kWidth, kHeight);
    std::printf("| %-24s | %5s | %10s | %10s | %10s | %8s | %9s |\n", "picture", "bits", "AIG",
                "PNG", "raw AIG", "AIG/PNG", "encode ms");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(26, '-').c_str(), std::string(7, '-').c_str(),
                std::string(12, '-').c_str(), std::string(12, '-').c_str(), std::string(12, '-').c_str(),
                std::string(10, '-').c_str(), std::string(11, '-').c_str());
    for (uint32_t depth : {8u, 24u}) {
        for (Kind kind : {Kind::FlatArt, Kind::Gradient, Kind::SoftPhoto, Kind::Noise}) {
            Picture p = Make(kind, depth);
            std::vector<uint8_t> aig, raw, png;
            std::string error;
            auto start = std::chrono::steady_clock::now();
            bool ok = EncodeAig(p, true, &aig, &error);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            ok = ok && EncodeAig(p, false, &raw, &error) && EncodePng(p, &png, &error);
            if (!ok) {
                std::fprintf(stderr, "encode_sizes_report: %s\n", error.c_str());
                return 1;
            }
            std::printf("| %-24s | %5u | %10zu | %10zu | %10zu | %8.2f | %9.1f |\n", KindName(kind), depth,
                        aig.size(), png.size(), raw.size(), double(aig.size()) / double(png.size()), ms);
        }
    }
    return 0;
}
