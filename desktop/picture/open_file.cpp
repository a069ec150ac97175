/*
 * Recovers a file's path from a descriptor, or from nothing but its content, through the links in
 * /proc/self/fd. PathHoldingBytes goes through the process's open descriptors, narrows them by
 * type and size, compares content, and leaves the naming to PathOfDescriptor. A path is returned
 * only if it still leads to the same device and inode as the descriptor.
 */
#include "desktop/picture/open_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether the file open on fd holds exactly these bytes, read where they
// lie (pread leaves the owner's position alone).
bool DescriptorHolds(int fd, const uint8_t* bytes, size_t size) {
    uint8_t chunk[65536];
    size_t done = 0;
    while (done < size) {
        size_t want = size - done < sizeof chunk ? size - done : sizeof chunk;
        ssize_t got = ::pread(fd, chunk, want, off_t(done));
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 means the file became shorter than size, so it no longer matches.
        if (got <= 0 || std::memcmp(chunk, bytes + done, size_t(got)) != 0) return false;
        done += size_t(got);
    }
    return true;
}

}  // namespace

std::string PathOfDescriptor(int fd) {
    struct stat open, named;
    if (fd < 0 || ::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode)) return std::string();
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return std::string();
    // readlink writes no terminating zero; the buffer kept one byte free for it.
    target[n] = 0;
    if (target[0] != '/' || ::stat(target, &named) != 0) return std::string();
    if (named.st_dev != open.st_dev || named.st_ino != open.st_ino) return std::string();
    return target;
}

std::string PathHoldingBytes(const uint8_t* bytes, size_t size) {
    // Otherwise any empty regular file would match.
    if (size == 0) return std::string();
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return std::string();
    std::string found;
    int own = ::dirfd(fds);
    while (dirent* e = ::readdir(fds)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor this listing itself uses.
        if (end == e->d_name || *end != 0 || fd == own) continue;
        struct stat st;
        // The size first: most descriptors are sockets, pipes or other files.
        if (::fstat(int(fd), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != size) continue;
        if (!DescriptorHolds(int(fd), bytes, size)) continue;
        found = PathOfDescriptor(int(fd));
        // A match without a usable name does not end the search; another descriptor may hold the
        // same bytes.
        if (!found.empty()) break;
    }
    ::closedir(fds);
    return found;
}
