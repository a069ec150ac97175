// The archive object against the exports, member by member: the same
// listing, results and bytes, on our sample archives, the 10,000-member
// benchmark archive and damaged ones.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <map>
#include <new>
#include <set>

#include "convert/convert.h"
#include "host/morvu.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"
#include "tests/tool/runner.h"
#include "delivery/archives.h"   // not delivery.h: its palette type shares a name with a fixture

namespace {

struct Delivered {
    int32_t result;
    Bytes bytes;
};

Delivered ThroughGetFile(const std::string& archive, uint32_t position) {
    Delivered d;
    d.bytes = FetchMember(archive, position, &d.result);
    return d;
}

// An archive and how its opening went.
struct Opened {
    Archive archive;
    Status status;
    explicit Opened(const std::string& path) : status(archive.Open(path.c_str())) {}
};

Delivered ThroughArchive(Opened& a, uint32_t position) {
    Delivered d;
    uint32_t index = 0;
    if (!a.status.Ok()) return Delivered{a.status.result, {}};
    if (!a.archive.FindByPosition(position, &index)) return Delivered{ResultBadFormat, {}};
    uint32_t bytes = a.archive.Member(index).deliveredSize;
    // Left as the allocator gives it, as GetFile's block is: a member whose
    // record claims gigabytes fails without its pages being touched.
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[bytes]);
    d.result = out ? DeliverMember(a.archive, index, out.get(), bytes).result : ResultNoMemory;
    if (d.result == ResultOk) d.bytes.assign(out.get(), out.get() + bytes);
    return d;
}

std::vector<uint32_t> ListedPositions(const std::string& archive) {
    BlockHandle listing = nullptr;
    std::vector<uint32_t> positions;
    if (GetArchiveInfo(archive.c_str(), 0, 0, &listing) != ResultOk) return positions;
    for (const MemberRecord& r : ListingRecords(TakeBlock(listing))) positions.push_back(r.position);
    return positions;
}

// Each position, and one that no member has, through both; returns how many
// members were delivered whole.
size_t ExpectSameAsGetFile(const std::string& archive, std::vector<uint32_t> positions) {
    SCOPED_TRACE(archive);
    Opened reader(archive);   // a failure shows in every member's result
    size_t delivered = 0;
    positions.push_back(0xFFFFFFF0u);
    for (uint32_t position : positions) {
        SCOPED_TRACE("position " + std::to_string(position));
        Delivered want = ThroughGetFile(archive, position);
        Delivered got = ThroughArchive(reader, position);
        EXPECT_EQ(got.result, want.result);
        EXPECT_TRUE(got.bytes == want.bytes);
        if (want.result == ResultOk) ++delivered;
    }
    return delivered;
}

// The archive's members are GetArchiveInfo's records, byte for byte, and
// each name finds what GetFileInfo finds.
void ExpectSameListing(const std::string& archive) {
    SCOPED_TRACE(archive);
    BlockHandle listing = nullptr;
    int32_t want = GetArchiveInfo(archive.c_str(), 0, 0, &listing);
    Opened a(archive);
    ASSERT_EQ(a.status.result, want);
    if (want != ResultOk) return;
    std::vector<MemberRecord> records = ListingRecords(TakeBlock(listing));
    ASSERT_EQ(a.archive.Count(), records.size());
    for (uint32_t i = 0; i < records.size(); ++i) {
        ListedMember got;
        std::memset(&got, 0xA5, sizeof got);
        a.archive.Record(i, &got);
        ASSERT_TRUE(SameRecord(HostRecordOf(got), records[i])) << "#" << i + 1;
        MemberRecord found;
        uint32_t index = 0;
        ASSERT_EQ(GetFileInfo(archive.c_str(), 0, records[i].fileName, FlagIgnoreCase, &found), ResultOk);
        ASSERT_TRUE(a.archive.FindByName(records[i].fileName, true, &index));
        a.archive.Record(index, &got);
        EXPECT_TRUE(SameRecord(HostRecordOf(got), found)) << "#" << i + 1;
    }
}

size_t ExpectSameAsGetFile(const std::string& archive) {
    ExpectSameListing(archive);
    std::vector<uint32_t> positions = ListedPositions(archive);
    EXPECT_FALSE(positions.empty()) << archive << ": no listing";
    return ExpectSameAsGetFile(archive, positions);
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    return files;
}

