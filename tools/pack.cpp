// morvu pack: files become the members of a new NSC or FGF archive.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tool.h"
#include "writer/writer.h"

namespace {

const char kUsage[] =
    "usage: morvu pack --nsc OUT.nsc [--sort] [--encode] [--force] FILE...\n"
    "       morvu pack --fgf OUT.fgf [--sort] [--encode] [--force] FILE...\n"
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
    "  -f, --force      replace the output whatever it is\n";

// Name, one-letter form (0 for none), and whether a value follows.
const OptionRule kOptions[] = {
    {"nsc", 0, true}, {"fgf", 0, true}, {"sort", 0, false}, {"encode", 0, false},
    {"force", 'f', false}, {"help", 'h', false},
};

}  // namespace

int PackMain(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    int exitCode = kExitOk;
    // On false the command ends here with whatever exitCode then holds.
    if (!ParseCommand("pack", args, kOptions, sizeof kOptions / sizeof kOptions[0], kUsage, &parsed,
                      &exitCode))
        return exitCode;
    std::string error;
    bool nsc = parsed.Has("nsc"), fgf = parsed.Has("fgf");
    // Equal flags mean both or neither was given; past this line nsc alone tells the format.
    if (nsc == fgf) return UsageError("pack", "give one of --nsc OUT.nsc and --fgf OUT.fgf");
    std::string output = parsed.Value(nsc ? "nsc" : "fgf", "");
    if (output.empty()) return UsageError("pack", "the archive's file name is empty");
    // Checked before packing starts. With the output name forgotten, "--nsc a.bmp b.bmp" takes
    // a.bmp as the output; it does not begin with "NSCF", so it is refused instead of overwritten.
    if (!parsed.Has("force")) {
        std::string refusal = ReplaceRefusal(output, nsc ? WrittenKind::Nsc : WrittenKind::Fgf);
        if (!refusal.empty()) {
            std::fprintf(stderr, "morvu: %s: %s\n", output.c_str(), refusal.c_str());
            return kExitFailed;
        }
    }
    RemoveTemporaryFilesOnSignal();
    // This must come before PackFiles writes. It applies with --force too, and covers what the
    // signature check lets through: an NSC archive listed among the files and also named as the
    // output.
    for (const std::string& file : parsed.operands) ProtectInput(file);
    PackOptions options;
    options.sortByName = parsed.Has("sort");
    options.encodePictures = parsed.Has("encode");
    // The number of files is not checked here, so an empty list goes on to PackFiles, whose words
    // for a failure are printed as they come.
    if (!PackFiles(nsc ? PackFormat::Nsc : PackFormat::Fgf, output, parsed.operands, options, &error)) {
        std::fprintf(stderr, "morvu: %s\n", error.c_str());
        return kExitFailed;
    }
    return kExitOk;
}
