// What the commands of the morvu tool share, one header each: arguments, the
// archives as the core's Archive opens them, output names, atomic files, the
// progress line, JSON text and BMP-to-PNG conversion; and the entry points.
#pragma once

#include <string>
#include <vector>

#include "output/atomic_file.h"
#include "input/input_files.h"
#include "tools/args.h"
#include "tools/json.h"
#include "tools/module_client.h"
#include "tools/output_names.h"
#include "tools/bmp_to_png.h"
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
