// morvu encode: a BMP or PNG picture becomes an AIG picture, and optionally
// its colours a RID palette file.
#include <cstdio>
#include <string>
#include <vector>

#include "delivery/delivery.h"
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

// Each row holds the long name, the short letter (0 for none) and whether the option takes a
// value.
const OptionRule kOptions[] = {
    {"output", 'o', true},        {"depth", 0, true},    {"raw", 0, false},  {"palette", 0, true},
    {"write-palette", 0, true}, {"force", 'f', false}, {"max-pixels", 0, true}, {"nearest", 0, false},
    {"dither", 0, false},         {"help", 'h', false},
};

// What one encode is asked for, its usage checked.
struct EncodeJob {
    std::string input, output;
    std::string palettePath;   // --write-palette, or empty
    std::string colourPath;    // --palette
    // nearest is also set by dither, so code that maps colours tests nearest first and passes
    // dither along.
    bool usePalette = false, nearest = false, dither = false;
    uint32_t depth = 0;        // --depth, or 0
    // Filled from colourPath, and only meaningful, when usePalette is set.
    RidColours colours{};
    uint64_t maxPixels = 0;
};

// The command line as a job, in the order the checks have always run. False,
// with the exit code, when the command ends here.
bool ReadJob(const ParsedArgs& parsed, EncodeJob* job, int* exitCode) {
    std::string error;
    // The comma expression stores the exit code and then yields false, so "return usage(...)" does
    // both in one statement.
    auto usage = [&](const std::string& message) { return *exitCode = UsageError("encode", message), false; };
    if (parsed.operands.size() > 1) return usage("one picture at a time");
    // Needs at least one operand; the check above only rules out a second one.
    job->input = parsed.operands[0];
    job->output = parsed.Value("output", "");
    if (job->output.empty()) return usage("no output file given (-o OUT.aig)");
    static const char* const kDepths[] = {"8", "24", nullptr};
    size_t depthChoice = 0;
    if (!parsed.OneOf("depth", kDepths, &depthChoice, &error)) return usage(error);
    // depthChoice starts at 0, which is also the index of "8", so only Has can tell a missing
    // --depth from --depth 8. Index 1 gives 24.
    job->depth = !parsed.Has("depth") ? 0 : depthChoice == 0 ? 8 : 24;
    job->palettePath = parsed.Value("write-palette", "");
    job->usePalette = parsed.Has("palette");
    job->colourPath = parsed.Value("palette", "");
    // --depth 8 beside --palette passes, being what the palette produces anyway; MakePicture then
    // takes its palette branch and does not look at depth.
    if (job->usePalette && job->depth == 24) return usage("--palette makes an 8-bit picture; --depth 24 contradicts it");
    job->dither = parsed.Has("dither");
    job->nearest = parsed.Has("nearest") || job->dither;
    if (job->nearest && !job->usePalette)
        return usage(std::string("--") + (job->dither ? "dither" : "nearest") +
                     " maps colours onto a palette: give it with --palette FILE.rid");
    // The palette is loaded before the picture is opened, so a bad palette file ends the command
    // early. It ends through Fail under the palette's own name, not as a usage error.
    if (job->usePalette && !ReadRidFile(job->colourPath, &job->colours, &error))
        return *exitCode = Fail(job->colourPath, error), false;
    // Both outputs are written with OnExisting::Replace, the palette second, so one shared path
    // would end up holding the palette in place of the picture.
    if (!job->palettePath.empty() && SamePlace(job->palettePath, job->output))
        return usage("--write-palette and -o name the same file");
    if (!PixelLimitOption(parsed, &job->maxPixels, &error)) return usage(error);
    return true;
}

