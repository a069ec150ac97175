// The two AIG stream decoders: small streams with their pixels and the state
// of the recent lists, staging of padded rows, streams that run out, and
// random streams checked against a plain reading of the code tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstring>

#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_decode.h"

namespace {

constexpr uint8_t kPoison = 0xCD;
constexpr size_t kGuardBytes = 32;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes Le32(uint32_t v) {
    Bytes b;
    PutU32(b, v);
    return b;
}

Bytes Repeat(const Bytes& part, size_t times) {
    Bytes b;
    for (size_t i = 0; i < times; ++i) b.insert(b.end(), part.begin(), part.end());
    return b;
}

uint32_t Stride(uint32_t width, uint32_t depth) { return RowStride(width, uint16_t(depth)); }

// What a decode left: its result and the whole pixel area, poisoned before.
struct Decoded {
    Result result;
    Bytes area;
};

Decoded Decode(uint32_t depth, const Bytes& member) {
    uint32_t width = member[8] | member[9] << 8;
    uint32_t height = member[10] | member[11] << 8;
    size_t areaBytes = size_t(Stride(width, depth)) * height;
    Decoded d;
    // Guard bytes after the area show a write past its end.
    d.area.assign(areaBytes + kGuardBytes, kPoison);
    // An exact-size copy, so a read past the member is a read past a heap block.
    std::vector<uint8_t> exact(member.begin(), member.end());
    d.result = DecodeMember(depth, exact, d.area.data(), areaBytes);
    EXPECT_EQ(Bytes(d.area.begin() + long(areaBytes), d.area.end()), Bytes(kGuardBytes, kPoison))
        << "written past the pixel area";
    d.area.resize(areaBytes);
    return d;
}

// Pixels in stream order from a decoded area: the rows without padding.
Bytes Rows(const Bytes& area, uint32_t width, uint32_t height, uint32_t depth) {
    size_t rowBytes = size_t(width) * depth / 8;
    Bytes b(rowBytes * height);
    for (uint32_t y = 0; y < height && rowBytes; ++y)
        std::memcpy(b.data() + y * rowBytes, area.data() + size_t(y) * Stride(width, depth), rowBytes);
    return b;
}

// ---- the plain reading, as slow and direct as the code tables ---------------

// Produces into a packed buffer, then pads rows with zero, as the decoders
// do. written counts the bytes produced before a failure.
struct Reference {
    Result result;
    Bytes area;
    size_t written;
};

Reference Pad(Bytes packed, Result result, size_t written, uint32_t width, uint32_t height,
              uint32_t depth) {
    Reference r{result, Bytes(size_t(Stride(width, depth)) * height, kPoison), written};
    uint32_t rowBytes = width * depth / 8;
    if (result != ResultOk) {
        // Only a direct decode shows its partial output.
        if (Stride(width, depth) == rowBytes) std::copy(packed.begin(), packed.begin() + long(written), r.area.begin());
        else r.written = 0;
        return r;
    }
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = r.area.data() + size_t(y) * Stride(width, depth);
        std::copy_n(packed.begin() + long(size_t(y) * rowBytes), rowBytes, row);
        std::fill(row + rowBytes, row + Stride(width, depth), 0);
    }
    return r;
}

// The shared plain reading, laid out in rows as the decoders leave them.
Reference PlainReading(uint32_t depth, const Bytes& m) {
    ReferenceDecoded r = ReferenceDecode(depth, m.data(), m.size());
    uint32_t width = m[8] | m[9] << 8, height = m[10] | m[11] << 8;
    return Pad(std::move(r.pixels), r.result, r.produced, width, height, depth);
}

// The fast decoder must agree with the plain one: the same result, the same
// area after a success, the same bytes produced before a failure.
void ExpectSameAsReference(uint32_t depth, const Bytes& member) {
    Decoded fast = Decode(depth, member);
    Reference slow = PlainReading(depth, member);
    ASSERT_EQ(fast.result, slow.result);
    if (slow.result == ResultOk) {
        ASSERT_EQ(fast.area, slow.area);
    } else {
        ASSERT_TRUE(std::equal(slow.area.begin(), slow.area.begin() + long(slow.written), fast.area.begin()));
    }
}

// The 8-bit list read back: fifteen repeats of position 14 give its entries
// from the last to the first.
Bytes ReadList8() { return Bytes(15, 0xF0); }
Bytes List8Reversed(std::initializer_list<uint8_t> list) {
    Bytes b(list);
    std::reverse(b.begin(), b.end());
    return b;
}

