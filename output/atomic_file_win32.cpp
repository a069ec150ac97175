// Win32 half of the atomic files. A file is written under a temporary name in
// the destination folder, so that putting it in place never crosses a
// volume, and MoveFileExW puts it there in one step: without
// MOVEFILE_REPLACE_EXISTING for a file that must not replace another (the
// move then fails if one has appeared meanwhile), with it and with
// MOVEFILE_WRITE_THROUGH otherwise, so the move is on the disk when the
// command says it is done. A file held open by another program without
// leave to delete it cannot be replaced; that is said in words, and the old
// file stays whole.
//
// The temporary file is opened with FILE_SHARE_DELETE: Ctrl-C and
// Ctrl-Break run a handler on a thread of their own, which deletes every
// temporary file still being written even while this thread writes to it
// (the name goes at once, the data when the process ends).
//
// The descriptor is the C runtime's, over the system's handle, so that the
// callers' WriteAll and ReadBack see one kind of descriptor on both systems.
// Symbolic links are not followed on Windows (our choice: they are rare
// there and need privileges to make); the name given is replaced.
#include "output/atomic_file.h"

#include "input/input_files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32_posix/wide_path.h"

const char kAlreadyExists[] = "already exists (use --force to overwrite)";

namespace {

constexpr int kPendingSlots = 64;
constexpr size_t kMaxPendingPath = 32768;
enum SlotState : int { kSlotFree, kSlotFilling, kSlotArmed };

struct PendingSlot {
    std::atomic<int> state{kSlotFree};
    wchar_t path[kMaxPendingPath];
};
PendingSlot gPending[kPendingSlots];
std::atomic<unsigned> gTempCounter{0};
// Set by the handler before it removes the files; the writing thread goes on
// until the process ends, so it looks before and after making each file and
// makes none once it is set. With the handler's order (flag, then sweep), a
// file is either seen by the sweep or removed by its own maker.
std::atomic<bool> gEnding{false};

BOOL WINAPI RemovePendingOnBreak(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    gEnding.store(true);
    for (PendingSlot& slot : gPending)
        if (slot.state.load() == kSlotArmed) DeleteFileW(slot.path);
    // The next handler, the system's own, ends the process as it would have.
    return FALSE;
}

int Arm(const std::wstring& path, std::string* error) {
    if (path.size() >= kMaxPendingPath) {
        *error = "folder name too long";
        return -1;
    }
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = kSlotFree;
        if (!gPending[i].state.compare_exchange_strong(expected, kSlotFilling)) continue;
        std::memcpy(gPending[i].path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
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

// "C:\out\a.bmp" gives "C:\out"; "a.bmp" gives "."; "C:a.bmp" gives "C:".
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
        return ".";
    }
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string WithSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/' ||
        (folder.size() == 2 && folder[1] == ':'))
        return folder;
    return folder + "\\";
}

HANDLE HandleOf(int fd) { return fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE; }

std::string PlaceError(DWORD code) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_USER_MAPPED_FILE)
        return "is open in another program; not replaced (close it there and try again)";
    if (code == ERROR_ACCESS_DENIED)
        return "cannot be replaced (it is read-only, or open in another program); not replaced";
    return "cannot put the file in place (" + SystemErrorText(code) + ")";
}

// Whether the file under the name may be replaced now: the move needs to
// delete it, which a program holding it open without leave to delete
// forbids. Asked first, so that the answer is the same on every system
// (Wine would let the move through).
DWORD ReplaceableNow(const std::wstring& target) {
    HANDLE h = CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return NO_ERROR;
    }
    DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? NO_ERROR : code;
}

}  // namespace

bool WriteAll(int fd, const uint8_t* data, size_t bytes) {
    HANDLE h = HandleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    while (bytes > 0) {
        DWORD part = bytes > 0x40000000u ? 0x40000000u : DWORD(bytes);
        DWORD written = 0;
        if (!WriteFile(h, data, part, &written, nullptr) || written == 0) {
            DWORD code = GetLastError();
            errno = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? ENOSPC
                    : code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE      ? EPIPE
                                                                             : EIO;
            return false;
        }
        data += written;
        bytes -= written;
    }
    return true;
}

void UseNamedTemporaryFiles(bool) {}   // every file takes the named way here

