// morvu-sample: writes our own sample files, pictures drawn here and encoded
// and packed by the writers: an NSC archive with compressed and uncompressed
// pictures, a wave and a plain member, a RID palette beside it, an FGF archive
// and a single AIG picture. With --bench it writes the archives the
// extraction benchmark uses. Every file is written atomically.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "cli/args.h"
#include "output/atomic_file.h"
#include "writer/writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pixels are produced top row first, as one looks at them; AIG rows run from
// the bottom up, so they are turned over here.
Bytes BottomUp(const Bytes& topDown, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    Bytes out(topDown.size());
    size_t row = size_t(width) * bytesPerPixel;
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(out.data() + size_t(height - 1 - y) * row, topDown.data() + size_t(y) * row, row);
    return out;
}

// An AIG picture from the writer's encoder. The sizes here are all small, so
// the encoder cannot refuse them; a refusal would be our own mistake.
Bytes AigOf(uint32_t depth, uint16_t w, uint16_t h, const Bytes& topDown, bool compressed) {
    Picture picture;
    picture.width = w;
    picture.height = h;
    picture.depth = depth;
    picture.pixels = BottomUp(topDown, w, h, depth / 8);
    Bytes out;
    std::string error;
    if (!EncodeAig(picture, compressed, &out, &error)) {
        std::fprintf(stderr, "morvu-sample: %s\n", error.c_str());
        std::exit(1);
    }
    return out;
}

Bytes Picture8(uint16_t w, uint16_t h, const Bytes& topDown, bool compressed) {
    return AigOf(8, w, h, topDown, compressed);
}

Bytes Picture24(uint16_t w, uint16_t h, const Bytes& topDown, bool compressed) {
    return AigOf(24, w, h, topDown, compressed);
}

// Rings around the centre over a diagonal ramp, in colour indices: with the
// sample palette they are bands of hue.
Bytes RingsIndices(uint32_t w, uint32_t h) {
    Bytes p(size_t(w) * h);
    double cx = w / 2.0, cy = h / 2.0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
            uint32_t ring = uint32_t(d / 6) % 2;
            uint32_t ramp = (x + y) * 255 / (w + h) / 16 * 16;   // bands, so runs compress
            p[size_t(y) * w + x] = uint8_t(ring ? ramp : 255 - ramp);
        }
    return p;
}

// A sky-to-ground gradient with a sun: blue, green, red per pixel.
Bytes LandscapePixels(uint32_t w, uint32_t h, uint32_t seed) {
    Bytes p(size_t(w) * h * 3);
    double sunX = w * (0.3 + 0.05 * (seed % 9)), sunY = h * 0.3, sunR = h * 0.15;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* px = &p[(size_t(y) * w + x) * 3];
            double t = double(y) / h;
            uint8_t r, g, b;
            if (t < 0.6) {   // sky
                r = uint8_t(40 + 120 * t);
                g = uint8_t(90 + 140 * t);
                b = uint8_t(230 - 60 * t);
            } else {         // ground
                r = uint8_t(50 + 40 * (1 - t));
                g = uint8_t(110 + 90 * (1 - t));
                b = uint8_t(30);
            }
            double dx = x - sunX, dy = y - sunY;
            if (dx * dx + dy * dy < sunR * sunR) r = 255, g = 220, b = 60;
            px[0] = b, px[1] = g, px[2] = r;
        }
    return p;
}

// A checkerboard with a diagonal stripe; width 50 leaves row padding in the BMP.
Bytes CheckerIndices(uint32_t w, uint32_t h) {
    Bytes p(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t v = ((x / 5 + y / 5) % 2) ? 16 : 200;
            if (x >= y && x < y + 4) v = 100;
            p[size_t(y) * w + x] = v;
        }
    return p;
}

