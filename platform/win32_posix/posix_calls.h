// The POSIX calls the tool and the writers make, answered on Windows with the
// wide API: every path is UTF-8, as the tool's entry point makes its
// arguments, so a name in any language opens whatever the ANSI code page.
// The Windows tool build includes this header first in every file of the
// tool and the writers; their POSIX code then builds unchanged. Only what
// they use is here. Files always open in binary mode and are not inherited.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <pthread.h>
#include <process.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// What the callers read of a file's state. The volume serial number and the
// file index stand in for device and inode, so that two names of one file
// (a hard link, another spelling) compare equal as on POSIX.
struct MorvuFileStatus {
    unsigned st_mode;
    int64_t st_size;
    uint64_t st_dev;
    uint64_t st_ino;
    unsigned st_nlink;
    int64_t st_mtime;
};

int MorvuOpen(const char* path, int flags, ...);
int MorvuFileStatus(const char* path, struct MorvuFileStatus* out);
int MorvuFileStatusOfDescriptor(int fd, struct MorvuFileStatus* out);
int64_t MorvuReadAt(int fd, void* buffer, size_t bytes, int64_t offset);
int MorvuIsTerminal(int fd);
long MorvuSystemValue(int name);

// Windows has no symbolic links the tool follows, so lstat is stat.
#undef stat
#undef fstat
#define stat MorvuFileStatus
#define lstat MorvuFileStatus
#define fstat MorvuFileStatusOfDescriptor
#define open MorvuOpen
#define pread MorvuReadAt
#define isatty MorvuIsTerminal
#define sysconf MorvuSystemValue
#define _SC_NPROCESSORS_ONLN 84

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif

// The console has no such signals; blocking them for worker threads is then
// nothing to do (Ctrl-C runs its handler on a thread of its own anyway).
typedef _sigset_t sigset_t;
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGPIPE
#define SIGPIPE 13
#endif
#undef pthread_sigmask
inline int pthread_sigmask(int, const sigset_t*, sigset_t*) { return 0; }
inline int sigemptyset(sigset_t* set) { *set = 0; return 0; }
inline int sigaddset(sigset_t* set, int signalNumber) { *set |= sigset_t(1) << (signalNumber & 63); return 0; }
