// Files the commands write: which member names may become file names, and
// files that appear whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A member name is used as a file name in the output folder only when it is a
// single plain component: not empty, not "." or "..", no "/" or "\", no
// control bytes. Empty when acceptable, else why not.
std::string UnsafeNameReason(const std::string& name);

// Replaces a trailing ".BMP" (any case) with the extension given.
std::string ReplaceBmpExtension(const std::string& name, const char* extension);

// Writes bytes to dir/name through a temporary file in dir that is renamed
// into place, so no reader and no interrupted run ever sees half a file. With
// overwrite false an existing file is left alone and reported, even one that
// appears while writing. Empty on success, else the words to print.
std::string WriteFileAtomically(const std::string& dir, const std::string& name,
                                const uint8_t* data, size_t bytes, bool overwrite);

// Removes a temporary output file if the process is stopped by a signal.
void InstallInterruptCleanup();
