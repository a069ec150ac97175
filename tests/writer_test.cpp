// The writers: AIG pictures read back by the module's own GetFile, the codes
// the encoder picks, its size against a plain greedy encoder, the BMP and PNG
// readers, and NSC and FGF archives listed through the exports.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "host/morvu.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"
#include "writer/writer.h"

namespace {

// Each value steers one branch of MakePicture and gives the encoder a different shape of input:
// Flat is a single run over the whole picture, Gradient has no two equal pixels side by side in a
// row, Noise has runs only by chance, and Art has runs of five pixels or so in at most six
// colours.
enum class Kind { Flat, Gradient, Noise, Art };

// Pictures with the content the encoder meets: one colour, smooth ramps,
// noise, and flat shapes in a few colours with long runs.
Picture MakePicture(uint32_t width, uint32_t height, uint32_t depth, Kind kind, uint32_t seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.depth = depth;
    size_t bpp = depth / 8;
    // Rows lie one after another without padding, so the size is width times height times bytes
    // per pixel, and a width of 0 gives an empty vector. The cast comes first so that the product
    // is formed in size_t and not in 32 bits.
    p.pixels.resize(size_t(width) * height * bpp);
    // The engine's sequence is fixed by the standard, so equal arguments give equal pictures on
    // every platform and a failing case can be built again from its trace and seed.
    std::mt19937 rng(seed);
    uint8_t shapeColours[6][3];
    // These 18 draws happen for all kinds, not only Art. Noise therefore starts at the nineteenth
    // number of the sequence, and moving this loop into the Art branch would change the noise
    // pictures.
    for (auto& c : shapeColours)
        for (uint8_t& b : c) b = uint8_t(rng());
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* px = &p.pixels[(size_t(y) * width + x) * bpp];
            for (size_t c = 0; c < bpp; ++c) {
                switch (kind) {
                // No dependence on x or y, so all pixels are equal. With seed 7 the first byte is
                // 259 cut to 8 bits, which is 3, and a 24-bit pixel becomes 3, 4, 5.
                case Kind::Flat: px[c] = uint8_t(seed * 37 + c); break;
                // The channels climb at different rates and wrap at 256. At x = 2, y = 1 a 24-bit
                // pixel is 5, 7, 9.
                case Kind::Gradient: px[c] = uint8_t(x * (c + 1) + y * 3); break;
                case Kind::Noise: px[c] = uint8_t(rng()); break;
                case Kind::Art: {
                    // Cells are five pixels wide and three rows high, and the XOR of the cell's
                    // column and row picks the colour. At x = 12, y = 4 that is 2 ^ 1 = 3, so
                    // colour 3.
                    uint32_t shape = ((x / 5) ^ (y / 3)) % 6;
                    px[c] = shapeColours[shape][c];
                    break;
                }
                }
            }
        }
    }
    if (depth == 8) {
        p.paletteCount = 256;
        // A grey ramp: dividing by three gives the red, green and blue of one entry the same
        // value, so bytes 0 to 2 are 0 and bytes 765 to 767 are 255. RidBytes' test relies on that
        // last value.
        for (int i = 0; i < 768; ++i) p.palette[i] = uint8_t(i / 3);
    }
    return p;
}

// Fetches member 0 of a single AIG file through the export, as a host does.
Bytes FetchFirstMember(const std::string& path, int32_t* result) { return FetchMember(path, 0, result); }

// Compares the BMP's padded rows with the picture's rows.
void ExpectBmpHoldsPicture(const Bytes& bmp, const Picture& p) {
    // BMP rows are padded to a multiple of four bytes while Picture rows are not, so the two are
    // walked with different steps. A row of five 8-bit pixels takes 8 bytes in the BMP and 5 in
    // the picture.
    uint32_t stride = RowStride(p.width, uint16_t(p.depth));
    // The pixels follow the 14-byte file header and the 40-byte info header, 54 bytes together. At
    // 8 bits a table of 256 entries of four bytes comes in between: 54 + 1024 = 1078.
    size_t pixelOffset = p.depth == 8 ? 1078 : 54;
    // This has to hold before the rows are compared, since the loop indexes straight into bmp. A
    // failed ASSERT returns from this helper only; the calling test carries on with its next
    // statement.
    ASSERT_EQ(bmp.size(), pixelOffset + size_t(stride) * p.height);
    ASSERT_EQ(bmp[0], 'B');
    ASSERT_EQ(bmp[1], 'M');
    size_t rowBytes = size_t(p.width) * (p.depth / 8);
    // Row y is compared with row y without a flip, because a Picture keeps its bottom row first
    // just as a BMP of positive height does. Only the pixel bytes are compared, and the padding is
    // left out.
    for (uint32_t y = 0; y < p.height; ++y) {
        ASSERT_EQ(0, std::memcmp(&bmp[pixelOffset + size_t(y) * stride], &p.pixels[y * rowBytes],
                                 rowBytes))
            << "row " << y;
    }
}

// Uses EXPECT because a function that returns a value cannot hold an ASSERT. When the encoder
// refuses, the failure is recorded with its reason and the caller still gets whatever is in out.
Bytes Encode(const Picture& p, bool compress) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(EncodeAig(p, compress, &out, &error)) << error;
    return out;
}

// A full round trip over 13 widths, 5 heights, 4 kinds, 2 depths and both storage forms, 1,040
// files in all. Widths 1 to 9 run through every remainder of the four-byte row padding at both
// depths.
TEST(EncodeAig, ModuleReadsBackEveryPicture) {
    TempDir dir;
    const uint32_t widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 31, 64, 100};
    const uint32_t heights[] = {1, 3, 5, 7, 33};
    const Kind kinds[] = {Kind::Flat, Kind::Gradient, Kind::Noise, Kind::Art};
    // Serves as both the picture's seed and the number in the file name. It moves on once per
    // file, so the compressed and the raw file of one size and kind hold different pictures in the
    // kinds that use the seed.
    int serial = 0;
    for (uint32_t depth : {8u, 24u})
        for (uint32_t w : widths)
            for (uint32_t h : heights)
                for (Kind kind : kinds)
                    for (bool compress : {true, false}) {
                        Picture p = MakePicture(w, h, depth, kind, uint32_t(serial));
                        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " depth " +
                                     std::to_string(depth) + " kind " +
                                     std::to_string(int(kind)) + (compress ? "" : " raw"));
                        Bytes aig = Encode(p, compress);
                        if (!compress) {
                            // Raw form is the 16-byte header and then the pixels exactly as the
                            // Picture holds them, without row padding.
                            ASSERT_EQ(aig.size(), 16 + p.pixels.size());
                            // Byte 12 carries the depth, and raw pixels are marked by its negative
                            // in one byte: 256 - 8 = 0xF8 and 256 - 24 = 0xE8. The compressed form
                            // below has the plain 8 or 24 there.
                            EXPECT_EQ(aig[12], depth == 8 ? 0xF8 : 0xE8);
                        } else {
                            EXPECT_EQ(aig[12], depth);
                        }
                        // A fresh name each time: the module caches by name.
                        std::string path = dir.Write("p" + std::to_string(serial++) + ".aig", aig);
                        int32_t result = 0;
                        Bytes bmp = FetchFirstMember(path, &result);
                        ASSERT_EQ(result, ResultOk);
                        ExpectBmpHoldsPicture(bmp, p);
                    }
}

TEST(EncodeAig, PictureNeverComesOutUnconverted) {
    // Noise of 4 x 1,200 pixels: every pixel new, 19 groups, so the stream
    // alone would make the file exactly as long as its BMP, and the module
    // would hand such a member out as stored.
    Picture p = MakePicture(4, 1200, 24, Kind::Noise, 7);
    Bytes stream;
    EncodeAig24Stream(p.pixels.data(), 4 * 1200, &stream);
    uint32_t bmpBytes = 0;
    ASSERT_TRUE(AigBmpBytes(4, 1200, 24, &bmpBytes));
    // Guards the premise of the test; without it a change to the noise could let the rest pass on
    // an ordinary picture. The sum is 4,800 pixels of 3 bytes, 19 groups with 2 bytes of header
    // each and 16 bytes of file header: 14,400 + 38 + 16 = 14,454. The BMP has 54 + 14,400, as
    // rows of 12 bytes need no padding.
    ASSERT_EQ(16 + stream.size(), bmpBytes);

    // EncodeAig has to avoid that length where the bare stream runs into it. The fetch afterwards
    // shows that whatever it does to the size still decodes to the same pixels.
    Bytes aig = Encode(p, true);
    EXPECT_NE(aig.size(), bmpBytes);
    TempDir dir;
    int32_t result = 0;
    Bytes bmp = FetchFirstMember(dir.Write("noise.aig", aig), &result);
    ASSERT_EQ(result, ResultOk);
    ExpectBmpHoldsPicture(bmp, p);
}

