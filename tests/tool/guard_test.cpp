// What the tool refuses to do with hostile files and careless command lines:
// replace one of its own inputs, wait on a FIFO, write outside the current
// folder by default, read two files for one answer, decode a picture bomb,
// die of a file size limit, or abort when memory runs out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <cstring>

#include <zlib.h>

#include "tests/tool/runner.h"
#include "tests/tool/tool_fixture.h"

namespace {


bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A 24-bit BMP of 2 x 1 pixels.
Bytes SmallBmp() {
    Bytes b = {'B', 'M'};
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    u32(54 + 8); u32(0); u32(54);
    u32(40); u32(2); u32(1); u16(1); u16(24); u32(0); u32(8); u32(0); u32(0); u32(0); u32(0);
    b.insert(b.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    return b;
}

// An output that is an input (the same device and inode, under any name) is
// refused, and the input keeps its bytes.
TEST(ToolGuards, NoCommandReplacesItsOwnInput) {
    TempDir dir;
    // An archive named as its own first member: extracting into its folder
    // would put the member in its place.
    NscBuilder nsc;
    nsc.Add(Bytes(40, 0x11)).Add(Bytes(30, 0x22));
    std::string selfNamed = Hex8(nsc.OffsetOf(0));
    std::string archive = dir.Write(selfNamed, nsc.Build());
    std::string picture = dir.Write("x.bmp", SmallBmp());
    std::string data = dir.Write("in.dat", Bytes(20, 0x33));
    // The RID colours of the picture's two pixels (its rows hold blue, green, red).
    Bytes colours(768, 0);
    const uint8_t rgb[] = {3, 2, 1, 6, 5, 4};
    std::copy(rgb, rgb + 6, colours.begin());
    std::string rid = dir.Write("game.rid", colours);
    std::string linked = dir.Path() + "/linked.bmp";
    ASSERT_EQ(::link(picture.c_str(), linked.c_str()), 0);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
    };
    const Case cases[] = {
        {"extract --force into the archive's folder", {"extract", archive, "--force", "-o", dir.Path()}, archive},
        {"extract --raw --force", {"extract", archive, "--raw", "--force", "-o", dir.Path()}, archive},
        {"encode onto its input", {"encode", picture, "-o", picture, "--force"}, picture},
        {"encode onto a hard link of its input", {"encode", picture, "-o", linked, "--force"}, picture},
        {"--write-palette onto the input",
         {"encode", picture, "--depth", "8", "-o", dir.Path() + "/o.aig", "--write-palette", picture, "--force"}, picture},
        {"encode onto the palette it reads", {"encode", picture, "-o", rid, "--palette", rid, "--force"}, rid},
        {"pack onto a member", {"pack", "--nsc", data, data, picture, "--force"}, data},
        {"pack --fgf onto a member", {"pack", "--fgf", picture, data, picture, "--force"}, picture},
        {"replace onto its archive without --in-place", {"replace", archive, selfNamed, data, "-o", archive}, archive},
        {"replace onto the new member's file", {"replace", archive, selfNamed, data, "-o", data, "--force"}, data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes before = ReadWholeFile(c.input);
        RunResult r = RunMorvu(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "is one of this command's inputs")) << r.err;
        EXPECT_EQ(ReadWholeFile(c.input), before);
    }
    // Standard output appended to the archive that is read, or to the
    // palette, as 'cat f >> f' would.
    for (const std::string& target : {archive, rid}) {
        SCOPED_TRACE(target);
        Bytes before = ReadWholeFile(target);
        RunResult r = RunProgram("/bin/sh",
                                 {"-c", "exec \"$0\" extract \"$1\" \"$2\" --palette \"$3\" --stdout >>\"$4\"",
                                  MorvuBinary(), archive, Hex8(nsc.OffsetOf(1)), rid, target});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "standard output is one of this command's inputs")) << r.err;
        EXPECT_EQ(ReadWholeFile(target), before);
    }
    // Two outputs that are one file: a usage error before anything is read.
    RunResult r = RunMorvu({"encode", picture, "--depth", "8", "-o", dir.Path() + "/same.aig", "--write-palette",
                            dir.Path() + "/./same.aig"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(Contains(r.err, "same file")) << r.err;
    // Nothing else was written, no temporary files left.
    // (The archive's other member was written beside it.)
    EXPECT_EQ(FolderNames(dir.Path()),
              (std::set<std::string>{selfNamed, Hex8(nsc.OffsetOf(1)), "game.rid", "in.dat", "linked.bmp", "x.bmp"}));
    // The other members still come out.
    r = RunMorvu({"extract", archive, "-o", dir.Path() + "/out"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// The default folder is the archive's name without its extension, in the
// current folder; a name that would give ".", "..", nothing or control bytes
// is refused, and -o still works.
TEST(ToolGuards, DefaultFolderMustBeAPlainName) {
    TempDir dir;
    std::string work = dir.MakeDir("work");
    Bytes aig = AigPicture(2, 2, 0xE8, Bytes(12, 0x42));
    const std::vector<std::string> refused = {"...aig", "..aig", "a\nb.aig", "tab\t.aig"};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        dir.Write("work/" + name, aig);
        RunResult r = RunMorvu({"extract", name}, std::nullopt, work);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(Contains(r.err, "-o DIR")) << r.err;
        if (name[1] != '.') continue;   // the member's name holds the control byte too
        r = RunMorvu({"extract", name, "-o", "here"}, std::nullopt, work);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& name : FolderNames(work + "/here")) ::unlink((work + "/here/" + name).c_str());
        ::rmdir((work + "/here").c_str());
    }
    EXPECT_EQ(FolderNames(dir.Path()), (std::set<std::string>{"work"}));
    // Still fine: a dot name gets ".out".
    dir.Write("work/.aig", aig);
    RunResult r = RunMorvu({"extract", ".aig"}, std::nullopt, work);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FolderNames(work + "/.aig.out").size(), 1u);

    // A backup copy's folder would be the archive itself: the message says
    // what is in the way and how to write elsewhere.
    dir.Write("work/CG.NSC", aig);
    dir.Write("work/CG.NSC.BAK", aig);
    r = RunMorvu({"extract", "CG.NSC.BAK"}, std::nullopt, work);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "CG.NSC: cannot make the output folder: a file of that name is in the way (-o DIR"))
        << r.err;
    EXPECT_EQ(ReadWholeFile(work + "/CG.NSC"), aig);
}

