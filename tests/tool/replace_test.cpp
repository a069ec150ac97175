// morvu replace end to end: replace, then extract, gives the new picture and
// every other member unchanged, in NSC and FGF archives, to a new file and in
// place; members renamed by the new layout are printed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>

#include "tests/tool/runner.h"
#include "tests/tool/tool_fixture.h"
#include "writer/writer.h"

namespace {

// A RID palette of 256 different colours.
Bytes DistinctColours() {
    Bytes rid(768);
    for (int i = 0; i < 256; ++i) rid[3 * i] = uint8_t(i), rid[3 * i + 1] = uint8_t(255 - i), rid[3 * i + 2] = 9;
    return rid;
}

// A paletted PNG of the given indices into the RID colours, bottom row first.
std::string WritePng8(const TempDir& dir, const std::string& name, uint32_t w, uint32_t h, const Bytes& indices,
                      const Bytes& rid) {
    Picture p;
    p.width = w, p.height = h, p.depth = 8;
    p.pixels = indices;
    p.paletteCount = 256;
    std::copy(rid.begin(), rid.end(), p.palette.begin());
    return WritePngFile(dir, name, p);
}

std::string WritePng24(const TempDir& dir, const std::string& name, uint32_t w, uint32_t h, const Bytes& bgr) {
    Picture p;
    p.width = w, p.height = h, p.depth = 24;
    p.pixels = bgr;
    return WritePngFile(dir, name, p);
}

// "OLD -> NEW" lines into a map.
// The "OLD -> NEW (#N)" lines; the index must be the member's place, which
// a replace keeps, so it is checked against the order of the lines' names.
std::map<std::string, std::string> Renames(const std::string& out) {
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string from, arrow, to, index;
        if (words >> from >> arrow >> to >> index && arrow == "->") m[from] = to;
    }
    return m;
}

// The 8-bit rows of a delivered BMP, without their padding.
Bytes Rows8(const Bytes& bmp, uint32_t w, uint32_t h) {
    Bytes rows;
    uint32_t stride = (w + 3) / 4 * 4;
    for (uint32_t y = 0; y < h; ++y) rows.insert(rows.end(), bmp.begin() + 1078 + y * stride, bmp.begin() + 1078 + y * stride + w);
    return rows;
}

