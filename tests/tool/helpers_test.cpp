// The tool's helpers that no archive can drive to their edges: the name guard,
// JSON strings, argument parsing, BMP input to the PNG writer, and the
// extension and first bytes of a member named without one (here, so that the
// sanitizer tree runs them too).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"
// Not delivery.h whole: its palette type shares a name with a fixture.
#include "delivery/archives.h"
#include "picture/picture.h"
#include "delivery/content_type.h"
#include "delivery/deliver.h"
#include "delivery/output_names.h"
#include "cli/args.h"
#include "tools/json.h"

namespace {

// UnsafeNameReason hands back a reason as text, and an empty reason means the name may be used.
// The test looks only at whether the text is empty, so the wording can change freely.
TEST(ToolHelpers, OnlyPlainFileNamesAreUsed) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Dots are refused only when they are the whole name, as in "." and "..", so "a..b" and
    // "...BMP" pass. Backslashes count as separators just like slashes, control bytes such as 0x0A
    // and 0x7F are refused, and bytes above 0x7F pass when they form UTF-8.
    const Case cases[] = {
        {"0000001C.BMP", true},  {"title.BMP", true},      {"...BMP", true},     {"a..b", true},
        {"\xE7\x94\xBB.BMP", true},
        {"", false},             {".", false},             {"..", false},        {"../x", false},
        {"a/b", false},          {"/etc/passwd", false},   {"..\\x", false},     {"a\\b", false},
        {"C:\\x", false},        {std::string("a\nb"), false}, {"a\x7f", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnsafeNameReason(c.name).empty(), c.safe);
    }
}

// The match ignores case and needs the dot: "BMP" by itself stays as it is. A name that does not
// match comes back whole, without the new extension added, as "a.BMP.WAV" shows.
TEST(ToolHelpers, BmpExtensionIsReplacedOnlyAtTheEnd) {
    EXPECT_EQ(ReplaceBmpExtension("0000001C.BMP", ".PNG"), "0000001C.PNG");
    EXPECT_EQ(ReplaceBmpExtension("title.bmp", ".AIG"), "title.AIG");
    EXPECT_EQ(ReplaceBmpExtension("a.BMP.WAV", ".PNG"), "a.BMP.WAV");
    EXPECT_EQ(ReplaceBmpExtension("BMP", ".PNG"), "BMP");
}

TEST(ToolHelpers, JsonStringsAreAlwaysValid) {
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString(std::string("\x01\n", 2)), "\"\\u0001\\u000a\"");
    EXPECT_EQ(JsonString("\xE7\x94\xBB"), "\"\xE7\x94\xBB\"");            // UTF-8 kept
    EXPECT_EQ(JsonString("caf\xE9"), "\"caf\\u00e9\"");                     // a lone byte escaped
    EXPECT_EQ(JsonString("\xE7\x94"), "\"\\u00e7\\u0094\"");                // cut sequence
    // C0 AF would decode to 0x2F, a slash, in two bytes where one is enough, which UTF-8 forbids.
    EXPECT_EQ(JsonString("\xC0\xAF"), "\"\\u00c0\\u00af\"");                // overlong form
    // ED A0 80 would decode to U+D800, which is half of a surrogate pair and no character.
    EXPECT_EQ(JsonString("\xED\xA0\x80"), "\"\\u00ed\\u00a0\\u0080\"");     // surrogate
}

