// Temporary files live in the destination folder, so that putting one in
// place never crosses a file system. Where the system offers O_TMPFILE, a file
// is written without any name and linked in at the end: an interruption at
// any moment leaves nothing behind. A file that is to replace another and
// finds it there is then linked under a hidden name and renamed over it (a
// rename needs a name); only then, and where there is no O_TMPFILE, does a
// temporary name exist, and the signal clean-up knows about it until the file
// is in place or removed. Linking first costs one change of the folder for a
// new file, where a name and a rename cost two.
//
// A replaced file keeps its permission bits and stays where it was: through
// a symbolic link the file the link names is replaced, and the link stays a
// link, as an editor or a copy would leave it (writing a new file under the
// link's name would leave the file the user meant unchanged). Names an
// archive chose are another matter: a link found under such a name in the
// output folder is replaced by the file, never followed, so that extraction
// never writes outside its folder whatever stands there.
//
// A hidden name is the one thing a SIGKILL (or the OOM killer, or a power
// cut) can leave behind: no signal handler runs then. So the file behind it
// is locked (flock) by its writer from before the name exists until the name
// is gone, and every run that writes into a folder first removes the hidden
// names there whose lock it can take: their writer is gone, since the system
// drops a dead process's locks. A writer that finds its own new name locked
// or already removed takes another name, so a sweep and a writer never race
// for one file. As a second guard, a name whose process (by the id in the
// name) still runs here is left alone for a day, for a writer of an earlier
// version that took no lock.
//
// No fsync: the rename or link keeps readers and interrupted runs from ever
// seeing half a file, which is the promise here; durability against a power
// cut is left to the file system, as for any file copy (our choice: syncing
// each of thousands of small files would multiply the time).
#include "output/atomic_file.h"
#include "output/atomic_file_testing.h"

#include "input/input_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

const char kAlreadyExists[] = "already exists (use --force to overwrite)";

