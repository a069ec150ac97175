// Writes the pictures the Win32 decode check fetches through MORVU.SPI, with
// what the plain reference reading makes of each:
//   decode_case_writer <folder> [fuzz input folders or files...]
// <folder>/cases.txt has one line per picture, "<file> <depth> <result>",
// result "ok" (then <file>.rows holds the rows, packed, row 0 first) or
// "bad". Fuzz inputs of the decoder targets become pictures too: their width,
// height and stream as they stand, under a valid header (the name of the
// folder or file, aig8 or aig24, gives the depth).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/support/reference_decode.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;

struct Writer {
    std::string folder;
    std::ofstream list;
    unsigned count = 0;
    bool ok = true;

    void Put(const std::string& name, const Bytes& bytes) {
        std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) ok = false;
    }

    // member: header and stream, depth 8 or 24.
    void Case(uint32_t depth, const Bytes& member) {
        ReferenceDecoded want = ReferenceDecode(depth, member.data(), member.size());
        // A member as long as its BMP is delivered as stored, not decoded.
        uint32_t bmpBytes = 0;
        uint32_t w = member[8] | member[9] << 8, h = member[10] | member[11] << 8;
        if (AigBmpBytes(uint16_t(w), uint16_t(h), depth, &bmpBytes) && bmpBytes == member.size()) return;
        char name[32];
        std::snprintf(name, sizeof name, "case%05u.aig", count++);
        Put(name, member);
        if (want.result == ResultOk) Put(std::string(name) + ".rows", want.pixels);
        list << name << ' ' << depth << ' ' << (want.result == ResultOk ? "ok" : "bad") << '\n';
    }

    void Picture(uint32_t depth, uint16_t w, uint16_t h, const Bytes& pixels, uint32_t seed) {
        Case(depth, depth == 8 ? EncodeAig8(w, h, pixels) : EncodeAig24(w, h, pixels));
        Case(depth, depth == 8 ? EncodeAig8Random(w, h, pixels, seed) : EncodeAig24Random(w, h, pixels, seed));
    }

    // A fuzz input: the member as the decoder targets take it.
    void FuzzInput(uint32_t depth, const fs::path& file) {
        Bytes bytes = ReadWholeFile(file.string());
        if (bytes.size() < 16) bytes.resize(16, 0);
        uint16_t w = uint16_t(bytes[8] | bytes[9] << 8), h = uint16_t(bytes[10] | bytes[11] << 8);
        // The same cap as the targets: larger pictures are skipped there.
        if (uint64_t(w) * h * 3 > (1u << 20)) return;
        Case(depth, AigPicture(w, h, uint8_t(depth), Bytes(bytes.begin() + 16, bytes.end())));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: decode_case_writer FOLDER [FUZZ INPUTS...]\n");
        return 2;
    }
    Writer w;
    w.folder = argv[1];
    fs::create_directories(w.folder);
    w.list.open(w.folder + "/cases.txt", std::ios::trunc);

    // Pictures as a careful encoder and as the random one write them, wide
    // enough for every loop's stretch without tests, and padded widths.
    const struct { uint16_t w, h; } sizes[] = {{640, 97}, {333, 41}, {1001, 30}, {64, 64}, {7, 3}};
    uint32_t seed = 1;
    for (uint32_t depth : {8u, 24u}) {
        for (const auto& s : sizes) {
            w.Picture(depth, s.w, s.h, ArtPixels(s.w, s.h, depth / 8, seed), seed);
            ++seed;
            Bytes noise = NoisePixels(s.w, s.h, depth / 8, seed);
            w.Picture(depth, s.w, s.h, noise, seed);
            ++seed;
            // Few values, so that the lists are hit too.
            for (uint8_t& p : noise) p &= depth == 8 ? 0x0F : 0x03;
            w.Picture(depth, s.w, s.h, noise, seed);
            ++seed;
        }
    }
    // Random bytes biased to the short codes, as the decoder tests use.
    TestRandom random(2024);
    for (int i = 0; i < 600; ++i) {
        uint32_t depth = i % 2 ? 24 : 8;
        uint16_t pw = uint16_t(random.Below(40)), ph = uint16_t(random.Below(6));
        w.Case(depth, AigPicture(pw, ph, uint8_t(depth), RandomShortCodeStream(random, depth, 200)));
    }
    for (int i = 2; i < argc; ++i) {
        fs::path input(argv[i]);
        if (!fs::exists(input)) continue;
        std::string tag = (fs::is_directory(input) ? input : input.parent_path()).filename().string();
        uint32_t depth = tag.find("aig24") != std::string::npos ? 24 : 8;
        if (fs::is_directory(input)) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(input))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) w.FuzzInput(depth, f);
        } else {
            w.FuzzInput(depth, input);
        }
    }
    w.list.close();
    if (!w.ok || !w.list) {
        std::fprintf(stderr, "decode_case_writer: writing into %s failed\n", w.folder.c_str());
        return 1;
    }
    std::printf("%u pictures\n", w.count);
    return 0;
}
