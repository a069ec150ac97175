// GetFile end to end: members as stored, AIG pictures as whole BMP files, and
// every way a fetch can fail without handing anything over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/catalogue_testing.h"
#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "host/morvu.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/support/expected_bmp.h"
#include "tests/support/fixtures.h"

namespace {

using Fetched = HandOver;

Fetched Fetch(const std::string& path, uint32_t position, uint32_t flags = FlagMemoryOutput) {
    Fetched f = FetchPoisoned(path, position, flags);
    EXPECT_EQ(f.fault, "");
    return f;
}

Bytes RidColours(uint8_t seed) {
    Bytes b(768);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(seed + 5 * i);
    return b;
}

TEST(GetFile, NeedsOutputToMemoryAndInputFromAFile) {
    TempDir dir;
    std::string path = dir.Write("a.fgf", FgfBuilder().Add({1, 2, 3}).Build());
    const uint32_t refused[] = {0x000, 0x001, 0x101, 0x080, 0x0FF};
    for (uint32_t flags : refused) {
        SCOPED_TRACE(flags);
        Fetched f = Fetch(path, 24, flags);
        EXPECT_EQ(f.result, ResultNotImplemented);
        EXPECT_TRUE(f.untouched);
    }
    // Without the output bit the file is not even looked at.
    Fetched missing = Fetch(dir.Path() + "/none.fgf", 0, 0x000);
    EXPECT_EQ(missing.result, ResultNotImplemented);
    EXPECT_EQ(Fetch(dir.Path() + "/none.fgf", 0).result, ResultBadFormat);

    Fetched f = Fetch(path, 24, FlagMemoryOutput | FlagIgnoreCase | 0x10000);
    EXPECT_EQ(f.result, ResultOk);
    EXPECT_EQ(f.bytes, (Bytes{1, 2, 3}));
}

TEST(GetFile, StoredMembersComeOutByteForByte) {
    TempDir dir;
    // FGF members never convert, even when they hold AIG pictures.
    Bytes picture = AigPicture(4, 4, 8, {0x1F});
    Bytes data = {9, 8, 7, 6, 5};
    FgfBuilder fgf;
    fgf.Add(data).Add(picture).Add(WaveMember(40));
    std::string fgfPath = dir.Write("a.fgf", fgf.Build());
    EXPECT_EQ(Fetch(fgfPath, fgf.OffsetOf(0)).bytes, data);
    EXPECT_EQ(Fetch(fgfPath, fgf.OffsetOf(1)).bytes, picture);
    EXPECT_EQ(Fetch(fgfPath, fgf.OffsetOf(2)).bytes, WaveMember(40));

    // NSC waves, unclassed members and a short member at the end as stored.
    Bytes unclassed(100);
    for (size_t i = 0; i < unclassed.size(); ++i) unclassed[i] = uint8_t(3 * i);
    Bytes tail = AigPicture(1, 1, 8);   // 16 bytes before the end: never a picture
    NscBuilder nsc;
    nsc.Add(WaveMember(64)).Add(unclassed).Add(tail);
    std::string nscPath = dir.Write("a.nsc", nsc.Build());
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Fetched f = Fetch(nscPath, nsc.OffsetOf(i));
        ASSERT_EQ(f.result, ResultOk);
        EXPECT_EQ(f.bytes, i == 0 ? WaveMember(64) : i == 1 ? unclassed : tail);
    }
}