// The module reads "\" as a separator; "a\b.aig" is refused rather than
// listed from "a/b.aig" and fetched raw from itself.
TEST(ToolGuards, ArchivePathWithABackslashIsRefused) {
    SKIP_FOR_WINDOWS_TOOL("a backslash is a folder separator on Windows");
    TempDir dir;
    std::string work = dir.MakeDir("work");
    dir.Write("work/a/b.aig", AigPicture(2, 2, 0xE8, Bytes(12, 0x42)));
    dir.Write("work/a\\b.aig", AigPicture(4, 1, 0xE8, Bytes(12, 0x24)));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "a\\b.aig"}, {"info", "a\\b.aig"},
          {"extract", "a\\b.aig", "--raw", "-o", "out"}}) {
        SCOPED_TRACE(args[0]);
        RunResult r = RunMorvu(args, std::nullopt, work);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "backslash")) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(FolderNames(work), (std::set<std::string>{"a", "a\\b.aig"}));
}

// A FIFO (or anything not a regular file) is refused at once by every
// command; a helper would unblock a command that waited, so a fault fails
// the test instead of hanging it.
TEST(ToolGuards, FifoIsRefusedAtOnce) {
    TempDir dir;
    std::string fifo = dir.Path() + "/pipe.nsc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    NscBuilder nsc;
    nsc.Add(Bytes(20, 1));
    std::string archive = dir.Write("a.nsc", nsc.Build());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", fifo}, {"info", fifo}, {"test", fifo}, {"extract", fifo, "-o", dir.Path() + "/o"},
          {"extract", fifo, "--raw", "-o", dir.Path() + "/o"}, {"encode", fifo, "-o", dir.Path() + "/o.aig"},
          {"pack", "--nsc", dir.Path() + "/o.nsc", fifo},
          {"replace", archive, Hex8(nsc.OffsetOf(0)), fifo, "-o", dir.Path() + "/o.nsc"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> timed = {"20"};
        timed.push_back(MorvuBinary());
        timed.insert(timed.end(), args.begin(), args.end());
        RunResult r = RunProgram("/usr/bin/timeout", timed);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "not a regular file")) << r.err;
    }
    EXPECT_EQ(FolderNames(dir.Path()), (std::set<std::string>{"a.nsc", "pipe.nsc"}));
}

