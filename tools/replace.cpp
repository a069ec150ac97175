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
#include "delivery/delivery.h"
#include "tools/tool.h"
#include "writer/writer.h"

namespace {

const char kUsage[] =
    "usage: morvu replace ARCHIVE MEMBER FILE (-o OUT | --in-place) [--palette FILE.rid]\n"
    "                     [--resize-ok] [--nearest | --dither] [--force]\n"
    "\n"
    "Writes ARCHIVE again with MEMBER (named as 'list' shows it, letter case\n"
    "ignored, or as #N, its place in the archive's table counted from 1, or\n"
    "under any name extract writes it) replaced by FILE, every other member\n"
    "byte for byte and in its order. A picture member takes a BMP or PNG\n"
    "picture and keeps its depth and its compression: an 8-bit one is written\n"
    "as indices into the palette the module gives the archive's pictures (see\n"
    "'morvu info'), or into --palette, and every colour of the picture must be\n"
    "in that palette exactly (or --nearest maps it onto it). Any other\n"
    "member takes FILE's bytes as they are. The new archive appears whole or not\n"
    "at all.\n"
    "\n"
    "Members are named by their position in the archive, so the members after\n"
    "one whose size changes get new names: each is printed as 'OLD -> NEW (#N)'.\n"
    "Their places #N stay as they were. A picture of another width or height\n"
    "than the member's is refused unless --resize-ok is given: a game may draw\n"
    "it where the old one fitted.\n"
    "\n"
    "  -o, --output OUT    write the new archive to OUT (an existing file is\n"
    "                      replaced only when it is an archive of the kind)\n"
    "      --in-place      replace ARCHIVE itself (the file a symbolic link\n"
    "                      names), keeping its permissions\n"
    "      --palette FILE  the RID palette (768 bytes) of an 8-bit picture\n"
    "      --resize-ok     accept a picture of another size than the member's\n"
    "      --nearest       an 8-bit member: a colour not in the palette becomes\n"
    "                      the nearest entry (redmean-weighted RGB distance);\n"
    "                      says how many colours and the largest error\n"
    "      --dither        as --nearest, with Floyd-Steinberg dithering\n"
    "  -f, --force         replace OUT whatever it is\n";

const OptionRule kOptions[] = {
    {"output", 'o', true}, {"in-place", 0, false}, {"palette", 0, true}, {"resize-ok", 0, false},
    {"nearest", 0, false}, {"dither", 0, false},
    {"force", 'f', false}, {"help", 'h', false},
};

// A member of the new archive, its bytes held here until it is written.
struct MemberBytes {
    std::string name;
    std::vector<uint8_t> bytes;
    bool encoded = false;
    uint32_t fgfValue = 0;
};

// The new member for a picture: the picture read, brought to the old
// member's depth (8-bit through the palette) and compression.
struct ReplaceChoices {
    bool havePalette = false;
    RidColours given{};
    std::string palettePath;
    bool resizeOk = false;
    bool nearest = false;
    bool dither = false;
};

bool EncodeLikeOld(const std::string& archive, const std::string& memberName, const AigHeader& old,
                   const std::string& picturePath, const ReplaceChoices& c, std::vector<uint8_t>* out,
                   std::string* whose, std::string* error) {
    Picture picture;
    *whose = picturePath;
    if (!ReadPictureFile(picturePath, &picture, error)) return false;
    if ((picture.width != old.width || picture.height != old.height) && !c.resizeOk) {
        *error = std::to_string(picture.width) + " x " + std::to_string(picture.height) + ", but " + memberName +
                 " is " + std::to_string(old.width) + " x " + std::to_string(old.height) +
                 "; a game may expect the old size (--resize-ok writes it anyway); nothing was written";
        return false;
    }
    const bool havePalette = c.havePalette;
    const RidColours& given = c.given;
    const std::string& palettePath = c.palettePath;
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
        if (c.nearest) {
            NearestReport report;
            if (!MapToPaletteNearest(&picture, colours, c.dither, &report, error)) return false;
            std::string text = NearestReportText(report, c.dither);
            if (!text.empty()) std::fprintf(stderr, "morvu: %s: %s\n", picturePath.c_str(), text.c_str());
        } else if (!MapToPalette(&picture, colours, error)) {
            *error += " (" + source + "; --nearest maps them onto it); nothing was written";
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
    ListedMember whole{};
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

// The renames a replace makes, printed once the archive is written: a
// member's name is its position, and every member after one that changed
// size has moved. Names are those of the archive as written (the packer's
// positions, its padding included), as 'list' shows them.
void PrintRenames(const std::vector<std::string>& oldNames, const std::vector<std::string>& newNames) {
    size_t renamed = 0, first = 0, last = 0;
    for (size_t i = 0; i < oldNames.size() && i < newNames.size(); ++i) {
        if (oldNames[i] == newNames[i]) continue;
        std::printf("%s -> %s (%s)\n", oldNames[i].c_str(), newNames[i].c_str(), IndexText(i).c_str());
        if (renamed++ == 0) first = i;
        last = i;
    }
    if (renamed == 1)
        std::printf("1 member renamed by its new position; it is still %s\n", IndexText(first).c_str());
    else if (renamed > 1)
        std::printf("%zu members renamed by their new positions; each keeps its place (%s to %s)\n", renamed,
                    IndexText(first).c_str(), IndexText(last).c_str());
}

struct OpenedArchive {
    OwnedDescriptor owner;
    uint64_t bytes = 0;
    PackFormat format = PackFormat::Nsc;
    WrittenKind kind = WrittenKind::Nsc;
};

// The archive opened as every command opens it (the same words for every
// refusal) and told apart; empty when it can be replaced into, else the
// words why not. Its members are read from the file itself.
std::string OpenForReplace(const std::string& archive, OpenedArchive* a, Archive* source) {
    std::string error = OpenArchive(archive, source);
    if (!error.empty()) return error;
    if (source->Kind() == ArchiveKind::Nsc) a->format = PackFormat::Nsc, a->kind = WrittenKind::Nsc;
    else if (source->Kind() == ArchiveKind::Fgf) a->format = PackFormat::Fgf, a->kind = WrittenKind::Fgf;
    else return "an AIG picture is 1 member, the picture itself, not an archive of members; 'morvu encode' writes a new one";
    a->owner.fd = OpenRegularFile(archive, &error, &a->bytes);
    return a->owner.fd < 0 ? "unreadable" : std::string();
}

// What one replace is asked for, its usage checked.
struct ReplaceJob {
    std::string archive, memberName, filePath, output;
    bool inPlace = false;
    ReplaceChoices choices;
};

// False, with the exit code, when the command ends here.
bool ReadJob(const ParsedArgs& parsed, ReplaceJob* job, int* exitCode) {
    if (parsed.operands.size() != 3)
        return *exitCode = UsageError("replace", parsed.operands.size() == 1
                                                     ? "give ARCHIVE, MEMBER and FILE (quote a '#N': the shell "
                                                       "takes an unquoted # for the start of a comment)"
                                                     : "give ARCHIVE, MEMBER and FILE"),
               false;
    job->archive = parsed.operands[0];
    job->memberName = parsed.operands[1];
    job->filePath = parsed.operands[2];
    job->inPlace = parsed.Has("in-place");
    job->output = job->inPlace ? job->archive : parsed.Value("output", "");
    if (job->inPlace == parsed.Has("output"))
        return *exitCode = UsageError("replace", "give one of -o OUT and --in-place"), false;
    if (job->output.empty()) return *exitCode = UsageError("replace", "empty output file name"), false;
    ReplaceChoices& choices = job->choices;
    choices.havePalette = parsed.Has("palette");
    choices.palettePath = parsed.Value("palette", "");
    choices.resizeOk = parsed.Has("resize-ok");
    choices.dither = parsed.Has("dither");
    choices.nearest = parsed.Has("nearest") || choices.dither;
    std::string error;
    if (choices.havePalette && !ReadRidFile(choices.palettePath, &choices.given, &error))
        return *exitCode = Fail(choices.palettePath, error), false;
    return true;
}

// Every record becomes a member again, in the table's order; records that
// share a position are read twice and stored twice (our choice: the table's
// entries stay one to one). Empty, else the words for the archive.
std::string ReadMembers(const OpenedArchive& opened, const std::vector<ListedMember>& members,
                        MemberTable& table, std::vector<MemberBytes>* packed,
                        std::vector<std::string>* oldNames, std::vector<std::string>* suffixes) {
    const int fd = opened.owner.fd;
    packed->resize(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const ListedMember& m = members[i];
        MemberBytes& p = (*packed)[i];
        p.name = MemberName(m);
        oldNames->push_back(table.WrittenName(i));
        suffixes->push_back(p.name.size() > 8 ? p.name.substr(8) : std::string());
        std::string error = ReadAsStored(fd, opened.bytes, m, &p.bytes);
        if (!error.empty()) return p.name + ": " + error;
        // The module does not read an FGF entry's first value, but the game
        // may: it is kept (one record per entry, in the table's order).
        if (opened.format == PackFormat::Fgf) {
            uint8_t value[4];
            if (::pread(fd, value, 4, off_t(FgfEntryOffset(i))) != 4) return "unreadable";
            p.fgfValue = LoadLe32(value);
        }
    }
    return std::string();
}

// The chosen member's new bytes: a picture encoded like the old one, anything
// else FILE as it is. Empty, else the words, for *whose.
std::string NewMemberBytes(const ReplaceJob& job, PackFormat format, const ListedMember& record,
                           const std::string& oldName, MemberBytes* replaced, std::string* whose) {
    std::string error;
    AigHeader old;
    bool oldIsPicture = ReadAigHeader(replaced->bytes.data(), replaced->bytes.size(), &old) && AigIsConverted(old);
    // A picture is what the module converts from an NSC archive, or for FGF
    // what holds a picture of a depth the tool converts.
    bool picture = format == PackFormat::Nsc ? IsDeliveredAsBmp(record) : oldIsPicture;
    std::vector<uint8_t> bytes;
    *whose = job.filePath;
    if (picture) {
        if (!EncodeLikeOld(job.archive, oldName, old, job.filePath, job.choices, &bytes, whose, &error)) return error;
        replaced->encoded = true;
    } else if (!ReadWholeFile(job.filePath, &bytes, &error)) {
        return error;
    }
    replaced->bytes.swap(bytes);
    return std::string();
}

// The new archive written, the members' bytes read whole by now.
int WriteReplaced(const ReplaceJob& job, PackFormat format, const std::vector<MemberBytes>& packed,
                  const std::vector<std::string>& oldNames, const std::vector<std::string>& suffixes) {
    RemoveTemporaryFilesOnSignal();
    // No command replaces one of its inputs, under any name; --in-place is
    // the one way to replace the archive, which is read whole by now. As for
    // any output, the file a symbolic link names is replaced, keeping its
    // permissions.
    ProtectInput(job.filePath);
    if (job.choices.havePalette) ProtectInput(job.choices.palettePath);
    if (!job.inPlace) ProtectInput(job.archive);
    std::vector<PackSource> sources;
    for (const MemberBytes& m : packed) {
        PackSource source{m.name, m.bytes.data(), m.bytes.size()};
        source.encoded = m.encoded;
        source.fgfValue = m.fgfValue;
        sources.push_back(source);
    }
    std::vector<uint32_t> positions;
    std::string error;
    if (!PackArchive(format, job.output, sources, &error, &positions)) {
        std::fprintf(stderr, "morvu: %s\n", error.c_str());
        return kExitFailed;
    }
    PrintRenames(oldNames, NamesAsWritten(job.output, positions, suffixes));
    return kExitOk;
}

}  // namespace

const CommandRow kReplaceCommand = {"replace", kUsage, kOptions, CountOf(kOptions), nullptr, 0};

int ReplaceMain(const ParsedArgs& parsed) {
    int exitCode = kExitOk;
    ReplaceJob job;
    if (!ReadJob(parsed, &job, &exitCode)) return exitCode;
    const std::string& archive = job.archive;
    OpenedArchive opened;
    MemberListing listing;
    std::string error = OpenForReplace(archive, &opened, &listing.Source());
    if (!error.empty()) return Fail(archive, error);
    if (!job.inPlace && !parsed.Has("force")) {
        std::string refusal = ReplaceRefusal(job.output, opened.kind);
        if (!refusal.empty()) return Fail(job.output, refusal);
    }

    std::vector<ListedMember> listed;
    for (size_t i = 0; i < listing.Count(); ++i) listed.push_back(listing.At(i));
    MemberTable table;
    table.Reset(std::move(listed), &listing.Source());
    size_t targetIndex = 0;
    if (!SelectMember(table, job.memberName, &targetIndex, &error)) return Fail(archive, error);

    std::vector<MemberBytes> packed;
    std::vector<std::string> oldNames, suffixes;
    error = ReadMembers(opened, table.records, table, &packed, &oldNames, &suffixes);
    if (!error.empty()) return Fail(archive, error);
    std::string whose;
    error = NewMemberBytes(job, opened.format, table.records[targetIndex], oldNames[targetIndex],
                           &packed[targetIndex], &whose);
    if (!error.empty()) return Fail(whose, error);

    // Read whole by now: closed, as Windows replaces no file that is open.
    ::close(opened.owner.fd);
    opened.owner.fd = -1;
    listing.Source().Release();
    return WriteReplaced(job, opened.format, packed, oldNames, suffixes);
}
