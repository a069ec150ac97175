// morvu extract: writes members of archives into folders (or one member to
// standard output), as the module delivers them, as PNG, or exactly as stored.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "convert/convert.h"
#include "format/format.h"
#include "delivery/delivery.h"
#include "tools/salvage.h"
#include "tools/tool.h"
#include "writer/writer.h"

namespace {

const char kUsage[] =
    "usage: morvu extract ARCHIVE [MEMBER | PATTERN...] [OPTIONS]\n"
    "       morvu extract --archives ARCHIVE... [-m PATTERN]... [OPTIONS]\n"
    "       morvu extract ARCHIVE [MEMBER] --stdout [--png | --raw | --convert]\n"
    "\n"
    "Writes the members named, or all of them, into a folder, each under its\n"
    "member name, as the module delivers it: pictures of NSC archives and AIG\n"
    "files as BMP files, everything else as stored. A member is named as 'list'\n"
    "shows it, letter case ignored, or as '#N', its place in the table counted\n"
    "from 1 (quoted: the shell takes an unquoted # for a comment), or by its\n"
    "position alone, or under any name a command writes it (.PNG, .AIG, the\n"
    "extension a member without one gets); a PATTERN holds * ? or [...]\n"
    "(shell-style, letter case ignored, matching the same names), and a name or\n"
    "pattern that selects nothing is an error. Members without an extension\n"
    "get one from their first bytes (.WAV, .BMP, .AIG, .OGG, .PNG). 8-bit\n"
    "pictures take their colours from the RID file the module finds (see\n"
    "'morvu info'); a warning says when that is the grey ramp.\n"
    "\n"
    "  -o, --output DIR      the folder to write to (default: the archive's name\n"
    "                        without its extension, in the current folder)\n"
    "  -A, --archives        every operand is an archive, each extracted into a\n"
    "                        folder of its own name (inside DIR with -o); two\n"
    "                        archives of one name are refused\n"
    "  -m, --member PATTERN  with --archives: only the members PATTERN selects\n"
    "                        (may be given more than once; an error when it\n"
    "                        selects nothing in any of the archives)\n"
    "      --png             write pictures as PNG (.PNG in place of .BMP); AIG\n"
    "                        pictures stored in FGF archives are converted too\n"
    "      --convert         AIG pictures stored in FGF archives become BMP files\n"
    "      --raw             write every member exactly as stored in the archive;\n"
    "                        pictures stay AIG data (.AIG in place of .BMP)\n"
    "      --palette FILE    8-bit pictures take the colours of this RID file\n"
    "                        (768 bytes) instead of the one the module finds\n"
    "      --stdout          write the one member selected (or the one the file\n"
    "                        holds) to standard output (not to a terminal)\n"
    "  -j, --jobs N          members converted at the same time (default: the\n"
    "                        number of processors with --png, else 1); the output\n"
    "                        does not depend on it\n"
    "  -f, --force           overwrite files that exist already\n"
    "  -q, --quiet           no progress line, summary or warnings\n"
    "  -v, --verbose         print the path of each file written\n"
    "      --max-pixels N    refuse pictures of more than N pixels (default 2^28,\n"
    "                        268435456): a small member may claim a huge picture\n"
    "      --salvage         a damaged NSC or FGF archive (cut short, a table\n"
    "                        running past its end): its table read as far as it\n"
    "                        goes and every member that lies wholly inside the\n"
    "                        file written, each one left out named with why\n";

const OptionRule kOptions[] = {
    {"output", 'o', true},   {"archives", 'A', false}, {"member", 'm', true}, {"png", 0, false},
    {"convert", 0, false},   {"raw", 0, false},        {"palette", 0, true},  {"stdout", 0, false},
    {"jobs", 'j', true},     {"force", 'f', false},    {"quiet", 'q', false}, {"verbose", 'v', false},
    {"max-pixels", 0, true}, {"salvage", 0, false}, {"help", 'h', false},
};

// A progress line is worth its noise only past a handful of members.
constexpr size_t kFewMembers = 5;
// Files written at the same time are bounded by the signal clean-up's slots
// for pending temporary files; more workers than that gain nothing here.
constexpr unsigned kMaxJobs = 32;
// A second run into the same folder finds every file there: the first few
// say which, one line counts the rest (our choice of how many).
constexpr size_t kExistingShown = 10;

// The folder an archive's members go into, or why its name gives none
// (DefaultOutputFolder: a name that would leave the current folder).
std::string OutputDirFor(const std::string& archive, const std::string& output, bool severalArchives,
                         std::string* dir) {
    if (!severalArchives && !output.empty()) {
        *dir = output;
        return std::string();
    }
    std::string folder;
    std::string refusal = DefaultOutputFolder(archive, &folder);
    if (!refusal.empty()) return refusal;
    *dir = severalArchives ? JoinPath(output, folder) : folder;
    return std::string();
}

// The members chosen, by their place in the archive's table: 4 bytes each,
// their records made again when needed.
using Chosen = std::vector<uint32_t>;

bool IsPattern(const std::string& selector) {
    return selector.find_first_of("*?[") != std::string::npos;
}

struct Settings {
    bool png = false;
    bool raw = false;
    bool convert = false;   // FGF-stored AIG pictures become BMP (or PNG with png)
    bool force = false;
    bool verbose = false;
    bool quiet = false;
    bool toStdout = false;
    bool havePalette = false;
    RidColours palette{};
    unsigned jobs = 1;
    uint64_t maxPixels = kDefaultMaxPixels;
};

// One archive being extracted; shared by the workers.
struct ArchiveRun {
    std::string archive;
    std::string dir;
    // Members come from the core's archive object, byte for byte what GetFile
    // delivers, with one probe, one open file and one palette search for the
    // archive instead of one each per member. Shared by the workers: each
    // fetches with a scratch of its own, reading at its own positions in the
    // one open file, so fetches run side by side.
    Archive source;
    DeliveryOptions delivery;
    std::once_flag greyCheck;
    bool grey = false;
    std::string greyReason;   // or the RID file used
    std::string candidates;   // with -v: the warning for several .rid files
    std::atomic<bool> warnedGrey{false};
};

// One member made ready to write (its bytes and file name, as the delivery
// layer made them), or why it failed.
struct Outcome {
    std::string reason;    // empty on success
    bool exists = false;   // the reason is a file already there
    Delivered member;      // moduleColours: the archive's note on its palette comes before it
    bool written = false;  // a worker wrote it already, to writtenPath
    std::string writtenPath;
};

// The grey-ramp warning is worth saying once per archive, and only when an
// 8-bit picture actually gets the ramp; with -v, which file the colours came
// from is said the same way, with a warning when several could have been.
// Asked by the reporting thread, in the members' order, so the note goes
// before the same member whatever the number of workers.
std::string GreyWarning(ArchiveRun& run, const Settings& s) {
    if (s.havePalette || s.quiet) return std::string();
    std::call_once(run.greyCheck, [&run, &s] {
        PaletteChoice choice = FindArchivePalette(run.source);
        run.grey = !choice.fromFile;
        run.greyReason = choice.description;
        if (s.verbose) run.candidates = RidCandidatesWarning(run.archive, choice);
    });
    if ((!run.grey && !s.verbose) || run.warnedGrey.exchange(true)) return std::string();
    std::string text = run.grey ? "morvu: " + run.archive + ": warning: 8-bit pictures get the " + run.greyReason +
                                      " (--palette FILE.rid gives them colours)"
                                : "morvu: " + run.archive + ": 8-bit pictures take the colours of " + run.greyReason;
    if (!run.candidates.empty()) text += "\nmorvu: " + run.archive + ": warning: " + run.candidates;
    return text;
}

// The mode and colours the options ask for.
DeliveryOptions DeliveryFor(const Settings& s) {
    DeliveryOptions d;
    d.mode = s.raw ? DeliveryMode::Raw : s.png ? DeliveryMode::Png : s.convert ? DeliveryMode::Converted
                                                                              : DeliveryMode::AsModule;
    d.havePalette = s.havePalette;
    d.palette = s.palette;
    d.maxPixels = s.maxPixels;
    return d;
}

// A file already there fails before the member is fetched, where its name is
// known before (a name from content is known only after).
bool AlreadyThere(const ArchiveRun& run, const Settings& s, const ListedMember& m, Outcome* o) {
    if (s.force || s.toStdout || !HasExtension(MemberName(m))) return false;
    std::string path = JoinPath(run.dir, NameBeforeFetch(m, run.delivery.mode));
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    o->reason = path + " " + kAlreadyExists;
    o->exists = true;
    return true;
}

// Fetches and converts one member with the calling thread's scratch;
// nothing is written here. Runs on any worker.
void PrepareOne(ArchiveRun& run, FetchScratch& scratch, const Settings& s, const ListedMember& m, Outcome* o) {
    o->reason = UnsafeNameReason(MemberName(m));
    if (!o->reason.empty() || AlreadyThere(run, s, m, o)) return;
    o->reason = DeliverInMode(run.source, m, run.delivery, scratch, &o->member);
    if (o->member.pngFailed) o->reason = "cannot write as PNG: " + o->reason;
}

// Writes a prepared member. Every temporary file is known to the signal
// clean-up whichever thread writes it, and only the main thread takes the
// signals. Returns the path written ("" for standard output) or sets
// o->reason.
std::string WriteOne(const ArchiveRun& run, const Settings& s, Outcome* o) {
    if (s.toStdout) {
        if (!WriteAll(STDOUT_FILENO, o->member.data, o->member.bytes))
            o->reason = std::string("cannot write to standard output (") + std::strerror(errno) + ")";
        return std::string();
    }
    std::string problem;
    std::string path = JoinPath(run.dir, o->member.name);
    if (!WriteFileAtomically(path, o->member.data, o->member.bytes, s.force ? OnExisting::ReplaceName : OnExisting::Keep,
                             &problem)) {
        o->exists = problem == kAlreadyExists;
        o->reason = o->exists ? path + " " + problem : problem;
        return std::string();
    }
    return path;
}

// An archive's members for selection, made only as far as a selector needs:
// a name or a place "#N" costs one lookup in the open archive, and only
// patterns and names that need every alias copy the listing, once.
class SelectionSource {
public:
    explicit SelectionSource(Archive& a) : archive(a) {}

