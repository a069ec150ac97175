// Listing, lookup and the cache, through the exports as the host calls them.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <cstring>
#include <string>

#include "platform/platform_testing.h"
#include "catalogue/catalogue.h"
#include "format/bytes.h"
#include "host/host_record.h"
#include "tests/support/fixtures.h"

namespace {

struct Listing {
    Result result;
    Bytes bytes;   // the whole block, terminator included
    std::vector<MemberRecord> records;
};

Listing List(const std::string& path, uint32_t flags = 0) {
    Listing out;
    BlockHandle block = reinterpret_cast<BlockHandle>(0x1234);
    out.result = Result(GetArchiveInfo(path.c_str(), 0, flags, &block));
    if (out.result != ResultOk) {
        EXPECT_EQ(block, reinterpret_cast<BlockHandle>(0x1234)) << "a failure hands nothing over";
        return out;
    }
    EXPECT_EQ(BlockLockCount(block), 0u) << "a block arrives unlocked";
    out.bytes = TakeBlock(block);
    out.records = ListingRecords(out.bytes);
    return out;
}

struct Expected {
    uint32_t position, storedSize, unpackedSize;
    const char* fileName;
};

void ExpectRecords(const Listing& l, const std::vector<Expected>& want) {
    ASSERT_EQ(l.result, ResultOk);
    ASSERT_EQ(l.bytes.size(), (want.size() + 1) * kMemberRecordBytes);
    EXPECT_EQ(l.bytes[want.size() * kMemberRecordBytes], 0) << "terminating record";
    ASSERT_EQ(l.records.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].fileName);
        const MemberRecord& r = l.records[i];
        EXPECT_EQ(std::memcmp(r.method, "Morvu", 6), 0);
        EXPECT_EQ(r.path[0], 0);
        EXPECT_EQ(r.position, want[i].position);
        EXPECT_EQ(r.storedSize, want[i].storedSize);
        EXPECT_EQ(r.unpackedSize, want[i].unpackedSize);
        EXPECT_STREQ(r.fileName, want[i].fileName);
    }
}

std::string Hex(uint32_t v, const char* suffix = "") {
    char b[32];
    std::snprintf(b, sizeof b, "%08X%s", v, suffix);
    return b;
}

TEST(Listing, FgfMembersAsStored) {
    TempDir dir;
    FgfBuilder fgf;
    fgf.Add({1, 2, 3}).Add(AigPicture(2, 2, 8, {0x1F})).Add({5, 6});
    std::string path = dir.Write("a.fgf", fgf.Build());
    std::string n0 = Hex(fgf.OffsetOf(0)), n1 = Hex(fgf.OffsetOf(1)), n2 = Hex(fgf.OffsetOf(2));
    Listing l = List(path);
    EXPECT_EQ(l.bytes.size(), 1712u);
    // FGF archives never convert, even a member holding a picture.
    ExpectRecords(l, {{fgf.OffsetOf(0), 3, 3, n0.c_str()},
                      {fgf.OffsetOf(1), 17, 17, n1.c_str()},
                      {fgf.OffsetOf(2), 2, 2, n2.c_str()}});
}

TEST(Listing, NscMembersByClass) {
    TempDir dir;
    Bytes avi = WaveMember(24);
    std::memcpy(avi.data() + 8, "AVI ", 4);
    NscBuilder nsc;
    nsc.Add(WaveMember(20))
        .Add(AigPicture(640, 480, 8, {0x1F}))
        .Add(AigPicture(640, 480, 0xE8))
        .Add(AigPicture(3, 2, 24, {0xA0}))
        .Add(avi)
        .Add(AigPicture(4, 4, 16))   // a depth the module does not convert
        .Add(WaveMember(16));        // 16 bytes from the end: never classified
    std::string path = dir.Write("a.nsc", nsc.Build());
    std::string n[7] = {Hex(nsc.OffsetOf(0), ".WAV"), Hex(nsc.OffsetOf(1), ".BMP"),
                        Hex(nsc.OffsetOf(2), ".BMP"), Hex(nsc.OffsetOf(3), ".BMP"),
                        Hex(nsc.OffsetOf(4)),        Hex(nsc.OffsetOf(5)),
                        Hex(nsc.OffsetOf(6))};
    ExpectRecords(List(path), {{nsc.OffsetOf(0), 20, 20, n[0].c_str()},
                               {nsc.OffsetOf(1), 17, 308278, n[1].c_str()},
                               {nsc.OffsetOf(2), 16, 921654, n[2].c_str()},
                               {nsc.OffsetOf(3), 17, 78, n[3].c_str()},
                               {nsc.OffsetOf(4), 24, 24, n[4].c_str()},
                               {nsc.OffsetOf(5), 16, 16, n[5].c_str()},
                               {nsc.OffsetOf(6), 16, 16, n[6].c_str()}});
}

