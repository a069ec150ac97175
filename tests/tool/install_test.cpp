// cmake --install puts in place what the README's tool section starts from:
// morvu, morvu-sample, the manual page and the bash completion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/tool/runner.h"
#include "tests/support/fixtures.h"

namespace {

// One installation into a temporary prefix feeds the whole test: the installed sample writer
// creates the samples folder there, and the info run and the later completion cases read it by
// relative path, with the prefix as their working folder. Completion is exercised without a
// terminal, by sourcing the installed script in bash, filling in the COMP_ variables by hand and
// printing COMPREPLY. The test can skip at two points: before installing anything, or after the
// program and manual page checks have already run.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST(ToolInstall, ToolSampleWriterManualPageAndCompletion) {
    if (!Exists(std::string(MORVU_BUILD_DIR) + "/tools/morvu.1")) GTEST_SKIP() << "no scdoc: no manual page built";
    TempDir prefix;
    RunResult r = RunProgram(MORVU_CMAKE_COMMAND, {"--install", MORVU_BUILD_DIR, "--prefix", prefix.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string bin = prefix.Path() + "/bin/";
    std::string man = prefix.Path() + "/share/man/man1/morvu.1";
    std::string completion = prefix.Path() + "/share/bash-completion/completions/morvu";
    for (const std::string& path : {bin + "morvu", bin + "morvu-sample", man, completion})
        EXPECT_TRUE(Exists(path)) << path;

    // The README's first steps, with what was installed.
    r = RunProgram(bin + "morvu-sample", {"samples"}, std::nullopt, prefix.Path());
    // Fatal, because the steps below open the samples this run writes.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunProgram(bin + "morvu", {"info", "samples/cg.nsc"}, std::nullopt, prefix.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind("samples/cg.nsc: NSC archive", 0), 0u) << r.out;

    Bytes pageBytes = ReadWholeFile(man);
    std::string page(pageBytes.begin(), pageBytes.end());
    EXPECT_NE(page.find(".TH \"morvu\" \"1\""), std::string::npos) << page.substr(0, 400);
    for (const char* command : {"list", "info", "extract", "test", "encode", "pack", "replace", "palette", "mount"})
        EXPECT_NE(page.find(std::string("\\fB") + command + "\\fR"), std::string::npos) << command;

    // The completion offers the commands and a command's options.
    const std::string framework = "/usr/share/bash-completion/bash_completion";
    if (!Exists(framework)) GTEST_SKIP() << "no bash-completion";
    // COMP_CWORD is the zero-based index of the word being completed and COMP_POINT the cursor
    // offset: "morvu re" is 8 characters long, "morvu extract --st" 18. Each reply is joined onto
    // one line, so a second candidate would fail the comparison.
    std::string script = "source " + framework + "; source " + completion +
                         "; COMP_WORDS=(morvu re); COMP_CWORD=1; COMP_LINE='morvu re'; COMP_POINT=8; _morvu;"
                         " echo \"${COMPREPLY[*]}\";"
                         " COMP_WORDS=(morvu extract --st); COMP_CWORD=2; COMP_LINE='morvu extract --st';"
                         " COMP_POINT=18; _morvu; echo \"${COMPREPLY[*]}\"";
    r = RunProgram("/bin/bash", {"-c", script});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "replace\n--stdout\n");

    // replace's operands are an archive, a member and the new file: the third
    // is a picture (or any file), not another archive.
    const struct {
        // The text up to the cursor, ending in a partial word: read drops trailing blanks, so an
        // empty last word would be lost.
        const char* line;
        // The complete set of candidates, sorted and separated by single spaces.
        const char* offered;
    } replaceCases[] = {
        {"morvu replace samples/cg.", "samples/cg.nsc"},
        {"morvu replace samples/cg.nsc 0000001C.BMP samples/cg.", "samples/cg.nsc samples/cg.rid"},
        {"morvu replace -o new.nsc samples/cg.nsc 0000001C.BMP samples/cg.", "samples/cg.nsc samples/cg.rid"},
        {"morvu replace samples/cg.nsc 0000001C.BMP --palette samples/cg.", "samples/cg.rid"},
        // mount's operands: an archive (or folder), then a folder.
        {"morvu mount samples/cg.", "samples/cg.nsc"},
        {"morvu mount samples/cg.nsc sampl", "samples"},
        {"morvu mount --palette samples/cg.", "samples/cg.rid"},
        {"morvu mount --png samples/cg.nsc --cache-mib 8 sampl", "samples"},
        {"morvu mount samples/cg.nsc samples -o kernel_", "kernel_cache"},
    };
    for (const auto& c : replaceCases) {
        std::string line = c.line;
        // For "morvu replace samples/cg." read yields three words, so COMP_CWORD becomes 2.
        // Sorting makes the result independent of the order in which candidates are offered.
        std::string complete = "source " + framework + "; source " + completion + "; COMP_LINE='" + line +
                               "'; read -ra COMP_WORDS <<< \"$COMP_LINE\"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1));"
                               " COMP_POINT=${#COMP_LINE}; _morvu; printf '%s\\n' \"${COMPREPLY[@]}\" | sort |"
                               " tr '\\n' ' '";
        r = RunProgram("/bin/bash", {"-c", complete}, std::nullopt, prefix.Path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // tr turns the last newline into a space too, hence the one appended here.
        EXPECT_EQ(r.out, std::string(c.offered) + " ") << line;
    }
}

}  // namespace
