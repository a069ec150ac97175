// Row strides, the AIG header, BMP headers and path splitting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform_testing.h"
#include "catalogue/catalogue.h"

namespace {

// A stride is the row's bytes rounded up to a multiple of four: 5 pixels at 24 bits take 15 bytes
// and give 16. The widest row, 65535 pixels at 24 bits, takes 196605 bytes and gives 196608, so
// the result needs more than the 16 bits of its arguments.
TEST(RowStride, PadsRowsToFourBytes) {
    struct Case { uint16_t width; uint16_t bits; uint32_t stride; };
    const Case cases[] = {
        {3, 24, 12}, {4, 24, 12}, {5, 24, 16}, {1, 8, 4}, {4, 8, 4}, {6, 8, 8}, {640, 8, 640},
        {65535, 24, 196608}, {65535, 8, 65536}, {0, 8, 0},
        // Only the converted depths have rows.
        {1, 1, 0}, {9, 4, 0}, {3, 16, 0}, {3, 32, 0}, {3, 2, 0}, {3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.bits));
        EXPECT_EQ(RowStride(c.width, c.bits), c.stride);
    }
}

// The one reading of the AIG header: the signature is reported, never
// required, and the depth code is made positive for uncompressed rows.
TEST(ReadAigHeader, ReadsEveryFieldAndReportsTheSignature) {
    struct Case { const char* name; uint8_t signatureByte7; uint8_t code; bool signature; uint32_t depth; bool compressed; bool converted; };
    // The code is a signed byte, negative for raw rows: 0xE8 is 232, and 256 - 232 gives depth 24.
    // 0x80 has no positive counterpart in a signed byte, yet must still come out as 128.
    // Conversion needs both the signature and a depth of 8 or 24.
    const Case cases[] = {
        {"8 bits compressed", 0, 8, true, 8, true, true},
        {"24 bits compressed", 0, 24, true, 24, true, true},
        {"8 bits raw", 0, 0xF8, true, 8, false, true},
        {"24 bits raw", 0, 0xE8, true, 24, false, true},
        {"lowest raw code", 0, 0x80, true, 128, false, false},
        {"highest compressed code", 0, 0x7F, true, 127, true, false},
        {"16 bits", 0, 16, true, 16, true, false},
        {"signature off by its zero", '1', 8, false, 8, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Width and height are little-endian at bytes 8 and 10, the depth code is at byte 12. The
        // height's high byte is 0xFF so that a signed reading would show.
        uint8_t bytes[17] = {'G', 'C', 'm', 'p', 'S', 'H', '0', c.signatureByte7,
                             0x34, 0x12, 0x02, 0xFF, c.code, 0xAA, 0xBB, 0xCC, 0xDD};
        AigHeader h;
        ASSERT_TRUE(ReadAigHeader(bytes, sizeof bytes, &h));
        EXPECT_EQ(h.hasSignature, c.signature);
        EXPECT_EQ(h.width, 0x1234);
        EXPECT_EQ(h.height, 0xFF02);
        EXPECT_EQ(h.depthCode, c.code);
        EXPECT_EQ(h.depth, c.depth);
        EXPECT_EQ(h.compressed, c.compressed);
        EXPECT_EQ(AigIsConverted(h), c.converted);
    }
    AigHeader untouched;
    std::memset(&untouched, 0xA5, sizeof untouched);
    AigHeader h = untouched;
    // The signature is whole here, so only the length, one byte under the 16 of a header, can
    // cause the refusal.
    uint8_t fifteen[15] = {'G', 'C', 'm', 'p', 'S', 'H', '0', 0};
    EXPECT_FALSE(ReadAigHeader(fifteen, sizeof fifteen, &h));
    EXPECT_EQ(std::memcmp(&h, &untouched, sizeof h), 0) << "a short header leaves the output alone";
}

// Joined in order, the four expected parts give the path back: the colon stays with the drive, the
// last separator with the folder and the dot with the extension.
struct SplitCase {
    const char* path;
    const char* drive;
    const char* folder;
    const char* base;
    const char* extension;
};

// Splits under whichever code page is selected at the time, so callers select one first.
void ExpectSplit(const SplitCase& c) {
    SCOPED_TRACE(c.path);
    PathParts p;
    SplitPath(c.path, IsLeadByte, &p);
    EXPECT_STREQ(p.drive, c.drive);
    EXPECT_STREQ(p.folder, c.folder);
    EXPECT_STREQ(p.baseName, c.base);
    EXPECT_STREQ(p.extension, c.extension);
}

TEST(SplitPath, Parts) {
    SelectAnsiCodePage(0);
    // Only a dot after the last separator starts an extension, and the last such dot wins:
    // "my.pics\title" has none, "x.y.aig" has ".aig".
    const SplitCase cases[] = {
        {"C:\\pics\\title.aig", "C:", "\\pics\\", "title", ".aig"},
        {"C:\\my.pics\\title", "C:", "\\my.pics\\", "title", ""},
        {"D:x.y.aig", "D:", "", "x.y", ".aig"},
        {"C:\\pics\\.aig", "C:", "\\pics\\", "", ".aig"},
        {"title", "", "", "title", ""},
        {"", "", "", "", ""},
        {"C", "", "", "C", ""},
        {"a/b\\c.d/e", "", "a/b\\c.d/", "e", ""},
        {"/tmp/x/cg.nsc", "", "/tmp/x/", "cg", ".nsc"},
        {"..\\..\\a.", "", "..\\..\\", "a", "."},
    };
    for (const SplitCase& c : cases) ExpectSplit(c);
}

TEST(SplitPath, StepsOverTrailBytesOfDoubleByteCharacters) {
    // 0x95 0x5C is one character in code page 932; its second byte is "\".
    SelectAnsiCodePage(932);
    // Taken as a separator, the 0x5C would end the folder one character late and leave the base
    // name empty.
    ExpectSplit({"C:\\\x95\x5C.aig", "C:", "\\", "\x95\x5C", ".aig"});
    // Here the trail byte is 0x2E, a dot, which must not start an extension.
    ExpectSplit({"\x81\x2E" "x", "", "", "\x81\x2E" "x", ""});
    // A lead byte at the very end has no trail to step over.
    ExpectSplit({"a\\\x81", "", "a\\", "\x81", ""});
    SelectAnsiCodePage(0);
    // With code page 0 the byte 0x95 leads nothing, so the same path now splits at its second
    // backslash.
    ExpectSplit({"C:\\\x95\x5C.aig", "C:", "\\\x95\\", "", ".aig"});
}

// Each part holds at most 255 bytes before its terminator; longer ones are cut, not refused.
TEST(SplitPath, CutsLongPartsWithoutSplittingACharacter) {
    SelectAnsiCodePage(932);
    PathParts p;
    std::string plain(300, 'a');
    SplitPath(plain.c_str(), IsLeadByte, &p);
    EXPECT_EQ(std::string(p.baseName), std::string(255, 'a'));
    // The pair would fill bytes 255 and 256, so it is dropped whole and 254 bytes remain, with no
    // lone lead byte at the end.
    std::string pairs = std::string(254, 'a') + "\x95\x5C" + "bbb";
    SplitPath(pairs.c_str(), IsLeadByte, &p);
    EXPECT_EQ(std::string(p.baseName), std::string(254, 'a'));
    // The folder is 261 bytes with its separator and loses that separator in the cut, while the
    // base name is still taken from after it in the full path.
    std::string folder = std::string(260, 'f') + "\\x.rid";
    SplitPath(folder.c_str(), IsLeadByte, &p);
    EXPECT_EQ(std::string(p.folder), std::string(255, 'f'));
    EXPECT_STREQ(p.baseName, "x");
    // The selected code page outlives the test, so it is put back for those that follow.
    SelectAnsiCodePage(0);
}

// What first bytes are, and which kind a file cut inside its signature began
// as: every message about a damaged file rests on these two answers.
TEST(Signatures, SniffAndCutShortStarts) {
    struct Case {
        const char* name;
        // A std::string carries its own length, so signatures with zero bytes inside are built
        // with an explicit count.
        std::string bytes;
        Content sniffed;
        Content start;
    } cases[] = {
        {"FGF", "@FGF\1\0\0\0", Content::Fgf, Content::Fgf},
        {"NSC", "NSCF", Content::Nsc, Content::Nsc},
        {"AIG", std::string("GCmpSH0\0\4\0", 10), Content::Aig, Content::Aig},
        {"AIG whose zero is not", "GCmpSH01", Content::Unknown, Content::Unknown},
        {"AIG cut in its signature", "GCmp", Content::Unknown, Content::Aig},
        {"NSC cut in its signature", "N", Content::Unknown, Content::Nsc},
        {"wave", std::string("RIFF\0\0\0\0WAVEfmt ", 16), Content::Wave, Content::Unknown},
        {"RIFF that is no wave", std::string("RIFF\0\0\0\0AVI ", 12), Content::Unknown, Content::Unknown},
        {"wave cut short", "RIFF\0\0\0\0WAV", Content::Unknown, Content::Unknown},
        {"Ogg", "OggS\0", Content::Ogg, Content::Unknown},
        {"PNG", "\x89PNG\r\n\x1a\n", Content::Png, Content::Unknown},
        {"PNG cut short", "\x89PNG\r\n\x1a", Content::Unknown, Content::Unknown},
        {"BMP", "BM", Content::Bmp, Content::Unknown},
        {"empty", "", Content::Unknown, Content::Unknown},
        {"text", "hello", Content::Unknown, Content::Unknown},
    };
    // Sniffing wants the whole signature, while SignatureStart also accepts a beginning of one,
    // and only for FGF, NSC and AIG: "GCmp" sniffs as Unknown but starts as Aig. Empty input is
    // Unknown to both, although it begins every signature.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(SniffContent(bytes, c.bytes.size()), c.sniffed);
        EXPECT_EQ(SignatureStart(bytes, c.bytes.size()), c.start);
    }
}

}  // namespace