TEST(EncodeAig, RefusesWhatTheFormatCannotHold) {
    std::string error;
    Bytes out;
    // The pixel vector has the full 65,536 bytes, so size and dimensions agree and the width alone
    // is the reason to refuse. The message has to name the limit.
    Picture wide;
    wide.width = 65536;
    wide.height = 1;
    wide.depth = 8;
    wide.pixels.resize(65536);
    EXPECT_FALSE(EncodeAig(wide, true, &out, &error));
    EXPECT_NE(error.find("65535"), std::string::npos) << error;

    Picture wrongSize = MakePicture(3, 3, 24, Kind::Flat, 1);
    // Leaves 26 bytes where 3 x 3 pixels of 3 bytes need 27; a pixel buffer that does not match
    // the dimensions is refused and not read past its end.
    wrongSize.pixels.pop_back();
    EXPECT_FALSE(EncodeAig(wrongSize, true, &out, &error));

    Picture depth16 = MakePicture(2, 2, 8, Kind::Flat, 1);
    depth16.depth = 16;
    EXPECT_FALSE(EncodeAig(depth16, true, &out, &error));
}

TEST(EncodeAig, EmptyPictureIsJustTheHeader) {
    // A width of 0 makes the pixel vector empty whatever the height. Both forms succeed, since
    // Encode would record a refusal, and nothing follows the 16 header bytes.
    Picture p = MakePicture(0, 5, 24, Kind::Flat, 1);
    EXPECT_EQ(Encode(p, true).size(), 16u);
    EXPECT_EQ(Encode(p, false).size(), 16u);
}

// ---- The codes the encoder picks ---------------------------------------------

Bytes Repeat(size_t count, uint8_t value) { return Bytes(count, value); }

// The list holds copies of its parts, so a caller may assign the result back to one of them, as
// the loops that grow a vector pixel by pixel do.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The module's decoder turns the stream back into the pixels, in a picture of
// some width and height that hold exactly that many.
void ExpectDecodesTo(uint32_t depth, const Bytes& stream, const Bytes& pixels) {
    // A stream carries no dimensions, but the module decodes only whole members, so a fitting pair
    // has to be found. The loop takes the smallest width that divides the count and keeps the
    // height within 65,535: 2,000,000 pixels become 32 x 62,500, since 30 is too narrow and 31
    // does not divide them.
    size_t bpp = depth / 8, count = pixels.size() / bpp;
    uint32_t w = 1;
    while (w <= 65535 && (count % w != 0 || count / w > 65535)) ++w;
    // Reached with 65,536 when no width fits, for instance a prime count above 65,535. A new case
    // with such a count fails here with a clear message instead of being decoded at the wrong
    // size.
    ASSERT_LE(w, 65535u) << "no picture holds " << count << " pixels";
    uint32_t h = uint32_t(count / w);
    Bytes member = AigPicture(uint16_t(w), uint16_t(h), uint8_t(depth), stream);
    // The decoder writes padded rows into area, while pixels is one unbroken sequence. Each row is
    // therefore looked up with its own step and compared over w * bpp bytes.
    uint32_t stride = RowStride(w, uint16_t(depth));
    Bytes area(size_t(stride) * h);
    Result r = DecodeMember(depth, member, area.data(), area.size());
    ASSERT_EQ(r, ResultOk);
    for (uint32_t y = 0; y < h; ++y)
        ASSERT_EQ(0, std::memcmp(&area[size_t(y) * stride], &pixels[size_t(y) * w * bpp], w * bpp)) << "row " << y;
}

// Takes colours written as 0xRRGGBB and stores the low byte first, the order of BMP and Picture
// pixels: 0x302010 becomes 10 20 30 in hexadecimal.
Bytes Pixels(std::initializer_list<uint32_t> bgr) {
    Bytes out;
    for (uint32_t v : bgr)
        for (int b = 0; b < 3; ++b) out.push_back(uint8_t(v >> (8 * b)));
    return out;
}

Bytes RepeatPixel(size_t count, uint32_t bgr) {
    Bytes out;
    for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < 3; ++b) out.push_back(uint8_t(bgr >> (8 * b)));
    return out;
}

// Pins the exact bytes for one run or pattern per form. The table works from the list of recent
// values each stream starts with: 0 to 13 and then 255 at 8 bits, black throughout at 24 bits, as
// the arrays in GreedyBytes8 and GreedyBytes24 have it.
TEST(EncodeAigStreams, PickTheCheapestCodes) {
    // Fifteen values, 20 to 34, none of them in the 8-bit starting list. Each is a literal of
    // length one, a 0x00 and the value, and together they replace all fifteen places of the list.
    Bytes fifteenNew;
    Bytes fifteenNewCodes;
    for (uint8_t v = 20; v < 35; ++v) {
        fifteenNew.push_back(v);
        fifteenNewCodes.insert(fifteenNewCodes.end(), {0x00, v});
    }
    const uint32_t P = 0x302010, Q = 0x605040;
    Bytes forty;
    // Forty different greys, 0x010101 up to 0x282828. Each new one goes to the front, so
    // afterwards the first of them sits at index 39; the extra pixel of fortyOne pushes it on to
    // 40.
    for (uint32_t i = 0; i < 40; ++i) forty = Cat({forty, Pixels({0x010101 * (i + 1)})});
    Bytes fortyOne = Cat({forty, Pixels({0x424242})});
    struct Case {
        uint32_t depth;
        const char* name;
        Bytes pixels;
        Bytes expected;
    };
    // In a short 8-bit repeat the high nibble is the position plus one and the low nibble the
    // length less one: 0xF2 is position 14, three times. Longer forms store the length less their
    // shortest: for a hundred, 100 - 17 = 83 = 0x053, whose upper digits make the 0x05 and whose
    // last digit joins the position in 0x13. For 1,048,870, 0x0E reaches its limit of 1,048,864
    // and 0x15 adds the last six.
    const Case cases[] = {
        {8, "sixteen of the front value", Repeat(16, 0), {0x1F}},
        {8, "seventeen: two short codes beat 0x0D", Repeat(17, 0), {0x1F, 0x10}},
        {8, "a hundred: 0x0D", Repeat(100, 0), {0x0D, 0x05, 0x13}},
        {8, "255 from position 14", Repeat(3, 255), {0xF2}},
        {8, "alternating recent values", {0, 1, 0, 1, 0, 1}, {0x10, 0x20, 0x20, 0x20, 0x20, 0x20}},
        {8, "new value, short literal", Repeat(5, 0x77), {0x04, 0x77}},
        {8, "twenty new: one 0x0A over literal and repeat", Repeat(20, 0x77), {0x0A, 0x09, 0x77}},
        {8, "just past 0x0E: 0x0E and a short repeat", Repeat(1048870, 0),
         {0x0E, 0xFF, 0xFF, 0x1F, 0x15}},
        {8, "two million: 0x0F", Repeat(2000000, 0), {0x0F, 0x34, 0xD8, 0x01, 0x00, 0x1F}},
        {8, "longer than 65,803 new: one 0x0C", Repeat(70000, 0x77),
         {0x0C, 0x65, 0x10, 0x00, 0x00, 0x77}},
        // Fifteen literals push every starting value out; the first of them
        // is then at position 14, and 0 has to come as a literal again.
        {8, "literals push out the oldest", Cat({fifteenNew, {20, 0}}),
         Cat({fifteenNewCodes, {0xF0, 0x00, 0x00}})},

        {24, "black starts the list", RepeatPixel(1, 0), {0xA0}},
        {24, "new pixel five times", RepeatPixel(5, P), {0x05, 0x10, 0x20, 0x30}},
        {24, "new singles share one group", Pixels({P, Q}), {0x01, 0x02, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}},
        {24, "alternating recent pixels", Pixels({P, Q, P, Q}),
         {0x01, 0x02, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0xA1, 0xA1}},
        {24, "sixty-four of the front: 63 and one", RepeatPixel(64, 0), {0x9F, 0x80, 0xA0}},
        {24, "a thousand of the front: four-byte count", RepeatPixel(1000, 0),
         {0x80, 0x00, 0xE8, 0x03, 0x00, 0x00}},
        {24, "130 new: 127 and a reference of three", RepeatPixel(130, P),
         {0x7F, 0x10, 0x20, 0x30, 0xE0}},
        {24, "200 new: one 0x00", RepeatPixel(200, P), {0x00, 0xC8, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30}},
        {24, "index 39 at the end: two-byte reference", Cat({forty, Pixels({0x010101})}),
         Cat({{0x01, 40}, forty, {0x80, 0x80 | 39}})},
        // Between new singles a far reference would cost two bytes and a new
        // group header; one more group member costs three.
        {24, "index 39 between new singles joins the group", Cat({forty, Pixels({0x010101, 0x424242})}),
         Cat({{0x01, 42}, forty, Pixels({0x010101, 0x424242})})},
        {24, "index 40 after 41 new singles", Cat({fortyOne, Pixels({0x010101})}),
         Cat({{0x01, 41}, fortyOne, {0x80, 0x80 | 40}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " bits: " + c.name);
        Bytes out;
        if (c.depth == 8)
            EncodeAig8Stream(c.pixels.data(), c.pixels.size(), &out);
        else
            EncodeAig24Stream(c.pixels.data(), c.pixels.size() / 3, &out);
        // The encoder's output is held against the table, and then the table's own bytes are
        // decoded, not the output. A wrong entry in the table is thus found even if the encoder
        // makes the same mistake.
        EXPECT_EQ(out, c.expected);
        ExpectDecodesTo(c.depth, c.expected, c.pixels);
    }
}

TEST(EncodeAig24Stream, GroupsHoldAtMost255Pixels) {
    Bytes pixels;
    // The step of 7 keeps all 300 pixels different and none is black, so each one is new and wants
    // a place in a group.
    for (uint32_t i = 0; i < 300; ++i) pixels = Cat({pixels, Pixels({0x100000 + i * 7})});
    Bytes out;
    EncodeAig24Stream(pixels.data(), 300, &out);
    // A group's count is a single byte. The first group takes 2 + 255 * 3 = 767 bytes, so the
    // second begins at offset 767 with its code, has its count of 45 at 768, and the stream ends
    // at 904 bytes.
    ASSERT_EQ(out.size(), 2 + 255 * 3 + 2 + 45 * 3);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2 + 255 * 3], 0x01);
    EXPECT_EQ(out[3 + 255 * 3], 45);
}

