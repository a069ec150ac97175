// What the catalogue costs through the exports.
//   Reprobe/*: GetFile on one member of a 10,000-member archive against the
//     same member in a one-member archive. Every call runs the probes again,
//     so (big - small) / 10,000 is the re-probe cost per table entry (target
//     <= 5 ns). Blocks of calls on each archive alternate; the first call of a
//     block reloads the cache and is not timed.
//   Listing/*: GetArchiveInfo of a 100,000-member archive, from the cache and
//     with a reload each call (two spellings of one path are two cache keys).
//   ExtractAll/*: listing and fetching every member of a 10,000-member
//     archive (target < 1 s).
//   WideListing: the cached listing of a 100,000-member archive in the 64-bit
//     host's layout (448-byte records written one by one) against the 32-bit
//     host's (the cache copied whole), alternated call by call; the median
//     ratio is what MORVU.SPH pays over MORVU.SPI for a listing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "bench/bench_support.h"
#include "catalogue/catalogue.h"
#include "host/host_record.h"
#include "host/morvu.h"
#include "tests/support/fixtures.h"

using bench::Clock;
using bench::Median;

namespace {

TempDir& Dir() {
    static TempDir dir;
    return dir;
}

// n members of a few bytes each, not pictures: fetched as stored.
Bytes PlainNsc(uint32_t n) {
    NscBuilder b;
    for (uint32_t i = 0; i < n; ++i) b.Add(Bytes{uint8_t(i), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    return b.Build();
}

Bytes PlainFgf(uint32_t n) {
    FgfBuilder b;
    for (uint32_t i = 0; i < n; ++i) b.Add(Bytes{uint8_t(i), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    return b.Build();
}

// Small pictures of both depths, waves and plain data, in turn.
Bytes MixedNsc(uint32_t n) {
    NscBuilder b;
    for (uint32_t i = 0; i < n; ++i) {
        switch (i % 4) {
        case 0: b.Add(AigPicture(16, 16, 8, {0x0C, 0, 0, 0, 0, uint8_t(i)})); break;
        case 1: b.Add(AigPicture(16, 16, 24, {0x00, 0, 1, 0, 0, uint8_t(i), 2, 3})); break;
        case 2: b.Add(WaveMember(64)); break;
        default: b.Add(Bytes(40, uint8_t(i))); break;
        }
    }
    return b.Build();
}

uint32_t FirstPosition(const std::string& path) {
    BlockHandle list = nullptr;
    if (GetArchiveInfo(path.c_str(), 0, 0, &list) != ResultOk) bench::Fail("listing " + path);
    const MemberRecord* r = static_cast<const MemberRecord*>(LockBlock(list));
    uint32_t position = r->position;
    UnlockBlock(list);
    FreeBlock(list);
    return position;
}

void Fetch(const std::string& path, uint32_t position) {
    BlockHandle block = nullptr;
    if (GetFile(path.c_str(), int32_t(position), &block, FlagMemoryOutput, nullptr, 0) != ResultOk)
        bench::Fail("GetFile on " + path);
    FreeBlock(block);
}

// Median seconds per call of a timed block of calls, after one untimed call
// that loads the cache for this archive.
double BlockPerCall(const std::string& path, uint32_t position, int calls) {
    Fetch(path, position);
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) Fetch(path, position);
    return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

void Reprobe(benchmark::State& state, bool fgf) {
    const uint32_t kBig = 10000;
    std::string big = Dir().Write(fgf ? "big.fgf" : "big.nsc", fgf ? PlainFgf(kBig) : PlainNsc(kBig));
    std::string small = Dir().Write(fgf ? "small.fgf" : "small.nsc", fgf ? PlainFgf(1) : PlainNsc(1));
    uint32_t bigAt = FirstPosition(big), smallAt = FirstPosition(small);
    std::vector<double> perEntry, bigCall, smallCall;
    for (auto _ : state) {
        for (int r = 0; r < 31; ++r) {
            double b = BlockPerCall(big, bigAt, 50);
            double s = BlockPerCall(small, smallAt, 50);
            bigCall.push_back(b);
            smallCall.push_back(s);
            perEntry.push_back((b - s) / kBig);
        }
        state.SetIterationTime(Median(bigCall));
    }
    state.counters["big_call_us"] = Median(bigCall) * 1e6;
    state.counters["small_call_us"] = Median(smallCall) * 1e6;
    state.counters["ns_per_entry"] = Median(perEntry) * 1e9;
    state.counters["target_ns"] = 5;
    state.counters["meets"] = Median(perEntry) * 1e9 <= 5 ? 1 : 0;
}

void Listing(benchmark::State& state, bool fgf) {
    const uint32_t kMembers = 100000;
    std::string path = Dir().Write(fgf ? "listing.fgf" : "listing.nsc", fgf ? PlainFgf(kMembers) : PlainNsc(kMembers));
    // The same file under a second name: a call alternating the two reloads.
    std::string other = Dir().Path() + "/./" + (fgf ? "listing.fgf" : "listing.nsc");
    auto list = [](const std::string& p) {
        BlockHandle block = nullptr;
        if (GetArchiveInfo(p.c_str(), 0, 0, &block) != ResultOk || BlockBytes(block) != (kMembers + 1) * 428)
            bench::Fail("listing " + p);
        FreeBlock(block);
    };
    std::vector<double> cached, reload;
    for (auto _ : state) {
        for (int r = 0; r < 15; ++r) {
            list(path);
            auto a = Clock::now();
            list(path);
            auto b = Clock::now();
            list(other);
            auto c = Clock::now();
            cached.push_back(std::chrono::duration<double>(b - a).count());
            reload.push_back(std::chrono::duration<double>(c - b).count());
        }
        state.SetIterationTime(Median(cached));
    }
    state.counters["cached_ms"] = Median(cached) * 1e3;
    state.counters["reload_ms"] = Median(reload) * 1e3;
}

void ExtractAll(benchmark::State& state, int kind) {
    const uint32_t kMembers = 10000;
    const char* names[] = {"all.fgf", "all.nsc", "mixed.nsc"};
    Bytes bytes = kind == 0 ? PlainFgf(kMembers) : kind == 1 ? PlainNsc(kMembers) : MixedNsc(kMembers);
    Dir().Write(std::string("extract/") + names[kind], bytes);
    Dir().Write("extract/colours.rid", Bytes(768, 0x40));
    std::vector<double> seconds;
    uint64_t delivered = 0;
    for (auto _ : state) {
        for (int r = 0; r < 5; ++r) {
            // A fresh cache key each pass ("./" repeated), so every pass
            // loads the table as a first visit does.
            std::string name = Dir().Path() + "/extract/";
            for (int i = 0; i <= r; ++i) name += "./";
            name += names[kind];
            auto start = Clock::now();
            BlockHandle list = nullptr;
            if (GetArchiveInfo(name.c_str(), 0, 0, &list) != ResultOk) bench::Fail("listing " + name);
            std::vector<MemberRecord> records(kMembers);
            std::memcpy(records.data(), LockBlock(list), kMembers * sizeof(MemberRecord));
            UnlockBlock(list);
            FreeBlock(list);
            delivered = 0;
            for (const MemberRecord& m : records) {
                BlockHandle block = nullptr;
                if (GetFile(name.c_str(), int32_t(m.position), &block, FlagMemoryOutput, nullptr, 0) != ResultOk)
                    bench::Fail("GetFile of a member of " + name);
                delivered += BlockBytes(block);
                FreeBlock(block);
            }
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        state.SetIterationTime(Median(seconds));
    }
    state.counters["seconds"] = Median(seconds);
    state.counters["delivered_MB"] = double(delivered) / 1e6;
    state.counters["target_s"] = 1;
    state.counters["meets"] = Median(seconds) < 1 ? 1 : 0;
}

}  // namespace

void WideListing(benchmark::State& state) {
    const uint32_t kMembers = 100000;
    std::string path = Dir().Write("wide.nsc", PlainNsc(kMembers));
    ProbedArchive probe = ProbeArchive(path.c_str());
    auto list = [&](const ListingLayout& layout) {
        MovableBlock block;
        auto a = Clock::now();
        if (ListArchive(path.c_str(), probe, layout, block) != ResultOk ||
            block.Bytes() != (kMembers + 1) * layout.recordBytes)
            bench::Fail("listing " + path);
        return std::chrono::duration<double>(Clock::now() - a).count();
    };
    const ListingLayout narrow = {kMemberRecordBytes, WriteMemberRecord32};
    const ListingLayout wide = {uint32_t(sizeof(MemberRecord64)), WriteMemberRecord64};
    std::vector<double> narrowTimes, wideTimes, ratios;
    list(narrow);   // loads the cache
    for (auto _ : state) {
        for (int r = 0; r < 15; ++r) {
            double n = list(narrow);
            double w = list(wide);
            narrowTimes.push_back(n);
            wideTimes.push_back(w);
            ratios.push_back(w / n);
        }
        state.SetIterationTime(Median(wideTimes));
    }
    state.counters["narrow_ms"] = Median(narrowTimes) * 1e3;
    state.counters["wide_ms"] = Median(wideTimes) * 1e3;
    state.counters["wide_over_narrow"] = Median(ratios);
}

BENCHMARK_CAPTURE(Reprobe, nsc, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Reprobe, fgf, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Listing, nsc, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Listing, fgf, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExtractAll, fgf_stored, 0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExtractAll, nsc_stored, 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExtractAll, nsc_mixed, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(WideListing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
