// morvu replace: one member of an NSC or FGF archive replaced by a picture
// (or any file), every other member kept byte for byte and in its order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/format.h"
#include "format/bytes.h"
#include "tools/palettes.h"
#include "tools/tool.h"
#include "writer/writer.h"

namespace {

const char kUsage[] =
    "usage: morvu replace ARCHIVE MEMBER FILE (-o OUT | --in-place) [--palette FILE.rid] [--force]\n"
    "\n"
    "Writes ARCHIVE again with MEMBER (named as 'list' shows it, letter case\n"
    "ignored) replaced by FILE, every other member byte for byte and in its\n"
    "order. A picture member takes a BMP or PNG picture and keeps its depth and\n"
    "its compression: an 8-bit one is written as indices into the palette the\n"
    "module gives the archive's pictures (see 'morvu info'), or into --palette,\n"
    "and every colour of the picture must be in that palette exactly. Any other\n"
    "member takes FILE's bytes as they are. The new archive appears whole or not\n"
    "at all.\n"
    "\n"
    "Members are named by their position in the archive, so the members after\n"
    "one whose size changes get new names: each is printed as 'OLD -> NEW'.\n"
    "\n"
    "  -o, --output OUT    write the new archive to OUT (an existing file is\n"
    "                      replaced only when it is an archive of the kind)\n"
    "      --in-place      replace ARCHIVE itself (the file a symbolic link\n"
    "                      names), keeping its permissions\n"
    "      --palette FILE  the RID palette (768 bytes) of an 8-bit picture\n"
    "  -f, --force         replace OUT whatever it is\n";

const OptionRule kOptions[] = {
    {"output", 'o', true}, {"in-place", 0, false}, {"palette", 0, true},
    {"force", 'f', false}, {"help", 'h', false},
};

// A member of the new archive, its bytes held here until it is written.
struct MemberBytes {
    std::string name;
    std::vector<uint8_t> bytes;
    bool encoded = false;
    uint32_t fgfValue = 0;
};

int Fail(const std::string& path, const std::string& message) {
    std::fprintf(stderr, "morvu: %s: %s\n", path.c_str(), message.c_str());
    return kExitFailed;
}

// The new member for a picture: the picture read, brought to the old
// member's depth (8-bit through the palette) and compression.
bool EncodeLikeOld(const std::string& archive, const AigHeader& old, const std::string& picturePath,
                   bool havePalette, const RidColours& given, const std::string& palettePath,
                   std::vector<uint8_t>* out, std::string* whose, std::string* error) {
    Picture picture;
    *whose = picturePath;
    if (!ReadPictureFile(picturePath, &picture, error)) return false;
    if (old.depth == 8) {
        RidColours colours = given;
        std::string source = palettePath;
        if (!havePalette) {
            PaletteChoice choice = FindArchivePalette(archive, &colours);
            if (!choice.fromFile) {
                *whose = archive;
                *error = "its 8-bit pictures get the " + choice.description +
                         "; give the game's palette with --palette FILE.rid";
                return false;
            }
            source = choice.description;
        }
        if (!MapToPalette(&picture, colours, error)) {
            *error += " (" + source + "); nothing was written";
            return false;
        }
    } else if (!ConvertDepth(&picture, 24, error)) {
        return false;
    }
    return EncodeAig(picture, old.compressed, out, error);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    int fd = OpenRegularFile(path, error);
    struct stat st;
    if (fd < 0) return false;
    if (::fstat(fd, &st) != 0) {
        *error = "unreadable";
        ::close(fd);
        return false;
    }
    MemberRecord whole{};
    whole.storedSize = uint32_t(st.st_size);
    if (uint64_t(st.st_size) > 0xFFFFFFFFu) {
        ::close(fd);
        *error = "larger than an archive member can be";
        return false;
    }
    *error = ReadAsStored(fd, uint64_t(st.st_size), whole, out);
    ::close(fd);
    return error->empty();
}

}  // namespace

