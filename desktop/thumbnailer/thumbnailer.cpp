// morvu-thumbnailer: the freedesktop thumbnailer for AIG pictures and NSC and
// FGF archives, run by file managers through morvu.thumbnailer:
//   morvu-thumbnailer -s SIZE INPUT OUTPUT.png
// It knows the file's path, so 8-bit pictures get their RID palette as the
// module finds it. An archive's thumbnail is its first picture.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "desktop/picture/aig_picture.h"
#include "tools/content_type.h"
#include "tools/output_names.h"
#include "tools/tool.h"
#include "format/format.h"
#include "output/atomic_file.h"
#include "output/file_guard.h"
#include "writer/writer.h"

namespace {

const char kUsage[] =
    "usage: morvu-thumbnailer -s SIZE [--force] INPUT OUTPUT\n"
    "\n"
    "Writes a PNG thumbnail of at most SIZE x SIZE pixels of an AIG picture, or\n"
    "of the first picture in an NSC or FGF archive, to OUTPUT. Exits 1 and\n"
    "writes nothing when INPUT holds no picture that can be read. An existing\n"
    "OUTPUT is replaced only when it is empty or a PNG picture, or with -f\n"
    "(--force); never when it is INPUT.\n";

const OptionRule kOptions[] = {{"size", 's', true}, {"force", 'f', false}, {"help", 'h', false}};

constexpr uint32_t kMaxThumbnailSide = 4096;

bool Fail(const std::string& input, const std::string& why) {
    std::fprintf(stderr, "morvu-thumbnailer: %s: %s\n", input.c_str(), why.c_str());
    return false;
}

// Whether a member may be a picture: what the module converts (a BMP, with
// the RID colours), or stored AIG, BMP or PNG data (an FGF archive converts
// nothing), told by its first bytes so that an archive of sounds is not read
// whole for its thumbnail.
bool MayBePicture(int archiveFd, uint64_t archiveBytes, const MemberRecord& m) {
    if (IsDeliveredAsBmp(m)) return true;
    std::string extension = ExtensionOfStored(archiveFd, archiveBytes, m);
    return extension == ".AIG" || extension == ".BMP" || extension == ".PNG";
}

// One member as a picture. Stored 8-bit AIG pictures get the colours the
// module would find for them.
bool MemberPicture(const std::string& archive, const MemberRecord& m, Picture* out) {
    if (m.unpackedSize == 0) return false;
    ModuleBlock block;
    if (GetFile(archive.c_str(), int32_t(m.position), block.Receive(), FlagMemoryOutput, nullptr, 0) != ResultOk)
        return false;
    const uint8_t* data = block.Data();
    if (!data) return false;
    std::string ignored;
    if (ExtensionFromContent(data, block.Bytes()) == std::string(".AIG")) {
        if (!DecodeAigPicture(data, block.Bytes(), out, &ignored)) return false;
        if (out->depth == 8) {
            uint8_t table[kBmpPaletteBytes];
            LoadRidPalette(archive.c_str(), table);
            for (uint32_t i = 0; i < 256; ++i) {
                out->palette[3 * i] = table[4 * i + 2];
                out->palette[3 * i + 1] = table[4 * i + 1];
                out->palette[3 * i + 2] = table[4 * i];
            }
        }
        return true;
    }
    return ReadPicture(data, block.Bytes(), out, &ignored);
}

// Averages each output pixel over the source pixels under it, so that fine
// detail turns into its mean colour instead of a scatter of picked pixels.
std::vector<uint8_t> Shrink(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, uint32_t outW, uint32_t outH) {
    std::vector<uint8_t> out(size_t(outW) * outH * 3);
    for (uint32_t oy = 0; oy < outH; ++oy) {
        uint32_t y0 = uint32_t(uint64_t(oy) * h / outH), y1 = uint32_t(uint64_t(oy + 1) * h / outH);
        if (y1 <= y0) y1 = y0 + 1;
        for (uint32_t ox = 0; ox < outW; ++ox) {
            uint32_t x0 = uint32_t(uint64_t(ox) * w / outW), x1 = uint32_t(uint64_t(ox + 1) * w / outW);
            if (x1 <= x0) x1 = x0 + 1;
            uint64_t sum[3] = {0, 0, 0};
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 3; ++c) sum[c] += rgb[(size_t(y) * w + x) * 3 + c];
            uint64_t count = uint64_t(y1 - y0) * (x1 - x0);
            for (int c = 0; c < 3; ++c)
                out[(size_t(oy) * outW + ox) * 3 + c] = uint8_t((sum[c] + count / 2) / count);
        }
    }
    return out;
}