TEST(ToolHelpers, ArgumentsParse) {
    // Each rule holds the long name, the short letter and whether the option takes a value.
    const OptionRule rules[] = {{"output", 'o', true}, {"force", 'f', false}};
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string output;
        bool force;
        size_t operands;
    };
    // A value may be attached ("-od"), follow "=" or be the next argument. Short letters may be
    // joined: "-fod" sets force, then gives output the rest, "d". After "--" all that follows is
    // an operand, so "-o" and "--force" count as 2. Long names must match in full, which is why
    // "--outputs" fails. In the failing rows the last three fields are not compared.
    const Case cases[] = {
        {{"a", "-o", "d", "b"}, true, "d", false, 2},
        {{"-od", "a"}, true, "d", false, 1},
        {{"--output=d", "--force", "a"}, true, "d", true, 1},
        {{"--", "-o", "--force"}, true, "", false, 2},
        {{"-"}, true, "", false, 1},   // a lone dash is a name
        {{"-o"}, false, "", false, 0},
        {{"--force=1"}, false, "", false, 0},
        {{"-fo", "d", "a"}, true, "d", true, 1},
        {{"-fod"}, true, "d", true, 0},
        {{"-fx"}, false, "", false, 0},
        {{"-f", "-o"}, false, "", false, 0},
        {{"--outputs", "d"}, false, "", false, 0},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        ParsedArgs parsed;
        std::string error;
        // The 2 is the length of rules and must grow with it. A mismatch ends the whole test here,
        // since the checks below need a parse that went as expected.
        ASSERT_EQ(ParseArgs(c.args, rules, 2, &parsed, &error), c.ok) << error;
        if (!c.ok) {
            // A refusal has to come with a message for the user.
            EXPECT_FALSE(error.empty());
            continue;
        }
        // The second argument is what Value gives when the option was absent, so rows without an
        // output expect an empty string.
        EXPECT_EQ(parsed.Value("output", ""), c.output);
        EXPECT_EQ(parsed.Has("force"), c.force);
        EXPECT_EQ(parsed.operands.size(), c.operands);
    }
}

// A BMP as the module writes it: 8-bit with 256 colours, or 24-bit.
Bytes SmallBmp(uint32_t width, int32_t height, uint16_t bits) {
    // BMP rows are padded to a multiple of 4 bytes. Three pixels at 8 bits give (24 + 31) / 32 * 4
    // = 4 bytes, and five at 24 bits give 16.
    uint32_t stride = (width * bits + 31) / 32 * 4;
    // A negative height marks a picture stored top row first; the number of rows is its absolute
    // value.
    uint32_t rows = uint32_t(height < 0 ? -height : height);
    // The headers take 14 + 40 = 54 bytes, and 256 colours of 4 bytes each bring the pixel offset
    // to 1078.
    uint32_t offset = bits == 8 ? 1078 : 54;
    Bytes b = {'B', 'M'};
    PutU32(b, offset + stride * rows);
    PutU32(b, 0);
    PutU32(b, offset);
    PutU32(b, 40);
    PutU32(b, width);
    PutU32(b, uint32_t(height));
    PutU16(b, 1);
    PutU16(b, bits);
    // These six fields fill bytes 30 to 53: compression, image size, two resolutions, colours used
    // and important colours. Zero means uncompressed and, for colours used, the full count for the
    // depth. The PNG test patches bytes 30 and 46.
    for (int i = 0; i < 6; ++i) PutU32(b, 0);
    if (bits == 8)
        for (int i = 0; i < 256; ++i) PutU32(b, uint32_t(i) * 0x010101u);
    for (uint32_t i = 0; i < stride * rows; ++i) b.push_back(uint8_t(i));
    return b;
}

TEST(ToolHelpers, PngWriterChecksTheBmpItIsGiven) {
    struct Case {
        const char* name;
        Bytes bmp;
        bool converts;
    };
    Bytes noMagic = SmallBmp(3, 2, 8);
    noMagic[0] = 'X';
    Bytes rle = SmallBmp(3, 2, 8);
    // Byte 30 is the low byte of the compression field, and 1 stands for RLE8.
    rle[30] = 1;
    Bytes shortRows = SmallBmp(3, 2, 24);
    // The two rows of 12 bytes need 24 bytes after the headers; one is now missing.
    shortRows.pop_back();
    Bytes hugeOffset = SmallBmp(3, 2, 24);
    // Adding the 24 bytes of rows to this offset in 32 bits would wrap to 8 and seem to lie inside
    // the file, so the bounds check has to survive that.
    SetU32(hugeOffset, 10, 0xFFFFFFF0u);
    Bytes hugeHeight = SmallBmp(3, 2, 24);
    // Bytes 22 to 25 hold the height. With 12 bytes a row, offset plus rows would wrap in 32 bits
    // to 42, less than the real 78 bytes, and a narrow sum would accept it.
    SetU32(hugeHeight, 22, 0x7FFFFFFFu);
    Bytes manyColours = SmallBmp(3, 2, 8);
    SetU32(manyColours, 46, 300);
    Bytes fewColours = SmallBmp(3, 2, 8);
    // The pixel bytes of this picture run from 0 to 7, so they stay within 16 colours. The pixel
    // offset remains 1078, which leaves unused space after the short palette.
    SetU32(fewColours, 46, 16);
    const Case cases[] = {
        {"8-bit", SmallBmp(3, 2, 8), true},
        {"24-bit", SmallBmp(5, 1, 24), true},
        {"top-down", SmallBmp(4, -2, 24), true},
        {"16 colours", fewColours, true},
        {"too short for headers", Bytes(53, 0), false},
        {"not BM", noMagic, false},
        {"compressed", rle, false},
        {"16-bit", SmallBmp(2, 2, 16), false},
        {"zero width", SmallBmp(0, 2, 24), false},
        {"zero height", SmallBmp(2, 0, 24), false},
        {"rows cut short", shortRows, false},
        {"pixel offset past the end", hugeOffset, false},
        {"height past the end", hugeHeight, false},
        {"more than 256 colours", manyColours, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> png;
        std::string problem = BmpToPng(c.bmp.data(), c.bmp.size(), &png);
        EXPECT_EQ(problem.empty(), c.converts) << problem;
        if (c.converts) {
            // This must hold before the next line forms an iterator 8 bytes in.
            ASSERT_GE(png.size(), 8u);
            EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
        } else {
            // A refused picture leaves no partial output behind.
            EXPECT_TRUE(png.empty());
        }
    }
}

}  // namespace

