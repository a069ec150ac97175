// The desktop parts' helpers and the thumbnailer: names from a member's first
// bytes and reading them, the mount's bounded cache, and morvu-thumbnailer run as a file
// manager runs it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mount/conversion_cache.h"
#include "tools/mount/safe_walk.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"
#include "tests/tool/runner.h"
#include "writer/writer.h"

namespace {

// The length comes from strlen, so the copy ends before the first zero byte and leaves out the
// terminator. The PNG literal therefore gives its 8 signature bytes and not the IHDR text, and the
// Ogg literal gives only "OggS".
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Fills n bytes with the value n, cut to eight bits, so the contents also tell which call made
// them: BytesOf(10) holds ten bytes of 10.
SharedBytes BytesOf(size_t n) { return std::make_shared<const std::vector<uint8_t>>(n, uint8_t(n)); }

TEST(ConversionCache, KeepsTheMostRecentlyUsedWithinItsBound) {
    ConversionCache cache(100, 0);   // bytes alone, for round figures
    cache.Put("a", BytesOf(40));
    cache.Put("b", BytesOf(40));
    ASSERT_TRUE(cache.Find("a"));   // a is now the most recently used
    cache.Put("c", BytesOf(40));    // drops b, the least recently used
    EXPECT_TRUE(cache.Find("a"));
    EXPECT_FALSE(cache.Find("b"));
    EXPECT_TRUE(cache.Find("c"));
    EXPECT_EQ(cache.HeldBytes(), 80u);

    // Putting a key again replaces its bytes and counts them once.
    cache.Put("a", BytesOf(60));
    EXPECT_EQ(cache.Find("a")->size(), 60u);
    EXPECT_EQ(cache.HeldBytes(), 100u);
    EXPECT_EQ(cache.EntryCount(), 2u);

    // Bytes beyond the whole bound are not kept, and nothing is dropped for them.
    cache.Put("huge", BytesOf(101));
    EXPECT_FALSE(cache.Find("huge"));
    EXPECT_EQ(cache.EntryCount(), 2u);
}

TEST(ConversionCache, BytesHandedOutOutliveTheirEntry) {
    ConversionCache cache(10, 0);
    cache.Put("a", BytesOf(10));
    SharedBytes held = cache.Find("a");
    cache.Put("b", BytesOf(10));
    EXPECT_FALSE(cache.Find("a"));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->size(), 10u);
    EXPECT_EQ((*held)[9], 10);

    ConversionCache none(0);
    none.Put("a", BytesOf(1));
    EXPECT_EQ(none.EntryCount(), 0u);
}

TEST(ConversionCache, EveryEntryCountsItsOverhead) {
    // Empty members cost their entry: with a bound of 0 nothing at all is
    // kept, and a bound holds only as many empty entries as it pays for.
    ConversionCache none(0);
    none.Put("empty", BytesOf(0));
    EXPECT_EQ(none.EntryCount(), 0u);
    EXPECT_FALSE(none.Find("empty"));

    const uint64_t each = ConversionCache::kEntryOverheadBytes;
    ConversionCache small(10 * each);
    for (int i = 0; i < 1000; ++i) small.Put("k" + std::to_string(i), BytesOf(0));
    EXPECT_EQ(small.EntryCount(), 10u);
    EXPECT_EQ(small.HeldBytes(), 10 * each);
    EXPECT_TRUE(small.Find("k999"));
    EXPECT_FALSE(small.Find("k989"));

    // Bytes and overhead together stay within the bound.
    small.Put("big", BytesOf(size_t(9 * each)));
    EXPECT_LE(small.HeldBytes(), 10 * each);
    EXPECT_EQ(small.EntryCount(), 1u);
}

// ---- The mount's walk of real folders ----------------------------------------

FileId IdAt(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return IdOf(st);
}