// The input read and brought to the job's colours or depth; empty, else the
// words for the input.
std::string MakePicture(const EncodeJob& job, Picture* picture) {
    std::string error;
    if (!ReadPictureFile(job.input, picture, &error, job.maxPixels)) return error;
    // At most one of three conversions runs: nearest mapping, exact mapping, or a change of depth.
    // With neither --palette nor --depth the picture keeps the depth it was read with.
    if (job.usePalette && job.nearest) {
        NearestReport report;
        if (!MapToPaletteNearest(picture, job.colours, job.dither, &report, &error)) return error;
        std::string text = NearestReportText(report, job.dither);
        // The report goes to standard error and is not a failure; an empty text means there is
        // nothing to say.
        if (!text.empty()) std::fprintf(stderr, "morvu: %s: %s\n", job.input.c_str(), text.c_str());
    } else if (job.usePalette) {
        // The caller prints the error under the input's name, so the palette's path is added to
        // the words here.
        if (!MapToPalette(picture, job.colours, &error))
            return error + " (" + job.colourPath + "; --nearest maps them onto it); nothing was written";
    } else if (job.depth != 0 && !ConvertDepth(picture, job.depth, &error)) {
        return error;
    }
    // Checked after the conversions because they decide the final depth: a 24-bit input passes
    // once --depth 8 or --palette has made it 8-bit, while a paletted input with --depth 24 is
    // refused.
    if (!job.palettePath.empty() && picture->depth != 8)
        return "--write-palette needs an 8-bit picture; this one has 24 bits per pixel "
               "(--depth 8 gives it a palette if it has at most 256 colours)";
    return std::string();
}

}  // namespace

// The nullptr and 0 mean no table of exclusive option pairs, as extract has; encode's
// contradictions are found in ReadJob.
const CommandRow kEncodeCommand = {"encode", kUsage, kOptions, CountOf(kOptions), nullptr, 0, "no picture given"};

int EncodeMain(const ParsedArgs& parsed) {
    EncodeJob job;
    int exitCode = kExitOk;
    if (!ReadJob(parsed, &job, &exitCode)) return exitCode;
    const std::string &output = job.output, &palettePath = job.palettePath;
    // --force skips only these checks on what kind of file is being replaced; the check against
    // overwriting an input further down still applies.
    if (!parsed.Has("force")) {
        std::string refusal = ReplaceRefusal(output, WrittenKind::Aig);
        if (!refusal.empty()) return Fail(output, refusal);
        // An empty palettePath means --write-palette was not given, so there is no file to ask
        // about.
        refusal = palettePath.empty() ? std::string() : ReplaceRefusal(palettePath, WrittenKind::Rid);
        if (!refusal.empty()) return Fail(palettePath, refusal);
    }

    RemoveTemporaryFilesOnSignal();
    // The inputs have to be registered before ProtectedInputReason is asked about the outputs
    // below; otherwise "-o" naming the input picture or the --palette file would not be
    // recognised.
    ProtectInput(job.input);
    if (job.usePalette) ProtectInput(job.colourPath);
    // Both outputs are checked before either is written, so a refused
    // palette does not leave a picture behind.
    for (const std::string& out : {output, palettePath}) {
        std::string reason = out.empty() ? std::string() : ProtectedInputReason(out);
        if (!reason.empty()) return Fail(out, reason);
    }
    Picture picture;
    std::string error = MakePicture(job, &picture);
    // Reading and converting finish before anything is written, so a failure here leaves existing
    // output files as they were.
    if (!error.empty()) return Fail(job.input, error);

    std::vector<uint8_t> aig;
    // The second argument asks for compression, hence the negated --raw. The whole AIG is built in
    // memory first, so an encoding error does not touch the output either.
    if (!EncodeAig(picture, !parsed.Has("raw"), &aig, &error)) return Fail(job.input, error);
    if (!WriteFileAtomically(output, aig.data(), aig.size(), OnExisting::Replace, &error)) return Fail(output, error);
    if (!palettePath.empty()) {
        std::vector<uint8_t> rid;
        // MakePicture has already refused any picture that is not 8-bit when palettePath is set,
        // so there are palette colours to write here.
        RidBytes(picture, &rid);
        if (!WriteFileAtomically(palettePath, rid.data(), rid.size(), OnExisting::Replace, &error))
            return Fail(palettePath, error);
    }
    return kExitOk;
}
