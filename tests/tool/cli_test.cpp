// The tool's commands as a user types them: help, version, usage errors,
// listings and descriptions, compared with what is expected in full.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "morvu_version.h"
#include "tests/support/expected_bmp.h"
#include "tests/tool/runner.h"
#include "tests/tool/tool_fixture.h"

namespace {

// A line of 'list': "#N" right-aligned in the width the archive's largest
// index takes, then the name extract writes and the numbers.
std::string ListLine(size_t index, size_t count, const std::string& name, uint32_t position, uint32_t stored,
                     uint32_t unpacked) {
    char line[300];
    std::string number = "#" + std::to_string(index);
    int width = int(std::to_string(count).size()) + 1;
    std::snprintf(line, sizeof line, "%*s %-12s %10u %10u %10u\n", width, number.c_str(), name.c_str(), position,
                  stored, unpacked);
    return line;
}

// Counts newlines, not pieces of text: "a\nb" gives 1, and a message without its final newline
// gives 0. The usage test relies on this to require a finished line.
size_t CountLines(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST(ToolCli, HelpAndVersion) {
    RunResult r = RunMorvu({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string("morvu " MORVU_VERSION_TEXT "\n") + kPluginInfoStrings[1] + "\n");
    EXPECT_EQ(r.err, "");

    r = RunMorvu({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* command : {"list", "info", "extract"})
        EXPECT_NE(r.out.find(std::string("  ") + command + " "), std::string::npos) << command;
}

TEST(ToolCli, UsageErrorsExitTwoWithOneLineHint) {
    // Each entry is a whole argument list without the program name; the empty one runs the tool
    // with no arguments.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"--bogus"},
        {"list"},
        {"list", "--frob", "a.nsc"},
        {"list", "--json=yes", "a.nsc"},
        {"info"},
        {"extract"},
        {"extract", "a.nsc", "-o"},
        {"extract", "a.nsc", "--png", "--raw"},
        {"extract", "a.nsc", "-x"},
        // An option where a value belongs is not taken for a file name.
        {"pack", "--nsc", "--encode", "x.nsc", "y.bmp"},
        {"extract", "a.nsc", "-o", "--png"},
        {"encode", "p.bmp", "-o", "-f"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        RunResult r = RunMorvu(args);
        // Usage errors give 2, apart from the 1 that a well-formed command gives when a file
        // fails.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(CountLines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("morvu: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
}

TEST(ToolCli, FilesTheModuleCannotReadAreNamedWithTheReason) {
    ToolArchives a;
    Bytes oddDepth = AigPicture(4, 4, 16, Bytes(64, 1));
    std::string odd = a.dir.Write("odd.aig", oddDepth);
    // The folder carries an archive's extension, so the reason expected below cannot come from the
    // name alone.
    std::string folder = a.dir.MakeDir("folder.nsc");
    struct Case {
        const char* command;
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"list", a.dir.Path() + "/missing.nsc", "no such file"},
        {"info", a.dir.Path() + "/missing.nsc", "no such file"},
        {"extract", a.dir.Path() + "/missing.nsc", "no such file"},
        {"list", a.ridPath, "not an FGF, NSC or AIG file"},
        {"info", a.ridPath, "not an FGF, NSC or AIG file"},
        {"extract", a.ridPath, "not an FGF, NSC or AIG file"},
        {"list", folder, "is a folder, not a file"},
        {"list", odd, "an AIG picture of 16 bits per pixel, which the module does not convert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.file);
        // Run inside the temporary folder, because extract without -o makes its output folder in
        // the current one.
        RunResult r = RunMorvu({c.command, c.file}, std::nullopt, a.dir.Path());
        EXPECT_EQ(r.exitCode, 1);
        // The whole of the error output is compared, so one reason and nothing after it, not even
        // a count of failures, is accepted.
        EXPECT_EQ(r.err, "morvu: " + c.file + ": " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(ToolCli, ListsEveryMemberWithPositionAndSizes) {
    ToolArchives a;
    std::vector<std::string> names = a.NscNames();
    const uint32_t bmpBytes[] = {2 * 4 + 1078, 1 * 16 + 54, 3 * 8 + 1078, 2 * 12 + 54};
    std::string nscText;
    for (size_t i = 0; i < names.size(); ++i) {
        uint32_t stored = uint32_t(a.nscMembers[i].size());
        nscText += ListLine(i + 1, names.size(), names[i], a.nsc.OffsetOf(i), stored, i < 4 ? bmpBytes[i] : stored);
    }
    RunResult r = RunMorvu({"list", a.nscPath});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, nscText);
    EXPECT_EQ(r.err, "");

    // Several archives: a header line each, and a missing one does not stop the rest.
    std::string fgfText;
    for (size_t i = 0; i < a.fgfMembers.size(); ++i) {
        uint32_t stored = uint32_t(a.fgfMembers[i].size());
        // Named as extract writes them: the AIG picture stored gets ".AIG".
        fgfText += ListLine(i + 1, a.fgfMembers.size(), Hex8(a.fgf.OffsetOf(i)) + (i == 1 ? ".AIG" : ""),
                            a.fgf.OffsetOf(i), stored, stored);
    }
    std::string missing = a.dir.Path() + "/missing.fgf";
    r = RunMorvu({"list", missing, a.fgfPath, a.aigPath});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, a.fgfPath + ":\n" + fgfText + "\n" + a.aigPath + ":\n" +
                         ListLine(1, 1, "pic.BMP", 0, 16 + 36, 3 * 12 + 54));
    EXPECT_EQ(r.err, "morvu: " + missing + ": no such file\n");
}

// Parsed back with Python's own JSON reader; each member comes back as one
// line "archive|name|position|storedSize|unpackedSize", or "archive|error".
TEST(ToolCli, JsonListingParsesBack) {
    SKIP_FOR_WINDOWS_TOOL("a file name that is not UTF-8");
    ToolArchives a;
    // A name that is not UTF-8 (Latin-1 e-acute) and one that is.
    std::string latin = a.dir.Write("caf\xE9.aig", AigPicture(2, 1, 0xF8, {7, 8}));
    std::string utf8 = a.dir.Write("\xE7\x94\xBB.aig", AigPicture(2, 1, 0xF8, {7, 8}));
    std::string missing = a.dir.Path() + "/missing.nsc";
    RunResult r = RunMorvu({"list", "--json", a.fgfPath, latin, utf8, missing});
    EXPECT_EQ(r.exitCode, 1);

    const char* script =
        "import json, sys\n"
        "for archive in json.load(sys.stdin):\n"
        "    if 'error' in archive:\n"
        "        print(archive['archive'].encode('utf-8').hex(), archive['error'], sep='|')\n"
        "        continue\n"
        "    for m in archive['members']:\n"
        "        print(archive['archive'].encode('utf-8').hex(), m['name'].encode('utf-8').hex(),\n"
        "              m['position'], m['storedSize'], m['unpackedSize'], sep='|')\n";
    RunResult parsed = RunProgram("/usr/bin/python3", {"-c", script}, r.out);
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err << "\n" << r.out;

    // A byte that is not UTF-8 comes back as the code point of the same value.
    auto latinAsUtf8 = [](const std::string& s) {
        std::string u;
        for (unsigned char c : s) {
            if (c < 0x80) u += char(c);
            else u += char(0xC0 | c >> 6), u += char(0x80 | (c & 0x3F));
        }
        return u;
    };
    std::string expected;
    for (size_t i = 0; i < a.fgfMembers.size(); ++i)
        expected += HexBytes(a.fgfPath) + "|" + HexBytes(Hex8(a.fgf.OffsetOf(i))) + "|" +
                    std::to_string(a.fgf.OffsetOf(i)) + "|" + std::to_string(a.fgfMembers[i].size()) +
                    "|" + std::to_string(a.fgfMembers[i].size()) + "\n";
    expected += HexBytes(latinAsUtf8(latin)) + "|" + HexBytes(latinAsUtf8("caf\xE9.BMP")) + "|0|18|1082\n";
    expected += HexBytes(utf8) + "|" + HexBytes("\xE7\x94\xBB.BMP") + "|0|18|1082\n";
    expected += HexBytes(missing) + "|no such file\n";
    EXPECT_EQ(parsed.out, expected);
}

TEST(ToolCli, InfoTellsKindsCountsAndPictures) {
    ToolArchives a;
    std::vector<std::string> n = a.NscNames();
    RunResult r = RunMorvu({"info", a.nscPath, a.fgfPath, a.aigPath});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, a.nscPath + ": NSC archive, 6 members (4 pictures, 1 wave, 1 other)\n" +
                         "  #1 " + n[0] + " 3 x 2, 8 bits, uncompressed\n" +
                         "  #2 " + n[1] + " 5 x 1, 24 bits, uncompressed\n" +
                         "  #3 " + n[2] + " 6 x 3, 8 bits, compressed\n" +
                         "  #4 " + n[3] + " 4 x 2, 24 bits, compressed\n" +
                         "  palette: " + a.ridPath + "\n" +
                         a.fgfPath + ": FGF archive, 3 members (1 AIG picture, 0 waves, 2 other), delivered as stored\n" +
                         "  #2 " + Hex8(a.fgf.OffsetOf(1)) + "     2 x 2, 24 bits, uncompressed, an AIG picture "
                         "(--png or --convert converts it)\n" +
                         a.aigPath + ": AIG picture, 1 member (the picture itself)\n" +
                         "  #1 pic.BMP      4 x 3, 24 bits, uncompressed\n");
    EXPECT_EQ(r.err, "");
}

// Output a script reads (a listing, JSON) that never reached its file is a
// failure, not success with an empty file.
TEST(ToolCli, OutputThatCannotBeWrittenIsAFailure) {
    SKIP_FOR_WINDOWS_TOOL("/dev/full");
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ToolArchives a;
    const std::vector<std::vector<std::string>> cases = {
        {"list", a.nscPath},
        {"list", "--json", a.nscPath},
        {"info", "--json", a.nscPath},
        {"test", a.nscPath},
        {"--help"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args.back());
        std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" > /dev/full", MorvuBinary()};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        RunResult r = RunProgram("/bin/sh", shellArgs);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "morvu: cannot write to standard output (No space left on device)\n");
    }
}

// Started with standard output closed ('>&-'): a command whose output is its
// work fails and says so; one whose work goes into files does it, warns that
// what it printed is lost, and exits 0; and no file it opens takes standard
// output's place (an archive opened there passed for an output onto an input).
TEST(ToolCli, AClosedStandardOutputIsNamed) {
    // Under Wine the Unix descriptor 1 stays Wine's own: a file the program
    // opens can take that number before the program sees anything closed.
    SKIP_FOR_WINDOWS_TOOL("a closed descriptor 1 (Wine reuses it)");
    ToolArchives a;
    std::string member = Hex8(a.nsc.OffsetOf(1)) + ".BMP";   // 24-bit 5 x 1
    Bytes rows;
    for (int i = 0; i < 4 * 3; ++i) rows.push_back(uint8_t(40 + i));
    // Narrower, so the members after it move and are printed as renamed.
    std::string picture = a.dir.Write("narrow.bmp", ExpectedBmp(4, 1, 24, rows));
    const Bytes before = ReadWholeFile(a.nscPath);
    const std::string warning = "morvu: warning: standard output is closed; what was to be printed there is lost\n";
    const CommandCase cases[] = {
        {"list", {"list", a.nscPath}, 1, "morvu: standard output is closed\n"},
        {"extract --stdout", {"extract", a.nscPath, member, "--stdout"}, 1, "morvu: standard output is closed\n"},
        {"test", {"test", a.nscPath}, 0, warning},
        {"replace --in-place", {"replace", a.nscPath, member, picture, "--in-place", "--resize-ok"}, 0, warning},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" >&-", MorvuBinary()};
        shellArgs.insert(shellArgs.end(), c.args.begin(), c.args.end());
        RunResult r = RunProgram("/bin/sh", shellArgs);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_NE(ReadWholeFile(a.nscPath), before) << "the replace was not done";
    RunResult listed = RunMorvu({"list", a.nscPath});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
}

}  // namespace

namespace {

TEST(ToolCli, ListHeaderAndTotalsOnRequest) {
    ToolArchives a;
    RunResult plain = RunMorvu({"list", a.fgfPath});
    RunResult r = RunMorvu({"list", "--header", a.fgfPath});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, " # name           position     stored  delivered\n" + plain.out +
                         "3 members, 333 bytes stored, 333 delivered\n");
}

TEST(ToolCli, InfoCountsFgfWavesAndVerboseWarnsOfSeveralPalettes) {
    TempDir dir;
    FgfBuilder fgf;
    fgf.Add(WaveMember(40)).Add(AigPicture(2, 1, 0xF8, Bytes{1, 2})).Add(Bytes{'t'});
    std::string archive = dir.Write("game/data/SE.FGF", fgf.Build());
    std::string used = dir.Write("game/A.RID", RidColours(1));
    dir.Write("game/data/../b.rid", RidColours(2));   // a stray one beside it
    RunResult r = RunMorvu({"info", archive});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              archive + ": FGF archive, 3 members (1 AIG picture, 1 wave, 1 other), delivered as stored");
    EXPECT_EQ(r.err, "");
    r = RunMorvu({"info", "-v", archive});
    EXPECT_EQ(r.err, "morvu: " + archive + ": warning: 2 .rid files lie where the palette search looks: " + dir.Path() +
                         "/game/A.RID (used), " + dir.Path() +
                         "/game/b.rid; the module takes the first it finds, its own folder first, so a stray one "
                         "colours every archive below it (--palette FILE.rid names the right one)\n");
    // extract -v says which file coloured the pictures, with the same warning.
    r = RunMorvu({"extract", "-v", "--convert", archive, "-o", dir.Path() + "/out"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "morvu: " + archive + ": 8-bit pictures take the colours of " + used);
    EXPECT_NE(r.err.find("warning: 2 .rid files lie where the palette search looks"), std::string::npos) << r.err;
}

}  // namespace