// The cheapest way to write one run, found by trying every split: a first
// code from `first`, then codes from `rest` (which repeat the value now at the
// front). Each form is {bytes, shortest, longest}.
struct Form {
    // Both ends are inclusive, and a form costs the same number of bytes for any length between
    // them. Forms may overlap; the search picks the cheaper.
    size_t bytes, shortest, longest;
};
// Works upwards from short lengths: the best cost of a length is the cheapest form for some part
// of it plus the best cost of what is left. With the 8-bit repeat forms a run of 17 costs 2, as 16
// + 1 in two short codes, where the single longer form would cost 3.
std::vector<size_t> CheapestSplits(const std::vector<Form>& first, const std::vector<Form>& rest, size_t maxLength) {
    // SIZE_MAX stands for a length not reached yet. It is skipped in the loop below because adding
    // a form's bytes to it would wrap round to a tiny number and win each comparison.
    std::vector<size_t> restCost(maxLength + 1, SIZE_MAX);
    // Nothing left costs nothing, which lets a single code cover the whole run, here and in the
    // second pass.
    restCost[0] = 0;
    for (size_t l = 1; l <= maxLength; ++l)
        for (const Form& f : rest)
            for (size_t part = f.shortest; part <= std::min(l, f.longest); ++part)
                if (restCost[l - part] != SIZE_MAX) restCost[l] = std::min(restCost[l], f.bytes + restCost[l - part]);
    // The first code is chosen in a pass of its own, since it may come from other forms than those
    // after it. This pass adds to restCost without a check, so the `rest` forms must be able to
    // make up every length; a form that starts at length 1 ensures that. Entry 0 stays at
    // SIZE_MAX, and callers begin at 1.
    std::vector<size_t> cost(maxLength + 1, SIZE_MAX);
    for (size_t l = 1; l <= maxLength; ++l)
        for (const Form& f : first)
            for (size_t part = f.shortest; part <= std::min(l, f.longest); ++part)
                cost[l] = std::min(cost[l], f.bytes + restCost[l - part]);
    return cost;
}

TEST(EncodeAigStreams, SplitRunsAsCheaplyAsPossible) {
    // Far enough to cross the limits at 16, 63, 127, 266 and 288, yet small enough for a search
    // whose work grows with the square of the length. The 8-bit forms of six bytes start beyond it
    // and play no part here.
    constexpr size_t kMax = 600;
    const size_t kAny = SIZE_MAX;
    // Each range follows from the bits the length has: 4 bits give 1 to 16, 12 bits give 17 to 17
    // + 4,095 = 4,112, and 20 bits give 289 to 289 + 1,048,575 = 1,048,864.
    std::vector<Form> repeat8 = {{1, 1, 16}, {3, 17, 4112}, {4, 289, 1048864}, {6, 65841, kAny}};
    // The value itself takes one of the bytes. One length byte reaches 11 + 255 = 266 and two
    // reach 267 + 65,535 = 65,802, where the six-byte form takes over.
    std::vector<Form> literal8 = {{2, 1, 10}, {3, 11, 266}, {4, 267, 65802}, {6, 65803, kAny}};
    // The one-byte reference has two bits for the length and five for the index, so at most three
    // pixels and an index below 32. The two-byte one has six and seven bits, so 63 pixels and an
    // index up to 127; a length of zero in it announces a four-byte count.
    std::vector<Form> ref24 = {{1, 1, 3}, {2, 1, 63}, {6, 1, kAny}};
    // An index of 32 or more does not fit in the one-byte form, so only the first code lacks it.
    // Once the far pixel has been used it stands at the front, and the rest of the run can take
    // any form in ref24.
    std::vector<Form> farRef24 = {{2, 1, 63}, {6, 1, kAny}};
    // A new pixel brings three colour bytes: with one code byte for 2 to 127 pixels, with a zero
    // and a four-byte count for any length, or alone in a group whose header takes two.
    std::vector<Form> new24 = {{4, 2, 127}, {8, 1, kAny}, {5, 1, 1}};
    std::vector<size_t> repeatCost = CheapestSplits(repeat8, repeat8, kMax);
    // Once a literal has put the value at the front, the rest of the run is cheapest as repeats,
    // so repeat8 follows literal8 and, in the same way, ref24 follows new24.
    std::vector<size_t> literalCost = CheapestSplits(literal8, repeat8, kMax);
    std::vector<size_t> refCost = CheapestSplits(ref24, ref24, kMax);
    std::vector<size_t> farCost = CheapestSplits(farRef24, ref24, kMax);
    // Only the size is fixed here, since several splits can cost the same. For 200 new pixels 127
    // + 63 + 10 takes 4 + 2 + 2 = 8 bytes, as much as the single 0x00 code that the table of exact
    // bytes asks for.
    std::vector<size_t> newCost = CheapestSplits(new24, ref24, kMax);

    // Forty new pixels put the first of them at index 39 for the far runs.
    Bytes forty;
    for (uint32_t i = 0; i < 40; ++i) forty = Cat({forty, Pixels({0x010101 * (i + 1)})});
    // The forty pixels form one group: two bytes of header and three for each pixel. The far runs
    // below pay this first, so it is added to the cost of the run alone.
    const size_t fortyBytes = 2 + 40 * 3;
    for (size_t l = 1; l <= kMax; ++l) {
        SCOPED_TRACE("run of " + std::to_string(l));
        Bytes out;
        // The temporary vector lives to the end of the whole statement, long enough for the call
        // to read it. Keeping the pointer in a variable for a later statement would leave it
        // dangling.
        EncodeAig8Stream(Repeat(l, 0).data(), l, &out);
        EXPECT_EQ(out.size(), repeatCost[l]);
        out.clear();
        EncodeAig8Stream(Repeat(l, 0x77).data(), l, &out);
        EXPECT_EQ(out.size(), literalCost[l]);
        out.clear();
        EncodeAig24Stream(RepeatPixel(l, 0).data(), l, &out);
        EXPECT_EQ(out.size(), refCost[l]);
        out.clear();
        EncodeAig24Stream(RepeatPixel(l, 0x302010).data(), l, &out);
        EXPECT_EQ(out.size(), newCost[l]);
        out.clear();
        // 0x010101 is the first of the forty and so at index 39 when its run begins. A run of 64
        // costs 3 bytes on top: 63 pixels by the two-byte reference, then one pixel by a one-byte
        // reference to the front.
        Bytes far = Cat({forty, RepeatPixel(l, 0x010101)});
        EncodeAig24Stream(far.data(), 40 + l, &out);
        EXPECT_EQ(out.size(), fortyBytes + farCost[l]);
    }
}

// ---- Never larger than a plain greedy encoder -----------------------------------

// Plain greedy: each maximal run as one code of the smallest form that holds
// it, a reference whenever the value is in the list; new single 24-bit
// pixels share 0x01 groups. Only its size is needed.
size_t GreedyBytes8(const uint8_t* px, size_t n) {
    // Must stay the list the module's decoder starts with. A different start would charge literals
    // where the encoder may use repeats, and the comparison would no longer mean anything.
    uint8_t list[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255};
    size_t bytes = 0;
    for (size_t pos = 0; pos < n;) {
        size_t end = pos;
        while (end < n && px[end] == px[pos]) ++end;
        size_t length = end - pos;
        int p = -1;
        for (int i = 0; i < 15 && p < 0; ++i)
            if (list[i] == px[pos]) p = i;
        if (p >= 0) {
            bytes += length <= 16 ? 1 : length <= 4112 ? 3 : length <= 1048864 ? 4 : 6;
            // Moves the value found to the front: the p entries before it slide back by one and
            // cover its old place. At p = 0 nothing moves. The ranges overlap, which memmove
            // allows and memcpy does not.
            std::memmove(list + 1, list, size_t(p));
        } else {
            bytes += length <= 10 ? 2 : length <= 266 ? 3 : length <= 65802 ? 4 : 6;
            // A new value slides the first 14 entries back, so the fifteenth drops out.
            std::memmove(list + 1, list, 14);
        }
        list[0] = px[pos];
        pos = end;
    }
    return bytes;
}