// ---- 8 bits -----------------------------------------------------------------

// A stream for one depth with the result and pixels it must give.
struct DecodeCase {
    const char* name;
    uint16_t width, height;
    Bytes stream;
    Result expected;
    Bytes pixels;   // stream order, without padding; checked only on success
};

void ExpectCases(uint32_t depth, const DecodeCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const DecodeCase& c = cases[i];
        SCOPED_TRACE(c.name);
        Bytes member = AigPicture(c.width, c.height, uint8_t(depth), c.stream);
        Decoded d = Decode(depth, member);
        ASSERT_EQ(d.result, c.expected);
        if (c.expected == ResultOk) {
            EXPECT_EQ(Rows(d.area, c.width, c.height, depth), c.pixels);
        }
        ExpectSameAsReference(depth, member);
    }
}

TEST(DecodeAig8, CodeFormsAndTheRecentList) {
    const DecodeCase cases[] = {
        {"one short repeat fills a 4x4 with position 0", 4, 4, {0x1F}, ResultOk, Bytes(16, 0)},
        {"repeat of position 14 gives 255 and moves it to the front", 16, 1,
         Cat({{0xF0}, ReadList8()}), ResultOk,
         Cat({{255}, List8Reversed({255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})})},
        {"short literal pushes its value and drops 255", 21, 1, Cat({{0x05, 0x7F}, ReadList8()}),
         ResultOk, Cat({Bytes(6, 0x7F), List8Reversed({0x7F, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})})},
        {"0x0A literal", 11, 1, {0x0A, 0x00, 0x41}, ResultOk, Bytes(11, 0x41)},
        {"0x0A literal, largest length", 266, 1, {0x0A, 0xFF, 0x41}, ResultOk, Bytes(266, 0x41)},
        {"0x0B literal", 300, 1, {0x0B, 33, 0, 0x42}, ResultOk, Bytes(300, 0x42)},
        {"0x0C literal", 700, 100, Cat({{0x0C}, Le32(70000 - 65803), {0x43}}), ResultOk,
         Bytes(70000, 0x43)},
        {"0x0C length wraps to 5", 5, 1, Cat({{0x0C}, Le32(5u - 65803u), {0x44}}), ResultOk,
         Bytes(5, 0x44)},
        {"0x0C length wraps to 0, the list still changes", 15, 1,
         Cat({{0x0C}, Le32(0u - 65803u), {0x45}, ReadList8()}), ResultOk,
         List8Reversed({0x45, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})},
        {"0x0D repeat of position 1 then moves it to the front", 53, 1,
         Cat({{0x0D, 0x01, 0x25}, ReadList8()}), ResultOk,
         Cat({Bytes(38, 1), List8Reversed({1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255})})},
        {"0x0E repeat", 403, 1, {0x0E, 0x07, 0x00, 0xF2}, ResultOk, Bytes(2 + 16 * 7 + 289, 255)},
        {"0x0F repeat", 1063, 77, Cat({{0x0F}, Le32(1000), {0x3A}}), ResultOk,
         Bytes(10 + 16 * 1000 + 65841, 2)},
        {"0x0F length wraps to 3", 3, 1, Cat({{0x0F}, Le32((3u - 65841u) >> 4), {uint8_t(0x90 | ((3u - 65841u) & 15))}}),
         ResultOk, Bytes(3, 8)},
        {"repeat of position 0 leaves the list", 17, 1, Cat({{0x10, 0x10}, ReadList8()}), ResultOk,
         Cat({{0, 0}, List8Reversed({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255})})},
        {"literal equal to an entry is not merged", 16, 1, Cat({{0x00, 0x05}, ReadList8()}), ResultOk,
         Cat({{5}, List8Reversed({5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})})},
        {"a run longer than the pixels left ends the picture", 2, 2, {0x0A, 0xFF, 0x41, 0xEE}, ResultOk,
         Bytes(4, 0x41)},
        {"bytes after the picture are ignored", 1, 1, {0x00, 0x09, 0x0F}, ResultOk, {9}},
        {"width 0 reads no stream", 0, 5, {}, ResultOk, {}},
        {"height 0 reads no stream", 8, 0, {}, ResultOk, {}},
        {"height 0 with a padded width reads no stream", 3, 0, {}, ResultOk, {}},
        {"empty stream", 1, 1, {}, ResultBadFormat, {}},
        {"stream ends between runs", 4, 1, {0x12}, ResultBadFormat, {}},
        {"value missing after a short literal", 4, 1, {0x03}, ResultBadFormat, {}},
        {"0x0A cut after its count", 20, 1, {0x0A, 0x00}, ResultBadFormat, {}},
        {"0x0B cut inside its count", 300, 1, {0x0B, 0x01}, ResultBadFormat, {}},
        {"0x0C cut before its value", 1000, 70, {0x0C, 0, 0, 0, 0}, ResultBadFormat, {}},
        {"0x0D cut before t", 20, 1, {0x0D, 0x00}, ResultBadFormat, {}},
        {"0x0E cut inside g", 300, 1, {0x0E, 0x00}, ResultBadFormat, {}},
        {"0x0F cut before t", 1000, 70, {0x0F, 0, 0, 0, 0}, ResultBadFormat, {}},
        {"long repeat naming position -1", 20, 1, {0x0D, 0x00, 0x05}, ResultBadFormat, {}},
        {"0x0F naming position -1", 20, 1, {0x0F, 0, 0, 0, 0, 0x0F}, ResultBadFormat, {}},
    };
    ExpectCases(8, cases, std::size(cases));
}

