// morvu encode and morvu pack end to end: archives taken apart with
// "extract --raw" and packed again come back byte for byte, pictures encoded
// by the tool come back through the module, and refusals say why.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <random>

#include "host/morvu.h"
#include "tests/tool/runner.h"
#include "tests/tool/tool_fixture.h"
#include "writer/writer.h"

namespace {

// Every file in a folder with its full path, in name order; hidden ones (a
// left-over temporary file) included.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> paths;
    for (const std::string& name : FolderNames(dir)) paths.push_back(dir + "/" + name);
    return paths;
}

std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(ToolPack, RawExtractThenSortedPackGivesTheSameArchive) {
    ToolArchives a;
    // The FGF value the module does not read is written as 0 by the packer.
    Bytes fgf = a.fgf.Build();
    for (size_t i = 0; i < a.fgfMembers.size(); ++i) SetU32(fgf, 12 + 12 * i, 0);
    std::string fgfPath = a.dir.Write("zero.fgf", fgf);

    struct Case {
        const char* name;
        std::string archive;
        const char* format;
    };
    const Case cases[] = {{"nsc", a.nscPath, "--nsc"}, {"fgf", fgfPath, "--fgf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string parts = a.dir.Path() + "/parts-" + c.name;
        RunResult r = RunMorvu({"extract", "--raw", "-q", c.archive, "-o", parts});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> files = FilesIn(parts);
        ASSERT_FALSE(files.empty());
        // Given in any order, --sort puts them back in name (= offset) order.
        std::reverse(files.begin(), files.end());
        std::string again = a.dir.Path() + "/again-" + c.name;
        r = RunMorvu(Args({"pack", c.format, again, "--sort"}, files));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadWholeFile(again), ReadWholeFile(c.archive));
    }
}

TEST(ToolPack, EncodedPicturesComeBackAsTheSameBmpFiles) {
    ToolArchives a;
    // Pictures as extract writes them (BMP files as the module delivers them,
    // or PNG files), packed again with --encode next to the same palette:
    // extracting the new archive gives the BMP files of the first.
    std::string first = a.dir.Path() + "/first";
    RunResult r = RunMorvu({"extract", "-q", a.nscPath, "-o", first});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> bmpFiles = FilesIn(first);
    for (const char* kind : {"BMP", "PNG"}) {
        SCOPED_TRACE(kind);
        std::vector<std::string> files = bmpFiles;
        if (std::strcmp(kind, "PNG") == 0) {
            std::string pngs = a.dir.Path() + "/png";
            r = RunMorvu({"extract", "-q", a.nscPath, "--png", "-o", pngs});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            files = FilesIn(pngs);
        }
        size_t pictures = 0;
        for (const std::string& f : files)
            if (f.size() > 4 && f.compare(f.size() - 4, 4, std::string(".") + kind) == 0) ++pictures;
        EXPECT_EQ(pictures, 4u);
        std::string repacked = a.dir.Path() + "/repacked-" + kind + ".nsc";
        r = RunMorvu(Args({"pack", "--nsc", repacked, "--encode"}, files));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string second = a.dir.Path() + "/second-" + kind;
        r = RunMorvu({"extract", "-q", repacked, "-o", second});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> out = FilesIn(second);
        ASSERT_EQ(out.size(), bmpFiles.size());
        for (size_t i = 0; i < bmpFiles.size(); ++i) {
            SCOPED_TRACE(bmpFiles[i]);
            EXPECT_EQ(ReadWholeFile(out[i]), ReadWholeFile(bmpFiles[i]));
        }
    }
}

