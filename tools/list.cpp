// morvu list: one line per member, or JSON for scripts.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tool.h"

namespace {

// Lists the members of each archive as aligned text or as JSON. ListMain takes the archives in
// turn: ListOne fills a Listing with either an error or the loaded members, and one of the two
// print functions writes it out. An archive that fails sets the exit code, and the loop goes on
// with the next.
const char kUsage[] =
    "usage: morvu list [--json] ARCHIVE...\n"
    "\n"
    "Lists the members of each archive, one per line: name, position in the\n"
    "archive, stored size and delivered size in bytes. With several archives,\n"
    "each list starts with a line naming the archive.\n"
    "\n"
    "  --json   print one JSON array with an object per archive:\n"
    "           {\"archive\": ..., \"members\": [{\"name\", \"position\",\n"
    "           \"storedSize\", \"unpackedSize\"}, ...]} or {\"archive\", \"error\"}\n";

const OptionRule kOptions[] = {
    {"json", 0, false},
    {"help", 'h', false},
};

struct Listing {
    std::string archive;
    std::string error;   // empty when listed
    MemberListing members;
};

// Loads the archive only if the input check found no problem; whichever step fails leaves its text
// in l->error, which the caller tests.
void ListOne(const std::string& archive, Listing* l) {
    l->archive = archive;
    l->error = CheckInputFile(archive);
    if (!l->error.empty()) return;
    Result result = l->members.Load(archive);
    if (result != ResultOk) l->error = ArchiveProblem(archive, result);
}

void PrintText(const Listing& l, bool withHeader, bool first) {
    if (withHeader) std::printf("%s%s:\n", first ? "" : "\n", l.archive.c_str());
    for (size_t i = 0; i < l.members.Count(); ++i) {
        MemberRecord m = l.members.At(i);
        // Escaping keeps a line break inside a name from splitting the row. The widths pad but
        // never cut, so a name over 12 characters pushes its numbers to the right.
        std::printf("%-12s %10u %10u %10u\n", EscapeControlBytes(MemberName(m)).c_str(), m.position,
                    m.storedSize, m.unpackedSize);
    }
}

void PrintJson(const Listing& l, bool first) {
    std::printf("%s\n  {\"archive\": %s, ", first ? "" : ",", JsonString(l.archive).c_str());
    // An object holds either "error" or "members", not both.
    if (!l.error.empty()) {
        std::printf("\"error\": %s}", JsonString(l.error).c_str());
        return;
    }
    std::printf("\"members\": [");
    for (size_t i = 0; i < l.members.Count(); ++i) {
        MemberRecord m = l.members.At(i);
        std::printf("%s\n    {\"name\": %s, \"position\": %u, \"storedSize\": %u, \"unpackedSize\": %u}",
                    i ? "," : "", JsonString(MemberName(m)).c_str(), m.position, m.storedSize,
                    m.unpackedSize);
    }
    std::printf("%s]}", l.members.Count() == 0 ? "" : "\n  ");
}

}  // namespace

int ListMain(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    int exitCode = kExitOk;
    if (!ParseCommand("list", args, kOptions, sizeof kOptions / sizeof kOptions[0], kUsage, &parsed,
                      &exitCode))
        return exitCode;
    if (parsed.operands.empty()) return UsageError("list", "no archive given");
    bool json = parsed.Has("json");

    // Text output skips failed archives, so the index can't tell which list is first: if archive 0
    // fails, archive 1 must still start without a blank line.
    bool printedAny = false;
    if (json) std::printf("[");
    for (size_t i = 0; i < parsed.operands.size(); ++i) {
        Listing l;   // one at a time: each listing is let go before the next
        ListOne(parsed.operands[i], &l);
        if (!l.error.empty()) {
            // Keeps the message behind the lists already printed when both streams share a
            // terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "morvu: %s: %s\n", l.archive.c_str(), l.error.c_str());
            exitCode = kExitFailed;
        }
        // JSON prints an object for failed archives too, so here the index is enough to place the
        // commas.
        if (json)
            PrintJson(l, i == 0);
        else if (l.error.empty()) {
            PrintText(l, parsed.operands.size() > 1, !printedAny);
            printedAny = true;
        }
    }
    if (json) std::printf("\n]\n");
    return exitCode;
}