TEST(DecodeAig8, PaddedWidthsGoThroughStaging) {
    // 3x2, stride 4: rows at 0 and 4, padding bytes 3 and 7 written as zero.
    Decoded d = Decode(8, AigPicture(3, 2, 8, {0x02, 0x61, 0x21, 0x00, 0x62}));
    ASSERT_EQ(d.result, ResultOk);
    EXPECT_EQ(d.area, (Bytes{0x61, 0x61, 0x61, 0, 0x00, 0x00, 0x62, 0}));

    // A stream that runs out leaves a staged area untouched.
    d = Decode(8, AigPicture(3, 2, 8, {0x02, 0x61, 0x0A}));
    EXPECT_EQ(d.result, ResultBadFormat);
    EXPECT_EQ(d.area, Bytes(8, kPoison));

    // A direct one keeps the runs it finished.
    d = Decode(8, AigPicture(4, 2, 8, {0x03, 0x61, 0x0A}));
    EXPECT_EQ(d.result, ResultBadFormat);
    EXPECT_EQ(Bytes(d.area.begin(), d.area.begin() + 4), Bytes(4, 0x61));
}

// ---- 24 bits ----------------------------------------------------------------

// The 24-bit list read back: 128 references to index 127 (count 1) give its
// entries from the last to the first.
Bytes ReadList24() { return Repeat({0x80, 0xFF}, 128); }
// The list's pixels, front first, the rest black, read back last to first.
Bytes List24Reversed(const std::vector<Bytes>& front) {
    std::vector<Bytes> list(128, Bytes(3, 0));
    std::copy(front.begin(), front.end(), list.begin());
    std::reverse(list.begin(), list.end());
    Bytes b;
    for (const Bytes& p : list) b.insert(b.end(), p.begin(), p.end());
    return b;
}

const Bytes kA = {0x10, 0x20, 0x30}, kB = {0x40, 0x50, 0x60}, kC = {0x70, 0x80, 0x90};