    // The listing copied, with the archive open for first bytes.
    MemberTable* Table() {
        if (!listed) {
            std::vector<ListedMember> listing(archive.Count());
            for (uint32_t i = 0; i < archive.Count(); ++i) archive.Record(i, &listing[i]);
            table.Reset(std::move(listing), &archive);
            listed = true;
        }
        return &table;
    }

    // One name or "#N": true with the member's place in the table, else
    // false with the words for the user in *words.
    bool Find(const std::string& selector, uint32_t* index, std::string* words) {
        uint64_t number = 0;
        ListedMember record;
        if (ParseIndexSelector(selector, &number)) {
            if (number >= 1 && number <= archive.Count()) {
                *index = uint32_t(number - 1);
                return true;
            }
        } else if (FindMember(archive, selector, &record, index) == ResultOk) {
            return true;
        }
        size_t place = 0;
        if (!SelectMember(*Table(), selector, &place, words)) return false;
        *index = uint32_t(place);   // the table is the archive's, in its order
        return true;
    }

private:
    Archive& archive;
    MemberTable table;
    bool listed = false;
};

// The members the selectors choose, in the order given (a pattern's in the
// archive's order), each once. A name selects as SelectMember has it (the
// module's name, "#N", the position alone, a name a command writes); patterns
// match the same names. What selects nothing is reported and counted here;
// with several archives it is only marked in selectedSomewhere, for the
// caller to report once at the end for what selected nothing in any of them.
Chosen Select(Archive& source, const std::vector<std::string>& selectors, size_t* failed,
              std::vector<char>* selectedSomewhere) {
    const std::string archive = source.Path();
    Chosen chosen;
    // Records that share a position share a name, and the module delivers
    // the first of them for both: they are one member here, marked at the
    // first one (a byte a member, where a set of positions took dozens), and
    // one of other sizes is one that cannot be delivered.
    std::vector<char> seen(source.Count(), 0);
    auto take = [&](uint32_t index) {
        uint32_t first = index;
        source.FindByPosition(source.Member(index).position, &first);
        if (!seen[first]) {
            seen[first] = 1;
            chosen.push_back(index);
        }
    };
    char name[kMemberNameBytes];
    auto takeListed = [&](uint32_t index) {
        std::string reason = SharedStartProblem(source, index);
        if (reason.empty()) return take(index);
        source.Name(index, name);
        std::fprintf(stderr, "morvu: %s: %s: %s\n", archive.c_str(), name, reason.c_str());
        ++*failed;
    };
    SelectionSource selection(source);
    if (selectors.empty()) {
        chosen.reserve(source.Count());
        for (uint32_t i = 0; i < source.Count(); ++i) takeListed(i);
        return chosen;
    }
    // 'morvu extract *.NSC' names the second archive as a member of the first.
    bool namedAnArchive = false;
    for (size_t j = 0; j < selectors.size(); ++j) {
        const std::string& selector = selectors[j];
        bool any = false;
        std::string words;
        if (IsPattern(selector)) {
            MemberTable* table = selection.Table();
            for (size_t i = 0; i < table->Count(); ++i)
                if (PatternSelects(*table, i, selector)) any = true, takeListed(uint32_t(i));
            words = "no member matches '" + selector + "'";
        } else {
            uint32_t index = 0;
            if (selection.Find(selector, &index, &words)) any = true, take(index);
        }
        if (any && selectedSomewhere) (*selectedSomewhere)[j] = 1;
        if (any || selectedSomewhere) continue;
        std::fprintf(stderr, "morvu: %s: %s\n", archive.c_str(), words.c_str());
        ++*failed;
        if (!IsPattern(selector) && CheckInputFile(selector).empty() && ProbeArchive(selector.c_str()).format)
            namedAnArchive = true;
    }
    if (namedAnArchive)
        std::fprintf(stderr,
                     "morvu: the names after an archive are its members; with --archives every operand is an "
                     "archive, each extracted into a folder of its own\n");
    return chosen;
}

// Checks the archive, selects its members and makes the output folder. False,
// with the problem printed, when the archive fails as a whole.
bool Prepare(ArchiveRun& run, const Settings& s, const std::vector<std::string>& selectors,
             Chosen* members, size_t* failed, std::vector<char>* selectedSomewhere) {
    std::string problem = OpenArchive(run.archive, &run.source);
    if (problem.empty()) *members = Select(run.source, selectors, failed, selectedSomewhere);
    // --salvage takes one archive at a time.
    if (!selectedSomewhere && problem.compare(0, 10, "cut short ") == 0)
        problem += " (--salvage writes the members that are intact)";
    if (!problem.empty()) {
        std::fprintf(stderr, "morvu: %s: %s\n", run.archive.c_str(), problem.c_str());
        return false;
    }
    struct stat st;
    // Names that select nothing leave nothing behind, not even the folder.
    bool nothingSelected = members->empty() && !selectors.empty();
    if (!s.toStdout && !nothingSelected) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::u8path(run.dir), ec);   // names are UTF-8
        if (::stat(run.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            // 'extract CG.NSC.BAK' makes the folder CG.NSC, where the archive
            // itself usually lies.
            bool fileInTheWay = ::stat(run.dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
            std::fprintf(stderr, "morvu: %s: cannot make the output folder%s%s%s\n", run.dir.c_str(),
                         ec && !fileInTheWay ? ": " : "", ec && !fileInTheWay ? ec.message().c_str() : "",
                         fileInTheWay ? ": a file of that name is in the way (-o DIR names another folder)" : "");
            return false;
        }
    }
    run.delivery = DeliveryFor(s);
    ProtectInput(run.archive);
    return true;
}

struct Totals {
    size_t failed = 0;
    // Names and patterns that selected nothing: said where they are met, and
    // not members that failed ("no member matches 'cg*'" is the whole story).
    size_t unselected = 0;
    size_t existingShown = 0;
    size_t existingUnshown = 0;
    size_t selected = 0;
    size_t filesWritten = 0;
    uint64_t bytesWritten = 0;
};

// Whether every member goes to a file of its own whatever order the files
// are made in. A member's file is its name, or its name with an extension
// from content or in place of ".BMP", so the part before the first dot
// stays; when no two members share that part, letter case ignored as some
// file systems ignore it, no member can take a name an earlier one would
// have had first.
// The stems are compared by a 64-bit hash, 8 bytes a member: two that
// collide only keep the writing on the main thread.
bool NamesAreDistinct(const Archive& archive, const Chosen& members) {
    std::vector<uint64_t> stems;
    stems.reserve(members.size());
    char name[kMemberNameBytes];
    for (uint32_t index : members) {
        archive.Name(index, name);
        uint64_t hash = 14695981039346656037u;   // FNV-1a over the stem, upper-cased
        for (const char* c = name; *c && *c != '.'; ++c)
            hash = (hash ^ uint8_t(std::toupper(static_cast<unsigned char>(*c)))) * 1099511628211u;
        stems.push_back(hash);
    }
    std::sort(stems.begin(), stems.end());
    return std::adjacent_find(stems.begin(), stems.end()) == stems.end();
}

// Members go to the workers in runs of consecutive members, each a hand-over
// between threads: one per member costs more than a tiny member's work
// (measured: 13 futex calls a member, and four workers slower than one on
// 10,000 members of a few hundred bytes). A run ends past 64 KiB of output or
// at 64 members (our measure), so big pictures still spread one by one.
std::vector<size_t> RunStarts(const Archive& archive, const Chosen& members) {
    constexpr uint64_t kRunBytes = 64 * 1024;
    constexpr size_t kRunMembers = 64;
    std::vector<size_t> starts;
    uint64_t bytes = kRunBytes;
    size_t inRun = kRunMembers;
    for (size_t i = 0; i < members.size(); ++i) {
        if (bytes >= kRunBytes || inRun >= kRunMembers) {
            starts.push_back(i);
            bytes = 0;
            inRun = 0;
        }
        bytes += archive.Member(members[i]).deliveredSize;
        ++inRun;
    }
    starts.push_back(members.size());
    return starts;
}

// Runs of members on their way from the workers that prepare them to the
// thread that reports them in the members' order. Outcomes exist for the
// runs between the one being taken and the one being reported, never for
// every member at once.
struct Pipeline {
    Pipeline(ArchiveRun& r, const Settings& settings, const Chosen& chosen)
        : run(r), s(settings), members(chosen), starts(RunStarts(r.source, chosen)), runCount(starts.size() - 1),
          outcomes(runCount), ready(runCount, 0) {}