namespace {

// ---- The signal clean-up ----------------------------------------------------

// The temporary names in use, for the signal handler, which may only read
// plain memory and lock-free atomics. A name is armed before the file is
// created, so a signal at any moment finds it (unlinking a name not yet made
// is harmless). One slot per file being written at the same time.
constexpr int kPendingSlots = 64;
constexpr size_t kMaxPendingPath = 4096;
enum SlotState : int { kSlotFree, kSlotFilling, kSlotArmed };

struct PendingSlot {
    std::atomic<int> state{kSlotFree};
    char path[kMaxPendingPath];
};
PendingSlot gPending[kPendingSlots];
std::atomic<unsigned> gTempCounter{0};
std::atomic<bool> gNamedOnly{false};

void RemovePendingAndDie(int signalNumber) {
    for (PendingSlot& slot : gPending)
        if (slot.state.load() == kSlotArmed) ::unlink(slot.path);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// The slot now holding path, or -1 with the reason in error.
int Arm(const std::string& path, std::string* error) {
    if (path.size() >= kMaxPendingPath) {
        *error = "folder name too long";
        return -1;
    }
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = kSlotFree;
        if (!gPending[i].state.compare_exchange_strong(expected, kSlotFilling)) continue;
        std::memcpy(gPending[i].path, path.c_str(), path.size() + 1);
        gPending[i].state.store(kSlotArmed);
        return i;
    }
    *error = "too many files being written at once";
    return -1;
}

void Disarm(int* slot) {
    if (*slot >= 0) gPending[*slot].state.store(kSlotFree);
    *slot = -1;
}

// ---- Plain file operations ----------------------------------------------------

std::string ErrnoText(const char* what, int error) {
    return std::string(what) + " (" + std::strerror(error) + ")";
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file path leads to through symbolic links, which need not exist yet (a
// link may name a file still to be made). A relative link is read from the
// link's own folder, as the system reads it.
bool FollowLinks(const std::string& path, std::string* target, std::string* error) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        char text[4096];
        ssize_t n = ::readlink(at.c_str(), text, sizeof text);
        if (n < 0 || size_t(n) >= sizeof text) {
            *error = n < 0 ? ErrnoText("cannot read the symbolic link", errno)
                           : std::string("cannot read the symbolic link (too long)");
            return false;
        }
        std::string next(text, size_t(n));
        size_t slash = at.rfind('/');
        if ((next.empty() || next[0] != '/') && slash != std::string::npos) next = at.substr(0, slash + 1) + next;
        at = next;
    }
    *error = ErrnoText("cannot follow the symbolic link", ELOOP);
    return false;
}

// A name no other run uses: this process's id and a count.
constexpr char kTempPrefix[] = ".morvu-";
std::string NextTempPath(const std::string& folder) {
    return folder + "/" + kTempPrefix + std::to_string(::getpid()) + "-" + std::to_string(++gTempCounter);
}

// The process id in a hidden name of ours (".morvu-PID-N"), or 0 when the
// name is not one.
long TempNameProcess(const char* name) {
    size_t prefix = sizeof kTempPrefix - 1;
    if (std::strncmp(name, kTempPrefix, prefix) != 0) return 0;
    const char* at = name + prefix;
    char* end = nullptr;
    long pid = std::strtol(at, &end, 10);
    if (end == at || *end != '-' || pid <= 0 || !end[1]) return 0;
    for (const char* c = end + 1; *c; ++c)
        if (*c < '0' || *c > '9') return 0;
    return pid;
}

// Takes the lock that marks a hidden name as in use, on a descriptor of the
// file behind it.
bool LockInUse(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Removes from folder the hidden files whose writer is gone: their lock can
// be taken (see above). The lock is held while the name goes, and only the
// name that still leads to the locked file is removed.
void SweepAbandoned(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const time_t kDay = 24 * 60 * 60;
    while (dirent* entry = ::readdir(dir)) {
        long pid = TempNameProcess(entry->d_name);
        if (pid == 0 || pid == long(::getpid())) continue;
        std::string path = folder + "/" + entry->d_name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        bool running = ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            (!running || held.st_mtime < ::time(nullptr) - kDay) && LockInUse(fd) &&
            ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

// Each folder is swept by the first file this process writes there: a run
// that writes thousands of files into one folder reads it once.
void SweepOnce(const std::string& folder) {
    static std::mutex lock;
    static std::set<std::string> swept;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!swept.insert(folder).second) return;
    }
    SweepAbandoned(folder);
}

// Gives the closed temporary file its final name. link refuses an existing
// target, even one made a moment ago; rename replaces it in one step.
bool PlaceNamed(const std::string& temp, const std::string& target, OnExisting mode,
                std::string* error) {
    if (mode == OnExisting::Keep) {
        if (::link(temp.c_str(), target.c_str()) == 0) {
            ::unlink(temp.c_str());
            return true;
        }
        int linkErrno = errno;
        struct stat st;
        if (linkErrno == EEXIST || ::lstat(target.c_str(), &st) == 0) {
            *error = kAlreadyExists;
            return false;
        }
        // No hard links on this file system: the check above has to do.
    }
    if (::rename(temp.c_str(), target.c_str()) == 0) return true;
    *error = ErrnoText("cannot put the file in place", errno);
    return false;
}

// Links an unnamed file in. Linking the descriptor itself saves walking
// /proc for every file, but the system allows it only to privileged
// processes; after the first refusal the /proc path serves.
int LinkUnnamed(int fd, const std::string& procPath, const std::string& target) {
#if defined(AT_EMPTY_PATH)
    static std::atomic<bool> emptyPathRefused{false};
    if (!emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno != EPERM && errno != EACCES && errno != ENOENT && errno != EINVAL) return -1;
        emptyPathRefused.store(true, std::memory_order_relaxed);
    }
#endif
    return ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
}

}  // namespace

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

void UseNamedTemporaryFiles(bool named) { gNamedOnly.store(named); }

void RemoveTemporaryFilesOnSignal() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemovePendingAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(s, &action, nullptr);
    // A file size limit would end the process with no word and leave the
    // temporary behind; ignored, it makes the write fail with EFBIG, which
    // is reported, and the temporary goes with the failed file.
    ::signal(SIGXFSZ, SIG_IGN);
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!tempPath.empty()) ::unlink(tempPath.c_str());
    tempPath.clear();
    Disarm(&pendingSlot);
}

