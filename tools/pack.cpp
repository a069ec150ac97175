// morvu pack: files become the members of a new NSC or FGF archive.
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "delivery/delivery.h"
#include "tools/tool.h"
#include "writer/writer.h"

namespace {

// Packs the named files into one archive and, when asked, reports where each went. PackMain first
// settles the outputs through CheckOutputs, then registers the inputs, reads the encoding options
// and calls PackFiles. With -v or --map, the list PackFiles fills goes on to ReportPacked, which
// prints it or writes it through MapJson. Helpers that can end the command return false and leave
// the exit code in *exitCode. The order matters: the map path is tested against the protected
// inputs only after operands and palette are registered.
const char kUsage[] =
    "usage: morvu pack --nsc OUT.nsc [--sort] [--encode [--palette FILE.rid [--nearest | --dither]]]\n"
    "                  [-v] [--map MAP.json] [--force] FILE...\n"
    "       morvu pack --fgf OUT.fgf (the same options) FILE...\n"
    "\n"
    "Writes an archive holding the files as members, in the order given, one\n"
    "after another. The archive appears whole or not at all; an existing file is\n"
    "replaced only when it is an archive of the kind written.\n"
    "\n"
    "      --nsc FILE   write an NSC archive (no files: an empty archive)\n"
    "      --fgf FILE   write an FGF archive (at least one file)\n"
    "      --sort       members sorted by file name (without folder) instead\n"
    "      --encode     .bmp and .png files (BMP or PNG pictures, as extract\n"
    "                   writes them) become compressed AIG pictures on the way\n"
    "                   in; all other files are stored as they are\n"
    "      --palette F  with --encode: pictures become 8-bit indices into the\n"
    "                   RID palette F; every colour must be in it exactly\n"
    "      --nearest    with --palette: a colour not in it becomes the nearest\n"
    "                   entry (redmean-weighted RGB distance), and each picture\n"
    "                   mapped says how many colours and the largest error\n"
    "      --dither     as --nearest, with Floyd-Steinberg dithering\n"
    "  -v, --verbose    print 'FILE -> MEMBER (#N)' for every member: the name\n"
    "                   'list' shows and the place in the table, by which the\n"
    "                   other commands take it\n"
    "      --map FILE   write the same as JSON: [{\"file\", \"member\", \"index\",\n"
    "                   \"position\"}, ...] (an existing FILE is replaced only\n"
    "                   when it is such a map, or with --force)\n"
    "  -f, --force      replace the output whatever it is\n";

// Each row holds the long name, the short letter (0 for none) and whether a value follows. Keep
// the rows in step with kUsage and with the names given to Has and Value below.
const OptionRule kOptions[] = {
    {"nsc", 0, true}, {"fgf", 0, true}, {"sort", 0, false}, {"encode", 0, false},
    {"verbose", 'v', false}, {"map", 0, true}, {"palette", 0, true}, {"nearest", 0, false}, {"dither", 0, false}, {"force", 'f', false}, {"help", 'h', false},
};

// A map of ours begins as one: an array of objects. Anything else at that
// name is more likely an input named in the wrong place.
std::string MapRefusal(const std::string& path) {
    // An empty result means the path may be written. When the path cannot be opened as a regular
    // file, NotRegularFileReason decides between that and a refusal.
    std::string problem;
    uint64_t bytes = 0;
    OwnedDescriptor file(OpenRegularFile(path, &problem, &bytes));
    if (file.fd < 0) return NotRegularFileReason(path).empty() ? std::string() : "is not a file";
    char head[2] = {};
    // An empty file may be replaced. Otherwise the first two bytes must be "[" and a newline, or
    // "[]", the two ways MapJson can begin; a one-byte file fails because pread must return 2.
    // Changing MapJson's opening means changing this test, or pack would refuse its own maps.
    if (bytes == 0 || (::pread(file.fd, head, 2, 0) == 2 && head[0] == '[' && (head[1] == '\n' || head[1] == ']')))
        return std::string();
    return "exists and is not a member map of 'pack --map'; --force replaces it";
}

std::string MapJson(const std::vector<PackedMember>& packed, const std::vector<std::string>& names) {
    // names must run parallel to packed. Index counts from 1, so the first file gets 1. Each
    // object brings its own leading newline, with a comma before it from the second on: two files
    // give "[", newline, object, comma, newline, object, newline, "]". No files give "[]".
    std::string text = "[";
    for (size_t i = 0; i < packed.size(); ++i)
        text += std::string(i ? "," : "") + "\n  {\"file\": " + JsonString(packed[i].path) +
                ", \"member\": " + JsonString(names[i]) + ", \"index\": " + std::to_string(i + 1) +
                ", \"position\": " + std::to_string(packed[i].position) + "}";
    return text + (packed.empty() ? "]\n" : "\n]\n");
}

// The outputs named and refused as every writing command refuses them. False,
// with the exit code, when the command ends here.
bool CheckOutputs(const ParsedArgs& parsed, bool nsc, const std::string& output, const std::string& mapPath,
                  int* exitCode) {
    // The comma expression stores the exit code and then yields false, so each refusal stays one
    // statement.
    if (output.empty()) return *exitCode = UsageError("pack", "the archive's file name is empty"), false;
    // Tested before --force is looked at: even a forced run may not write the map over the archive
    // it describes.
    if (!mapPath.empty() && SamePlace(mapPath, output))
        return *exitCode = UsageError("pack", "--map and the archive name the same file"), false;
    if (parsed.Has("force")) return true;
    // Both outputs are judged before any packing, so a bad map path ends the command while the old
    // archive is still untouched.
    std::string refusal = ReplaceRefusal(output, nsc ? WrittenKind::Nsc : WrittenKind::Fgf);
    if (!refusal.empty()) return *exitCode = Fail(output, refusal), false;
    refusal = mapPath.empty() ? std::string() : MapRefusal(mapPath);
    if (!refusal.empty()) return *exitCode = Fail(mapPath, refusal), false;
    return true;
}

// --encode and its colours. False, with the exit code, when the command ends here.
bool ReadPackOptions(const ParsedArgs& parsed, PackOptions* options, RidColours* palette, int* exitCode) {
    options->sortByName = parsed.Has("sort");
    options->encodePictures = parsed.Has("encode");
    options->dither = parsed.Has("dither");
    // --dither implies --nearest, so later code need only test nearest to know that inexact
    // colours are accepted.
    options->nearest = parsed.Has("nearest") || options->dither;
    if (parsed.Has("palette")) {
        if (!options->encodePictures) return *exitCode = UsageError("pack", "--palette goes with --encode"), false;
        std::string palettePath = parsed.Value("palette", ""), error;
        if (!ReadRidFile(palettePath, palette, &error)) return *exitCode = Fail(palettePath, error), false;
        ProtectInput(palettePath);
        // Only the pointer is kept, so the caller's palette must outlive options; PackMain holds
        // both until it returns.
        options->palette = palette;
    } else if (options->nearest) {
        // Since --palette itself demands --encode, this check makes --nearest and --dither demand
        // both. With both flags given, the message names --dither.
        return *exitCode = UsageError("pack", std::string("--") + (options->dither ? "dither" : "nearest") +
                                                  " maps colours onto a palette: give it with --encode --palette "
                                                  "FILE.rid"),
               false;
    }
    return true;
}

// Where the files went, printed with -v and written as --map.
int ReportPacked(const std::string& output, const std::vector<PackedMember>& packed, bool verbose,
                 const std::string& mapPath) {
    // The positions go to NamesAsWritten in packing order, so names[i] belongs to packed[i] here
    // and in MapJson.
    std::vector<uint32_t> positions;
    for (const PackedMember& m : packed) positions.push_back(m.position);
    std::vector<std::string> names = NamesAsWritten(output, positions, {});
    if (verbose)
        for (size_t i = 0; i < packed.size(); ++i)
            std::printf("%s -> %s (%s)\n", EscapeControlBytes(packed[i].path).c_str(), names[i].c_str(),
                        IndexText(i).c_str());
    if (mapPath.empty()) return kExitOk;
    std::string json = MapJson(packed, names), error;
    // Replace is right here because CheckOutputs has already passed judgement on an existing map,
    // or --force waived it. The archive is complete by now, so a failure here reports the map and
    // leaves the archive in place.
    if (!WriteFileAtomically(mapPath, reinterpret_cast<const uint8_t*>(json.data()), json.size(),
                             OnExisting::Replace, &error))
        return Fail(mapPath, error);
    return kExitOk;
}

}  // namespace