// 256 colours around the hue circle, darker towards both ends.
Bytes SamplePalette() {
    Bytes rid;
    for (int i = 0; i < 256; ++i) {
        double hue = i / 256.0 * 6.0;
        double light = 0.35 + 0.65 * std::sin(3.14159265 * i / 255.0);
        double f = hue - std::floor(hue);
        double rgb[3];
        switch (int(hue) % 6) {
        case 0: rgb[0] = 1, rgb[1] = f, rgb[2] = 0; break;
        case 1: rgb[0] = 1 - f, rgb[1] = 1, rgb[2] = 0; break;
        case 2: rgb[0] = 0, rgb[1] = 1, rgb[2] = f; break;
        case 3: rgb[0] = 0, rgb[1] = 1 - f, rgb[2] = 1; break;
        case 4: rgb[0] = f, rgb[1] = 0, rgb[2] = 1; break;
        default: rgb[0] = 1, rgb[1] = 0, rgb[2] = 1 - f; break;
        }
        for (double c : rgb) rid.push_back(uint8_t(std::lround(255 * c * light)));
    }
    return rid;
}

// A RIFF/WAVE file of 8-bit mono PCM at 8,000 Hz: a short rising tone.
Bytes ToneWave(uint32_t samples) {
    Bytes w = {'R', 'I', 'F', 'F'};
    AppendLe32(&w, 36 + samples);
    for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
    AppendLe32(&w, 16);
    AppendLe16(&w, 1);      // PCM
    AppendLe16(&w, 1);      // mono
    AppendLe32(&w, 8000);   // samples per second
    AppendLe32(&w, 8000);   // bytes per second
    AppendLe16(&w, 1);      // block align
    AppendLe16(&w, 8);      // bits per sample
    for (char c : std::string("data")) w.push_back(uint8_t(c));
    AppendLe32(&w, samples);
    double phase = 0;
    for (uint32_t i = 0; i < samples; ++i) {
        phase += 2 * 3.14159265 * (440.0 + 440.0 * i / samples) / 8000.0;
        w.push_back(uint8_t(128 + 100 * std::sin(phase)));
    }
    return w;
}

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

uint64_t FileBytes(const std::string& path) {
    std::error_code ec;
    uintmax_t bytes = std::filesystem::file_size(path, ec);
    return ec ? 0 : uint64_t(bytes);
}

bool Report(const std::string& path, bool ok, const std::string& error) {
    if (!ok) std::fprintf(stderr, "morvu-sample: %s: %s\n", path.c_str(), error.c_str());
    return ok;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::string error;
    if (!Report(path, WriteFileAtomically(path, bytes.data(), bytes.size(), OnExisting::Replace, &error), error))
        return false;
    std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
    return true;
}

// An archive through the writer's packer; the members' bytes stay where they
// are, so many members may share one picture.
bool WriteArchive(PackFormat format, const std::string& path, const std::vector<const Bytes*>& members,
                  bool countMembers) {
    std::vector<PackSource> sources;
    for (const Bytes* m : members)
        sources.push_back(PackSource{"member " + std::to_string(sources.size()), m->data(), m->size()});
    std::string error;
    // The packer's messages name the archive themselves.
    if (!PackArchive(format, path, sources, &error)) {
        std::fprintf(stderr, "morvu-sample: %s\n", error.c_str());
        return false;
    }
    if (countMembers)
        std::printf("%s (%llu bytes, %zu members)\n", path.c_str(),
                    static_cast<unsigned long long>(FileBytes(path)), members.size());
    else
        std::printf("%s (%llu bytes)\n", path.c_str(), static_cast<unsigned long long>(FileBytes(path)));
    return true;
}

// The files each mode writes, in the order written.
const char* const kSampleNames[] = {"cg.nsc", "cg.rid", "data.fgf", "title.aig"};
const char* const kBenchNames[] = {"many.nsc", "large.nsc", "bench.rid"};

bool WriteSamples(const std::string& dir) {
    const Bytes rings = Picture8(96, 64, RingsIndices(96, 64), true);
    const Bytes landscape = Picture24(80, 60, LandscapePixels(80, 60, 1), true);
    const Bytes checker = Picture8(50, 30, CheckerIndices(50, 30), false);
    const Bytes tone = ToneWave(2000);
    const Bytes plain = Text("A plain member: delivered exactly as stored.\n");
    const Bytes fgfText = Text("FGF members are delivered as stored, whatever they hold.\n");
    const Bytes small = Picture24(16, 8, LandscapePixels(16, 8, 4), false);
    const Bytes shortTone = ToneWave(400);
    Bytes title = Picture24(64, 48, LandscapePixels(64, 48, 7), true);
    const std::string in = dir + "/";
    return WriteArchive(PackFormat::Nsc, in + kSampleNames[0], {&rings, &landscape, &checker, &tone, &plain}, false) &&
           WriteFile(in + kSampleNames[1], SamplePalette()) &&
           WriteArchive(PackFormat::Fgf, in + kSampleNames[2], {&fgfText, &small, &shortTone}, false) &&
           WriteFile(in + kSampleNames[3], title);
}

