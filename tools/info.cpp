// morvu info: what kind of file each is, how many members it holds, and the
// size, depth and compression of its pictures.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tool.h"

namespace {

const char kUsage[] =
    "usage: morvu info FILE...\n"
    "\n"
    "Tells for each file whether it is an FGF archive, an NSC archive or an AIG\n"
    "picture, how many members the module lists for it, and for each picture\n"
    "its width, height, bits per pixel and whether its rows are compressed.\n";

const OptionRule kOptions[] = {
    {"help", 'h', false},
};

bool ReadAt(int fd, uint32_t position, uint8_t* out, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = ::pread(fd, out + done, bytes - done, off_t(position) + off_t(done));
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The kind from the file's own signature; the module has already accepted the
// file, so the signature is one of the three.
const char* KindOf(int fd) {
    uint8_t head[8];
    if (!ReadAt(fd, 0, head, sizeof head)) return "unknown kind";
    if (std::memcmp(head, "@FGF", 4) == 0) return "FGF archive";
    if (std::memcmp(head, "NSCF", 4) == 0) return "NSC archive";
    if (std::memcmp(head, kAigSignature, sizeof kAigSignature) == 0) return "AIG picture";
    return "unknown kind";
}

bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Prints the picture lines; false when a picture header could not be read.
bool DescribeFile(const std::string& path, const std::vector<MemberRecord>& members) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "morvu: %s: unreadable\n", path.c_str());
        return false;
    }
    const char* kind = KindOf(fd);
    size_t pictures = 0, waves = 0;
    for (const MemberRecord& m : members) {
        if (IsDeliveredAsBmp(m)) ++pictures;
        else if (EndsWith(MemberName(m), ".WAV")) ++waves;
    }
    std::string line = path + ": " + kind + ", " + Plural(members.size(), "member", "members");
    if (std::strcmp(kind, "NSC archive") == 0)
        line += " (" + Plural(pictures, "picture", "pictures") + ", " + Plural(waves, "wave", "waves") +
                ", " + std::to_string(members.size() - pictures - waves) + " other)";
    else if (std::strcmp(kind, "FGF archive") == 0)
        line += ", delivered as stored";
    std::printf("%s\n", line.c_str());

    bool ok = true;
    for (const MemberRecord& m : members) {
        if (!IsDeliveredAsBmp(m)) continue;
        uint8_t h[kAigHeaderBytes];
        AigHeader header;
        if (!ReadAt(fd, m.position, h, sizeof h) || !ReadAigHeader(h, sizeof h, &header)) {
            std::fflush(stdout);
            std::fprintf(stderr, "morvu: %s: %s: picture header unreadable\n", path.c_str(),
                         MemberName(m).c_str());
            ok = false;
            continue;
        }
        std::printf("  %-12s %u x %u, %u bits, %s\n", MemberName(m).c_str(), unsigned(header.width),
                    unsigned(header.height), unsigned(header.depth),
                    header.compressed ? "compressed" : "uncompressed");
    }
    ::close(fd);
    return ok;
}

}  // namespace

int InfoMain(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    int exitCode = kExitOk;
    if (!ParseCommand("info", args, kOptions, sizeof kOptions / sizeof kOptions[0], kUsage, &parsed,
                      &exitCode))
        return exitCode;
    if (parsed.operands.empty()) return UsageError("info", "no file given");

    for (const std::string& path : parsed.operands) {
        std::string problem = CheckInputFile(path);
        std::vector<MemberRecord> members;
        if (problem.empty()) {
            Result result = ListMembers(path, &members);
            if (result != ResultOk) problem = ArchiveProblem(path, result);
        }
        if (!problem.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "morvu: %s: %s\n", path.c_str(), problem.c_str());
            exitCode = kExitFailed;
            continue;
        }
        if (!DescribeFile(path, members)) exitCode = kExitFailed;
    }
    return exitCode;
}
