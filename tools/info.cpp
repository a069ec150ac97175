// morvu info: what kind of file each is, how many members it holds, the
// size, depth and compression of its pictures, and the palette its 8-bit
// pictures get.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/format.h"
#include "delivery/delivery.h"
#include "tools/tool.h"

namespace {

const char kUsage[] =
    "usage: morvu info [--json] [-v] [--palette FILE.rid] FILE...\n"
    "\n"
    "Tells for each file whether it is an FGF archive, an NSC archive or an AIG\n"
    "picture, how many members the module lists for it, for each picture its\n"
    "width, height, bits per pixel and whether its rows are compressed, and\n"
    "which RID palette file its 8-bit pictures take their colours from (the\n"
    "first .rid file, by name and ignoring letter case, in the file's folder,\n"
    "else its parent, else the one above; else a grey ramp). AIG pictures that\n"
    "FGF archives store are listed too. Each picture is shown with its place #N\n"
    "in the archive's table, which every command takes for the member.\n"
    "\n"
    "  -v, --verbose       name the RID file always, and warn when more than one\n"
    "                      .rid file lies where the search looks\n"
    "      --json          print one JSON array with an object per file (see\n"
    "                      the README for its fields)\n"
    "      --palette FILE  name FILE as the palette, as 'extract --palette' uses it\n";

// InfoMain looks these options up by name through Has() and Value(), so a name changed here must
// change there too. Only "palette" is read with Value(), and it alone has true as its last field.
const OptionRule kOptions[] = {
    {"json", 0, false},
    {"palette", 0, true},
    {"verbose", 'v', false},
    {"help", 'h', false},
};

// Both pointers refer to string literals, so copies of a Kind need no ownership. The key is more
// than output: DescribeFile and PrintText compare it with strcmp to choose their branch, so a
// changed spelling must be changed there as well.
struct Kind {
    const char* words;   // for the text
    const char* key;     // for JSON
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new ArchiveKind. None and values without a case fall through to the "unknown" pair.
Kind KindOf(const Archive& archive) {
    switch (archive.Kind()) {
    case ArchiveKind::Fgf: return {"FGF archive", "fgf"};
    case ArchiveKind::Nsc: return {"NSC archive", "nsc"};
    case ArchiveKind::Aig: return {"AIG picture", "aig"};
    case ArchiveKind::None: break;
    }
    return {"unknown kind", "unknown"};
}

// The size test must come first: with s shorter than tail, s.size() - n would wrap round to a huge
// offset and compare() would throw. Case counts, so "A.wav" does not end with ".WAV".
bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Only exactly 1 takes the singular, so an empty archive gives "0 members".
std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the printers need of one picture, copied out of its header so that neither of them reads
// the archive again.
struct PictureInfo {
    // Zero-based place in the archive's table, not in the pictures vector.
    size_t index = 0;
    std::string name;
    uint32_t position = 0;
    unsigned width = 0, height = 0, depth = 0;
    bool compressed = false;
    bool stored = false;   // an AIG picture an FGF archive delivers as stored
};

// Filled in two steps: InfoMain sets path and error and opens the archive inside members, then
// DescribeFile fills the rest. When error is not empty the second step is left out and the other
// fields keep their defaults.
struct FileInfo {
    std::string path;
    std::string error;   // empty when described
    Kind kind{"", ""};
    MemberListing members;   // the open archive's compact members, not copied
    size_t waves = 0;
    size_t storedPictures = 0;   // FGF: AIG pictures delivered as stored
    std::vector<PictureInfo> pictures;
    bool any8 = false;
    PaletteChoice palette;
};

// Reads the headers of the pictures: members the module converts, and for
// FGF archives members whose stored bytes are AIG pictures.
bool DescribeFile(FileInfo* f, const std::string& paletteFile) {
    // The archive must already be open here. A false result means that at least one picture's
    // header could not be read; the other pictures are still described.
    Archive& archive = f->members.Source();
    f->kind = KindOf(archive);
    bool fgf = std::strcmp(f->kind.key, "fgf") == 0;
    bool ok = true;
    for (size_t i = 0; i < f->members.Count(); ++i) {
        ListedMember m = f->members.At(i);
        bool converted = IsDeliveredAsBmp(m);
        if (!converted && EndsWith(MemberName(m), ".WAV")) ++f->waves;
        // Outside FGF archives only members delivered as BMP can be pictures, so the rest are
        // passed over without reading their bytes.
        if (!converted && !fgf) continue;
        uint8_t h[kAigHeaderBytes] = {};
        AigHeader header;
        // A picture's header is read whole, also past a member shorter than
        // it, as the module classifies members.
        bool read = archive.ReadAt(m.position, h, sizeof h) == sizeof h;
        // The buffer may also hold bytes that lie after a short member, so the content test is
        // given only the member's own bytes. If the full read fell short, as it can near the end
        // of the archive, just those bytes are read again.
        size_t own = std::min<size_t>(m.storedSize, sizeof h);
        // FGF members are stored bytes whatever they hold: a wave is told
        // from its first bytes, as extract names it.
        if (fgf && (read || archive.ReadAt(m.position, h, uint32_t(own)) == own) && std::strcmp(ExtensionFromContent(h, own), ".WAV") == 0)
            ++f->waves;
        // The order of the tests matters: the buffer is parsed only after a full read, and header
        // is used further down only when aig is true.
        bool aig = read && ReadAigHeader(h, sizeof h, &header) && header.hasSignature;
        // Stored pictures count when the tool can convert them.
        if (!converted && !(aig && AigIsConverted(header))) continue;
        // Only converted members get here without a usable header, because stored ones that are
        // not AIG pictures were skipped just above.
        if (!aig) {
            // Standard output is buffered, so it is flushed first to keep the message in its place
            // when both streams go to the same terminal or file.
            std::fflush(stdout);
            std::fprintf(stderr, "morvu: %s: %s: picture header unreadable\n", f->path.c_str(),
                         MemberName(m).c_str());
            ok = false;
            continue;
        }
        PictureInfo p;
        // Skipped members leave gaps: if the members at 0 and 3 are pictures, pictures[1] has
        // index 3, which JSON shows as 4.
        p.index = i;
        p.name = MemberName(m);
        if (!converted) ++f->storedPictures;
        p.position = m.position;
        p.width = header.width;
        p.height = header.height;
        p.depth = header.depth;
        p.compressed = header.compressed;
        p.stored = !converted;
        if (p.depth == 8) f->any8 = true;
        f->pictures.push_back(p);
    }
    // A palette given by option replaces the search for every file. InfoMain has already checked
    // that it can be read, so only its name is recorded, and fromFile makes PrintJson write that
    // name instead of null.
    if (!paletteFile.empty()) {
        f->palette.fromFile = true;
        f->palette.description = paletteFile;
    } else {
        // Searched for even when no picture has 8 bits, since verbose text and the JSON fields
        // show the result regardless.
        f->palette = FindArchivePalette(archive);
    }
    return ok;
}

// Expects a file that opened and went through DescribeFile; InfoMain does not call it for one with
// an error.
void PrintText(const FileInfo& f, bool verbose) {
    size_t converted = 0;
    for (const PictureInfo& p : f.pictures)
        if (!p.stored) ++converted;
    std::string line = f.path + ": " + f.kind.words + ", ";
    // The "other" figure is what remains: 10 members with 6 pictures and 3 waves leave 1 other.
    if (std::strcmp(f.kind.key, "nsc") == 0)
        line += Plural(f.members.Count(), "member", "members") + " (" + Plural(converted, "picture", "pictures") +
                ", " + Plural(f.waves, "wave", "waves") + ", " +
                std::to_string(f.members.Count() - converted - f.waves) + " other)";
    else if (std::strcmp(f.kind.key, "fgf") == 0)
        line += Plural(f.members.Count(), "member", "members") + " (" +
                Plural(f.storedPictures, "AIG picture", "AIG pictures") + ", " + Plural(f.waves, "wave", "waves") +
                ", " + std::to_string(f.members.Count() - f.storedPictures - f.waves) + " other), delivered as stored";
    else
        line += "1 member (the picture itself)";
    std::printf("%s\n", line.c_str());
    // Starts at 1 for the "#" and adds one for each decimal digit of the count: 120 goes through
    // 120, 12 and 1, giving 4.
    int indexWidth = 1;
    for (size_t n = f.members.Count(); n > 0; n /= 10) ++indexWidth;
    for (const PictureInfo& p : f.pictures)
        std::printf("  %*s %-12s %u x %u, %u bits, %s%s\n", indexWidth, IndexText(p.index).c_str(), p.name.c_str(),
                    p.width, p.height, p.depth, p.compressed ? "compressed" : "uncompressed",
                    p.stored ? ", an AIG picture (--png or --convert converts it)" : "");
    if (f.any8 || verbose) std::printf("  palette: %s\n", f.palette.description.c_str());
}

// Writes the comma before the object rather than after it, so no trailing comma is left at the
// end. InfoMain prints the enclosing brackets.
void PrintJson(const FileInfo& f, bool first) {
    std::printf("%s\n  {\"archive\": %s, ", first ? "" : ",", JsonString(f.path).c_str());
    // A file that did not open has no kind, so its object closes after the error.
    if (!f.error.empty()) {
        std::printf("\"error\": %s}", JsonString(f.error).c_str());
        return;
    }
    // Holds either a quoted JSON string or the bare word null, so the formats below insert it
    // without quotes of their own.
    std::string palette = f.palette.fromFile ? JsonString(f.palette.description) : "null";
    std::printf("\"kind\": \"%s\", \"members\": %zu, \"palette\": %s, \"paletteText\": %s, \"pictures\": [",
                f.kind.key, f.members.Count(), palette.c_str(), JsonString(f.palette.description).c_str());
    for (size_t i = 0; i < f.pictures.size(); ++i) {
        const PictureInfo& p = f.pictures[i];
        // A picture that is not 8 bits deep gets a null palette even when the file has one. The
        // index is written counting from 1.
        std::printf("%s\n    {\"name\": %s, \"position\": %u, \"width\": %u, \"height\": %u, \"depth\": %u, "
                    "\"compressed\": %s, \"stored\": %s, \"palette\": %s, \"index\": %zu}",
                    i ? "," : "", JsonString(p.name).c_str(), p.position, p.width, p.height, p.depth,
                    p.compressed ? "true" : "false", p.stored ? "true" : "false",
                    p.depth == 8 ? palette.c_str() : "null", p.index + 1);
    }
    std::printf("%s]}", f.pictures.empty() ? "" : "\n  ");
}

}  // namespace

const CommandRow kInfoCommand = {"info", kUsage, kOptions, CountOf(kOptions), nullptr, 0, "no file given"};

int InfoMain(const ParsedArgs& parsed) {
    int exitCode = kExitOk;
    bool json = parsed.Has("json");
    bool verbose = parsed.Has("verbose");
    std::string paletteFile = parsed.Value("palette", "");
    // The palette is read once before any output, so a bad file ends the command without leaving a
    // half-written JSON array. The colours are dropped; only whether the file reads matters here.
    if (parsed.Has("palette")) {
        RidColours colours;
        std::string problem;
        if (!ReadRidFile(paletteFile, &colours, &problem)) return Fail(paletteFile, problem);
    }

    if (json) std::printf("[");
    for (size_t i = 0; i < parsed.operands.size(); ++i) {
        // Declared inside the loop so that each archive and its pictures are released before the
        // next one is opened.
        FileInfo f;
        f.path = parsed.operands[i];
        // An empty string means the archive opened, and only then may DescribeFile use it.
        f.error = OpenArchive(f.path, &f.members.Source());
        if (f.error.empty() && !DescribeFile(&f, paletteFile)) exitCode = kExitFailed;
        if (!f.error.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "morvu: %s: %s\n", f.path.c_str(), f.error.c_str());
            exitCode = kExitFailed;
        }
        // In JSON a failed file still gets its object, so the array has one entry per operand; in
        // text it appears only on standard error.
        if (json) PrintJson(f, i == 0);
        else if (f.error.empty()) PrintText(f, verbose);
        // With --palette no search took place, so there are no competing candidates to warn about.
        if (f.error.empty() && verbose && paletteFile.empty()) {
            std::string warning = RidCandidatesWarning(f.path, f.palette);
            if (!warning.empty()) {
                std::fflush(stdout);
                std::fprintf(stderr, "morvu: %s: warning: %s\n", f.path.c_str(), warning.c_str());
            }
        }
    }
    if (json) std::printf("\n]\n");
    return exitCode;
}