    ArchiveRun& run;
    const Settings& s;
    const Chosen& members;
    const std::vector<size_t> starts;
    const size_t runCount;
    std::vector<std::unique_ptr<Outcome[]>> outcomes;
    std::vector<char> ready;
    std::mutex lock;
    std::condition_variable changed;
    size_t runsReported = 0;
    size_t nextRun = 0;
    size_t window = 0;
    bool workersWrite = false;

    void Prepare(FetchScratch& scratch, size_t r) {
        outcomes[r].reset(new Outcome[starts[r + 1] - starts[r]]);
        ListedMember m;
        for (size_t i = starts[r]; i < starts[r + 1]; ++i) {
            run.source.Record(members[i], &m);
            PrepareOne(run, scratch, s, m, &outcomes[r][i - starts[r]]);
        }
    }

    // A worker: takes the next run while it is within the window ahead of
    // the reporting, prepares it, and writes it too when names cannot meet.
    void Work() {
        FetchScratch own;
        for (;;) {
            size_t r;
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return nextRun >= runCount || nextRun < runsReported + window; });
                if (nextRun >= runCount) return;
                r = nextRun++;
            }
            Prepare(own, r);
            for (size_t i = starts[r]; i < starts[r + 1]; ++i) {
                Outcome& o = outcomes[r][i - starts[r]];
                if (!workersWrite || !o.reason.empty()) continue;
                o.writtenPath = WriteOne(run, s, &o);
                o.written = true;
                o.member.fetched.reset();
                std::vector<uint8_t>().swap(o.member.owned);
            }
            {
                std::lock_guard<std::mutex> guard(lock);
                ready[r] = 1;
            }
            changed.notify_all();
        }
    }

    void WaitFor(size_t r) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return ready[r] != 0; });
    }

    void Reported(size_t r) {
        {
            std::lock_guard<std::mutex> guard(lock);
            runsReported = r + 1;
        }
        changed.notify_all();
    }
};

