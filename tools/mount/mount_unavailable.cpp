// morvu mount in a build without FUSE 3: the command exists and says why it
// cannot work, instead of being an unknown command.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tool.h"

int MountMain(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::puts("usage: morvu mount ARCHIVE|DIR MOUNTPOINT (not in this build: it needs FUSE 3)");
            return kExitOk;
        }
    std::fprintf(stderr, "morvu: mount: this morvu was built without FUSE 3 (Debian: libfuse3-dev)\n");
    return kExitFailed;
}