namespace {

// The module answers "bad format" for a file it cannot open, and "read
// error" where it could not read: both are said as what they are.
TEST(ToolHelpers, ArchiveProblemsSayWhatTheFileIs) {
    TempDir dir;
    std::string junk = dir.Write("junk.nsc", Bytes(40, 0x11));
    EXPECT_EQ(ArchiveProblem(junk, ResultBadFormat), "not an FGF, NSC or AIG file");
    // The result code is the same as for the junk file and the folder, so the differing texts must
    // come from looking at the path itself.
    EXPECT_EQ(ArchiveProblem(dir.Path() + "/gone.nsc", ResultBadFormat), "no such file");
    EXPECT_EQ(ArchiveProblem(dir.Path(), ResultBadFormat), "is a folder, not a file");
    EXPECT_EQ(ArchiveProblem(junk, ResultReadError), "cannot be read");
    EXPECT_EQ(MemberResultText(ResultReadError, false), "cannot be read");
}

// The copy stops at the first zero byte, so a literal with a zero inside is cut there:
// "OggS\0\x02" gives 4 bytes. Content that needs zeros must be built as Bytes directly.
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

TEST(ContentExtension, FromFirstBytes) {
    Bytes wave = WaveMember(44);
    // "RIFF", a size, then "AVI LIST": a RIFF file that is no wave.
    Bytes riffAvi = {'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'};
    // An empty extension means the content was not recognised. The cut rows stop one byte short of
    // what is needed: 11 of the 12 bytes through "WAVE", and 7 of the 8 bytes of the PNG
    // signature.
    const struct {
        const char* name;
        Bytes bytes;
        const char* expected;
    } cases[] = {
        {"wave", wave, ".WAV"},
        {"RIFF without WAVE", riffAvi, ""},
        {"RIFF cut before WAVE", Bytes(wave.begin(), wave.begin() + 11), ""},
        {"BMP", Text("BM\x36\x04"), ".BMP"},
        {"BM alone", Text("BM"), ".BMP"},
        {"AIG", AigPicture(2, 2, 8), ".AIG"},
        {"AIG signature without its zero", Text("GCmpSH0X\x02\0\x02\0"), ""},
        {"Ogg", Text("OggS\0\x02"), ".OGG"},
        {"PNG", Text("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"), ".PNG"},
        {"PNG cut short", Text("\x89PNG\r\n\x1a"), ""},
        {"text", Text("hello"), ""},
        {"empty", Bytes(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(ExtensionFromContent(c.bytes.data(), c.bytes.size()), c.expected);
    }
}

TEST(ContentExtension, FirstBytesReadNoFurtherThanTheMemberAndTheFile) {
    TempDir dir;
    Bytes file = WaveMember(24);   // "RIFF", size, "WAVE", 12 bytes more
    std::string path = dir.Write("a.bin", file);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The count expected is the least of the head size, the stored size and what the file has left
    // from the position: at 19 of 24 bytes, 5 remain. Position 30 must give 0, though 24 - 30
    // would wrap to a huge unsigned number.
    const struct {
        const char* name;
        uint32_t position, storedSize;
        uint64_t fileBytes;
        size_t expected;
    } cases[] = {
        {"a whole head", 0, 24, 24, kMemberHeadBytes},
        {"short member", 0, 5, 24, 5},
        {"near the end", 19, 100, 24, 5},
        {"at the end", 24, 4, 24, 0},
        {"past the end", 30, 4, 24, 0},
        {"empty member", 4, 0, 24, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListedMember record{};
        record.position = c.position;
        record.storedSize = c.storedSize;
        // The 4 spare bytes keep out[got] inside the array even when a whole head is read.
        uint8_t out[kMemberHeadBytes + 4];
        std::memset(out, 0xEE, sizeof out);
        size_t got = ReadMemberFirstBytes(fd, c.fileBytes, record, out);
        ASSERT_EQ(got, c.expected);
        EXPECT_EQ(std::memcmp(out, file.data() + c.position, got), 0);
        EXPECT_EQ(out[got], 0xEE);   // nothing written past what was read
    }
    ListedMember record{};
    record.storedSize = 24;
    // The position and sizes would allow a read here, so it is the bad descriptor alone that must
    // lead to 0.
    EXPECT_EQ(ReadMemberFirstBytes(-1, 24, record, nullptr), 0u);
    ::close(fd);
}

// ---- Delivery in each mode ----------------------------------------------------

// An FGF archive of every kind of member the modes treat apart: named
// without extensions, so their names come from their content.
struct DeliveryFixture {
    // Members are destroyed in reverse order, so the archive goes before the folder that holds its
    // file.
    TempDir dir;
    std::string path;
    Archive archive;
    DeliveryFixture() {
        Bytes picture = EncodeAig8(3, 1, {1, 2, 3});
        Bytes deep = AigPicture(3, 1, 16, Bytes(6, 0));   // a depth the module does not convert
        // The signature and four zeros are enough to be named .PNG; it is not a complete picture.
        Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
        // The order here is the index into the extensions and picture arrays of the test below:
        // 8-bit picture, 16-bit picture, wave, PNG, unknown bytes.
        path = dir.Write("a.fgf", FgfBuilder().Add(picture).Add(deep).Add(WaveMember(20)).Add(png).Add({1, 2, 3})
                                      .Build());
        // ASSERT_TRUE cannot be used in a constructor because it returns from the function, so the
        // test checks the count before it relies on the archive.
        EXPECT_TRUE(archive.Open(path.c_str()).Ok());
    }
};

// The name a front end shows before fetching (list, the mount) is the name
// the member is delivered under (extract), in every mode, and it is the one
// the mode's rules give.
TEST(Delivery, NamesShownBeforeFetchingAreTheNamesDelivered) {
    DeliveryFixture f;
    ASSERT_EQ(f.archive.Count(), 5u);
    // Only member 0 changes with the mode. The 16-bit picture stays .AIG even in the converting
    // modes, and the three unknown bytes get no extension.
    const struct {
        DeliveryMode mode;
        const char* extensions[5];
        bool picture[5];
    } cases[] = {
        {DeliveryMode::AsModule, {".AIG", ".AIG", ".WAV", ".PNG", ""}, {false, false, false, false, false}},
        {DeliveryMode::Converted, {".BMP", ".AIG", ".WAV", ".PNG", ""}, {true, false, false, false, false}},
        {DeliveryMode::Png, {".PNG", ".AIG", ".WAV", ".PNG", ""}, {true, false, false, false, false}},
        {DeliveryMode::Raw, {".AIG", ".AIG", ".WAV", ".PNG", ""}, {false, false, false, false, false}},
    };
    // One scratch serves all modes and members, so the byte comparison below would also show
    // leftovers from an earlier fetch.
    FetchScratch scratch;
    for (const auto& c : cases) {
        DeliveryOptions options;
        options.mode = c.mode;
        for (uint32_t i = 0; i < f.archive.Count(); ++i) {
            SCOPED_TRACE("mode " + std::to_string(int(c.mode)) + ", member " + std::to_string(i));
            ListedMember record;
            f.archive.Record(i, &record);
            uint8_t head[kMemberHeadBytes];
            // The last member has only 3 bytes, so the head may be partly filled, and got tells
            // DeliveredName how much of it counts.
            size_t got = f.archive.ReadAt(record.position, head, std::min<uint32_t>(sizeof head, record.storedSize));
            Delivered d;
            ASSERT_EQ(DeliverInMode(f.archive, record, options, scratch, &d), "");
            EXPECT_EQ(d.name, MemberName(record) + c.extensions[i]);
            EXPECT_EQ(DeliveredName(record, head, got, c.mode), d.name);
            EXPECT_EQ(d.picture, c.picture[i]);
            // What is not converted goes out byte for byte as stored.
            Bytes stored(record.storedSize);
            f.archive.ReadAt(record.position, stored.data(), record.storedSize);
            if (!c.picture[i]) {
                EXPECT_EQ(Bytes(d.data, d.data + d.bytes), stored);
            }
        }
    }
}

// An NSC archive's pictures are the module's BMP files, under the names each
// mode gives them, before fetching and after.
TEST(Delivery, ModulePicturesAreNamedForTheMode) {
    TempDir dir;
    std::string path = dir.Write("a.nsc", NscBuilder().Add(EncodeAig8(3, 1, {1, 2, 3})).Build());
    Archive archive;
    ASSERT_TRUE(archive.Open(path.c_str()).Ok());
    ListedMember record;
    archive.Record(0, &record);
    // The expected names below hold only for a member of this kind.
    ASSERT_TRUE(IsDeliveredAsBmp(record));
    // Here the member's name already ends in a four-character extension, unlike those in the FGF
    // fixture, so it is cut off before each mode's own is added.
    const std::string stem = MemberName(record).substr(0, MemberName(record).size() - 4);
    const struct {
        DeliveryMode mode;
        const char* extension;
    } cases[] = {{DeliveryMode::AsModule, ".BMP"}, {DeliveryMode::Converted, ".BMP"}, {DeliveryMode::Png, ".PNG"},
                 {DeliveryMode::Raw, ".AIG"}};
    FetchScratch scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        DeliveryOptions options;
        options.mode = c.mode;
        Delivered d;
        ASSERT_EQ(DeliverInMode(archive, record, options, scratch, &d), "");
        EXPECT_EQ(d.name, stem + c.extension);
        // This name comes from the record and the mode alone, with no first bytes read.
        EXPECT_EQ(NameBeforeFetch(record, c.mode), d.name);
        // Only Raw has a size to compare, the stored one; in the other modes the count is compared
        // with itself.
        EXPECT_EQ(d.bytes, c.mode == DeliveryMode::Raw ? record.storedSize : d.bytes);
    }
}

TEST(Delivery, ConvertedPicturesAreBmpOrPngAndKeepTheLimit) {
    DeliveryFixture f;
    ListedMember record;
    f.archive.Record(0, &record);
    FetchScratch scratch;
    DeliveryOptions options;
    options.mode = DeliveryMode::Converted;
    Delivered d;
    ASSERT_EQ(DeliverInMode(f.archive, record, options, scratch, &d), "");
    ASSERT_GE(d.bytes, 2u);
    EXPECT_EQ(Bytes(d.data, d.data + 2), (Bytes{'B', 'M'}));
    EXPECT_TRUE(d.moduleColours);   // 8 bits, no --palette: the note on the colours applies

    options.mode = DeliveryMode::Png;
    // The options carry over from here on, so the deliveries below also run with a palette set.
    options.havePalette = true;
    ASSERT_EQ(DeliverInMode(f.archive, record, options, scratch, &d), "");
    ASSERT_GE(d.bytes, 4u);
    // Byte 0 of the signature is 0x89, so the letters start at byte 1.
    EXPECT_EQ(Bytes(d.data + 1, d.data + 4), (Bytes{'P', 'N', 'G'}));
    EXPECT_FALSE(d.moduleColours);

    // Over the limit: refused before anything is made, in the converting
    // modes only; as stored it is data like any other.
    options.maxPixels = 2;
    for (DeliveryMode mode : {DeliveryMode::Converted, DeliveryMode::Png}) {
        options.mode = mode;
        // DeliverInMode returns the problem as text, so a refusal is any text that is not empty.
        EXPECT_NE(DeliverInMode(f.archive, record, options, scratch, &d), "");
    }
    for (DeliveryMode mode : {DeliveryMode::AsModule, DeliveryMode::Raw}) {
        options.mode = mode;
        EXPECT_EQ(DeliverInMode(f.archive, record, options, scratch, &d), "");
    }
}

}  // namespace