const CommandRow kPackCommand = {"pack", kUsage, kOptions, CountOf(kOptions), nullptr, 0};

int PackMain(const ParsedArgs& parsed) {
    int exitCode = kExitOk;
    bool nsc = parsed.Has("nsc"), fgf = parsed.Has("fgf");
    // Equal flags mean neither or both were given; past this line nsc alone tells the format.
    if (nsc == fgf) return UsageError("pack", "give one of --nsc OUT.nsc and --fgf OUT.fgf");
    std::string output = parsed.Value(nsc ? "nsc" : "fgf", "");
    std::string mapPath = parsed.Value("map", "");
    if (!CheckOutputs(parsed, nsc, output, mapPath, &exitCode)) return exitCode;
    // Set up before anything is written, so that a signal during packing or while the map is
    // written finds the cleanup in place.
    RemoveTemporaryFilesOnSignal();
    for (const std::string& file : parsed.operands) ProtectInput(file);
    PackOptions options;
    // Declared here rather than in ReadPackOptions because options.palette may point to it while
    // PackFiles runs.
    RidColours palette{};
    std::vector<std::string> notes;
    options.notes = &notes;
    if (!ReadPackOptions(parsed, &options, &palette, &exitCode)) return exitCode;
    // Must follow the ProtectInput calls for the operands and, inside ReadPackOptions, for the
    // palette: an input registered later would not be noticed here. It also precedes PackFiles, so
    // a map named over an input stops the run before an archive is written.
    if (!mapPath.empty()) {
        std::string reason = ProtectedInputReason(mapPath);
        if (!reason.empty()) return Fail(mapPath, reason);
    }
    bool verbose = parsed.Has("verbose");
    std::vector<PackedMember> packed;
    std::string error;
    // The member list is asked for only when -v or --map will use it; otherwise PackFiles gets
    // null and packed stays empty.
    if (!PackFiles(nsc ? PackFormat::Nsc : PackFormat::Fgf, output, parsed.operands, options, &error,
                   verbose || !mapPath.empty() ? &packed : nullptr)) {
        std::fprintf(stderr, "morvu: %s\n", error.c_str());
        return kExitFailed;
    }
    // Notes go to stderr, which leaves stdout to the -v lines, and they appear only after a
    // successful pack.
    for (const std::string& note : notes) std::fprintf(stderr, "morvu: %s\n", note.c_str());
    if (!verbose && mapPath.empty()) return kExitOk;
    // The files' own names are gone from the archive: this is where they went.
    return ReportPacked(output, packed, verbose, mapPath);
}