// Up to workers threads running the pipeline; none when the system starts
// none, and this thread then does the work alone. Workers never take the
// signals that end the process: the handler then runs on this thread, and
// removes every temporary file still being written, whichever thread writes
// it.
std::vector<std::thread> StartWorkers(Pipeline& pipeline, unsigned workers) {
    std::vector<std::thread> threads;
    sigset_t ending, saved;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, &saved);
    // A worker the system cannot start is one fewer.
    try {
        for (unsigned t = 0; t < workers; ++t) threads.emplace_back([&pipeline] { pipeline.Work(); });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return threads;
}

// Writes a prepared member unless a worker did, and says what came of it.
void ReportOne(ArchiveRun& run, const Settings& s, uint32_t index, Outcome& o, Progress& progress, Totals* totals) {
    std::string path = o.writtenPath;
    if (o.reason.empty() && !o.written) path = WriteOne(run, s, &o);
    progress.Step(o.reason.empty() ? o.member.bytes : 0);
    std::string warning = o.member.moduleColours ? GreyWarning(run, s) : std::string();
    if (!warning.empty() || !o.reason.empty()) {
        progress.Clear();
        std::fflush(stdout);
    }
    if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    if (o.reason.empty()) {
        if (!path.empty()) {
            ++totals->filesWritten;
            if (s.verbose) std::printf("%s\n", path.c_str());
        }
        totals->bytesWritten += o.member.bytes;
        return;
    }
    char name[kMemberNameBytes];
    if (!o.exists || totals->existingShown++ < kExistingShown)
        std::fprintf(stderr, "morvu: %s: %s: %s\n", run.archive.c_str(), (run.source.Name(index, name), name),
                     o.reason.c_str());
    else
        ++totals->existingUnshown;
    ++totals->failed;
}