TEST(Listing, NscClassifiesFromSixteenBytesPastAShortMember) {
    TempDir dir;
    Bytes header = AigPicture(4, 2, 8);
    NscBuilder nsc;
    nsc.Add(Bytes(header.begin(), header.begin() + 8))
        .Add(Bytes(header.begin() + 8, header.end()))
        .Add(Bytes(20, 0));
    std::string path = dir.Write("short.nsc", nsc.Build());
    Listing l = List(path);
    ASSERT_EQ(l.records.size(), 3u);
    EXPECT_EQ(l.records[0].storedSize, 8u);
    EXPECT_EQ(l.records[0].unpackedSize, 4u * 2 + 1078);
    EXPECT_STREQ(l.records[0].fileName, Hex(nsc.OffsetOf(0), ".BMP").c_str());
    EXPECT_STREQ(l.records[1].fileName, Hex(nsc.OffsetOf(1)).c_str());
}

TEST(Listing, EdgesOfTheNscLoader) {
    TempDir dir;
    // Passes the probe with no members, and lists as the terminator alone.
    Listing empty = List(dir.Write("empty.nsc", RawNsc({20}, 20)));
    ExpectRecords(empty, {});
    // Passes the probe, but the loader reads 16 bytes first.
    std::string tiny = dir.Write("tiny.nsc", RawNsc({8}, 8));
    EXPECT_EQ(IsSupported(tiny.c_str(), 0), 1);
    EXPECT_EQ(List(tiny).result, ResultReadError);
    // A picture of another depth is walked as a table whose first start lies
    // far beyond the end of this small file.
    std::string odd = dir.Write("odd.aig", AigPicture(2, 2, 0x20, Bytes(40, 0)));
    EXPECT_EQ(IsSupported(odd.c_str(), 0), 1);
    EXPECT_EQ(List(odd).result, ResultReadError);
    // A 24-bit BMP past 4 GiB cannot be described: offered as stored bytes.
    NscBuilder huge;
    huge.Add(AigPicture(65535, 21846, 24, {0})).Add(Bytes(20, 0));
    Bytes hugeBytes = huge.Build();
    std::string hugeName = Hex(huge.OffsetOf(0));
    ExpectRecords(List(dir.Write("huge.nsc", hugeBytes)),
                  {{huge.OffsetOf(0), 17, 17, hugeName.c_str()}, {huge.OffsetOf(1), 20, 20,
                                                                  Hex(huge.OffsetOf(1)).c_str()}});
    Bytes hugeAig = AigPicture(65535, 21846, 0xE8);
    ExpectRecords(List(dir.Write("huge.aig", hugeAig)), {{0, 16, 16, "00000000"}});
}