void PutBe32(Bytes* out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out->push_back(uint8_t(v >> (8 * i)));
}

void PngChunk(Bytes* out, const char* type, const Bytes& data) {
    PutBe32(out, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out->insert(out->end(), body.begin(), body.end());
    PutBe32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// An 8-bit RGB PNG of width x height pixels with the rows' data (filter
// bytes included) deflated at level 1.
Bytes RgbPng(uint32_t width, uint32_t height, const Bytes& rowData) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(&header, width);
    PutBe32(&header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PngChunk(&png, "IHDR", header);
    Bytes packed(compressBound(uLong(rowData.size())));
    uLongf packedBytes = packed.size();
    compress2(packed.data(), &packedBytes, rowData.data(), uLong(rowData.size()), 1);
    packed.resize(packedBytes);
    PngChunk(&png, "IDAT", packed);
    PngChunk(&png, "IEND", {});
    return png;
}

// A sanitizer's shadow memory cannot live under an address-space limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

// The tool run by sh under a limit ("ulimit -v 3000000").
RunResult RunLimited(const std::string& limit, const std::vector<std::string>& args) {
    std::vector<std::string> sh = {"-c", limit + "; exec \"$0\" \"$@\"", MorvuBinary()};
    sh.insert(sh.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", sh);
}

// A 22-byte AIG claiming 65535 x 65535 pixels and a PNG of 80 bytes
// claiming the same: refused from their headers by the pixel limit (or, for
// the PNG, because its data cannot hold that many rows), with a message, in
// little memory; --max-pixels moves the limit both ways.
TEST(ToolGuards, PictureBombsAreRefusedFromTheirHeaders) {
    TempDir dir;
    std::string bomb = dir.Write("bomb.aig", AigPicture(65535, 65535, 8, {0, 1, 2, 3, 4, 5}));
    std::string png = dir.Write("bomb.png", RgbPng(65535, 65535, Bytes(10, 0)));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* words;
    };
    const Case cases[] = {
        {"extract the AIG bomb", {"extract", bomb, "-o", dir.Path() + "/o"}, "--max-pixels"},
        {"extract it as PNG", {"extract", bomb, "--png", "-o", dir.Path() + "/o"}, "--max-pixels"},
        {"encode the PNG bomb", {"encode", png, "-o", dir.Path() + "/o.aig"}, "--max-pixels"},
        {"encode it past the limit", {"encode", png, "-o", dir.Path() + "/o.aig", "--max-pixels", "5000000000"},
         "bytes can hold compressed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 3,000,000 KiB of address space: the 4 to 12 GB such a picture
        // would take cannot be had, and an abort would end the run with 134.
        // Wine itself does not start under such a limit.
        bool limited = kAddressSpaceCanBeLimited && !TestingWindowsTool();
        RunResult r = RunLimited(limited ? "ulimit -v 3000000" : "true", c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, c.words)) << r.err;
    }
    // A real picture within the limit, larger than the memory there is: a
    // message and exit 1, not std::bad_alloc and an abort.
    if (kAddressSpaceCanBeLimited && !TestingWindowsTool()) {
        const uint32_t side = 8192;
        Bytes file = RgbPng(side, side, Bytes(size_t(side) * (1 + 3 * side), 0));
        std::string big = dir.Write("big.png", file);
        RunResult r = RunLimited("ulimit -v 100000", {"encode", big, "-o", dir.Path() + "/big.aig"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "memory")) << r.err;
    }

    // The limit counts pixels: 12 is refused at 11 and allowed at 12.
    std::string small = dir.Write("small.aig", AigPicture(4, 3, 0xE8, Bytes(36, 0x33)));
    RunResult r = RunMorvu({"extract", small, "-o", dir.Path() + "/s", "--max-pixels", "11"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "4 x 3")) << r.err;
    r = RunMorvu({"extract", small, "-o", dir.Path() + "/s", "--max-pixels", "12"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string bmp = dir.Write("s.bmp", SmallBmp());
    r = RunMorvu({"encode", bmp, "-o", dir.Path() + "/s.aig", "--max-pixels", "1"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const char* bad : {"0", "-3", "many", "99999999999999999999999"}) {
        r = RunMorvu({"extract", small, "-o", dir.Path() + "/s", "--max-pixels", bad});
        EXPECT_EQ(r.exitCode, 2) << bad << r.err;
    }
}

// Under a file size limit every writing command fails with a message (not
// killed by SIGXFSZ) and leaves no temporary file.
TEST(ToolGuards, FileSizeLimitIsAMessageAndLeavesNothingBehind) {
    SKIP_FOR_WINDOWS_TOOL("ulimit -f and SIGXFSZ");
    TempDir dir;
    std::string big = dir.Write("big.dat", Bytes(5000, 0x5A));
    std::string nsc = dir.Write("in.nsc", NscBuilder().Add(Bytes(5000, 0x5A)).Build());
    std::string out = dir.MakeDir("out");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"extract", nsc, "-o", out}, {"extract", nsc, "--raw", "-o", out},
          {"pack", "--nsc", out + "/p.nsc", big}, {"pack", "--fgf", out + "/p.fgf", big}}) {
        SCOPED_TRACE(args[0]);
        RunResult r = RunLimited("ulimit -f 2", args);   // two blocks of 512 or 1024 bytes
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "too large")) << r.err;
        EXPECT_EQ(FolderNames(out), std::set<std::string>{});
    }
}

