// morvu mount on Windows: the command exists, so that a recipe from the
// README fails with a reason rather than as an unknown command.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tool.h"

int MountMain(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::puts("usage: morvu mount ARCHIVE|DIR MOUNTPOINT (Linux only: it needs FUSE 3)");
            return kExitOk;
        }
    std::fprintf(stderr, "morvu: mount: exists on Linux only (it shows archives as files through FUSE)\n");
    return kExitFailed;
}
