// morvu mount in a build without FUSE 3: the command exists and says why it
// cannot work, instead of being an unknown command.
#include <cstdio>

#include "tools/mount/mount_options.h"
#include "tools/tool.h"

const CommandRow kMountCommand = {
    "mount",
    "usage: morvu mount ARCHIVE|DIR MOUNTPOINT (not in this build: it needs FUSE 3)\n",
    kMountOptions, CountOf(kMountOptions), nullptr, 0};

int MountMain(const ParsedArgs&) {
    std::fprintf(stderr, "morvu: mount: this morvu was built without FUSE 3 (Debian: libfuse3-dev)\n");
    return kExitFailed;
}