TEST(Archive, DeliversWhatGetFileDeliversOnTheSampleAndBenchArchives) {
    TempDir dir;
    for (const char* mode : {"", "--bench"}) {
        std::vector<std::string> args;
        if (*mode) args.push_back(mode);
        args.push_back(dir.Path() + (*mode ? "/bench" : "/samples"));
        RunResult made = RunProgram(MorvuSampleBinary(), args);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    size_t archives = 0;
    for (const std::string& path : FilesIn(dir.Path())) {
        if (IsSupported(path.c_str(), 0) == 0) continue;
        ++archives;
        EXPECT_GT(ExpectSameAsGetFile(path), 0u);
    }
    EXPECT_GE(archives, 4u);
}

TEST(Archive, DeliversWhatGetFileDeliversOnDamagedArchives) {
    TempDir dir;
    dir.Write("game/pal.rid", Bytes(768, 0x21));
    Bytes art8 = ArtPixels(700, 400, 1, 3), art24 = ArtPixels(300, 300, 3, 4);
    Bytes big8 = EncodeAig8Random(700, 400, art8, 3), big24 = EncodeAig24(300, 300, art24);
    Bytes small8 = EncodeAig8(6, 3, Bytes(18, 7));
    Bytes cut24 = EncodeAig24(40, 40, NoisePixels(40, 40, 3, 5));
    cut24.resize(cut24.size() / 2);   // the stream ends early
    Bytes otherDepth = AigPicture(4, 4, 16, Bytes(32, 1));
    Bytes shortRows = AigPicture(20, 20, 0xF8, Bytes(100, 2));
    NscBuilder nsc;
    nsc.Add(big8).Add(small8).Add(cut24).Add(WaveMember(64)).Add(otherDepth).Add(shortRows).Add(big24).Add(
        Bytes{'d', 'a', 't', 'a'});
    Bytes nscBytes = nsc.Build();
    std::string good = dir.Write("game/data/good.nsc", nscBytes);
    EXPECT_GT(ExpectSameAsGetFile(good), 3u);

    // Offsets that repeat, lie past the end or run backwards.
    std::string table = dir.Write("game/data/table.nsc", RawNsc({28, 28, 40, 36, 48}, 48));
    ExpectSameAsGetFile(table);

    // Listed whole, then cut: the probe no longer takes it.
    std::string cut = dir.Write("game/data/cut.nsc", nscBytes);
    std::vector<uint32_t> positions = ListedPositions(cut);
    ASSERT_EQ(::truncate(cut.c_str(), off_t(nsc.OffsetOf(6) + 100)), 0);
    EXPECT_EQ(ExpectSameAsGetFile(cut, positions), 0u);

    // A picture changed under its cached name to one larger than its record.
    std::string changed = dir.Write("game/data/changed.nsc", nscBytes);
    positions = ListedPositions(changed);
    Bytes grown = nscBytes;
    grown[nsc.OffsetOf(1) + 8] = 60;   // small8's width
    dir.Write("game/data/changed.nsc", grown);
    ExpectSameAsGetFile(changed, positions);

    FgfBuilder fgf;
    fgf.Add(big24).Add({}).Add(Bytes(10, 3));
    ExpectSameAsGetFile(dir.Write("game/data/d.fgf", fgf.Build()));
    ExpectSameAsGetFile(dir.Write("game/data/one.aig", big8));
}

// morvu extract writes each member as GetFile delivers it, and a member that
// fails is reported with the words for GetFile's result.
void ExpectExtractAsGetFile(const std::string& archive, const std::string& out) {
    SCOPED_TRACE(archive);
    RunResult run = RunMorvu({"extract", "-q", archive, "-o", out});
    BlockHandle listing = nullptr;
    ASSERT_EQ(GetArchiveInfo(archive.c_str(), 0, 0, &listing), ResultOk);
    size_t failed = 0;
    std::set<uint32_t> seen;
    std::map<std::string, std::string> byStem;
    if (std::filesystem::exists(out))
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            std::string file = entry.path().filename().string();
            byStem[file.substr(0, file.find('.'))] = entry.path().string();
        }
    for (const MemberRecord& r : ListingRecords(TakeBlock(listing))) {
        ListedMember m = EntryOf(r);
        if (!seen.insert(m.position).second) continue;
        std::string name = MemberName(m);
        SCOPED_TRACE(name);
        Delivered want = ThroughGetFile(archive, m.position);
        if (m.unpackedSize == 0) want = {ResultOk, {}};   // the tool writes an empty file
        // A member without an extension gets one from its content.
        std::string written = out + "/" + name;
        if (name.find('.') == std::string::npos && byStem.count(name)) written = byStem[name];
        if (want.result == ResultOk) {
            EXPECT_EQ(ReadWholeFile(written), want.bytes);
            continue;
        }
        ++failed;
        std::string line = "morvu: " + archive + ": " + name + ": " +
                           MemberResultText(Result(want.result), IsDeliveredAsBmp(m)) + "\n";
        EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(written));
    }
    EXPECT_EQ(run.exitCode, failed ? 1 : 0) << run.err;
}