// -v and --map name the member each file became, as list names it: the
// kind from the content (a picture encoded on the way in is .BMP in an NSC
// archive), the position the packer wrote, padding included, and the index.
TEST(ToolPack, VerboseAndMapSayWhichMemberEachFileBecame) {
    TempDir dir;
    Picture p;
    p.width = 2, p.height = 1, p.depth = 24, p.pixels = {1, 2, 3, 4, 5, 6};
    std::string pic = WritePngFile(dir, "src/cg07_8.png", p);
    std::string wave = dir.Write("src/se.wav", WaveMember(40));
    std::string tiny = dir.Write("t.bin", Bytes{'a'});
    std::string nsc = dir.Path() + "/a.nsc", fgf = dir.Path() + "/a.fgf", map = dir.Path() + "/a.json";
    RunResult r = RunMorvu({"pack", "--nsc", nsc, "--encode", "-v", "--map", map, pic, wave});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string lines = pic + " -> 00000010.BMP (#1)\n" + wave + " -> 00000028.WAV (#2)\n";
    EXPECT_EQ(r.out, lines);
    // The map, read back by a JSON parser, says the same.
    RunResult parsed = RunProgram("/usr/bin/python3",
                                  {"-c", "import json,sys\nfor m in json.load(open(sys.argv[1])):\n"
                                         "    print(m['file'], '->', m['member'], '(#%d)' % m['index'], m['position'])",
                                   map});
    EXPECT_EQ(parsed.out, pic + " -> 00000010.BMP (#1) 16\n" + wave + " -> 00000028.WAV (#2) 40\n") << parsed.err;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        // FGF members are named by position alone; list and extract add the content's extension.
        {{"pack", "--fgf", fgf, "-v", wave, tiny}, wave + " -> 00000024.WAV (#1)\n" + tiny + " -> 0000004C (#2)\n"},
        // 8 + 4 + 1 bytes are padded to 16: the member starts at 15.
        {{"pack", "--nsc", nsc, "-v", tiny}, tiny + " -> 0000000F (#1)\n"},
        {{"pack", "--nsc", nsc, tiny}, ""},
    };
    for (const Case& c : cases) {
        r = RunMorvu(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // A map is replaced only by a map, and never names the archive.
    r = RunMorvu({"pack", "--nsc", nsc, "--map", tiny, wave});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "morvu: " + tiny + ": exists and is not a member map of 'pack --map'; --force replaces it\n");
    EXPECT_EQ(RunMorvu({"pack", "--nsc", nsc, "--map", map, wave}).exitCode, 0);
    EXPECT_EQ(RunMorvu({"pack", "--nsc", nsc, "--map", nsc, wave}).exitCode, 2);
}

// --nearest maps colours onto the palette in every command that writes 8-bit
// pictures, alike; without it a colour not in the palette is refused.
TEST(ToolWrite, NearestOnRequestInEncodePackAndReplace) {
    TempDir dir;
    Bytes rid(768, 0);
    for (int i = 0; i < 256; ++i) rid[3 * i] = uint8_t(i), rid[3 * i + 1] = uint8_t(i), rid[3 * i + 2] = 0;
    std::string ridPath = dir.Write("game/GAME.RID", rid);
    // 3 x 2, blue 3 away from entries 10 and 20; one pixel is entry 30 exactly.
    Picture p;
    p.width = 3, p.height = 2, p.depth = 24;
    p.pixels = {3, 10, 10, 3, 10, 10, 3, 20, 20, 0, 30, 30, 3, 20, 20, 3, 20, 20};
    std::string picture = WritePngFile(dir, "edit.png", p);
    NscBuilder nsc;
    nsc.Add(EncodeAig8(3, 2, Bytes(6, 1))).Add(Bytes(20, 'z'));
    std::string archive = dir.Write("game/CG.NSC", nsc.Build());
    const std::string aig = dir.Path() + "/a.aig", packed = dir.Path() + "/p.nsc", replaced = dir.Path() + "/r.nsc";
    const std::string report = "2 colours not in the palette mapped to the nearest entries (5 pixels; "
                               "redmean-weighted RGB distance, largest 3.0 of at most 442: #0A0A03 became entry 10)";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {{"encode", picture, "-o", aig, "--palette", ridPath}, 1,
         "morvu: " + picture + ": 2 colours are not in the palette: #0A0A03, #141403 (" + ridPath +
             "; --nearest maps them onto it); nothing was written\n"},
        {{"encode", picture, "-o", aig, "--palette", ridPath, "--nearest"}, 0, "morvu: " + picture + ": " + report + "\n"},
        {{"pack", "--nsc", packed, "--encode", "--palette", ridPath, "--nearest", picture}, 0,
         "morvu: " + picture + ": " + report + "\n"},
        {{"replace", archive, "#1", picture, "-o", replaced, "--nearest"}, 0, "morvu: " + picture + ": " + report + "\n"},
        {{"encode", picture, "-o", aig, "--nearest"}, 2, ""},
        {{"pack", "--nsc", packed, "--encode", "--dither", picture}, 2, ""},
        {{"pack", "--nsc", packed, "--palette", ridPath, picture}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        RunResult r = RunMorvu(c.args);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        if (c.code != 2) EXPECT_EQ(r.err, c.err);
        if (c.code == 1) EXPECT_EQ(FolderNames(dir.Path()).count("a.aig"), 0u);
    }
    // One mapping everywhere: the picture encode wrote is the member pack and replace wrote.
    Bytes encoded = ReadWholeFile(aig);
    ASSERT_GT(encoded.size(), 16u);
    EXPECT_EQ(encoded[12], 8);
    std::string raw = dir.Path() + "/raw";
    for (const std::string& a : {packed, replaced}) {
        RunResult r = RunMorvu({"extract", a, "#1", "--stdout", "--raw"});
        EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), encoded) << a;
    }
}