TEST(DecodeAig24, CodeFormsAndTheRecentList) {
    // Three pixels entered, newest first: C, B, A at 0, 1, 2.
    const Bytes threeIn = Cat({{0x01, 0x03}, kA, kB, kC});
    const DecodeCase cases[] = {
        {"short literal, then it leads the list", 131, 1, Cat({{0x03}, kA, ReadList24()}), ResultOk,
         Cat({Repeat(kA, 3), List24Reversed({kA})})},
        {"reference into the black list", 1, 1, {0xA0}, ResultOk, {0, 0, 0}},
        {"group of two, the second ends up first", 130, 1, Cat({{0x01, 0x02}, kA, kB, ReadList24()}),
         ResultOk, Cat({kA, kB, List24Reversed({kB, kA})})},
        {"empty group writes nothing", 1, 1, Cat({{0x01, 0x00, 0x02}, kA}), ResultOk, kA},
        {"0x00 literal", 300, 1, Cat({{0x00}, Le32(300), kB}), ResultOk, Repeat(kB, 300)},
        {"0x00 of length 0 still enters the list", 128, 1, Cat({{0x00}, Le32(0), kB, ReadList24()}),
         ResultOk, List24Reversed({kB})},
        {"0x81 0x85: index 5, count 3", 9, 1, Cat({{0x01, 0x06}, kA, kB, kC, kA, kB, kC, {0x81, 0x85}}),
         ResultOk, Cat({kA, kB, kC, kA, kB, kC, kA, kA, kA})},
        {"0xC2 and 0xE1: counts 2 and 3, moving to the front", 136, 1,
         Cat({threeIn, {0xC2, 0xE1}, ReadList24()}), ResultOk,
         Cat({kA, kB, kC, kA, kA, kC, kC, kC, List24Reversed({kC, kA, kB})})},
        {"0x80 with a 4-byte count", 1003, 1, Cat({threeIn, {0x80, 0x01}, Le32(1000)}), ResultOk,
         Cat({kA, kB, kC, Repeat(kB, 1000)})},
        {"0x80 count 0 moves to the front only", 131, 1, Cat({threeIn, {0x80, 0x02}, Le32(0), ReadList24()}),
         ResultOk, Cat({kA, kB, kC, List24Reversed({kA, kC, kB})})},
        {"0x9F 0xFF: count 63 from index 127", 63, 1, {0x9F, 0xFF}, ResultOk, Bytes(189, 0)},
        {"a literal equal to an entry is not merged", 7, 1, Cat({{0x02}, kA, {0x02}, kA, {0x81, 0x81}}),
         ResultOk, Cat({kA, kA, kA, kA, kA, kA, kA})},
        {"the 129th literal drops the first", 131, 1,
         Cat({{0x01, 0x80}, kA, Repeat(kB, 127), {0x02}, kC, {0x80, 0xFF}}), ResultOk,
         Cat({kA, Repeat(kB, 127), kC, kC, kB})},
        {"a count larger than the pixels left ends the picture", 2, 2, Cat({{0x7F}, kC, {0x55}}), ResultOk,
         Repeat(kC, 4)},
        {"group pixels after the last one are still read", 2, 2, Cat({{0x01, 0x05}, kA, kB, kC, kA, kB}),
         ResultOk, Cat({kA, kB, kC, kA})},
        {"a group cut after the picture is complete", 2, 2, Cat({{0x01, 0x05}, kA, kB, kC, kA}),
         ResultBadFormat, {}},
        {"a group cut inside a pixel", 4, 1, Cat({{0x01, 0x02}, kA, {1, 2}}), ResultBadFormat, {}},
        {"height 0 reads no stream", 4, 0, {}, ResultOk, {}},
        {"height 0 with a padded width reads no stream", 5, 0, {}, ResultOk, {}},
        {"width 0 reads no stream", 0, 9, {}, ResultOk, {}},
        {"empty stream", 1, 1, {}, ResultBadFormat, {}},
        {"stream ends between runs", 2, 1, {0xA0}, ResultBadFormat, {}},
        {"0x80 without d", 1, 1, {0x80}, ResultBadFormat, {}},
        {"0x80 cut inside its count", 1, 1, {0x80, 0x03, 1, 0, 0}, ResultBadFormat, {}},
        {"0x00 cut inside its count", 1, 1, {0x00, 1, 0}, ResultBadFormat, {}},
        {"0x00 cut inside its pixel", 1, 1, {0x00, 1, 0, 0, 0, 9, 9}, ResultBadFormat, {}},
        {"0x02 cut inside its pixel", 2, 1, {0x02, 9, 9}, ResultBadFormat, {}},
        {"0x01 without k", 1, 1, {0x01}, ResultBadFormat, {}},
    };
    ExpectCases(24, cases, std::size(cases));
}

