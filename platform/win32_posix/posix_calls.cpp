// The Win32 answers to the POSIX calls of posix_calls.h.
#include <windows.h>

#include <cerrno>
#include <cstdarg>
#include <cwctype>

#include "platform/win32_posix/fnmatch.h"
#include "platform/win32_posix/posix_calls.h"
#include "platform/win32_posix/wide_path.h"

namespace {

void SetErrnoFrom(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    default:
        errno = EIO;
    }
}

int64_t FileTimeSeconds(const FILETIME& t) {
    uint64_t ticks = uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    return int64_t(ticks / 10000000u) - 11644473600LL;
}

int StatusOfHandle(HANDLE h, struct MorvuFileStatus* out) {
    *out = {};
    DWORD type = GetFileType(h);
    if (type == FILE_TYPE_CHAR) {
        out->st_mode = _S_IFCHR;
        return 0;
    }
    if (type == FILE_TYPE_PIPE) {
        out->st_mode = _S_IFIFO;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        SetErrnoFrom(GetLastError());
        return -1;
    }
    bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out->st_mode = folder ? (_S_IFDIR | 0755) : (_S_IFREG | 0644);
    if (!folder && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) out->st_mode &= ~0222u;
    out->st_size = folder ? 0 : int64_t(uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    out->st_dev = info.dwVolumeSerialNumber;
    out->st_ino = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    out->st_nlink = info.nNumberOfLinks;
    out->st_mtime = FileTimeSeconds(info.ftLastWriteTime);
    return 0;
}

}  // namespace

int MorvuOpen(const char* path, int flags, ...) {
    int permissions = 0644;
    if (flags & O_CREAT) {
        va_list list;
        va_start(list, flags);
        permissions = va_arg(list, int);
        va_end(list);
    }
    std::wstring wide = WideFromUtf8(path ? path : "");
    if (wide.empty()) {
        errno = ENOENT;
        return -1;
    }
    return _wopen(wide.c_str(), flags | _O_BINARY | _O_NOINHERIT,
                  (permissions & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
}

int MorvuFileStatus(const char* path, struct MorvuFileStatus* out) {
    std::wstring wide = WideFromUtf8(path ? path : "");
    if (wide.empty()) {
        errno = ENOENT;
        return -1;
    }
    // No access asked, so a file open in another program is still looked at;
    // backup semantics open folders too.
    HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrnoFrom(GetLastError());
        return -1;
    }
    int r = StatusOfHandle(h, out);
    CloseHandle(h);
    return r;
}

int MorvuFileStatusOfDescriptor(int fd, struct MorvuFileStatus* out) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    return StatusOfHandle(h, out);
}

int64_t MorvuReadAt(int fd, void* buffer, size_t bytes, int64_t offset) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || offset < 0) {
        errno = EBADF;
        return -1;
    }
    // The position travels in the request, so workers reading one file at
    // once never move each other's reads.
    OVERLAPPED at{};
    at.Offset = DWORD(uint64_t(offset));
    at.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    DWORD want = bytes > 0x40000000u ? 0x40000000u : DWORD(bytes);
    DWORD got = 0;
    if (!ReadFile(h, buffer, want, &got, &at)) {
        DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) return 0;
        SetErrnoFrom(code);
        return -1;
    }
    return int64_t(got);
}

int MorvuIsTerminal(int fd) {
    // The CRT says yes for any character device, NUL too; only a console is
    // a terminal to the user.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? 1 : 0;
}

long MorvuSystemValue(int name) {
    if (name != _SC_NPROCESSORS_ONLN) {
        errno = EINVAL;
        return -1;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return long(info.dwNumberOfProcessors);
}

namespace {

// Letters compare as the tool's patterns want them: without case, for any
// letter the system knows, not only ASCII ones (UTF-8 decoded one code unit
// at a time is enough for ASCII; others compare as bytes).
int Fold(unsigned char c, int flags) {
    if ((flags & FNM_CASEFOLD) && c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    return c;
}

// A bracket expression at p (just past the '['); returns where it ends, or
// null when it has no end (then the '[' is an ordinary character).
const char* MatchBracket(const char* p, unsigned char c, int flags, bool* matched) {
    bool negate = *p == '!' || *p == '^';
    if (negate) ++p;
    bool found = false;
    bool first = true;
    while (*p && (first || *p != ']')) {
        first = false;
        unsigned char low = static_cast<unsigned char>(*p);
        if (low == '\\' && !(flags & FNM_NOESCAPE) && p[1]) low = static_cast<unsigned char>(*++p);
        ++p;
        unsigned char high = low;
        if (*p == '-' && p[1] && p[1] != ']') {
            high = static_cast<unsigned char>(p[1]);
            if (high == '\\' && !(flags & FNM_NOESCAPE) && p[2]) {
                high = static_cast<unsigned char>(p[2]);
                ++p;
            }
            p += 2;
        }
        int x = Fold(c, flags);
        if ((c >= low && c <= high) || (x >= Fold(low, flags) && x <= Fold(high, flags))) found = true;
    }
    if (*p != ']') return nullptr;
    *matched = found != negate;
    return p + 1;
}

}  // namespace

int fnmatch(const char* pattern, const char* name, int flags) {
    // The usual backtracking over the last star: linear enough for names.
    const char* p = pattern;
    const char* n = name;
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        bool step = false;
        if (*p == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (*p == '?') {
            step = true;
            ++p;
        } else if (*p == '[') {
            bool matched = false;
            const char* end = MatchBracket(p + 1, static_cast<unsigned char>(*n), flags, &matched);
            if (end) {
                step = matched;
                if (matched) p = end;
            } else if (*n == '[') {
                step = true;
                ++p;
            }
        } else if (*p) {
            const char* q = p;
            if (*q == '\\' && !(flags & FNM_NOESCAPE) && q[1]) ++q;
            if (Fold(static_cast<unsigned char>(*q), flags) == Fold(static_cast<unsigned char>(*n), flags)) {
                step = true;
                p = q + 1;
            }
        }
        if (step) {
            ++n;
            continue;
        }
        if (!starP) return FNM_NOMATCH;
        p = starP;
        n = ++starN;
    }
    while (*p == '*') ++p;
    return *p ? FNM_NOMATCH : 0;
}