TEST(GetFile, PicturesBecomeWholeBmpFiles) {
    TempDir dir;
    // 2 x 2 at 24 bits, compressed: a group of two pixels, then one pixel twice.
    Bytes small24 = AigPicture(2, 2, 24, {0x01, 0x02, 1, 2, 3, 4, 5, 6, 0x02, 7, 8, 9});
    const Bytes small24Bmp = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,   // file header, size of info
        2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,                           // 2 x 2, 1 plane, 24 bits
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        1, 2, 3, 4, 5, 6, 0, 0,   // bottom row first, padded to 8
        7, 8, 9, 7, 8, 9, 0, 0,
    };
    // 4 x 2 at 24 bits, uncompressed: 78 bytes ending in the member's rows.
    Bytes raw24Rows;
    for (uint8_t i = 0; i < 24; ++i) raw24Rows.push_back(uint8_t(0x60 + i));
    Bytes raw24 = AigPicture(4, 2, 0xE8, raw24Rows);
    // 3 x 3 at 24 bits uncompressed: rows of 9 bytes padded to 12.
    Bytes raw24Padded = AigPicture(3, 3, 0xE8, NoisePixels(3, 3, 3, 4));
    // 6 x 2 at 8 bits uncompressed: rows of 6 padded to 8.
    Bytes raw8Rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Bytes raw8 = AigPicture(6, 2, 0xF8, raw8Rows);
    // Compressed art of both depths, through the encoder.
    Bytes art8Pixels = ArtPixels(37, 11, 1, 8), art24Pixels = ArtPixels(37, 11, 3, 9);
    Bytes art8 = EncodeAig8Random(37, 11, art8Pixels, 8);
    Bytes art24 = EncodeAig24Random(37, 11, art24Pixels, 9);
    Bytes big8Pixels = ArtPixels(640, 480, 1, 10);
    Bytes big8 = EncodeAig8(640, 480, big8Pixels);

    NscBuilder nsc;
    nsc.Add(small24).Add(raw24).Add(raw24Padded).Add(raw8).Add(art8).Add(art24).Add(big8);
    std::string path = dir.Write("cg/cg.nsc", nsc.Build());
    Bytes rid = RidColours(40);
    dir.Write("pal.rid", rid);   // one folder up
    Bytes table = TableFromRid(rid);

    struct Case {
        const char* name;
        Bytes expected;
    };
    const Case cases[] = {
        {"2x2 compressed 24 bits", small24Bmp},
        {"4x2 uncompressed 24 bits", ExpectedBmp(4, 2, 24, raw24Rows)},
        {"3x3 uncompressed 24 bits", ExpectedBmp(3, 3, 24, NoisePixels(3, 3, 3, 4))},
        {"6x2 uncompressed 8 bits", ExpectedBmp(6, 2, 8, raw8Rows, table)},
        {"37x11 compressed 8 bits", ExpectedBmp(37, 11, 8, art8Pixels, table)},
        {"37x11 compressed 24 bits", ExpectedBmp(37, 11, 24, art24Pixels)},
        {"640x480 compressed 8 bits", ExpectedBmp(640, 480, 8, big8Pixels, table)},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].name);
        Fetched f = Fetch(path, nsc.OffsetOf(i));
        ASSERT_EQ(f.result, ResultOk);
        EXPECT_EQ(f.bytes, cases[i].expected);
    }
    Bytes raw24Bmp = Fetch(path, nsc.OffsetOf(1)).bytes;
    ASSERT_EQ(raw24Bmp.size(), 78u);
    EXPECT_TRUE(std::equal(raw24.begin() + 16, raw24.begin() + 40, raw24Bmp.end() - 24));
    Bytes big = Fetch(path, nsc.OffsetOf(6)).bytes;
    ASSERT_EQ(big.size(), 308278u);
    auto le = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t(big[at + i]) << (8 * i);
        return v;
    };
    EXPECT_EQ(le(0, 2), 0x4D42u);
    EXPECT_EQ(le(2, 4), 308278u);
    EXPECT_EQ(le(10, 4), 1078u);
    EXPECT_EQ(le(14, 4), 40u);
    EXPECT_EQ(le(18, 4), 640u);
    EXPECT_EQ(le(22, 4), 480u);
    EXPECT_EQ(le(26, 2), 1u);
    EXPECT_EQ(le(28, 2), 8u);
}

TEST(GetFile, SingleAigImagesAtPositionZero) {
    TempDir dir;
    Bytes rows = {10, 20, 30, 40, 50, 60};
    std::string grey = dir.Write("x/grey/title.aig", AigPicture(3, 2, 0xF8, rows));
    Fetched f = Fetch(grey, 0);
    ASSERT_EQ(f.result, ResultOk);
    EXPECT_EQ(f.bytes, ExpectedBmp(3, 2, 8, rows, GreyTable()));
    EXPECT_EQ(Fetch(grey, 1).result, ResultBadFormat);

    Bytes pixels = ArtPixels(9, 5, 3, 2);
    std::string colour = dir.Write("x/colour.aig", EncodeAig24(9, 5, pixels));
    f = Fetch(colour, 0);
    ASSERT_EQ(f.result, ResultOk);
    EXPECT_EQ(f.bytes, ExpectedBmp(9, 5, 24, pixels));
}

