// The RID palette search over real folders: which file is found, when the
// grey ramp is used instead, and how the colours are laid out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "convert/convert.h"
#include "tests/support/expected_bmp.h"
#include "tests/support/fixtures.h"

namespace {

Bytes Palette(const std::string& archiveName) {
    Bytes t(1024, 0xCD);
    LoadRidPalette(archiveName.c_str(), t.data());
    return t;
}

TEST(LoadRidPalette, TriplesBecomeBlueGreenRedZero) {
    TempDir dir;
    Bytes rid(768, 0);
    rid[0] = 0x11, rid[1] = 0x22, rid[2] = 0x33;
    rid[765] = 0xA1, rid[766] = 0xB2, rid[767] = 0xC3;
    dir.Write("pal.rid", rid);
    Bytes t = Palette(dir.Path() + "/cg.nsc");
    EXPECT_EQ(Bytes(t.begin(), t.begin() + 4), (Bytes{0x33, 0x22, 0x11, 0x00}));
    EXPECT_EQ(Bytes(t.end() - 4, t.end()), (Bytes{0xC3, 0xB2, 0xA1, 0x00}));
}

// Each case lays out files under the temporary folder; the archive lives at
// game/data/cg.nsc. expected names the RID file whose colours win, or "" for
// the grey ramp.
struct Layout {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::string> folders;
    std::string expected;
};

TEST(LoadRidPalette, SearchesTheArchiveFolderThenTwoAbove) {
    const Layout cases[] = {
        {"own folder", {{"game/data/a.rid", RidColours(1)}, {"game/b.rid", RidColours(2)}}, {}, "game/data/a.rid"},
        {"one up", {{"game/pal.rid", RidColours(3)}, {"p.rid", RidColours(4)}}, {}, "game/pal.rid"},
        {"two up", {{"pal.rid", RidColours(5)}}, {}, "pal.rid"},
        {"three up is too far", {{"../pal.rid", RidColours(4)}}, {}, ""},
        {"several in one folder: the first by name", {{"game/data/b.rid", RidColours(6)}, {"game/data/a.rid", RidColours(7)}},
         {}, "game/data/a.rid"},
        {"a folder named .rid is found and not usable", {{"game/pal.rid", RidColours(8)}}, {"game/data/x.rid"}, ""},
        {"767 bytes give the ramp, no other file is tried",
         {{"game/data/a.rid", RidColours(9, 767)}, {"game/data/b.rid", RidColours(10)}}, {}, ""},
        {"800 bytes give their first 768", {{"game/data/a.rid", RidColours(11, 800)}}, {}, "game/data/a.rid"},
        // Games shipped for Windows name their files in upper case; the
        // search ignores letter case, and so does its order.
        {"upper case one up", {{"game/GAME.RID", RidColours(14)}}, {}, "game/GAME.RID"},
        {"upper case two up", {{"GAME.RID", RidColours(15)}}, {}, "GAME.RID"},
        {"the smallest name without case wins",
         {{"game/data/GAME.RID", RidColours(16)}, {"game/data/b.Rid", RidColours(17)}, {"game/data/a.rid", RidColours(18)}},
         {}, "game/data/a.rid"},
        {"the smallest name without case wins over upper case",
         {{"game/data/b.rid", RidColours(19)}, {"game/data/A.RID", RidColours(21)}}, {}, "game/data/A.RID"},
        // Folded to upper case, as Windows orders names: '_' lies after 'Z'.
        {"letters fold to upper case",
         {{"game/data/_a.rid", RidColours(22)}, {"game/data/z.rid", RidColours(23)}}, {}, "game/data/z.rid"},
        {"other extensions do not count", {{"game/data/a.rid.bak", RidColours(12)}, {"game/data/rid", RidColours(13)}}, {}, ""},
    };
    for (const Layout& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        // The archive's folder sits two below the temporary folder, so the
        // search never leaves it.
        root.MakeDir("top/game/data");
        for (const auto& f : c.files) root.Write("top/" + f.first, f.second);
        for (const auto& d : c.folders) root.MakeDir("top/" + d);
        std::string archive = root.Path() + "/top/game/data/cg.nsc";
        Bytes expected = c.expected.empty() ? GreyTable() : TableFromRid(ReadWholeFile(root.Path() + "/top/" + c.expected));
        EXPECT_EQ(Palette(archive), expected);
    }
}

TEST(LoadRidPalette, TheSearchNamesTheFileItChose) {
    TempDir root;
    root.MakeDir("game/data");
    root.Write("game/PAL.RID", RidColours(30));
    char path[kRidPathBytes];
    uint8_t rgb[kRidBytes];
    EXPECT_EQ(FindRidFile((root.Path() + "/game/data/cg.nsc").c_str(), path, rgb), RidSearch::Found);
    EXPECT_EQ(std::string(path), root.Path() + "/game/data/..\\PAL.RID");
    EXPECT_EQ(Bytes(rgb, rgb + kRidBytes), RidColours(30));

    root.Write("game/data/short.rid", RidColours(31, 767));
    EXPECT_EQ(FindRidFile((root.Path() + "/game/data/cg.nsc").c_str(), path, rgb), RidSearch::Unusable);
    EXPECT_EQ(std::string(path), root.Path() + "/game/data/short.rid");

    TempDir empty;
    empty.MakeDir("a/b/c");
    EXPECT_EQ(FindRidFile((empty.Path() + "/a/b/c/cg.nsc").c_str(), path, rgb), RidSearch::NoneFound);
    EXPECT_EQ(std::string(path), "");
}

TEST(LoadRidPalette, BackslashesAndANameWithoutFolder) {
    TempDir root;
    root.MakeDir("game/data");
    root.Write("game/pal.rid", RidColours(20));
    Bytes expected = TableFromRid(RidColours(20));
    EXPECT_EQ(Palette(root.Path() + "\\game\\data\\cg.nsc"), expected);

    // A bare name searches the current folder and its parents.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir((root.Path() + "/game/data").c_str()), 0);
    Bytes bare = Palette("cg.nsc");
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(bare, expected);
}

TEST(LoadRidPalette, PathsLongerThanTheirBufferGiveTheRamp) {
    // The patterns and the file's path are built in 260 bytes. Folder parts
    // are made so that the archive's own pattern just fits (259 characters):
    // a RID file there with a five-character name is read, a longer name or
    // a file one folder up is not.
    TempDir root;
    const std::string base = root.Path() + "/";
    const size_t folderBytes = 259 - std::string("*.rid").size();   // with its separator
    ASSERT_LT(base.size() + 2, folderBytes);
    std::string folder = base + std::string(folderBytes - base.size() - 1, 'f') + "/";
    ASSERT_EQ(folder.size(), folderBytes);
    std::string relative = folder.substr(base.size());

    root.Write(relative + "p.rid", RidColours(30));
    EXPECT_EQ(Palette(folder + "cg.nsc"), TableFromRid(RidColours(30)));

    TempDir longName;
    std::string folder2 = longName.Path() + "/" + std::string(folderBytes - longName.Path().size() - 2, 'g') + "/";
    longName.Write(folder2.substr(longName.Path().size() + 1) + "pal.rid", RidColours(31));
    EXPECT_EQ(Palette(folder2 + "cg.nsc"), GreyTable());

    TempDir up;
    std::string folder3 = up.Path() + "/" + std::string(folderBytes - up.Path().size() - 2, 'h') + "/";
    up.MakeDir(folder3.substr(up.Path().size() + 1));
    up.Write("p.rid", RidColours(32));
    EXPECT_EQ(Palette(folder3 + "cg.nsc"), GreyTable());

    // One character more and the archive's own pattern needs 261 bytes.
    TempDir over;
    std::string folder4 = over.Path() + "/" + std::string(folderBytes + 1 - over.Path().size() - 2, 'i') + "/";
    over.Write(folder4.substr(over.Path().size() + 1) + "p.rid", RidColours(33));
    EXPECT_EQ(Palette(folder4 + "cg.nsc"), GreyTable());
}

}  // namespace