// Prepares members on up to s.jobs workers (no more than there are runs of
// members to give them), a bounded window ahead of the main thread, which
// reports them in the members' order; the workers write the files
// themselves when the names cannot meet, else the main thread writes them in
// order. The files, the output and the messages are those of one worker.
void ExtractMembers(ArchiveRun& run, const Settings& s, const Chosen& members, Progress& progress,
                    Totals* totals) {
    Pipeline pipeline(run, s, members);
    unsigned workers = unsigned(std::min<size_t>(s.jobs, pipeline.runCount));
    bool parallel = workers > 1;
    pipeline.workersWrite = parallel && !s.toStdout && NamesAreDistinct(run.source, members);
    pipeline.window = size_t(workers) * 2;
    std::vector<std::thread> threads;
    if (parallel) threads = StartWorkers(pipeline, workers);
    parallel = !threads.empty();
    FetchScratch mine;
    for (size_t r = 0; r < pipeline.runCount; ++r) {
        if (parallel) pipeline.WaitFor(r);
        else pipeline.Prepare(mine, r);
        for (size_t i = pipeline.starts[r]; i < pipeline.starts[r + 1]; ++i) {
            Outcome& o = pipeline.outcomes[r][i - pipeline.starts[r]];
            ReportOne(run, s, members[i], o, progress, totals);
            o = Outcome();   // its memory is not needed any more
        }
        pipeline.outcomes[r].reset();
        if (parallel) pipeline.Reported(r);
    }
    for (std::thread& t : threads) t.join();
}