TEST(DecodeAig24, TheListSurvivesLongRunsOfLiterals) {
    // Far more literals than the list holds, all different, in groups and
    // single codes, then the whole list read back: the 128 most recent,
    // oldest first.
    for (uint32_t literals : {1024u, 1025u, 1100u, 1275u, 2300u}) {
        SCOPED_TRACE(std::to_string(literals) + " literals");
        Bytes stream, pixels;
        for (uint32_t i = 0; i < literals; ++i) {
            Bytes p = {uint8_t(i), uint8_t(i >> 8), 0x77};
            if (i >= 2200) {
                stream.push_back(0x02);   // two pixels each, from here on
                pixels.insert(pixels.end(), p.begin(), p.end());
            } else if (i % 255 == 0) {
                stream.insert(stream.end(), {0x01, uint8_t(std::min(255u, std::min(literals, 2200u) - i))});
            }
            stream.insert(stream.end(), p.begin(), p.end());
            pixels.insert(pixels.end(), p.begin(), p.end());
        }
        Bytes expected = pixels;
        for (uint32_t i = literals - 128; i < literals; ++i)
            expected.insert(expected.end(), {uint8_t(i), uint8_t(i >> 8), 0x77});
        stream = Cat({stream, ReadList24()});
        uint16_t width = uint16_t(expected.size() / 3);
        Decoded d = Decode(24, AigPicture(width, 1, 24, stream));
        ASSERT_EQ(d.result, ResultOk);
        EXPECT_EQ(Rows(d.area, width, 1, 24), expected);
    }
}

TEST(DecodeAig24, PaddedWidthsGoThroughStaging) {
    // 5x1, stride 16: byte 15 is padding, written as zero.
    Decoded d = Decode(24, AigPicture(5, 1, 24, Cat({{0x05}, kA})));
    ASSERT_EQ(d.result, ResultOk);
    EXPECT_EQ(d.area, Cat({Repeat(kA, 5), {0}}));

    // 3x2, stride 12: the second row starts at 12.
    d = Decode(24, AigPicture(3, 2, 24, Cat({{0x03}, kA, {0x03}, kB})));
    ASSERT_EQ(d.result, ResultOk);
    EXPECT_EQ(d.area, Cat({Repeat(kA, 3), {0, 0, 0}, Repeat(kB, 3), {0, 0, 0}}));

    d = Decode(24, AigPicture(3, 2, 24, Cat({{0x03}, kA})));
    EXPECT_EQ(d.result, ResultBadFormat);
    EXPECT_EQ(d.area, Bytes(24, kPoison));
}

TEST(DecodeAig24, StagingTooLargeFor32BitsIsRefused) {
    // 65,535 x 21,846 x 3 bytes has no 32-bit size; nothing may be touched.
    uint8_t area[16];
    std::memset(area, kPoison, sizeof area);
    Bytes member = AigPicture(65535, 21846, 24, {0xA0});
    EXPECT_EQ(DecodeMember(24, member, area, sizeof area), ResultNoMemory);
    EXPECT_EQ(Bytes(area, area + 16), Bytes(16, kPoison));
}

TEST(DecodeAig, MemberShorterThanItsHeader) {
    uint8_t area[4] = {};
    Bytes member = AigPicture(1, 1, 8);
    member.resize(12);
    AigHeader header;
    EXPECT_FALSE(ReadAigHeader(member.data(), member.size(), &header));
    EXPECT_EQ(DecodeMember(8, member, area, sizeof area), ResultBadFormat);
    EXPECT_EQ(DecodeMember(24, member, area, sizeof area), ResultBadFormat);
}

// The capacity is checked once, before anything: an area one byte short of
// the rows the header names is refused untouched, whatever the stream.
TEST(DecodeAig, AreaSmallerThanThePictureIsRefusedUntouched) {
    struct Case { uint32_t depth; uint16_t width; uint16_t height; };
    const Case cases[] = {{8, 4, 2}, {8, 3, 2}, {24, 4, 2}, {24, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " bits, " + std::to_string(c.width) + " wide");
        Bytes member = AigPicture(c.width, c.height, uint8_t(c.depth), {c.depth == 8 ? uint8_t(0x1F) : uint8_t(0x80), 0x00, 0x10, 0, 0, 0});
        size_t needed = size_t(Stride(c.width, c.depth)) * c.height;
        Bytes area(needed, kPoison);
        EXPECT_EQ(DecodeMember(c.depth, member, area.data(), needed - 1), ResultBadFormat);
        EXPECT_EQ(area, Bytes(needed, kPoison));
        EXPECT_EQ(DecodeMember(c.depth, member, area.data(), needed), ResultOk);
    }
}

// ---- random pictures and streams ---------------------------------------------

