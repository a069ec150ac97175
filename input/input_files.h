// Guards around the files a command reads: only regular files are opened
// (a FIFO would block the open for ever, a device has no end), and no output
// may be one of the command's inputs. Reasons never repeat the path: the
// caller says which file.
#pragma once

#include <cstdint>
#include <string>

// Opens a regular file for reading without ever blocking in the open.
// The descriptor, or -1 with the reason in error; its size in outBytes when
// asked (the check has it already).
int OpenRegularFile(const std::string& path, std::string* error, uint64_t* outBytes = nullptr);

// Owns a descriptor (or -1): closed on every way out.
struct OwnedDescriptor {
    int fd = -1;
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int descriptor) : fd(descriptor) {}
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor();
};

// The words for a path that names something other than a regular file, or
// empty when it is one (or does not exist: the open will say so).
std::string NotRegularFileReason(const std::string& path);

// Remembers a file the command reads, by device and inode (a path that does
// not exist is ignored). Call before anything is written: AtomicFile refuses
// to put a file in place of any of them, under whatever name it is reached.
void ProtectInput(const std::string& path);
// Why a file may not be written at path, or empty when it may.
std::string ProtectedInputReason(const std::string& path);
// The same for an open descriptor: standard output redirected to an input
// ('morvu extract A.NSC M --stdout >> A.NSC').
std::string ProtectedDescriptorReason(int fd);

// Whether two paths name one file: the same device and inode when both
// exist, else the same name in the same folder (folders resolved), so two
// outputs not yet written are told apart as well.
bool SamePlace(const std::string& a, const std::string& b);

// A program started with its standard output closed ('>&-') would hand that
// descriptor's number to the next file it opens, and then write its output
// into that file or take standard output for one of its inputs. Called first
// thing by a program: the number is then held by a descriptor that refuses
// every write, so each write to standard output fails and says so. True when
// standard output was closed.
bool HoldClosedStandardOutput();
bool StandardOutputWasClosed();
