// Many threads calling every export at once over several archives. The host
// may call from any thread; the module serialises the cache behind one lock,
// so every answer must equal the one a single thread gets, every block must
// arrive whole and fully unlocked, and the lock must be free whenever no call
// is running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "tests/robust_support.h"

using namespace robust;

namespace {

enum class Op { Supported, Info, List, Lookup, LookupFolded, Fetch };

struct Call {
    Op op;
    std::string archive;
    std::string name;       // member name for lookups
    uint32_t position = 0;  // for fetches
};

// What a call answered: the code and the bytes it delivered (the listing, the
// record, or the member).
struct Answer {
    int32_t code = 0;
    Bytes bytes;
    bool operator==(const Answer& o) const { return code == o.code && bytes == o.bytes; }
};

// Returns the answer and records any breach of the hand-over rule in *fault.
Answer Perform(const Call& c, std::string* fault) {
    Answer a;
    const char* path = c.archive.c_str();
    switch (c.op) {
    case Op::Supported: a.code = IsSupported(path, 0); break;
    case Op::Info: {
        char buffer[256];
        a.code = GetPluginInfo(int32_t(c.position), buffer, sizeof buffer);
        a.bytes.assign(buffer, buffer + a.code);
        break;
    }
    case Op::List:
    case Op::Fetch: {
        HandOver h = c.op == Op::List ? ListPoisoned(c.archive) : FetchPoisoned(c.archive, c.position);
        a.code = h.result;
        if (!h.fault.empty()) *fault = h.fault;
        a.bytes = std::move(h.bytes);
        break;
    }
    case Op::Lookup:
    case Op::LookupFolded: {
        MemberRecord r = PoisonRecord();
        bool folded = c.op == Op::LookupFolded;
        std::string name = folded ? LowerAscii(c.name.c_str()) : c.name;
        a.code = GetFileInfo(path, 0, name.c_str(), folded ? FlagIgnoreCase : 0, &r);
        if (a.code != ResultOk && !SameRecord(r, PoisonRecord()))
            *fault = "a failed lookup wrote the record";
        if (a.code == ResultOk)
            a.bytes.assign(reinterpret_cast<uint8_t*>(&r), reinterpret_cast<uint8_t*>(&r) + sizeof r);
        break;
    }
    }
    return a;
}

// True when another thread can take the cache lock within the timeout. A lock
// left held would block that thread for good: it is then left behind.
bool CacheLockIsFree() {
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> done = taken->get_future();
    std::thread([taken] {
        { CatalogueView view; }
        taken->set_value();
    }).detach();
    return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

class ConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Pictures in one folder take colours from its RID file; the other
        // folder has none and gets the grey ramp.
        Bytes palette;
        for (int i = 0; i < 768; ++i) palette.push_back(uint8_t(i * 7));
        dir.Write("coloured/pal.rid", palette);
        archives.push_back(dir.Write("coloured/a.fgf", FgfFixture().bytes));
        archives.push_back(dir.Write("coloured/b.nsc", NscFixture().bytes));
        archives.push_back(dir.Write("grey/b.nsc", NscFixture().bytes));
        archives.push_back(dir.Write("grey/title.aig", Aig8Padded()));
        archives.push_back(dir.Write("coloured/deep.aig", Aig24Padded()));
        archives.push_back(dir.Write("grey/junk.bin", Bytes(40, 0x11)));
        archives.push_back(dir.Path() + "/missing.nsc");
        BuildCalls();
    }

    // Every call worth making on these archives, named from their listings.
    void BuildCalls() {
        for (int32_t info = 0; info < 9; ++info) calls.push_back({Op::Info, "", "", uint32_t(info)});
        for (const std::string& a : archives) {
            calls.push_back({Op::Supported, a, ""});
            calls.push_back({Op::List, a, ""});
            calls.push_back({Op::Lookup, a, "NOSUCH"});
            calls.push_back({Op::Fetch, a, "", 0xFFFFFFF0u});
            std::string fault;
            Answer listing = Perform({Op::List, a, ""}, &fault);
            for (const MemberRecord& r : ListingRecords(listing.bytes)) {
                calls.push_back({Op::Lookup, a, r.fileName});
                calls.push_back({Op::LookupFolded, a, r.fileName});
                calls.push_back({Op::Fetch, a, "", r.position});
            }
        }
    }

    TempDir dir;
    std::vector<std::string> archives;
    std::vector<Call> calls;
};