TEST(DecodeAig, RandomStreamsRoundTrip) {
    const uint16_t widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 64, 100, 257};
    const uint16_t heights[] = {1, 2, 3, 7, 20};
    uint32_t seed = 1;
    for (uint32_t depth : {8u, 24u}) {
        for (uint16_t w : widths) {
            for (uint16_t h : heights) {
                for (int kind = 0; kind < 2; ++kind, ++seed) {
                    SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(w) + "x" +
                                 std::to_string(h) + (kind ? " noise" : " art") + ", seed " +
                                 std::to_string(seed));
                    Bytes pixels = kind ? NoisePixels(w, h, depth / 8, seed) : ArtPixels(w, h, depth / 8, seed);
                    // Noise in few values, so that the lists are hit too.
                    if (kind && depth == 8)
                        for (uint8_t& p : pixels) p &= 0x0F;
                    Bytes member = depth == 8 ? EncodeAig8Random(w, h, pixels, seed)
                                              : EncodeAig24Random(w, h, pixels, seed);
                    Decoded d = Decode(depth, member);
                    ASSERT_EQ(d.result, ResultOk);
                    ASSERT_EQ(Rows(d.area, w, h, depth), pixels);
                    ExpectSameAsReference(depth, member);
                    Bytes compact = depth == 8 ? EncodeAig8(w, h, pixels) : EncodeAig24(w, h, pixels);
                    d = Decode(depth, compact);
                    ASSERT_EQ(d.result, ResultOk);
                    ASSERT_EQ(Rows(d.area, w, h, depth), pixels);
                }
            }
        }
    }
}

TEST(DecodeAig, LongRunsAndLargePictures) {
    // Runs far longer than a row, through every long form, on a padded width.
    for (uint32_t depth : {8u, 24u}) {
        Bytes pixels = ArtPixels(1001, 300, depth / 8, 77);
        std::fill(pixels.begin(), pixels.begin() + long(pixels.size() / 2), 0x3C);
        Bytes member = depth == 8 ? EncodeAig8Random(1001, 300, pixels, 5) : EncodeAig24Random(1001, 300, pixels, 5);
        Decoded d = Decode(depth, member);
        ASSERT_EQ(d.result, ResultOk);
        ASSERT_EQ(Rows(d.area, 1001, 300, depth), pixels);
    }
}

TEST(DecodeAig, NoiseAsACarefulEncoderWritesIt) {
    // Long chains of single literals broken by short repeats, the shape the
    // decoders take shortcuts for: checked against the plain reading.
    for (uint32_t depth : {8u, 24u}) {
        for (uint16_t w : {640, 333}) {
            SCOPED_TRACE(std::to_string(depth) + " bits, width " + std::to_string(w));
            Bytes pixels = NoisePixels(w, 97, depth / 8, w);
            Bytes member = depth == 8 ? EncodeAig8(w, 97, pixels) : EncodeAig24(w, 97, pixels);
            Decoded d = Decode(depth, member);
            ASSERT_EQ(d.result, ResultOk);
            ASSERT_EQ(Rows(d.area, w, 97, depth), pixels);
            ExpectSameAsReference(depth, member);
        }
    }
}

TEST(DecodeAig, EveryCutOfAStreamFails) {
    for (uint32_t depth : {8u, 24u}) {
        for (uint16_t w : {5, 8}) {
            SCOPED_TRACE(std::to_string(depth) + " bits, width " + std::to_string(w));
            Bytes pixels = ArtPixels(w, 6, depth / 8, 3);
            Bytes member = depth == 8 ? EncodeAig8(w, 6, pixels) : EncodeAig24(w, 6, pixels);
            for (size_t cut = 16; cut < member.size(); ++cut) {
                Bytes part(member.begin(), member.begin() + long(cut));
                ASSERT_EQ(Decode(depth, part).result, ResultBadFormat) << "cut at " << cut;
            }
        }
    }
}

TEST(DecodeAig, RandomBytesDecodeAsThePlainReadingSays) {
    // Streams of random bytes, biased to the short codes so that many of them
    // get far: result and output must agree with the plain reading.
    TestRandom random(2024);
    int completed = 0;
    for (int i = 0; i < 4000; ++i) {
        uint32_t depth = i % 2 ? 24 : 8;
        uint16_t w = uint16_t(random.Below(13)), h = uint16_t(random.Below(6));
        Bytes stream = RandomShortCodeStream(random, depth, 80);
        SCOPED_TRACE("case " + std::to_string(i));
        Bytes member = AigPicture(w, h, uint8_t(depth), stream);
        ExpectSameAsReference(depth, member);
        if (Decode(depth, member).result == ResultOk && w * h > 0) ++completed;
    }
    // Enough of them must complete a picture for the comparison to mean much.
    EXPECT_GT(completed, 1000);
}

}  // namespace
