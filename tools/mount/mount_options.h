// The options of 'morvu mount', shared by the FUSE mount and the builds
// without it, so that a command line is parsed the same way in each; the
// latter then say why they cannot mount.
#pragma once

#include "cli/args.h"

inline constexpr OptionRule kMountOptions[] = {
    {"foreground", 'f', false}, {"png", 0, false},        {"numbered", 0, false}, {"palette", 0, true},
    {"max-pixels", 0, true},    {"cache-mib", 0, true},   {"options", 'o', true}, {"help", 'h', false},
};
