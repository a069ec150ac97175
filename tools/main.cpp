// morvu: lists, describes and extracts PIL/JAM archives and pictures through
// the module's five exports, as any host would.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "morvu_version.h"
#include "tools/tool.h"

namespace {

struct Command {
    const char* name;
    CommandMain entry;
    const char* summary;   // the line shown by "morvu --help"
};

// Adding a command is adding a row; each entry point is defined in its own file.
const Command kCommands[] = {
    {"list", ListMain, "list the members of archives"},
    {"info", InfoMain, "tell what kind of file each is; sizes of its pictures"},
    {"extract", ExtractMain, "write members of archives into folders"},
    {"test", TestMain, "fetch and decode every member, write nothing"},
    {"encode", EncodeMain, "turn a BMP or PNG picture into an AIG picture"},
    {"pack", PackMain, "write files into a new NSC or FGF archive"},
    {"replace", ReplaceMain, "replace one member of an archive, keep the others"},
    {"palette", PaletteMain, "a RID palette as .gpl, .act or PNG for editors, and back"},
    {"mount", MountMain, "show an archive or a folder of archives as files (FUSE)"},
};

std::string ModuleInfo(int32_t number) {
    char text[512];
    int32_t n = GetPluginInfo(number, text, int32_t(sizeof text));
    return std::string(text, n > 0 ? size_t(n) : 0);
}

void PrintHelp() {
    std::printf(
        "usage: morvu COMMAND [OPTIONS] FILE...\n"
        "\n"
        "Reads PIL/JAM archives (*.fgf, *.nsc) and pictures (*.aig) through the\n"
        "Morvu module, as an image viewer would.\n"
        "\n"
        "commands:\n");
    for (const Command& c : kCommands) std::printf("  %-10s %s\n", c.name, c.summary);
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
int Finished(int exitCode) {
    int problem = std::fflush(stdout) != 0 ? errno : 0;
    if (problem == 0 && !std::ferror(stdout)) return exitCode;
    std::fprintf(stderr, "morvu: cannot write to standard output (%s)\n",
                 problem ? std::strerror(problem) : "a write failed");
    return exitCode == kExitOk ? kExitFailed : exitCode;
}

int Run(int argc, char** argv) {
    if (argc < 2) return UsageError(nullptr, "no command given");
    std::string first = argv[1];
    if (first == "help" && argc > 2) {
        // "morvu help COMMAND" is "morvu COMMAND --help".
        if (argc > 3) return UsageError(nullptr, "'help' takes one command");
        for (const Command& c : kCommands)
            if (c.name == std::string(argv[2])) return c.entry({"--help"});
        return UsageError(nullptr, "unknown command '" + std::string(argv[2]) + "'");
    }
    if (first == "--help" || first == "-h" || first == "help") {
        PrintHelp();
        return kExitOk;
    }
    if (first == "--version" || first == "-V") {
        PrintVersion();
        return kExitOk;
    }
    for (const Command& c : kCommands) {
        if (first != c.name) continue;
        // An allocation that fails anywhere in a command is a message and a
        // failure, never an abort; the owners of temporary files remove them
        // as the exception passes.
        try {
            std::vector<std::string> args(argv + 2, argv + argc);
            return c.entry(args);
        } catch (const std::bad_alloc&) {
            std::fflush(stdout);
            std::fprintf(stderr, "morvu: out of memory\n");
            return kExitFailed;
        }
    }
    if (!first.empty() && first[0] == '-') return UsageError(nullptr, "unknown option '" + first + "'");
    return UsageError(nullptr, "unknown command '" + first + "'");
}

}  // namespace

int main(int argc, char** argv) { return Finished(Run(argc, argv)); }
