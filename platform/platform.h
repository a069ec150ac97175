// The thin layer under the module: files, directory search, global memory,
// one lock, and the ANSI code page's lead bytes. One Win32 and one POSIX
// implementation sit behind this header; the build picks one.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest archive name the cache keeps, terminator included.
#if defined(_WIN32)
constexpr uint32_t kMaxPathBytes = 264;
#else
constexpr uint32_t kMaxPathBytes = 4096;
#endif

// What tells one state of a file from another without reading it: its size
// and last write, and on POSIX the file itself (device and inode). Equal
// stamps are taken for equal contents; a rewrite of the same size within one
// tick of the file system's clock is not seen.
struct FileStamp {
    uint64_t volume = 0;
    uint64_t identity = 0;
    uint64_t bytes = 0;
    uint64_t written = 0;
    // The last change of the file's bytes or attributes, which no program can
    // set back (cp -p and touch -r set the last write back): filled by the
    // mount, which must tell a same-size rewrite so restored from the file it
    // showed; 0 in the stamps made here, whose holders keep palettes and
    // tables by the last write alone.
    uint64_t changed = 0;
};
inline bool SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.volume == b.volume && a.identity == b.identity && a.bytes == b.bytes && a.written == b.written &&
           a.changed == b.changed;
}

// The stamp of a file or folder by name, without opening it (the fields
// File::Stamp gives on this platform; a folder's last write changes when a
// name in it is added, removed or renamed). False when nothing answers to the
// name. One cheap call, where reading a folder costs by the name in it.
bool StampPath(const char* name, FileStamp* out);
// True when the stamp's last write lies far enough back (two seconds, the
// coarsest clock of the common file systems) that a later change must leave
// another time. A change in the same tick as the stamp may leave the same
// one, so a stamp of a moment ago proves nothing.
bool StampSettled(const FileStamp& stamp);

// Read-only file with 32-bit absolute positions. Opened sharing reads with
// others, existing files only, with the sequential-scan hint. Not copyable.
class File {
public:
    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const char* name);
    // Fails for a file of 4 GiB or more: its size has no 32-bit answer.
    bool Size(uint32_t* outBytes);
    // The distance travels as a signed 32-bit value, so 2^31 and beyond fail;
    // a seek counts only when it reports the position asked for.
    bool Seek(uint32_t offset);
    // Returns how many bytes arrived (0 on error); short only at the end of
    // the file or on error.
    uint32_t Read(void* buffer, uint32_t bytes);
    // Reads at offset without using or moving the shared position (on Win32
    // the position is left where the read ends, which no positional reader
    // relies on), so threads can read one open file side by side. Any 32-bit
    // offset; as Read, short only at the end of the file or on error.
    uint32_t ReadAt(uint32_t offset, void* buffer, uint32_t bytes);
    bool Stamp(FileStamp* out);
    void Close();
    bool IsOpen() const { return handle != kNoHandle; }
    // Takes other's open file (closing its own first); other is left closed.
    void TakeFrom(File& other) {
        if (&other == this) return;
        Close();
        handle = other.handle;
        other.handle = kNoHandle;
    }

private:
    static constexpr intptr_t kNoHandle = -1;
    intptr_t handle = kNoHandle;
};

// First match of a wildcard pattern ("dir\*.rid"); the search handle stays
// open until the owner goes, as the platform's search does. Matches come in one
// fixed order: the platform's on Win32, by name on POSIX.
class FindFile {
public:
    FindFile() = default;
    ~FindFile() { Close(); }
    FindFile(const FindFile&) = delete;
    FindFile& operator=(const FindFile&) = delete;

    // Copies the first matching name (no folder) into outName, cut to fit.
    bool First(const char* pattern, char* outName, size_t nameBytes);
    void Close();

private:
    static constexpr intptr_t kNoHandle = -1;
    intptr_t handle = kNoHandle;
};

// Global memory. A movable block is locked to reach its bytes; a zero-byte
// movable block cannot be locked. The host frees blocks it receives.
using BlockHandle = void*;

