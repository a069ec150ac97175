// morvu test: every member of each archive delivered as the module delivers it and,
// for pictures, decoded; nothing is written. As 'unzip -t' or '7z t'.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "tools/salvage.h"
#include "tools/tool.h"
#include "writer/writer.h"

namespace {

const char kUsage[] =
    "usage: morvu test [-q] [--salvage] ARCHIVE...\n"
    "\n"
    "Fetches every member of each archive as 'extract' would and decodes every\n"
    "picture (AIG pictures that FGF archives store too), writing nothing. Prints\n"
    "each member that fails and a summary line per archive; exits 1 if any\n"
    "member or archive fails.\n"
    "\n"
    "The formats carry no checksum: a picture whose bytes were changed but\n"
    "still decode passes (cut-short files, damaged tables and impossible codes\n"
    "fail).\n"
    "\n"
    "  -q, --quiet   print only the failures\n"
    "      --salvage read a damaged NSC or FGF archive's table as far as it\n"
    "                goes and test every member that lies wholly inside the\n"
    "                file, naming each one left out and why\n";

const OptionRule kOptions[] = {
    {"quiet", 'q', false},
    {"salvage", 0, false},
    {"help", 'h', false},
};

// A picture the module built with a width or height of 0 comes out "whole"
// but is no picture any viewer shows: said as every desktop part says it.
std::string NoPixelsReason(const uint8_t* bmp, size_t bytes) {
    BmpView v;
    std::string ignored;
    if (ParseBmp(bmp, bytes, &v, &ignored) && (v.width == 0 || v.height == 0)) return kNoPixelsRefusal;
    return std::string();
}

// Empty when the member at index comes out whole, else why not. Fetched as
// GetFile fetches it: the first member in table order at its position.
std::string TestOne(Archive& archive, uint32_t index, std::vector<uint8_t>* block, std::vector<uint8_t>* scratch) {
    ArchiveMember m = archive.Member(index);
    bool picture = m.kind == MemberKind::Picture;
    // The module hands over no block of zero bytes; an empty member is known
    // to be empty.
    if (m.deliveredSize == 0) return std::string();
    uint32_t first = index, bytes = 0;
    Result r = FindDelivered(archive, m.position, &first, &bytes);
    if (r != ResultOk) return MemberResultText(r, picture);
    if (block->size() < bytes) block->resize(bytes);
    r = DeliverMember(archive, first, block->data(), bytes).result;
    if (r != ResultOk) return MemberResultText(r, picture);
    const uint8_t* data = block->data();
    // An AIG picture an FGF archive stores is decoded as extract --convert would.
    if (picture) return NoPixelsReason(data, bytes);
    if (ConvertStoredAig(archive, data, bytes, scratch, &r)) {
        if (r != ResultOk) return "an AIG picture stored in the archive: " + MemberResultText(r, true);
        std::string none = NoPixelsReason(scratch->data(), scratch->size());
        if (!none.empty()) return "an AIG picture stored in the archive: " + none;
    }
    return std::string();
}

}  // namespace

const CommandRow kTestCommand = {"test", kUsage, kOptions, CountOf(kOptions), nullptr, 0, "no archive given"};

int TestMain(const ParsedArgs& parsed) {
    int exitCode = kExitOk;
    bool quiet = parsed.Has("quiet");
    if (parsed.Has("salvage")) {
        for (const std::string& archive : parsed.operands)
            if (SalvageTest(archive, quiet) != kExitOk) exitCode = kExitFailed;
        return exitCode;
    }
    std::vector<uint8_t> block, scratch;
    char name[kMemberNameBytes];
    for (const std::string& archive : parsed.operands) {
        Archive source;
        std::string problem = OpenArchive(archive, &source);
        if (problem.compare(0, 10, "cut short ") == 0) problem += " (--salvage tests the members that are intact)";
        if (!problem.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "morvu: %s: %s\n", archive.c_str(), problem.c_str());
            exitCode = kExitFailed;
            continue;
        }
        size_t failed = 0, count = source.Count();
        for (uint32_t i = 0; i < count; ++i) {
            std::string reason = SharedStartProblem(source, i);
            if (reason.empty()) reason = TestOne(source, i, &block, &scratch);
            if (reason.empty()) continue;
            std::fflush(stdout);
            source.Name(i, name);
            std::fprintf(stderr, "morvu: %s: %s: %s\n", archive.c_str(), name, reason.c_str());
            ++failed;
        }
        if (failed > 0) {
            exitCode = kExitFailed;
            if (!quiet) std::printf("%s: %zu of %zu members failed\n", archive.c_str(), failed, count);
        } else if (!quiet) {
            std::printf("%s: %zu %s OK\n", archive.c_str(), count, count == 1 ? "member" : "members");
        }
    }
    return exitCode;
}
