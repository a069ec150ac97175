// The picture module's own steps: AIG streams straight into unpadded rows,
// the colours a picture of a file gets, and thumbnails made in the picture's
// own row and channel order.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "convert/convert.h"
#include "format/format.h"
#include "picture/picture.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"

namespace {

AigHeader HeaderOf(const Bytes& aig) {
    AigHeader header;
    EXPECT_TRUE(ReadAigHeader(aig.data(), aig.size(), &header));
    return header;
}

// Widths 1 to 5 give every padding a BMP row can have at both depths.
TEST(DecodeAigRows, TheBmpRowsWithoutTheirPadding) {
    for (uint32_t depth : {8u, 24u}) {
        for (uint16_t width = 1; width <= 5; ++width) {
            SCOPED_TRACE(std::to_string(depth) + " bits, width " + std::to_string(width));
            const uint16_t height = 3;
            const uint32_t bytesPerPixel = depth / 8;
            Bytes pixels = NoisePixels(width, height, bytesPerPixel, width);
            Bytes aig = depth == 8 ? EncodeAig8(width, height, pixels) : EncodeAig24(width, height, pixels);
            const uint32_t stride = RowStride(width, uint16_t(depth));
            Bytes area(size_t(stride) * height);
            ASSERT_EQ(DecodeMember(depth, aig, area.data(), area.size()), ResultOk);

            AigHeader header = HeaderOf(aig);
            const uint8_t* stream = aig.data() + kAigHeaderBytes;
            const uint32_t streamBytes = uint32_t(aig.size() - kAigHeaderBytes);
            Bytes rows(pixels.size(), 0xA5);
            ASSERT_EQ(DecodeAigRows(header, stream, streamBytes, rows.data(), rows.size()), ResultOk);
            EXPECT_EQ(rows, pixels);
            for (uint32_t y = 0; y < height; ++y)
                EXPECT_TRUE(std::equal(rows.begin() + y * width * bytesPerPixel,
                                       rows.begin() + (y + 1) * width * bytesPerPixel, area.begin() + y * stride));

            // One byte short of the rows: refused before anything is written.
            Bytes shortRows(pixels.size() - 1, 0xA5);
            EXPECT_EQ(DecodeAigRows(header, stream, streamBytes, shortRows.data(), shortRows.size()),
                      ResultBadFormat);
            EXPECT_EQ(shortRows, Bytes(pixels.size() - 1, 0xA5));
            // A stream cut short is an error, not a picture with a black end.
            EXPECT_EQ(DecodeAigRows(header, stream, streamBytes / 2, rows.data(), rows.size()), ResultBadFormat);
        }
    }
}

TEST(ColourFromFile, ChosenThenFoundThenTheGreyRamp) {
    TempDir dir;
    Bytes rid = RidColours(9);
    std::string withPalette = dir.Write("game/cg.rid", rid);
    std::string picturePath = dir.Path() + "/game/pic.aig";
    std::string lonePath = dir.MakeDir("a/b/alone") + "/pic.aig";   // the search stays inside dir
    std::array<uint8_t, 768> chosen;
    for (size_t i = 0; i < chosen.size(); ++i) chosen[i] = uint8_t(255 - i % 251);
    std::array<uint8_t, 768> grey, found;
    for (uint32_t i = 0; i < 768; ++i) grey[i] = uint8_t(i / 3);
    std::copy(rid.begin(), rid.end(), found.begin());

    const struct {
        const char* name;
        uint32_t depth;
        std::string path;
        const std::array<uint8_t, 768>* chosen;
        const std::array<uint8_t, 768>& expected;
    } cases[] = {
        {"chosen colours win over the file's", 8, picturePath, &chosen, chosen},
        {"the RID file beside the picture", 8, picturePath, nullptr, found},
        {"no path: the grey ramp stays", 8, "", nullptr, grey},
        {"depth 24 keeps what it had", 24, picturePath, &chosen, grey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p;
        p.depth = c.depth;
        p.palette = grey;
        ColourFromFile(&p, c.path, c.chosen);
        EXPECT_EQ(p.palette, c.expected);
    }
    // No RID file anywhere above: the module's grey ramp, as a viewer shows it.
    Picture lone;
    lone.depth = 8;
    lone.palette = chosen;
    ColourFromFile(&lone, lonePath, nullptr);
    EXPECT_EQ(lone.palette, grey);
}

// Boxes count from the top row, as the thumbnail is seen, though pictures
// keep the bottom row first; channels stay blue, green, red.
TEST(ScaleToFit, MeansOverBoxesCountedFromTheTop) {
    Picture tall;   // 1 x 3, 24 bits: bottom, middle, top
    tall.width = 1;
    tall.height = 3;
    tall.depth = 24;
    tall.pixels = {201, 2, 10, 100, 4, 20, 0, 8, 40};

    Picture wide;   // 3 x 1, 8 bits through the palette (red, green, blue)
    wide.width = 3;
    wide.height = 1;
    wide.depth = 8;
    wide.pixels = {0, 1, 2};
    const uint8_t colours[9] = {10, 20, 30, 50, 60, 70, 91, 100, 111};
    std::copy(colours, colours + 9, wide.palette.begin());

    Picture small = wide;   // fits: every pixel as it is, through the palette
    Picture cut = tall;     // fewer pixels than the sides claim: black, never read past
    cut.pixels.resize(8);

    const struct {
        const char* name;
        const Picture& picture;
        uint32_t side;
        uint32_t width, height;
        Bytes pixels;
    } cases[] = {
        // Top: the top pixel alone; bottom: the mean of the middle and bottom ones, rounded.
        {"tall", tall, 2, 1, 2, {151, 3, 15, 0, 8, 40}},
        {"wide, paletted", wide, 2, 2, 1, {30, 20, 10, 91, 80, 71}},
        {"fits", small, 128, 3, 1, {30, 20, 10, 70, 60, 50, 111, 100, 91}},
        {"pixels cut short", cut, 2, 1, 2, Bytes(6, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture t = ScaleToFit(c.picture, c.side);
        EXPECT_EQ(t.depth, 24u);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        EXPECT_EQ(t.pixels, c.pixels);
    }
}

}  // namespace
