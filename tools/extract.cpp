// morvu extract: writes members of one archive into a folder, as the module
// delivers them, as PNG, or exactly as stored.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "tools/tool.h"

namespace {

const char kUsage[] =
    "usage: morvu extract ARCHIVE [MEMBER...] [-o DIR] [--png | --raw] [--force] [-q] [-v]\n"
    "\n"
    "Writes the members named (letter case does not matter), or all of them,\n"
    "into DIR, each under its member name, as the module delivers it: pictures\n"
    "of NSC archives and AIG files as BMP files, everything else as stored.\n"
    "\n"
    "  -o, --output DIR  the folder to write to (default: the archive's name\n"
    "                    without its extension, in the current folder)\n"
    "      --png         write pictures as PNG (.PNG in place of .BMP)\n"
    "      --raw         write every member exactly as stored in the archive;\n"
    "                    pictures stay AIG data (.AIG in place of .BMP)\n"
    "  -f, --force       overwrite files that exist already\n"
    "  -q, --quiet       no progress line and no summary\n"
    "  -v, --verbose     print the path of each file written\n";

const OptionRule kOptions[] = {
    {"output", 'o', true}, {"png", 0, false},     {"raw", 0, false},  {"force", 'f', false},
    {"quiet", 'q', false}, {"verbose", 'v', false}, {"help", 'h', false},
};

// A progress line is worth its noise only past a handful of members.
constexpr size_t kFewMembers = 5;

std::string ArchiveFileName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "cg.nsc" gives "cg". A name without an extension would give the archive's
// own name, so it gets ".out" added instead (our choice: predictable, and it
// never names the archive itself).
std::string DefaultOutputDir(const std::string& archive) {
    std::string base = ArchiveFileName(archive);
    size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return base + ".out";
    return base.substr(0, dot);
}

struct Job {
    std::string archive;
    std::string dir;
    bool png = false;
    bool raw = false;
    bool force = false;
    bool verbose = false;
    int archiveFd = -1;   // --raw reads the archive itself
    uint64_t archiveBytes = 0;
};

// The stored size comes from the archive's table: NSC offsets need not
// ascend, so a member's size may wrap to almost 4 GiB. It is held against the
// file's size before anything is allocated for it.
std::string ReadAsStored(const Job& job, const MemberRecord& m, std::vector<uint8_t>* out) {
    if (m.position > job.archiveBytes || m.storedSize > job.archiveBytes - m.position)
        return "its stored size runs past the end of the archive";
    out->resize(m.storedSize);
    size_t done = 0;
    while (done < out->size()) {
        ssize_t n = ::pread(job.archiveFd, out->data() + done, out->size() - done,
                            off_t(m.position) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "unreadable (the archive ends before the member)";
        done += size_t(n);
    }
    return std::string();
}

// Writes one member; empty on success, else the words for the error. Adds the
// bytes written to *written.
std::string ExtractOne(const Job& job, const MemberRecord& m, const std::string& outName,
                       std::vector<uint8_t>* scratch, uint64_t* written) {
    bool picture = IsDeliveredAsBmp(m);
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    ModuleBlock block;
    if (job.raw) {
        std::string problem = ReadAsStored(job, m, scratch);
        if (!problem.empty()) return problem;
        data = scratch->data();
        bytes = scratch->size();
    } else if (m.unpackedSize == 0) {
        // The module cannot hand over a block of zero bytes and reports that as
        // a lack of memory; the member is known to be empty, so an empty file
        // is what it delivers (our choice).
    } else {
        Result r = Result(GetFile(job.archive.c_str(), int32_t(m.position), block.Receive(),
                                  FlagMemoryOutput, nullptr, 0));
        if (r != ResultOk) return MemberResultText(r, picture);
        data = block.Data();
        if (!data) return "out of memory";
        bytes = block.Bytes();
        if (job.png && picture) {
            std::string problem = BmpToPng(data, bytes, scratch);
            if (!problem.empty()) return "cannot write as PNG: " + problem;
            data = scratch->data();
            bytes = scratch->size();
        }
    }
    std::string problem;
    if (!WriteFileAtomically(job.dir + "/" + outName, data, bytes,
                             job.force ? OnExisting::Replace : OnExisting::Keep, &problem))
        return problem;
    *written += bytes;
    if (job.verbose) std::printf("%s/%s\n", job.dir.c_str(), outName.c_str());
    return std::string();
}

// Looks up each named member the way the host does, ignoring letter case.
// Members not found are reported and counted here.
std::vector<MemberRecord> FindNamed(const Job& job, const std::vector<std::string>& names,
                                    size_t* failed, std::string* archiveProblem) {
    std::vector<MemberRecord> found;
    for (const std::string& name : names) {
        MemberRecord record;
        Result r = Result(GetFileInfo(job.archive.c_str(), 0, name.c_str(), FlagIgnoreCase, &record));
        if (r == ResultOk) {
            found.push_back(record);
            continue;
        }
        if (r != ResultBadFormat) {
            *archiveProblem = ArchiveProblem(job.archive, r);
            return {};
        }
        std::fprintf(stderr, "morvu: %s: %s: not in the archive\n", job.archive.c_str(), name.c_str());
        ++*failed;
    }
    return found;
}

// Members chosen by name, or all of them from one listing: every member is
// then fetched by position, since a lookup by name per member would walk the
// records each time. Empty when the archive itself failed (reported here).
bool ChooseMembers(const Job& job, const std::vector<std::string>& names,
                   std::vector<MemberRecord>* members, size_t* failed) {
    std::string problem;
    if (names.empty()) {
        Result r = ListMembers(job.archive, members);
        if (r != ResultOk) problem = ArchiveProblem(job.archive, r);
    } else {
        *members = FindNamed(job, names, failed, &problem);
    }
    if (problem.empty()) return true;
    std::fprintf(stderr, "morvu: %s: %s\n", job.archive.c_str(), problem.c_str());
    return false;
}

// Makes the output folder and, for --raw, opens the archive.
bool PrepareOutput(Job* job) {
    std::error_code ec;
    std::filesystem::create_directories(job->dir, ec);
    struct stat st;
    if (::stat(job->dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "morvu: %s: cannot make the output folder%s%s\n", job->dir.c_str(),
                     ec ? ": " : "", ec ? ec.message().c_str() : "");
        return false;
    }
    if (!job->raw) return true;
    job->archiveFd = ::open(job->archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (job->archiveFd >= 0 && ::fstat(job->archiveFd, &st) == 0) job->archiveBytes = uint64_t(st.st_size);
    if (job->archiveFd < 0) {
        std::fprintf(stderr, "morvu: %s: unreadable\n", job->archive.c_str());
        return false;
    }
    return true;
}

// The file name a member is written under: its own, with the extension of
// what is written for a picture.
std::string OutputName(const Job& job, const MemberRecord& m) {
    std::string name = MemberName(m);
    if (!IsDeliveredAsBmp(m)) return name;
    if (job.raw) return ReplaceBmpExtension(name, ".AIG");
    if (job.png) return ReplaceBmpExtension(name, ".PNG");
    return name;
}

struct Tally {
    size_t failed = 0;
    size_t filesWritten = 0;
    uint64_t bytesWritten = 0;
};

// Writes every member; a failing member is reported and counted, and the
// others go on.
void ExtractAll(const Job& job, const std::vector<MemberRecord>& members, Progress* progress, Tally* tally) {
    std::unordered_set<std::string> written;
    std::vector<uint8_t> scratch;
    struct stat st;
    for (const MemberRecord& m : members) {
        std::string outName = OutputName(job, m);
        std::string reason = UnsafeNameReason(outName);
        // Records that share a position share a name, and the module delivers
        // the first of them for both: one file is written for them.
        if (reason.empty() && !written.insert(outName).second) {
            progress->Step(0);
            continue;
        }
        if (reason.empty() && !job.force && ::lstat((job.dir + "/" + outName).c_str(), &st) == 0)
            reason = kAlreadyExists;
        if (reason.empty()) {
            uint64_t before = tally->bytesWritten;
            reason = ExtractOne(job, m, outName, &scratch, &tally->bytesWritten);
            if (reason.empty()) ++tally->filesWritten;
            progress->Step(tally->bytesWritten - before);
        } else {
            progress->Step(0);
        }
        if (!reason.empty()) {
            progress->Clear();
            std::fflush(stdout);
            std::fprintf(stderr, "morvu: %s: %s: %s\n", job.archive.c_str(), MemberName(m).c_str(),
                         reason.c_str());
            ++tally->failed;
        }
    }
}

}  // namespace

int ExtractMain(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    int exitCode = kExitOk;
    if (!ParseCommand("extract", args, kOptions, sizeof kOptions / sizeof kOptions[0], kUsage, &parsed,
                      &exitCode))
        return exitCode;
    if (parsed.operands.empty()) return UsageError("extract", "no archive given");
    Job job;
    job.archive = parsed.operands[0];
    job.png = parsed.Has("png");
    job.raw = parsed.Has("raw");
    job.force = parsed.Has("force");
    job.verbose = parsed.Has("verbose");
    bool quiet = parsed.Has("quiet");
    if (job.png && job.raw) return UsageError("extract", "--png and --raw exclude each other");
    job.dir = parsed.Value("output", DefaultOutputDir(job.archive));
    if (job.dir.empty()) return UsageError("extract", "empty output folder");

    std::string problem = CheckInputFile(job.archive);
    if (!problem.empty()) {
        std::fprintf(stderr, "morvu: %s: %s\n", job.archive.c_str(), problem.c_str());
        return kExitFailed;
    }
    if (!IsSupported(job.archive.c_str(), 0)) {
        std::fprintf(stderr, "morvu: %s: %s\n", job.archive.c_str(), ArchiveResultText(ResultBadFormat).c_str());
        return kExitFailed;
    }
    Tally tally;
    std::vector<MemberRecord> members;
    std::vector<std::string> names(parsed.operands.begin() + 1, parsed.operands.end());
    if (!ChooseMembers(job, names, &members, &tally.failed)) return kExitFailed;
    size_t total = members.size() + tally.failed;
    if (!PrepareOutput(&job)) return kExitFailed;
    RemoveTemporaryFilesOnSignal();

    bool terminal = ::isatty(STDERR_FILENO) == 1;
    Progress progress(terminal && !quiet && members.size() > kFewMembers, uint32_t(members.size()));
    ExtractAll(job, members, &progress, &tally);
    progress.Clear();
    if (job.archiveFd >= 0) ::close(job.archiveFd);
    std::fflush(stdout);
    if (tally.failed > 0) {
        std::fprintf(stderr, "morvu: %zu of %zu members failed\n", tally.failed, total);
        return kExitFailed;
    }
    if (terminal && !quiet)
        std::fprintf(stderr, "morvu: wrote %zu %s (%s) to %s\n", tally.filesWritten,
                     tally.filesWritten == 1 ? "file" : "files", HumanBytes(tally.bytesWritten).c_str(),
                     job.dir.c_str());
    return kExitOk;
}
