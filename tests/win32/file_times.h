// For the Win32 test programs: setting a file's or folder's time of last
// write, as a user's folders written long before they are browsed have it.
#pragma once

#include <windows.h>

#include <string>

// Sets the last write to secondsAgo before now, or to *exact when given;
// false when the system refuses.
inline bool SetWrittenAgo(const std::string& path, ULONGLONG secondsAgo, const FILETIME* exact = nullptr) {
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILETIME t;
    if (exact) {
        t = *exact;
    } else {
        GetSystemTimeAsFileTime(&t);
        ULARGE_INTEGER v;
        v.LowPart = t.dwLowDateTime, v.HighPart = t.dwHighDateTime;
        v.QuadPart -= secondsAgo * 10000000ull;
        t.dwLowDateTime = v.LowPart, t.dwHighDateTime = v.HighPart;
    }
    bool ok = SetFileTime(h, nullptr, nullptr, &t) != 0;
    CloseHandle(h);
    return ok;
}
