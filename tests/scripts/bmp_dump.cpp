// Writes BMP files fetched through GetFile into a folder, each with the
// pixels an outside reader must see in it: NAME.bmp, NAME.rgb (top row first,
// red, green, blue per pixel) and a line "NAME width height bits" in
// manifest.txt. check_bmps.py then reads them with PIL.
#include <cstdio>
#include <string>
#include <vector>

#include "host/morvu.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/support/fixtures.h"

namespace {

// The archive member is encoded from pixels, and the expected .rgb is built from those same
// pixels, not from the fetched BMP, so a decoding fault shows as a difference between the two
// output files.
struct Picture {
    std::string name;
    uint16_t width, height;
    uint32_t bits;
    Bytes pixels;   // stream order, row 0 (the bottom row) first
    Bytes member;
};

// What a reader shows: rows top first, each pixel as red, green, blue.
Bytes ExpectedRgb(const Picture& p, const Bytes& rid) {
    Bytes rgb;
    // Counting down from height starts at the stream's last row, the top of the picture; a height
    // of 0 yields no rows.
    for (uint32_t y = p.height; y-- > 0;) {
        for (uint32_t x = 0; x < p.width; ++x) {
            size_t i = size_t(y) * p.width + x;
            if (p.bits == 8) {
                uint8_t index = p.pixels[i];
                if (rid.empty()) {
                    rgb.insert(rgb.end(), {index, index, index});
                } else {
                    // Three palette bytes per index, already in red, green, blue order: index 2
                    // takes bytes 6 to 8.
                    rgb.insert(rgb.end(), rid.begin() + 3 * index, rid.begin() + 3 * index + 3);
                }
            } else {
                // The stream holds blue, green, red, so the bytes are taken back to front: 10 20
                // 30 comes out as 30 20 10.
                rgb.insert(rgb.end(), {p.pixels[3 * i + 2], p.pixels[3 * i + 1], p.pixels[3 * i]});
            }
        }
    }
    return rgb;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; buffered bytes may
    // also fail only when flushed here.
    return std::fclose(f) == 0 && ok;
}

Picture Compressed(const std::string& name, uint16_t w, uint16_t h, uint32_t bits, bool noise,
                   uint32_t seed) {
    Picture p{name, w, h, bits, {}, {}};
    p.pixels = noise ? NoisePixels(w, h, bits / 8, seed) : ArtPixels(w, h, bits / 8, seed);
    p.member = bits == 8 ? EncodeAig8Random(w, h, p.pixels, seed) : EncodeAig24Random(w, h, p.pixels, seed);
    return p;
}

Picture Uncompressed(const std::string& name, uint16_t w, uint16_t h, uint32_t bits, uint32_t seed) {
    Picture p{name, w, h, bits, NoisePixels(w, h, bits / 8, seed), {}};
    // An uncompressed picture carries 256 minus its depth as the depth code: 0xF8 for 8 bits, 0xE8
    // for 24.
    p.member = AigPicture(w, h, uint8_t(256 - bits), p.pixels);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    TempDir work;
    std::string out = argv[1];
    FILE* manifest = std::fopen((out + "/manifest.txt").c_str(), "w");
    if (!manifest) return 1;

    Bytes rid = NoisePixels(256, 1, 3, 99);
    work.Write("colour/pal.rid", rid);
    // The widths cover rows with and without padding: BMP rows are multiples of four bytes, so the
    // 9 bytes of raw24odd grow to 12, while the 12 of raw24 need none.
    std::vector<Picture> coloured = {
        Compressed("art8", 37, 11, 8, false, 1),
        Compressed("noise8", 16, 16, 8, true, 2),
        Uncompressed("raw8", 5, 3, 8, 3),
        Compressed("art24", 7, 5, 24, false, 4),
        Compressed("noise24", 64, 20, 24, true, 5),
        Uncompressed("raw24", 4, 3, 24, 6),
        Uncompressed("raw24odd", 3, 2, 24, 7),
    };
    NscBuilder nsc;
    for (const Picture& p : coloured) nsc.Add(p.member);
    std::string archive = work.Write("colour/cg.nsc", nsc.Build());

    Picture grey = Compressed("grey8", 13, 9, 8, false, 8);
    // This picture sits in a branch of its own, away from pal.rid, and is expected with each index
    // shown as a grey level.
    std::string single = work.Write("plain/a/b/grey.aig", grey.member);

    int failures = 0;
    // A failed picture is counted and the others still run. Its manifest line comes only after
    // both of its files are written.
    auto fetch = [&](const Picture& p, const std::string& path, uint32_t position, const Bytes& colours) {
        BlockHandle block = nullptr;
        int32_t r = GetFile(path.c_str(), int32_t(position), &block, FlagMemoryOutput, nullptr, 0);
        if (r != ResultOk || !block) {
            std::fprintf(stderr, "%s: GetFile returned %d\n", p.name.c_str(), int(r));
            ++failures;
            return;
        }
        uint8_t* data = static_cast<uint8_t*>(LockBlock(block));
        // The bytes are copied while the block is locked, because data must not be used after the
        // unlock and free below.
        Bytes bmp(data, data + BlockBytes(block));
        UnlockBlock(block);
        FreeBlock(block);
        if (!WriteFile(out + "/" + p.name + ".bmp", bmp) ||
            !WriteFile(out + "/" + p.name + ".rgb", ExpectedRgb(p, colours))) {
            ++failures;
            return;
        }
        std::fprintf(manifest, "%s %u %u %u\n", p.name.c_str(), unsigned(p.width), unsigned(p.height),
                     unsigned(p.bits));
    };
    for (size_t i = 0; i < coloured.size(); ++i) fetch(coloured[i], archive, nsc.OffsetOf(i), rid);
    fetch(grey, single, 0, {});
    std::fclose(manifest);
    return failures ? 1 : 0;
}
