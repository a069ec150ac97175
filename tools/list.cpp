// morvu list: one line per member, or JSON for scripts.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "delivery/delivery.h"
#include "tools/tool.h"

namespace {

const char kUsage[] =
    "usage: morvu list [--json] [--header] ARCHIVE...\n"
    "\n"
    "Lists the members of each archive, one per line: its place #N in the\n"
    "archive's table (a name that stays when a replace moves positions; every\n"
    "command takes it for the member), its name as extract writes it (members\n"
    "named without an extension get the one their content gives), position in\n"
    "the archive, stored size and delivered size in bytes. With several\n"
    "archives, each list starts with a line naming the archive.\n"
    "\n"
    "  --header print a line naming the columns and one with the totals (the\n"
    "           default when standard output is a terminal)\n"
    "  --json   print one JSON array with an object per archive:\n"
    "           {\"archive\": ..., \"members\": [{\"name\", \"position\",\n"
    "           \"storedSize\", \"unpackedSize\"}, ...]} or {\"archive\", \"error\"}\n";

const OptionRule kOptions[] = {
    {"json", 0, false},
    {"header", 0, false},
    {"help", 'h', false},
};

// The head reader works on the archive inside members of the same Listing, so a Listing should
// stay where it was filled; ListMain passes it by pointer and reference. Members are destroyed in
// reverse order, so heads goes before the archive it reads.
struct Listing {
    std::string archive;
    std::string error;   // empty when listed
    MemberListing members;   // and the first bytes of members named without an extension
    std::unique_ptr<MemberHeadReader> heads;
};

// On failure heads stays null and members must not be relied on; the caller checks error first.
void ListOne(const std::string& archive, Listing* l) {
    l->archive = archive;
    l->error = OpenArchive(archive, &l->members.Source());
    if (!l->error.empty()) return;
    l->heads.reset(new MemberHeadReader(&l->members.Source()));
}

// The name extract writes the member under, as MemberTable has it, for one
// record at a time: a listing of millions is not copied.
std::string WrittenName(const Listing& l, const ListedMember& m) {
    std::string name = MemberName(m);
    // A name that already has an extension is returned without touching the archive, so only names
    // lacking one cost a read.
    if (HasExtension(name) || !l.heads) return name;
    uint8_t head[kMemberHeadBytes];
    // The buffer is not initialised, and a short member may fill only part of it, so got has to go
    // along with it to bound what is examined.
    size_t got = l.heads->Read(m, head);
    return name + ExtensionFromContent(head, got);
}

// Zero counts as one digit: 0 to 9 give 1, and 120 is divided down to 12 and then 1, giving 3.
int Digits(size_t n) {
    int d = 1;
    while (n >= 10) n /= 10, ++d;
    return d;
}

// The flag first suppresses the blank line that otherwise separates one archive's list from the
// previous one.
void PrintText(const Listing& l, bool withTitle, bool withHeader, bool first) {
    if (withTitle) std::printf("%s%s:\n", first ? "" : "\n", l.archive.c_str());
    // "#N" right-aligned in the width the largest one takes.
    int indexWidth = 1 + Digits(l.members.Count());
    if (withHeader)
        std::printf("%*s %-12s %10s %10s %10s\n", indexWidth, "#", "name", "position", "stored", "delivered");
    // The sums need 64 bits although each size is printed as a 32-bit value: two members of
    // 3,000,000,000 bytes already exceed 4,294,967,295.
    uint64_t stored = 0, delivered = 0;
    for (size_t i = 0; i < l.members.Count(); ++i) {
        ListedMember m = l.members.At(i);
        // Control bytes are escaped so that a line break inside a name cannot split the member's
        // line. The widths are minimums, so a longer name pushes the columns right instead of
        // being cut.
        std::printf("%*s %-12s %10u %10u %10u\n", indexWidth, IndexText(i).c_str(),
                    EscapeControlBytes(WrittenName(l, m)).c_str(), m.position, m.storedSize, m.unpackedSize);
        stored += m.storedSize;
        delivered += m.unpackedSize;
    }
    if (withHeader)
        std::printf("%zu %s, %llu bytes stored, %llu delivered\n", l.members.Count(),
                    l.members.Count() == 1 ? "member" : "members", static_cast<unsigned long long>(stored),
                    static_cast<unsigned long long>(delivered));
}

// Called for failed archives too, which get an object holding only the path and the error.
void PrintJson(const Listing& l, bool first) {
    std::printf("%s\n  {\"archive\": %s, ", first ? "" : ",", JsonString(l.archive).c_str());
    if (!l.error.empty()) {
        std::printf("\"error\": %s}", JsonString(l.error).c_str());
        return;
    }
    std::printf("\"members\": [");
    for (size_t i = 0; i < l.members.Count(); ++i) {
        ListedMember m = l.members.At(i);
        // "name" is the name from the table and "file" the one with an extension added; they are
        // equal when the table's name already has one. JsonString does the escaping here, so
        // EscapeControlBytes is not applied as well.
        std::printf("%s\n    {\"index\": %zu, \"name\": %s, \"file\": %s, \"position\": %u, \"storedSize\": %u, "
                    "\"unpackedSize\": %u}",
                    i ? "," : "", i + 1, JsonString(MemberName(m)).c_str(), JsonString(WrittenName(l, m)).c_str(),
                    m.position, m.storedSize, m.unpackedSize);
    }
    std::printf("%s]}", l.members.Count() == 0 ? "" : "\n  ");
}

}  // namespace

const CommandRow kListCommand = {"list", kUsage, kOptions, CountOf(kOptions), nullptr, 0, "no archive given"};

int ListMain(const ParsedArgs& parsed) {
    int exitCode = kExitOk;
    bool json = parsed.Has("json");
    // Output to a terminal turns the header on by itself, while a pipe or file gets bare member
    // lines unless --header is given. JSON output ignores the flag.
    bool header = parsed.Has("header") || ::isatty(STDOUT_FILENO) == 1;

    // Tracks whether any text list was printed, which the loop index cannot tell: if the first
    // archive fails to open, the second is still the first list and must not begin with a blank
    // line.
    bool printedAny = false;
    if (json) std::printf("[");
    for (size_t i = 0; i < parsed.operands.size(); ++i) {
        Listing l;   // one at a time: each listing is let go before the next
        ListOne(parsed.operands[i], &l);
        if (!l.error.empty()) {
            // Flushed so that lists already printed come out ahead of the error when both streams
            // share a destination.
            std::fflush(stdout);
            std::fprintf(stderr, "morvu: %s: %s\n", l.archive.c_str(), l.error.c_str());
            // The failure is remembered while the loop goes on, so later archives are still listed
            // and their success does not reset the exit code.
            exitCode = kExitFailed;
        }
        if (json)
            PrintJson(l, i == 0);
        else if (l.error.empty()) {
            PrintText(l, parsed.operands.size() > 1, header, !printedAny);
            printedAny = true;
        }
    }
    if (json) std::printf("\n]\n");
    return exitCode;
}