size_t GreedyBytes24(const uint8_t* px, size_t n) {
    // All 128 places start as black, so a black pixel is found at index 0 from the outset. The
    // search stops at the first match, so the duplicates behind it do no harm.
    uint32_t list[128] = {};
    auto at = [&](size_t i) { return uint32_t(px[3 * i]) | px[3 * i + 1] << 8 | px[3 * i + 2] << 16; };
    size_t bytes = 0;
    // Tells whether the last code written was a group of single new pixels that can take one more,
    // and how many it holds. Anything other than a new single pixel closes it.
    bool groupOpen = false;
    int groupCount = 0;
    for (size_t pos = 0; pos < n;) {
        uint32_t v = at(pos);
        size_t end = pos;
        while (end < n && at(end) == v) ++end;
        size_t length = end - pos;
        int index = -1;
        for (int i = 0; i < 128 && index < 0; ++i)
            if (list[i] == v) index = i;
        if (index >= 0) {
            // One byte needs both a near index and a short run: index 31 three times costs 1,
            // index 32 once costs 2. Beyond 63 pixels the four-byte count makes it 6 whatever the
            // index.
            bytes += index < 32 && length <= 3 ? 1 : length <= 63 ? 2 : 6;
            groupOpen = false;
            std::memmove(list + 1, list, size_t(index) * 4);
        } else {
            if (length == 1) {
                // The header is paid for when a group opens and again after 255 members, the most
                // its count can hold. Three new singles in a row cost 2 + 3 * 3 = 11 bytes; with a
                // reference between the second and the third, the header is paid twice.
                if (!groupOpen || groupCount == 255) {
                    bytes += 2;
                    groupOpen = true;
                    groupCount = 0;
                }
                bytes += 3;
                ++groupCount;
            } else {
                groupOpen = false;
                bytes += length <= 127 ? 4 : 8;
            }
            // The size is in bytes: 127 entries of four bytes slide back and the last of the 128
            // is lost.
            std::memmove(list + 1, list, 127 * 4);
        }
        list[0] = v;
        pos = end;
    }
    return bytes;
}

// Pixels drawn from `colours` colours, in runs of random length with now and
// then a long one.
Bytes RandomRuns(std::mt19937& rng, size_t pixelCount, size_t bpp, uint32_t colours) {
    std::vector<uint32_t> palette(colours);
    // Colours may coincide, so `colours` is an upper bound. For 8-bit output only the low byte is
    // used, which leaves at most 256 different values even when 5,000 are asked for.
    for (uint32_t& c : palette) c = rng() & 0xFFFFFF;
    Bytes out;
    out.reserve(pixelCount * bpp);
    while (out.size() < pixelCount * bpp) {
        uint32_t c = palette[rng() % colours];
        uint32_t r = rng() % 100;
        // Of a hundred runs about 60 are single pixels, 30 have up to 8 pixels, 9 up to 300 and
        // one up to 70,000. Neighbouring runs can draw the same colour and merge into a longer
        // one.
        size_t run = r < 60 ? 1 : r < 90 ? 1 + rng() % 8 : r < 99 ? 1 + rng() % 300 : 1 + rng() % 70000;
        // The limit is checked before each pixel and never inside one, so a run that reaches the
        // end is cut there and the output has exactly pixelCount whole pixels.
        for (size_t i = 0; i < run && out.size() < pixelCount * bpp; ++i)
            for (size_t b = 0; b < bpp; ++b) out.push_back(uint8_t(c >> (8 * b)));
    }
    return out;
}

TEST(EncodeAigStreams, NeverLargerThanGreedyAndDecodeExactly) {
    // One engine with a fixed seed feeds all 120 pictures in turn. Each depends on the draws
    // before it, so adding or moving a draw changes every later picture.
    std::mt19937 rng(2026);
    for (int round = 0; round < 60; ++round) {
        for (uint32_t depth : {8u, 24u}) {
            // The counts lie on both sides of the list sizes: 12 colours fit into the 15 places at
            // 8 bits and 16 do not; at 24 bits 40 go beyond the one-byte index and 130 beyond the
            // 128 places. The large ones keep bringing new pixels.
            const uint32_t colourChoices[] = {2, 12, 16, 40, 130, 300, 5000};
            uint32_t colours = colourChoices[rng() % 7];
            uint16_t w = uint16_t(1 + rng() % 300), h = uint16_t(1 + rng() % 200);
            size_t n = size_t(w) * h;
            Bytes px = RandomRuns(rng, n, depth / 8, colours);
            SCOPED_TRACE("round " + std::to_string(round) + " depth " + std::to_string(depth) +
                         " colours " + std::to_string(colours));
            Bytes stream;
            size_t greedy;
            if (depth == 8) {
                EncodeAig8Stream(px.data(), n, &stream);
                greedy = GreedyBytes8(px.data(), n);
            } else {
                EncodeAig24Stream(px.data(), n, &stream);
                greedy = GreedyBytes24(px.data(), n);
            }
            // The encoder may split a run or take a code that pays off later, so it can be smaller
            // than greedy but has no excuse for being larger. The decoding below makes sure that
            // the saving did not cost any pixels.
            EXPECT_LE(stream.size(), greedy);

            Bytes member = AigPicture(w, h, uint8_t(depth), stream);
            uint32_t stride = RowStride(w, uint16_t(depth));
            Bytes area(size_t(stride) * h);
            Result r = DecodeMember(depth, member, area.data(), area.size());
            ASSERT_EQ(r, ResultOk);
            size_t rowBytes = size_t(w) * depth / 8;
            for (uint32_t y = 0; y < h; ++y)
                ASSERT_EQ(0, std::memcmp(&area[y * stride], &px[y * rowBytes], rowBytes)) << "row " << y;
        }
    }
}

// ---- Depth conversion -----------------------------------------------------------

TEST(ConvertDepth, ExactPaletteOrRefusal) {
    Picture p;
    p.width = 256;
    p.height = 1;
    p.depth = 24;
    // The first byte, blue, differs in each pixel, so there are exactly 256 colours, the most that
    // 8 bits can number. Green wraps at 256 and red stays at 9.
    for (uint32_t i = 0; i < 256; ++i) p.pixels.insert(p.pixels.end(), {uint8_t(i), uint8_t(i * 3), 9});
    Picture eight = p;
    std::string error;
    ASSERT_TRUE(ConvertDepth(&eight, 8, &error)) << error;
    EXPECT_EQ(eight.paletteCount, 256u);
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(eight.pixels[i], i);   // numbered as first met
        EXPECT_EQ(eight.palette[3 * i], 9);   // red, green, blue
        EXPECT_EQ(eight.palette[3 * i + 1], uint8_t(i * 3));
        EXPECT_EQ(eight.palette[3 * i + 2], uint8_t(i));
    }
    Picture back = eight;
    // Going back gives the original bytes, so the step to 8 bits lost nothing and the swap between
    // the palette's red-first order and the pixels' blue-first order is undone.
    ASSERT_TRUE(ConvertDepth(&back, 24, &error)) << error;
    EXPECT_EQ(back.pixels, p.pixels);

    Picture tooMany = p;
    // Width and pixels grow together so that the picture stays consistent. The added pixel has red
    // 3 where the others have 9, which makes it the 257th colour.
    tooMany.width = 257;
    tooMany.pixels.insert(tooMany.pixels.end(), {1, 2, 3});
    EXPECT_FALSE(ConvertDepth(&tooMany, 8, &error));
    EXPECT_NE(error.find("256"), std::string::npos) << error;

    Picture undefinedColour = MakePicture(2, 1, 8, Kind::Flat, 0);
    // Four entries define the indices 0 to 3. Pixel 3 is the last good one and pixel 4 has no
    // colour, so it has to be refused and not looked up in the unused part of the palette.
    undefinedColour.paletteCount = 4;
    undefinedColour.pixels = {3, 4};
    EXPECT_FALSE(ConvertDepth(&undefinedColour, 24, &error));
}

// ---- BMP and PNG input ------------------------------------------------------------