int ReplaceMain(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    int exitCode = kExitOk;
    if (!ParseCommand("replace", args, kOptions, sizeof kOptions / sizeof kOptions[0], kUsage, &parsed,
                      &exitCode))
        return exitCode;
    if (parsed.operands.size() != 3) return UsageError("replace", "give ARCHIVE, MEMBER and FILE");
    const std::string& archive = parsed.operands[0];
    const std::string& memberName = parsed.operands[1];
    const std::string& filePath = parsed.operands[2];
    bool inPlace = parsed.Has("in-place");
    std::string output = inPlace ? archive : parsed.Value("output", "");
    if (inPlace == parsed.Has("output"))
        return UsageError("replace", "give one of -o OUT and --in-place");
    if (output.empty()) return UsageError("replace", "empty output file name");
    bool havePalette = parsed.Has("palette");
    std::string palettePath = parsed.Value("palette", "");
    RidColours given{};
    std::string error;
    if (havePalette && !ReadRidFile(palettePath, &given, &error)) return Fail(palettePath, error);

    error = CheckInputFile(archive);
    if (error.empty() && !IsSupported(archive.c_str(), 0)) error = UnsupportedFileText(archive);
    if (!error.empty()) return Fail(archive, error);
    OwnedDescriptor owner(OpenRegularFile(archive, &error));
    const int fd = owner.fd;
    uint8_t head[8] = {};
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head))
        return Fail(archive, "unreadable");
    PackFormat format;
    WrittenKind kind;
    if (std::memcmp(head, "NSCF", 4) == 0) format = PackFormat::Nsc, kind = WrittenKind::Nsc;
    else if (std::memcmp(head, "@FGF", 4) == 0) format = PackFormat::Fgf, kind = WrittenKind::Fgf;
    else return Fail(archive, "an AIG picture holds one picture and no members; 'morvu encode' writes a new one");
    if (!inPlace && !parsed.Has("force")) {
        std::string refusal = ReplaceRefusal(output, kind);
        if (!refusal.empty()) return Fail(output, refusal);
    }

    std::vector<MemberRecord> members;
    Result r = ListMembers(archive, &members);
    if (r != ResultOk) return Fail(archive, ArchiveProblem(archive, r));
    MemberRecord target;
    r = FindMember(archive, memberName, &target);
    if (r == ResultBadFormat) return Fail(archive, memberName + ": not in the archive");
    if (r != ResultOk) return Fail(archive, ArchiveProblem(archive, r));

    // Every record becomes a member again, in the table's order; records
    // that share a position are read twice and stored twice (our choice: the
    // table's entries stay one to one).
    std::vector<MemberBytes> packed(members.size());
    size_t targetIndex = members.size();
    for (size_t i = 0; i < members.size(); ++i) {
        const MemberRecord& m = members[i];
        packed[i].name = MemberName(m);
        error = ReadAsStored(fd, uint64_t(st.st_size), m, &packed[i].bytes);
        if (!error.empty()) return Fail(archive, packed[i].name + ": " + error);
        if (m.position == target.position && targetIndex == members.size()) targetIndex = i;
        // The module does not read an FGF entry's first value, but the game
        // may: it is kept (one record per entry, in the table's order).
        if (format == PackFormat::Fgf) {
            uint8_t value[4];
            if (::pread(fd, value, 4, off_t(12 + 12 * uint64_t(i))) != 4) return Fail(archive, "unreadable");
            packed[i].fgfValue = LoadLe32(value);
        }
    }
    MemberBytes& replaced = packed[targetIndex];
    AigHeader old;
    bool oldIsPicture = ReadAigHeader(replaced.bytes.data(), replaced.bytes.size(), &old) && AigIsConverted(old);
    // A picture is what the module converts from an NSC archive, or for FGF
    // what holds a picture of a depth the tool converts.
    bool picture = format == PackFormat::Nsc ? IsDeliveredAsBmp(members[targetIndex])
                                             : oldIsPicture;
    if (picture) {
        std::string whose;
        std::vector<uint8_t> encoded;
        if (!EncodeLikeOld(archive, old, filePath, havePalette, given, palettePath, &encoded, &whose, &error))
            return Fail(whose, error);
        replaced.bytes.swap(encoded);
        replaced.encoded = true;
    } else {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(filePath, &bytes, &error)) return Fail(filePath, error);
        replaced.bytes.swap(bytes);
    }

    // New positions follow from the sizes: the members lie one after another
    // behind the table, as the packer writes them (an empty FGF member points
    // at offset 0). Names are the position in eight hex digits and the kind's
    // extension, as the module names them.
    std::vector<std::string> oldNames, newNames;
    uint64_t at = format == PackFormat::Nsc ? 8 + 4 * uint64_t(packed.size()) : 12 + 12 * uint64_t(packed.size());
    for (size_t i = 0; i < packed.size(); ++i) {
        uint32_t position = format == PackFormat::Fgf && packed[i].bytes.empty() ? 0 : uint32_t(at);
        at += packed[i].bytes.size();
        std::string suffix = packed[i].name.size() > 8 ? packed[i].name.substr(8) : std::string();
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", position);
        oldNames.push_back(packed[i].name);
        newNames.push_back(hex + suffix);
    }
    // Read whole by now: closed, as Windows replaces no file that is open.
    ::close(owner.fd);
    owner.fd = -1;
    RemoveTemporaryFilesOnSignal();
    // No command replaces one of its inputs, under any name; --in-place is
    // the one way to replace the archive, which is read whole by now. As for
    // any output, the file a symbolic link names is replaced, keeping its
    // permissions.
    ProtectInput(filePath);
    if (havePalette) ProtectInput(palettePath);
    if (!inPlace) ProtectInput(archive);
    std::vector<PackSource> sources;
    for (const MemberBytes& m : packed) {
        PackSource source{m.name, m.bytes.data(), m.bytes.size()};
        source.encoded = m.encoded;
        source.fgfValue = m.fgfValue;
        sources.push_back(source);
    }
    if (!PackArchive(format, output, sources, &error)) {
        std::fprintf(stderr, "morvu: %s\n", error.c_str());
        return kExitFailed;
    }
    for (size_t i = 0; i < oldNames.size(); ++i)
        if (oldNames[i] != newNames[i]) std::printf("%s -> %s\n", oldNames[i].c_str(), newNames[i].c_str());
    return kExitOk;
}
