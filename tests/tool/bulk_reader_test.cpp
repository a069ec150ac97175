// The bulk reader against GetFile, member by member: the same result and the
// same bytes, on our sample archives, the 10,000-member benchmark archive and
// damaged ones.
#include <gtest/gtest.h>

#include <unistd.h>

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
#include "tools/module_client.h"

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

Delivered ThroughReader(ArchiveReader& reader, uint32_t position) {
    Delivered d;
    MemberExtent member;
    d.result = reader.Find(position, &member);
    if (d.result != ResultOk) return d;
    // Left as the allocator gives it, as GetFile's block is: a member whose
    // record claims gigabytes fails without its pages being touched.
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[member.unpackedSize]);
    d.result = out ? reader.Fetch(member, out.get(), member.unpackedSize) : ResultNoMemory;
    if (d.result == ResultOk) d.bytes.assign(out.get(), out.get() + member.unpackedSize);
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
    ArchiveReader reader;
    reader.Open(archive.c_str());   // a failure shows in every member's result
    size_t delivered = 0;
    positions.push_back(0xFFFFFFF0u);
    for (uint32_t position : positions) {
        SCOPED_TRACE("position " + std::to_string(position));
        Delivered want = ThroughGetFile(archive, position);
        Delivered got = ThroughReader(reader, position);
        EXPECT_EQ(got.result, want.result);
        EXPECT_TRUE(got.bytes == want.bytes);
        if (want.result == ResultOk) ++delivered;
    }
    return delivered;
}

size_t ExpectSameAsGetFile(const std::string& archive) {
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

TEST(ArchiveReader, DeliversWhatGetFileDeliversOnTheSampleAndBenchArchives) {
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

TEST(ArchiveReader, DeliversWhatGetFileDeliversOnDamagedArchives) {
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
    for (const MemberRecord& m : ListingRecords(TakeBlock(listing))) {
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

TEST(ArchiveReader, ExtractWritesWhatGetFileDeliversAndFailsAsItDoes) {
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

TEST(ArchiveReader, OneReadPerMemberAndOnePaletteSearchPerArchive) {
    if (ReadCallCount() < 0) GTEST_SKIP() << "no /proc/self/io to count read calls";
    TempDir dir;
    dir.Write("pal.rid", Bytes(768, 0x33));
    NscBuilder nsc;
    const uint32_t count = 50;
    for (uint32_t i = 0; i < count; ++i) nsc.Add(EncodeAig8(6, 3, Bytes(18, uint8_t(i))));
    std::string path = dir.Write("a/b/many.nsc", nsc.Build());
    ArchiveReader reader;
    ASSERT_EQ(reader.Open(path.c_str()), ResultOk);
    long long before = ReadCallCount();
    for (uint32_t i = 0; i < count; ++i) {
        Delivered d = ThroughReader(reader, nsc.OffsetOf(i));
        ASSERT_EQ(d.result, ResultOk);
        ASSERT_EQ(d.bytes[54], 0x33) << "the RID colours";
    }
    // One read per member, and a few for the one palette search (the
    // folder's listing, the file). GetFile makes several per member: the
    // probes read the archive's head and table again each time.
    EXPECT_LE(ReadCallCount() - before, count + 4);
}

TEST(ArchiveReader, AnArchiveNoProbeTakesFailsAsGetFileDoes) {
    TempDir dir;
    std::string path = dir.Write("x.bin", Bytes(100, 9));
    ArchiveReader reader;
    EXPECT_EQ(reader.Open(path.c_str()), ResultBadFormat);
    MemberExtent member;
    EXPECT_EQ(reader.Find(0, &member), ResultBadFormat);
    EXPECT_EQ(ThroughGetFile(path, 0).result, ResultBadFormat);
}

}  // namespace