// A BMP laid out by hand: rows given top first, stored in the order asked.
Bytes MakeBmp(int32_t width, int32_t height, uint16_t bits, const std::vector<Bytes>& rowsTopFirst,
              uint32_t colours = 0, bool topDown = false, uint32_t compression = 0) {
    // A colour count of 0 stands for the full 256 entries, as in the BMP header itself, and an
    // entry takes four bytes. Other depths get no table.
    uint32_t tableBytes = bits == 8 ? 4 * (colours ? colours : 256) : 0;
    // Rounds a row up to whole 32-bit units: three 24-bit pixels are 72 bits, (72 + 31) / 32 = 3
    // units, so 12 bytes.
    uint32_t stride = ((uint32_t(width) * bits + 31) / 32) * 4;
    Bytes b = {'B', 'M'};
    // Holds the place of the file's size, which is known only once the rows are in; the SetU32 at
    // the end fills it in at offset 2.
    PutU32(b, 0);
    PutU32(b, 0);
    PutU32(b, 54 + tableBytes);
    PutU32(b, 40);
    PutU32(b, uint32_t(width));
    // A negative height marks rows stored top first. The order of the rows below must agree with
    // this sign.
    PutU32(b, uint32_t(topDown ? -height : height));
    PutU16(b, 1);
    PutU16(b, bits);
    PutU32(b, compression);
    for (int i = 0; i < 3; ++i) PutU32(b, 0);
    PutU32(b, colours);
    PutU32(b, 0);
    for (uint32_t i = 0; i < tableBytes / 4; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), 0});
    for (size_t r = 0; r < rowsTopFirst.size(); ++r) {
        const Bytes& row = rowsTopFirst[topDown ? r : rowsTopFirst.size() - 1 - r];
        Bytes padded = row;
        // The padding is 0xEE and not zero, so a reader that takes padding for pixels gives
        // visibly wrong values.
        padded.resize(stride, 0xEE);
        b.insert(b.end(), padded.begin(), padded.end());
    }
    // Has to come last, when the vector has its final length.
    SetU32(b, 2, uint32_t(b.size()));
    return b;
}

// A 24-bit picture of the colours given (0xRRGGBB), one row.
Picture RowOf(const std::vector<uint32_t>& colours) {
    Picture p;
    p.width = uint32_t(colours.size());
    p.height = 1;
    p.depth = 24;
    // The low byte is blue and goes first, so 0x826464 is stored as 64 64 82. The palette in the
    // tests below is the other way round, red first.
    for (uint32_t c : colours) p.pixels.insert(p.pixels.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    return p;
}

TEST(MapToPaletteNearest, NearestByTheWeightedDistanceTiesToTheFirstEntry) {
    std::array<uint8_t, 768> rid{};
    auto set = [&rid](int i, uint32_t c) { rid[3 * i] = uint8_t(c >> 16), rid[3 * i + 1] = uint8_t(c >> 8), rid[3 * i + 2] = uint8_t(c); };
    // All entries start white, which keeps those from 6 upwards far from the test colours, so they
    // cannot win by accident.
    for (int i = 0; i < 256; ++i) set(i, 0xFFFFFF);
    set(0, 0x000000);
    set(1, 0x648264);   // (100, 130, 100): 30 greener than the grey below
    set(2, 0x826464);   // (130, 100, 100): 30 redder; plain RGB squares tie the two
    set(3, 0x102030);
    set(4, 0x102030);   // a colour held twice: its first entry
    set(5, 0x808080);
    struct Case {
        uint32_t colour;
        uint8_t index;
    } cases[] = {
        {0x000000, 0},   // exact
        {0x102030, 3},   // exact, first of two
        {0x646464, 2},   // green weighs more than red: the redder entry is nearer
        {0x112131, 3},   // near a colour held twice
        {0x7F7F7F, 5},
    };
    std::vector<uint32_t> colours;
    for (const Case& c : cases) colours.push_back(c.colour);
    colours.push_back(0x646464);   // a colour met twice counts once
    Picture p = RowOf(colours);
    NearestReport report;
    std::string error;
    ASSERT_TRUE(MapToPaletteNearest(&p, rid, false, &report, &error)) << error;
    EXPECT_EQ(p.depth, 8u);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(p.pixels[i], cases[i].index) << std::hex << cases[i].colour;
    EXPECT_EQ(p.pixels.back(), 2);
    // Three colours are not in the palette: 0x646464, 0x112131 and 0x7F7F7F. The first occurs
    // twice, hence four pixels; exact matches count in neither number.
    EXPECT_EQ(report.mappedColours, 3u);
    EXPECT_EQ(report.mappedPixels, 4u);
    // 0x646464 differs from its entry by 30 in red, while the other two are off by one in each
    // channel, so it has the largest error.
    EXPECT_EQ(report.worstColour, 0x646464u);
    EXPECT_EQ(report.worstIndex, 2);
    EXPECT_DOUBLE_EQ(report.largestError, NearestColourError(0x646464, 0x826464));
    // The distance is formatted here the same way as in the report, so the expected sentence
    // follows the weighting and needs no number typed in.
    char largest[16];
    std::snprintf(largest, sizeof largest, "%.1f", report.largestError);
    EXPECT_EQ(NearestReportText(report, false),
              "3 colours not in the palette mapped to the nearest entries (4 pixels; redmean-weighted RGB distance, "
              "largest " + std::string(largest) + " of at most 442: #646464 became entry 2)");

    // A picture already in the palette is mapped exactly, with nothing to report.
    Picture exact = RowOf({0x000000, 0x808080});
    // The report still holds the counts of the first call at this point. The empty text that
    // follows therefore also shows that a call starts its report afresh.
    ASSERT_TRUE(MapToPaletteNearest(&exact, rid, false, &report, &error));
    EXPECT_EQ(exact.pixels, (Bytes{0, 5}));
    EXPECT_EQ(NearestReportText(report, false), "");
}

TEST(MapToPaletteNearest, DitherSpreadsTheErrorTheSameWayEveryTime) {
    std::array<uint8_t, 768> rid{};
    // Entry 0 stays black from the initialiser and the other 255 are all white. A dithered pixel
    // may take any white entry, so the count further down asks for nonzero and not for 1.
    for (int i = 1; i < 256; ++i) rid[3 * i] = rid[3 * i + 1] = rid[3 * i + 2] = 255;   // black and white
    Picture grey;
    grey.width = 8, grey.height = 8, grey.depth = 24;
    grey.pixels.assign(8 * 8 * 3, 0x80);
    // The mapping changes the picture in place, so each call needs a copy of its own.
    Picture plain = grey, first = grey, second = grey;
    NearestReport report;
    std::string error;
    ASSERT_TRUE(MapToPaletteNearest(&plain, rid, false, &report, &error));
    ASSERT_TRUE(MapToPaletteNearest(&first, rid, true, &report, &error));
    ASSERT_TRUE(MapToPaletteNearest(&second, rid, true, &report, &error));
    EXPECT_EQ(first.pixels, second.pixels);
    // Without dithering every pixel takes the one nearest entry; with it
    // about half turn white, and the first row seen is the top one (stored last).
    EXPECT_EQ(std::count(plain.pixels.begin(), plain.pixels.end(), 1), 64);
    size_t white = size_t(std::count_if(first.pixels.begin(), first.pixels.end(), [](uint8_t v) { return v != 0; }));
    // 0x80 is 128 of 255, so an even spread makes about 32 of the 64 pixels white. The margin of
    // four allows for the error that is lost at the edges.
    EXPECT_GE(white, 28u);
    EXPECT_LE(white, 36u);
    // The first pixel seen is the top row's first (stored last): 0x80 is
    // nearer white, and the error it leaves makes its right neighbour black.
    EXPECT_EQ(first.pixels[56], 1);
    EXPECT_EQ(first.pixels[57], 0);
}

TEST(PaletteFiles, EveryKindGivesTheSameColoursBack) {
    std::array<uint8_t, 768> rgb;
    std::mt19937 rng(11);
    for (uint8_t& b : rgb) b = uint8_t(rng());
    // Entries 200 to 255. The count of 256 expected below means that a reader must not take this
    // tail for unused space and trim it.
    std::memset(&rgb[3 * 200], 0, 3 * 56);   // the black tail many game palettes have
    for (PaletteFileKind kind : {PaletteFileKind::Rid, PaletteFileKind::Gpl, PaletteFileKind::Act, PaletteFileKind::Png}) {
        SCOPED_TRACE(int(kind));
        Bytes file;
        std::string error;
        ASSERT_TRUE(PaletteFileBytes(kind, rgb, "GAME", &file, &error)) << error;
        std::array<uint8_t, 768> back;
        size_t count = 0;
        ASSERT_TRUE(ReadPaletteBytes(kind, file.data(), file.size(), &back, &count, &error)) << error;
        EXPECT_EQ(back, rgb);
        EXPECT_EQ(count, 256u);
    }
    // A swatch an editor saved again as RGB is read by its cells' centres.
    Picture swatch;
    swatch.width = swatch.height = 32, swatch.depth = 24;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            // Cells are 2 x 2 pixels, 16 to a row, with entry 0 at the top left. Rows are stored
            // bottom first, so y is turned round: y = 31, x = 0 gives entry 0, and y = 0, x = 31
            // gives 15 * 16 + 15 = 255. The next line swaps red and blue for the pixel order.
            const uint8_t* c = &rgb[3 * ((31 - y) / 2 * 16 + x / 2)];
            swatch.pixels.insert(swatch.pixels.end(), {c[2], c[1], c[0]});
        }
    Bytes png;
    std::string error;
    ASSERT_TRUE(EncodePng(swatch, &png, &error));
    std::array<uint8_t, 768> back;
    size_t count = 0;
    ASSERT_TRUE(ReadPaletteBytes(PaletteFileKind::Png, png.data(), png.size(), &back, &count, &error)) << error;
    EXPECT_EQ(back, rgb);
}

