// Which files the two probes accept, and the counts they report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "catalogue/catalogue_testing.h"
#include "catalogue/catalogue.h"
#include "tests/support/fixtures.h"

namespace {

struct ProbeCase {
    const char* name;
    Bytes bytes;
    Result fgf;
    Result nscOrAig;
    uint32_t count;   // of the probe that accepts
};

Bytes Repeat(size_t n, uint8_t v) { return Bytes(n, v); }

Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

Bytes AigWithByte7(uint8_t b7) {
    Bytes b = AigPicture(4, 4, 8);
    b[7] = b7;
    return b;
}

std::vector<ProbeCase> Cases() {
    Bytes three = FgfBuilder().Add({1, 2, 3}).Add({4}).Add({5, 6}).Build();
    // Entry 0 points into the header, so it still fits after a cut.
    Bytes threeLow = FgfBuilder().Add({1, 2, 3}).Add({4}).Add({5, 6}).Entry(0, 0, 4).Build();
    Bytes fgfAtEnd = FgfBuilder().Add({9}).Build();   // 25 bytes, member at 24
    uint32_t size25 = uint32_t(fgfAtEnd.size());
    Bytes badSecond = FgfBuilder().Add({1}).Add({2}).Entry(1, 0x1000, 1).Build();
    return {
        {"fgf with three members", three, ResultOk, ResultBadFormat, 3},
        {"fgf count zero", FgfBuilder().Add({1}).ClaimCount(0).Build(), ResultBadFormat, ResultBadFormat, 0},
        {"fgf entry size 16", FgfBuilder().Add({1}).EntrySize(16).Build(), ResultBadFormat, ResultBadFormat, 0},
        {"fgf offset equals size", FgfBuilder().Add({9}).Entry(0, size25, 0).Build(), ResultBadFormat,
         ResultBadFormat, 0},
        {"fgf last byte", FgfBuilder().Add({9}).Entry(0, size25 - 1, 1).Build(), ResultOk, ResultBadFormat, 1},
        {"fgf one past the end", FgfBuilder().Add({9}).Entry(0, size25 - 1, 2).Build(), ResultBadFormat,
         ResultBadFormat, 0},
        {"fgf length beyond size", FgfBuilder().Add({9}).Entry(0, 0, size25 + 1).Build(), ResultBadFormat,
         ResultBadFormat, 0},
        // The end wraps in 32 bits and then looks small: the length test catches it.
        {"fgf end wraps", FgfBuilder().Add({9}).Entry(0, 24, 0xFFFFFFF0u).Build(), ResultBadFormat,
         ResultBadFormat, 0},
        {"fgf cut after a good entry", Cut(threeLow, 12 + 12 + 6), ResultReadError, ResultBadFormat, 0},
        {"fgf bad entry before the cut", Cut(badSecond, 12 + 24 + 2), ResultBadFormat, ResultBadFormat, 0},
        {"fgf claims more entries than the file holds", FgfBuilder().Add({1}).ClaimCount(5000).Build(),
         ResultReadError, ResultBadFormat, 0},
        {"nsc 16 20 24", RawNsc({16, 20, 24}, 24), ResultBadFormat, ResultOk, 2},
        {"nsc 12 40", RawNsc({12, 40}, 40), ResultBadFormat, ResultOk, 1},
        {"nsc only the end value", RawNsc({8}, 8), ResultReadError, ResultOk, 0},
        {"nsc end beyond the file", RawNsc({12, 30}, 20), ResultBadFormat, ResultBadFormat, 0},
        {"nsc end value shares a byte with the member", RawNsc({11, 20}, 20), ResultBadFormat, ResultOk, 1},
        {"nsc offsets out of order", RawNsc({20, 16, 24}, 24), ResultBadFormat, ResultOk, 2},
        {"nsc table runs into the data", RawNsc({12, 12, 20}, 20), ResultBadFormat, ResultBadFormat, 0},
        {"nsc first value 8 in 40 bytes", RawNsc({8}, 40), ResultBadFormat, ResultBadFormat, 0},
        {"nsc table cut short", RawNsc({9}, 10), ResultReadError, ResultReadError, 0},
        {"aig header alone", AigPicture(640, 480, 8), ResultBadFormat, ResultOk, 1},
        {"aig of another depth", AigPicture(1, 1, 0x20), ResultBadFormat, ResultOk, 1},
        {"aig signature without its zero", AigWithByte7('1'), ResultBadFormat, ResultBadFormat, 0},
        {"three bytes", Repeat(3, 'N'), ResultReadError, ResultReadError, 0},
        {"empty", {}, ResultReadError, ResultReadError, 0},
        {"eight bytes of neither", Repeat(8, 'x'), ResultReadError, ResultReadError, 0},
        {"fifteen bytes of neither", Repeat(15, 'x'), ResultBadFormat, ResultReadError, 0},
        {"sixteen bytes of neither", Repeat(16, 'x'), ResultBadFormat, ResultBadFormat, 0},
    };
}

TEST(Probes, AcceptWhatTheLayoutsAllow) {
    TempDir dir;
    for (const ProbeCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Write("probe.bin", c.bytes);
        uint32_t fgfCount = 0xDEADBEEF, nscCount = 0xDEADBEEF;
        EXPECT_EQ(ProbeFgf(path.c_str(), &fgfCount), c.fgf);
        EXPECT_EQ(ProbeNscOrAig(path.c_str(), &nscCount), c.nscOrAig);
        EXPECT_EQ(fgfCount, c.fgf == ResultOk ? c.count : 0xDEADBEEF);
        EXPECT_EQ(nscCount, c.nscOrAig == ResultOk ? c.count : 0xDEADBEEF);
        EXPECT_EQ(IsSupported(path.c_str(), 0), c.fgf == ResultOk || c.nscOrAig == ResultOk ? 1 : 0);
    }
}

TEST(Probes, RefuseWhatCannotBeOpened) {
    TempDir dir;
    std::string missing = dir.Path() + "/missing.nsc";
    uint32_t count = 7;
    EXPECT_EQ(ProbeFgf(missing.c_str(), &count), ResultReadError);
    EXPECT_EQ(ProbeNscOrAig(missing.c_str(), &count), ResultReadError);
    EXPECT_EQ(ProbeNscOrAig(dir.Path().c_str(), &count), ResultReadError);   // a folder
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(IsSupported(missing.c_str(), 0), 0);
}

// A FIFO's open blocks until a writer comes; the probes must neither wait
// for one nor read it. A helper plays the writer if the probes still wait
// after a long while, so a fault shows as a failure, not a hung suite.
TEST(Probes, RefuseWhatIsNotARegularFileAtOnce) {
    TempDir dir;
    std::string fifo = dir.Path() + "/pipe.nsc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool hadToRelease = false;
    std::thread writer([&] {
        std::unique_lock<std::mutex> lock(m);
        while (!cv.wait_for(lock, std::chrono::seconds(3), [&] { return done; })) {
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                hadToRelease = true;
                ::close(fd);
            }
        }
    });
    uint32_t count = 7;
    Result fgf = ProbeFgf(fifo.c_str(), &count);
    Result nsc = ProbeNscOrAig(fifo.c_str(), &count);
    int supported = IsSupported(fifo.c_str(), 0);
    BlockHandle block = nullptr;
    int32_t listed = GetArchiveInfo(fifo.c_str(), 0, 0, &block);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    writer.join();
    EXPECT_FALSE(hadToRelease);
    EXPECT_EQ(fgf, ResultReadError);
    EXPECT_EQ(nsc, ResultReadError);
    EXPECT_EQ(supported, 0);
    EXPECT_EQ(listed, ResultBadFormat);   // as for a missing file
    EXPECT_EQ(count, 7u);
}

