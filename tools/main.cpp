// morvu: lists, describes and extracts PIL/JAM archives and pictures, read
// by the same core as the module and answered as the module answers a host.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "format/module_info.h"   // for --version: the words the module gives the host
#include "morvu_version.h"
#include "tools/tool.h"

namespace {

struct Command {
    const CommandRow* row;   // its name, options and help
    CommandMain entry;
    const char* summary;   // the line shown by "morvu --help"
    // What it prints on standard output is its work (a listing), not an
    // account of work done in files.
    bool printsItsWork;
};

// Adding a command is adding a row; each entry point is defined in its own file.
const Command kCommands[] = {
    {&kListCommand, ListMain, "list the members of archives", true},
    {&kInfoCommand, InfoMain, "tell what kind of file each is; sizes of its pictures", true},
    {&kExtractCommand, ExtractMain, "write members of archives into folders", false},
    {&kTestCommand, TestMain, "fetch and decode every member, write nothing", false},
    {&kEncodeCommand, EncodeMain, "turn a BMP or PNG picture into an AIG picture", false},
    {&kPackCommand, PackMain, "write files into a new NSC or FGF archive", false},
    {&kReplaceCommand, ReplaceMain, "replace one member of an archive, keep the others", false},
    {&kPaletteCommand, PaletteMain, "a RID palette as .gpl, .act or PNG for editors, and back", false},
    {&kMountCommand, MountMain, "show an archive or a folder of archives as files (FUSE)", false},
};

const Command* FindCommand(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.row->name) return &c;
    return nullptr;
}

std::string ModuleInfo(uint32_t number) { return number < kModuleInfoCount ? kModuleInfo[number] : ""; }

void PrintHelp() {
    std::printf(
        "usage: morvu COMMAND [OPTIONS] FILE...\n"
        "\n"
        "Reads PIL/JAM archives (*.fgf, *.nsc) and pictures (*.aig) through the\n"
        "Morvu module, as an image viewer would.\n"
        "\n"
        "commands:\n");
    for (const Command& c : kCommands) std::printf("  %-10s %s\n", c.row->name, c.summary);
    std::printf(
        "\n"
        "'morvu help COMMAND' or 'morvu COMMAND --help' describes a command;\n"
        "'morvu --version' names the module.\n");
}

void PrintVersion() {
    std::printf("morvu %s\n%s\n", MORVU_VERSION_TEXT, ModuleInfo(1).c_str());
}

// Output that never reached its file (a full disk, a closed pipe's end
// aside) must not pass for success: a script would read an empty listing.
// A command whose work went into files and is done only warns that its
// account of it was lost.
int Finished(int exitCode, bool printsItsWork) {
    int problem = std::fflush(stdout) != 0 ? errno : 0;
    if (problem == 0 && !std::ferror(stdout)) return exitCode;
    if (StandardOutputWasClosed() && !printsItsWork) {
        std::fprintf(stderr, "morvu: warning: standard output is closed; what was to be printed there is lost\n");
        return exitCode;
    }
    if (StandardOutputWasClosed()) std::fprintf(stderr, "morvu: standard output is closed\n");
    else
        std::fprintf(stderr, "morvu: cannot write to standard output (%s)\n",
                     problem ? std::strerror(problem) : "a write failed");
    return exitCode == kExitOk ? kExitFailed : exitCode;
}

// The command's arguments parsed against its row, once, and the command run
// on them. An allocation that fails anywhere in a command is a message and a
// failure, never an abort; the owners of temporary files remove them as the
// exception passes.
int RunCommand(const Command& c, int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 2, argv + argc);
        ParsedArgs parsed;
        int exitCode = kExitOk;
        if (!ParseCommand(*c.row, args, &parsed, &exitCode)) return exitCode;
        return c.entry(parsed);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "morvu: out of memory\n");
        return kExitFailed;
    }
}

int Run(int argc, char** argv, bool* printsItsWork) {
    if (argc < 2) return UsageError(nullptr, "no command given");
    std::string first = argv[1];
    if (first == "help" && argc > 2) {
        // "morvu help COMMAND" is "morvu COMMAND --help".
        if (argc > 3) return UsageError(nullptr, "'help' takes one command");
        const Command* c = FindCommand(argv[2]);
        if (!c) return UsageError(nullptr, "unknown command '" + std::string(argv[2]) + "'");
        std::fputs(c->row->usage, stdout);
        return kExitOk;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        PrintHelp();
        return kExitOk;
    }
    if (first == "--version" || first == "-V") {
        PrintVersion();
        return kExitOk;
    }
    if (const Command* c = FindCommand(first)) {
        *printsItsWork = c->printsItsWork;
        return RunCommand(*c, argc, argv);
    }
    if (!first.empty() && first[0] == '-') return UsageError(nullptr, "unknown option '" + first + "'");
    return UsageError(nullptr, "unknown command '" + first + "'");
}

}  // namespace

int main(int argc, char** argv) {
    HoldClosedStandardOutput();
    bool printsItsWork = true;   // help, version and usage texts
    int exitCode = Run(argc, argv, &printsItsWork);
    return Finished(exitCode, printsItsWork);
}
