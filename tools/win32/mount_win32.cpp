// morvu mount on Windows: the command exists, so that a recipe from the
// README fails with a reason rather than as an unknown command.
#include <cstdio>

#include "tools/mount/mount_options.h"
#include "tools/tool.h"

const CommandRow kMountCommand = {
    "mount",
    "usage: morvu mount ARCHIVE|DIR MOUNTPOINT (Linux only: it needs FUSE 3)\n",
    kMountOptions, CountOf(kMountOptions), nullptr, 0};

int MountMain(const ParsedArgs&) {
    std::fprintf(stderr, "morvu: mount: exists on Linux only (it shows archives as files through FUSE)\n");
    return kExitFailed;
}