// --salvage: one archive, every member that can be saved, none chosen by
// name (the names of a damaged table are what is in doubt).
int ExtractSalvaged(const ParsedArgs& parsed, const Settings& s, const std::vector<std::string>& archives,
                    const std::vector<std::string>& selectors, const std::string& output) {
    if (parsed.Has("archives") || archives.size() != 1 || !selectors.empty())
        return UsageError("extract", "--salvage takes one archive and writes every member it can");
    if (s.toStdout || s.convert)
        return UsageError("extract", std::string("--salvage and --") + (s.toStdout ? "stdout" : "convert") +
                                         " exclude each other");
    std::string dir;
    std::string refusal = OutputDirFor(archives[0], output, false, &dir);
    if (!refusal.empty()) return UsageError("extract", refusal);
    SalvageOptions o;
    o.raw = s.raw;
    o.png = s.png;
    o.force = s.force;
    o.verbose = s.verbose;
    o.quiet = s.quiet;
    o.havePalette = s.havePalette;
    o.palette = s.palette;
    o.maxPixels = s.maxPixels;
    return SalvageExtract(archives[0], dir, o);
}

unsigned ProcessorCount() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

// What one extract is asked for.
struct ExtractJob {
    Settings s;
    std::string output;
    bool severalArchives = false;
    std::vector<std::string> archives, selectors;
};