bool AtomicFile::Open(const std::string& path, OnExisting existing, std::string* error) {
    Discard();
    std::string protectedReason = ProtectedInputReason(path);
    if (!protectedReason.empty()) {
        *error = protectedReason;
        return false;
    }
    mode = existing;
    finalPath = path;
    if (mode == OnExisting::Replace && !FollowLinks(path, &finalPath, error)) return false;
    // The file made is never readable by more than the one it replaces (its
    // bits less the umask), and takes exactly that file's bits before it
    // holds a byte.
    struct stat replaced;
    bool keepBits = mode != OnExisting::Keep && ::lstat(finalPath.c_str(), &replaced) == 0 &&
                    S_ISREG(replaced.st_mode);
    mode_t keptBits = keepBits ? replaced.st_mode & 0777 : 0;
    mode_t createBits = keepBits ? keptBits & 0666 : 0666;   // 0666 less the umask, as for any new file
    auto takeBits = [&]() {
        if (!keepBits || ::fchmod(fd, keptBits) == 0) return true;
        *error = ErrnoText("cannot give the file the permissions of the one it replaces", errno);
        Discard();
        return false;
    };
    std::string folder = FolderOf(finalPath);
    SweepOnce(folder);
#if defined(O_TMPFILE)
    // The link at the end goes through /proc; without it the named way works.
    // Looked at once: extraction opens thousands of files.
    static const bool procFdReachable = ::access("/proc/self/fd", X_OK) == 0;
    if (procFdReachable && !gNamedOnly.load(std::memory_order_relaxed)) {
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, createBits);
        if (fd >= 0) return takeBits();
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = NextTempPath(folder);
        pendingSlot = Arm(candidate, error);
        if (pendingSlot < 0) return false;
        fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, createBits);
        if (fd >= 0) {
            // Between the open and the lock a sweep elsewhere may have taken
            // the new, empty file for an abandoned one: then it holds the
            // lock or has removed the name, and another name is taken.
            struct stat st;
            if (LockInUse(fd) && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
                tempPath = candidate;
                return takeBits();
            }
            ::close(fd);
            fd = -1;
            Disarm(&pendingSlot);
            continue;
        }
        int openErrno = errno;
        Disarm(&pendingSlot);
        if (openErrno != EEXIST) {
            *error = ErrnoText("cannot create a file in the folder", openErrno);
            return false;
        }
    }
    *error = "cannot create a file in the folder";
    return false;
}

bool AtomicFile::Write(const void* data, size_t bytes, std::string* error) {
    if (fd < 0 || !WriteAll(fd, static_cast<const uint8_t*>(data), bytes)) {
        *error = ErrnoText("cannot write", errno);
        return false;
    }
    return true;
}

bool AtomicFile::ReadBack(uint64_t offset, void* out, size_t bytes, std::string* error) {
    size_t done = 0;
    while (done < bytes) {
        ssize_t got = ::pread(fd, static_cast<uint8_t*>(out) + done, bytes - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            *error = got < 0 ? ErrnoText("cannot read back what was written", errno)
                             : std::string("cannot read back what was written");
            return false;
        }
        done += size_t(got);
    }
    return true;
}

bool AtomicFile::Commit(std::string* error) {
    if (fd < 0) {
        *error = "nothing to commit";
        return false;
    }
    // Again at the last moment: an input may have been linked in under the
    // name while the file was written.
    std::string protectedReason = ProtectedInputReason(finalPath);
    if (!protectedReason.empty()) {
        *error = protectedReason;
        Discard();
        return false;
    }
    if (tempPath.empty()) {
        // The unnamed file: linked in, or nothing is left of it.
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        int linked = LinkUnnamed(fd, self, finalPath);
        int linkErrno = errno;
        if (linked == 0) {
            Discard();
            return true;
        }
        if (linkErrno != EEXIST || mode == OnExisting::Keep) {
            Discard();
            *error = linkErrno == EEXIST ? std::string(kAlreadyExists)
                                         : ErrnoText("cannot put the file in place", linkErrno);
            return false;
        }
        // Something is there to replace: the file takes a hidden name, armed
        // for the signal clean-up before it exists, and the named way follows.
        // It is locked before it has the name, so no sweep ever takes it; a
        // file that needs no name needs no lock (one call less for each of
        // the thousands of files an extraction writes).
        (void)LockInUse(fd);
        std::string folder = FolderOf(finalPath);
        for (int attempt = 0; attempt < 100 && tempPath.empty(); ++attempt) {
            std::string candidate = NextTempPath(folder);
            pendingSlot = Arm(candidate, error);
            if (pendingSlot < 0) {
                Discard();
                return false;
            }
            if (LinkUnnamed(fd, self, candidate) == 0) {
                tempPath = candidate;
                break;
            }
            linkErrno = errno;
            Disarm(&pendingSlot);
            if (linkErrno != EEXIST) break;
        }
        if (tempPath.empty()) {
            Discard();
            *error = ErrnoText("cannot put the file in place", linkErrno);
            return false;
        }
    }
    // The lock belongs to the open file, not to this descriptor: a second
    // descriptor keeps it (and the hidden name marked as in use) through the
    // rename, while closing this one still reports a late write error.
    int holder = ::dup(fd);
    int closed = ::close(fd);
    int closeErrno = errno;
    fd = -1;
    if (closed != 0) {
        *error = ErrnoText("cannot write", closeErrno);
        Discard();
        if (holder >= 0) ::close(holder);
        return false;
    }
    bool placed = PlaceNamed(tempPath, finalPath, mode, error);
    if (placed) tempPath.clear();   // the name is the final file's now
    Discard();
    if (holder >= 0) ::close(holder);
    return placed;
}

bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t bytes,
                         OnExisting mode, std::string* error) {
    AtomicFile file;
    return file.Open(path, mode, error) && file.Write(data, bytes, error) && file.Commit(error);
}
