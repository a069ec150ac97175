// The anchor for extract --png on every core: libspng encoding the pictures
// of an archive to PNG files with the settings extract uses (zlib level 1,
// no filter for paletted pictures, Sub for RGB), on one thread and on N, each
// thread writing its own files. The pictures are decoded once beforehand,
// so only the encoding and the writing are timed; the two thread counts
// alternate, repetition by repetition.
//   png_threads ARCHIVE OUTPUT-FOLDER THREADS [REPETITIONS]
// Prints the median seconds of each and the median ratio one thread / N.
#include <fcntl.h>
#include <spng.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "bench/bench_support.h"
#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "delivery/delivery.h"

using namespace bench;

namespace {

struct Rows {
    uint32_t width, height, depth;
    Bytes pixels;        // top row first: indices, or red, green, blue
    Bytes paletteRgb;    // depth 8
};

// A delivered BMP (bottom-up, blue, green, red, rows padded) as PNG rows.
Rows FromBmp(const uint8_t* bmp, size_t bytes) {
    Rows r{};
    if (bytes < 54) Fail("short BMP");
    auto u32 = [&](size_t at) { return uint32_t(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | uint32_t(bmp[at + 3]) << 24); };
    r.width = u32(18), r.height = u32(22), r.depth = bmp[28];
    uint32_t offset = u32(10), stride = (r.width * (r.depth / 8) + 3) & ~3u;
    if (r.depth == 8)
        for (uint32_t i = 0; i < 256; ++i)
            r.paletteRgb.insert(r.paletteRgb.end(), {bmp[54 + 4 * i + 2], bmp[54 + 4 * i + 1], bmp[54 + 4 * i]});
    for (uint32_t y = 0; y < r.height; ++y) {
        const uint8_t* row = bmp + offset + size_t(r.height - 1 - y) * stride;
        if (r.depth == 8) r.pixels.insert(r.pixels.end(), row, row + r.width);
        else
            for (uint32_t x = 0; x < r.width; ++x) r.pixels.insert(r.pixels.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return r;
}

void EncodeAndWrite(const Rows& r, const std::string& path) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, r.depth == 8 ? SPNG_FILTER_CHOICE_NONE : SPNG_FILTER_CHOICE_SUB);
    spng_ihdr ihdr{};
    ihdr.width = r.width, ihdr.height = r.height, ihdr.bit_depth = 8;
    ihdr.color_type = r.depth == 8 ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    if (r.depth == 8) {
        spng_plte plte{};
        plte.n_entries = 256;
        for (uint32_t i = 0; i < 256; ++i)
            plte.entries[i] = {r.paletteRgb[3 * i], r.paletteRgb[3 * i + 1], r.paletteRgb[3 * i + 2], 0};
        spng_set_plte(ctx, &plte);
    }
    if (spng_encode_image(ctx, r.pixels.data(), r.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
        Fail("libspng encoding");
    size_t bytes = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx, &bytes, &error);
    if (!png) Fail("libspng buffer");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, png, bytes) != ssize_t(bytes)) Fail("writing " + path);
    ::close(fd);
    std::free(png);
    spng_ctx_free(ctx);
}

void EncodeAll(const std::vector<Rows>& pictures, const std::string& folder, unsigned threads) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < pictures.size();)
            EncodeAndWrite(pictures[i], folder + "/" + std::to_string(i) + ".png");
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: png_threads ARCHIVE OUTPUT-FOLDER THREADS [REPETITIONS]\n");
        return 2;
    }
    const unsigned threads = unsigned(std::max(1, std::atoi(argv[3])));
    const int repetitions = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    Archive reader;
    if (!reader.Open(argv[1]).Ok()) Fail("cannot open the archive");
    std::vector<Rows> pictures;
    std::vector<ListedMember> listing;
    if (ListMembers(argv[1], &listing) != ResultOk) Fail("cannot list the archive");
    for (const ListedMember& record : listing) {
        uint32_t m = 0;
        if (!reader.FindByPosition(record.position, &m)) Fail("member not found");
        Bytes bmp(reader.Member(m).deliveredSize);
        if (!DeliverMember(reader, m, bmp.data(), uint32_t(bmp.size())).Ok()) Fail("member not fetched");
        pictures.push_back(FromBmp(bmp.data(), bmp.size()));
    }
    std::string one = std::string(argv[2]) + "/one", many = std::string(argv[2]) + "/many";
    auto seconds = Interleave(repetitions, {[&] { EncodeAll(pictures, one, 1); },
                                            [&] { EncodeAll(pictures, many, threads); }});
    std::printf("libspng %zu pictures: 1 thread %.3f s, %u threads %.3f s, ratio %.2f\n", pictures.size(),
                Median(seconds[0]), threads, Median(seconds[1]), MedianRatio(seconds[0], seconds[1]));
    std::filesystem::remove_all(one);
    std::filesystem::remove_all(many);
    return 0;
}
