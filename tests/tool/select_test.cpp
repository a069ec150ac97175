// Which member a name on the command line selects: "#N", the position alone,
// the names extract writes (.PNG, .AIG, the content's extension), and the
// hint for a name that selects nothing. Through extract -v, which prints the
// file it wrote, and replace, whose renames leave every "#N" in place.
#include <gtest/gtest.h>

#include "tests/tool/runner.h"
#include "tests/tool/tool_fixture.h"

namespace {

TEST(ToolSelect, EveryNameACommandWritesSelectsTheMember) {
    ToolArchives a;
    std::vector<std::string> n = a.NscNames();   // 4 pictures, a wave, a plain member
    std::string fgfPicture = Hex8(a.fgf.OffsetOf(1));
    struct Case {
        std::string archive, selector;
        std::vector<std::string> options;
        std::string written;   // the file extract writes for the member selected
    } cases[] = {
        {a.nscPath, "#2", {}, n[1]},
        {a.nscPath, n[1].substr(0, 8), {}, n[1]},                        // the position alone
        {a.nscPath, n[1].substr(0, 8) + ".png", {"--png"}, n[1].substr(0, 8) + ".PNG"},
        {a.nscPath, n[1].substr(0, 8) + ".PNG", {}, n[1]},               // the --png name, without --png
        {a.nscPath, n[1].substr(0, 8) + ".aig", {"--raw"}, n[1].substr(0, 8) + ".AIG"},
        {a.nscPath, n[4].substr(0, 8), {}, n[4]},                        // the wave's position
        {a.nscPath, "#6", {}, n[5]},
        {a.fgfPath, "#2", {}, fgfPicture + ".AIG"},
        {a.fgfPath, fgfPicture + ".aig", {}, fgfPicture + ".AIG"},
        {a.fgfPath, fgfPicture + ".BMP", {"--convert"}, fgfPicture + ".BMP"},
        {a.fgfPath, fgfPicture + ".png", {"--png"}, fgfPicture + ".PNG"},
        {a.aigPath, "#1", {}, "pic.BMP"},
        {a.aigPath, "pic", {}, "pic.BMP"},
        {a.aigPath, "PIC.png", {"--png"}, "pic.PNG"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        std::string out = a.dir.Path() + "/out" + std::to_string(k++);
        std::vector<std::string> args{"extract", c.archive, c.selector, "-o", out, "-v"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = RunMorvu(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, out + "/" + c.written + "\n");
    }
    // Patterns match the same names: '*.png' takes the pictures of an NSC archive.
    RunResult r = RunMorvu({"extract", a.nscPath, "*.png", "--png", "-o", a.dir.Path() + "/png", "-v"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
}

TEST(ToolSelect, ANameThatSelectsNothingSuggestsTheNearestThatWould) {
    ToolArchives a;
    std::vector<std::string> n = a.NscNames();
    std::string fgfFirst = Hex8(a.fgf.OffsetOf(0));   // "hello": no extension of its own
    char moved[16];
    std::snprintf(moved, sizeof moved, "%08X.BMP", a.nsc.OffsetOf(1) + 3);
    struct Case {
        std::string archive, selector, message;
    } cases[] = {
        {a.nscPath, "#7", "#7: not in the archive, which holds 6 members (#1 to #6)"},
        {a.nscPath, "#0", "#0: not in the archive, which holds 6 members (#1 to #6)"},
        {a.aigPath, "#2", "#2: not in the archive, which holds 1 member (#1)"},
        // The same position under an extension no command writes it with.
        {a.nscPath, n[1].substr(0, 8) + ".WAV", n[1].substr(0, 8) + ".WAV: not in the archive; did you mean " + n[1] + " (#2)?"},
        {a.fgfPath, fgfFirst + ".WAV", fgfFirst + ".WAV: not in the archive; did you mean " + fgfFirst + " (#1)?"},
        // A position that moved: the member nearest to it.
        {a.nscPath, moved, std::string(moved) + ": not in the archive; the member nearest that position is " + n[1] +
                               " (#2); 'morvu list' shows the names, '#N' a member by its place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        RunResult r = RunMorvu({"extract", c.archive, c.selector, "-o", a.dir.Path() + "/x"});
        EXPECT_EQ(r.exitCode, 1);
        // Said once, and not counted as a member that failed.
        EXPECT_EQ(r.err, "morvu: " + c.archive + ": " + c.message + "\n");
        r = RunMorvu({"replace", c.archive, c.selector, a.ridPath, "-o", a.dir.Path() + "/new"});
        EXPECT_EQ(r.exitCode, 1);
        if (c.archive != a.aigPath) EXPECT_EQ(r.err, "morvu: " + c.archive + ": " + c.message + "\n");
    }
    EXPECT_EQ(FolderNames(a.dir.Path()).count("x"), 0u);
}

}  // namespace