TEST(PaletteFiles, MoreThan256ColoursAreRefusedFewerComeWithBlack) {
    std::string gpl = "GIMP Palette\nName: x\n# comment\n";
    // One colour too many, with a tab and a name after the numbers, so the lines themselves are
    // good and only their number is at fault.
    for (int i = 0; i < 257; ++i) gpl += std::to_string(i % 256) + " 1 2\tc\n";
    Bytes act(772, 7);
    // The count after the 768 colour bytes has its high byte first: 0x012C = 300.
    act[768] = 0x01, act[769] = 0x2C;   // a count of 300
    Picture wide;   // 300 distinct colours in a picture that is no swatch
    wide.width = 300, wide.height = 1, wide.depth = 24;
    // Blue runs through 0 to 255 and starts again, while green becomes 1 from pixel 256 on, so all
    // 300 colours differ.
    for (int i = 0; i < 300; ++i) wide.pixels.insert(wide.pixels.end(), {uint8_t(i), uint8_t(i >> 8), 5});
    Bytes png;
    std::string error;
    ASSERT_TRUE(EncodePng(wide, &png, &error));
    struct Case {
        PaletteFileKind kind;
        Bytes file;
        std::string error;
    } cases[] = {
        {PaletteFileKind::Gpl, Bytes(gpl.begin(), gpl.end()), "257 colours, more than the 256 of a RID palette"},
        {PaletteFileKind::Act, act, "300 colours, more than the 256 of a RID palette"},
        {PaletteFileKind::Act, Bytes(776, 1), "a palette of 776 bytes: an .act file holds at most 256 colours (768 bytes, or 772 with a count)"},
        {PaletteFileKind::Png, png, "300 colours, more than the 256 of a RID palette (a swatch of 16 x 16 equal cells is read by its cells)"},
        {PaletteFileKind::Gpl, Bytes{'J', 'A', 'S', 'C', '\n'}, "not a GIMP palette: its first line is not \"GIMP Palette\""},
        {PaletteFileKind::Gpl, Bytes{'G', 'I', 'M', 'P', ' ', 'P', 'a', 'l', 'e', 't', 't', 'e', '\n', '1', ' ', '2', '\n'},
         "line 2 is no colour of three numbers from 0 to 255"},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 768> rgb;
        size_t count = 0;
        // Emptied for each case, so that a refusal without a message cannot pass on the text of an
        // earlier one. The messages are compared whole, so a change of wording has to be made here
        // too.
        error.clear();
        EXPECT_FALSE(ReadPaletteBytes(c.kind, c.file.data(), c.file.size(), &rgb, &count, &error));
        EXPECT_EQ(error, c.error);
    }
    // Tries Windows line ends, leading spaces, a trailing name and a last line that ends the file.
    // The array handed in is not initialised, so the zeros expected after the second colour must
    // come from the reader.
    std::string two = "GIMP Palette\r\n  10 20 30  a name\r\n40 50 60\r\n";
    std::array<uint8_t, 768> rgb;
    size_t count = 0;
    ASSERT_TRUE(ReadPaletteBytes(PaletteFileKind::Gpl, reinterpret_cast<const uint8_t*>(two.data()), two.size(), &rgb,
                                 &count, &error)) << error;
    EXPECT_EQ(count, 2u);
    std::array<uint8_t, 768> expected{};
    expected[0] = 10, expected[1] = 20, expected[2] = 30, expected[3] = 40, expected[4] = 50, expected[5] = 60;
    EXPECT_EQ(rgb, expected);
}

TEST(ReadPicture, Bmp) {
    const std::vector<Bytes> rows8 = {{1, 2, 3}, {4, 5, 6}};
    const std::vector<Bytes> rows24 = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
    const std::vector<Bytes> rows32 = {{1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99},
                                       {10, 11, 12, 99, 13, 14, 15, 99, 16, 17, 18, 99}};
    struct Case {
        const char* name;
        Bytes file;
        uint32_t depth;
        Bytes pixelsBottomFirst;
    };
    // Both storage orders of a picture must give the same pixels, bottom row first. At 24 bits a
    // row is 9 bytes and 3 of padding, so bytes of 0xEE would appear if the padding were not
    // skipped.
    const Case cases[] = {
        {"8-bit bottom-up", MakeBmp(3, 2, 8, rows8), 8, {4, 5, 6, 1, 2, 3}},
        {"8-bit top-down", MakeBmp(3, 2, 8, rows8, 0, true), 8, {4, 5, 6, 1, 2, 3}},
        {"24-bit bottom-up", MakeBmp(3, 2, 24, rows24), 24,
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"24-bit top-down", MakeBmp(3, 2, 24, rows24, 0, true), 24,
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"32-bit drops the unused byte", MakeBmp(3, 2, 32, rows32), 24,
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p;
        std::string error;
        ASSERT_TRUE(ReadPicture(c.file.data(), c.file.size(), &p, &error)) << error;
        EXPECT_EQ(p.width, 3u);
        EXPECT_EQ(p.height, 2u);
        EXPECT_EQ(p.depth, c.depth);
        EXPECT_EQ(p.pixels, c.pixelsBottomFirst);
    }
    // A short table moves the pixels forward: they begin at 54 + 10 * 4 = 94, not at 1078.
    Bytes eight = MakeBmp(3, 2, 8, rows8, 10);
    Picture p;
    std::string error;
    // Rows of no bytes: nothing is copied from them (the sanitizer trees
    // catch a copy from a null row).
    for (uint16_t bits : {8, 24, 32}) {
        Bytes none = MakeBmp(0, 3, bits, {{}, {}, {}});
        ASSERT_TRUE(ReadPicture(none.data(), none.size(), &p, &error)) << bits << error;
        EXPECT_EQ(p.height, 3u);
        EXPECT_TRUE(p.pixels.empty());
    }
    ASSERT_TRUE(ReadPicture(eight.data(), eight.size(), &p, &error)) << error;
    EXPECT_EQ(p.paletteCount, 10u);
    EXPECT_EQ(p.palette[3 * 7], 9);   // table entry blue 7, green 8, red 9
    EXPECT_EQ(p.palette[3 * 7 + 1], 8);
    EXPECT_EQ(p.palette[3 * 7 + 2], 7);
}

TEST(ReadPicture, RefusesBmpItCannotRead) {
    const std::vector<Bytes> rows = {{1, 2, 3}, {4, 5, 6}};
    Bytes good = MakeBmp(3, 2, 8, rows);
    Bytes wide = MakeBmp(3, 2, 8, rows);
    // Offset 18 is the width, 22 the height and 46 the number of colours used. Only the header is
    // changed and the data stays small, so the reader has to refuse by the header before it trusts
    // these sizes.
    SetU32(wide, 18, 65536);
    Bytes tall = MakeBmp(3, 2, 8, rows, 0, true);
    // A negative height means rows stored top first, so the limit has to be tested on the
    // magnitude and not on the signed value.
    SetU32(tall, 22, uint32_t(-65536));
    Bytes manyColours = MakeBmp(3, 2, 8, rows);
    SetU32(manyColours, 46, 257);
    struct Case {
        const char* name;
        Bytes file;
        const char* words;
    };
    const Case cases[] = {
        {"wider than 65535", wide, "65535"},
        {"taller than 65535", tall, "65535"},
        {"more than 256 colours", manyColours, "256"},
        {"RLE", MakeBmp(3, 2, 8, rows, 0, false, 1), "compressed"},
        {"4-bit", MakeBmp(3, 2, 4, {{0x12, 0x30}, {0x45, 0x60}}, 16), "bits per pixel"},
        {"rows cut short", Bytes(good.begin(), good.end() - 5), "cut short"},
        {"header cut short", Bytes(good.begin(), good.begin() + 30), "cut short"},
        {"colour table cut short", Bytes(good.begin(), good.begin() + 300), "cut short"},
        {"not a picture", Bytes{'G', 'I', 'F', '8'}, "not a BMP or PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A picture read before: a refusal leaves nothing of it.
        Picture p = MakePicture(2, 2, 8, Kind::Flat, 1);
        std::string error;
        EXPECT_FALSE(ReadPicture(c.file.data(), c.file.size(), &p, &error));
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        EXPECT_EQ(p.width, 0u);
        EXPECT_TRUE(p.pixels.empty());
        EXPECT_EQ(p.paletteCount, 0u);
    }
    // Every cut of a good file is refused, never read past its end; only the
    // last row's padding may be missing.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Bytes part(good.begin(), good.begin() + cut);
        Picture p;
        std::string error;
        EXPECT_EQ(ReadPicture(part.data(), part.size(), &p, &error), cut >= good.size() - 1) << cut;
    }
}

// A PNG from libpng's simplified writer; rows top first.
Bytes MakePng(uint32_t width, uint32_t height, uint32_t format, const Bytes& pixels,
              const Bytes& colourMap = {}, uint32_t colourCount = 0) {
    png_image image;
    // libpng wants the structure zeroed, its opaque pointer above all, before the version and the
    // other fields are set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    image.colormap_entries = colourCount;
    png_alloc_size_t bytes = 0;
    const void* map = colourMap.empty() ? nullptr : colourMap.data();
    // The first call has no buffer and only stores the size needed in bytes; the second writes and
    // sets bytes to what it used, hence the resize. A row stride of 0 tells libpng that the rows
    // are packed without gaps.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &bytes, 0, pixels.data(), 0, map));
    Bytes out(bytes);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &bytes, 0, pixels.data(), 0, map));
    out.resize(bytes);
    return out;
}

