// POSIX half of the platform layer. It reproduces what the module relies on
// from Win32: 32-bit file positions, lockable movable blocks, a first match of
// a wildcard search, and "\" accepted as a separator.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/platform_testing.h"

namespace {

// Win32 paths use "\"; POSIX only knows "/". Both are accepted.
std::string NativePath(const char* name) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Byte order with ASCII letters folded to upper case, then plain byte order.
// Upper, as Windows orders a folder's names (and Wine after it): folded to
// lower case, "_a.rid" would come before "z.rid" here and after it in the
// plug-in, and the same pictures would get other colours.
bool NameBefore(const char* a, const char* b) {
    auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : int(c); };
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (; *x && upper(*x) == upper(*y); ++x, ++y) {
    }
    if (upper(*x) != upper(*y)) return upper(*x) < upper(*y);
    return std::strcmp(a, b) < 0;
}

}  // namespace

namespace {

void StampFromStat(const struct stat& st, FileStamp* out) {
    out->volume = uint64_t(st.st_dev);
    out->identity = uint64_t(st.st_ino);
    out->bytes = uint64_t(st.st_size);
    out->written = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
}

}  // namespace

bool File::Open(const char* name) {
    Close();
    if (!name) return false;   // as CreateFileA fails for a null name
    std::string path = NativePath(name);
    // Without O_NONBLOCK, opening a FIFO waits for a writer for ever. Only
    // regular files are read: a folder opens on POSIX but not with
    // CreateFile, and a FIFO, socket or device has no size to check offsets
    // against; each is refused as a file that cannot be opened.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Reads of a regular file never block anyway; clear the flag so that
    // what the descriptor does stays exactly what it was.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
#if defined(POSIX_FADV_SEQUENTIAL)
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    handle = fd;
    return true;
}

bool File::Size(uint32_t* outBytes) {
    struct stat st;
    if (!IsOpen() || fstat(int(handle), &st) != 0) return false;
    if (st.st_size < 0 || uint64_t(st.st_size) > 0xFFFFFFFFu) return false;
    *outBytes = uint32_t(st.st_size);
    return true;
}

bool File::Stamp(FileStamp* out) {
    struct stat st;
    if (!IsOpen() || fstat(int(handle), &st) != 0) return false;
    StampFromStat(st, out);
    return true;
}

bool StampPath(const char* name, FileStamp* out) {
    struct stat st;
    if (!name || stat(NativePath(name).c_str(), &st) != 0) return false;
    StampFromStat(st, out);
    return true;
}

bool StampSettled(const FileStamp& stamp) {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    uint64_t nowNs = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
    // A time in the future is no proof either.
    return stamp.written <= nowNs && nowNs - stamp.written >= 2000000000u;
}

bool File::Seek(uint32_t offset) {
    if (!IsOpen() || offset > 0x7FFFFFFFu) return false;
    off_t landed = lseek(int(handle), off_t(offset), SEEK_SET);
    return landed == off_t(offset);
}

uint32_t File::Read(void* buffer, uint32_t bytes) {
    if (!IsOpen()) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < bytes) {
        ssize_t got = ::read(int(handle), out + done, bytes - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += uint32_t(got);
    }
    return done;
}

uint32_t File::ReadAt(uint32_t offset, void* buffer, uint32_t bytes) {
    if (!IsOpen()) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < bytes) {
        ssize_t got = ::pread(int(handle), out + done, bytes - done, off_t(offset) + off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += uint32_t(got);
    }
    return done;
}

void File::Close() {
    if (IsOpen()) ::close(int(handle));
    handle = kNoHandle;
}