TEST(Listing, SinglePictureNamedAfterTheFile) {
    TempDir dir;
    struct Case { const char* file; uint8_t depth; const char* member; uint32_t bmpBytes; };
    const Case cases[] = {
        {"title.aig", 8, "title.BMP", 4 * 2 + 1078},
        {"title", 0xF8, "title.BMP", 4 * 2 + 1078},
        {"x.y.aig", 24, "x.y.BMP", 12 * 2 + 54},
        {".aig", 0xE8, ".BMP", 12 * 2 + 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes aig = AigPicture(4, 2, c.depth, Bytes(24, 7));
        ExpectRecords(List(dir.Write(c.file, aig)), {{0, uint32_t(aig.size()), c.bmpBytes, c.member}});
    }
    // The folder part may hold dots of its own.
    dir.MakeDir("my.pics");
    Bytes aig = AigPicture(4, 2, 8, {0x1F});
    ExpectRecords(List(dir.Write("my.pics/title", aig)), {{0, 17, 1086, "title.BMP"}});
    // A base name too long for the field keeps its start and the extension.
    std::string longName(230, 'p');
    std::string expected = std::string(195, 'p') + ".BMP";
    ExpectRecords(List(dir.Write(longName + ".aig", aig)), {{0, 17, 1086, expected.c_str()}});
}

TEST(Lookup, ByNameWithAndWithoutCase) {
    TempDir dir;
    FgfBuilder fgf;
    fgf.Add(Bytes(0xABCD, 0)).Add({42});
    fgf.Entry(1, 0xABCD, 1);
    std::string path = dir.Write("case.fgf", fgf.Build());
    MemberRecord r;
    std::memset(&r, 0xEE, sizeof r);
    MemberRecord poisoned = r;
    EXPECT_EQ(GetFileInfo(path.c_str(), 0, "0000abcd", 0, &r), ResultBadFormat);
    EXPECT_EQ(std::memcmp(&r, &poisoned, sizeof r), 0) << "a miss leaves the record alone";
    EXPECT_EQ(GetFileInfo(path.c_str(), 0, "0000abcd", FlagIgnoreCase, &r), ResultOk);
    EXPECT_EQ(r.position, 0xABCDu);
    EXPECT_STREQ(r.fileName, "0000ABCD");
    EXPECT_EQ(GetFileInfo(path.c_str(), 0, "0000ABCD", 0, &r), ResultOk);
    EXPECT_EQ(GetFileInfo(path.c_str(), 0, "0000ABC", FlagIgnoreCase, &r), ResultBadFormat);
    EXPECT_EQ(GetFileInfo(path.c_str(), 0, "", 0, &r), ResultBadFormat);

    std::memset(&r, 0xEE, sizeof r);
    EXPECT_EQ(GetFileInfo(path.c_str(), 0, "0000ABCD", FlagMemoryInput, &r), ResultNotImplemented);
    EXPECT_EQ(GetFileInfo((dir.Path() + "/none").c_str(), 0, "0000ABCD", 0, &r), ResultBadFormat);
    EXPECT_EQ(std::memcmp(&r, &poisoned, sizeof r), 0);
}

TEST(Lookup, OnlyAsciiLettersFold) {
    TempDir dir;
    Bytes aig = AigPicture(1, 1, 8, {0x00, 0x00});
    std::string path = dir.Write("\xE4rger.aig", aig);   // a byte above 0x7F keeps its case
    MemberRecord r;
    EXPECT_EQ(GetFileInfo(path.c_str(), 0, "\xE4RGER.bmp", FlagIgnoreCase, &r), ResultOk);
    EXPECT_EQ(GetFileInfo(path.c_str(), 0, "\xC4RGER.BMP", FlagIgnoreCase, &r), ResultBadFormat);

    // In code page 932 the trail byte of 0x83 0x61 is an "a" but not a letter.
    SelectAnsiCodePage(932);
    std::string dbcs = dir.Write("\x83\x61x.aig", aig);
    EXPECT_EQ(GetFileInfo(dbcs.c_str(), 0, "\x83\x61X.bmp", FlagIgnoreCase, &r), ResultOk);
    EXPECT_EQ(GetFileInfo(dbcs.c_str(), 0, "\x83\x41X.BMP", FlagIgnoreCase, &r), ResultBadFormat);
    SelectAnsiCodePage(0);
    EXPECT_EQ(GetFileInfo(dbcs.c_str(), 0, "\x83\x41X.BMP", FlagIgnoreCase, &r), ResultOk);
}

TEST(Exports, RefuseMemoryInputAndUnknownFiles) {
    TempDir dir;
    std::string good = dir.Write("g.fgf", FgfBuilder().Add({1}).Build());
    BlockHandle block = reinterpret_cast<BlockHandle>(0x77);
    EXPECT_EQ(GetArchiveInfo(good.c_str(), 0, FlagMemoryInput, &block), ResultNotImplemented);
    EXPECT_EQ(GetArchiveInfo(good.c_str(), 0, FlagMemoryInput | 0x6, &block), ResultNotImplemented);
    EXPECT_EQ(GetArchiveInfo((dir.Path() + "/missing").c_str(), 0, 0, &block), ResultBadFormat);
    EXPECT_EQ(GetArchiveInfo(dir.Write("junk", Bytes(64, 'j')).c_str(), 0, 0, &block), ResultBadFormat);
    EXPECT_EQ(block, reinterpret_cast<BlockHandle>(0x77));
    // Other input-kind bits are a file name all the same.
    EXPECT_EQ(List(good, 0x6 | FlagIgnoreCase).result, ResultOk);
}

// Read through a view of its own, so the lock is free again for the calls.
uint32_t LoadCount() {
    CatalogueView view;
    return view.LoadCount();
}

std::string CachedName() {
    CatalogueView view;
    return view.ArchivePath();
}

TEST(Cache, LoadsOncePerName) {
    TempDir dir;
    std::string a = dir.Write("a.fgf", FgfBuilder().Add({1}).Build());
    std::string b = dir.Write("b.fgf", FgfBuilder().Add({2}).Add({3}).Build());
    uint32_t before = LoadCount();
    List(a);
    List(a);
    MemberRecord r;
    GetFileInfo(a.c_str(), 0, "0000001E", 0, &r);
    EXPECT_EQ(LoadCount() - before, 1u);
    List(b);
    List(a);
    EXPECT_EQ(LoadCount() - before, 3u);
    // Two spellings of one file are two keys.
    List(dir.Path() + "/./a.fgf");
    List(dir.Path() + "//a.fgf");
    EXPECT_EQ(LoadCount() - before, 5u);
}

TEST(Cache, FailedLoadKeepsTheOldRecords) {
    TempDir dir;
    std::string a = dir.Write("a.fgf", FgfBuilder().Add({1}).Add({2}).Build());
    Listing first = List(a);
    ASSERT_EQ(first.result, ResultOk);
    uint32_t before = LoadCount();
    std::string tiny = dir.Write("tiny.nsc", RawNsc({8}, 8));
    EXPECT_EQ(List(tiny).result, ResultReadError);
    EXPECT_EQ(CachedName(), a);
    EXPECT_EQ(List(a).bytes, first.bytes);
    EXPECT_EQ(LoadCount(), before);
}

// A picture put back into its archive, or a patched archive copied over the
// old one, is listed and fetched afresh under the same name: the records are
// kept only for the file they were read from, as it was then.
TEST(Cache, AFileChangedUnderItsNameIsLoadedAfresh) {
    TempDir dir;
    const Bytes oldBytes = NscBuilder().Add(Bytes(100, 1)).Add(Bytes(200, 2)).Build();
    const Bytes newBytes = NscBuilder().Add(Bytes(300, 3)).Add(Bytes(50, 4)).Build();
    // The same size and count as the old, other members.
    const Bytes sameSize = NscBuilder().Add(Bytes(200, 5)).Add(Bytes(100, 6)).Build();
    ASSERT_EQ(sameSize.size(), oldBytes.size());
    std::string path = dir.Write("a.nsc", oldBytes);
    struct stat was;
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    ASSERT_EQ(List(path).result, ResultOk);

    auto expectMembers = [&](const Bytes& want, const char* what) {
        SCOPED_TRACE(what);
        uint32_t before = LoadCount();
        Listing l = List(path);
        ASSERT_EQ(l.result, ResultOk);
        EXPECT_EQ(LoadCount(), before + 1) << "the old records were kept";
        uint32_t start = LoadLe32(want.data() + 4);
        uint32_t end = LoadLe32(want.data() + 8);
        HandOver got = FetchPoisoned(path, start);
        ASSERT_EQ(got.result, ResultOk);
        EXPECT_EQ(got.bytes, Bytes(want.begin() + start, want.begin() + end));
        before = LoadCount();
        EXPECT_EQ(List(path).bytes, l.bytes);
        EXPECT_EQ(LoadCount(), before) << "an unchanged file was loaded again";
    };
    dir.Write("a.nsc", newBytes);   // rewritten in place, another size
    expectMembers(newBytes, "rewritten");

    // The same size and the same time of last write as before, through a
    // rename: another file.
    std::string other = dir.Write("other.nsc", sameSize);
    struct timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    ASSERT_EQ(List(path).result, ResultOk);
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    expectMembers(sameSize, "replaced by a file of the same size and time");

    // The same file and size, written at another time.
    dir.Write("a.nsc", oldBytes);
    struct timespec later[2] = {was.st_atim, {was.st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    expectMembers(oldBytes, "the same size, a later write");
}

// A rewrite in place that keeps the size and puts the time of last write
// back (a copy that keeps times, or a patch within one tick of the clock)
// leaves the file's stamp as it was; the table read by every export's probe
// tells the new file from the old, and the host gets the new members.
TEST(Cache, ARewriteThatKeepsSizeAndTimeIsLoadedAfresh) {
    struct Case {
        const char* name;
        const char* file;
        Bytes before, after;
        uint32_t fetchAt;   // a member position in both
        Bytes fetched;      // its bytes in after; empty: listing only
    };
    const Case cases[] = {
        {"FGF (36,100),(136,100) to (36,150),(186,50)", "a.fgf",
         FgfBuilder().Add(Bytes(100, 1)).Add(Bytes(100, 2)).Build(),
         FgfBuilder().Add(Bytes(150, 3)).Add(Bytes(50, 4)).Build(), 36, Bytes(150, 3)},
        {"NSC members of 100 and 200 to 200 and 100", "a.nsc",
         NscBuilder().Add(Bytes(100, 1)).Add(Bytes(200, 2)).Build(),
         NscBuilder().Add(Bytes(200, 5)).Add(Bytes(100, 6)).Build(), 16, Bytes(200, 5)},
        {"a single picture of 2 x 8 to 4 x 4", "a.aig", AigPicture(2, 8, 24, Bytes(48, 7)),
         AigPicture(4, 4, 24, Bytes(48, 7)), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.before.size(), c.after.size());
        TempDir dir;
        // What the new file lists as, under a name of its own.
        Listing expected = List(dir.Write("fresh" + std::string(c.file + 1), c.after));
        ASSERT_EQ(expected.result, ResultOk);
        std::string path = dir.Write(c.file, c.before);
        struct stat was;
        ASSERT_EQ(::stat(path.c_str(), &was), 0);
        ASSERT_EQ(List(path).result, ResultOk);
        ASSERT_EQ(FetchPoisoned(path, c.fetchAt).result, ResultOk);

        dir.Write(c.file, c.after);
        struct timespec times[2] = {was.st_atim, was.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        struct stat now;
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        ASSERT_EQ(now.st_ino, was.st_ino) << "not rewritten in place";

        Listing l = List(path);
        ASSERT_EQ(l.result, ResultOk);
        ASSERT_EQ(l.records.size(), expected.records.size());
        for (size_t i = 0; i < l.records.size(); ++i) {
            EXPECT_EQ(l.records[i].position, expected.records[i].position);
            EXPECT_EQ(l.records[i].storedSize, expected.records[i].storedSize);
            EXPECT_EQ(l.records[i].unpackedSize, expected.records[i].unpackedSize);
        }
        if (!c.fetched.empty()) {
            HandOver got = FetchPoisoned(path, c.fetchAt);
            ASSERT_EQ(got.result, ResultOk);
            EXPECT_EQ(got.bytes, c.fetched);
        }
    }
}

// The export's probe is passed down: a cache miss loads with its answer and
// does not read the table a second time to probe it again. An FGF table of
// a megabyte costs the probe and the load the same reads, so the first
// listing costs about two tables, the cached one (probe only) about one.
TEST(Cache, AMissLoadsWithTheExportsProbe) {
    if (ReadCallCount() < 0) GTEST_SKIP() << "no read count on this system";
    TempDir dir;
    FgfBuilder many;
    for (uint32_t i = 0; i < 100000; ++i) many.Add({uint8_t(i)});
    std::string path = dir.Write("many.fgf", many.Build());
    long long start = ReadCallCount();
    ASSERT_EQ(List(path).result, ResultOk);
    long long first = ReadCallCount() - start;
    start = ReadCallCount();
    ASSERT_EQ(List(path).result, ResultOk);
    long long cached = ReadCallCount() - start;
    ASSERT_GT(cached, 10) << "the probe reads the whole table";
    EXPECT_LE(first, 2 * cached + 4) << "the table was read for a second probe";
}

// Bytes the allocator has handed out and not taken back (glibc), or -1.
long long HeapBytesInUse() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    struct mallinfo2 m = mallinfo2();
    return (long long)(m.uordblks + m.hblkhd);
#else
    return -1;
#endif
}

// What the cache keeps between calls is small beside the listing the host
// asked for: a member's name and record are rebuilt from a few fields, so
// listing N members costs the N records of the block and at most 32 bytes
// each beyond it.
TEST(Cache, KeepsAtMost32BytesPerMember) {
    if (HeapBytesInUse() < 0) GTEST_SKIP() << "no allocator statistics here";
    TempDir dir;
    const uint32_t n = 100000;
    std::vector<uint32_t> table;
    uint32_t first = 4 + 4 * (n + 1);
    for (uint32_t i = 0; i < n; ++i) table.push_back(first + i);
    table.push_back(first + n);
    std::string path = dir.Write("many.nsc", RawNsc(table, first + n));
    std::string small = dir.Write("one.fgf", FgfBuilder().Add({1}).Build());
    BlockHandle block = nullptr;
    ASSERT_EQ(GetArchiveInfo(small.c_str(), 0, 0, &block), ResultOk);   // the cache holds almost nothing
    FreeBlock(block);
    long long before = HeapBytesInUse();
    ASSERT_EQ(GetArchiveInfo(path.c_str(), 0, 0, &block), ResultOk);
    std::vector<MemberRecord> records = ListingRecords(TakeBlock(block));
    ASSERT_EQ(records.size(), n);
    long long kept = HeapBytesInUse() - before - (long long)(records.capacity() * sizeof(MemberRecord));
    EXPECT_LE(kept, 32LL * n + 65536) << "bytes kept by the cache for " << n << " members";
    // And what is rebuilt is what was listed.
    EXPECT_STREQ(records[n - 1].fileName, "0007A127");
    EXPECT_EQ(records[n - 1].position, first + n - 1);
    EXPECT_EQ(records[n - 1].storedSize, 1u);
    MemberRecord found;
    ASSERT_EQ(GetFileInfo(path.c_str(), 0, "0007a127", FlagIgnoreCase, &found), ResultOk);
    EXPECT_EQ(std::memcmp(&found, &records[n - 1], sizeof found), 0);
}

TEST(Cache, RefusesANameTooLongToKeep) {
    std::string name(kMaxPathBytes, 'a');
    TempDir dir;
    ProbedArchive probe = ProbeArchive(dir.Write("a.fgf", FgfBuilder().Add({1}).Build()).c_str());
    ASSERT_NE(probe.format, nullptr);
    CatalogueView view;
    std::string kept = view.ArchivePath();
    EXPECT_EQ(view.Hold(name.c_str(), probe), ResultReadError);
    EXPECT_EQ(kept, view.ArchivePath());
}

// Outside the host's contract: null pointers are answered with a failure
// code and no work, never a crash and never success without delivery.
TEST(Exports, NullPointersAreAnsweredWithoutWork) {
    TempDir dir;
    FgfBuilder fgf;
    fgf.Add({1, 2, 3});
    std::string path = dir.Write("a.fgf", fgf.Build());
    char name[16];
    std::snprintf(name, sizeof name, "%08X", fgf.OffsetOf(0));
    BlockHandle const poison = reinterpret_cast<BlockHandle>(uintptr_t(0xDEADBEEF));
    BlockHandle block = poison;
    MemberRecord record;
    std::memset(&record, 0xCD, sizeof record);
    EXPECT_EQ(GetPluginInfo(0, nullptr, 100), 0);
    EXPECT_EQ(IsSupported(nullptr, 0), 0);
    EXPECT_EQ(GetArchiveInfo(nullptr, 0, 0, &block), ResultBadFormat);
    EXPECT_EQ(GetArchiveInfo(path.c_str(), 0, 0, nullptr), ResultNoMemory);
    EXPECT_EQ(GetArchiveInfo(path.c_str(), 0, FlagMemoryInput, nullptr), ResultNotImplemented);
    EXPECT_EQ(GetFileInfo(path.c_str(), 0, nullptr, 0, &record), ResultBadFormat);
    EXPECT_EQ(GetFileInfo(path.c_str(), 0, name, 0, nullptr), ResultNoMemory);
    EXPECT_EQ(GetFileInfo(nullptr, 0, name, 0, &record), ResultBadFormat);
    EXPECT_EQ(GetFile(path.c_str(), int32_t(fgf.OffsetOf(0)), nullptr, FlagMemoryOutput, nullptr, 0),
              ResultNoMemory);
    EXPECT_EQ(GetFile(nullptr, 0, &block, FlagMemoryOutput, nullptr, 0), ResultBadFormat);
    EXPECT_EQ(block, poison);
    EXPECT_EQ(uint8_t(record.method[0]), 0xCD);
    int32_t result = -1;
    EXPECT_EQ(FetchMember(path, fgf.OffsetOf(0), &result), (Bytes{1, 2, 3}));
}

TEST(PluginInfo, StringsAndTruncation) {
    char b[300];
    std::memset(b, 'z', sizeof b);
    EXPECT_EQ(GetPluginInfo(0, b, 5), 4);
    EXPECT_STREQ(b, "00AM");
    EXPECT_EQ(GetPluginInfo(0, b, 3), 2);
    EXPECT_STREQ(b, "00");
    EXPECT_EQ(GetPluginInfo(3, b, 256), 21);
    EXPECT_STREQ(b, "PIL/JAM(FGF) Archives");
    EXPECT_EQ(GetPluginInfo(7, b, -1), 21);
    EXPECT_STREQ(b, "PIL/JAM(AIG) Graphics");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(GetPluginInfo(i, b, sizeof b), int32_t(std::strlen(kPluginInfoStrings[i])));
        EXPECT_STREQ(b, kPluginInfoStrings[i]);
    }
    std::memset(b, 'z', sizeof b);
    EXPECT_EQ(GetPluginInfo(8, b, 100), 0);
    EXPECT_EQ(GetPluginInfo(-1, b, 100), 0);
    EXPECT_EQ(GetPluginInfo(0, b, 0), 0);
    EXPECT_EQ(b[0], 'z') << "nothing written";
}

}  // namespace

namespace {

Bytes Fetch(const std::string& path, uint32_t position, Result* result) {
    int32_t r = 0;
    Bytes out = FetchMember(path, position, &r);
    *result = Result(r);
    return out;
}

// Positions may repeat and need not ascend; a fetch serves the first record at
// a position in table order, however many records there are.
TEST(Lookup, ByPositionFindsTheFirstInTableOrder) {
    TempDir dir;
    std::string path = dir.Write("dup.nsc", RawNsc({20, 28, 20, 32}, 32));
    Bytes file = ReadWholeFile(path);
    Result r;
    EXPECT_EQ(Fetch(path, 20, &r), Bytes(file.begin() + 20, file.begin() + 28));
    EXPECT_EQ(r, ResultOk);
    Fetch(path, 21, &r);
    EXPECT_EQ(r, ResultBadFormat);

    NscBuilder many;
    for (uint32_t i = 0; i < 3000; ++i) many.Add({uint8_t(i), uint8_t(i >> 8), 1, 2, 3});
    std::string big = dir.Write("many.nsc", many.Build());
    for (uint32_t i : {0u, 1u, 1499u, 2999u}) {
        EXPECT_EQ(Fetch(big, many.OffsetOf(i), &r), Bytes({uint8_t(i), uint8_t(i >> 8), 1, 2, 3}));
        EXPECT_EQ(r, ResultOk);
    }
    Fetch(big, many.OffsetOf(3000), &r);   // the end of the file is no member
    EXPECT_EQ(r, ResultBadFormat);
}

// Both hosts' records from one entry, at the offsets each host reads: every
// number zero-extended, "Morvu", the name and nothing after its terminator
// (the entry's bytes past it are not the host's), every other byte zero, and
// nothing written past the record.
TEST(HostRecord, BothLayoutsFromOneEntry) {
    ListedMember e;
    std::memset(&e, 0x77, sizeof e);
    e.position = 0xF1E2D3C4u;   // the top bit shows a sign-extension
    e.storedSize = 0x80000001u;
    e.unpackedSize = 921654;
    std::strcpy(e.fileName, "0000001C.BMP");
    struct Layout {
        const char* name;
        void (*write)(const ListedMember&, uint8_t*);
        size_t bytes, numberBytes, nameOffset;
    } layouts[] = {
        {"32-bit", WriteMemberRecord32, 428, 4, 224},
        {"64-bit", WriteMemberRecord64, 448, 8, 240},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        Bytes want(l.bytes, 0);
        std::memcpy(want.data(), "Morvu", 6);
        const uint32_t numbers[] = {e.position, e.storedSize, e.unpackedSize};
        for (size_t i = 0; i < 3; ++i)
            for (size_t b = 0; b < 4; ++b) want[8 + i * l.numberBytes + b] = uint8_t(numbers[i] >> (8 * b));
        std::memcpy(want.data() + l.nameOffset, e.fileName, std::strlen(e.fileName));
        Bytes out(l.bytes + 8, 0xCD);
        l.write(e, out.data());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + long(l.bytes)), want);
        EXPECT_EQ(out[l.bytes], 0xCD) << "nothing past the record";
        EXPECT_EQ(out[l.bytes + 7], 0xCD);
    }
}