// The settings from the command line, in the order they have always been
// checked. False, with the exit code, when the command ends here.
bool ReadSettings(const ParsedArgs& parsed, ExtractJob* job, int* exitCode) {
    auto usage = [&](const std::string& message) { return *exitCode = UsageError("extract", message), false; };
    Settings& s = job->s;
    s.png = parsed.Has("png");
    s.raw = parsed.Has("raw");
    s.convert = parsed.Has("convert");
    s.force = parsed.Has("force");
    s.verbose = parsed.Has("verbose");
    s.quiet = parsed.Has("quiet");
    s.toStdout = parsed.Has("stdout");
    job->severalArchives = parsed.Has("archives");
    std::string problem;
    if (!parsed.CheckExclusions(&problem)) return usage(problem);
    // The module fetches one member at a time, so more workers pay only
    // where the tool itself converts: PNG encoding (measured: 200 pictures
    // of 640 x 480 take a fifth of the time on 8 workers as PNG, but half as
    // long again on 15 workers as BMP). Our choice of default follows.
    uint64_t jobs = s.png ? ProcessorCount() : 1;
    if (!parsed.Whole("jobs", 1, UINT64_MAX, nullptr, &jobs, &problem)) return usage(problem);
    s.jobs = unsigned(std::min<uint64_t>(jobs, kMaxJobs));
    if (!PixelLimitOption(parsed, &s.maxPixels, &problem)) return usage(problem);
    job->output = parsed.Value("output", "");
    if (parsed.Has("output") && job->output.empty()) return usage("empty output folder");
    if (job->output == "-") return usage("'-o -' is no folder; --stdout writes one member to standard output");
    return true;
}

// Archives of one name from different folders (or one given twice) would
// share a folder, the second's members mixed with or written over the
// first's. Empty, else the usage error.
std::string SharedFolderProblem(const std::vector<std::string>& archives, const std::string& output) {
    std::map<std::string, const std::string*> archiveByDir;
    for (const std::string& archive : archives) {
        std::string dir;
        std::string refusal = OutputDirFor(archive, output, true, &dir);
        if (!refusal.empty()) return archive + ": " + refusal;
        auto placed = archiveByDir.emplace(dir, &archive);
        if (!placed.second)
            return *placed.first->second + " and " + archive + " would both be extracted into " + dir +
                   "; extract them one at a time, each with its own -o";
    }
    return std::string();
}

// The archives and the members named in them; then what --stdout and
// --archives demand, and --palette's colours. False, with the exit code,
// when the command ends here.
bool ChooseArchives(const ParsedArgs& parsed, ExtractJob* job, int* exitCode) {
    auto usage = [&](const std::string& message) { return *exitCode = UsageError("extract", message), false; };
    if (job->severalArchives) {
        job->archives = parsed.operands;
        job->selectors = parsed.Values("member");
    } else {
        if (parsed.Has("member")) return usage("--member goes with --archives; name members after the archive");
        job->archives.push_back(parsed.operands[0]);
        job->selectors.assign(parsed.operands.begin() + 1, parsed.operands.end());
    }
    if (job->s.toStdout) {
        if (job->severalArchives) return usage("--stdout takes one archive");
        if (parsed.Has("output")) return usage("--stdout and --output exclude each other");
        if (::isatty(STDOUT_FILENO) == 1) return usage("standard output is a terminal; redirect it to a file or a pipe");
        if (StandardOutputWasClosed()) {
            std::fprintf(stderr, "morvu: standard output is closed\n");
            return *exitCode = kExitFailed, false;
        }
    }
    std::string problem = job->severalArchives ? SharedFolderProblem(job->archives, job->output) : std::string();
    if (!problem.empty()) return usage(problem);
    if (!parsed.Has("palette")) return true;
    std::string palettePath = parsed.Value("palette", "");
    if (!ReadRidFile(palettePath, &job->s.palette, &problem)) return *exitCode = Fail(palettePath, problem), false;
    job->s.havePalette = true;
    ProtectInput(palettePath);
    return true;
}

// What the archives' runs add up to.
struct ExtractTally {
    Totals totals;
    size_t archivesFailed = 0;
    std::string lastDir;
    std::vector<char> selectedSomewhere;
    bool terminal = false;
};

