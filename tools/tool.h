// What the commands of the morvu tool share: arguments, atomic files, the
// progress line and JSON text, with delivery/ below for the archives, member
// names, palettes and the modes members are delivered in; and the entry
// points.
#pragma once

#include <string>
#include <vector>

#include "delivery/delivery.h"
#include "output/atomic_file.h"
#include "input/input_files.h"
#include "tools/args.h"
#include "tools/json.h"
#include "tools/progress.h"

// A command's entry point: args are what follows the command's name.
using CommandMain = int (*)(const std::vector<std::string>& args);

int ListMain(const std::vector<std::string>& args);
int InfoMain(const std::vector<std::string>& args);
int ExtractMain(const std::vector<std::string>& args);
int EncodeMain(const std::vector<std::string>& args);
int PackMain(const std::vector<std::string>& args);
int ReplaceMain(const std::vector<std::string>& args);
int TestMain(const std::vector<std::string>& args);
int PaletteMain(const std::vector<std::string>& args);
// In tools/mount/: the FUSE file system, or a stub where the build has no FUSE.
int MountMain(const std::vector<std::string>& args);
