// morvu palette: a RID palette as a palette file a picture editor reads
// (GIMP .gpl, Photoshop .act, a PNG swatch), and such a file as a RID
// palette again; every round trip gives the same bytes.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "delivery/delivery.h"
#include "tools/tool.h"
#include "writer/writer.h"

namespace {

// Converts a 256-colour palette between four file kinds, with RidColours as the common form in the
// middle. PaletteMain tells both kinds by extension, reads the input into rgb, asks Refusal
// whether an existing output may be replaced, and builds the new file in memory before writing it.
// Each check and the whole conversion come before the write, so a failure in them leaves an
// existing output as it was.
const char kUsage[] =
    "usage: morvu palette IN -o OUT [--force]\n"
    "\n"
    "Writes the 256 colours of IN as OUT, each a RID palette (.rid, 768 bytes\n"
    "of red, green, blue) or a palette file for a picture editor, told by its\n"
    "extension: .gpl (GIMP, Inkscape, Krita), .act (Photoshop) or .png (a\n"
    "swatch of 16 x 16 cells, paletted with the colours in order). 'morvu\n"
    "palette GAME.RID -o game.gpl' and back with 'morvu palette game.gpl -o\n"
    "GAME.RID' gives the same bytes. A file of more than 256 colours is\n"
    "refused; one of fewer gives black for the rest, and says so. A PNG that\n"
    "is not paletted is read by the centres of its 16 x 16 cells when it is\n"
    "square, else by its distinct colours in reading order.\n"
    "\n"
    "  -o, --output OUT   the file to write; an existing one is replaced only\n"
    "                     when it is a palette file of OUT's kind\n"
    "  -f, --force        replace OUT whatever it is\n";

const OptionRule kOptions[] = {
    {"output", 'o', true},
    {"force", 'f', false},
    {"help", 'h', false},
};

// Drops the folder and the last extension: "pics/game.gpl" gives "game" and "a.b.act" gives "a.b".
// A dot in first place is part of the name, so ".gpl" stays ".gpl" instead of becoming empty.
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// Only a file of the kind written is replaced without --force: a palette
// named in the wrong place must not become one.
std::string Refusal(const std::string& path, PaletteFileKind kind) {
    // An empty result means the file may be replaced. RID and PNG use the check shared with other
    // commands; .act and .gpl are judged below.
    if (kind == PaletteFileKind::Rid) return ReplaceRefusal(path, WrittenKind::Rid);
    if (kind == PaletteFileKind::Png) return ReplaceRefusal(path, WrittenKind::Png);
    struct stat st;
    // When stat fails there is usually nothing to replace; any other trouble with the path is left
    // for the write to report.
    if (::stat(path.c_str(), &st) != 0) return std::string();
    std::vector<uint8_t> bytes;
    std::string ignored;
    // The tests run left to right, so only a regular file is read, and one that cannot be read
    // counts as foreign and is refused. An .act file has no signature, so its size decides: 768
    // bytes, or 772 with the four-byte trailer. For GIMP the length is tested before memcmp, which
    // keeps a short file from being read past its end.
    bool ours = S_ISREG(st.st_mode) && ReadFileBytes(path, &bytes, &ignored) &&
                (kind == PaletteFileKind::Act ? bytes.size() == 768 || bytes.size() == 772
                                              : bytes.size() >= 12 && std::memcmp(bytes.data(), "GIMP Palette", 12) == 0);
    return ours ? std::string()
                : std::string("exists and is not ") + (kind == PaletteFileKind::Act ? "an .act" : "a GIMP") +
                      " palette; --force replaces it";
}

}  // namespace

const CommandRow kPaletteCommand = {"palette", kUsage, kOptions, CountOf(kOptions), nullptr, 0};

int PaletteMain(const ParsedArgs& parsed) {
    if (parsed.operands.size() != 1) return UsageError("palette", "give one palette file to read");
    const std::string& input = parsed.operands[0];
    std::string output = parsed.Value("output", "");
    if (output.empty()) return UsageError("palette", "no output file given (-o OUT.rid|.gpl|.act|.png)");
    PaletteFileKind from = PaletteKindOf(input), to = PaletteKindOf(output);
    if (from == PaletteFileKind::Unknown)
        return UsageError("palette", input + ": name a palette file .rid, .gpl, .act or .png");
    if (to == PaletteFileKind::Unknown)
        return UsageError("palette", output + ": name the output .rid, .gpl, .act or .png");
    // Applies with --force too: the input is never its own output.
    if (SamePlace(input, output)) return UsageError("palette", "IN and OUT name the same file");

    RidColours rgb{};
    // Stays 256 for a RID input; for the other kinds ReadPaletteBytes sets how many colours the
    // file held.
    size_t colours = 256;
    std::string error;
    if (from == PaletteFileKind::Rid) {
        if (!ReadRidFile(input, &rgb, &error)) return Fail(input, error);
    } else {
        std::vector<uint8_t> bytes;
        if (!ReadFileBytes(input, &bytes, &error) ||
            !ReadPaletteBytes(from, bytes.data(), bytes.size(), &rgb, &colours, &error))
            return Fail(input, error);
    }
    // Asked after the input has been read, so a bad input is reported ahead of an output that may
    // not be replaced.
    if (!parsed.Has("force")) {
        std::string refusal = Refusal(output, to);
        if (!refusal.empty()) return Fail(output, refusal);
    }
    std::vector<uint8_t> bytes;
    // The input's base name goes along with the colours. The file's bytes are complete before the
    // output is touched.
    if (!PaletteFileBytes(to, rgb, BaseName(input), &bytes, &error)) return Fail(output, error);
    RemoveTemporaryFilesOnSignal();
    ProtectInput(input);
    // Replace is unconditional because Refusal or --force has already settled the matter.
    if (!WriteFileAtomically(output, bytes.data(), bytes.size(), OnExisting::Replace, &error)) return Fail(output, error);
    // Told only once the file is written. Counting from 0, a file of 16 colours fills entries 0 to
    // 15, and the note says 16 to 255 are black.
    if (colours < 256)
        std::fprintf(stderr, "morvu: %s: %zu %s; entries %zu to 255 are black\n", input.c_str(), colours,
                     colours == 1 ? "colour" : "colours", colours);
    return kExitOk;
}
