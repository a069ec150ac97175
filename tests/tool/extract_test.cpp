// morvu extract end to end: what lands in the folder, byte for byte against
// what the module delivers in this process, and how failures are reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "host/morvu.h"
#include "tests/tool/runner.h"
#include "tests/tool/tool_fixture.h"
#include "writer/writer.h"

namespace {

std::string WithExtension(const std::string& name, const char* extension) {
    return name.substr(0, name.size() - 4) + extension;
}

TEST(ToolExtract, WritesEveryMemberAsDeliveredIntoAFolderNamedAfterTheArchive) {
    ToolArchives a;
    // Run from a folder of its own: the default output folder is made there.
    std::string work = a.dir.MakeDir("work");
    RunResult r = RunMorvu({"extract", a.nscPath}, std::nullopt, work);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");   // off a terminal: nothing but errors
    EXPECT_EQ(r.err, "");

    std::vector<std::string> names = a.NscNames();
    EXPECT_EQ(FolderNames(work + "/good"), std::set<std::string>(names.begin(), names.end()));
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        Bytes written = ReadWholeFile(work + "/good/" + names[i]);
        EXPECT_EQ(written, FetchMember(a.nscPath, a.nsc.OffsetOf(i)));
        if (i >= 4) EXPECT_EQ(written, a.nscMembers[i]);   // wave and plain: as stored
        else EXPECT_EQ(Bytes(written.begin(), written.begin() + std::min<size_t>(2, written.size())), (Bytes{'B', 'M'}));
    }
    struct stat st;
    ASSERT_EQ(stat((work + "/good/" + names[5]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~[] { mode_t m = umask(0); umask(m); return m; }());
}

TEST(ToolExtract, ChoosesMembersByNameIgnoringCaseAndListsWhatItWrote) {
    ToolArchives a;
    std::string out = a.dir.Path() + "/out";
    std::vector<std::string> names = a.NscNames();
    std::string lower = names[2];
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    RunResult r = RunMorvu({"extract", a.nscPath, lower, names[4], "-o", out, "-v"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, out + "/" + names[2] + "\n" + out + "/" + names[4] + "\n");
    EXPECT_EQ(FolderNames(out), (std::set<std::string>{names[2], names[4]}));

    r = RunMorvu({"extract", a.nscPath, "NOSUCH.BMP", names[5], "--output=" + out});
    EXPECT_EQ(r.exitCode, 1);
    // A name that selects nothing is said once; it is no member that failed.
    EXPECT_EQ(r.err, "morvu: " + a.nscPath + ": NOSUCH.BMP: not in the archive\n");
    EXPECT_EQ(ReadWholeFile(out + "/" + names[5]), a.nscMembers[5]);
}

TEST(ToolExtract, NeverOverwritesWithoutForce) {
    ToolArchives a;
    std::string out = a.dir.MakeDir("out");
    std::vector<std::string> names = a.NscNames();
    Bytes mine = {'m', 'i', 'n', 'e'};
    a.dir.Write("out/" + names[1], mine);

    RunResult r = RunMorvu({"extract", a.nscPath, "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "morvu: " + a.nscPath + ": " + names[1] + ": " + out + "/" + names[1] +
                         " already exists (use --force to overwrite)\n" +
                         "morvu: 1 of 6 members failed\n");
    EXPECT_EQ(ReadWholeFile(out + "/" + names[1]), mine);
    EXPECT_EQ(FolderNames(out).size(), 6u);

    // A second run finds every file there.
    r = RunMorvu({"extract", a.nscPath, "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("morvu: 6 of 6 members failed\n"), std::string::npos) << r.err;

    r = RunMorvu({"extract", a.nscPath, "-o", out, "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(out + "/" + names[1]), FetchMember(a.nscPath, a.nsc.OffsetOf(1)));
    EXPECT_EQ(FolderNames(out).size(), 6u);
}

// A second run into the same folder: the first ten files found there are
// named, one line counts the rest, and the summary counts them all. Waves
// are found there before they are fetched, members named from their bytes
// only when written; both count alike.
TEST(ToolExtract, FilesAlreadyThereAreNamedUpToTenThenCounted) {
    struct Case {
        size_t members;
        const char* tail;   // the line after the tenth, if any
    };
    const Case cases[] = {
        {10, ""},
        {11, "morvu: ... and 1 more already exists (--force replaces it)\n"},
        {14, "morvu: ... and 4 more already exist (--force replaces them)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        TempDir dir;
        NscBuilder nsc;
        for (size_t i = 0; i < c.members; ++i)
            nsc.Add(i % 2 ? WaveMember(20) : Bytes(3, uint8_t('a' + i)));
        std::string archive = dir.Write("many.nsc", nsc.Build());
        std::string out = dir.Path() + "/out";
        ASSERT_EQ(RunMorvu({"extract", archive, "-o", out}).exitCode, 0);

        RunResult r = RunMorvu({"extract", archive, "-o", out});
        EXPECT_EQ(r.exitCode, 1);
        std::string expected;
        for (size_t i = 0; i < 10; ++i) {
            std::string name = Hex8(nsc.OffsetOf(i)) + (i % 2 ? ".WAV" : "");
            expected += "morvu: " + archive + ": " + name + ": " + out + "/" + name +
                        " already exists (use --force to overwrite)\n";
        }
        expected += c.tail;
        expected += "morvu: " + std::to_string(c.members) + " of " + std::to_string(c.members) + " members failed\n";
        EXPECT_EQ(r.err, expected);
    }
}

// A folder typed with a trailing "/" gives paths with one "/" between
// folder and file, in what is printed and in what is refused.
TEST(ToolExtract, PathsHaveOneSeparatorHoweverTheFolderWasTyped) {
    ToolArchives a;
    struct Case {
        std::vector<std::string> args;
        const char* written;
    };
    const Case cases[] = {
        {{"extract", "pic.aig", "-o", "ts/", "-v"}, "ts/pic.BMP"},
        {{"extract", "pic.aig", "-o", "ts1", "-v"}, "ts1/pic.BMP"},
        {{"extract", "-A", "pic.aig", "-o", "ts2/", "-v"}, "ts2/pic/pic.BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        RunResult r = RunMorvu(c.args, std::nullopt, a.dir.Path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.written) + "\n");
        r = RunMorvu(c.args, std::nullopt, a.dir.Path());
        EXPECT_EQ(r.err, "morvu: pic.aig: pic.BMP: " + std::string(c.written) +
                             " already exists (use --force to overwrite)\nmorvu: 1 of 1 members failed\n");
    }
}

TEST(ToolExtract, ACorruptMemberFailsAloneAndIsCounted) {
    TempDir dir;
    NscBuilder nsc;
    Bytes wave = WaveMember(64);
    Bytes cut = AigPicture(64, 64, 8, {0x0A, 0x05});   // a long literal cut inside its operands
    Bytes plain(40, 0x11);
    nsc.Add(wave).Add(cut).Add(plain);
    std::string archive = dir.Write("bad.nsc", nsc.Build());
    std::string out = dir.Path() + "/out";

    RunResult r = RunMorvu({"extract", archive, "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    std::string pictureName = Hex8(nsc.OffsetOf(1)) + ".BMP";
    EXPECT_EQ(r.err, "morvu: " + archive + ": " + pictureName + ": truncated or corrupt picture data\n" +
                         "morvu: 1 of 3 members failed\n");
    // The others are written, and no half file or temporary file is left.
    EXPECT_EQ(FolderNames(out), (std::set<std::string>{Hex8(nsc.OffsetOf(0)) + ".WAV",
                                                        Hex8(nsc.OffsetOf(2))}));
    EXPECT_EQ(ReadWholeFile(out + "/" + Hex8(nsc.OffsetOf(2))), plain);
}

TEST(ToolExtract, RawWritesMembersExactlyAsStored) {
    ToolArchives a;
    std::string out = a.dir.Path() + "/raw";
    RunResult r = RunMorvu({"extract", a.nscPath, "--raw", "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> names = a.NscNames();
    std::set<std::string> expected;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = i < 4 ? WithExtension(names[i], ".AIG") : names[i];
        expected.insert(name);
        EXPECT_EQ(ReadWholeFile(out + "/" + name), a.nscMembers[i]) << name;
    }
    EXPECT_EQ(FolderNames(out), expected);

    // FGF members are delivered as stored, so --raw changes nothing for them
    // but the extension the AIG picture gets from its first bytes.
    r = RunMorvu({"extract", a.fgfPath, "--raw", "-o", a.dir.Path() + "/fgf"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (size_t i = 0; i < a.fgfMembers.size(); ++i)
        EXPECT_EQ(ReadWholeFile(a.dir.Path() + "/fgf/" + Hex8(a.fgf.OffsetOf(i)) + (i == 1 ? ".AIG" : "")),
                  a.fgfMembers[i]);

    // The single picture of an AIG file is its whole file.
    r = RunMorvu({"extract", a.aigPath, "--raw", "-o", a.dir.Path() + "/aig"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(a.dir.Path() + "/aig/pic.AIG"), ReadWholeFile(a.aigPath));
}

// NSC offsets need not ascend: a member before a lower offset has a stored
// size that wraps to almost 4 GiB. --raw reads the archive itself and must
// hold that size against the file, not allocate it.
TEST(ToolExtract, RawRefusesAStoredSizePastTheEnd) {
    TempDir dir;
    Bytes nsc = RawNsc({20, 16, 24}, 24);   // members at 20 (size 16 - 20) and at 16 (size 8)
    std::string archive = dir.Write("odd.nsc", nsc);
    std::string out = dir.Path() + "/out";
    RunResult r = RunMorvu({"extract", archive, "--raw", "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "morvu: " + archive + ": 00000014: its stored size runs past the end of the archive\n" +
                         "morvu: 1 of 2 members failed\n");
    EXPECT_EQ(FolderNames(out), std::set<std::string>{"00000010"});
    EXPECT_EQ(ReadWholeFile(out + "/00000010"), Bytes(nsc.begin() + 16, nsc.end()));
}

// The PNG holds the pixels, and for 8-bit pictures the indices and colours,
// of the BMP the module delivers: read back by libpng (the writers' one PNG
// reader, against the one BMP reader), and by an outside decoder, Python's
// imaging library (which scripts/setup.sh installs).
TEST(ToolExtract, PngMatchesTheBmpPixelForPixel) {
    ToolArchives a;
    std::string bmpDir = a.dir.Path() + "/bmp", pngDir = a.dir.Path() + "/png";
    ASSERT_EQ(RunMorvu({"extract", a.nscPath, "-o", bmpDir}).exitCode, 0);
    RunResult r = RunMorvu({"extract", a.nscPath, "--png", "-o", pngDir});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> names = a.NscNames();
    const uint32_t depths[] = {8, 24, 8, 24};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        Bytes png = ReadWholeFile(pngDir + "/" + WithExtension(names[i], ".PNG"));
        Bytes bmp = ReadWholeFile(bmpDir + "/" + names[i]);
        ASSERT_GE(png.size(), 8u);
        ASSERT_EQ(png[1], 'P');
        Picture fromPng, fromBmp;
        std::string error;
        ASSERT_TRUE(ReadPicture(png.data(), png.size(), &fromPng, &error)) << error;
        ASSERT_TRUE(ReadPicture(bmp.data(), bmp.size(), &fromBmp, &error)) << error;
        EXPECT_EQ(fromPng.depth, depths[i]);
        EXPECT_EQ(fromPng.width, fromBmp.width);
        EXPECT_EQ(fromPng.height, fromBmp.height);
        EXPECT_EQ(fromPng.depth, fromBmp.depth);
        EXPECT_EQ(fromPng.pixels, fromBmp.pixels);
        EXPECT_EQ(fromPng.paletteCount, fromBmp.paletteCount);
        EXPECT_EQ(fromPng.palette, fromBmp.palette);
    }

    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "png, bmp = Image.open(sys.argv[1]), Image.open(sys.argv[2])\n"
        "same = (png.format == 'PNG' and png.mode == bmp.mode and png.size == bmp.size\n"
        "        and list(png.getdata()) == list(bmp.getdata()))\n"
        "if png.mode == 'P':\n"
        "    same = same and png.getpalette() == bmp.getpalette()\n"
        "print(png.mode, png.size[0], png.size[1], 'same' if same else 'different')\n";
    const char* expected[] = {"P 3 2 same\n", "RGB 5 1 same\n", "P 6 3 same\n", "RGB 4 2 same\n"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        RunResult check = RunProgram("/usr/bin/python3", {"-c", script, pngDir + "/" + WithExtension(names[i], ".PNG"),
                                                          bmpDir + "/" + names[i]});
        EXPECT_EQ(check.out, expected[i]) << check.err;
    }
    // Members that are not pictures are written as delivered.
    EXPECT_EQ(ReadWholeFile(pngDir + "/" + names[4]), a.nscMembers[4]);
    EXPECT_EQ(ReadWholeFile(pngDir + "/" + names[5]), a.nscMembers[5]);
}

TEST(ToolExtract, EmptyMemberBecomesAnEmptyFile) {
    TempDir dir;
    FgfBuilder fgf;
    fgf.Add({1, 2, 3}).Add({}).Entry(1, 4, 0);   // zero bytes at an offset of its own
    std::string archive = dir.Write("empty.fgf", fgf.Build());
    RunResult r = RunMorvu({"extract", archive, "-o", dir.Path() + "/out"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FolderNames(dir.Path() + "/out"), (std::set<std::string>{Hex8(fgf.OffsetOf(0)), "00000004"}));
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/out/00000004"), Bytes());
}

// Members are fetched by the byte they start at: of two records that start
// at one byte with other sizes, only the first can be delivered, and the
// other is reported by extract and test alike, not dropped; two records just
// alike are one member.
TEST(ToolExtract, AMemberThatStartsWhereAnotherDoesIsReported) {
    TempDir dir;
    FgfBuilder shared;
    shared.Add({}).Add({1, 2, 3, 4});   // (36,0) and (36,4)
    FgfBuilder alike;
    alike.Add({1, 2, 3, 4}).Add({5, 6, 7, 8}).Entry(1, 36, 4);   // (36,4) twice
    std::string sharedPath = dir.Write("shared.fgf", shared.Build());
    std::string alikePath = dir.Write("alike.fgf", alike.Build());
    const std::string reason = "morvu: " + sharedPath +
                               ": 00000024: cannot be delivered: member 2 of the table starts at the same byte (36) "
                               "as member 1, which is 0 bytes, not 4, and the module delivers that one for both\n";
    const CommandCase cases[] = {
        {"extract", {"extract", sharedPath, "-o", dir.Path() + "/shared"}, 1, reason},
        {"extract by pattern", {"extract", sharedPath, "0*", "-o", dir.Path() + "/pattern"}, 1, reason},
        {"test", {"test", "-q", sharedPath}, 1, reason},
        {"extract of two alike", {"extract", alikePath, "-o", dir.Path() + "/alike"}, 0, ""},
        {"test of two alike", {"test", "-q", alikePath}, 0, ""},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunMorvu(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(FolderNames(dir.Path() + "/shared"), std::set<std::string>{"00000024"});
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/shared/00000024"), Bytes());
    EXPECT_EQ(FolderNames(dir.Path() + "/alike"), std::set<std::string>{"00000024"});
    EXPECT_EQ(ReadWholeFile(dir.Path() + "/alike/00000024"), (Bytes{1, 2, 3, 4}));
}

// The only member name that does not come from an offset is a single
// picture's, made from the AIG file's own name: a name the tool will not use
// as a file name is refused, and nothing is written for it.
TEST(ToolExtract, RefusesAMemberNameThatIsNoPlainFileName) {
    SKIP_FOR_WINDOWS_TOOL("control bytes in file names");
    TempDir dir;
    std::string archive = dir.Write("bad\x01name.aig", AigPicture(2, 1, 0xF8, {1, 2}));
    std::string out = dir.Path() + "/out";
    RunResult r = RunMorvu({"extract", archive, "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "morvu: " + archive + ": bad\x01name.BMP: name holds a control character\n" +
                         "morvu: 1 of 1 members failed\n");
    EXPECT_EQ(FolderNames(out), std::set<std::string>());
}

}  // namespace

namespace {

TEST(ToolExtract, ShowsProgressOnlyOnATerminal) {
    SKIP_FOR_WINDOWS_TOOL("a pseudo-terminal");
    ToolArchives a;   // good.nsc has 6 members: past the few that get no progress line
    std::string out = a.dir.Path() + "/out";
    RunResult r = RunMorvuOnTerminal({"extract", a.nscPath, "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The last state is drawn in place and wiped before the summary.
    EXPECT_NE(r.err.find("\r6/6 members, "), std::string::npos) << r.err;
    size_t summary = r.err.find("morvu: wrote 6 files (");
    ASSERT_NE(summary, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(summary - 4, 4), "\r\033[K");
    EXPECT_EQ(r.err.substr(r.err.size() - 2), "\r\n");
    EXPECT_EQ(r.out, "");

    r = RunMorvuOnTerminal({"extract", a.nscPath, "-o", out, "--force", "-q"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");

    // A failure on a terminal: the progress line gives way to the error.
    r = RunMorvuOnTerminal({"extract", a.nscPath, "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("\r\033[Kmorvu: " + a.nscPath + ": "), std::string::npos) << r.err;
    const std::string last = "\nmorvu: 6 of 6 members failed\r\n";
    ASSERT_GE(r.err.size(), last.size());
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
}

// A run stopped by a signal leaves only whole files: each one present equals
// what the module delivers, and no temporary file is left behind. The child
// prints each path it writes (-v) into a pipe that the test never reads, so it
// blocks once the pipe is full, long before its 300 members are done: the
// signal always lands in the middle of the run, after files were written.
TEST(ToolExtract, AnInterruptedRunLeavesNoHalfFile) {
    SKIP_FOR_WINDOWS_TOOL("POSIX signals");
    TempDir dir;
    NscBuilder nsc;
    const uint32_t count = 300;
    for (uint32_t i = 0; i < count; ++i) nsc.Add(AigPicture(64, 64, 0xE8, Bytes(64 * 64 * 3, uint8_t(i))));
    std::string archive = dir.Write("many.nsc", nsc.Build());
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        std::string out = dir.Path() + "/out" + std::to_string(signalNumber);
        std::string program = MorvuBinary();
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        // The smallest pipe the system allows: a page, against the 300 paths
        // of some 40 bytes each that the run would print.
        fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
        // --force goes through named temporary files, the case the signal
        // handler has to clean up after.
        pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
            execl(program.c_str(), program.c_str(), "extract", archive.c_str(), "-o", out.c_str(),
                  "--force", "-v", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        ASSERT_GT(pid, 0);
        // Wait until the first files appear, then stop it.
        for (int i = 0; i < 20000 && FolderNames(out).size() < 3; ++i) usleep(1000);
        size_t before = FolderNames(out).size();
        kill(pid, signalNumber);
        int status = 0;
        waitpid(pid, &status, 0);
        close(pipeFds[0]);
        ASSERT_GE(before, 3u);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        std::set<std::string> names = FolderNames(out);
        EXPECT_LT(names.size(), count);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            ASSERT_EQ(name.size(), 12u);   // "%08X.BMP", never a temporary name
            uint32_t position = uint32_t(std::stoul(name.substr(0, 8), nullptr, 16));
            EXPECT_EQ(ReadWholeFile(out + "/" + name), FetchMember(archive, position));
        }
    }
}

}  // namespace
