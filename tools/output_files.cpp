#include "tools/output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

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