TEST(SafeWalk, LinksNeverLeadBackOverTheMountPointOrDownAgain) {
    TempDir dir;
    char* resolved = ::realpath(dir.Path().c_str(), nullptr);
    ASSERT_TRUE(resolved);
    const std::string root = resolved;
    std::free(resolved);
    const std::string src = root + "/src", elsewhere = root + "/elsewhere";
    dir.Write("src/cg.nsc", Text("NSCF"));
    dir.Write("elsewhere/notes.txt", Text("notes"));
    dir.MakeDir("src/sub");
    dir.MakeDir("src/view");   // where the mount goes
    const struct {
        const char* link;
        std::string target;
    } links[] = {
        {"src/up", ".."},           {"src/self", "."},         {"src/v2", "view"},
        {"src/v3", "view/x"},       {"src/v4", "sub/../view"}, {"src/pic", "cg.nsc"},
        {"src/chain", "pic"},       {"src/out", "../elsewhere"}, {"src/abs", elsewhere},
        {"src/dangling", "nowhere"}, {"src/loop1", "loop2"},   {"src/loop2", "loop1"},
        {"src/sub/back", ".."},     {"src/sub/top", "../.."},  {"elsewhere/again", "."},
    };
    for (const auto& l : links) ASSERT_EQ(::symlink(l.target.c_str(), (root + "/" + l.link).c_str()), 0) << l.link;
    ASSERT_EQ(::mkfifo((src + "/fifo").c_str(), 0600), 0);

    MountPointGuard guard;
    ASSERT_TRUE(MakeMountPointGuard(src + "/view", &guard));
    const std::vector<FileId> atSrc{IdAt(src)};
    const std::vector<FileId> atSub{IdAt(src), IdAt(src + "/sub")};
    const std::vector<FileId> atElsewhere{IdAt(src), IdAt(elsewhere)};
    const WalkedFolder srcFolder{src, IdAt(src), &atSrc};
    const WalkedFolder subFolder{src + "/sub", IdAt(src + "/sub"), &atSub};
    const WalkedFolder elsewhereFolder{elsewhere, IdAt(elsewhere), &atElsewhere};
    const struct {
        const WalkedFolder* folder;
        const char* name;
        Found expected;
        std::string leadsTo;
    } cases[] = {
        {&srcFolder, "cg.nsc", Found::Ok, src + "/cg.nsc"},
        {&srcFolder, "sub", Found::Ok, src + "/sub"},
        {&srcFolder, "view", Found::LeftOut, ""},    // the mount point itself
        {&srcFolder, "v2", Found::LeftOut, ""},      // the mount point by another name
        {&srcFolder, "v3", Found::LeftOut, ""},      // through it
        {&srcFolder, "v4", Found::LeftOut, ""},
        {&srcFolder, "up", Found::LeftOut, ""},      // a folder that holds it
        {&srcFolder, "self", Found::LeftOut, ""},    // the folder itself
        {&subFolder, "back", Found::LeftOut, ""},    // a folder on the way down
        {&subFolder, "top", Found::LeftOut, ""},
        {&elsewhereFolder, "again", Found::LeftOut, ""},   // a loop away from the mount point
        {&srcFolder, "pic", Found::Ok, src + "/cg.nsc"},
        {&srcFolder, "chain", Found::Ok, src + "/cg.nsc"},
        {&srcFolder, "out", Found::Ok, elsewhere},
        {&srcFolder, "abs", Found::Ok, elsewhere},
        {&elsewhereFolder, "notes.txt", Found::Ok, elsewhere + "/notes.txt"},
        {&srcFolder, "dangling", Found::Gone, ""},
        {&srcFolder, "loop1", Found::Gone, ""},
        {&srcFolder, "missing", Found::Gone, ""},
        {&srcFolder, "fifo", Found::LeftOut, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder->path) + " / " + c.name);
        std::string real = "poison";
        struct stat st;
        EXPECT_EQ(LookAtEntry(guard, *c.folder, c.name, &real, &st), c.expected);
        if (c.expected == Found::Ok) {
            EXPECT_EQ(real, c.leadsTo);
            EXPECT_TRUE(IdOf(st) == IdAt(c.leadsTo));
        }
    }
}

// ---- morvu-thumbnailer ----------------------------------------------------------

std::string ThumbnailerBinary() { return MORVU_THUMBNAILER_BINARY; }

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Makes a palette of 256 three-byte entries. Entry k starts with 21 * k + seed modulo 256, and
// since 21 is odd no two entries start alike, so a wrong index shows as a wrong colour. With seed
// 3, entry 1 is 24, 31, 38.
Bytes RidOf(uint32_t seed) {
    Bytes rid(768);
    for (size_t i = 0; i < rid.size(); ++i) rid[i] = uint8_t(i * 7 + seed);
    return rid;
}