TEST(Archive, ExtractWritesWhatGetFileDeliversAndFailsAsItDoes) {
    TempDir dir;
    dir.Write("pal.rid", Bytes(768, 0x5A));
    RunResult made = RunProgram(MorvuSampleBinary(), {"--bench", dir.Path() + "/bench"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ExpectExtractAsGetFile(dir.Path() + "/bench/many.nsc", dir.Path() + "/out-many");
    Bytes small8 = EncodeAig8(6, 3, Bytes(18, 7));
    Bytes cut24 = EncodeAig24(40, 40, NoisePixels(40, 40, 3, 5));
    cut24.resize(cut24.size() / 2);
    NscBuilder nsc;
    nsc.Add(small8).Add(cut24).Add(AigPicture(4, 4, 16, Bytes(32, 1))).Add(AigPicture(20, 20, 0xF8, Bytes(100, 2)));
    ExpectExtractAsGetFile(dir.Write("damaged.nsc", nsc.Build()), dir.Path() + "/out-damaged");
    ExpectExtractAsGetFile(dir.Write("table.nsc", RawNsc({28, 28, 40, 36, 48}, 48)), dir.Path() + "/out-table");
}

TEST(Archive, OneReadPerMemberAndOnePaletteSearchPerArchive) {
    if (ReadCallCount() < 0) GTEST_SKIP() << "no /proc/self/io to count read calls";
    TempDir dir;
    dir.Write("pal.rid", Bytes(768, 0x33));
    NscBuilder nsc;
    const uint32_t count = 50;
    for (uint32_t i = 0; i < count; ++i) nsc.Add(EncodeAig8(6, 3, Bytes(18, uint8_t(i))));
    std::string path = dir.Write("a/b/many.nsc", nsc.Build());
    Opened reader(path);
    ASSERT_EQ(reader.status.result, ResultOk);
    long long before = ReadCallCount();
    for (uint32_t i = 0; i < count; ++i) {
        Delivered d = ThroughArchive(reader, nsc.OffsetOf(i));
        ASSERT_EQ(d.result, ResultOk);
        ASSERT_EQ(d.bytes[54], 0x33) << "the RID colours";
    }
    // One read per member, and a few for the one palette search (the
    // folder's listing, the file). GetFile makes several per member: the
    // probes read the archive's head and table again each time.
    EXPECT_LE(ReadCallCount() - before, count + 4);
}

TEST(Archive, AnArchiveNoProbeTakesFailsAsGetFileDoes) {
    TempDir dir;
    std::string path = dir.Write("x.bin", Bytes(100, 9));
    Opened reader(path);
    EXPECT_EQ(reader.status.result, ResultBadFormat);
    EXPECT_EQ(ThroughArchive(reader, 0).result, ResultBadFormat);
    EXPECT_EQ(ThroughGetFile(path, 0).result, ResultBadFormat);
}

// How many times the command opened each of these files, as strace counts.
std::vector<int> OpensOf(const TempDir& dir, std::vector<std::string> args, const std::vector<std::string>& files) {
    std::string trace = dir.Path() + "/trace.txt";
    // LeakSanitizer cannot run under ptrace: in a sanitizer build the traced
    // run keeps every other check.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    args.insert(args.begin(), {"-f", "-qq", "-E", options, "-e", "trace=openat", "-o", trace, MorvuBinary()});
    RunResult run = RunProgram("/usr/bin/strace", args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Bytes traced = ReadWholeFile(trace);
    std::string text(traced.begin(), traced.end());
    std::vector<int> counts;
    for (const std::string& f : files) {
        int n = 0;
        for (size_t at = text.find("\"" + f + "\""); at != std::string::npos; at = text.find("\"" + f + "\"", at + 1))
            ++n;
        counts.push_back(n);
    }
    return counts;
}

// extract and test open the archive once and its palette once, however many
// members and pictures it holds.
TEST(Archive, ExtractAndTestOpenTheArchiveAndThePaletteOnce) {
    SKIP_FOR_WINDOWS_TOOL("strace counts the Linux tool's opens");
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
    TempDir dir;
    std::string rid = dir.Write("game/pal.rid", Bytes(768, 0x21));
    NscBuilder nsc;
    for (int i = 0; i < 6; ++i) nsc.Add(EncodeAig8(6, 3, Bytes(18, uint8_t(i)))).Add(Bytes{'d', uint8_t(i)});
    std::string archive = dir.Write("game/cg.nsc", nsc.Build());
    std::string fgf = dir.Write("game/d.fgf", FgfBuilder().Add(EncodeAig8(4, 2, Bytes(8, 1))).Add(
                                                  EncodeAig8(4, 2, Bytes(8, 2))).Build());
    struct Case {
        std::vector<std::string> args;
        std::string archive;
    } cases[] = {
        {{"test", archive}, archive},
        {{"extract", archive, "-o", dir.Path() + "/a"}, archive},
        {{"extract", "--png", "-v", "-j", "3", archive, "#3", "*.BMP", "-o", dir.Path() + "/b"}, archive},
        {{"test", fgf}, fgf},
        {{"extract", "--convert", fgf, "-o", dir.Path() + "/c"}, fgf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(OpensOf(dir, c.args, {c.archive, rid}), (std::vector<int>{1, 1}));
    }
}

// Each failure to open carries GetArchiveInfo's result and names its cause.
TEST(Archive, OpenNamesWhyAFileIsRefused) {
    TempDir dir;
    Bytes nsc = NscBuilder().Add(EncodeAig8(6, 3, Bytes(18, 7))).Add(Bytes(40, 1)).Build();
    Bytes cutTable = nsc;
    cutTable.resize(10);
    struct Case {
        const char* name;
        Bytes bytes;
        Problem problem;
    } cases[] = {
        {"empty", {}, Problem::NotAnArchive},
        {"other bytes", Bytes(100, 9), Problem::NotAnArchive},
        {"part of a signature", Bytes{'N', 'S'}, Problem::CutShort},
        {"NSC cut in its table", cutTable, Problem::CutShort},
        {"table past the end", RawNsc({12, 400}, 48), Problem::CutShort},
        {"AIG of 16 bits", AigPicture(4, 4, 16, Bytes(32, 1)), Problem::DepthNotConverted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Write(std::string(c.name) + ".bin", c.bytes);
        BlockHandle listing = nullptr;
        int32_t want = GetArchiveInfo(path.c_str(), 0, 0, &listing);
        if (want == ResultOk) TakeBlock(listing);
        Opened a(path);
        EXPECT_NE(a.status.result, ResultOk);
        EXPECT_EQ(a.status.result, want);
        EXPECT_EQ(a.status.problem, c.problem);
        EXPECT_EQ(a.archive.Count(), 0u);
    }
    Opened missing(dir.Path() + "/none.nsc");
    EXPECT_EQ(missing.status.result, ResultBadFormat);
    EXPECT_EQ(missing.status.problem, Problem::Unreadable);
}

// Kinds of archive and member, and first bytes that stop at the member's end
// and at the file's.
TEST(Archive, KindsAndFirstBytes) {
    TempDir dir;
    Bytes pic = EncodeAig8(6, 3, Bytes(18, 7));
    std::string nsc = dir.Write("a.nsc", NscBuilder().Add(pic).Add(WaveMember(64)).Add(Bytes{1, 2, 3}).Build());
    std::string fgf = dir.Write("a.fgf", FgfBuilder().Add(pic).Build());
    std::string aig = dir.Write("a.aig", pic);
    Opened n(nsc), f(fgf), g(aig);
    ASSERT_TRUE(n.status.Ok() && f.status.Ok() && g.status.Ok());
    EXPECT_EQ(n.archive.Kind(), ArchiveKind::Nsc);
    EXPECT_EQ(f.archive.Kind(), ArchiveKind::Fgf);
    EXPECT_EQ(g.archive.Kind(), ArchiveKind::Aig);
    EXPECT_EQ(n.archive.Member(0).kind, MemberKind::Picture);
    EXPECT_EQ(n.archive.Member(1).kind, MemberKind::Wave);
    EXPECT_EQ(n.archive.Member(2).kind, MemberKind::Stored);
    EXPECT_EQ(f.archive.Member(0).kind, MemberKind::Stored);   // an FGF archive delivers its AIG as stored
    EXPECT_EQ(g.archive.Member(0).kind, MemberKind::Picture);

    uint8_t head[64];
    EXPECT_EQ(n.archive.ReadHead(2, head, sizeof head), 3u);   // the member's end
    EXPECT_EQ(head[2], 3);
    EXPECT_EQ(f.archive.ReadHead(0, head, 8), 8u);
    EXPECT_EQ(std::memcmp(head, "GCmpSH0", 8), 0);
    Bytes stored(pic.size());
    EXPECT_TRUE(f.archive.ReadStored(0, stored.data(), uint32_t(stored.size())).Ok());
    EXPECT_EQ(stored, pic);

    // Offsets past the end: the member's first bytes are none, its stored
    // bytes a named failure.
    // An offset that runs backwards: the member's size wraps past the end.
    Opened t(dir.Write("t.nsc", RawNsc({28, 28, 40, 36, 48}, 48)));
    ASSERT_TRUE(t.status.Ok());
    uint32_t index = 0;
    ASSERT_TRUE(t.archive.FindByPosition(40, &index));
    Status st = t.archive.ReadStored(index, stored.data(), uint32_t(stored.size()));
    EXPECT_EQ(st.result, ResultReadError);
    EXPECT_EQ(st.problem, Problem::MemberPastEnd);
}

}  // namespace