// The thumbnail as a 24-bit picture no larger than side x side, the shape
// kept and nothing enlarged.
Picture Thumbnail(const Picture& p, uint32_t side) {
    std::vector<uint8_t> rgb(size_t(p.width) * p.height * 3);
    PictureToRgb(p, rgb.data(), size_t(p.width) * 3);
    uint32_t outW = p.width, outH = p.height;
    if (p.width > side || p.height > side) {
        if (p.width >= p.height) {
            outW = side;
            outH = uint32_t((uint64_t(p.height) * side + p.width / 2) / p.width);
        } else {
            outH = side;
            outW = uint32_t((uint64_t(p.width) * side + p.height / 2) / p.height);
        }
        if (outW == 0) outW = 1;
        if (outH == 0) outH = 1;
        rgb = Shrink(rgb, p.width, p.height, outW, outH);
    }
    Picture t;
    t.width = outW;
    t.height = outH;
    t.depth = 24;
    t.pixels.resize(rgb.size());
    size_t row = size_t(outW) * 3;
    for (uint32_t y = 0; y < outH; ++y) {
        const uint8_t* in = &rgb[size_t(outH - 1 - y) * row];   // Pictures keep the bottom row first
        uint8_t* o = &t.pixels[size_t(y) * row];
        for (uint32_t x = 0; x < outW; ++x) {
            o[3 * x] = in[3 * x + 2];
            o[3 * x + 1] = in[3 * x + 1];
            o[3 * x + 2] = in[3 * x];
        }
    }
    return t;
}

bool MakeThumbnail(const std::string& input, const std::string& output, uint32_t side, bool force) {
    std::string problem = CheckInputFile(input);
    if (!problem.empty()) return Fail(input, problem);
    // Never the input itself, not even with --force ('morvu-thumbnailer -s
    // 128 CG.NSC CG.NSC', or a link to it); said first, as --force would not
    // help. A file manager names an output of its own, absent or empty;
    // arguments given the wrong way round by hand must not cost the user a
    // file.
    ProtectInput(input);
    problem = ProtectedInputReason(output);
    if (problem.empty() && !force) problem = ReplaceRefusal(output, WrittenKind::Png);
    if (!problem.empty()) return Fail(output, problem);
    if (!IsSupported(input.c_str(), 0)) return Fail(input, ArchiveResultText(ResultBadFormat));
    std::vector<MemberRecord> members;
    Result r = ListMembers(input, &members);
    if (r != ResultOk) return Fail(input, ArchiveProblem(input, r));
    Picture picture;
    bool found = false;
    uint64_t archiveBytes = 0;
    {
        OwnedDescriptor archive(OpenRegularFile(input, &problem, &archiveBytes));
        for (const MemberRecord& m : members)
            if (MayBePicture(archive.fd, archiveBytes, m) && (found = MemberPicture(input, m, &picture))) break;
    }
    if (!found) return Fail(input, "holds no picture that can be read");
    std::vector<uint8_t> png;
    if (!EncodePng(Thumbnail(picture, side), &png, &problem)) return Fail(input, problem);
    if (!WriteFileAtomically(output, png.data(), png.size(), OnExisting::Replace, &problem))
        return Fail(output, problem);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, kOptions, sizeof kOptions / sizeof kOptions[0], &parsed, &error)) {
        std::fprintf(stderr, "morvu-thumbnailer: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (parsed.Has("help")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    std::string sizeText = parsed.Value("size", "128");
    uint32_t side = 0;
    for (char c : sizeText) side = (c >= '0' && c <= '9' && side <= kMaxThumbnailSide) ? side * 10 + uint32_t(c - '0') : ~0u;
    if (sizeText.empty() || side == 0 || side > kMaxThumbnailSide || parsed.operands.size() != 2) {
        std::fprintf(stderr, "morvu-thumbnailer: %s\n%s",
                     parsed.operands.size() != 2 ? "an input and an output are needed" : "SIZE must be 1 to 4096",
                     kUsage);
        return kExitUsage;
    }
    RemoveTemporaryFilesOnSignal();
    try {
        return MakeThumbnail(parsed.operands[0], parsed.operands[1], side, parsed.Has("force")) ? kExitOk
                                                                                               : kExitFailed;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "morvu-thumbnailer: %s: not enough memory\n", parsed.operands[0].c_str());
        return kExitFailed;
    }
}