// A picture no larger than the thumbnail comes out pixel for pixel, with the
// RID colours the module gives it.
TEST(Thumbnailer, SmallPictureKeepsItsPixelsAndPalette) {
    TempDir dir;
    Bytes rid = RidOf(3);
    // The palette lies in the picture's own directory and is never named on the command line, so
    // the thumbnailer has to find it there itself.
    dir.Write("game/pal.rid", rid);
    const uint16_t w = 5, h = 3;
    Bytes indices = ArtPixels(w, h, 1, 4);
    std::string aig = dir.Write("game/pic.aig", EncodeAig8(w, h, indices));
    std::string out = dir.Path() + "/thumb.png";
    RunResult r = RunProgram(ThumbnailerBinary(), {"-s", "128", aig, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Picture t;
    std::string error;
    ASSERT_TRUE(ReadPictureFile(out, &t, &error)) << error;
    ASSERT_EQ(t.width, w);
    ASSERT_EQ(t.height, h);
    ASSERT_EQ(t.depth, 24u);
    // Both keep the bottom row first; the thumbnail's pixels are blue, green, red.
    for (size_t i = 0; i < indices.size(); ++i) {
        // The pixels are compared as one run without row padding: index i selects three palette
        // bytes, red first, and the thumbnail holds the same colour at 3 * i in reverse order.
        const uint8_t* colour = &rid[3 * indices[i]];
        SCOPED_TRACE(i);
        EXPECT_EQ(t.pixels[3 * i + 2], colour[0]);
        EXPECT_EQ(t.pixels[3 * i + 1], colour[1]);
        EXPECT_EQ(t.pixels[3 * i + 0], colour[2]);
    }
}

TEST(Thumbnailer, ArchiveGivesItsFirstPictureScaledToFit) {
    TempDir dir;
    // A 24-bit 300 x 100 picture of one colour, after a member that is no picture.
    Bytes flat;
    for (int i = 0; i < 300 * 100; ++i) flat.insert(flat.end(), {0x10, 0x80, 0xF0});
    NscBuilder nsc;
    // The 2 x 2 noise picture comes last: had it been chosen, the thumbnail would be 2 x 2 instead
    // of 64 wide.
    nsc.Add(WaveMember(40)).Add(EncodeAig24(300, 100, flat)).Add(EncodeAig24(2, 2, NoisePixels(2, 2, 3, 1)));
    std::string archive = dir.Write("cg.nsc", nsc.Build());
    std::string out = dir.Path() + "/thumb.png";
    RunResult r = RunProgram(ThumbnailerBinary(), {"-s", "64", archive, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Picture t;
    std::string error;
    ASSERT_TRUE(ReadPictureFile(out, &t, &error)) << error;
    EXPECT_EQ(t.width, 64u);
    EXPECT_EQ(t.height, 21u);   // 100 x 64 / 300, rounded
    // Scaling a picture of one colour must return exactly that colour, so any rounding drift or
    // blending with something outside the edges fails here.
    for (size_t i = 0; i < t.pixels.size(); i += 3) {
        ASSERT_EQ(t.pixels[i], 0x10);
        ASSERT_EQ(t.pixels[i + 1], 0x80);
        ASSERT_EQ(t.pixels[i + 2], 0xF0);
    }

    // FGF archives convert nothing: the AIG member stored there is the picture.
    FgfBuilder fgf;
    fgf.Add(Text("not a picture")).Add(AigPicture(3, 2, 0xE8, Bytes(18, 0x42)));
    std::string fgfPath = dir.Write("data.fgf", fgf.Build());
    // out still holds the PNG of the run before, which may be replaced without force.
    r = RunProgram(ThumbnailerBinary(), {"-s", "64", fgfPath, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(ReadPictureFile(out, &t, &error)) << error;
    EXPECT_EQ(t.width, 3u);
    EXPECT_EQ(t.height, 2u);
    EXPECT_EQ(t.pixels, Bytes(18, 0x42));
}

TEST(Thumbnailer, BadInputWritesNothing) {
    TempDir dir;
    Bytes picture = EncodeAig8(16, 16, NoisePixels(16, 16, 1, 2));
    NscBuilder noPictures;
    noPictures.Add(WaveMember(40)).Add(Text("plain data, no picture here"));
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"truncated picture", Bytes(picture.begin(), picture.begin() + picture.size() / 2)},
        {"header only", AigPicture(16, 16, 8)},
        {"4-bit picture", AigPicture(2, 2, 4, Bytes(2, 0))},
        {"not an archive", Text("hello, world, this is text")},
        {"archive without pictures", noPictures.Build()},
        {"empty file", Bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = dir.Write(std::string(c.name) + ".aig", c.bytes);
        std::string out = dir.Path() + "/out.png";
        RunResult r = RunProgram(ThumbnailerBinary(), {"-s", "128", in, out});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(Exists(out));
    }
    // A cut-short archive is worded as every command of the tool words it.
    Bytes nsc = NscBuilder().Add(picture).Add(picture).Build();
    std::string cut = dir.Write("cut.nsc", Bytes(nsc.begin(), nsc.begin() + 10));
    RunResult r = RunProgram(ThumbnailerBinary(), {"-s", "128", cut, dir.Path() + "/o.png"});
    EXPECT_EQ(r.err, "morvu-thumbnailer: " + cut +
                         ": cut short or damaged: it starts as an NSC archive, but the module cannot read it as one\n");
    EXPECT_EQ(RunMorvu({"test", cut}).err,
              "morvu: " + cut + ": cut short or damaged: it starts as an NSC archive, but the module cannot read it as "
                                "one (--salvage tests the members that are intact)\n");
    r = RunProgram(ThumbnailerBinary(), {"-s", "128", dir.Path() + "/missing.aig", dir.Path() + "/o.png"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(Exists(dir.Path() + "/o.png"));
    r = RunProgram(ThumbnailerBinary(), {"-s", "0", dir.Path() + "/x", dir.Path() + "/o.png"});
    EXPECT_EQ(r.exitCode, 2);

    // The input named as the output, by its name or through a hard link, is
    // left as it is, even with --force; so is any other file but an empty one
    // or a PNG, unless forced.
    std::string aig = dir.Write("good.aig", picture);
    std::string link = dir.Path() + "/link.png";
    ASSERT_EQ(::link(aig.c_str(), link.c_str()), 0);
    for (const std::string& out : {aig, link}) {
        for (const char* force : {"-s128", "--force"}) {
            SCOPED_TRACE(out + " " + force);
            r = RunProgram(ThumbnailerBinary(), {"-s", "128", force, aig, out});
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find("is one of this command's inputs"), std::string::npos) << r.err;
            EXPECT_EQ(ReadWholeFile(aig), picture);
        }
    }
    std::string notes = dir.Write("notes.txt", Text("my notes"));
    r = RunProgram(ThumbnailerBinary(), {"-s", "128", aig, notes});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is not a PNG picture"), std::string::npos) << r.err;
    EXPECT_EQ(ReadWholeFile(notes), Text("my notes"));
    for (const std::string& out : {dir.Write("empty.png", Bytes()), dir.Path() + "/again.png", notes}) {
        SCOPED_TRACE(out);
        std::vector<std::string> args = {"-s", "128", aig, out};
        if (out == notes) args.insert(args.begin(), "-f");
        r = RunProgram(ThumbnailerBinary(), args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (out == dir.Path() + "/again.png") {   // a PNG there already
            r = RunProgram(ThumbnailerBinary(), args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
        }
        Bytes written = ReadWholeFile(out);
        EXPECT_EQ(Bytes(written.begin(), written.begin() + std::min<size_t>(4, written.size())),
                  (Bytes{0x89, 'P', 'N', 'G'}));
    }
}

// The thumbnailer run by sh under a limit ("ulimit -v 3000000").
RunResult RunThumbnailerLimited(const std::string& limit, const std::vector<std::string>& args) {
    std::vector<std::string> sh = {"-c", limit + "; exec \"$0\" \"$@\"", ThumbnailerBinary()};
    sh.insert(sh.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", sh);
}

// A sanitizer's shadow memory cannot live under an address-space limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

// A file manager runs the thumbnailer on every file it shows: a 22-byte
// picture claiming 65535 x 65535 pixels (17 GB to build) is refused from its
// header with the reason, in little memory, as is one of no pixels; an
// archive whose first picture is refused gets its thumbnail from the next.
TEST(Thumbnailer, RefusesPicturesOverTheLimitOrWithoutPixels) {
    TempDir dir;
    Bytes bomb = AigPicture(65535, 65535, 8, {0, 1, 2, 3, 4, 5});
    Bytes small = AigPicture(4, 3, 0xE8, Bytes(36, 0x33));
    std::string out = dir.Path() + "/out.png";
    const struct {
        const char* name;
        Bytes bytes;
        std::vector<std::string> options;
        const char* words;
    } cases[] = {
        {"a loose bomb", bomb, {}, "65535 x 65535 pixels, more than the limit of 268435456"},
        {"a bomb in an archive", NscBuilder().Add(bomb).Build(), {}, "more than the limit"},
        {"a bomb stored in an FGF archive", FgfBuilder().Add(bomb).Build(), {}, "more than the limit"},
        {"within the default, over --max-pixels", small, {"--max-pixels", "11"}, "4 x 3 pixels, more than the limit of 11"},
        {"no width", AigPicture(0, 3, 0xE8), {}, kNoPixelsRefusal},
        {"no height, compressed", AigPicture(5, 0, 8, {0, 1, 2, 3, 4, 5}), {}, kNoPixelsRefusal},
        {"no height, stored in an FGF archive", FgfBuilder().Add(AigPicture(5, 0, 0xE8)).Build(), {}, kNoPixelsRefusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = dir.Write("in.dat", c.bytes);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-s", "128", in, out});
        RunResult r = RunThumbnailerLimited(kAddressSpaceCanBeLimited ? "ulimit -v 1000000" : "true", args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out));
    }
    RunResult r = RunProgram(ThumbnailerBinary(), {"--max-pixels", "12", "-s", "8", dir.Write("s.aig", small), out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = RunProgram(ThumbnailerBinary(), {"--max-pixels", "0", "-s", "8", dir.Path() + "/s.aig", out});
    EXPECT_EQ(r.exitCode, 2) << r.err;

    std::string archive = dir.Write("two.nsc", NscBuilder().Add(bomb).Add(AigPicture(0, 2, 0xE8)).Add(small).Build());
    ASSERT_EQ(::unlink(out.c_str()), 0);
    r = RunProgram(ThumbnailerBinary(), {"-s", "128", archive, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Picture t;
    std::string error;
    ASSERT_TRUE(ReadPictureFile(out, &t, &error)) << error;
    EXPECT_EQ(t.width, 4u);
    EXPECT_EQ(t.height, 3u);
}

// File managers create the output themselves and read back the file they
// created (tumbler keeps its descriptor): an empty output is written into.
// A PNG with data that the user names is replaced in one step, so a reader
// of the old one sees it whole.
TEST(Thumbnailer, WritesIntoTheEmptyOutputItIsHanded) {
    TempDir dir;
    std::string aig = dir.Write("pic.aig", EncodeAig24(9, 4, NoisePixels(9, 4, 3, 7)));
    std::string out = dir.Write("handed.png", Bytes());
    int reader = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    RunResult r = RunProgram(ThumbnailerBinary(), {"-s", "128", aig, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes seen(4096);
    ssize_t got = ::read(reader, seen.data(), seen.size());
    ::close(reader);
    ASSERT_GT(got, 8);
    seen.resize(size_t(got));
    EXPECT_EQ(seen, ReadWholeFile(out));
    EXPECT_EQ(Bytes(seen.begin(), seen.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));

    Bytes first = ReadWholeFile(out);
    reader = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    r = RunProgram(ThumbnailerBinary(), {"-s", "2", aig, out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes old(first.size() + 1);
    got = ::read(reader, old.data(), old.size());
    ::close(reader);
    EXPECT_EQ(Bytes(old.begin(), old.begin() + std::max<ssize_t>(got, 0)), first);
    EXPECT_NE(ReadWholeFile(out), first);
    EXPECT_EQ(FolderNames(dir.Path()), (std::set<std::string>{"pic.aig", "handed.png"}));
}

// --palette colours 8-bit pictures, loose or in an archive, instead of the
// RID file beside them; a file that is no palette is refused before anything
// is written.
TEST(Thumbnailer, PaletteOptionColoursEightBitPictures) {
    TempDir dir;
    dir.Write("game/near.rid", RidOf(3));
    Bytes chosen = RidOf(50);
    std::string rid = dir.Write("chosen.rid", chosen);
    const uint16_t w = 3, h = 2;
    Bytes indices = ArtPixels(w, h, 1, 9);
    Bytes aig = EncodeAig8(w, h, indices);
    std::string out = dir.Path() + "/t.png";
    for (const std::string& in : {dir.Write("game/pic.aig", aig), dir.Write("game/cg.nsc", NscBuilder().Add(aig).Build()),
                                  dir.Write("game/data.fgf", FgfBuilder().Add(aig).Build())}) {
        SCOPED_TRACE(in);
        RunResult r = RunProgram(ThumbnailerBinary(), {"--palette", rid, "-s", "128", in, out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Picture t;
        std::string error;
        ASSERT_TRUE(ReadPictureFile(out, &t, &error)) << error;
        ASSERT_EQ(t.pixels.size(), size_t(3) * w * h);
        for (size_t i = 0; i < indices.size(); ++i) {
            const uint8_t* colour = &chosen[3 * indices[i]];
            EXPECT_TRUE(t.pixels[3 * i + 2] == colour[0] && t.pixels[3 * i + 1] == colour[1] &&
                        t.pixels[3 * i] == colour[2])
                << "pixel " << i;
        }
    }
    ASSERT_EQ(::unlink(out.c_str()), 0);
    for (const std::string& bad : {dir.Write("short.rid", Bytes(700, 1)), dir.Path() + "/game/cg.nsc",
                                   dir.Path() + "/missing.rid"}) {
        SCOPED_TRACE(bad);
        RunResult r = RunProgram(ThumbnailerBinary(), {"--palette", bad, "-s", "128", dir.Path() + "/game/pic.aig", out});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out));
    }
}

}  // namespace
