// The command-line habits of extract, test, info --json and help: patterns,
// standard output, several archives, extensions from content, AIG pictures
// stored in FGF archives, -j, and what a damaged archive is called.
#include <gtest/gtest.h>

#include <set>

#include "tests/tool/runner.h"
#include "tests/tool/tool_fixture.h"
#include "writer/writer.h"

namespace {

// Runs the morvu command on archives built in a temporary folder and checks its exit code, its two
// output streams and the files it leaves behind. The builders supply the archives, and their
// offsets, turned into names by Hex8, say which member each expected file or message belongs to.
// Expected bytes come from the members put in, from FetchMember, or from another run of the
// command, such as the one with a single worker. In these tests exit code 0 means success, 1 that
// a member, selector or archive failed while the rest was still handled, and 2 that the command
// line was refused. Whole folder listings are compared as sets, so an extra file fails a test just
// as a lost one does.
std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(ToolHabits, PatternsSelectMembersIgnoringCase) {
    ToolArchives a;
    // The indexes below rest on the order of the members: 0 to 3 are the pictures, 4 is the wave
    // and 5 is a member that neither '*.bmp' nor '*.WAV' takes.
    std::vector<std::string> n = a.NscNames();
    std::string out = a.dir.Path() + "/out";
    // '*.bmp' takes the four pictures; a name and a pattern may overlap.
    RunResult r = RunMorvu({"extract", a.nscPath, "*.bmp", n[4], "*.WAV", "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The wave is selected twice, by its name and by '*.WAV', and must come out once without an
    // error; n[5] was not asked for and must be absent.
    EXPECT_EQ(FolderNames(out), (std::set<std::string>{n[0], n[1], n[2], n[3], n[4]}));

    // Selectors that match nothing do not stop the others: n[5] is still written while the exit
    // code becomes 1. An unclosed '[' is handled as a pattern without a match, not as a usage
    // error, and the messages follow the order of the operands.
    r = RunMorvu({"extract", a.nscPath, "*.ogg", "[", n[5], "-o", a.dir.Path() + "/out2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "morvu: " + a.nscPath + ": no member matches '*.ogg'\n" + "morvu: " + a.nscPath +
                         ": no member matches '['\n");
    EXPECT_EQ(FolderNames(a.dir.Path() + "/out2"), (std::set<std::string>{n[5]}));
}

TEST(ToolHabits, OneMemberToStandardOutput) {
    ToolArchives a;
    std::vector<std::string> n = a.NscNames();
    struct Case {
        std::vector<std::string> extra;
        Bytes expected;
    };
    // The PNG to expect comes from the tool itself, written into a folder first, so the --png case
    // proves that both ways of output agree, not that the encoding is right. The file keeps the
    // eight hex digits of the member's name and has .PNG in place of .BMP, hence the substr(0, 8)
    // below.
    RunResult png = RunMorvu({"extract", a.nscPath, n[2], "--png", "-o", a.dir.Path() + "/png"});
    ASSERT_EQ(png.exitCode, 0) << png.err;
    // One picture in its three forms: as the module delivers it, as the bytes stored in the
    // archive, and as PNG.
    const Case cases[] = {
        {{}, FetchMember(a.nscPath, a.nsc.OffsetOf(2))},
        {{"--raw"}, a.nscMembers[2]},
        {{"--png"}, ReadWholeFile(a.dir.Path() + "/png/" + n[2].substr(0, 8) + ".PNG")},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"extract", a.nscPath, n[2], "--stdout"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = RunMorvu(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The whole stream is compared, so a single status line mixed into the member's bytes
        // would fail here.
        EXPECT_EQ(r.out, AsText(c.expected));
    }

    // A single picture is its one member: no name needed.
    RunResult single = RunMorvu({"extract", a.aigPath, "--stdout"});
    EXPECT_EQ(single.exitCode, 0) << single.err;
    EXPECT_EQ(single.out, AsText(FetchMember(a.aigPath, 0)));

    struct Refusal {
        std::vector<std::string> args;
        std::string words;
    };
    // The counts in the words follow from the fixture: '*.BMP' takes the four pictures, and with
    // no selector at all the archive's six members are in question.
    const Refusal refusals[] = {
        {{"extract", a.nscPath, "*.BMP", "--stdout"}, "--stdout writes one member; 4 are selected"},
        {{"extract", a.nscPath, "--stdout"}, "--stdout needs the one member to write; " + a.nscPath + " holds 6 members"},
        {{"extract", a.nscPath, n[2], "--stdout", "-o", "x"}, "exclude each other"},
        {{"extract", a.nscPath, "-o", "-"}, "'-o -' is no folder"},
    };
    for (const Refusal& c : refusals) {
        // The current folder is the temporary one, so a folder wrongly made for '-o -' would land
        // where the listing after the loop looks for it.
        RunResult r = RunMorvu(c.args, std::nullopt, a.dir.Path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(FolderNames(a.dir.Path()).count("-"), 0u);

    // Standard output a terminal: refused, nothing written to it.
    const char* onTerminal =
        "import os, pty, sys\n"
        "pid, fd = pty.fork()\n"
        "if pid == 0:\n"
        "    os.execv(sys.argv[1], sys.argv[1:])\n"
        "out = b''\n"
        "while True:\n"
        "    try:\n"
        "        data = os.read(fd, 4096)\n"
        "    except OSError:\n"
        "        break\n"
        "    if not data:\n"
        "        break\n"
        "    out += data\n"
        "sys.stdout.write(out.decode('latin-1'))\n"
        "sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n";
    // pty.fork gives the child a terminal for both of its output streams, so the tool's error text
    // arrives in r.out and not in r.err. The script takes the command from sys.argv[1] on, ends
    // its loop when reading fails after the child has closed the terminal, and passes the child's
    // exit code on as its own.
    RunResult r = RunProgram("/usr/bin/python3", {"-c", onTerminal, MorvuBinary(), "extract", a.nscPath, n[2], "--stdout"});
    EXPECT_EQ(r.exitCode, 2);
    // Wine draws its console on the terminal a character at a time, so the
    // words are there only between its escape sequences.
    if (!TestingWindowsTool())
        EXPECT_NE(r.out.find("standard output is a terminal"), std::string::npos) << r.out;
    // A BMP file begins with the letters BM, so their absence shows that no picture data reached
    // the terminal.
    EXPECT_EQ(r.out.find("BM"), std::string::npos) << r.out;
}

TEST(ToolHabits, SeveralArchivesEachIntoItsOwnFolder) {
    ToolArchives a;
    std::string out = a.dir.Path() + "/all";
    RunResult r = RunMorvu({"extract", "--archives", a.nscPath, a.fgfPath, a.aigPath, "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Each archive gets a folder named after its file without the extension: good.nsc goes to
    // good, data.fgf to data, pic.aig to pic.
    EXPECT_EQ(FolderNames(out), (std::set<std::string>{"good", "data", "pic"}));
    EXPECT_EQ(FolderNames(out + "/good").size(), a.nscMembers.size());
    EXPECT_EQ(FolderNames(out + "/data").size(), a.fgfMembers.size());
    EXPECT_EQ(ReadWholeFile(out + "/pic/pic.BMP"), FetchMember(a.aigPath, 0));

    // -m picks members in every archive; a bad archive fails alone.
    std::string work = a.dir.MakeDir("work");
    // The three bytes are the signature and nothing more: enough to recognise the kind of archive,
    // too little to open it.
    std::string bad = a.dir.Write("bad.nsc", Bytes{'N', 'S', 'C'});
    // Without -o the folders are made in the current folder, so the command runs in an empty one
    // of its own.
    r = RunMorvu({"extract", "-A", a.nscPath, bad, a.aigPath, "-m", "*.bmp"}, std::nullopt, work);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(FolderNames(work + "/good").size(), 4u);
    EXPECT_EQ(FolderNames(work + "/pic"), (std::set<std::string>{"pic.BMP"}));
    // The damaged archive stands between two good ones, so the files checked above show that the
    // run went on past it. The last line sums up the three archives.
    EXPECT_EQ(r.err, "morvu: " + bad + ": cut short or damaged: it starts as an NSC archive, but the module "
                                       "cannot read it as one\n" +
                         "morvu: 1 of 3 archives failed\n");

    // A selector need not select in every archive, only in one of them.
    r = RunMorvu({"extract", "-A", a.nscPath, a.fgfPath, "-m", "*.wav", "-m", a.NscNames()[0], "-o",
                  a.dir.Path() + "/some"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(FolderNames(a.dir.Path() + "/some/good"), (std::set<std::string>{a.NscNames()[0], a.NscNames()[4]}));
    // Neither selector takes anything from the FGF archive. That is no failure, because both found
    // a member in the NSC archive.
    EXPECT_EQ(FolderNames(a.dir.Path() + "/some/data"), std::set<std::string>{});
    r = RunMorvu({"extract", "-A", a.nscPath, a.fgfPath, "-m", "*.wav", "-m", "*.zzz", "-o", a.dir.Path() + "/none"});
    EXPECT_EQ(r.exitCode, 1);
    // '*.zzz' matches in neither archive and is reported once for the two together, not once per
    // archive.
    EXPECT_EQ(r.err, "morvu: no member of the 2 archives matches '*.zzz'\n");

    // Two archives of one name in different folders would share a folder:
    // refused before anything is written, as is an archive given twice.
    std::string twin = a.dir.Write("disc2/good.nsc", NscBuilder().Add(WaveMember(9)).Build());
    for (const std::string& second : {twin, a.nscPath}) {
        // --force is given to show that it does not lift this refusal: it may replace files that
        // were there before, but not let two archives of the same run write into one folder.
        r = RunMorvu({"extract", "-A", a.nscPath, second, "-o", a.dir.Path() + "/twins", "--force"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(a.nscPath + " and " + second + " would both be extracted into " + a.dir.Path() +
                             "/twins/good"),
                  std::string::npos)
            << r.err;
        // The clash must be found before the output folder is made, so even an empty 'twins' would
        // be a failure.
        EXPECT_EQ(FolderNames(a.dir.Path()).count("twins"), 0u);
    }

    // Without --archives the second operand is still a member's name; being
    // an archive, it earns a hint. What selects nothing makes no folder.
    r = RunMorvu({"extract", a.nscPath, a.fgfPath, "-o", a.dir.Path() + "/one"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(a.fgfPath + ": not in the archive"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("with --archives every operand is an archive"), std::string::npos) << r.err;
    EXPECT_EQ(FolderNames(a.dir.Path()).count("one"), 0u);
    r = RunMorvu({"extract", a.nscPath, "NOSUCH.BMP", "-o", a.dir.Path() + "/one"});
    EXPECT_EQ(r.exitCode, 1);
    // The hint depends on the operand being an archive itself; a plain misspelt member name must
    // not bring it up.
    EXPECT_EQ(r.err.find("--archives"), std::string::npos) << r.err;
    EXPECT_EQ(FolderNames(a.dir.Path()).count("one"), 0u);
}

TEST(ToolHabits, ExtensionsFromContentAndFgfPicturesConverted) {
    TempDir dir;
    FgfBuilder fgf;
    Bytes wave = WaveMember(30);
    Bytes ogg = {'O', 'g', 'g', 'S', 0, 2, 0, 0};
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};
    Bytes bmp = {'B', 'M', 1, 2, 3};
    Bytes pic8 = EncodeAig8(3, 2, Bytes{1, 2, 3, 4, 5, 6});
    Bytes pic24 = AigPicture(2, 1, 0xE8, Bytes{1, 2, 3, 4, 5, 6});
    Bytes other = {'?', '?'};
    // The order of adding fixes the meaning of name(i) below: 0 wave, 1 ogg, 2 png, 3 bmp, 4 the
    // 8-bit picture, 5 the 24-bit picture, 6 bytes of no known kind. The ogg, png and bmp members
    // are little more than signatures, so the extension has to come from the first bytes.
    for (const Bytes* m : {&wave, &ogg, &png, &bmp, &pic8, &pic24, &other}) fgf.Add(*m);
    std::string archive = dir.Write("game/sound.fgf", fgf.Build());
    Bytes rid(768);
    // The values wrap at 256: colour 1 is 9, 12, 15, and byte 86 is 258 - 256 = 2. The first byte
    // of colour c is 9 * c modulo 256, which differs for all 256 colours, so a picture drawn with
    // another palette would not compare equal by chance.
    for (int i = 0; i < 768; ++i) rid[i] = uint8_t(i * 3);
    dir.Write("game/PAL.RID", rid);
    auto name = [&](size_t i) { return Hex8(fgf.OffsetOf(i)); };

    std::string out = dir.Path() + "/out";
    RunResult r = RunMorvu({"extract", archive, "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FolderNames(out), (std::set<std::string>{name(0) + ".WAV", name(1) + ".OGG", name(2) + ".PNG",
                                                        name(3) + ".BMP", name(4) + ".AIG", name(5) + ".AIG",
                                                        name(6)}));
    EXPECT_EQ(ReadWholeFile(out + "/" + name(1) + ".OGG"), ogg);
    // Without --convert a stored picture is copied out byte for byte under .AIG.
    EXPECT_EQ(ReadWholeFile(out + "/" + name(4) + ".AIG"), pic8);

    // Lookups take the name with or without the extension.
    r = RunMorvu({"extract", archive, name(1) + ".ogg", "-o", dir.Path() + "/one", "-v"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The name was asked for with .ogg, yet the line printed for -v shows the file as written,
    // with .OGG.
    EXPECT_EQ(r.out, dir.Path() + "/one/" + name(1) + ".OGG\n");
    // Only that extension: another one, or one for a member whose bytes give
    // none, names nothing.
    for (const std::string& wrong : {name(1) + ".WAV", name(6) + ".BIN"}) {
        r = RunMorvu({"extract", archive, wrong, "-o", dir.Path() + "/none"});
        EXPECT_EQ(r.exitCode, 1) << wrong;
        EXPECT_NE(r.err.find(wrong + ": not in the archive"), std::string::npos) << r.err;
    }
    // Patterns too: '*.wav' takes the waves an FGF archive names without an
    // extension, as they are written; the bare name still matches.
    r = RunMorvu({"extract", archive, "*.wav", "*.AIG", name(6).substr(0, 7) + "?", "-o", dir.Path() + "/pat"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The pattern ending in '?' leaves just the last hex digit of the offset open. The member
    // before name(6) is 22 bytes long, so its offset differs in more than that digit and the
    // pattern cannot take it too.
    EXPECT_EQ(FolderNames(dir.Path() + "/pat"),
              (std::set<std::string>{name(0) + ".WAV", name(4) + ".AIG", name(5) + ".AIG", name(6)}));

    // --convert: the pictures as BMP files, exactly as an NSC archive
    // delivers the same pictures (palette search included); --png as PNG.
    NscBuilder nsc;
    nsc.Add(pic8).Add(pic24);
    // The second archive lies in the same folder as the first, beside PAL.RID, so both find the
    // same palette. Were it elsewhere, the 8-bit pictures could differ in colour for a reason that
    // has nothing to do with the conversion.
    std::string same = dir.Write("game/same.nsc", nsc.Build());
    std::string conv = dir.Path() + "/conv";
    r = RunMorvu({"extract", archive, "--convert", "-o", conv});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Members 0 and 1 of the NSC archive are members 4 and 5 of the FGF archive. FetchMember gives
    // the BMP to expect without going through the extract command.
    EXPECT_EQ(ReadWholeFile(conv + "/" + name(4) + ".BMP"), FetchMember(same, nsc.OffsetOf(0)));
    EXPECT_EQ(ReadWholeFile(conv + "/" + name(5) + ".BMP"), FetchMember(same, nsc.OffsetOf(1)));
    std::string pngs = dir.Path() + "/pngs", nscPngs = dir.Path() + "/nscpngs";
    ASSERT_EQ(RunMorvu({"extract", archive, "--png", "-o", pngs}).exitCode, 0);
    ASSERT_EQ(RunMorvu({"extract", same, "--png", "-o", nscPngs}).exitCode, 0);
    EXPECT_EQ(ReadWholeFile(pngs + "/" + name(4) + ".PNG"),
              ReadWholeFile(nscPngs + "/" + Hex8(nsc.OffsetOf(0)) + ".PNG"));
    EXPECT_EQ(FolderNames(pngs).count(name(2) + ".PNG"), 1u);   // a stored PNG stays as it is
    EXPECT_EQ(ReadWholeFile(pngs + "/" + name(2) + ".PNG"), png);
}

TEST(ToolHabits, ParallelPngOutputIsThatOfOneWorker) {
    TempDir dir;
    NscBuilder nsc;
    for (uint32_t i = 0; i < 40; ++i) {
        Bytes pixels;
        // The factor i + 1 makes the pictures differ, so two swapped results are noticed: at p = 7
        // the first picture holds 1 and the fortieth 40.
        for (uint32_t p = 0; p < 32 * 24 * 3; ++p) pixels.push_back(uint8_t(p * (i + 1) / 7));
        // Odd members are 24-bit and even ones 8-bit, the latter from the first 768 of the 2304
        // bytes, so the workers handle both kinds side by side.
        if (i % 2) nsc.Add(EncodeAig24(32, 24, pixels));
        else nsc.Add(EncodeAig8(32, 24, Bytes(pixels.begin(), pixels.begin() + 32 * 24)));
    }
    nsc.Add(AigPicture(64, 64, 8, {0x0A, 0x05}));   // cut short: fails in its place
    std::string archive = dir.Write("many.nsc", nsc.Build());
    RunResult one = RunMorvu({"extract", archive, "--png", "-j", "1", "-v", "-o", dir.Path() + "/one"});
    RunResult many = RunMorvu({"extract", archive, "--png", "-j", "8", "-v", "-o", dir.Path() + "/many"});
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(many.exitCode, 1);
    std::set<std::string> names = FolderNames(dir.Path() + "/one");
    // Forty of the 41 members come out; the broken one, which has two data bytes for 64 x 64
    // pixels, must leave no file behind.
    EXPECT_EQ(names.size(), 40u);
    EXPECT_EQ(FolderNames(dir.Path() + "/many"), names);
    for (const std::string& n : names)
        EXPECT_EQ(ReadWholeFile(dir.Path() + "/many/" + n), ReadWholeFile(dir.Path() + "/one/" + n)) << n;
    // The same lines in the same order, the folder aside.
    auto strip = [](std::string s, const std::string& folder) {
        // Erases the folder wherever it occurs, so that '/many/X.PNG' and '/one/X.PNG' both become
        // 'X.PNG'. The folder must not be empty: an empty string is found at position 0 every time
        // and the loop would not end.
        for (size_t at; (at = s.find(folder)) != std::string::npos;) s.erase(at, folder.size());
        return s;
    };
    // Workers finish in any order, but the lines must still come in the order one worker prints
    // them.
    EXPECT_EQ(strip(many.out, "/many/"), strip(one.out, "/one/"));
    EXPECT_EQ(many.err, one.err);
    EXPECT_EQ(RunMorvu({"extract", archive, "-j", "0"}).exitCode, 2);
}

// Pictures big enough to go to the workers one or two at a time, so that
// several fetch, convert and write at once: the files, the lines and their
// order are still those of one worker, failures and files already there
// included.
TEST(ToolHabits, WorkersThatWriteTheirOwnFilesReportAsOneWorker) {
    TempDir dir;
    NscBuilder nsc;
    for (uint32_t i = 0; i < 24; ++i) {
        // The broken member is added before picture 9 and takes index 9 itself, so from there on
        // picture i is member i + 1.
        if (i == 9) nsc.Add(AigPicture(64, 64, 8, {0x0A, 0x05}));   // cut short: fails in its place
        Bytes pixels;
        // The shift gives runs of 16 equal bytes, and i + 1 sets the step between them: in picture
        // 1 bytes 0 to 15 are 0 and bytes 16 to 31 are 2.
        for (uint32_t p = 0; p < 128 * 128 * 3; ++p) pixels.push_back(uint8_t((p >> 4) * (i + 1)));
        if (i % 3) nsc.Add(EncodeAig24(128, 128, pixels));
        else nsc.Add(EncodeAig8(128, 128, Bytes(pixels.begin(), pixels.begin() + 128 * 128)));
    }
    std::string archive = dir.Write("many.nsc", nsc.Build());
    for (const char* mode : {"--png", "--convert"}) {
        SCOPED_TRACE(mode);
        const bool png = std::string(mode) == "--png";
        std::string one = dir.Path() + "/one" + mode, many = dir.Path() + "/many" + mode;
        // Member 15 is picture 14, because of the broken one before it. A file of this name is put
        // into both folders before the runs, so the workers meet an existing file as well as a
        // failing member.
        const std::string there = Hex8(nsc.OffsetOf(15)) + (png ? ".PNG" : ".BMP");
        // Write takes a path relative to the temporary folder, so its path and the slash after it
        // are cut off first.
        for (const std::string& folder : {one, many}) dir.Write(folder.substr(dir.Path().size() + 1) + "/" + there, Bytes{1});
        RunResult a = RunMorvu({"extract", archive, mode, "-j", "1", "-v", "-o", one});
        RunResult b = RunMorvu({"extract", archive, mode, "-j", "6", "-v", "-o", many});
        EXPECT_EQ(a.exitCode, 1);
        EXPECT_EQ(b.exitCode, 1);
        std::set<std::string> names = FolderNames(one);
        // The 24 names are 23 newly written pictures and the file that was already there; the
        // broken member adds none.
        EXPECT_EQ(names.size(), 24u);
        EXPECT_EQ(FolderNames(many), names);
        for (const std::string& n : names)
            EXPECT_EQ(ReadWholeFile(many + "/" + n), ReadWholeFile(one + "/" + n)) << n;
        auto strip = [](std::string s, const std::string& folder) {
            for (size_t at; (at = s.find(folder)) != std::string::npos;) s.erase(at, folder.size());
            return s;
        };
        // Makes sure that the run really met the existing file. Otherwise the two reports could
        // agree simply because neither mentions it.
        EXPECT_NE(a.err.find(there), std::string::npos);
        EXPECT_EQ(strip(b.out, many + "/"), strip(a.out, one + "/"));
        // The error text is stripped here as well, so that an output path in a message does not
        // count as a difference.
        EXPECT_EQ(strip(b.err, many + "/"), strip(a.err, one + "/"));
    }
}

TEST(ToolHabits, TestFetchesEveryMemberAndWritesNothing) {
    ToolArchives a;
    // Run inside the temporary folder, so that a file written by mistake into the current folder
    // shows up in the listing at the end of the test.
    RunResult r = RunMorvu({"test", a.nscPath, a.fgfPath, a.aigPath}, std::nullopt, a.dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, a.nscPath + ": 6 members OK\n" + a.fgfPath + ": 3 members OK\n" + a.aigPath + ": 1 member OK\n");
    EXPECT_EQ(r.err, "");

    NscBuilder nsc;
    // The failing picture stands between two good members, so a count of 1 of 3 shows that testing
    // goes on after a failure.
    nsc.Add(WaveMember(64)).Add(AigPicture(64, 64, 8, {0x0A, 0x05})).Add(Bytes(40, 1));
    std::string bad = a.dir.Write("bad.nsc", nsc.Build());
    FgfBuilder fgf;
    // A picture stored in an FGF archive is decoded by test, although a plain extract would copy
    // it out unread and not notice the damage.
    fgf.Add(Bytes{1, 2}).Add(AigPicture(64, 64, 8, {0x0A, 0x05}));
    std::string badFgf = a.dir.Write("bad.fgf", fgf.Build());
    Bytes cut = a.nsc.Build();
    cut.resize(20);
    std::string cutPath = a.dir.Write("cut.nsc", cut);
    // Taken after the last input is written, so that any difference at the end comes from the
    // command.
    std::set<std::string> before = FolderNames(a.dir.Path());
    r = RunMorvu({"test", bad, badFgf, cutPath, a.fgfPath}, std::nullopt, a.dir.Path());
    EXPECT_EQ(r.exitCode, 1);
    // The archive that cannot be opened has no line here, only a message on standard error, and
    // the archive after it is still tested.
    EXPECT_EQ(r.out, bad + ": 1 of 3 members failed\n" + badFgf + ": 1 of 2 members failed\n" + a.fgfPath +
                         ": 3 members OK\n");
    EXPECT_EQ(r.err, "morvu: " + bad + ": " + Hex8(nsc.OffsetOf(1)) + ".BMP: truncated or corrupt picture data\n" +
                         "morvu: " + badFgf + ": " + Hex8(fgf.OffsetOf(1)) +
                         ": an AIG picture stored in the archive: truncated or corrupt picture data\n" +
                         "morvu: " + cutPath + ": cut short or damaged: it starts as an NSC archive, but the "
                                               "module cannot read it as one (--salvage tests the members that are "
                                               "intact)\n");
    EXPECT_EQ(FolderNames(a.dir.Path()), before);
}

// A picture of no pixels decodes to nothing any viewer can show: test fails
// it in the words the desktop parts use, loose, converted and stored.
TEST(ToolHabits, TestFailsPicturesWithoutPixels) {
    TempDir dir;
    NscBuilder nsc;
    // One side of zero is enough to fail, whichever it is: this picture is 0 wide and 4 high, the
    // one in the FGF archive 3 wide and 0 high. The 2 x 1 picture beside it must still pass.
    nsc.Add(AigPicture(0, 4, 0xF8)).Add(AigPicture(2, 1, 0xF8, {7, 8}));
    FgfBuilder fgf;
    fgf.Add(AigPicture(3, 0, 0xE8));
    std::string archive = dir.Write("cg.nsc", nsc.Build()), stored = dir.Write("data.fgf", fgf.Build());
    // The six data bytes do not help: with 0 x 0 pixels there is nothing to show, whatever follows
    // the header.
    std::string loose = dir.Write("none.aig", AigPicture(0, 0, 8, {0, 1, 2, 3, 4, 5}));
    RunResult r = RunMorvu({"test", archive, stored, loose});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, archive + ": 1 of 2 members failed\n" + stored + ": 1 of 1 members failed\n" + loose +
                         ": 1 of 1 members failed\n");
    // Each kind of archive names its member differently: the NSC member by offset with .BMP, the
    // FGF member by bare offset with a note on what it is, and the loose picture by its own file
    // name with .BMP.
    EXPECT_EQ(r.err, "morvu: " + archive + ": " + Hex8(nsc.OffsetOf(0)) + ".BMP: " + kNoPixelsRefusal + "\n" +
                         "morvu: " + stored + ": " + Hex8(fgf.OffsetOf(0)) +
                         ": an AIG picture stored in the archive: " + kNoPixelsRefusal + "\n" + "morvu: " + loose +
                         ": none.BMP: " + kNoPixelsRefusal + "\n");
}

// What test cannot see, as its help says: the formats carry no checksum, so
// a changed pixel byte that still decodes passes, though the picture differs.
TEST(ToolHabits, TestPassesAChangedPixelThatStillDecodes) {
    TempDir dir;
    NscBuilder nsc;
    nsc.Add(AigPicture(3, 2, 0xF8, {1, 2, 3, 4, 5, 6}));
    std::string archive = dir.Write("cg.nsc", nsc.Build());
    Bytes changed = nsc.Build();
    // The picture's header takes 16 bytes and its uncompressed pixels follow at one byte each, so
    // + 4 reaches the fifth. Its index 5 becomes 0x45, or 69, which is just as valid.
    changed[nsc.OffsetOf(0) + 16 + 4] ^= 0x40;   // the fifth pixel's index
    std::string damaged = dir.Write("changed.nsc", changed);
    std::string picture = Hex8(nsc.OffsetOf(0));
    RunResult r = RunMorvu({"test", archive, damaged});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, archive + ": 1 member OK\n" + damaged + ": 1 member OK\n");
    // Without this check the test would also pass if the changed byte did not affect the picture
    // at all.
    EXPECT_NE(FetchMember(archive, nsc.OffsetOf(0)), FetchMember(damaged, nsc.OffsetOf(0)));
}

TEST(ToolHabits, InfoJsonReadsBackInTheDocumentedShape) {
    SKIP_FOR_WINDOWS_TOOL("a file name that is not UTF-8");
    ToolArchives a;
    // The byte E9 followed by a dot is not valid UTF-8, so the tool cannot copy the name into its
    // JSON as it stands.
    std::string latin = a.dir.Write("caf\xE9.aig", AigPicture(2, 1, 0xF8, {7, 8}));
    // A file that does not exist gets an entry with an error instead of ending the list, but still
    // makes the exit code 1.
    std::string missing = a.dir.Path() + "/missing.nsc";
    RunResult r = RunMorvu({"info", "--json", a.nscPath, a.fgfPath, latin, missing});
    EXPECT_EQ(r.exitCode, 1);
    // Every field with its type, as the README documents them.
    const char* script =
        "import json, sys\n"
        "files = json.load(sys.stdin)\n"
        "assert isinstance(files, list)\n"
        "for f in files:\n"
        "    assert isinstance(f['archive'], str)\n"
        "    if 'error' in f:\n"
        "        assert set(f) == {'archive', 'error'} and isinstance(f['error'], str)\n"
        "        print('error', f['error'])\n"
        "        continue\n"
        "    assert set(f) == {'archive', 'kind', 'members', 'palette', 'paletteText', 'pictures'}, f\n"
        "    assert f['kind'] in ('nsc', 'fgf', 'aig') and isinstance(f['members'], int)\n"
        "    assert f['palette'] is None or isinstance(f['palette'], str)\n"
        "    assert isinstance(f['paletteText'], str)\n"
        "    print(f['kind'], f['members'], f['palette'] is not None, f['archive'].encode('utf-8').hex())\n"
        "    for p in f['pictures']:\n"
        "        assert set(p) == {'index', 'name', 'position', 'width', 'height', 'depth', 'compressed', 'stored', 'palette'}\n"
        "        assert all(isinstance(p[k], int) for k in ('index', 'position', 'width', 'height', 'depth'))\n"
        "        assert isinstance(p['compressed'], bool) and isinstance(p['stored'], bool)\n"
        "        assert (p['palette'] is None) == (p['depth'] != 8 or f['palette'] is None)\n"
        "        print(' ', p['name'].encode('utf-8').hex(), p['position'], p['width'], p['height'], p['depth'],\n"
        "              p['compressed'], p['stored'], p['palette'] == f['palette'])\n";
    // The script prints names as hex, so the comparison does not depend on how Python's output is
    // encoded. A failed assert in it ends with a nonzero exit code, which the next line reports
    // along with the JSON.
    RunResult parsed = RunProgram("/usr/bin/python3", {"-c", script}, r.out);
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err << "\n" << r.out;
    std::vector<std::string> n = a.NscNames();
    // After name and position a picture's row holds width, height, depth, compressed, stored, and
    // whether its palette is the archive's. The last is False for 24-bit pictures, whose palette
    // is null while the archive has one. Members that are not pictures appear only in the count,
    // hence 6 members with four rows.
    std::string expected = "nsc 6 True " + HexBytes(a.nscPath) + "\n" +
                           "  " + HexBytes(n[0]) + " " + std::to_string(a.nsc.OffsetOf(0)) + " 3 2 8 False False True\n" +
                           "  " + HexBytes(n[1]) + " " + std::to_string(a.nsc.OffsetOf(1)) + " 5 1 24 False False False\n" +
                           "  " + HexBytes(n[2]) + " " + std::to_string(a.nsc.OffsetOf(2)) + " 6 3 8 True False True\n" +
                           "  " + HexBytes(n[3]) + " " + std::to_string(a.nsc.OffsetOf(3)) + " 4 2 24 True False False\n" +
                           "fgf 3 True " + HexBytes(a.fgfPath) + "\n" +
                           "  " + HexBytes(Hex8(a.fgf.OffsetOf(1))) + " " + std::to_string(a.fgf.OffsetOf(1)) +
                           " 2 2 24 False True False\n" +
                           // Bytes that are not UTF-8 come back as the code points of their values.
                           "aig 1 True " + HexBytes(a.dir.Path() + "/caf\xC3\xA9.aig") + "\n" +
                           "  " + HexBytes("caf\xC3\xA9.BMP") + " 0 2 1 8 False False True\n" +
                           "error no such file\n";
    EXPECT_EQ(parsed.out, expected);
}

TEST(ToolHabits, HelpCommandIsTheCommandsHelp) {
    for (const char* command :
         {"list", "info", "extract", "test", "encode", "pack", "replace", "palette", "mount"}) {
        SCOPED_TRACE(command);
        RunResult viaHelp = RunMorvu({"help", command});
        RunResult viaOption = RunMorvu({command, "--help"});
        EXPECT_EQ(viaHelp.exitCode, 0);
        EXPECT_EQ(viaOption.exitCode, 0);
        EXPECT_EQ(viaHelp.out, viaOption.out);
        EXPECT_EQ(viaOption.err, "");
        // rfind with start position 0 can match only at the beginning of the text, so this checks
        // that the help opens with the usage line of the very command asked for.
        EXPECT_EQ(viaHelp.out.rfind(std::string("usage: morvu ") + command, 0), 0u) << viaHelp.out;
    }
    RunResult r = RunMorvu({"help", "nosuch"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown command 'nosuch'"), std::string::npos);
}

}  // namespace
