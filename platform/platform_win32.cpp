// Win32 half of the platform layer: thin wrappers over the system calls the
// module is built on, with the checks the callers rely on.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_testing.h"

namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::atomic<bool> gUtf8Names{false};

// The longest UTF-8 name opened through the wide API, in UTF-16 units. The
// buffer lives on the stack and no C++ string is involved, so the modules,
// which never take this path, stay as small as they were.
constexpr int kWideNameChars = 4096;

// A UTF-8 name as UTF-16, terminated; false when it is not UTF-8 or does not
// fit (no file has such a name, so the open fails as for a missing file).
bool WideName(const char* name, wchar_t* out) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out, kWideNameChars);
    return n > 0;
}

}  // namespace

// The owners' empty value, -1, is INVALID_HANDLE_VALUE: what CreateFileA and
// FindFirstFileA return when they fail.

bool File::Open(const char* name) {
    Close();
    if (!name) return false;   // a careless host's null name: no file, not a fault
    HANDLE h;
    if (gUtf8Names.load(std::memory_order_relaxed)) {
        wchar_t wide[kWideNameChars];
        if (!WideName(name, wide)) return false;
        h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                        nullptr);
    } else {
        h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                        nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) return false;
    handle = reinterpret_cast<intptr_t>(h);
    return true;
}

bool File::Size(uint32_t* outBytes) {
    if (!IsOpen()) return false;
    DWORD high = 0;
    // A file of exactly 0xFFFFFFFF bytes reports INVALID_FILE_SIZE too; only
    // the error code tells the two apart, so clear it first.
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(AsHandle(handle), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    if (high != 0) return false;
    *outBytes = low;
    return true;
}

bool File::Stamp(FileStamp* out) {
    // Size and last write only: GetFileInformationByHandle would add the
    // volume and file number, but costs about half a millisecond a call
    // under Wine (measured), against about a microsecond for these two, and
    // every export call takes a stamp.
    if (!IsOpen()) return false;
    FILETIME written;
    if (!GetFileTime(AsHandle(handle), nullptr, nullptr, &written)) return false;
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(AsHandle(handle), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    out->volume = 0;
    out->identity = 0;
    out->bytes = uint64_t(high) << 32 | low;
    out->written = uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime;
    return true;
}

bool StampPath(const char* name, FileStamp* out) {
    // The fields File::Stamp gives, by name: one call, no handle, and under
    // Wine no trip to the wine server.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!name) return false;
    if (gUtf8Names.load(std::memory_order_relaxed)) {
        wchar_t wide[kWideNameChars];
        if (!WideName(name, wide) || !GetFileAttributesExW(wide, GetFileExInfoStandard, &data)) return false;
    } else if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) {
        return false;
    }
    out->volume = 0;
    out->identity = 0;
    out->bytes = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    out->written = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool StampSettled(const FileStamp& stamp) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t ticks = uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime;   // 100 ns each
    // A time in the future is no proof either.
    return stamp.written <= ticks && ticks - stamp.written >= 20000000u;
}

bool File::Seek(uint32_t offset) {
    if (!IsOpen()) return false;
    // The distance is signed: 2^31 and beyond would be a move backwards from
    // the start, which fails. Refusing it here also keeps an offset of
    // 0xFFFFFFFF from matching INVALID_SET_FILE_POINTER and passing as landed.
    if (offset > 0x7FFFFFFFu) return false;
    DWORD landed = SetFilePointer(AsHandle(handle), LONG(offset), nullptr, FILE_BEGIN);
    return landed == offset;
}

uint32_t File::Read(void* buffer, uint32_t bytes) {
    if (!IsOpen()) return 0;
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle), buffer, bytes, &got, nullptr)) return 0;
    return got;
}

uint32_t File::ReadAt(uint32_t offset, void* buffer, uint32_t bytes) {
    if (!IsOpen()) return 0;
    // On a handle opened for plain reads, ReadFile with an OVERLAPPED reads
    // at its offset and returns when done; the end of the file is a failure
    // with ERROR_HANDLE_EOF, which is 0 bytes here as it is for Read.
    OVERLAPPED at = {};
    at.Offset = offset;
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle), buffer, bytes, &got, &at)) return 0;
    return got;
}

void File::Close() {
    if (IsOpen()) CloseHandle(AsHandle(handle));
    handle = kNoHandle;
}