void RemoveTemporaryFilesOnSignal() { SetConsoleCtrlHandler(RemovePendingOnBreak, TRUE); }

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
    if (fd >= 0) _close(fd);
    fd = -1;
    if (!tempPath.empty()) DeleteFileW(WideFromUtf8(tempPath).c_str());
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
    if (WideFromUtf8(path).empty()) {
        *error = "the name is not valid UTF-8";
        return false;
    }
    // "CON" or "out.aig." would not be the file asked for: the system opens
    // the device, or drops the dot and writes another name.
    size_t slash = path.find_last_of("/\\");
    std::string name = slash != std::string::npos               ? path.substr(slash + 1)
                       : path.size() >= 2 && path[1] == ':' ? path.substr(2)
                                                            : path;
    if (IsReservedFileName(name.c_str())) {
        *error = "is a name Windows reserves (a device such as CON or COM1, one of < > : \" | ? *, or a dot or "
                 "space at the end); choose another";
        return false;
    }
    std::string folder = WithSeparator(FolderOf(path));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + ".morvu-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(++gTempCounter);
        std::wstring wide = WideFromUtf8(candidate);
        pendingSlot = Arm(wide, error);
        if (pendingSlot < 0) return false;
        if (gEnding.load()) {
            Disarm(&pendingSlot);
            *error = "interrupted";
            return false;
        }
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE && gEnding.load()) {
            CloseHandle(h);
            DeleteFileW(wide.c_str());
            Disarm(&pendingSlot);
            *error = "interrupted";
            return false;
        }
        if (h != INVALID_HANDLE_VALUE) {
            fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
            if (fd < 0) {
                CloseHandle(h);
                DeleteFileW(wide.c_str());
                Disarm(&pendingSlot);
                *error = "cannot create a file in the folder";
                return false;
            }
            tempPath = candidate;
            return true;
        }
        DWORD code = GetLastError();
        Disarm(&pendingSlot);
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            *error = "cannot create a file in the folder (" + SystemErrorText(code) + ")";
            return false;
        }
    }
    *error = "cannot create a file in the folder";
    return false;
}

bool AtomicFile::Write(const void* data, size_t bytes, std::string* error) {
    if (fd < 0 || !WriteAll(fd, static_cast<const uint8_t*>(data), bytes)) {
        *error = std::string("cannot write (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool AtomicFile::ReadBack(uint64_t offset, void* out, size_t bytes, std::string* error) {
    HANDLE h = HandleOf(fd);
    size_t done = 0;
    while (done < bytes) {
        OVERLAPPED at{};
        at.Offset = DWORD(offset + done);
        at.OffsetHigh = DWORD((offset + done) >> 32);
        DWORD want = bytes - done > 0x40000000u ? 0x40000000u : DWORD(bytes - done);
        DWORD got = 0;
        if (h == INVALID_HANDLE_VALUE || !ReadFile(h, static_cast<uint8_t*>(out) + done, want, &got, &at) ||
            got == 0) {
            *error = "cannot read back what was written";
            return false;
        }
        done += got;
    }
    return true;
}

bool AtomicFile::Commit(std::string* error) {
    if (fd < 0) {
        *error = "nothing to commit";
        return false;
    }
    std::string protectedReason = ProtectedInputReason(finalPath);
    if (!protectedReason.empty()) {
        *error = protectedReason;
        Discard();
        return false;
    }
    std::wstring target = WideFromUtf8(finalPath);
    std::wstring temp = WideFromUtf8(tempPath);
    // A replaced file keeps its marks (hidden, archive), as it keeps its
    // permission bits on POSIX.
    DWORD kept = mode == OnExisting::Keep ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(target.c_str());
    if (kept != INVALID_FILE_ATTRIBUTES && (kept & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "cannot put the file in place (a folder of that name is there)";
        Discard();
        return false;
    }
    int closed = _close(fd);
    fd = -1;
    if (closed != 0) {
        *error = "cannot write";
        Discard();
        return false;
    }
    if (kept != INVALID_FILE_ATTRIBUTES) {
        DWORD marks = kept & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        SetFileAttributesW(temp.c_str(), marks ? marks : FILE_ATTRIBUTE_NORMAL);
    }
    if (kept != INVALID_FILE_ATTRIBUTES) {
        DWORD code = ReplaceableNow(target);
        if (code != NO_ERROR) {
            *error = PlaceError(code);
            Discard();
            return false;
        }
    }
    DWORD flags = mode == OnExisting::Keep ? MOVEFILE_WRITE_THROUGH
                                           : MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(temp.c_str(), target.c_str(), flags)) {
        tempPath.clear();
        Discard();
        return true;
    }
    DWORD code = GetLastError();
    if (mode == OnExisting::Keep && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS))
        *error = kAlreadyExists;
    else
        *error = PlaceError(code);
    Discard();
    return false;
}

bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t bytes,
                         OnExisting mode, std::string* error) {
    AtomicFile file;
    return file.Open(path, mode, error) && file.Write(data, bytes, error) && file.Commit(error);
}
