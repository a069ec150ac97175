// Output files that appear under their name whole or not at all, for every
// program that writes (the tool's commands, the writers, the sample writer).
// Reasons for a failure never repeat the path: the caller says which file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What happens to a file that exists already under the name.
enum class OnExisting {
    Keep,      // it is left alone and the write fails, even for a file that appears while writing
    Replace,   // it is replaced in one step, keeping its permission bits; a
               // symbolic link is followed, and the file it names is replaced
    ReplaceName,   // as Replace, but a symbolic link under the name is itself
                   // replaced, never followed: for names an archive chose
};

// The words for a file kept by OnExisting::Keep.
extern const char kAlreadyExists[];

// Bytes go to a temporary file in the destination folder, which Commit puts
// in place. Without Commit the temporary file is removed, and a signal that
// ends the process removes it too (see RemoveTemporaryFilesOnSignal).
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open(const std::string& path, OnExisting mode, std::string* error);
    bool Write(const void* data, size_t bytes, std::string* error);
    // Reads back bytes already written, for checks before the commit.
    bool ReadBack(uint64_t offset, void* out, size_t bytes, std::string* error);
    bool Commit(std::string* error);

private:
    void Discard();
    int fd = -1;
    OnExisting mode = OnExisting::Keep;
    int pendingSlot = -1;    // the signal clean-up's slot for tempPath, or -1
    std::string finalPath;   // with Replace, the file the links lead to
    std::string tempPath;    // empty while the file has no name (O_TMPFILE)
};

// Writes every byte to a descriptor, going on after interrupted and short
// writes; false on the first error, with errno telling which.
bool WriteAll(int fd, const uint8_t* data, size_t bytes);

// Opens, writes and commits in one call.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t bytes,
                         OnExisting mode, std::string* error);

// For programs: a signal that ends the process (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE) first removes every temporary file still being written, then ends
// the process by the same signal. SIGXFSZ is ignored, so that a file size
// limit fails the write with a message instead of killing the process.
//
// An AtomicFile never takes the place of a file given to ProtectInput
// (input/input_files.h): no command replaces one of its own inputs.
void RemoveTemporaryFilesOnSignal();