bool WriteBench(const std::string& dir) {
    // Many small members: pictures of both depths, waves and plain data.
    const Bytes small8 = Picture8(16, 16, RingsIndices(16, 16), true);
    const Bytes small24 = Picture24(12, 12, LandscapePixels(12, 12, 2), true);
    const Bytes wave = ToneWave(200);
    const Bytes plain = Text("plain member of the many-members benchmark archive\n");
    const Bytes* kinds[4] = {&small8, &small24, &wave, &plain};
    std::vector<const Bytes*> many;
    for (uint32_t i = 0; i < 10000; ++i) many.push_back(kinds[i % 4]);
    // Large pictures, half of each depth, so that the time goes to decoding
    // and BMP output.
    const Bytes large8 = Picture8(640, 480, RingsIndices(640, 480), true);
    const Bytes large24 = Picture24(640, 480, LandscapePixels(640, 480, 3), true);
    std::vector<const Bytes*> large;
    for (uint32_t i = 0; i < 200; ++i) large.push_back(i % 2 ? &large24 : &large8);
    const std::string in = dir + "/";
    return WriteArchive(PackFormat::Nsc, in + kBenchNames[0], many, true) &&
           WriteArchive(PackFormat::Nsc, in + kBenchNames[1], large, true) &&
           WriteFile(in + kBenchNames[2], SamplePalette());
}

const char kUsage[] =
    "usage: morvu-sample [--bench] [--force] DIR\n"
    "\n"
    "Writes sample files into DIR (made if missing): cg.nsc with three pictures,\n"
    "a wave and a plain member, its palette cg.rid, data.fgf and title.aig.\n"
    "With --bench: many.nsc (10,000 small members), large.nsc (200 pictures of\n"
    "640 x 480) and bench.rid, for timing extraction. A file of those names\n"
    "that is there already is replaced only with --force; otherwise nothing\n"
    "is written.\n";

const OptionRule kOptions[] = {{"bench", 0, false}, {"force", 0, false}, {"help", 'h', false}};

// Prints "morvu-sample: <message>" and the hint to see the help; returns 2.
int SampleUsageError(const std::string& message) {
    std::fprintf(stderr, "morvu-sample: %s (see 'morvu-sample --help')\n", message.c_str());
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(std::vector<std::string>(argv + 1, argv + argc), kOptions, CountOf(kOptions), &parsed, &error))
        return SampleUsageError(error);
    if (parsed.Has("help")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (parsed.operands.size() > 1) return SampleUsageError("unexpected '" + parsed.operands[1] + "'");
    // A lone dash reads as standard output, which takes no folder of files.
    if (!parsed.operands.empty() && parsed.operands[0] == "-") return SampleUsageError("unexpected '-'");
    if (parsed.operands.empty() || parsed.operands[0].empty()) return SampleUsageError("no folder given");
    const bool bench = parsed.Has("bench"), force = parsed.Has("force");
    const std::string dir = parsed.operands[0];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "morvu-sample: %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    // Our names are names a game folder may hold (cg.nsc): what is there is
    // the user's, not ours to replace unasked.
    if (!force) {
        for (const char* name : bench ? std::vector<const char*>(std::begin(kBenchNames), std::end(kBenchNames))
                                      : std::vector<const char*>(std::begin(kSampleNames), std::end(kSampleNames))) {
            std::string path = dir + "/" + name;
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0) {
                std::fprintf(stderr, "morvu-sample: %s exists; give a new or empty folder, or --force to replace it\n",
                             path.c_str());
                return 1;
            }
        }
    }
    RemoveTemporaryFilesOnSignal();
    return (bench ? WriteBench(dir) : WriteSamples(dir)) ? 0 : 1;
}