TEST_F(ConcurrencyTest, EveryThreadGetsTheSingleThreadedAnswer) {
    // The reference pass, one call at a time, each followed by a check that
    // the call let go of the cache lock.
    std::vector<Answer> expected;
    for (const Call& c : calls) {
        std::string fault;
        expected.push_back(Perform(c, &fault));
        ASSERT_EQ(fault, "") << c.archive << " op " << int(c.op);
        ASSERT_TRUE(CacheLockIsFree()) << "cache lock held after a call on " << c.archive;
        if (c.op != Op::Supported && c.op != Op::Info) {
            ASSERT_TRUE(IsModuleCode(expected.back().code));
        }
    }
    // A second pass in another order must agree: no answer depends on which
    // archive the cache held before.
    for (size_t i = calls.size(); i-- > 0;) {
        std::string fault;
        ASSERT_EQ(Perform(calls[i], &fault), expected[i]) << calls[i].archive << " op " << int(calls[i].op);
    }

    const unsigned threadCount = 8;
    const unsigned callsPerThread = 600;
    std::atomic<unsigned> mismatches{0};
    std::atomic<unsigned> faults{0};
    std::mutex reportMutex;
    std::string firstReport;

    // A call that hangs, or a lock left held, stops every thread: the watchdog
    // turns that into a failure with a message instead of a silent timeout.
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(doneMutex);
        if (!doneSignal.wait_for(lock, std::chrono::minutes(5), [&] { return done; })) {
            std::fprintf(stderr, "concurrency test: threads stopped (cache lock held or a call hung)\n");
            std::abort();
        }
    });

    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(1234u + t);
            std::uniform_int_distribution<size_t> pick(0, calls.size() - 1);
            for (unsigned n = 0; n < callsPerThread; ++n) {
                size_t i = pick(random);
                std::string fault;
                Answer got = Perform(calls[i], &fault);
                // The lock must be free again once the call has returned; a
                // lock this thread kept would block it here.
                { CatalogueView view; }
                bool wrong = !(got == expected[i]);
                if (wrong) ++mismatches;
                if (!fault.empty()) ++faults;
                if (wrong || !fault.empty()) {
                    std::lock_guard<std::mutex> g(reportMutex);
                    if (firstReport.empty())
                        firstReport = calls[i].archive + " op " + std::to_string(int(calls[i].op)) +
                                      " position " + std::to_string(calls[i].position) + ": code " +
                                      std::to_string(got.code) + " expected " +
                                      std::to_string(expected[i].code) + " " + fault;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    {
        std::lock_guard<std::mutex> g(doneMutex);
        done = true;
    }
    doneSignal.notify_all();
    watchdog.join();

    EXPECT_EQ(mismatches.load(), 0u) << firstReport;
    EXPECT_EQ(faults.load(), 0u) << firstReport;
    EXPECT_TRUE(CacheLockIsFree());
}

// The extraction tool's workers: threads sharing one open reader, each
// fetching with a scratch of its own at positions of its own, and the
// palette search's kept answers read and replaced from several threads at
// once (the folders' times are set back, so the answers are kept). Every
// member must come out as GetFile delivers it.
TEST_F(ConcurrencyTest, ThreadsSharingOneReaderFetchWhatGetFileDelivers) {
    for (const char* path : {"", "/coloured", "/grey", "/coloured/pal.rid"}) {
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 1000;
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, (dir.Path() + path).c_str(), times, 0), 0) << path;
    }
    size_t checked = 0;
    for (const std::string& archive : {archives[0], archives[1], archives[2]}) {
        SCOPED_TRACE(archive);
        ArchiveReader reader;
        ASSERT_EQ(reader.Open(archive.c_str()), ResultOk);
        std::string fault;
        std::vector<MemberExtent> members;
        std::vector<Bytes> expected;
        for (const MemberRecord& r : ListingRecords(Perform({Op::List, archive, ""}, &fault).bytes)) {
            HandOver h = FetchPoisoned(archive, r.position);
            MemberExtent m;
            if (h.result != ResultOk || reader.Find(r.position, &m) != ResultOk) continue;
            members.push_back(m);
            expected.push_back(h.bytes);
        }
        ASSERT_FALSE(members.empty());
        Bytes table(1024);
        LoadRidPalette(archive.c_str(), table.data());
        std::atomic<unsigned> wrong{0};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                FetchScratch scratch;
                std::mt19937 random(99u + t);
                for (unsigned n = 0; n < 200; ++n) {
                    size_t i = random() % members.size();
                    Bytes got(members[i].unpackedSize);
                    if (reader.Fetch(members[i], got.data(), uint32_t(got.size()), scratch) != ResultOk ||
                        got != expected[i])
                        ++wrong;
                    Bytes colours(1024);
                    LoadRidPalette(archives[(t + n) % 4].c_str(), colours.data());
                    if ((t + n) % 4 == (archive == archives[0] ? 0u : archive == archives[1] ? 1u : 2u) &&
                        colours != table)
                        ++wrong;
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(wrong.load(), 0u);
        checked += members.size();
    }
    EXPECT_GT(checked, 3u);
}

}  // namespace
