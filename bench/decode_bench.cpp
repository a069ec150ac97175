// DecodeAig8, DecodeAig24 and GetFile end to end, against libpng decoding the
// same picture from memory and against memcpy of the BMP's pixel bytes (the
// floor). Each case times the four sides alternately and reports output MB/s
// per side and the median of the per-repetition ratios to libpng.
//
// Targets (our decode time / libpng's, median of interleaved ratios):
//   8-bit art <= 0.15, 24-bit art <= 0.08, 24-bit noise <= 0.2, 8-bit noise <= 1.0
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bench/bench_support.h"
#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "host/morvu.h"

using namespace bench;

namespace {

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

double Target(uint32_t depth, Content content) {
    if (content == Content::Art) return depth == 8 ? 0.15 : 0.08;
    return depth == 8 ? 1.0 : 0.2;
}

int Repetitions(uint64_t pixels) {
    int base = pixels > 4000000 ? 9 : pixels > 1000000 ? 21 : 41;
    if (const char* scale = std::getenv("MORVU_BENCH_REPS")) base = std::max(3, base * std::atoi(scale) / 100);
    return base | 1;
}

void DecodeCase(benchmark::State& state, uint32_t depth, Content content, uint32_t width, uint32_t height) {
    const uint32_t bpp = depth / 8;
    const Bytes pixels = MakePicture(content, width, height, bpp);
    const Picture picture = PictureOf(depth, width, height, pixels);
    const Bytes member = EncodeForBench(picture);
    const Bytes png = PngForBench(picture);
    const uint32_t stride = RowStride(width, uint16_t(depth));
    const size_t areaBytes = size_t(stride) * height;
    if (stride != width * bpp) Fail("the benchmark sizes have no row padding");

    // The pixel area and the decoded PNG's pixels are allocated and touched
    // once (the PNG reader reuses the buffer it is given), so every side
    // writes into warm memory.
    Bytes area(areaBytes, 0), floorOut(areaBytes, 0);
    Picture decoded;
    std::string pngError;
    auto decodePng = [&] { return ReadPngPicture(png.data(), png.size(), &decoded, &pngError); };
    ::AigHeader header;   // the format's header, read once
    if (!ReadAigHeader(member.data(), member.size(), &header)) Fail("the encoded picture has no header");
    auto decodeWith = depth == 8 ? DecodeAig8 : DecodeAig24;
    auto decode = [&] {
        return decodeWith(header, member.data() + kAigHeaderBytes, uint32_t(member.size() - kAigHeaderBytes),
                          area.data(), area.size());
    };
    if (decode() != ResultOk || area != pixels)
        Fail("the encoded picture does not decode to its pixels");
    if (!decodePng() || decoded.pixels != pixels) Fail("libpng does not give back the pixels: " + pngError);

    // GetFile reads a single picture file; 8-bit pictures find a RID file.
    std::string folder = ScratchDir() + "/" + std::to_string(depth) + "-" +
                         (content == Content::Art ? "art" : "noise") + "-" + std::to_string(width);
    std::filesystem::create_directories(folder);
    std::string path = folder + "/picture.aig";
    WriteFile(path, member);
    if (depth == 8) WriteFile(folder + "/colours.rid", Bytes(768, 0x80));
    uint32_t bmpBytes = 0;
    AigBmpBytes(width, height, depth, &bmpBytes);
    auto getFile = [&] {
        BlockHandle block = nullptr;
        if (GetFile(path.c_str(), 0, &block, FlagMemoryOutput, nullptr, 0) != ResultOk ||
            BlockBytes(block) != bmpBytes)
            Fail("GetFile on " + path);
        FreeBlock(block);
    };
    getFile();

    std::vector<std::vector<double>> t;
    for (auto _ : state) {
        t = Interleave(Repetitions(uint64_t(width) * height),
                       {[&] { benchmark::DoNotOptimize(decode()); },
                        getFile,
                        [&] { benchmark::DoNotOptimize(decodePng()); },
                        [&] {
                            std::memcpy(floorOut.data(), pixels.data(), areaBytes);
                            benchmark::ClobberMemory();
                        }});
        state.SetIterationTime(Median(t[0]));
    }
    const double mb = double(areaBytes) / 1e6;
    const double ratio = MedianRatio(t[0], t[2]);
    state.counters["run_px"] = AverageRun(pixels, bpp);
    state.counters["aig_MB"] = double(member.size()) / 1e6;
    state.counters["png_MB"] = double(png.size()) / 1e6;
    state.counters["ours_MBps"] = mb / Median(t[0]);
    state.counters["getfile_MBps"] = double(bmpBytes) / 1e6 / Median(t[1]);
    state.counters["png_MBps"] = mb / Median(t[2]);
    state.counters["floor_MBps"] = mb / Median(t[3]);
    state.counters["ratio_png"] = ratio;
    state.counters["getfile_ratio_png"] = MedianRatio(t[1], t[2]);
    state.counters["ratio_floor"] = MedianRatio(t[0], t[3]);
    state.counters["target"] = Target(depth, content);
    state.counters["meets"] = ratio <= Target(depth, content) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const struct { uint32_t w, h; } sizes[] = {{640, 480}, {1920, 1080}, {4096, 4096}};
    for (uint32_t depth : {8u, 24u})
        for (Content content : {Content::Art, Content::Noise})
            for (const auto& s : sizes) {
                std::string name = std::string("Decode") + (depth == 8 ? "8" : "24") + "/" +
                                   (content == Content::Art ? "art" : "noise") + "/" + std::to_string(s.w) +
                                   "x" + std::to_string(s.h);
                benchmark::RegisterBenchmark(name.c_str(), DecodeCase, depth, content, s.w, s.h)
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