TEST(ReadPicture, Png) {
    // Three columns, two rows, top row first as a PNG holds them.
    Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    Bytes rgba = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255};
    // What rgb and rgba both have to become: the lower row first and each pixel turned to blue,
    // green, red, so 10, 11, 12 leads as 12, 11, 10.
    Bytes bgrBottomFirst = {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7};
    Bytes grey = {0, 50, 100, 150, 200, 255};
    Bytes indices = {0, 1, 2, 3, 2, 1};
    Bytes map = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

    Picture p;
    std::string error;
    Bytes file = MakePng(3, 2, PNG_FORMAT_RGB, rgb);
    ASSERT_TRUE(ReadPicture(file.data(), file.size(), &p, &error)) << error;
    EXPECT_EQ(p.depth, 24u);
    EXPECT_EQ(p.pixels, bgrBottomFirst);

    // An alpha channel is accepted as long as every pixel is fully opaque, and it is dropped: the
    // result is the same 24-bit picture as from RGB.
    file = MakePng(3, 2, PNG_FORMAT_RGBA, rgba);
    ASSERT_TRUE(ReadPicture(file.data(), file.size(), &p, &error)) << error;
    EXPECT_EQ(p.depth, 24u);
    EXPECT_EQ(p.pixels, bgrBottomFirst);

    file = MakePng(3, 2, PNG_FORMAT_GRAY, grey);
    ASSERT_TRUE(ReadPicture(file.data(), file.size(), &p, &error)) << error;
    EXPECT_EQ(p.depth, 8u);
    // Grey levels serve directly as 8-bit indices, and the palette gives index 200 the grey 200.
    EXPECT_EQ(p.pixels, (Bytes{150, 200, 255, 0, 50, 100}));
    EXPECT_EQ(p.palette[3 * 200], 200);

    // Four colours: libpng writes two bits per index; indices stay as they are.
    file = MakePng(3, 2, PNG_FORMAT_RGB_COLORMAP, indices, map, 4);
    ASSERT_TRUE(ReadPicture(file.data(), file.size(), &p, &error)) << error;
    EXPECT_EQ(p.depth, 8u);
    EXPECT_EQ(p.pixels, (Bytes{3, 2, 1, 0, 1, 2}));
    EXPECT_EQ(p.paletteCount, 4u);
    EXPECT_EQ(p.palette[3 * 3 + 2], 120);

    Bytes seeThrough = rgba;
    // Byte 7 is the alpha of the second pixel. One step below opaque is enough for a refusal,
    // since a Picture has no place for transparency.
    seeThrough[7] = 254;
    file = MakePng(3, 2, PNG_FORMAT_RGBA, seeThrough);
    EXPECT_FALSE(ReadPicture(file.data(), file.size(), &p, &error));
    EXPECT_NE(error.find("transparent"), std::string::npos) << error;

    Bytes cut(file.begin(), file.end() - 20);
    EXPECT_FALSE(ReadPicture(cut.data(), cut.size(), &p, &error));
    EXPECT_TRUE(p.pixels.empty());   // left empty, as every refusal leaves it

    // Our own PNG writer, read back: the bench compares against it.
    Picture art = MakePicture(7, 5, 8, Kind::Art, 3);
    for (uint8_t& v : art.pixels) v = uint8_t(v % 200);
    Bytes png;
    ASSERT_TRUE(EncodePng(art, &png, &error)) << error;
    ASSERT_TRUE(ReadPicture(png.data(), png.size(), &p, &error)) << error;
    EXPECT_EQ(p.pixels, art.pixels);
    EXPECT_EQ(p.palette, art.palette);
}

TEST(RidBytes, PaletteInFileOrder) {
    Picture p = MakePicture(1, 1, 8, Kind::Flat, 0);
    p.palette[0] = 0x11;
    p.palette[1] = 0x22;
    p.palette[2] = 0x33;
    Bytes rid;
    RidBytes(p, &rid);
    ASSERT_EQ(rid.size(), 768u);
    EXPECT_EQ(rid[0], 0x11);
    EXPECT_EQ(rid[2], 0x33);
    EXPECT_EQ(rid[767], 255);
}

// ---- Archives ---------------------------------------------------------------------

std::vector<MemberRecord> List(const std::string& archive, int32_t* result) {
    BlockHandle block = nullptr;
    *result = GetArchiveInfo(archive.c_str(), 0, 0, &block);
    // A failed listing gives an empty vector, as does an archive without members, so callers check
    // the result before they draw anything from the size.
    if (*result != ResultOk) return {};
    return ListingRecords(TakeBlock(block));
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    // directory_iterator promises no order, so the names are sorted before they are compared.
    // Folders are listed too, but not what is in them.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PackFiles, NscListsAndDeliversWhatWasPacked) {
    TempDir dir;
    Picture picture = MakePicture(5, 3, 8, Kind::Gradient, 1);
    Bytes aig = Encode(picture, true);
    Bytes wave = WaveMember(40);
    Bytes other = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    std::vector<std::string> files = {dir.Write("in/b.aig", aig), dir.Write("in/a.wav", wave),
                                      dir.Write("in/c.dat", other)};
    std::string out = dir.Path() + "/out.nsc";
    std::string error;
    ASSERT_TRUE(PackFiles(PackFormat::Nsc, out, files, PackOptions{}, &error)) << error;
    // Only the input folder and the archive are there, so no temporary file is left after a
    // success.
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"in", "out.nsc"}));

    Bytes archive = ReadWholeFile(out);
    // Members start after four bytes and a table with one four-byte entry more than there are
    // members: 4 + 4 * 4 = 20 for three of them. They follow each other without gaps, so each
    // position is the last one plus the size before it.
    uint32_t first = 4 + 4 * 4;
    EXPECT_EQ(archive, NscBuilder().Add(aig).Add(wave).Add(other).Build());
    int32_t result = 0;
    std::vector<MemberRecord> records = List(out, &result);
    ASSERT_EQ(result, ResultOk);
    ASSERT_EQ(records.size(), 3u);
    const uint32_t positions[] = {first, first + uint32_t(aig.size()), first + uint32_t(aig.size() + wave.size())};
    const uint32_t sizes[] = {uint32_t(aig.size()), uint32_t(wave.size()), uint32_t(other.size())};
    // The module names members by position in eight hexadecimal digits and adds a suffix from the
    // content: an AIG picture is listed as the BMP it will be delivered as.
    const char* suffixes[] = {".BMP", ".WAV", ""};
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%08X%s", positions[i], suffixes[i]);
        EXPECT_STREQ(records[i].fileName, name);
        EXPECT_EQ(records[i].position, positions[i]);
        EXPECT_EQ(records[i].storedSize, sizes[i]);
    }
    // The unpacked size is that of the BMP: 1,078 bytes before the pixels and three rows of five
    // pixels padded to 8.
    EXPECT_EQ(records[0].unpackedSize, 1078u + 8 * 3);

    // Sorted by name: the wave first.
    PackOptions sorted;
    // The default keeps the order in which the files are given, b, a, c. Sorting goes by name to
    // a, b, c, and the second call replaces the archive of the first.
    sorted.sortByName = true;
    ASSERT_TRUE(PackFiles(PackFormat::Nsc, out, files, sorted, &error)) << error;
    EXPECT_EQ(ReadWholeFile(out), NscBuilder().Add(wave).Add(aig).Add(other).Build());
}

