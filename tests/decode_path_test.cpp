// The decoders' processor paths side by side in one process: the forcing
// hook, and every path the processor has giving the bytes of the plain one
// (results, pixels and the bytes around them) on pictures of every kind.
// Each path also runs the whole suite on its own (decode_paths.cmake).
#include <gtest/gtest.h>

#include <random>

#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"

namespace {

// Puts the selection back as it was, whatever a test forced.
class DecodePaths : public ::testing::Test {
protected:
    void TearDown() override { ForceDecodePath(before); }
    DecodePath before = SelectedDecodePath();
};

TEST_F(DecodePaths, ForcingNeverGoesAboveTheProcessor) {
    for (uint32_t i = 0; i < kDecodePathCount; ++i) {
        DecodePath wanted = DecodePath(i);
        DecodePath got = ForceDecodePath(wanted);
        EXPECT_EQ(got, wanted <= BestDecodePath() ? wanted : BestDecodePath()) << DecodePathName(wanted);
        EXPECT_EQ(SelectedDecodePath(), got);
    }
    EXPECT_STREQ(DecodePathName(DecodePath::Avx512Vbmi), "avx512vbmi");
}

struct Outcome {
    Result result;
    Bytes area;
};

Outcome DecodeOn(DecodePath path, uint32_t depth, const Bytes& member) {
    ForceDecodePath(path);
    uint32_t width = member[8] | member[9] << 8, height = member[10] | member[11] << 8;
    // Poisoned with a tail, so that writes past the area differ too.
    Outcome o{ResultOk, Bytes(size_t(RowStride(uint16_t(width), uint16_t(depth))) * height + 64, 0xCD)};
    o.result = DecodeMember(depth, member, o.area.data(), o.area.size() - 64);
    return o;
}

void ExpectEveryPathAlike(uint32_t depth, const Bytes& member, const std::string& what) {
    Outcome plain = DecodeOn(DecodePath::Plain, depth, member);
    for (uint32_t i = 1; i <= uint32_t(BestDecodePath()); ++i) {
        Outcome o = DecodeOn(DecodePath(i), depth, member);
        ASSERT_EQ(o.result, plain.result) << what << " on " << DecodePathName(DecodePath(i));
        // A failed decode leaves a half-written area that nobody sees.
        if (o.result == ResultOk) {
            ASSERT_EQ(o.area, plain.area) << what << " on " << DecodePathName(DecodePath(i));
        }
    }
}

TEST_F(DecodePaths, EveryPathGivesTheSameBytes) {
    const struct { uint16_t w, h; } sizes[] = {{640, 61}, {333, 20}, {64, 9}, {5, 3}, {1, 1}};
    uint32_t seed = 11;
    for (uint32_t depth : {8u, 24u}) {
        for (const auto& s : sizes) {
            for (int kind = 0; kind < 3; ++kind, ++seed) {
                Bytes pixels = kind == 0 ? ArtPixels(s.w, s.h, depth / 8, seed) : NoisePixels(s.w, s.h, depth / 8, seed);
                if (kind == 2)
                    for (uint8_t& p : pixels) p &= depth == 8 ? 0x0F : 0x03;
                std::string what = std::to_string(depth) + " bits " + std::to_string(s.w) + "x" +
                                   std::to_string(s.h) + " kind " + std::to_string(kind);
                Bytes compact = depth == 8 ? EncodeAig8(s.w, s.h, pixels) : EncodeAig24(s.w, s.h, pixels);
                ExpectEveryPathAlike(depth, compact, what + " compact");
                Bytes random = depth == 8 ? EncodeAig8Random(s.w, s.h, pixels, seed)
                                          : EncodeAig24Random(s.w, s.h, pixels, seed);
                ExpectEveryPathAlike(depth, random, what + " random");
                // Cuts near the end of the stream, where the loops hand over
                // to the checked step.
                for (size_t cut = 1; cut <= 70 && cut < random.size() - 16; cut += 3)
                    ExpectEveryPathAlike(depth, Bytes(random.begin(), random.end() - long(cut)),
                                         what + " cut by " + std::to_string(cut));
            }
        }
    }
}

// Noise is single literals (0x00 and a value) with short repeats between
// them; the vector paths take such stretches several codes at a time. Every
// mix, from a repeat in fifty codes to one in two, with a short literal now
// and then, must decode as the plain path does.
TEST_F(DecodePaths, SingleLiteralsAndShortRepeatsInEveryMix) {
    const uint16_t width = 640, height = 61;
    uint32_t seed = 5;
    int completed = 0;
    for (uint32_t repeatsIn100 : {2u, 6u, 12u, 25u, 50u}) {
        std::mt19937 random(seed++);
        Bytes stream;
        size_t made = 0, pixels = size_t(width) * height;
        while (made < pixels) {
            uint32_t roll = random() % 100;
            size_t left = pixels - made;
            if (roll < repeatsIn100) {
                uint32_t length = 1 + random() % std::min<size_t>(16, left);
                stream.push_back(uint8_t((1 + random() % 15) << 4 | (length - 1)));
                made += length;
            } else if (roll == 99 && left >= 2) {   // a short literal of two
                stream.insert(stream.end(), {0x01, uint8_t(random())});
                made += 2;
            } else {
                stream.insert(stream.end(), {0x00, uint8_t(random())});
                made += 1;
            }
        }
        Bytes member = AigPicture(width, height, 0x08, stream);
        ExpectEveryPathAlike(8, member, std::to_string(repeatsIn100) + " repeats in 100");
        if (DecodeOn(DecodePath::Plain, 8, member).result == ResultOk) ++completed;
        for (size_t cut = 1; cut <= 40; cut += 3)
            ExpectEveryPathAlike(8, Bytes(member.begin(), member.end() - long(cut)),
                                 std::to_string(repeatsIn100) + " repeats in 100, cut by " + std::to_string(cut));
    }
    EXPECT_EQ(completed, 5);
}

}  // namespace
