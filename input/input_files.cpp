/*
 * Opens input files and keeps a process-wide list of their identities, so that a later write can
 * be checked against it. ProtectInput adds to the list, and both reason functions search it, one
 * from a path and the other from an open descriptor. A registration only affects checks made after
 * it, so inputs must be registered before outputs are opened. The reason functions return an empty
 * string both when there is no objection and when the stat call itself fails.
 */
#include "input/input_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

bool gStandardOutputClosed = false;

// An inode number is unique only within its device, so both fields must match. Hard links and
// symbolic links to an input therefore match it too.
struct Identity {
    dev_t device;
    ino_t inode;
};

// Filled before a command writes and read by every write after; the lock
// keeps a worker thread's read from racing a late registration.
std::mutex gInputsLock;
std::vector<Identity> gInputs;

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is a pipe (FIFO), not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    return "is not a regular file";
}

// The folder part resolved, and the last component as given.
std::string ResolvedPlace(const std::string& path) {
    // "out.bmp" gives folder "." and "/out.bmp" gives "/", since cutting at the slash would leave
    // an empty folder. If the folder can't be resolved, the path is compared as written.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved)) return path;
    return std::string(resolved) + "/" + name;
}

}  // namespace

int OpenRegularFile(const std::string& path, std::string* error, uint64_t* outBytes) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the type check
    // below could reject it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = errno == ENOENT || errno == ENOTDIR ? std::string("no such file")
                                                     : std::string("unreadable (") + std::strerror(errno) + ")";
        return -1;
    }
    struct stat st;
    bool known = ::fstat(fd, &st) == 0;
    // st is filled only when fstat succeeds, so known must be tested before st_mode is read.
    if (!known || !S_ISREG(st.st_mode)) {
        *error = known ? KindOf(st.st_mode) : std::string("unreadable");
        ::close(fd);
        return -1;
    }
    if (outBytes) *outBytes = uint64_t(st.st_size);
    // Reads of a regular file never block; the flag goes so that the
    // descriptor behaves as any other.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

OwnedDescriptor::~OwnedDescriptor() {
    if (fd >= 0) ::close(fd);
}

std::string NotRegularFileReason(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::string();
    return KindOf(st.st_mode);
}

void ProtectInput(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;
    std::lock_guard<std::mutex> lock(gInputsLock);
    gInputs.push_back(Identity{st.st_dev, st.st_ino});
}

namespace {

bool IsProtected(const struct stat& st) {
    std::lock_guard<std::mutex> lock(gInputsLock);
    for (const Identity& id : gInputs)
        if (id.device == st.st_dev && id.inode == st.st_ino) return true;
    return false;
}

}  // namespace

std::string ProtectedInputReason(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !IsProtected(st)) return std::string();
    return "is one of this command's inputs; not replaced (choose another output)";
}

std::string ProtectedDescriptorReason(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !IsProtected(st)) return std::string();
    return "is one of this command's inputs; nothing written to it";
}

bool SamePlace(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Just one of them can be reached by stat, so they can't be the same existing file.
    if (hasA != hasB) return false;
    return ResolvedPlace(a) == ResolvedPlace(b);
}

bool HoldClosedStandardOutput() {
    if (::fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return false;
    // Opened for reading only: every write through it fails with EBADF.
    int fd = ::open("/dev/null", O_RDONLY);
    // open takes the lowest free number: 1 if standard input is open, but 0 if that is closed too.
    // In that case dup2 copies it to 1 and 0 is closed again.
    if (fd >= 0 && fd != STDOUT_FILENO) {
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    gStandardOutputClosed = true;
    return true;
}

bool StandardOutputWasClosed() { return gStandardOutputClosed; }