TEST(ToolPack, NoFilesMakeAnEmptyNscArchive) {
    TempDir dir;
    std::string nsc = dir.Path() + "/none.nsc";
    RunResult r = RunMorvu({"pack", "--nsc", nsc});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A table of no members, padded to the 16 bytes the module reads first.
    EXPECT_EQ(ReadWholeFile(nsc), (Bytes{'N', 'S', 'C', 'F', 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    r = RunMorvu({"list", nsc});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A 24-bit picture of `colours` colours in short runs.
Picture FewColours(uint32_t width, uint32_t height, uint32_t colours, uint32_t run) {
    Picture p;
    p.width = width;
    p.height = height;
    p.depth = 24;
    std::mt19937 rng(5);
    for (uint32_t i = 0; i < width * height; ++i) {
        uint32_t c = (i / run + (run > 1 ? rng() % 2 : 0)) % colours;
        p.pixels.insert(p.pixels.end(), {uint8_t(c * 5), uint8_t(c >> 8), uint8_t(200 - c % 100)});
    }
    return p;
}

TEST(ToolEncode, PicturesComeBackThroughTheModule) {
    TempDir dir;
    Picture rgb = FewColours(13, 7, 40, 3);
    std::string pngPath = WritePngFile(dir, "art.png", rgb);
    size_t rowBytes = 13 * 3;
    uint32_t stride = 40;

    struct Case {
        const char* name;
        std::vector<std::string> options;
        uint8_t depthCode;
    };
    const Case cases[] = {
        {"24-bit", {}, 24},
        {"24-bit raw", {"--raw"}, 0xE8},
        {"8-bit with an exact palette", {"--depth", "8", "--write-palette", dir.Path() + "/art.rid"}, 8},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir.Path() + "/out" + std::to_string(serial++) + ".aig";
        RunResult r = RunMorvu(Args({"encode", pngPath, "-o", out}, c.options));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Bytes aig = ReadWholeFile(out);
        ASSERT_GE(aig.size(), 16u);
        EXPECT_EQ(aig[12], c.depthCode);
        if (c.depthCode == 0xE8) {
            EXPECT_EQ(aig.size(), 16 + rgb.pixels.size());
        }
        Bytes bmp = FetchMember(out, 0);
        if (c.depthCode == 8) {
            // The module colours the picture from art.rid beside it: the
            // palette the tool wrote, which makes the BMP's colours exact.
            ASSERT_EQ(ReadWholeFile(dir.Path() + "/art.rid").size(), 768u);
            ASSERT_EQ(bmp.size(), 1078u + 16 * 7);
            for (uint32_t y = 0; y < 7; ++y)
                for (uint32_t x = 0; x < 13; ++x) {
                    const uint8_t* entry = &bmp[54 + 4 * bmp[1078 + y * 16 + x]];
                    ASSERT_EQ(0, std::memcmp(entry, &rgb.pixels[y * rowBytes + 3 * x], 3)) << x << "," << y;
                }
        } else {
            ASSERT_EQ(bmp.size(), 54u + stride * 7);
            for (uint32_t y = 0; y < 7; ++y)
                ASSERT_EQ(0, std::memcmp(&bmp[54 + y * stride], &rgb.pixels[y * rowBytes], rowBytes));
        }
    }
}

// What encode and pack refuse, and that a refusal writes nothing: no output
// and no temporary file.
TEST(ToolWrite, Refusals) {
    TempDir dir;
    Picture many = FewColours(300, 1, 257, 1);
    std::string manyPath = WritePngFile(dir, "many.png", many);
    // A BMP header claiming 70,000 columns; the size is refused before rows are read.
    Bytes wide = {'B', 'M'};
    PutU32(wide, 54);
    PutU32(wide, 0);
    PutU32(wide, 54);
    PutU32(wide, 40);
    PutU32(wide, 70000);
    PutU32(wide, 1);
    PutU16(wide, 1);
    PutU16(wide, 24);
    for (int i = 0; i < 6; ++i) PutU32(wide, 0);
    std::string widePath = dir.Write("wide.bmp", wide);
    std::string textPath = dir.Write("text.txt", {'h', 'i'});
    std::string some = dir.Write("some", {1, 2, 3});
    std::string empty = dir.Write("empty", {});
    std::string out = dir.Path() + "/out.aig";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* words;
    };
    const Case cases[] = {
        {"encode: no output", {"encode", manyPath}, 2, "-o"},
        {"encode: bad depth", {"encode", manyPath, "-o", out, "--depth", "16"}, 2, "8 or 24"},
        {"encode: more than 256 colours", {"encode", manyPath, "-o", out, "--depth", "8"}, 1, "256"},
        {"encode: palette of a 24-bit picture", {"encode", manyPath, "-o", out, "--write-palette", dir.Path() + "/p.rid"}, 1, "8-bit"},
        {"encode: wider than 65535", {"encode", widePath, "-o", out}, 1, "65535"},
        {"encode: not a picture", {"encode", textPath, "-o", out}, 1, "BMP or PNG"},
        {"pack: no format", {"pack", some}, 2, "--nsc"},
        {"pack: both formats", {"pack", "--nsc", "a", "--fgf", "b", some}, 2, "--nsc"},
        {"pack: FGF without members", {"pack", "--fgf", dir.Path() + "/x.fgf"}, 1, "at least one"},
        {"pack: NSC with an empty member", {"pack", "--nsc", dir.Path() + "/x.nsc", some, empty}, 1, "empty"},
        {"pack: missing input", {"pack", "--nsc", dir.Path() + "/x.nsc", dir.Path() + "/gone"}, 1, "gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunMorvu(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    }
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{dir.Path() + "/empty", manyPath, some, textPath,
                                                             widePath}));
}

// The game's palette: the 40 colours of FewColours(..., 40, ...) lie at
// entries 200 down to 161, every other entry is a colour of none of them.
Bytes GamePalette() {
    Bytes rid(768);
    for (uint32_t i = 0; i < 256; ++i) rid[3 * i] = 255, rid[3 * i + 1] = uint8_t(i), rid[3 * i + 2] = 7;
    for (uint32_t c = 0; c < 40; ++c) {
        uint32_t at = 200 - c;
        rid[3 * at] = uint8_t(200 - c % 100), rid[3 * at + 1] = uint8_t(c >> 8), rid[3 * at + 2] = uint8_t(c * 5);
    }
    return rid;
}

TEST(ToolEncode, PaletteWritesIndicesIntoTheGamesColours) {
    TempDir dir;
    std::string rid = dir.Write("game/GAME.RID", GamePalette());
    Picture rgb = FewColours(13, 7, 40, 3);
    std::string error;
    Bytes png;
    ASSERT_TRUE(EncodePng(rgb, &png, &error)) << error;
    std::string pngPath = dir.Write("art.png", png);
    // The same picture paletted in an order of its own.
    Picture paletted = rgb;
    ASSERT_TRUE(ConvertDepth(&paletted, 8, &error)) << error;
    Bytes png8;
    ASSERT_TRUE(EncodePng(paletted, &png8, &error)) << error;
    std::string png8Path = dir.Write("art8.png", png8);

    for (const std::string& input : {pngPath, png8Path}) {
        SCOPED_TRACE(input);
        std::string out = dir.Path() + "/game/art.aig";
        RunResult r = RunMorvu({"encode", input, "-o", out, "--palette", rid});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Bytes aig = ReadWholeFile(out);
        ASSERT_GE(aig.size(), 16u);
        EXPECT_EQ(aig[12], 8);
        // Through the module, with GAME.RID beside it: every index is the
        // game's entry of the pixel's colour.
        Bytes bmp = FetchMember(out, 0);
        ASSERT_EQ(bmp.size(), 1078u + 16 * 7);
        for (uint32_t y = 0; y < 7; ++y)
            for (uint32_t x = 0; x < 13; ++x) {
                const uint8_t* pixel = &rgb.pixels[(y * 13 + x) * 3];
                uint32_t colour = (pixel[0] / 5u) % 40;
                EXPECT_EQ(bmp[1078 + y * 16 + x], 200 - colour) << x << "," << y;
                ASSERT_EQ(0, std::memcmp(&bmp[54 + 4 * bmp[1078 + y * 16 + x]], pixel, 3));
            }
    }

    // Colours the palette lacks: counted, the first shown, nothing written.
    Picture edited = rgb;
    const uint8_t extra[3][3] = {{1, 2, 3}, {4, 5, 6}, {0x10, 0x20, 0x30}};
    for (int k = 0; k < 3; ++k) std::memcpy(&edited.pixels[3 * (5 + 7 * k)], extra[k], 3);
    Bytes editedPng;
    ASSERT_TRUE(EncodePng(edited, &editedPng, &error)) << error;
    std::string editedPath = dir.Write("edited.png", editedPng);
    std::string out = dir.Path() + "/edited.aig";
    RunResult r = RunMorvu({"encode", editedPath, "-o", out, "--palette", rid});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "morvu: " + editedPath + ": 3 colours are not in the palette: #030201, #060504, #302010 (" +
                         rid + "; --nearest maps them onto it); nothing was written\n");
    EXPECT_EQ(ReadWholeFile(out), Bytes());

    std::string shortRid = dir.Write("short.rid", Bytes(700, 1));
    r = RunMorvu({"encode", pngPath, "-o", out, "--palette", shortRid});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("short.rid: not a RID palette: 700 bytes"), std::string::npos) << r.err;
    r = RunMorvu({"encode", pngPath, "-o", out, "--palette", rid, "--depth", "24"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(ReadWholeFile(out), Bytes());
}

// A forgotten output name must not turn an input into an archive: pack and
// encode replace only a file of the kind they write, or with --force.
TEST(ToolWriters, ReplaceOnlyAFileOfTheKindTheyWrite) {
    TempDir dir;
    Bytes wave = WaveMember(40);
    std::string a = dir.Write("a.wav", wave), b = dir.Write("b.wav", WaveMember(60));
    std::string nsc = dir.Write("old.nsc", NscBuilder().Add(wave).Build());
    Picture rgb = FewColours(4, 2, 3, 1);
    std::string pngPath = WritePngFile(dir, "p.png", rgb);
    std::string aig = dir.Write("old.aig", AigPicture(1, 1, 0xE8, Bytes(3, 0)));

    struct Case {
        std::vector<std::string> args;
        std::string path;   // refused to replace
        const char* kind;
    };
    const Case refused[] = {
        {{"pack", "--nsc", a, b}, a, "an NSC archive"},
        {{"pack", "--fgf", nsc, a}, nsc, "an FGF archive"},
        {{"encode", pngPath, "-o", a}, a, "an AIG picture"},
        {{"encode", pngPath, "-o", nsc}, nsc, "an AIG picture"},
        // The palette beside the picture is an output too; the picture is
        // not written when the palette could not be.
        {{"encode", pngPath, "-o", dir.Path() + "/new.aig", "--depth", "8", "--write-palette", nsc}, nsc,
         "a RID palette (768 bytes)"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        Bytes before = ReadWholeFile(c.path);
        RunResult r = RunMorvu(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "morvu: " + c.path + ": exists and is not " + c.kind + "; --force replaces it\n");
        EXPECT_EQ(ReadWholeFile(c.path), before);
    }
    EXPECT_EQ(FilesIn(dir.Path()).size(), 5u);   // no temporary file either

    // A file of the kind is replaced; --force replaces anything.
    EXPECT_EQ(RunMorvu({"pack", "--nsc", nsc, a, b}).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(nsc), NscBuilder().Add(wave).Add(WaveMember(60)).Build());
    EXPECT_EQ(RunMorvu({"encode", pngPath, "-o", aig}).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(aig)[12], 24);
    std::string rid = dir.Write("old.rid", Bytes(768, 0xAB));
    RunResult r = RunMorvu({"encode", pngPath, "-o", aig, "--depth", "8", "--write-palette", rid});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(ReadWholeFile(rid), Bytes(768, 0xAB));
    EXPECT_EQ(ReadWholeFile(rid).size(), 768u);
    r = RunMorvu({"pack", "--fgf", a, b, "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(a)[0], '@');
}

// Every command that replaces a file leaves its permission bits as they were,
// and through a symbolic link replaces the file the link names (the link
// stays a link): each writes what it writes to a fresh name.
TEST(ToolWriters, ReplacedFilesKeepTheirModeAndLinks) {
    SKIP_FOR_WINDOWS_TOOL("symbolic links and permission bits");
    ToolArchives a;
    std::string wav = a.dir.Write("in/new.wav", WaveMember(60));
    Picture rgb = FewColours(4, 2, 3, 1);
    std::string pngPath = WritePngFile(a.dir, "in/p.png", rgb);
    std::string member = a.NscNames()[4];   // the wave

    struct Case {
        const char* name;
        Bytes existing;   // a file of the kind the command replaces
        std::string fileName;
        // The command writing to the file path names.
        std::function<std::vector<std::string>(const std::string&)> args;
    };
    const Case cases[] = {
        {"pack", ReadWholeFile(a.fgfPath), "out.fgf",
         [&](const std::string& out) { return std::vector<std::string>{"pack", "--fgf", out, wav}; }},
        {"encode", ReadWholeFile(a.aigPath), "out.aig",
         [&](const std::string& out) { return std::vector<std::string>{"encode", pngPath, "-o", out}; }},
        {"replace", ReadWholeFile(a.nscPath), "out.nsc",
         [&](const std::string& out) {
             return std::vector<std::string>{"replace", a.nscPath, member, wav, "-o", out};
         }},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string base = "case" + std::to_string(serial++);
        std::string fresh = a.dir.MakeDir(base + "/fresh") + "/" + c.fileName;
        RunResult r = RunMorvu(c.args(fresh));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Bytes expected = ReadWholeFile(fresh);
        ASSERT_NE(expected, c.existing);

        std::string plain = a.dir.Write(base + "/plain/" + c.fileName, c.existing);
        ASSERT_EQ(::chmod(plain.c_str(), 0755), 0);
        std::string real = a.dir.Write(base + "/real/" + c.fileName, c.existing);
        ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
        std::string link = a.dir.MakeDir(base + "/link") + "/" + c.fileName;
        ASSERT_EQ(::symlink(("../real/" + c.fileName).c_str(), link.c_str()), 0);

        for (const std::string& out : {plain, link}) {
            r = RunMorvu(c.args(out));
            EXPECT_EQ(r.exitCode, 0) << r.err;
        }
        EXPECT_EQ(ReadWholeFile(plain), expected);
        EXPECT_EQ(ReadWholeFile(real), expected);
        struct stat st;
        ASSERT_EQ(::stat(plain.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        for (const char* folder : {"/plain", "/real", "/link"})
            EXPECT_EQ(FolderNames(a.dir.Path() + "/" + base + folder), std::set<std::string>{c.fileName}) << folder;
    }
}

// extract --force keeps a replaced member file's permission bits, but the
// names are the archive's: a symbolic link standing under one in the output
// folder is replaced by the member, never followed out of the folder.
TEST(ToolWriters, ExtractForceReplacesALinkInsteadOfWritingThroughIt) {
    SKIP_FOR_WINDOWS_TOOL("symbolic links");
    ToolArchives a;
    std::string member = a.NscNames()[4];   // the wave
    std::string outside = a.dir.Write("outside/precious", Bytes{'k', 'e', 'e', 'p'});
    std::string out = a.dir.MakeDir("out");
    std::string link = out + "/" + member;
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    std::string plain = a.dir.Write("plain/" + member, Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod(plain.c_str(), 0750), 0);

    for (const std::string& folder : {out, a.dir.Path() + "/plain"}) {
        RunResult r = RunMorvu({"extract", "--force", a.nscPath, member, "-o", folder});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_EQ(ReadWholeFile(outside), (Bytes{'k', 'e', 'e', 'p'}));
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(::stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_NE(ReadWholeFile(plain), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ReadWholeFile(plain), ReadWholeFile(link));
}

// morvu-sample writes names a game folder may hold (cg.nsc): a file that is
// there already is never replaced without --force, and then nothing at all
// is written.
TEST(ToolSample, ReplacesNothingThatIsThereWithoutForce) {
    TempDir dir;
    std::string game = dir.Write("game/cg.nsc", Bytes{'m', 'i', 'n', 'e'});
    RunResult r = RunProgram(MorvuSampleBinary(), {dir.Path() + "/game"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "morvu-sample: " + game + " exists; give a new or empty folder, or --force to replace it\n");
    EXPECT_EQ(ReadWholeFile(game), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(FolderNames(dir.Path() + "/game"), std::set<std::string>{"cg.nsc"});

    r = RunProgram(MorvuSampleBinary(), {"--force", dir.Path() + "/game"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FolderNames(dir.Path() + "/game"),
              (std::set<std::string>{"cg.nsc", "cg.rid", "data.fgf", "title.aig"}));
    EXPECT_EQ(ReadWholeFile(game).size(), 6512u);
}

}  // namespace
