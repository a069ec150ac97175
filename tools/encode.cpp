// morvu encode: a BMP or PNG picture becomes an AIG picture, and optionally
// its colours a RID palette file.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/palettes.h"
#include "tools/tool.h"
#include "writer/writer.h"

namespace {

const char kUsage[] =
    "usage: morvu encode PICTURE -o OUT.aig [--depth 8|24 | --palette FILE.rid [--nearest] [--dither]]\n"
    "                    [--raw]\n"
    "                    [--write-palette OUT.rid] [--force]\n"
    "\n"
    "Turns a BMP (8-bit paletted, 24-bit or 32-bit) or PNG (paletted, grey, RGB,\n"
    "or RGBA without transparency) into an AIG picture. A paletted picture\n"
    "becomes an 8-bit AIG with its colour indices kept as they are; an RGB one\n"
    "a 24-bit AIG. 8-bit AIG pictures carry no colours: the game shows them in\n"
    "its RID palette, so an edited picture goes back with --palette.\n"
    "\n"
    "  -o, --output FILE        the AIG file to write; an existing file is replaced\n"
    "                           only when it is an AIG picture\n"
    "      --palette FILE       8-bit indices into this RID palette (768 bytes):\n"
    "                           every colour must be in it exactly, else nothing\n"
    "                           is written (unless --nearest)\n"
    "      --nearest            with --palette: a colour not in it becomes the\n"
    "                           nearest entry (redmean-weighted RGB distance,\n"
    "                           computed in integers: the same on every machine);\n"
    "                           says how many colours and the largest error\n"
    "      --dither             as --nearest, with Floyd-Steinberg dithering\n"
    "      --depth 8|24         8: an RGB picture of at most 256 colours gets an\n"
    "                           exact palette of its own (more colours are refused,\n"
    "                           never merged); 24: a paletted picture is written in\n"
    "                           its colours\n"
    "      --raw                uncompressed rows\n"
    "      --write-palette FILE also write the 256 colours of the 8-bit picture as\n"
    "                           a 768-byte RID palette (red, green, blue); an\n"
    "                           existing file is replaced only when it is one\n"
    "  -f, --force              replace OUT and FILE whatever they are\n"
    "      --max-pixels N       refuse pictures of more than N pixels (default\n"
    "                           2^28, 268435456): a small file may claim a huge\n"
    "                           picture\n";

const OptionRule kOptions[] = {
    {"output", 'o', true},        {"depth", 0, true},    {"raw", 0, false},  {"palette", 0, true},
    {"write-palette", 0, true}, {"force", 'f', false}, {"max-pixels", 0, true}, {"nearest", 0, false},
    {"dither", 0, false},         {"help", 'h', false},
};

int Fail(const std::string& path, const std::string& message) {
    std::fprintf(stderr, "morvu: %s: %s\n", path.c_str(), message.c_str());
    return kExitFailed;
}

}  // namespace

const CommandSpec kEncodeCommand = {"encode", kUsage, kOptions, CountOf(kOptions), nullptr, 0};

int EncodeMain(const ParsedArgs& parsed) {
    std::string error;
    if (parsed.operands.empty()) return UsageError("encode", "no picture given");
    if (parsed.operands.size() > 1) return UsageError("encode", "one picture at a time");
    std::string output = parsed.Value("output", "");
    if (output.empty()) return UsageError("encode", "no output file given (-o OUT.aig)");
    static const char* const kDepths[] = {"8", "24", nullptr};
    size_t depthChoice = 0;
    if (!parsed.OneOf("depth", kDepths, &depthChoice, &error)) return UsageError("encode", error);
    const uint32_t depth = !parsed.Has("depth") ? 0 : depthChoice == 0 ? 8 : 24;
    std::string palettePath = parsed.Value("write-palette", "");
    if (parsed.Has("write-palette") && palettePath.empty()) return UsageError("encode", "empty --write-palette file name");
    bool usePalette = parsed.Has("palette");
    std::string colourPath = parsed.Value("palette", "");
    if (usePalette && depth == 24) return UsageError("encode", "--palette makes an 8-bit picture; --depth 24 contradicts it");
    bool dither = parsed.Has("dither");
    bool nearest = parsed.Has("nearest") || dither;
    if (nearest && !usePalette)
        return UsageError("encode", std::string("--") + (dither ? "dither" : "nearest") +
                                        " maps colours onto a palette: give it with --palette FILE.rid");
    RidColours colours;
    if (usePalette && !ReadRidFile(colourPath, &colours, &error)) return Fail(colourPath, error);
    if (!palettePath.empty() && SamePlace(palettePath, output))
        return UsageError("encode", "--write-palette and -o name the same file");
    uint64_t maxPixels = 0;
    if (!PixelLimitOption(parsed, &maxPixels, &error)) return UsageError("encode", error);
    if (!parsed.Has("force")) {
        std::string refusal = ReplaceRefusal(output, WrittenKind::Aig);
        if (!refusal.empty()) return Fail(output, refusal);
        refusal = palettePath.empty() ? std::string() : ReplaceRefusal(palettePath, WrittenKind::Rid);
        if (!refusal.empty()) return Fail(palettePath, refusal);
    }

    RemoveTemporaryFilesOnSignal();
    const std::string& input = parsed.operands[0];
    ProtectInput(input);
    if (usePalette) ProtectInput(colourPath);
    // Both outputs are checked before either is written, so a refused
    // palette does not leave a picture behind.
    for (const std::string& out : {output, palettePath}) {
        std::string reason = out.empty() ? std::string() : ProtectedInputReason(out);
        if (!reason.empty()) return Fail(out, reason);
    }
    Picture picture;
    if (!ReadPictureFile(input, &picture, &error, maxPixels)) return Fail(input, error);
    if (usePalette && nearest) {
        NearestReport report;
        if (!MapToPaletteNearest(&picture, colours, dither, &report, &error)) return Fail(input, error);
        std::string text = NearestReportText(report, dither);
        if (!text.empty()) std::fprintf(stderr, "morvu: %s: %s\n", input.c_str(), text.c_str());
    } else if (usePalette) {
        if (!MapToPalette(&picture, colours, &error))
            return Fail(input, error + " (" + colourPath + "; --nearest maps them onto it); nothing was written");
    } else if (depth != 0 && !ConvertDepth(&picture, depth, &error)) {
        return Fail(input, error);
    }
    if (!palettePath.empty() && picture.depth != 8) {
        return Fail(input, "--write-palette needs an 8-bit picture; this one has 24 bits per pixel "
                           "(--depth 8 gives it a palette if it has at most 256 colours)");
    }

    std::vector<uint8_t> aig;
    if (!EncodeAig(picture, !parsed.Has("raw"), &aig, &error)) return Fail(input, error);
    if (!WriteFileAtomically(output, aig.data(), aig.size(), OnExisting::Replace, &error)) return Fail(output, error);
    if (!palettePath.empty()) {
        std::vector<uint8_t> rid;
        RidBytes(picture, &rid);
        if (!WriteFileAtomically(palettePath, rid.data(), rid.size(), OnExisting::Replace, &error)) return Fail(palettePath, error);
    }
    return kExitOk;
}