TEST(GetFile, FailuresHandNothingOver) {
    TempDir dir;
    // A member holding only the first eight bytes of a header: the catalogue
    // classes it from the bytes that follow it, but it cannot be converted.
    Bytes header = AigPicture(4, 4, 8, Bytes(40, 0x1F));
    Bytes firstHalf(header.begin(), header.begin() + 8), rest(header.begin() + 8, header.end());

    NscBuilder nsc;
    nsc.Add(AigPicture(4, 4, 8, {0x12}))                 // stream runs out
        .Add(AigPicture(6, 2, 0xF8, Bytes(11, 7)))       // uncompressed, one byte short
        .Add(AigPicture(4, 4, 24, {0x01, 0x05, 1, 2, 3}))   // group cut short
        .Add(firstHalf)
        .Add(rest)
        .Add({})                                         // zero bytes, followed by a wave
        .Add(WaveMember(20));
    std::string path = dir.Write("bad.nsc", nsc.Build());
    struct Case {
        const char* name;
        uint32_t position;
        int32_t expected;
    };
    const Case cases[] = {
        {"truncated 8-bit stream", nsc.OffsetOf(0), ResultBadFormat},
        {"uncompressed rows missing", nsc.OffsetOf(1), ResultBadFormat},
        {"truncated 24-bit group", nsc.OffsetOf(2), ResultBadFormat},
        {"member shorter than its header", nsc.OffsetOf(3), ResultBadFormat},
        {"zero-byte member", nsc.OffsetOf(5), ResultNoMemory},
        {"no record at the position", 5, ResultBadFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fetched f = Fetch(path, c.position);
        EXPECT_EQ(f.result, c.expected);
        EXPECT_TRUE(f.untouched);
    }
    // The lock was released on every way out: the next fetch goes through.
    FgfBuilder fgf;
    fgf.Add({1}).Add({2, 3});
    // Member 1 made empty, at a position of its own inside the file.
    fgf.Entry(1, fgf.OffsetOf(1) + 1, 0);
    std::string fgfPath = dir.Write("empty.fgf", fgf.Build());
    EXPECT_EQ(Fetch(fgfPath, fgf.OffsetOf(0)).bytes, Bytes{1});
    Fetched f = Fetch(fgfPath, fgf.OffsetOf(1) + 1);
    EXPECT_EQ(f.result, ResultNoMemory);
    EXPECT_TRUE(f.untouched);
}

// The FGF probe sums an entry's end in 32 bits, as the format's readers
// always have, so an entry past the end of a large file can pass it; the
// fetch must then answer at once instead of reading gigabytes that are not
// there. The file is sparse: 3 GiB on paper, a few bytes on disk.
TEST(GetFile, AnEntryPastTheEndOfTheFileIsRefusedBeforeReading) {
    if (BytesReadSoFar() < 0) GTEST_SKIP() << "no /proc/self/io to count bytes read";
    TempDir dir;
    FgfBuilder fgf;
    fgf.Add({1, 2, 3});
    const uint32_t offset = 0x70000000, length = 0xA0000000;   // the end wraps to 0x10000000
    fgf.Entry(0, offset, length);
    std::string path = dir.Write("wrap.fgf", fgf.Build());
    {
        FILE* f = std::fopen(path.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        int truncated = ::ftruncate(fileno(f), off_t(0xC0000000u));
        std::fclose(f);
        if (truncated != 0) GTEST_SKIP() << "no 3 GiB sparse file here";
    }
    ASSERT_EQ(IsSupported(path.c_str(), 0), 1);
    long long before = BytesReadSoFar();
    Fetched f = Fetch(path, offset);
    long long read = BytesReadSoFar() - before;
    EXPECT_EQ(f.result, ResultReadError);
    EXPECT_TRUE(f.untouched);
    EXPECT_LT(read, 1 << 20) << "bytes read for a member that is not there";
}

TEST(GetFile, AFileChangedUnderItsCachedNameNeverOverrunsTheBlock) {
    TempDir dir;
    Bytes rows(16 * 16, 0x42);
    std::string path = dir.Write("x/y/c.nsc", NscBuilder().Add(AigPicture(16, 16, 0xF8, rows)).Build());
    uint32_t position = NscBuilder().Add({}).OffsetOf(0);
    BlockHandle list = nullptr;
    ASSERT_EQ(GetArchiveInfo(path.c_str(), 0, 0, &list), ResultOk);   // cached: 16 x 16
    FreeBlock(list);
    const uint32_t cachedBytes = 16 * 16 + 1078;

    struct Case {
        const char* name;
        Bytes member;   // the same size as the cached one
        int32_t expected;
    };
    Bytes bigger = AigPicture(64, 64, 8, Bytes(rows.size(), 0x1F));
    Bytes wider = AigPicture(17, 16, 0xF8, rows);
    Bytes otherDepth = AigPicture(4, 4, 0xF0, rows);
    Bytes smaller = AigPicture(4, 4, 0xF8, rows);
    const Case cases[] = {
        {"a larger picture", bigger, ResultBadFormat},
        {"a wider row", wider, ResultBadFormat},
        {"a depth the module does not convert", otherDepth, ResultBadFormat},
        {"a smaller picture", smaller, ResultOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("x/y/c.nsc", NscBuilder().Add(c.member).Build());
        CatalogueKeepRecordsForTests(path.c_str());   // as a rewrite within one clock tick
        Fetched f = Fetch(path, position);
        ASSERT_EQ(f.result, c.expected);
        EXPECT_EQ(f.untouched, c.expected != ResultOk);
        if (c.expected == ResultOk) {
            // The block keeps its cached size; the BMP inside is the new one
            // and the rest is zero.
            ASSERT_EQ(f.bytes.size(), cachedBytes);
            Bytes bmp = ExpectedBmp(4, 4, 8, Bytes(16, 0x42), GreyTable());
            EXPECT_TRUE(std::equal(bmp.begin(), bmp.end(), f.bytes.begin()));
            EXPECT_EQ(Bytes(f.bytes.begin() + long(bmp.size()), f.bytes.end()), Bytes(cachedBytes - bmp.size(), 0));
        }
    }
}

}  // namespace
