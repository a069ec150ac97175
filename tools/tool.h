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
#include "cli/args.h"
#include "tools/json.h"
#include "tools/progress.h"

// A command's entry point: what follows the command's name, parsed once
// against its row by the dispatcher (tools/main.cpp), --help answered.
using CommandMain = int (*)(const ParsedArgs& parsed);

// Each command's row (name, options, exclusions, help) and entry point, each
// defined in the command's own file.
extern const CommandRow kListCommand, kInfoCommand, kExtractCommand, kEncodeCommand, kPackCommand,
    kReplaceCommand, kTestCommand, kPaletteCommand, kMountCommand;
int ListMain(const ParsedArgs& parsed);
int InfoMain(const ParsedArgs& parsed);
int ExtractMain(const ParsedArgs& parsed);
int EncodeMain(const ParsedArgs& parsed);
int PackMain(const ParsedArgs& parsed);
int ReplaceMain(const ParsedArgs& parsed);
int TestMain(const ParsedArgs& parsed);
int PaletteMain(const ParsedArgs& parsed);
// In tools/mount/: the FUSE file system, or a stub where the build has no FUSE.
int MountMain(const ParsedArgs& parsed);
