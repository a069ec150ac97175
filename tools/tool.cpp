#include "tools/tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

// ---- Arguments --------------------------------------------------------------

bool ParsedArgs::Has(const char* longName) const {
    for (const auto& o : options)
        if (o.first == longName) return true;
    return false;
}

std::string ParsedArgs::Value(const char* longName, const std::string& fallback) const {
    std::string value = fallback;
    for (const auto& o : options)
        if (o.first == longName) value = o.second;
    return value;
}

bool ParseArgs(const std::vector<std::string>& args, const OptionRule* rules, size_t ruleCount,
               ParsedArgs* out, std::string* error) {
    *out = ParsedArgs();
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out->operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a[1] == '-') {
            std::string name = a.substr(2), value;
            size_t eq = name.find('=');
            bool hasValue = eq != std::string::npos;
            if (hasValue) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
            const OptionRule* rule = nullptr;
            for (size_t s = 0; s < ruleCount; ++s)
                if (name == rules[s].longName) rule = &rules[s];
            if (!rule) {
                *error = "unknown option '--" + name + "'";
                return false;
            }
            if (!rule->takesValue && hasValue) {
                *error = "option '--" + name + "' takes no value";
                return false;
            }
            if (rule->takesValue && !hasValue) {
                if (i + 1 >= args.size()) {
                    *error = "option '--" + name + "' needs a value";
                    return false;
                }
                value = args[++i];
            }
            out->options.emplace_back(rule->longName, value);
            continue;
        }
        // Short options cluster as with getopt: "-qv", "-fo DIR", "-oDIR".
        for (size_t k = 1; k < a.size(); ++k) {
            const OptionRule* rule = nullptr;
            for (size_t s = 0; s < ruleCount; ++s)
                if (rules[s].shortName && a[k] == rules[s].shortName) rule = &rules[s];
            if (!rule) {
                *error = std::string("unknown option '-") + a[k] + "'";
                return false;
            }
            if (!rule->takesValue) {
                out->options.emplace_back(rule->longName, "");
                continue;
            }
            std::string value = a.substr(k + 1);
            if (value.empty()) {
                if (i + 1 >= args.size()) {
                    *error = std::string("option '-") + a[k] + "' needs a value";
                    return false;
                }
                value = args[++i];
            }
            out->options.emplace_back(rule->longName, value);
            break;
        }
    }
    return true;
}

int UsageError(const char* command, const std::string& message) {
    if (command)
        std::fprintf(stderr, "morvu: %s (see 'morvu %s --help')\n", message.c_str(), command);
    else
        std::fprintf(stderr, "morvu: %s (see 'morvu --help')\n", message.c_str());
    return kExitUsage;
}

bool ParseCommand(const char* command, const std::vector<std::string>& args, const OptionRule* rules,
                  size_t ruleCount, const char* usage, ParsedArgs* parsed, int* exitCode) {
    std::string error;
    if (!ParseArgs(args, rules, ruleCount, parsed, &error)) {
        *exitCode = UsageError(command, error);
        return false;
    }
    if (parsed->Has("help")) {
        std::fputs(usage, stdout);
        *exitCode = kExitOk;
        return false;
    }
    return true;
}

// ---- The module -------------------------------------------------------------

const uint8_t* ModuleBlock::Data() {
    if (!data && handle) data = static_cast<const uint8_t*>(LockBlock(handle));
    return data;
}

void ModuleBlock::Reset() {
    if (!handle) return;
    if (data) UnlockBlock(handle);
    FreeBlock(handle);
    handle = nullptr;
    data = nullptr;
}

std::string MemberName(const MemberRecord& record) {
    return std::string(record.fileName, strnlen(record.fileName, sizeof record.fileName));
}

bool IsConvertedPicture(const MemberRecord& record) {
    std::string name = MemberName(record);
    return record.storedSize != record.unpackedSize && name.size() >= 4 &&
           name.compare(name.size() - 4, 4, ".BMP") == 0;
}

std::string CheckInputFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "no such file";
        return std::string("unreadable (") + std::strerror(errno) + ")";
    }
    if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("unreadable (") + std::strerror(errno) + ")";
    ::close(fd);
    return std::string();
}

