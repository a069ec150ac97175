// morvu-thumbnailer: the freedesktop thumbnailer for AIG pictures and NSC and
// FGF archives, run by file managers through morvu.thumbnailer:
//   morvu-thumbnailer -s SIZE INPUT OUTPUT.png
// It knows the file's path, so 8-bit pictures get their RID palette as the
// module finds it. An archive's thumbnail is its first picture.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "cli/args.h"
#include "delivery/delivery.h"
#include "format/format.h"
#include "output/atomic_file.h"
#include "input/input_files.h"
#include "picture/picture.h"

namespace {

const char kUsage[] =
    "usage: morvu-thumbnailer -s SIZE [--palette FILE.rid] [--max-pixels N] [--force] INPUT OUTPUT\n"
    "\n"
    "Writes a PNG thumbnail of at most SIZE x SIZE pixels of an AIG picture, or\n"
    "of the first picture in an NSC or FGF archive, to OUTPUT. Exits 1 and\n"
    "writes nothing when INPUT holds no picture that can be read. An existing\n"
    "OUTPUT is replaced only when it is empty or a PNG picture, or with -f\n"
    "(--force); never when it is INPUT. An empty OUTPUT (what file managers\n"
    "hand over) is written into; any other is replaced in one step.\n"
    "\n"
    "  -s, --size SIZE        the largest side, 1 to 4096 (default 128)\n"
    "      --palette FILE.rid colours for 8-bit pictures instead of the RID\n"
    "                         file the module finds beside INPUT\n"
    "      --max-pixels N     refuse pictures of more than N pixels (default\n"
    "                         2^28, 268435456): a small file may claim a huge\n"
    "                         picture\n"
    "  -f, --force            replace an OUTPUT that is not a PNG picture\n";

const OptionRule kOptions[] = {{"size", 's', true},      {"force", 'f', false},     {"palette", 0, true},
                               {"max-pixels", 0, true}, {"help", 'h', false}};

// What a run was asked for beyond its files.
struct Settings {
    uint32_t side = 128;
    bool force = false;
    uint64_t maxPixels = kDefaultMaxPixels;
    bool hasPalette = false;
    RidColours palette{};   // --palette's colours when hasPalette
};

constexpr uint32_t kMaxThumbnailSide = 4096;

// Says why the input gets no thumbnail; false, for the caller to return.
bool Refuse(const std::string& input, const std::string& why) {
    std::fprintf(stderr, "morvu-thumbnailer: %s: %s\n", input.c_str(), why.c_str());
    return false;
}

// Whether a member may be a picture: what the module converts (a BMP, with
// the RID colours), or stored AIG, BMP or PNG data (an FGF archive converts
// nothing), told by its first bytes so that an archive of sounds is not read
// whole for its thumbnail.
bool MayBePicture(Archive& archive, const ListedMember& m) {
    if (IsDeliveredAsBmp(m)) return true;
    std::string extension = ExtensionOfStored(archive, m);
    return extension == ".AIG" || extension == ".BMP" || extension == ".PNG";
}

// One member as a picture. Pictures of no pixels or over the limit are
// refused from their header, before the module is asked to build them.
// Empty on success, else why not.
std::string MemberPicture(Archive& source, const ListedMember& m, const Settings& s, Picture* out) {
    const std::string archive = source.Path();
    if (m.unpackedSize == 0) return "an empty member";
    uint8_t head[kMemberHeadBytes];
    size_t headBytes =
        source.ReadAt(m.position, head, m.storedSize < kMemberHeadBytes ? m.storedSize : uint32_t(kMemberHeadBytes));
    AigHeader header;
    if (ReadAigHeader(head, headBytes, &header) && header.hasSignature) {
        std::string refusal = AigHeaderRefusal(header, s.maxPixels);
        if (!refusal.empty()) return refusal;
    }
    // The first member at its position, as GetFile delivers it.
    Delivered delivered;
    Result r = FetchAsModule(source, m.position, nullptr, &delivered);
    if (r != ResultOk) return MemberResultText(r, IsDeliveredAsBmp(m));
    const uint8_t* data = delivered.data;
    std::string problem;
    if (ExtensionFromContent(data, delivered.bytes) == std::string(".AIG")) {
        if (!DecodeAigPicture(data, delivered.bytes, out, &problem, s.maxPixels)) return problem;
        ColourFromFile(out, archive, s.hasPalette ? &s.palette : nullptr);
        return std::string();
    }
    if (!ReadPicture(data, delivered.bytes, out, &problem, s.maxPixels)) return problem;
    // A picture the module converted from an AIG one came with the module's
    // colours; --palette replaces them.
    if (out->depth == 8 && s.hasPalette && IsDeliveredAsBmp(m)) out->palette = s.palette;
    if (out->width == 0 || out->height == 0) return kNoPixelsRefusal;
    return std::string();
}

// File managers (tumbler, for one) create the output themselves and read
// back the file they created: a new file renamed over that name would leave
// them reading their own empty one. So an empty regular file is written
// into; anything else is replaced in one step, so that a PNG the user named
// is never left half written.
bool WriteThumbnail(const std::string& output, const std::vector<uint8_t>& png, std::string* problem) {
    struct stat st;
    if (::lstat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
        return WriteFileAtomically(output, png.data(), png.size(), OnExisting::Replace, problem);
    OwnedDescriptor file(::open(output.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0 || ::ftruncate(file.fd, 0) != 0 || !WriteAll(file.fd, png.data(), png.size()) ||
        ::fsync(file.fd) != 0) {
        *problem = std::string("cannot be written (") + std::strerror(errno) + ")";
        // What was written of it is no picture: the file is left empty, as it came.
        if (file.fd >= 0) {
            int ignored = ::ftruncate(file.fd, 0);
            (void)ignored;
        }
        return false;
    }
    return true;
}

bool MakeThumbnail(const std::string& input, const std::string& output, const Settings& s) {
    std::string problem = CheckInputFile(input);
    if (!problem.empty()) return Refuse(input, problem);
    // Never the input itself, not even with --force ('morvu-thumbnailer -s
    // 128 CG.NSC CG.NSC', or a link to it); said first, as --force would not
    // help. A file manager names an output of its own, absent or empty;
    // arguments given the wrong way round by hand must not cost the user a
    // file.
    ProtectInput(input);
    problem = ProtectedInputReason(output);
    if (problem.empty() && !s.force) problem = ReplaceRefusal(output, WrittenKind::Png);
    if (!problem.empty()) return Refuse(output, problem);
    // Worded as every command words it: a cut-short archive is "cut short
    // or damaged", not "not an FGF, NSC or AIG file".
    Archive archive;
    problem = OpenArchive(input, &archive);
    if (!problem.empty()) return Refuse(input, problem);
    Picture picture;
    bool found = false;
    std::string firstRefusal;   // why the first picture was not taken, when none was
    ListedMember m;
    for (uint32_t i = 0; i < archive.Count(); ++i) {
        archive.Record(i, &m);
        if (!MayBePicture(archive, m)) continue;
        std::string why = MemberPicture(archive, m, s, &picture);
        if (why.empty()) {
            found = true;
            break;
        }
        if (firstRefusal.empty()) firstRefusal = archive.Count() == 1 ? why : MemberName(m) + ": " + why;
    }
    if (!found)
        return Refuse(input, firstRefusal.empty() ? "holds no picture that can be read"
                                                : "holds no picture that can be read (" + firstRefusal + ")");
    std::vector<uint8_t> png;
    if (!EncodePng(ScaleToFit(picture, s.side), &png, &problem)) return Refuse(input, problem);
    if (!WriteThumbnail(output, png, &problem)) return Refuse(output, problem);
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
    Settings settings;
    uint64_t side = settings.side;
    if (parsed.operands.size() != 2) error = "an input and an output are needed";
    else if (parsed.Whole("size", 1, kMaxThumbnailSide, "pixels", &side, &error))
        PixelLimitOption(parsed, &settings.maxPixels, &error);
    if (!error.empty()) {
        std::fprintf(stderr, "morvu-thumbnailer: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    settings.side = uint32_t(side);
    settings.force = parsed.Has("force");
    if (parsed.Has("palette")) {
        std::string rid = parsed.Value("palette", "");
        if (!ReadRidFile(rid, &settings.palette, &error)) {
            std::fprintf(stderr, "morvu-thumbnailer: %s: %s\n", rid.c_str(), error.c_str());
            return kExitFailed;
        }
        settings.hasPalette = true;
    }
    RemoveTemporaryFilesOnSignal();
    try {
        return MakeThumbnail(parsed.operands[0], parsed.operands[1], settings) ? kExitOk : kExitFailed;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "morvu-thumbnailer: %s: not enough memory\n", parsed.operands[0].c_str());
        return kExitFailed;
    }
}