// Small things: empty option values are usage errors, messages name a path
// once, list escapes control bytes as --json does.
TEST(ToolGuards, CarelessCommandLinesAreUsageErrors) {
    ToolArchives a;
    std::string bmp = a.dir.Write("s.bmp", SmallBmp());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"encode", bmp, "-o", a.dir.Path() + "/x.aig", "--palette", ""},
          {"encode", bmp, "-o", a.dir.Path() + "/x.aig", "--depth="},
          {"encode", bmp, "-o", ""},
          {"extract", a.nscPath, "-o", ""}}) {
        RunResult r = RunMorvu(args);
        EXPECT_EQ(r.exitCode, 2) << args.back() << r.err;
    }
    EXPECT_EQ(FolderNames(a.dir.Path()), (std::set<std::string>{"data.fgf", "good.nsc", "pal.rid", "pic.aig", "s.bmp"}));

    std::string folder = a.dir.MakeDir("adir");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", folder}, {"info", folder}, {"extract", folder}, {"encode", folder, "-o", "x.aig"}}) {
        RunResult r = RunMorvu(args);
        EXPECT_EQ(r.exitCode, 1);
        size_t first = r.err.find(folder);
        EXPECT_NE(first, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(folder, first + 1), std::string::npos) << "path repeated: " << r.err;
    }
}

// A member name with control bytes is printed by list escaped as --json
// escapes it, so it can neither break a line nor drive the terminal.
TEST(ToolGuards, ListEscapesControlBytesInNames) {
    SKIP_FOR_WINDOWS_TOOL("control bytes in file names");
    TempDir dir;
    std::string path = dir.Write("a\x1b[2Jb\n.aig", AigPicture(2, 2, 0xE8, Bytes(12, 0x42)));
    RunResult r = RunMorvu({"list", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_TRUE(Contains(r.out, "a\\u001b[2Jb\\u000a.BMP")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

}  // namespace