Result ListMembers(const std::string& archive, std::vector<MemberRecord>* out) {
    out->clear();
    ModuleBlock list;
    Result result = Result(GetArchiveInfo(archive.c_str(), 0, 0, list.Receive()));
    if (result != ResultOk) return result;
    const uint8_t* bytes = list.Data();
    if (!bytes) return ResultNoMemory;
    // The list ends at the first record whose method begins with a zero byte;
    // the block's size bounds the walk whatever it holds.
    uint32_t recordCount = list.Bytes() / kMemberRecordBytes;
    for (uint32_t i = 0; i < recordCount; ++i) {
        const uint8_t* at = bytes + size_t(i) * kMemberRecordBytes;
        if (at[0] == 0) break;
        MemberRecord record;
        std::memcpy(&record, at, sizeof record);
        out->push_back(record);
    }
    return ResultOk;
}

std::string ArchiveResultText(Result result) {
    switch (result) {
    case ResultOk: return "ok";
    case ResultBadFormat: return "not an FGF, NSC or AIG file";
    case ResultReadError: return "unreadable";
    case ResultNoMemory: return "out of memory";
    case ResultNotImplemented: return "not supported by this build of the module";
    }
    return "failed with result " + std::to_string(int(result));
}

std::string ArchiveProblem(const std::string& path, Result result) {
    if (result == ResultReadError) {
        uint8_t head[13];
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        bool got = fd >= 0 && ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
        if (fd >= 0) ::close(fd);
        if (got && std::memcmp(head, "GCmpSH0\0", 8) == 0) {
            unsigned code = head[12];
            unsigned bits = code >= 0x80 ? 256 - code : code;
            if (bits != 8 && bits != 24)
                return "an AIG picture of " + std::to_string(bits) +
                       " bits per pixel, which the module does not convert";
        }
    }
    return ArchiveResultText(result);
}

std::string MemberResultText(Result result, bool picture) {
    switch (result) {
    case ResultOk: return "ok";
    case ResultBadFormat:
        return picture ? "truncated or corrupt picture data" : "not found in the archive";
    case ResultReadError: return "unreadable";
    case ResultNoMemory: return "out of memory";
    case ResultNotImplemented: return "extraction is not supported by this build of the module";
    }
    return "failed with result " + std::to_string(int(result));
}

// ---- Output files -----------------------------------------------------------

// Such a name is refused, not rewritten (our choice): a file on disk then
// always carries its member's own name, and a packer can trust it.
std::string UnsafeNameReason(const std::string& name) {
    if (name.empty()) return "empty name";
    if (name == "." || name == "..") return "name '" + name + "' is not a file name";
    for (unsigned char c : name) {
        // "\" is refused as well as "/": it separates folders on Windows, and a
        // name written there must mean the same file.
        if (c == '/' || c == '\\') return "name holds a path separator";
        if (c < 0x20 || c == 0x7F) return "name holds a control character";
    }
    return std::string();
}

std::string ReplaceBmpExtension(const std::string& name, const char* extension) {
    if (name.size() < 4) return name;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (tail != ".BMP") return name;
    return name.substr(0, name.size() - 4) + extension;
}

namespace {

// The temporary name in use, for the signal handler: a fixed buffer, since a
// handler may only read plain memory. Set before the name is created, so a
// signal at any moment finds it (unlinking a name not yet made is harmless).
char gPendingTemp[4096];
volatile sig_atomic_t gPendingSet = 0;
unsigned gTempCounter = 0;

void RemovePendingAndDie(int signalNumber) {
    if (gPendingSet) ::unlink(gPendingTemp);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

bool SetPending(const std::string& path) {
    gPendingSet = 0;
    if (path.size() >= sizeof gPendingTemp) return false;
    std::memcpy(gPendingTemp, path.c_str(), path.size() + 1);
    gPendingSet = 1;
    return true;
}

// A name no other run uses: this process's id and a count.
std::string NextTempPath(const std::string& dir) {
    return dir + "/.morvu-" + std::to_string(::getpid()) + "-" + std::to_string(++gTempCounter);
}

std::string ErrnoText(const char* what, int error) {
    return std::string(what) + " (" + std::strerror(error) + ")";
}

bool WriteAll(int fd, const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        ssize_t n = ::write(fd, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= size_t(n);
    }
    return true;
}

constexpr const char* kExists = "already exists (use --force to overwrite)";

// Gives the temporary file at temp its final name and removes the temporary
// one: link refuses an existing target, even one made a moment ago; rename
// replaces it in one step.
std::string PlaceTemp(const std::string& temp, const std::string& target, bool overwrite) {
    std::string error;
    bool renamed = false;
    if (overwrite) {
        renamed = ::rename(temp.c_str(), target.c_str()) == 0;
        if (!renamed) error = ErrnoText("cannot rename into place", errno);
    } else if (::link(temp.c_str(), target.c_str()) != 0) {
        int linkErrno = errno;
        struct stat st;
        if (linkErrno == EEXIST || ::lstat(target.c_str(), &st) == 0) {
            error = kExists;
        } else {
            // No hard links on this file system: the check above has to do.
            renamed = ::rename(temp.c_str(), target.c_str()) == 0;
            if (!renamed) error = ErrnoText("cannot rename into place", errno);
        }
    }
    if (!renamed) ::unlink(temp.c_str());
    gPendingSet = 0;
    return error;
}

// The portable way: a named temporary file in dir.
std::string WriteThroughNamedTemp(const std::string& dir, const std::string& target,
                                  const uint8_t* data, size_t bytes, bool overwrite) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = NextTempPath(dir);
        if (!SetPending(temp)) return "folder name too long";
        // 0666 less the umask, as for any new file.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            int openErrno = errno;
            gPendingSet = 0;
            return ErrnoText("cannot create a file in the folder", openErrno);
        }
    }
    if (fd < 0) {
        gPendingSet = 0;
        return "cannot create a file in the folder";
    }
    std::string error;
    if (!WriteAll(fd, data, bytes)) error = ErrnoText("cannot write", errno);
    if (::close(fd) != 0 && error.empty()) error = ErrnoText("cannot write", errno);
    if (!error.empty()) {
        ::unlink(temp.c_str());
        gPendingSet = 0;
        return error;
    }
    return PlaceTemp(temp, target, overwrite);
}

}  // namespace