// The listing worker in another host's layout: the same records, widened, and
// a layout too wide for a 32-bit block size refused before anything is
// allocated (unchecked, 4 x 0x50000000 bytes wraps to a 1 GiB block that three
// records overrun).
TEST(HostRecord, ListingInTheSixtyFourBitLayout) {
    TempDir dir;
    NscBuilder nsc;
    nsc.Add(WaveMember(20)).Add(AigPicture(3, 2, 24, {0xA0})).Add({9, 8, 7});
    std::string path = dir.Write("a.nsc", nsc.Build());
    Listing narrow = List(path);
    ASSERT_EQ(narrow.records.size(), 3u);

    ProbedArchive probe = ProbeArchive(path.c_str());
    MovableBlock listing;
    ASSERT_EQ(ListArchive(path.c_str(), probe, ListingLayout{448, WriteMemberRecord64}, listing),
              ResultOk);
    BlockHandle block = nullptr;
    listing.HandOver(true, &block);
    Bytes wide = TakeBlock(block);
    ASSERT_EQ(wide.size(), 4u * 448);
    for (size_t i = 0; i < 3; ++i) {
        uint8_t want[448];
        WriteMemberRecord64(EntryOf(narrow.records[i]), want);
        EXPECT_EQ(std::memcmp(wide.data() + i * 448, want, 448), 0) << "record " << i;
    }
    EXPECT_EQ(wide[3 * 448], 0) << "terminating record";

    MovableBlock refused;
    EXPECT_EQ(ListArchive(path.c_str(), probe, ListingLayout{0x50000000u, WriteMemberRecord32}, refused),
              ResultNoMemory);
    EXPECT_EQ(refused.Data(), nullptr) << "nothing allocated";
}

}  // namespace