bool FindFile::First(const char* pattern, char* outName, size_t nameBytes) {
    Close();
    if (nameBytes == 0) return false;
    if (gUtf8Names.load(std::memory_order_relaxed)) {
        wchar_t wide[kWideNameChars];
        if (!WideName(pattern, wide)) return false;
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW(wide, &found);
        if (h == INVALID_HANDLE_VALUE) return false;
        handle = reinterpret_cast<intptr_t>(h);
        // A name cut to fit names no file: better none at all.
        int n = WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, outName, int(nameBytes > 0x7FFFFFFF ? 0x7FFFFFFF : nameBytes),
                                    nullptr, nullptr);
        if (n <= 0) {
            outName[0] = 0;
            Close();
            return false;
        }
        return true;
    }
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle = reinterpret_cast<intptr_t>(h);
    size_t n = std::strlen(found.cFileName);
    if (n > nameBytes - 1) n = nameBytes - 1;
    std::memcpy(outName, found.cFileName, n);
    outName[n] = 0;
    return true;
}

void FindFile::Close() {
    if (handle != kNoHandle) FindClose(AsHandle(handle));
    handle = kNoHandle;
}

BlockHandle AllocMovable(uint32_t bytes) { return GlobalAlloc(GMEM_MOVEABLE, bytes); }

void* LockBlock(BlockHandle block) { return GlobalLock(block); }

bool UnlockBlock(BlockHandle block) { return GlobalUnlock(block) != 0; }

uint32_t BlockLockCount(BlockHandle block) { return GlobalFlags(block) & GMEM_LOCKCOUNT; }

uint32_t BlockBytes(BlockHandle block) { return uint32_t(GlobalSize(block)); }

void FreeBlock(BlockHandle block) { GlobalFree(block); }

void* AllocFixed(uint32_t bytes) { return GlobalAlloc(GMEM_FIXED, bytes); }

void FreeFixed(void* buffer) {
    if (buffer) GlobalFree(buffer);
}

namespace {

CRITICAL_SECTION* AsSection(unsigned char* storage) {
    return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

}  // namespace

void Mutex::Init() {
    static_assert(sizeof(CRITICAL_SECTION) <= sizeof storage, "critical section storage");
    static_assert(alignof(CRITICAL_SECTION) <= 16, "critical section alignment");
    InitializeCriticalSection(AsSection(storage));
}
void Mutex::Destroy() { DeleteCriticalSection(AsSection(storage)); }
void Mutex::Enter() { EnterCriticalSection(AsSection(storage)); }
void Mutex::Leave() { LeaveCriticalSection(AsSection(storage)); }

// In UTF-8 no byte of a character is a "\", so none starts a pair.
bool IsLeadByte(uint8_t b) { return !gUtf8Names.load(std::memory_order_relaxed) && IsDBCSLeadByte(b) != 0; }

void UseUtf8FileNames() { gUtf8Names.store(true); }

bool BackslashSeparatesFolders() { return true; }

bool IsReservedFileName(const char* name) {
    size_t length = std::strlen(name);
    if (length == 0) return false;
    if (name[length - 1] == '.' || name[length - 1] == ' ') return std::strcmp(name, ".") && std::strcmp(name, "..");
    if (std::strpbrk(name, "<>:\"|?*")) return true;
    // The stem before the first dot, trailing spaces dropped, as the system
    // compares it with the device names.
    size_t stem = std::strcspn(name, ".");
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    char upper[5] = {};
    if (stem < 3 || stem > 4) return false;
    for (size_t i = 0; i < stem; ++i) upper[i] = char(name[i] >= 'a' && name[i] <= 'z' ? name[i] - 32 : name[i]);
    if (stem == 3) return !std::strcmp(upper, "CON") || !std::strcmp(upper, "PRN") || !std::strcmp(upper, "AUX") ||
                          !std::strcmp(upper, "NUL");
    return (!std::strncmp(upper, "COM", 3) || !std::strncmp(upper, "LPT", 3)) && upper[3] >= '1' && upper[3] <= '9';
}

// The system's ANSI code page decides the lead bytes here.
void SelectAnsiCodePage(unsigned codePage) { (void)codePage; }

bool ReadEnvironment(const char* name, char* out, uint32_t outBytes) {
    if (outBytes == 0) return false;
    out[0] = 0;
    // The answer is the length without the terminator when the value fits,
    // and the size it would need otherwise: then it is left unread.
    DWORD length = GetEnvironmentVariableA(name, out, outBytes);
    if (length == 0 || length >= outBytes) {
        out[0] = 0;
        return false;
    }
    return true;
}