void InstallInterruptCleanup() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemovePendingAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(s, &action, nullptr);
}

// No fsync: the rename or link keeps readers and interrupted runs from ever
// seeing half a file, which is the promise here; durability against a power
// cut is left to the file system, as for any file copy (our choice: syncing
// each of thousands of small files would multiply the time).
std::string WriteFileAtomically(const std::string& dir, const std::string& name,
                                const uint8_t* data, size_t bytes, bool overwrite) {
    std::string target = dir + "/" + name;
#if defined(O_TMPFILE)
    // Where the system offers it, the file is written without any name and
    // only then linked in: an interruption at any moment leaves nothing, and
    // it takes fewer system calls than a named temporary file.
    // Replacing a file takes a rename, which needs a name: that case goes the
    // named way below.
    int fd = overwrite ? -1 : ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        if (!WriteAll(fd, data, bytes)) {
            int writeErrno = errno;
            ::close(fd);
            return ErrnoText("cannot write", writeErrno);
        }
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
        int linkErrno = errno;
        ::close(fd);
        if (linked == 0) return std::string();
        if (linkErrno == EEXIST) return kExists;
        // No /proc, or links refused: the named way below still works.
    }
#endif
    return WriteThroughNamedTemp(dir, target, data, bytes, overwrite);
}

// ---- Progress ---------------------------------------------------------------

namespace {

uint64_t NowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Redrawn at most this often: a terminal is slow next to thousands of small members.
constexpr uint64_t kRedrawNs = 100 * 1000 * 1000;

}  // namespace

Progress::Progress(bool on, uint32_t totalCount) : enabled(on), total(totalCount) {}

void Progress::Step(uint64_t bytes) {
    ++done;
    bytesDone += bytes;
    if (!enabled) return;
    uint64_t now = NowNs();
    if (done != total && shown && now - lastDrawNs < kRedrawNs) return;
    lastDrawNs = now;
    Draw();
}

void Progress::Draw() {
    std::fprintf(stderr, "\r%u/%u members, %s\033[K", done, total, HumanBytes(bytesDone).c_str());
    std::fflush(stderr);
    shown = true;
}

void Progress::Clear() {
    if (!shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown = false;
}

std::string HumanBytes(uint64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024);
    else if (bytes < uint64_t(1024) * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%.2f GiB", double(bytes) / (1024.0 * 1024 * 1024));
    return text;
}

// ---- JSON -------------------------------------------------------------------

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t minimum;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) { n = 2; minimum = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; minimum = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; minimum = 0x10000; }
    else return 0;
    if (n > s.size() - i) return 0;
    uint32_t code = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        code = code << 6 | (t & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string JsonString(const std::string& bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t n = Utf8SequenceLength(bytes, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (n == 1 && c >= 0x20 && c != 0x7F) {
            out += char(c);
        } else if (n > 1) {
            out.append(bytes, i, n);
            i += n;
            continue;
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        }
        ++i;
    }
    out += '"';
    return out;
}