// One archive extracted. -1 to go on with the next, else the command's exit
// code (a usage error that only the archive's members could show).
int ExtractArchive(const ExtractJob& job, const std::string& archive, ExtractTally* t) {
    const Settings& s = job.s;
    Totals& totals = t->totals;
    ArchiveRun run;
    run.archive = archive;
    if (!s.toStdout) {
        std::string refusal = OutputDirFor(archive, job.output, job.severalArchives, &run.dir);
        if (!refusal.empty()) return UsageError("extract", refusal);
    }
    t->lastDir = run.dir;
    Chosen members;
    size_t unselectedBefore = totals.unselected;
    if (!Prepare(run, s, job.selectors, &members, &totals.unselected,
                 job.severalArchives ? &t->selectedSomewhere : nullptr)) {
        ++t->archivesFailed;
        return -1;
    }
    totals.selected += members.size();
    // A file of one member (every AIG picture) needs no name to say which.
    size_t selected = members.size() + (totals.unselected - unselectedBefore);
    if (s.toStdout && selected != 1) {
        if (job.selectors.empty())
            return UsageError("extract", "--stdout needs the one member to write; " + run.archive + " holds " +
                                             std::to_string(selected) + " members");
        return UsageError("extract", "--stdout writes one member; " + std::to_string(selected) + " are selected");
    }
    if (s.toStdout) {
        std::string refusal = ProtectedDescriptorReason(STDOUT_FILENO);
        if (!refusal.empty()) {
            std::fprintf(stderr, "morvu: standard output %s\n", refusal.c_str());
            return kExitFailed;
        }
    }
    Progress progress(t->terminal && !s.quiet && !s.toStdout && members.size() > kFewMembers,
                      uint32_t(members.size()));
    ExtractMembers(run, s, members, progress, &totals);
    progress.Clear();
    return -1;
}

// The names that selected nothing in any archive, the counts of what failed
// and, on a terminal, what was written; the command's exit code.
int Summarize(const ExtractJob& job, ExtractTally* t) {
    Totals& totals = t->totals;
    const std::vector<std::string>& archives = job.archives;
    if (job.severalArchives && t->archivesFailed < archives.size()) {
        for (size_t j = 0; j < job.selectors.size(); ++j) {
            if (t->selectedSomewhere[j]) continue;
            size_t read = archives.size() - t->archivesFailed;
            std::string where = read == 1 ? "the archive" : "the " + std::to_string(read) + " archives";
            std::fprintf(stderr, "morvu: no member of %s %s '%s'\n", where.c_str(),
                         IsPattern(job.selectors[j]) ? "matches" : "is named", job.selectors[j].c_str());
            ++totals.unselected;
        }
    }
    std::fflush(stdout);
    if (totals.existingUnshown > 0)
        std::fprintf(stderr, "morvu: ... and %zu more already %s\n", totals.existingUnshown,
                     totals.existingUnshown == 1 ? "exists (--force replaces it)" : "exist (--force replaces them)");
    if (totals.failed > 0 || totals.unselected > 0 || t->archivesFailed > 0) {
        if (totals.failed > 0)
            std::fprintf(stderr, "morvu: %zu of %zu members failed\n", totals.failed, totals.selected);
        if (t->archivesFailed > 0 && archives.size() > 1)
            std::fprintf(stderr, "morvu: %zu of %zu archives failed\n", t->archivesFailed, archives.size());
        return kExitFailed;
    }
    const std::string& output = job.output;
    if (t->terminal && !job.s.quiet && !job.s.toStdout)
        std::fprintf(stderr, "morvu: wrote %zu %s (%s) to %s\n", totals.filesWritten,
                     totals.filesWritten == 1 ? "file" : "files", HumanBytes(totals.bytesWritten).c_str(),
                     archives.size() == 1 ? t->lastDir.c_str() : (output.empty() ? "." : output.c_str()));
    return kExitOk;
}

}  // namespace

// In the order they are checked, after the archive: the first pair given says.
const Exclusion kExclusions[] = {
    {"png", "raw", nullptr},
    {"convert", "raw", nullptr},
    {"palette", "raw", "--palette and --raw exclude each other (raw members have no colours)"},
};

const CommandRow kExtractCommand = {"extract", kUsage, kOptions, CountOf(kOptions),
                                     kExclusions, CountOf(kExclusions), "no archive given"};

int ExtractMain(const ParsedArgs& parsed) {
    ExtractJob job;
    int exitCode = kExitOk;
    if (!ReadSettings(parsed, &job, &exitCode) || !ChooseArchives(parsed, &job, &exitCode)) return exitCode;
    RemoveTemporaryFilesOnSignal();
    if (parsed.Has("salvage")) return ExtractSalvaged(parsed, job.s, job.archives, job.selectors, job.output);
    ExtractTally tally;
    tally.terminal = ::isatty(STDERR_FILENO) == 1;
    tally.selectedSomewhere.assign(job.selectors.size(), 0);
    for (const std::string& archive : job.archives) {
        int ended = ExtractArchive(job, archive, &tally);
        if (ended >= 0) return ended;
    }
    return Summarize(job, &tally);
}
