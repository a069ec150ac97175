// --salvage: a damaged archive's table read as far as it goes, below the tool
// (the catalogue's SalvageArchive), and what extract and test make of it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "catalogue/catalogue.h"
#include "tests/tool/runner.h"
#include "tests/tool/tool_fixture.h"

namespace {

std::vector<std::string> Skips(const SalvageReport& r) {
    std::vector<std::string> s;
    for (const SalvagedEntry& e : r.entries) s.push_back(e.skipped ? e.skipped : "");
    return s;
}

Bytes Cut(Bytes b, size_t bytes) {
    b.resize(bytes);
    return b;
}

TEST(Salvage, ReadsATableAsFarAsItGoes) {
    TempDir dir;
    NscBuilder nsc;
    nsc.Add(AigPicture(3, 2, 0xE8, Bytes(18, 7))).Add(Bytes(40, 'a')).Add(Bytes(30, 'b'));
    Bytes whole = nsc.Build();   // table 4..20, members at 20, 54, 94; 124 bytes
    FgfBuilder fgf;
    fgf.Add(Bytes(10, 'x')).Add(Bytes(20, 'y')).Add(Bytes(5, 'z'));
    Bytes fgfWhole = fgf.Build();   // entries 12..48, members at 48, 58, 78
    FgfBuilder pastEnd;
    pastEnd.Add(Bytes(10, 'x')).Add(Bytes(4, 'y')).Entry(1, 500, 4);
    const std::string ok, past = "it starts past the end of the file", runs = "it runs past the end of the file",
                          lost = "where it ends was in the part of the table that is lost",
                          before = "its end offset lies before its start";
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::string> skips;
        bool tableCut;
        uint32_t damagedAt;
    } cases[] = {
        {"whole", whole, {ok, ok, ok}, false, 0},
        {"cut inside the second member", Cut(whole, 70), {ok, runs, past}, false, 0},
        // The second start is then the file's size: a whole archive of one
        // member, as the module reads it too.
        {"cut right after the first member", Cut(whole, 54), {ok}, false, 0},
        {"cut inside the table", Cut(whole, 13), {past, past}, true, 0},
        {"a value pointing into the table", RawNsc({16, 2, 24}, 24), {lost}, false, 8},
        {"offsets that do not ascend", RawNsc({20, 16, 24}, 24), {before, ok}, false, 0},
        {"FGF whole", fgfWhole, {ok, ok, ok}, false, 0},
        {"FGF cut inside the last member", Cut(fgfWhole, 80), {ok, ok, runs}, false, 0},
        {"FGF cut inside its entries", Cut(fgfWhole, 40), {past, past}, true, 0},
        {"FGF entry past the end", pastEnd.Build(), {ok, past}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.Write("a", c.file);
        SalvageReport report;
        ASSERT_EQ(SalvageArchive(path.c_str(), &report), ResultOk);
        EXPECT_EQ(Skips(report), c.skips);
        EXPECT_EQ(report.tableCut, c.tableCut);
        EXPECT_EQ(report.tableDamagedAt, c.damagedAt);
        for (size_t i = 0; i < report.entries.size(); ++i) EXPECT_EQ(report.entries[i].index, i);
    }

    // What is intact is named and sized as the module lists it from the whole file.
    std::string wholePath = dir.Write("whole.nsc", whole);
    std::string cutPath = dir.Write("cut.nsc", Cut(whole, 70));
    BlockHandle block = nullptr;
    ASSERT_EQ(GetArchiveInfo(wholePath.c_str(), 0, 0, &block), ResultOk);
    std::vector<MemberRecord> records = ListingRecords(TakeBlock(block));
    SalvageReport report;
    ASSERT_EQ(SalvageArchive(cutPath.c_str(), &report), ResultOk);
    ListedMember salvaged;
    SalvagedRecord(report.entries[0], cutPath.c_str(), &salvaged);
    EXPECT_TRUE(SameRecord(HostRecordOf(salvaged), records[0]));
    EXPECT_STREQ(salvaged.fileName, "00000014.BMP");

    // Neither an AIG picture nor anything else has a table to salvage.
    SalvageReport none;
    EXPECT_EQ(SalvageArchive(dir.Write("p.aig", AigPicture(1, 1, 0xE8, Bytes(3))).c_str(), &none), ResultBadFormat);
    EXPECT_EQ(SalvageArchive(dir.Write("t.txt", Bytes(40, 't')).c_str(), &none), ResultBadFormat);
}

// Whatever a damaged table claims, what salvage calls intact lies wholly
// inside the file, and an archive the module reads whole is salvaged whole:
// the same members, named alike.
TEST(Salvage, IntactMeansInsideTheFileWhateverTheTableClaims) {
    TempDir dir;
    std::mt19937 rng(21);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        NscBuilder nsc;
        FgfBuilder fgf;
        size_t members = 1 + rng() % 6;
        for (size_t i = 0; i < members; ++i) {
            Bytes m(1 + rng() % 40, uint8_t(rng()));
            if (rng() % 3 == 0) m = AigPicture(2, 1, 0xE8, Bytes(6, 3));
            nsc.Add(m);
            fgf.Add(m);
        }
        Bytes file = round % 2 ? nsc.Build() : fgf.Build();
        bool whole = rng() % 4 == 0;
        if (!whole) {
            file.resize(rng() % (file.size() + 1));
            for (int k = rng() % 3; k > 0 && !file.empty(); --k) file[rng() % file.size()] = uint8_t(rng());
        }
        std::string path = dir.Write("a", file);
        SalvageReport report;
        Result r = SalvageArchive(path.c_str(), &report);
        if (r != ResultOk) continue;   // too short for a signature, or no longer one
        for (const SalvagedEntry& e : report.entries) {
            if (e.skipped) continue;
            EXPECT_LE(uint64_t(e.position) + e.storedSize, file.size()) << e.position << " " << e.storedSize;
        }
        if (!whole) continue;
        BlockHandle block = nullptr;
        ASSERT_EQ(GetArchiveInfo(path.c_str(), 0, 0, &block), ResultOk);
        std::vector<MemberRecord> records = ListingRecords(TakeBlock(block));
        ASSERT_EQ(report.entries.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            ListedMember salvaged;
            SalvagedRecord(report.entries[i], path.c_str(), &salvaged);
            EXPECT_TRUE(SameRecord(HostRecordOf(salvaged), records[i])) << i;
            EXPECT_EQ(report.entries[i].skipped, nullptr);
        }
    }
}