BlockHandle AllocMovable(uint32_t bytes);   // null on failure
void* LockBlock(BlockHandle block);         // null on failure
bool UnlockBlock(BlockHandle block);        // false once the count reaches 0
uint32_t BlockLockCount(BlockHandle block); // the low byte of the block's flags
uint32_t BlockBytes(BlockHandle block);
void FreeBlock(BlockHandle block);

// Fixed scratch buffers from the same allocator: the handle is the address.
void* AllocFixed(uint32_t bytes);
void FreeFixed(void* buffer);   // null is fine

// The cache lock: a critical section on Win32, a mutex on POSIX.
class Mutex {
public:
    void Init();
    void Destroy();
    void Enter();
    void Leave();

private:
    alignas(16) unsigned char storage[64];
};

class LockGuard {
public:
    explicit LockGuard(Mutex& m) : mutex(m) { mutex.Enter(); }
    ~LockGuard() { mutex.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Mutex& mutex;
};

// Copies the value of an environment variable, cut to fit and terminated;
// false when it is not set. The module reads one, and only to let the tests
// choose the decoders' processor path.
bool ReadEnvironment(const char* name, char* out, uint32_t outBytes);

// True when b starts a double-byte character in the ANSI code page.
bool IsLeadByte(uint8_t b);
// Programs that keep every name as UTF-8 (the tool) say so once, before any
// file is opened: on Win32 files and searches then go through the wide API
// and no byte starts a double-byte character. The plug-ins never call it, so
// their ANSI names keep the code page's rules. POSIX names are bytes already.
void UseUtf8FileNames();
// Whether "\" separates folders in the system's own paths, as "/" does: on
// Win32, not on POSIX, where the module alone reads it so.
bool BackslashSeparatesFolders();
// Whether the system refuses this as a file name (one component): on Win32 a
// device name in any case and with any extension (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9: "nul.txt" is the device too), one of < > : " | ? *,
// or a dot or space at the end, which the system drops. Never on POSIX.
bool IsReservedFileName(const char* name);

// A movable block being filled: allocated and locked, and on the way out fully
// unlocked and then either handed to the caller or freed.
class MovableBlock {
public:
    MovableBlock() = default;
    ~MovableBlock() { Free(); }
    MovableBlock(const MovableBlock&) = delete;
    MovableBlock& operator=(const MovableBlock&) = delete;

    // Allocates and locks; false (and nothing held) when either fails.
    bool Allocate(uint32_t bytes);
    uint8_t* Data() const { return data; }
    uint32_t Bytes() const { return bytes; }
    // Unlocks as many times as the lock count shows, then stores the handle
    // through out when ok, or frees the block otherwise.
    void HandOver(bool ok, BlockHandle* out);
    void Free();

private:
    void UnlockFully();
    BlockHandle handle = nullptr;
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
};

// count items of T in a fixed scratch buffer, freed on every way out. Movable,
// so a finished load hands its arrays to the cache whole.
template <typename T> class FixedArray {
public:
    FixedArray() = default;
    ~FixedArray() { FreeFixed(data); }
    FixedArray(const FixedArray&) = delete;
    FixedArray& operator=(const FixedArray&) = delete;
    FixedArray& operator=(FixedArray&& other) noexcept {
        if (this != &other) {
            FreeFixed(data);
            data = other.Release();
        }
        return *this;
    }

    // False, holding nothing, when count items have no 32-bit size or there
    // is no memory for them.
    bool Allocate(uint32_t count) {
        FreeFixed(data);
        data = nullptr;
        if (count > 0xFFFFFFFFu / sizeof(T)) return false;
        data = static_cast<T*>(AllocFixed(count * uint32_t(sizeof(T))));
        return data != nullptr;
    }
    T* Data() const { return data; }
    T* Release() {
        T* d = data;
        data = nullptr;
        return d;
    }

private:
    T* data = nullptr;
};

// Scratch bytes: a member read whole, a staging area for padded rows.
using FixedBuffer = FixedArray<uint8_t>;