TEST(PackFiles, EncodesBmpOnTheWayIn) {
    TempDir dir;
    const std::vector<Bytes> rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
    std::vector<std::string> files = {dir.Write("pic.BMP", MakeBmp(3, 2, 24, rows)),
                                      dir.Write("data.bin", {9, 9, 9})};
    std::string out = dir.Path() + "/out.nsc";
    std::string error;
    PackOptions options;
    options.encodePictures = true;
    ASSERT_TRUE(PackFiles(PackFormat::Nsc, out, files, options, &error)) << error;
    int32_t result = 0;
    std::vector<MemberRecord> records = List(out, &result);
    ASSERT_EQ(result, ResultOk);
    ASSERT_EQ(records.size(), 2u);
    // Two members have a table of three entries, so the first starts at 4 + 3 * 4 = 16, which is
    // 0x10. GetFile below asks for the member by that position.
    EXPECT_STREQ(records[0].fileName, "00000010.BMP");
    BlockHandle block = nullptr;
    ASSERT_EQ(GetFile(out.c_str(), 16, &block, FlagMemoryOutput, nullptr, 0), ResultOk);
    const uint8_t* bmp = static_cast<const uint8_t*>(LockBlock(block));
    EXPECT_EQ(BlockBytes(block), 54u + 12 * 2);
    // Each row is 9 bytes padded to 12. The bottom row comes first at 54 and the top row at 54 +
    // 12 = 66.
    EXPECT_EQ(0, std::memcmp(bmp + 54, (Bytes{10, 11, 12, 13, 14, 15, 16, 17, 18}).data(), 9));
    EXPECT_EQ(0, std::memcmp(bmp + 66, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}).data(), 9));
    UnlockBlock(block);
    FreeBlock(block);

    // An empty picture packed last still lists as a picture.
    std::vector<std::string> empty = {dir.Write("none.bmp", MakeBmp(0, 0, 24, {}))};
    std::string second = dir.Path() + "/empty.nsc";   // the module caches by name
    ASSERT_TRUE(PackFiles(PackFormat::Nsc, second, empty, options, &error)) << error;
    records = List(second, &result);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].fileName, "0000000C.BMP");
}

TEST(PackFiles, FgfListsWhatWasPacked) {
    TempDir dir;
    Bytes one = {1, 2, 3}, two = {4, 5, 6, 7, 8};
    std::vector<std::string> files = {dir.Write("1", one), dir.Write("e", {}), dir.Write("2", two),
                                      dir.Write("3", {})};
    std::string out = dir.Path() + "/out.fgf";
    std::string error;
    ASSERT_TRUE(PackFiles(PackFormat::Fgf, out, files, PackOptions{}, &error)) << error;
    Bytes archive = ReadWholeFile(out);
    // 12 bytes of header, four entries of 12 bytes and 8 bytes of content. The content begins at
    // 60 = 0x3C, and the second file with content, after three bytes, at 0x3F.
    ASSERT_EQ(archive.size(), 12u + 48 + 8);
    EXPECT_EQ(archive[12], 0);   // the value the module does not read
    int32_t result = 0;
    std::vector<MemberRecord> records = List(out, &result);
    ASSERT_EQ(result, ResultOk);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_STREQ(records[0].fileName, "0000003C");
    EXPECT_EQ(records[0].storedSize, 3u);
    EXPECT_STREQ(records[2].fileName, "0000003F");
    EXPECT_EQ(records[2].storedSize, 5u);
    // Empty members neither sit at the file size (the probe would refuse the
    // archive) nor share a position with the member after them.
    for (int i : {1, 3}) {
        EXPECT_EQ(records[i].position, 0u);
        EXPECT_EQ(records[i].storedSize, 0u);
    }
    BlockHandle block = nullptr;
    ASSERT_EQ(GetFile(out.c_str(), 0x3F, &block, FlagMemoryOutput, nullptr, 0), ResultOk);
    EXPECT_EQ(BlockBytes(block), 5u);
    FreeBlock(block);
}

TEST(PackFiles, RefusesWhatTheModuleCouldNotReadBack) {
    TempDir dir;
    std::string error;
    std::string nsc = dir.Path() + "/out.nsc";
    std::string fgf = dir.Path() + "/out.fgf";
    // An FGF archive needs a member, whereas an NSC archive without any is accepted, as the test
    // of tiny archives shows.
    EXPECT_FALSE(PackFiles(PackFormat::Fgf, fgf, {}, PackOptions{}, &error));
    EXPECT_NE(error.find("at least one"), std::string::npos) << error;

    // An empty member would share its position with the next member, or end
    // the table early.
    std::string empty = dir.Write("empty", {});
    std::string some = dir.Write("some", {1, 2, 3});
    for (const auto& order : {std::vector<std::string>{some, empty}, std::vector<std::string>{empty, some}}) {
        EXPECT_FALSE(PackFiles(PackFormat::Nsc, nsc, order, PackOptions{}, &error));
        EXPECT_NE(error.find("empty"), std::string::npos) << error;
    }

    // Short members whose first 16 bytes in the archive, read on into the
    // next member, look like a picture header.
    Bytes header = AigPicture(2, 2, 0xF8);
    // Thirteen bytes reach just past the depth in byte 12; the three bytes of the next member fill
    // up the 16. In the second set, head and tail join to give the whole header again across two
    // members.
    std::string cut = dir.Write("cut", Bytes(header.begin(), header.begin() + 13));
    std::string head = dir.Write("head", Bytes(header.begin(), header.begin() + 5));
    std::string tail = dir.Write("tail", Bytes(header.begin() + 5, header.end()));
    int serial = 0;
    for (const auto& files : {std::vector<std::string>{cut, some, some}, std::vector<std::string>{head, tail, some}}) {
        EXPECT_FALSE(PackFiles(PackFormat::Nsc, nsc, files, PackOptions{}, &error));
        EXPECT_NE(error.find("begins like an AIG picture"), std::string::npos) << error;
        // What the module makes of such an archive: a picture of a few bytes.
        NscBuilder builder;
        // NscBuilder puts the archive together without PackFiles' checks, so the test can show
        // that the module really does misread it. The suffix stands after the eight digits of the
        // position, hence the + 8.
        for (const std::string& f : files) builder.Add(ReadWholeFile(f));
        TempDir other;
        int32_t result = 0;
        std::vector<MemberRecord> listed =
            List(other.Write("x" + std::to_string(serial++) + ".nsc", builder.Build()), &result);
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_STREQ(listed[0].fileName + 8, ".BMP");
    }
    Bytes odd = AigPicture(2, 2, 16);
    // Cut before the depth byte, so tail begins with it. The 16 bytes join up as a header once
    // more, but depth 16 is none that the module takes for a picture.
    std::string oddHead = dir.Write("oddhead", Bytes(odd.begin(), odd.begin() + 12));
    std::string oddTail = dir.Write("oddtail", Bytes(odd.begin() + 12, odd.end()));

    EXPECT_FALSE(PackFiles(PackFormat::Nsc, nsc, {some, dir.Path() + "/missing"}, PackOptions{}, &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    // Nothing left behind by the failures, temporary files included.
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"cut", "empty", "head", "oddhead", "oddtail", "some", "tail"}));

    // Not a picture's depth, or too near the end to be looked at: fine.
    EXPECT_TRUE(PackFiles(PackFormat::Nsc, nsc, {oddHead, oddTail, some}, PackOptions{}, &error)) << error;
    // The same 13 bytes as in the refused set, but here the members end with the sixteenth byte,
    // where {cut, some, some} has three more behind it.
    EXPECT_TRUE(PackFiles(PackFormat::Nsc, nsc, {some, cut, some}, PackOptions{}, &error)) << error;
}

// The module reads 16 bytes from the start of an archive before its table, so
// an archive shorter than that is unreadable to it even when its table is
// right: the empty archive and one member of 1 to 3 bytes.
TEST(PackFiles, TinyNscArchivesListAndDeliverThroughTheExports) {
    TempDir dir;
    std::string error;
    std::string empty = dir.Path() + "/empty.nsc";
    ASSERT_TRUE(PackFiles(PackFormat::Nsc, empty, {}, PackOptions{}, &error)) << error;
    EXPECT_EQ(IsSupported(empty.c_str(), 0), 1);
    int32_t result = -1;
    EXPECT_TRUE(List(empty, &result).empty());
    EXPECT_EQ(result, ResultOk);
    // The table of an empty archive is only 4 + 4 = 8 bytes, so the packer has to add bytes to
    // reach the 16 that the module reads.
    EXPECT_GE(ReadWholeFile(empty).size(), 16u);

    // With one member the table takes 12 bytes, so sizes 1 to 3 need filling up and 4 is the first
    // that reaches 16 by itself.
    for (size_t bytes = 1; bytes <= 16; ++bytes) {
        SCOPED_TRACE(bytes);
        Bytes member;
        for (size_t i = 0; i < bytes; ++i) member.push_back(uint8_t(0xA0 + i));
        std::string in = dir.Write("m" + std::to_string(bytes), member);
        std::string out = dir.Path() + "/one" + std::to_string(bytes) + ".nsc";   // the module caches by name
        ASSERT_TRUE(PackFiles(PackFormat::Nsc, out, {in}, PackOptions{}, &error)) << error;
        std::vector<MemberRecord> records = List(out, &result);
        ASSERT_EQ(result, ResultOk);
        ASSERT_EQ(records.size(), 1u);
        // The bytes added to fill up the archive must not count as part of the member: both the
        // size listed and the bytes fetched are those of the file that went in.
        EXPECT_EQ(records[0].storedSize, bytes);
        int32_t fetched = -1;
        EXPECT_EQ(FetchMember(out, records[0].position, &fetched), member);
        EXPECT_EQ(fetched, ResultOk);
    }
}

}  // namespace
