// The steps of an atomic file that are the same on POSIX and Win32; the
// halves (atomic_file.cpp, atomic_file_win32.cpp) make, place and remove the
// temporary file each in its system's way.
#include "output/atomic_file.h"

#include "input/input_files.h"

#include <cerrno>
#include <cstring>

const char kAlreadyExists[] = "already exists (use --force to overwrite)";

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Begin(const std::string& path, OnExisting existing, std::string* error) {
    Discard();
    std::string protectedReason = ProtectedInputReason(path);
    if (!protectedReason.empty()) {
        *error = protectedReason;
        return false;
    }
    mode = existing;
    finalPath = path;
    return true;
}

bool AtomicFile::Write(const void* data, size_t bytes, std::string* error) {
    if (fd < 0 || !WriteAll(fd, static_cast<const uint8_t*>(data), bytes)) {
        *error = std::string("cannot write (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool AtomicFile::ReadyToPlace(std::string* error) {
    if (fd < 0) {
        *error = "nothing to commit";
        return false;
    }
    // Again at the last moment: an input may have been linked in under the
    // name while the file was written.
    std::string protectedReason = ProtectedInputReason(finalPath);
    if (!protectedReason.empty()) {
        *error = protectedReason;
        Discard();
        return false;
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t bytes,
                         OnExisting mode, std::string* error) {
    AtomicFile file;
    return file.Open(path, mode, error) && file.Write(data, bytes, error) && file.Commit(error);
}
