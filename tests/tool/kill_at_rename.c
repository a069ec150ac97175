/* Preloaded into a morvu run by the kill tests: the process kills itself with
 * SIGKILL the moment it renames a hidden ".morvu-" file, which is the moment
 * a killed run has the most to leave behind (the whole new file under a
 * hidden name). With MORVU_KILL_AT_RENAME unset it does nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

static void DieIfHidden(const char* from) {
    const char* slash = strrchr(from, '/');
    const char* base = slash ? slash + 1 : from;
    if (getenv("MORVU_KILL_AT_RENAME") && strncmp(base, ".morvu-", 7) == 0) raise(SIGKILL);
}

int rename(const char* from, const char* to) {
    DieIfHidden(from);
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    DieIfHidden(from);
    int (*real)(int, const char*, int, const char*) =
        (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    DieIfHidden(from);
    int (*real)(int, const char*, int, const char*, unsigned) =
        (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    return real(fromDir, from, toDir, to, flags);
}