// An FGF table claiming more entries than the file can hold is refused
// without reading up to the end: in a sparse file of a gigabyte whose zeros
// look like valid entries that would be the whole gigabyte, on every call.
TEST(Probes, AnFgfTableLongerThanItsFileIsRefusedUnread) {
    if (BytesReadSoFar() < 0) GTEST_SKIP() << "no /proc/self/io to count bytes read";
    TempDir dir;
    Bytes head = {'@', 'F', 'G', 'F', 12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    std::string path = dir.Write("long.fgf", head);
    if (::truncate(path.c_str(), off_t(1) << 30) != 0) GTEST_SKIP() << "no sparse 1 GiB file here";
    uint32_t count = 7;
    long long before = BytesReadSoFar();
    EXPECT_EQ(ProbeFgf(path.c_str(), &count), ResultReadError);
    EXPECT_EQ(IsSupported(path.c_str(), 0), 0);
    EXPECT_LT(BytesReadSoFar() - before, 1 << 20);
    EXPECT_EQ(count, 7u);
}

// Tables far larger than one read chunk must give the same answers as small
// ones, including a cut or a bad entry deep inside.
TEST(Probes, LargeTablesAcrossReadChunks) {
    TempDir dir;
    FgfBuilder fgf;
    NscBuilder nsc;
    const uint32_t kMembers = 20000;
    for (uint32_t i = 0; i < kMembers; ++i) {
        fgf.Add({uint8_t(i), uint8_t(i >> 8)});
        nsc.Add({uint8_t(i), uint8_t(i >> 8), 0, 0});
    }
    Bytes f = fgf.Build();
    Bytes n = nsc.Build();
    uint32_t count = 0;
    EXPECT_EQ(ProbeFgf(dir.Write("big.fgf", f).c_str(), &count), ResultOk);
    EXPECT_EQ(count, kMembers);
    EXPECT_EQ(ProbeNscOrAig(dir.Write("big.nsc", n).c_str(), &count), ResultOk);
    EXPECT_EQ(count, kMembers);

    Bytes badLate = f;
    SetU32(badLate, 12 + 12 * 17000 + 4, uint32_t(f.size()));
    EXPECT_EQ(ProbeFgf(dir.Write("bad.fgf", badLate).c_str(), nullptr), ResultBadFormat);

    // Cut deep inside the table, with every entry before the cut pointing at
    // byte 0, so only the cut can fail them.
    const uint32_t kCutEntries = 15000;
    Bytes cutLate(f.begin(), f.begin() + 12 + 12 * kCutEntries + 5);
    for (uint32_t i = 0; i < kCutEntries; ++i) {
        SetU32(cutLate, 12 + 12 * i + 4, 0);
        SetU32(cutLate, 12 + 12 * i + 8, 1);
    }
    EXPECT_EQ(ProbeFgf(dir.Write("cut.fgf", cutLate).c_str(), nullptr), ResultReadError);
    const uint32_t kNscValues = 18000;
    const uint32_t nscBytes = 4 + 4 * kNscValues + 2;
    Bytes nscCut = RawNsc(std::vector<uint32_t>(kNscValues, nscBytes - 1), nscBytes);
    EXPECT_EQ(ProbeNscOrAig(dir.Write("cut.nsc", nscCut).c_str(), nullptr), ResultReadError);
}

}  // namespace
