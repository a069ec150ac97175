// Every valid archive cut at every length, and every header and table field
// overwritten with the values that break naive readers, run through all the
// exports. Each answer must be one of the module's codes, a failure must leave
// the caller's pointer alone, and a delivered block must be fully unlocked and
// as large as its record says. The sanitizer build turns any read or write
// past a buffer into a failure here.
#include <gtest/gtest.h>

#include <set>

#include "catalogue/catalogue_testing.h"
#include "catalogue/catalogue.h"
#include "tests/robust_support.h"

using namespace robust;

namespace {

void Put(Bytes& b, const Field& f, uint32_t value) {
    for (uint32_t i = 0; i < f.width && f.offset + i < b.size(); ++i)
        b[f.offset + i] = uint8_t(value >> (8 * i));
}

// Fetches one position and checks the hand-over. expectedBytes is the
// unpacked size of the record the fetch should find, or 0 when none is known.
// Returns whether the fetch succeeded.
bool CheckFetch(const std::string& path, uint32_t position, uint32_t expectedBytes) {
    SCOPED_TRACE("position " + std::to_string(position));
    HandOver h = FetchPoisoned(path, position);
    EXPECT_TRUE(IsModuleCode(h.result)) << h.result;
    EXPECT_EQ(h.fault, "");
    if (h.result != ResultOk || !h.fault.empty()) return false;
    if (expectedBytes) {
        EXPECT_EQ(h.bytes.size(), expectedBytes);
    }
    return true;
}

// How the exports answered on a file: whether the listing succeeded, how many
// members it named, and whether every one of them was delivered.
struct Outcome {
    bool listed = false;
    size_t members = 0;
    bool everyMemberFetched = true;
};

// Runs every export on the file. When known is given (a listing taken before
// the file changed under the same name) its positions are fetched as well.
Outcome ExerciseArchive(const std::string& path, const std::vector<MemberRecord>* known = nullptr) {
    Outcome outcome;
    int supported = IsSupported(path.c_str(), 0);
    EXPECT_TRUE(supported == 0 || supported == 1);

    HandOver list = ListPoisoned(path);
    EXPECT_TRUE(IsModuleCode(list.result)) << list.result;
    EXPECT_EQ(list.fault, "");
    std::vector<MemberRecord> records;
    if (list.result == ResultOk && list.fault.empty()) {
        outcome.listed = true;
        EXPECT_EQ(list.bytes.size() % sizeof(MemberRecord), 0u);
        records = ListingRecords(list.bytes);
        outcome.members = records.size();
        EXPECT_EQ(list.bytes.size(), (records.size() + 1) * sizeof(MemberRecord));
    }
    if (known) records.insert(records.end(), known->begin(), known->end());

    std::set<uint32_t> fetched;
    for (const MemberRecord& m : records) {
        for (bool folded : {false, true}) {
            MemberRecord found = PoisonRecord();
            std::string name = folded ? LowerAscii(m.fileName) : std::string(m.fileName);
            int32_t lr = GetFileInfo(path.c_str(), 0, name.c_str(), folded ? FlagIgnoreCase : 0, &found);
            EXPECT_TRUE(IsModuleCode(lr)) << lr;
            if (lr != ResultOk) {
                EXPECT_TRUE(SameRecord(found, PoisonRecord()));
            }
        }
        // The first record at a position is the one a fetch finds.
        if (fetched.insert(m.position).second && !CheckFetch(path, m.position, m.unpackedSize))
            outcome.everyMemberFetched = false;
    }
    for (uint32_t position : {0u, 1u, 16u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        if (!fetched.count(position)) CheckFetch(path, position, 0);
    return outcome;
}

// Lists the good file, rewrites it under the same name and runs every export
// on the new one with the old listing's records, the cache made to keep them
// as it does when the rewrite falls within one tick of the file system's
// clock: the records promise what the file no longer holds.
void ExerciseAfterRewrite(TempDir& dir, const std::string& name, const Bytes& good, const Bytes& rewritten) {
    std::string path = dir.Write(name, good);
    HandOver list = ListPoisoned(path);
    ASSERT_EQ(list.result, ResultOk);
    std::vector<MemberRecord> before = ListingRecords(list.bytes);
    dir.Write(name, rewritten);
    CatalogueKeepRecordsForTests(path.c_str());
    ExerciseArchive(path, &before);
}

TEST(TruncationSweep, EveryCutFailsCleanly) {
    TempDir dir;
    for (const ArchiveFixture& f : AllFixtures()) {
        SCOPED_TRACE(f.name);
        const size_t wholeMembers = ExerciseArchive(dir.Write("whole-" + f.name + f.extension, f.bytes)).members;
        ASSERT_NE(wholeMembers, 0u);
        for (size_t cut = 0; cut <= f.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            Bytes b(f.bytes.begin(), f.bytes.begin() + cut);
            Outcome o = ExerciseArchive(dir.Write("cut-" + f.name + "-" + std::to_string(cut) + f.extension, b));
            // Every fixture needs all its bytes, so a cut is never taken for
            // the whole archive: its listing fails, names fewer members (an
            // NSC cut where a member starts is a smaller archive), or a member
            // cannot be delivered.
            bool whole = o.listed && o.members == wholeMembers && o.everyMemberFetched;
            if (cut < f.bytes.size()) {
                EXPECT_FALSE(whole) << "a cut archive was listed and delivered whole";
            } else {
                EXPECT_TRUE(whole) << "the whole archive failed";
            }
        }
    }
}

// A file cut short after it was listed, its records kept, is fetched with
// records that promise more than the file holds.
TEST(TruncationSweep, CutAfterListingStaysInsideEveryBuffer) {
    TempDir dir;
    for (const ArchiveFixture& f : AllFixtures()) {
        SCOPED_TRACE(f.name);
        for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            ExerciseAfterRewrite(dir, "stale-" + f.name + "-" + std::to_string(cut) + f.extension, f.bytes,
                                 Bytes(f.bytes.begin(), f.bytes.begin() + cut));
        }
    }
}

// The values that trip readers: nothing, one, the file's size, just past it,
// and all ones.
std::vector<uint32_t> TrickyValues(const Field& f, uint32_t fileBytes) {
    std::vector<uint32_t> values = {0, 1, fileBytes, fileBytes + 1, 0xFFFFFFFFu};
    if (f.width == 1) values.insert(values.end(), {8, 24, 0x80, 0xE8, 0xF8, 0x7F});
    return values;
}

TEST(CorruptionSweep, EveryFieldValueIsAnsweredCleanly) {
    TempDir dir;
    unsigned variant = 0;
    for (const ArchiveFixture& f : AllFixtures()) {
        for (const Field& field : f.fields) {
            for (uint32_t value : TrickyValues(field, uint32_t(f.bytes.size()))) {
                SCOPED_TRACE(f.name + " " + field.what + " at " + std::to_string(field.offset) + " = " +
                             std::to_string(value));
                Bytes b = f.bytes;
                Put(b, field, value);
                ++variant;
                ExerciseArchive(dir.Write("bad-" + std::to_string(variant) + f.extension, b));

                // The same change made after the good file was listed.
                ExerciseAfterRewrite(dir, "stale-" + std::to_string(variant) + f.extension, f.bytes, b);
            }
        }
    }
}

// A stale record can also promise less than the file now holds: a picture
// grown under the same name must not be decoded past the block sized for the
// old one.
TEST(CorruptionSweep, PictureGrownAfterListingStaysInsideTheBlock) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes before, after;
    };
    const Case cases[] = {
        {"8-bit compressed, wider", Aig8Square(), AigPicture(64, 4, 8, {0x0C, 0xFF, 0xFF, 0xFF, 0x0F, 0x41})},
        {"8-bit compressed, taller", Aig8Padded(), AigPicture(3, 200, 8, {0x0C, 0xFF, 0xFF, 0xFF, 0x0F, 0x41})},
        {"24-bit compressed, larger", Aig24Row(),
         AigPicture(40, 40, 24, {0x00, 0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3})},
        {"8-bit raw, larger", Aig8Raw(), AigPicture(60, 20, 0xF8, Bytes(1200, 0x33))},
        {"24-bit raw, larger", Aig24Raw(), AigPicture(40, 20, 0xE8, Bytes(2400, 0x44))},
        {"8 bits becomes 24", Aig8Square(), AigPicture(4, 4, 24, {0x00, 0xFF, 0, 0, 0, 1, 2, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* kind : {"single", "nsc"}) {
            SCOPED_TRACE(kind);
            bool single = kind[0] == 's';
            std::string name = std::string("grown-") + kind + "-" + c.name + (single ? ".aig" : ".nsc");
            Bytes good = single ? c.before : NscBuilder().Add(c.before).Add(WaveMember(20)).Build();
            Bytes grown = single ? c.after : NscBuilder().Add(c.after).Add(WaveMember(20)).Build();
            ExerciseAfterRewrite(dir, name, good, grown);
        }
    }
}

}  // namespace
