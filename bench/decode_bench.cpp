// DecodeAig8 and DecodeAig24 on every processor path the machine has, and
// GetFile end to end, against libpng decoding the same picture from memory
// and memcpy of the BMP's pixel bytes (the floor). Each class rotates through
// several pictures, repetition by repetition; within a repetition the sides
// run one after another on the same picture, and each figure is the median
// of the per-repetition ratios to libpng.
//
// Targets (our decode time / libpng's, best path): 8-bit art <= 0.15,
// 24-bit art <= 0.08 (<= 0.11 with AVX2), 8-bit photographs <= 0.3,
// 24-bit noise <= 0.15, 8-bit noise <= 0.9. GetFile of a 4096 x 4096 24-bit
// noise picture within 1.5 times a fresh block filled with memcpy.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "convert/convert_testing.h"
#include "bench/bench_support.h"
#include "bench/picture_classes.h"
#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "host/morvu.h"

using namespace bench;

namespace {

// Created on the first call and shared by every case. The exit handler is registered after the
// static string is constructed, so it runs before the string is destroyed and can still read the
// path. Fail leaves through std::exit, so the folder is removed after a failed setup too.
std::string ScratchDir() {
    static std::string dir;
    if (dir.empty()) {
        dir = (std::filesystem::temp_directory_path() / ("morvu-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    return dir;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// 0 where the issue sets no target.
double Target(uint32_t depth, PictureClass c) {
    switch (c) {
    case PictureClass::Art: return depth == 8 ? 0.15 : 0.08;
    case PictureClass::Photo: return depth == 8 ? 0.3 : 0;
    case PictureClass::Noise: return depth == 8 ? 0.9 : 0.15;
    default: return 0;
    }
}

// Bigger pictures get fewer repetitions. MORVU_BENCH_REPS is a percentage, with a floor of 3, and
// the last bit is set to keep the count odd, so a median is a measured value and not a mean of
// two. A 1920 x 1080 picture has 2,073,600 pixels and gets 21; at 50 percent that is 10, made 11.
// Text that is not a number reads as 0 and gives 3.
int Repetitions(uint64_t pixels) {
    int base = pixels > 4000000 ? 9 : pixels > 1000000 ? 21 : 41;
    if (const char* scale = std::getenv("MORVU_BENCH_REPS")) base = std::max(3, base * std::atoi(scale) / 100);
    return base | 1;
}

// One picture ready for every side: its member, PNG, file and buffers.
struct Prepared {
    BenchPicture picture;
    // member starts with the AIG header; DecodeMember steps over it.
    Bytes member, png;
    ::AigHeader header;   // the format's header, read once
    std::string path;
    // Size of the whole BMP that GetFile must deliver, whereas area holds only the decoded rows,
    // each a full stride long.
    uint32_t bmpBytes = 0;
    Bytes area;
    Picture decodedPng;   // the PNG reader reuses its buffer: warm memory
    std::string pngError;
};

// Runs on whichever decode path is selected at the moment, so callers force one first when it
// matters. The header must have been read and area sized beforehand, as Prepare does.
Result DecodeMember(Prepared& p) {
    auto decode = p.picture.depth == 8 ? DecodeAig8 : DecodeAig24;
    return decode(p.header, p.member.data() + kAigHeaderBytes, uint32_t(p.member.size() - kAigHeaderBytes),
                  p.area.data(), p.area.size());
}

bool DecodePngOf(Prepared& p) { return ReadPngPicture(p.png.data(), p.png.size(), &p.decodedPng, &p.pngError); }

// Encodes the picture both ways and proves that each decoder returns the exact pixels before
// anything is timed, so that no side can win by doing wrong work. A mismatch ends the program.
Prepared Prepare(BenchPicture picture, const std::string& folder) {
    Prepared p;
    const uint32_t bpp = picture.depth / 8, w = picture.width, h = picture.height;
    const Picture asPicture = PictureOf(picture.depth, w, h, picture.pixels);
    p.member = EncodeForBench(asPicture);
    p.png = PngForBench(asPicture);
    if (!ReadAigHeader(p.member.data(), p.member.size(), &p.header)) Fail("the encoded picture has no header");
    const uint32_t stride = RowStride(uint16_t(w), uint16_t(picture.depth));
    p.area.assign(size_t(stride) * h, 0);
    // The move comes after asPicture has copied the pixels and before DecodeMember, which picks
    // its decoder by p.picture.depth.
    p.picture = std::move(picture);
    if (DecodeMember(p) != ResultOk) Fail("the encoded picture " + p.picture.name + " does not decode");
    // Compared row by row because decoded rows lie stride bytes apart and the source rows w * bpp;
    // bytes past the pixels of a row are not checked.
    for (uint32_t y = 0; y < h; ++y)
        if (std::memcmp(p.area.data() + size_t(y) * stride, p.picture.pixels.data() + size_t(y) * w * bpp, w * bpp))
            Fail("the encoded picture " + p.picture.name + " does not decode to its pixels");
    // This decode also gives decodedPng.pixels its full size, which the memcpy side in ClassCase
    // relies on when it writes into that buffer.
    if (!DecodePngOf(p) || p.decodedPng.pixels != p.picture.pixels)
        Fail("libpng does not give back the pixels: " + p.pngError);
    // GetFile reads a single picture file; 8-bit pictures find a RID file.
    std::filesystem::create_directories(folder);
    p.path = folder + "/" + p.picture.name + ".aig";
    WriteFile(p.path, p.member);
    if (p.picture.depth == 8) WriteFile(folder + "/colours.rid", Bytes(768, 0x80));
    AigBmpBytes(uint16_t(w), uint16_t(h), p.picture.depth, &p.bmpBytes);
    return p;
}

// Freeing the block is part of the timed work, as it is in the floor that GetFileCase compares
// with.
void GetFileOnce(const Prepared& p) {
    BlockHandle block = nullptr;
    if (GetFile(p.path.c_str(), 0, &block, FlagMemoryOutput, nullptr, 0) != ResultOk || BlockBytes(block) != p.bmpBytes)
        Fail("GetFile on " + p.path);
    FreeBlock(block);
}

// Times each side once per repetition, in turn, on picture r % count.
std::vector<std::vector<double>> InterleaveRotating(int repetitions, size_t count,
                                                    const std::vector<std::function<void(size_t)>>& sides) {
    std::vector<std::function<void()>> warm;
    std::vector<std::vector<double>> seconds(sides.size());
    for (size_t i = 0; i < count; ++i)
        for (const auto& side : sides) side(i);   // warm caches and page tables once
    // Since all sides of repetition r use the same picture, entry r of any two sides can be
    // divided by each other. With 4 pictures, repetition 5 times picture 1 on every side.
    for (int r = 0; r < repetitions; ++r) {
        for (size_t s = 0; s < sides.size(); ++s) {
            auto start = Clock::now();
            sides[s](size_t(r) % count);
            seconds[s].push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    return seconds;
}

void ClassCase(benchmark::State& state, PictureClass cls, uint32_t depth) {
    std::vector<Prepared> pictures;
    std::string folder = ScratchDir() + "/" + ClassName(cls) + std::to_string(depth);
    for (BenchPicture& p : ClassPictures(cls, depth, 4, 1920, 1080)) pictures.push_back(Prepare(std::move(p), folder));
    if (pictures.empty()) {
        // After SkipWithError the loop below makes no pass, so nothing is timed.
        state.SkipWithError("no pictures of this class on this machine");
        for (auto _ : state) {
        }
        return;
    }
    // The forced path is state shared by the whole process. It is saved here so that the GetFile
    // side runs on the normal selection and later cases find it unchanged.
    const DecodePath before = SelectedDecodePath();
    // Sides are found by index later: 0 to paths - 1 are the decode paths, the last being the
    // best, then GetFile, libpng and memcpy. If the best path has value 2, paths is 3, and
    // GetFile, libpng and memcpy are t[3], t[4] and t[5].
    const uint32_t paths = uint32_t(BestDecodePath()) + 1;
    std::vector<std::function<void(size_t)>> sides;
    // path is captured by value because the side runs after the loop variable is gone.
    for (uint32_t path = 0; path < paths; ++path)
        sides.push_back([&, path](size_t i) {
            ForceDecodePath(DecodePath(path));
            benchmark::DoNotOptimize(DecodeMember(pictures[i]));
        });
    sides.push_back([&](size_t i) {
        ForceDecodePath(before);
        GetFileOnce(pictures[i]);
    });
    sides.push_back([&](size_t i) { benchmark::DoNotOptimize(DecodePngOf(pictures[i])); });
    // Copies the tightly packed pixels into the buffer the PNG reader has already filled, so the
    // floor pays for no allocation. ClobberMemory keeps the compiler from dropping a copy whose
    // result is never read.
    sides.push_back([&](size_t i) {
        std::memcpy(pictures[i].decodedPng.pixels.data(), pictures[i].picture.pixels.data(),
                    pictures[i].picture.pixels.size());
        benchmark::ClobberMemory();
    });
    const size_t png = paths + 1, floor = paths + 2;
    uint64_t pixels = 0;
    for (const Prepared& p : pictures) pixels += uint64_t(p.picture.width) * p.picture.height;
    std::vector<std::vector<double>> t;
    for (auto _ : state) {
        // The count is chosen from the mean picture size and multiplied by the number of pictures,
        // so each picture gets the full count: four of 1920 x 1080 give 84 repetitions, 21 per
        // picture.
        t = InterleaveRotating(Repetitions(pixels / pictures.size()) * int(pictures.size()), pictures.size(), sides);
        state.SetIterationTime(Median(t[paths - 1]));
    }
    ForceDecodePath(before);
    double run = 0, aig = 0, pngBytes = 0, outBytes = 0;
    // run is the plain mean over the pictures, while the byte counts are summed, so aig/png is a
    // ratio of totals in which large pictures weigh more.
    for (const Prepared& p : pictures) {
        run += AverageRun(p.picture.pixels, depth / 8) / double(pictures.size());
        aig += double(p.member.size()), pngBytes += double(p.png.size()), outBytes += double(p.area.size());
    }
    state.SetLabel(std::to_string(pictures.size()) + " pictures");
    state.counters["run_px"] = run;
    state.counters["aig/png"] = aig / pngBytes;
    // Values below 1 mean faster than libpng.
    for (uint32_t path = 0; path < paths; ++path)
        state.counters[DecodePathName(DecodePath(path))] = MedianRatio(t[path], t[png]);
    state.counters["getfile"] = MedianRatio(t[paths], t[png]);
    state.counters["floor"] = MedianRatio(t[floor], t[png]);
    // Both rates divide the same mean decoded size, row padding included, by the median time, so
    // they can be compared directly.
    state.counters["png_MBps"] = outBytes / double(pictures.size()) / 1e6 / Median(t[png]);
    state.counters["best_MBps"] = outBytes / double(pictures.size()) / 1e6 / Median(t[paths - 1]);
    const double target = Target(depth, cls);
    state.counters["target"] = target;
    // A target of 0 means none is set, and then no verdict is reported.
    if (target > 0) state.counters["meets"] = MedianRatio(t[paths - 1], t[png]) <= target ? 1 : 0;
}

// GetFile against its floor on the same footing: a fresh movable block of
// the BMP's size, filled with memcpy and freed, as GetFile's own block is.
void GetFileCase(benchmark::State& state, uint32_t depth, PictureClass cls, uint32_t w, uint32_t h) {
    // one[0] needs ClassPictures to return at least one picture for this class.
    std::vector<BenchPicture> one = ClassPictures(cls, depth, 1, w, h);
    Prepared p = Prepare(std::move(one[0]), ScratchDir() + "/getfile");
    Bytes bmp(p.bmpBytes, 0x5A);
    auto floorSide = [&] {
        BlockHandle block = AllocMovable(p.bmpBytes);
        void* at = block ? LockBlock(block) : nullptr;
        if (!at) Fail("no block for the floor");
        std::memcpy(at, bmp.data(), bmp.size());
        UnlockBlock(block);
        FreeBlock(block);
    };
    std::vector<std::vector<double>> t;
    for (auto _ : state) {
        // t[0] is GetFile, t[1] the floor and t[2] the bare decode on the currently selected path,
        // which shows how much of GetFile's time is decoding.
        t = Interleave(Repetitions(uint64_t(w) * h),
                       {[&] { GetFileOnce(p); }, floorSide, [&] { benchmark::DoNotOptimize(DecodeMember(p)); }});
        state.SetIterationTime(Median(t[0]));
    }
    state.counters["getfile_MBps"] = double(p.bmpBytes) / 1e6 / Median(t[0]);
    state.counters["floor_MBps"] = double(p.bmpBytes) / 1e6 / Median(t[1]);
    // Uses the decoded rows' size, as the bare decode writes no BMP headers.
    state.counters["decode_MBps"] = double(p.area.size()) / 1e6 / Median(t[2]);
    state.counters["getfile/floor"] = MedianRatio(t[0], t[1]);
    state.counters["target"] = 1.5;
    state.counters["meets"] = MedianRatio(t[0], t[1]) <= 1.5 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Each case runs a single iteration with manual time because it repeats and interleaves its
    // sides itself, then reports a median through SetIterationTime.
    for (uint32_t depth : {8u, 24u})
        for (PictureClass cls : kPictureClasses) {
            std::string name = std::string("Decode") + (depth == 8 ? "8" : "24") + "/" + ClassName(cls);
            benchmark::RegisterBenchmark(name.c_str(), ClassCase, cls, depth)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RegisterBenchmark("GetFile24/noise/4096x4096", GetFileCase, 24u, PictureClass::Noise, 4096u, 4096u)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GetFile24/art/1920x1080", GetFileCase, 24u, PictureClass::Art, 1920u, 1080u)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    // Names the path behind the best-path figures in the report's header, so it has to be added
    // before the benchmarks run.
    benchmark::AddCustomContext("best decode path", DecodePathName(BestDecodePath()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