bool FindFile::First(const char* pattern, char* outName, size_t nameBytes) {
    Close();
    if (nameBytes == 0) return false;
    std::string path = NativePath(pattern);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string wildcard = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    // The pattern matches ignoring letter case, as Win32's file names do, so
    // "*.rid" finds "GAME.RID" as a game shipped for Windows names it. The
    // search's one fixed order here is by name compared without case (ASCII
    // letters folded to upper case, other bytes as they are): the smallest wins, and between
    // names equal but for case the byte-wise smaller, so the choice never
    // depends on the order readdir returns them in. As on Win32, "*" also
    // matches names that begin with a dot.
    std::string best;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (fnmatch(wildcard.c_str(), entry->d_name, FNM_CASEFOLD) != 0) continue;
        if (!found || NameBefore(entry->d_name, best.c_str())) best = entry->d_name;
        found = true;
    }
    closedir(dir);
    if (!found) return false;
    size_t n = best.size() < nameBytes - 1 ? best.size() : nameBytes - 1;
    std::memcpy(outName, best.data(), n);
    outName[n] = 0;
    handle = 1;  // nothing to keep open: the whole folder was read above
    return true;
}

void FindFile::Close() { handle = kNoHandle; }

namespace {

// A movable block: its bytes follow this header in one allocation.
struct PosixBlock {
    uint32_t magic;
    uint32_t bytes;
    std::atomic<uint32_t> lockCount;
};
constexpr uint32_t kBlockMagic = 0x4B4C424Du;
constexpr size_t kBlockHeaderBytes = 16;
static_assert(sizeof(PosixBlock) <= kBlockHeaderBytes, "block header fits");

PosixBlock* AsBlock(BlockHandle block) {
    PosixBlock* b = static_cast<PosixBlock*>(block);
    return b && b->magic == kBlockMagic ? b : nullptr;
}

}  // namespace

BlockHandle AllocMovable(uint32_t bytes) {
    void* raw = std::malloc(kBlockHeaderBytes + size_t(bytes));
    if (!raw) return nullptr;
    PosixBlock* b = new (raw) PosixBlock;
    b->magic = kBlockMagic;
    b->bytes = bytes;
    b->lockCount = 0;
    return b;
}

void* LockBlock(BlockHandle block) {
    PosixBlock* b = AsBlock(block);
    if (!b || b->bytes == 0) return nullptr;   // as GlobalLock on a discarded block
    if (b->lockCount.load() >= 0xFF) return nullptr;
    b->lockCount.fetch_add(1);
    return reinterpret_cast<uint8_t*>(b) + kBlockHeaderBytes;
}

bool UnlockBlock(BlockHandle block) {
    PosixBlock* b = AsBlock(block);
    if (!b || b->lockCount.load() == 0) return false;
    return b->lockCount.fetch_sub(1) - 1 > 0;
}

uint32_t BlockLockCount(BlockHandle block) {
    PosixBlock* b = AsBlock(block);
    return b ? b->lockCount.load() & 0xFF : 0;
}

uint32_t BlockBytes(BlockHandle block) {
    PosixBlock* b = AsBlock(block);
    return b ? b->bytes : 0;
}

void FreeBlock(BlockHandle block) {
    PosixBlock* b = AsBlock(block);
    if (!b) return;
    b->magic = 0;
    b->~PosixBlock();
    std::free(b);
}

void* AllocFixed(uint32_t bytes) { return std::malloc(bytes ? bytes : 1); }

void FreeFixed(void* buffer) { std::free(buffer); }

static_assert(sizeof(pthread_mutex_t) <= 64, "mutex storage");

void Mutex::Init() { pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage), nullptr); }
void Mutex::Destroy() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage)); }
void Mutex::Enter() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage)); }
void Mutex::Leave() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage)); }

namespace {
std::atomic<unsigned> gCodePage{0};
}

bool IsLeadByte(uint8_t b) {
    if (gCodePage.load(std::memory_order_relaxed) != 932) return false;
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

void SelectAnsiCodePage(unsigned codePage) { gCodePage.store(codePage); }

void UseUtf8FileNames() {}

bool BackslashSeparatesFolders() { return false; }

bool IsReservedFileName(const char*) { return false; }

bool ReadEnvironment(const char* name, char* out, uint32_t outBytes) {
    if (outBytes == 0) return false;
    out[0] = 0;
    const char* value = std::getenv(name);
    // As on Win32: a value too long for out is not read at all.
    size_t length = value ? std::strlen(value) : 0;
    if (!value || length >= outBytes) return false;
    std::memcpy(out, value, length + 1);
    return true;
}
