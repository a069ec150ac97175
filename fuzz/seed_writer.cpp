// Writes the seed corpora of the fuzz targets into a folder of the build
// tree, from the same builders the tests use:
//   seed_writer <folder>  ->  <folder>/module, aig8, aig24, names, pixbuf, qt
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/robust_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/aig_test_encoder.h"
#include "writer/writer.h"

namespace {

std::string gRoot;
unsigned gWritten = 0;

void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(gRoot + "/" + target);
    std::ofstream out(gRoot + "/" + target + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ++gWritten;
    // The pixbuf loader and the Qt plug-in read whole AIG files, as the
    // decoder targets' seeds are.
    if (target == "aig8" || target == "aig24") {
        Seed("pixbuf", target + "-" + name, bytes);
        Seed("qt", target + "-" + name, bytes);
    }
    if (target == "pixbuf") Seed("qt", name, bytes);
}

Bytes With(Bytes b, uint8_t mode) {
    b.push_back(mode);
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every 8-bit code form, in an order that reaches the long ones before the
// picture is full: literals of each length class, repeats short and long.
Bytes EveryCode8(bool fillWithLongRepeat) {
    Bytes s = {0x03, 0x11, 0x0A, 0x02, 0x22, 0x0D, 0x01, 0x25, 0x25, 0xF3,
               0x0B, 0x05, 0x00, 0x44, 0x0E, 0x01, 0x00, 0x12};
    if (fillWithLongRepeat)
        s.insert(s.end(), {0x0F, 0x00, 0x00, 0x00, 0x00, 0x13});
    else
        s.insert(s.end(), {0x0C, 0x00, 0x00, 0x00, 0x00, 0x55});
    s.insert(s.end(), {0x9F, 0x01});   // after the end: ignored
    return s;
}

// Every 24-bit code form.
Bytes EveryCode24() {
    Bytes s = {0x01, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9,   // group of three
               0x05, 0x10, 0x20, 0x30,                 // one pixel five times
               0x81, 0x85,                             // index 5, count 3
               0xA1, 0xC2, 0xE0,                       // short references
               0x9F, 0xFF,                             // index 127, count 63
               0x80, 0x03, 0xE8, 0x03, 0x00, 0x00,     // index 3, 4-byte count 1,000
               0x01, 0x00,                             // empty group
               0x00, 0xC8, 0x00, 0x00, 0x00, 9, 9, 9,  // 4-byte count 200
               0x00, 0xFF, 0xFF, 0xFF, 0xFF, 7, 7, 7}; // fills the rest
    return s;
}

void ModuleSeeds() {
    for (const robust::ArchiveFixture& f : robust::AllFixtures()) {
        Seed("module", f.name, With(f.bytes, 0x00));
        Seed("module", f.name + "-folded-rid", With(f.bytes, 0x09));
        Seed("module", f.name + "-refused", With(f.bytes, 0x14));
        // Stale: the second half replaces the first under the same name.
        Bytes changed = f.bytes;
        for (const robust::Field& field : f.fields)
            if (field.width == 2) changed[field.offset + 1] ^= 0x01;   // 256 more columns or rows
        Seed("module", f.name + "-stale", With(Concat(f.bytes, changed), 0x02));
        // Big claims: the file stretched sparsely to 3 GiB behind its bytes.
        Seed("module", f.name + "-big", With(Concat(f.bytes, {0x00, 0x00, 0x00, 0xC0}), 0x20));
    }
    // Offsets out of order: the first member ends before it starts, so its
    // stored size wraps to nearly 4 GiB.
    Seed("module", "wrapped-size", With(RawNsc({20, 16, 24}, 24), 0x00));
}

void DecoderSeeds() {
    Seed("aig8", "padded", robust::Aig8Padded());
    Seed("aig8", "square", robust::Aig8Square());
    Seed("aig8", "every-code", AigPicture(64, 64, 8, EveryCode8(false)));
    Seed("aig8", "every-code-long-fill", AigPicture(63, 65, 8, EveryCode8(true)));
    Seed("aig24", "padded", robust::Aig24Padded());
    Seed("aig24", "row", robust::Aig24Row());
    Seed("aig24", "every-code", AigPicture(40, 40, 24, EveryCode24()));
    Seed("aig24", "every-code-padded", AigPicture(41, 39, 24, EveryCode24()));
    Seed("pixbuf", "uncompressed-8", AigPicture(3, 2, 0xF8, {1, 2, 3, 4, 5, 6}));
    Seed("pixbuf", "uncompressed-24", AigPicture(2, 2, 0xE8, NoisePixels(2, 2, 3, 9)));
    const struct { uint16_t w, h; } sizes[] = {{16, 16}, {13, 7}, {64, 3}, {1, 40}};
    uint32_t seed = 1;
    for (const auto& s : sizes) {
        std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        Seed("aig8", "random-" + size, EncodeAig8Random(s.w, s.h, ArtPixels(s.w, s.h, 1, seed), seed));
        Seed("aig8", "compact-" + size, EncodeAig8(s.w, s.h, NoisePixels(s.w, s.h, 1, seed)));
        Seed("aig24", "random-" + size, EncodeAig24Random(s.w, s.h, ArtPixels(s.w, s.h, 3, seed), seed));
        Seed("aig24", "compact-" + size, EncodeAig24(s.w, s.h, NoisePixels(s.w, s.h, 3, seed)));
        ++seed;
    }
}

void NameSeeds() {
    const char* names[] = {
        "C:\\pics\\title.aig", "D:x.y.aig", "C:\\pics\\.aig", "C:\\my.pics\\title", "cg.nsc",
        "a/b\\c.d.e", "..\\x.nsc", "\\\\server\\share\\a.fgf", "C:", "x:\\", ".",
        "\x95\x5C\\a.nsc",           // a trail byte that looks like "\"
        "\x81\x2E\x81\x2F.rid",      // trail bytes after lead bytes
        "c\\d\\e\\f.nsc", "\x81",
    };
    unsigned i = 0;
    for (const char* n : names) {
        std::string s(n);
        Seed("names", "name-" + std::to_string(i++), Bytes(s.begin(), s.end()));
    }
    // Parts longer than 255 bytes, with a double-byte character across the cut.
    std::string longFolder = std::string(254, 'f') + "\x88\x9F" + "\\base.ext";
    Seed("names", "long-folder", Bytes(longFolder.begin(), longFolder.end()));
    std::string longBase = "dir\\" + std::string(300, 'b') + ".x";
    Seed("names", "long-base", Bytes(longBase.begin(), longBase.end()));
}

void PutLe(Bytes* b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

// A BI_RGB BMP of width x height at bits (8 with a palette of colours), rows
// from the pattern, bottom-up or top-down.
Bytes Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t colours, bool topDown) {
    uint32_t stride = (uint32_t(width) * bits / 8 + 3) & ~3u;
    uint32_t offset = 54 + 4 * colours;
    Bytes b = {'B', 'M'};
    PutLe(&b, offset + stride * uint32_t(height), 4);
    PutLe(&b, 0, 4);
    PutLe(&b, offset, 4);
    PutLe(&b, 40, 4);
    PutLe(&b, uint32_t(width), 4);
    PutLe(&b, uint32_t(topDown ? -height : height), 4);
    PutLe(&b, 1, 2);
    PutLe(&b, bits, 2);
    PutLe(&b, 0, 4);
    PutLe(&b, stride * uint32_t(height), 4);
    for (int i = 0; i < 4; ++i) PutLe(&b, i == 0 ? 0 : i == 2 ? colours : 0, 4);
    for (uint32_t c = 0; c < colours; ++c) PutLe(&b, c * 0x010203u, 4);
    for (uint32_t i = 0; i < stride * uint32_t(height); ++i) b.push_back(uint8_t(i * 7 % (colours ? colours : 256)));
    return b;
}

void PictureSeeds() {
    Seed("pictures", "bmp8", Bmp(5, 3, 8, 16, false));
    Seed("pictures", "bmp8-top-down", Bmp(4, 4, 8, 256, true));
    Seed("pictures", "bmp24", Bmp(3, 2, 24, 0, false));
    Seed("pictures", "bmp24-width-0", Bmp(0, 3, 24, 0, false));
    Seed("pictures", "bmp32-top-down", Bmp(2, 5, 32, 0, true));
    for (uint32_t depth : {8u, 24u}) {
        Picture p;
        p.width = 7;
        p.height = 5;
        p.depth = depth;
        p.paletteCount = depth == 8 ? 256 : 0;
        for (size_t i = 0; i < 768; ++i) p.palette[i] = uint8_t(i * 3);
        for (size_t i = 0; i < size_t(7) * 5 * (depth / 8); ++i) p.pixels.push_back(uint8_t(i * 11));
        Bytes png;
        std::string error;
        if (EncodePng(p, &png, &error)) Seed("pictures", "png" + std::to_string(depth), png);
    }
}

void OutnameSeeds() {
    const char* names[] = {"cg.nsc", "0000001C.BMP", "...aig", "..aig", ".aig", "a\nb.aig", "dir/x.fgf",
                           "a\\b.aig", "noext", "x.", "\x7f.nsc", "title.bmp"};
    unsigned i = 0;
    for (const char* n : names) {
        std::string s(n);
        Seed("outnames", "name-" + std::to_string(i++), Bytes(s.begin(), s.end()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    gRoot = argv[1];
    std::error_code ignored;
    std::filesystem::remove_all(gRoot, ignored);
    ModuleSeeds();
    DecoderSeeds();
    NameSeeds();
    PictureSeeds();
    OutnameSeeds();
    std::printf("wrote %u seeds to %s\n", gWritten, gRoot.c_str());
    return 0;
}
