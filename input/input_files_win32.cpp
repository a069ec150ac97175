// Win32 half of the guards around a command's inputs. A file is known by its
// volume's serial number and its file index, which every name of it shares
// (hard links and other spellings included), as device and inode on POSIX.
#include "input/input_files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/win32_posix/wide_path.h"

namespace {

struct Identity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

std::mutex gInputsLock;
bool gStandardOutputClosed = false;
std::vector<Identity> gInputs;

// A handle the system cannot tell the volume of (Wine's standard handles
// redirected to a file answer only FileIdInfo, with serial 0) is known by
// its file index alone, and matches any input of that index: a refusal too
// many rather than an input overwritten.
constexpr DWORD kUnknownVolume = 0;

bool IdentityOfHandle(HANDLE h, Identity* out) {
    if (GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        *out = Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
        return true;
    }
    FILE_ID_INFO id;
    if (!GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) return false;
    uint64_t index = 0;
    std::memcpy(&index, id.FileId.Identifier, sizeof index);
    *out = Identity{DWORD(id.VolumeSerialNumber), DWORD(index >> 32), DWORD(index)};
    return true;
}

bool SameFile(const Identity& a, const Identity& b) {
    bool volumes = a.volume == b.volume || a.volume == kUnknownVolume || b.volume == kUnknownVolume;
    return volumes && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

// Asks for no access at all, so a file another program holds open is still
// recognised.
bool IdentityOfPath(const std::string& path, Identity* out) {
    std::wstring wide = WideFromUtf8(path);
    if (wide.empty()) return false;
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool known = IdentityOfHandle(h, out);
    CloseHandle(h);
    return known;
}

bool IsProtected(const Identity& id) {
    std::lock_guard<std::mutex> lock(gInputsLock);
    for (const Identity& input : gInputs)
        if (SameFile(input, id)) return true;
    return false;
}

std::string KindOfPath(const std::wstring& wide) {
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "is a folder, not a file";
    return std::string();
}

std::wstring FullPath(const std::string& path) {
    std::wstring wide = WideFromUtf8(path);
    std::wstring full(32768, L'\0');
    DWORD n = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), DWORD(full.size()), &full[0], nullptr);
    if (n == 0 || n >= full.size()) return wide;
    full.resize(n);
    return full;
}

}  // namespace

int OpenRegularFile(const std::string& path, std::string* error, uint64_t* outBytes) {
    std::wstring wide = WideFromUtf8(path);
    if (wide.empty()) {
        *error = "no such file";
        return -1;
    }
    std::string kind = KindOfPath(wide);
    if (!kind.empty()) {
        *error = kind;
        return -1;
    }
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
            code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME)
            *error = "no such file";
        else if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
            *error = "unreadable (another program holds it open)";
        else
            *error = "unreadable (" + SystemErrorText(code) + ")";
        return -1;
    }
    // CON, NUL, COM1 and pipes open too, and have no end to read to.
    DWORD type = GetFileType(h);
    LARGE_INTEGER size;
    if (type != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        *error = type == FILE_TYPE_PIPE   ? "is a pipe (FIFO), not a regular file"
                 : type == FILE_TYPE_CHAR ? "is a device, not a regular file"
                                          : "is not a regular file";
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        *error = "unreadable (too many open files)";
        return -1;
    }
    if (outBytes) *outBytes = uint64_t(size.QuadPart);
    return fd;
}

OwnedDescriptor::~OwnedDescriptor() {
    if (fd >= 0) _close(fd);
}

std::string NotRegularFileReason(const std::string& path) {
    std::wstring wide = WideFromUtf8(path);
    if (wide.empty()) return std::string();
    std::string kind = KindOfPath(wide);
    if (!kind.empty()) return kind;
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    DWORD type = GetFileType(h);
    CloseHandle(h);
    if (type == FILE_TYPE_PIPE) return "is a pipe (FIFO), not a regular file";
    if (type == FILE_TYPE_CHAR) return "is a device, not a regular file";
    return std::string();
}

void ProtectInput(const std::string& path) {
    Identity id;
    if (!IdentityOfPath(path, &id)) return;
    std::lock_guard<std::mutex> lock(gInputsLock);
    gInputs.push_back(id);
}

std::string ProtectedInputReason(const std::string& path) {
    Identity id;
    if (!IdentityOfPath(path, &id) || !IsProtected(id)) return std::string();
    return "is one of this command's inputs; not replaced (choose another output)";
}

std::string ProtectedDescriptorReason(int fd) {
    Identity id;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || !IdentityOfHandle(h, &id) || !IsProtected(id)) return std::string();
    return "is one of this command's inputs; nothing written to it";
}

bool SamePlace(const std::string& a, const std::string& b) {
    Identity ia{}, ib{};
    bool hasA = IdentityOfPath(a, &ia), hasB = IdentityOfPath(b, &ib);
    if (hasA && hasB) return SameFile(ia, ib);
    if (hasA != hasB) return false;
    // Names compare without case, as the file system compares them.
    std::wstring fa = FullPath(a), fb = FullPath(b);
    return CompareStringOrdinal(fa.data(), int(fa.size()), fb.data(), int(fb.size()), TRUE) == CSTR_EQUAL;
}

bool HoldClosedStandardOutput() {
    // A program started with no standard output has no handle behind
    // descriptor 1 (-2 from the runtime); the first file opened would take it.
    if (_get_osfhandle(1) != -1 && _get_osfhandle(1) != -2) return false;
    // Opened for reading only: every write through it fails.
    int fd = _wopen(L"NUL", _O_RDONLY | _O_BINARY);
    if (fd >= 0 && fd != 1) {
        _dup2(fd, 1);
        _close(fd);
    }
    gStandardOutputClosed = true;
    return true;
}

bool StandardOutputWasClosed() { return gStandardOutputClosed; }