TEST(ToolSalvage, ExtractAndTestTakeOutWhatIsIntactOnlyWhenAsked) {
    ToolArchives a;
    // good.nsc cut inside its fourth member: three pictures lie before the cut.
    Bytes whole = ReadWholeFile(a.nscPath);
    std::string cut = a.dir.Write("cut.nsc", Cut(whole, a.nsc.OffsetOf(3) + 5));
    std::vector<std::string> n = a.NscNames();
    std::string out = a.dir.Path() + "/saved";

    RunResult r = RunMorvu({"extract", cut, "-o", out});
    EXPECT_EQ(r.exitCode, 1);   // never the default
    EXPECT_NE(r.err.find("(--salvage writes the members that are intact)"), std::string::npos) << r.err;
    EXPECT_EQ(FolderNames(a.dir.Path()).count("saved"), 0u);

    r = RunMorvu({"extract", "--salvage", cut, "-o", out, "-v"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, out + "/" + n[0] + "\n" + out + "/" + n[1] + "\n" + out + "/" + n[2] + "\n");
    // The pictures as the module delivers them from the whole archive, palette included.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadWholeFile(out + "/" + n[i]), FetchMember(a.nscPath, a.nsc.OffsetOf(i)));
    EXPECT_EQ(r.err, "morvu: " + cut + ": #4 " + n[3].substr(0, 8) + ": skipped: it runs past the end of the file\n" +
                         "morvu: " + cut + ": #5 " + n[4].substr(0, 8) + ": skipped: it starts past the end of the file\n" +
                         "morvu: " + cut + ": #6 " + n[5] + ": skipped: it starts past the end of the file\n" +
                         "morvu: " + cut + ": salvaged 3 of 6 members into " + out + " (3 skipped, 0 failed)\n");

    r = RunMorvu({"test", "--salvage", cut, a.nscPath});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, cut + ": 3 of 6 members intact (3 skipped, 0 failed)\n" + a.nscPath +
                         ": 6 of 6 members intact (0 skipped, 0 failed)\n");
    r = RunMorvu({"test", "--salvage", a.nscPath, a.fgfPath});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // An FGF archive cut inside its last member: the stored AIG picture
    // becomes a PNG with --png, as extract --png makes it.
    std::string cutFgf = a.dir.Write("cut.fgf", Cut(ReadWholeFile(a.fgfPath), a.fgf.OffsetOf(2) + 10));
    std::string fgfOut = a.dir.Path() + "/fgf";
    r = RunMorvu({"extract", "--salvage", cutFgf, "--png", "-o", fgfOut, "-v"});
    EXPECT_EQ(r.exitCode, 1);
    std::string picture = Hex8(a.fgf.OffsetOf(1)) + ".PNG";
    EXPECT_EQ(r.out, fgfOut + "/" + Hex8(a.fgf.OffsetOf(0)) + "\n" + fgfOut + "/" + picture + "\n");
    RunResult png = RunMorvu({"extract", a.fgfPath, "#2", "--png", "--stdout"});
    EXPECT_EQ(ReadWholeFile(fgfOut + "/" + picture), Bytes(png.out.begin(), png.out.end()));

    struct Refusal {
        std::vector<std::string> args;
        int code;
        std::string text;
    } refusals[] = {
        {{"extract", "--salvage", cut, n[0]}, 2, "--salvage takes one archive and writes every member it can"},
        {{"extract", "--salvage", cut, "--stdout"}, 2, "--salvage and --stdout exclude each other"},
        {{"extract", "--salvage", a.aigPath, "-o", out}, 1, "not an NSC or FGF archive"},
    };
    for (const Refusal& f : refusals) {
        r = RunMorvu(f.args);
        EXPECT_EQ(r.exitCode, f.code);
        EXPECT_NE(r.err.find(f.text), std::string::npos) << r.err;
    }
}

}  // namespace