TEST(ToolReplace, NscPictureReplacedOthersKeptRenamesPrinted) {
    TempDir dir;
    Bytes rid = DistinctColours();
    dir.Write("game/GAME.RID", rid);
    NscBuilder nsc;
    std::vector<Bytes> members = {
        AigPicture(1, 1, 0xE8, Bytes{1, 2, 3}),
        EncodeAig8(4, 3, Bytes{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}),
        AigPicture(2, 1, 0xE8, Bytes{1, 2, 3, 4, 5, 6}),
        WaveMember(40),
        Bytes(13, 'x'),
    };
    for (const Bytes& m : members) nsc.Add(m);
    std::string archive = dir.Write("game/data/CG.NSC", nsc.Build());
    Bytes before = ReadWholeFile(archive);
    std::vector<std::string> names;
    for (size_t i = 0; i < members.size(); ++i)
        names.push_back(Hex8(nsc.OffsetOf(i)) + (i < 3 ? ".BMP" : i == 3 ? ".WAV" : ""));

    // A bigger picture: every member after it moves.
    Bytes indices;
    for (int i = 0; i < 6 * 5; ++i) indices.push_back(uint8_t(i * 7 % 256));
    std::string png = WritePng8(dir, "edit.png", 6, 5, indices, rid);
    std::string out = dir.Path() + "/game/data/NEW.NSC";
    RunResult r = RunMorvu({"replace", archive, names[1], png, "-o", out, "--resize-ok"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(archive), before);   // the input is left alone

    std::map<std::string, std::string> renames = Renames(r.out);
    // Only what comes after the picture moves; the picture itself stays.
    EXPECT_EQ(renames.count(names[0]), 0u);
    EXPECT_EQ(renames.count(names[1]), 0u);
    for (size_t i = 2; i < members.size(); ++i) ASSERT_EQ(renames.count(names[i]), 1u) << names[i] << r.out;

    std::string raw = dir.Path() + "/raw";
    ASSERT_EQ(RunMorvu({"extract", out, "--raw", "-o", raw}).exitCode, 0);
    for (size_t i = 0; i < members.size(); ++i) {
        if (i == 1) continue;
        std::string newName = renames.count(names[i]) ? renames[names[i]] : names[i];
        std::string rawName = i < 3 ? newName.substr(0, 8) + ".AIG" : newName;
        EXPECT_EQ(ReadWholeFile(raw + "/" + rawName), members[i]) << newName;
    }
    Bytes aig = ReadWholeFile(raw + "/" + names[1].substr(0, 8) + ".AIG");
    ASSERT_GE(aig.size(), 16u);
    EXPECT_EQ(aig[12], 8);   // 8 bits, compressed, as the old member
    EXPECT_EQ(FolderNames(raw).size(), members.size());

    // Through the module: the new picture in the game's colours.
    std::string bmps = dir.Path() + "/bmp";
    ASSERT_EQ(RunMorvu({"extract", out, names[1], "-o", bmps}).exitCode, 0);
    Bytes bmp = ReadWholeFile(bmps + "/" + names[1]);
    ASSERT_GE(bmp.size(), 1078u + 8 * 5);
    EXPECT_EQ(Rows8(bmp, 6, 5), indices);
}

TEST(ToolReplace, InPlaceAndRefusals) {
    TempDir dir;
    Bytes rid = DistinctColours();
    dir.Write("GAME.RID", rid);
    NscBuilder nsc;
    nsc.Add(AigPicture(2, 2, 0xF8, Bytes{1, 2, 3, 4})).Add(WaveMember(20));
    std::string archive = dir.Write("cg.nsc", nsc.Build());
    std::string name = Hex8(nsc.OffsetOf(0)) + ".BMP";
    std::string same = WritePng8(dir, "same.png", 2, 2, Bytes{4, 3, 2, 1}, rid);

    // Same size: nothing is renamed, and the archive is replaced in place.
    RunResult r = RunMorvu({"replace", archive, name, same, "--in-place"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    NscBuilder expected;
    expected.Add(AigPicture(2, 2, 0xF8, Bytes{4, 3, 2, 1})).Add(WaveMember(20));
    EXPECT_EQ(ReadWholeFile(archive), expected.Build());
    EXPECT_EQ(FolderNames(dir.Path()), (std::set<std::string>{"GAME.RID", "cg.nsc", "same.png"}));

    Bytes now = ReadWholeFile(archive);
    Bytes badColours = rid;
    badColours[0] = 77, badColours[1] = 78;   // entry 0 in a colour GAME.RID lacks
    std::string off = WritePng8(dir, "off.png", 2, 2, Bytes{0, 1, 2, 3}, badColours);
    std::string notArchive = dir.Write("notes.txt", Bytes{'h', 'i'});
    const CommandCase cases[] = {   // err: words the message holds
        {"no output", {"replace", archive, name, same}, 2, "--in-place"},
        {"both outputs", {"replace", archive, name, same, "-o", dir.Path() + "/x.nsc", "--in-place"}, 2, "--in-place"},
        {"colour not in the palette", {"replace", archive, name, off, "--in-place"}, 1,
         "1 colour is not in the palette: #4D4E09 (" + dir.Path() + "/GAME.RID; --nearest maps them onto it); nothing was written"},
        {"member missing", {"replace", archive, "NOSUCH.BMP", same, "--in-place"}, 1, "NOSUCH.BMP: not in the archive"},
        {"output not an archive", {"replace", archive, name, same, "-o", notArchive}, 1,
         "exists and is not an NSC archive"},
        {"an AIG file", {"replace", dir.Write("p.aig", AigPicture(1, 1, 0xE8, Bytes(3))), "p.BMP", same, "--in-place"},
         1, "'morvu encode'"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        r = RunMorvu(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(ReadWholeFile(archive), now);
    }
    EXPECT_EQ(ReadWholeFile(notArchive), (Bytes{'h', 'i'}));

    // No palette to be found: the 8-bit picture needs --palette.
    TempDir bare;
    std::string lone = bare.Write("a/b/c/cg.nsc", nsc.Build());
    r = RunMorvu({"replace", lone, name, same, "--in-place"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("grey ramp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--palette FILE.rid"), std::string::npos) << r.err;
    std::string ridPath = bare.Write("game.rid", rid);
    r = RunMorvu({"replace", lone, name, same, "--in-place", "--palette", ridPath});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(lone), expected.Build());
}

// In place is the archive itself: through a symbolic link the file it names
// changes (the link stays), and the archive keeps its permissions.
TEST(ToolReplace, InPlaceChangesTheFileALinkNamesAndKeepsItsMode) {
    SKIP_FOR_WINDOWS_TOOL("symbolic links and permission bits");
    TempDir dir;
    NscBuilder nsc;
    nsc.Add(WaveMember(20)).Add(Bytes{'o', 'l', 'd'});
    std::string archive = dir.Write("data/se.nsc", nsc.Build());
    ASSERT_EQ(::chmod(archive.c_str(), 0640), 0);
    std::string link = dir.Path() + "/se.nsc";
    ASSERT_EQ(::symlink("data/se.nsc", link.c_str()), 0);
    std::string fresh = dir.Write("new.dat", Bytes{'n', 'e', 'w'});

    RunResult r = RunMorvu({"replace", link, Hex8(nsc.OffsetOf(1)), fresh, "--in-place"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    NscBuilder expected;
    expected.Add(WaveMember(20)).Add(Bytes{'n', 'e', 'w'});
    EXPECT_EQ(ReadWholeFile(archive), expected.Build());
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderNames(dir.Path() + "/data"), std::set<std::string>{"se.nsc"});
}

TEST(ToolReplace, FgfPictureAndPlainMember) {
    ToolArchives a;
    // data.fgf: "hello", a 24-bit uncompressed 2 x 2 AIG picture, 300 bytes.
    std::string pictureName = Hex8(a.fgf.OffsetOf(1));
    Bytes bgr = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::string png = WritePng24(a.dir, "new.png", 3, 1, bgr);
    std::string out = a.dir.Path() + "/new.fgf";
    RunResult r = RunMorvu({"replace", a.fgfPath, pictureName, png, "-o", out, "--resize-ok"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> renames = Renames(r.out);
    std::string lastName = Hex8(a.fgf.OffsetOf(2));
    ASSERT_EQ(renames.count(lastName), 1u) << r.out;
    EXPECT_EQ(renames.size(), 1u);

    FgfBuilder expected;
    expected.Add(a.fgfMembers[0]).Add(AigPicture(3, 1, 0xE8, bgr)).Add(a.fgfMembers[2]);
    EXPECT_EQ(ReadWholeFile(out), expected.Build());

    // The picture converted as extract --convert gives it.
    std::string conv = a.dir.Path() + "/conv";
    ASSERT_EQ(RunMorvu({"extract", out, pictureName, "--convert", "-o", conv}).exitCode, 0);
    Bytes bmp = ReadWholeFile(conv + "/" + pictureName + ".BMP");
    ASSERT_EQ(bmp.size(), 54u + 12);
    EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.begin() + 63), bgr);

    // A member that is no picture takes the file's bytes as they are.
    std::string text = a.dir.Write("text.bin", Bytes{'n', 'e', 'w'});
    std::string out2 = a.dir.Path() + "/new2.fgf";
    r = RunMorvu({"replace", a.fgfPath, Hex8(a.fgf.OffsetOf(0)), text, "-o", out2});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    FgfBuilder expected2;
    expected2.Add(Bytes{'n', 'e', 'w'}).Add(a.fgfMembers[1]).Add(a.fgfMembers[2]);
    EXPECT_EQ(ReadWholeFile(out2), expected2.Build());
    EXPECT_EQ(Renames(r.out).size(), 2u) << r.out;
}

}  // namespace

namespace {

// The names printed are those the written archive has, padding of a short
// NSC archive included; every member keeps its "#N", by which the next
// command still finds it.
TEST(ToolReplace, PrintsTheNamesWrittenAndKeepsEveryIndex) {
    TempDir dir;
    std::string x = dir.Write("x.bin", Bytes{'a', 'b', 'c'});
    std::string y = dir.Write("y.bin", Bytes{'d', 'e'});
    std::string small = dir.Path() + "/a.nsc";
    ASSERT_EQ(RunMorvu({"pack", "--nsc", small, x}).exitCode, 0);
    // 12 bytes of table and 3 of member are padded to 16: the member starts at
    // 13, and with 2 bytes at 14.
    RunResult r = RunMorvu({"replace", small, "0000000D", y, "-o", dir.Path() + "/b.nsc"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0000000D -> 0000000E (#1)\n1 member renamed by its new position; it is still #1\n");
    EXPECT_EQ(RunMorvu({"list", dir.Path() + "/b.nsc"}).out.substr(0, 11), "#1 0000000E");

    ToolArchives a;
    std::vector<std::string> n = a.NscNames();   // #2 is a 5 x 1 24-bit picture
    std::string wider = WritePng24(a.dir, "wider.png", 7, 1, Bytes(21, 0x40));
    std::string out = a.dir.Path() + "/new.nsc";
    r = RunMorvu({"replace", a.nscPath, "#2", wider, "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "morvu: " + wider + ": 7 x 1, but " + n[1] +
                         " is 5 x 1; a game may expect the old size (--resize-ok writes it anyway); nothing was written\n");
    EXPECT_EQ(FolderNames(a.dir.Path()).count("new.nsc"), 0u);

    r = RunMorvu({"replace", a.nscPath, "#2", wider, "-o", out, "--resize-ok"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> renames = Renames(r.out);
    EXPECT_EQ(renames.size(), 4u) << r.out;
    EXPECT_NE(r.out.find(n[2] + " -> "), std::string::npos);
    EXPECT_NE(r.out.find(" (#3)\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n4 members renamed by their new positions; each keeps its place (#3 to #6)\n"),
              std::string::npos) << r.out;
    // The wave is still #5, under its new name; its old name points there.
    RunResult wave = RunMorvu({"extract", out, "#5", "--stdout"});
    EXPECT_EQ(Bytes(wave.out.begin(), wave.out.end()), a.nscMembers[4]);
    wave = RunMorvu({"extract", out, renames[n[4]], "--stdout"});
    EXPECT_EQ(Bytes(wave.out.begin(), wave.out.end()), a.nscMembers[4]);
    r = RunMorvu({"extract", out, n[4], "--stdout"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the member nearest that position is " + renames[n[4]] + " (#5)"), std::string::npos) << r.err;
}

}  // namespace
