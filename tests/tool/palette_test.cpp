// Palettes in a game-like folder: the RID file the module's search finds
// (upper-case names, one and two folders up) named by info, the grey-ramp
// warning of extract, and --palette on extract and info.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "tests/support/expected_bmp.h"
#include "tests/tool/runner.h"
#include "tests/tool/tool_fixture.h"
#include "writer/writer.h"

namespace {

// The 1,024-byte colour table of a delivered 8-bit BMP.
Bytes TableOf(const Bytes& bmp) {
    return bmp.size() < 54 + 1024 ? Bytes() : Bytes(bmp.begin() + 54, bmp.begin() + 54 + 1024);
}

Bytes AfterTable(const Bytes& bmp) { return Bytes(bmp.begin() + 54 + 1024, bmp.end()); }

// A game folder three levels below the temporary folder, so the search never
// leaves it: game/data/sub/CG.NSC holds an 8-bit and a 24-bit picture.
struct GameFolder {
    TempDir dir;
    std::string archive;
    NscBuilder nsc;
    GameFolder() {
        nsc.Add(EncodeAig8(4, 3, Bytes{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
        nsc.Add(AigPicture(2, 1, 0xE8, Bytes{1, 2, 3, 4, 5, 6}));
        archive = dir.Write("top/game/data/CG.NSC", nsc.Build());
    }
    std::string Picture8() const { return Hex8(nsc.OffsetOf(0)) + ".BMP"; }
};

TEST(ToolPalette, AnUpperCaseRidOneOrTwoFoldersUpIsFoundAndNamed) {
    struct Case {
        const char* rid;            // under top/
    };
    const Case cases[] = {{"game/GAME.RID"}, {"GAME.RID"}, {"game/data/Pal.Rid"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rid);
        GameFolder g;
        g.dir.Write(std::string("top/") + c.rid, RidColours(40));
        RunResult r = RunMorvu({"info", g.archive});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("\n  palette: " + g.dir.Path() + "/top/" + c.rid + "\n"), std::string::npos) << r.out;

        std::string out = g.dir.Path() + "/out";
        r = RunMorvu({"extract", g.archive, "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");   // colours found: no warning
        EXPECT_EQ(TableOf(ReadWholeFile(out + "/" + g.Picture8())), TableFromRid(RidColours(40)));
    }
}

// The palette is named by the short path from where the command runs, not
// by the module's climb from the archive's folder; past a folder that is a
// symbolic link ".." leads elsewhere, and the climb is shown as it is.
TEST(ToolPalette, ThePaletteIsNamedFromWhereTheCommandRuns) {
    GameFolder g;
    g.dir.Write("top/game/GAME.RID", RidColours(40));
    g.dir.Write("top/GAME.RID", RidColours(41));   // not the one found through the link
    std::string top = g.dir.Path() + "/top";
    ASSERT_EQ(::symlink("game/data", (top + "/link").c_str()), 0);
    struct Case {
        std::string workDir;
        const char* archive;
        const char* shown;
    };
    const Case cases[] = {
        {top, "game/data/CG.NSC", "game/GAME.RID"},
        {top + "/game/data", "CG.NSC", "../GAME.RID"},
        {top + "/game/data", "./CG.NSC", "../GAME.RID"},
        {top + "/game", "../game/data/CG.NSC", "../game/GAME.RID"},
        {top, "link/CG.NSC", "link/../GAME.RID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // Windows takes ".." by the name, never past a link's target.
        if (TestingWindowsTool() && std::string(c.archive) == "link/CG.NSC") continue;
        RunResult r = RunMorvu({"info", c.archive}, std::nullopt, c.workDir);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("\n  palette: " + std::string(c.shown) + "\n"), std::string::npos) << r.out;
        r = RunMorvu({"info", "--json", c.archive}, std::nullopt, c.workDir);
        EXPECT_NE(r.out.find("\"palette\": \"" + std::string(c.shown) + "\""), std::string::npos) << r.out;
    }
}

TEST(ToolPalette, TheGreyRampIsNamedByInfoAndWarnedOnceByExtract) {
    GameFolder g;
    std::string folder = g.dir.Path() + "/top/game/data";
    RunResult r = RunMorvu({"info", g.archive});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("  palette: grey ramp, no .rid file in " + folder + ", its parent or the one above\n"),
              std::string::npos)
        << r.out;

    // Two 8-bit pictures, one warning.
    g.nsc.Add(AigPicture(1, 1, 0xF8, Bytes{9}));
    g.dir.Write("top/game/data/CG.NSC", g.nsc.Build());
    r = RunMorvu({"extract", g.archive, "-o", g.dir.Path() + "/out"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "morvu: " + g.archive + ": warning: 8-bit pictures get the grey ramp, no .rid file in " +
                         folder + ", its parent or the one above (--palette FILE.rid gives them colours)\n");

    // Only 24-bit pictures chosen, or --raw: no colours are given, no warning.
    NscBuilder only24;
    only24.Add(AigPicture(2, 1, 0xE8, Bytes{1, 2, 3, 4, 5, 6}));
    std::string archive24 = g.dir.Write("top/game/data/ONLY24.NSC", only24.Build());
    r = RunMorvu({"extract", archive24, "-o", g.dir.Path() + "/out24"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    r = RunMorvu({"extract", g.archive, "--raw", "-o", g.dir.Path() + "/raw"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    r = RunMorvu({"extract", g.archive, "-q", "-o", g.dir.Path() + "/quiet"});
    EXPECT_EQ(r.err, "");

    // A first match that is unusable is named as such.
    g.dir.Write("top/game/data/a.rid", RidColours(1, 100));
    r = RunMorvu({"info", g.archive});
    EXPECT_NE(r.out.find("  palette: grey ramp, " + folder + "/a.rid (the first .rid file found) is unreadable "
                         "or shorter than 768 bytes\n"),
              std::string::npos)
        << r.out;
}

TEST(ToolPalette, ExtractPaletteReplacesTheColoursAndKeepsTheIndices) {
    GameFolder g;
    g.dir.Write("top/game/GAME.RID", RidColours(40));
    std::string mine = g.dir.Write("mine.rid", RidColours(90, 800));   // longer: its first 768 bytes count
    std::string plain = g.dir.Path() + "/plain", chosen = g.dir.Path() + "/chosen";
    ASSERT_EQ(RunMorvu({"extract", g.archive, "-o", plain}).exitCode, 0);
    RunResult r = RunMorvu({"extract", g.archive, "-o", chosen, "--palette", mine});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Bytes before = ReadWholeFile(plain + "/" + g.Picture8());
    Bytes after = ReadWholeFile(chosen + "/" + g.Picture8());
    EXPECT_EQ(TableOf(after), TableFromRid(RidColours(90)));
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 54), Bytes(before.begin(), before.begin() + 54));
    EXPECT_EQ(AfterTable(after), AfterTable(before));
    // 24-bit pictures have no colours to replace.
    std::string name24 = Hex8(g.nsc.OffsetOf(1)) + ".BMP";
    EXPECT_EQ(ReadWholeFile(chosen + "/" + name24), ReadWholeFile(plain + "/" + name24));

    // As PNG: the paletted PNG carries the file's colours.
    std::string png = g.dir.Path() + "/png";
    ASSERT_EQ(RunMorvu({"extract", g.archive, "--png", "-o", png, "--palette", mine}).exitCode, 0);
    Picture picture;
    std::string error;
    Bytes pngBytes = ReadWholeFile(png + "/" + g.Picture8().substr(0, 8) + ".PNG");
    ASSERT_TRUE(ReadPicture(pngBytes.data(), pngBytes.size(), &picture, &error)) << error;
    EXPECT_EQ(Bytes(picture.palette.begin(), picture.palette.end()), RidColours(90));

    // Without a search result too: the grey ramp is not warned about.
    GameFolder bare;
    std::string rid = bare.dir.Write("x.rid", RidColours(5));
    r = RunMorvu({"extract", bare.archive, "-o", bare.dir.Path() + "/o", "--palette", rid});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(TableOf(ReadWholeFile(bare.dir.Path() + "/o/" + bare.Picture8())), TableFromRid(RidColours(5)));

    r = RunMorvu({"info", bare.archive, "--palette", rid});
    EXPECT_NE(r.out.find("  palette: " + rid + "\n"), std::string::npos) << r.out;
}

TEST(ToolPalette, AShortOrMissingPaletteIsRefusedBeforeAnythingIsWritten) {
    GameFolder g;
    std::string shortRid = g.dir.Write("short.rid", RidColours(1, 767));
    std::string out = g.dir.Path() + "/out";
    for (const char* command : {"extract", "info"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, g.archive, "--palette", shortRid};
        if (std::string(command) == "extract") args.insert(args.end(), {"-o", out});
        RunResult r = RunMorvu(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "morvu: " + shortRid +
                             ": not a RID palette: 767 bytes, where a RID file holds 768 (256 colours of red, "
                             "green, blue)\n");
        EXPECT_EQ(r.out, "");
    }
    // A missing file, and a folder given in its place (it is no palette of 0
    // bytes); a FIFO, which would block the open for ever; and the archive
    // itself, given in the wrong place, whose first 768 bytes are no colours.
    std::string fifo = g.dir.Path() + "/pipe.rid";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string archive = g.dir.Write("big.nsc", NscBuilder().Add(Bytes(1000, 7)).Build());
    const std::pair<std::string, std::string> unreadable[] = {
        {g.dir.Path() + "/none.rid", "none.rid: no such file"},
        {g.dir.Path(), g.dir.Path() + ": is a folder, not a file"},
        {fifo, "pipe.rid: is a pipe (FIFO), not a regular file"},
        {archive, archive + ": an archive or picture the module reads, not a RID palette"},
    };
    for (const auto& c : unreadable) {
        RunResult r = RunMorvu({"extract", g.archive, "-o", out, "--palette", c.first});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.second), std::string::npos) << r.err;
        EXPECT_EQ(ReadWholeFile(out + "/" + g.Picture8()), Bytes());
    }
}

// morvu palette: RID to each editor's file and back, byte for byte, and
// what it refuses.
TEST(ToolPaletteCommand, RoundTripsAndRefusals) {
    TempDir dir;
    Bytes rid = RidColours(9);
    std::string game = dir.Write("GAME.RID", rid);
    for (const char* kind : {"gpl", "act", "png", "GPL"}) {
        SCOPED_TRACE(kind);
        std::string editor = dir.Path() + "/game." + kind, back = dir.Path() + "/back.rid";
        RunResult r = RunMorvu({"palette", game, "-o", editor});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = RunMorvu({"palette", editor, "-o", back});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadWholeFile(back), rid);
        // Written again over its own kind without --force.
        EXPECT_EQ(RunMorvu({"palette", game, "-o", editor}).exitCode, 0);
    }
    std::string notes = dir.Write("notes.gpl", Bytes{'h', 'i'});
    std::string few = dir.Write("few.gpl", Bytes{'G', 'I', 'M', 'P', ' ', 'P', 'a', 'l', 'e', 't', 't', 'e', '\n', '1', ' ', '2', ' ', '3', '\n'});
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {{"palette", game, "-o", notes}, 1, "morvu: " + notes + ": exists and is not a GIMP palette; --force replaces it\n"},
        {{"palette", game, "-o", dir.Path() + "/x.txt"}, 2, ""},
        {{"palette", game}, 2, ""},
        {{"palette", game, "-o", game}, 2, ""},
        {{"palette", few, "-o", dir.Path() + "/few.rid"}, 0, "morvu: " + few + ": 1 colour; entries 1 to 255 are black\n"},
    };
    for (const Case& c : cases) {
        RunResult r = RunMorvu(c.args);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        if (c.code != 2) EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(ReadWholeFile(notes), (Bytes{'h', 'i'}));
}

}  // namespace
