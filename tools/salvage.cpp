/*
 * Recovers members one at a time from an archive whose table may be damaged, either into a folder
 * or only as a check. Open reads the table and opens the file, and the Opened it fills stays alive
 * for the whole run, because the loop reads through its descriptor. EachEntry walks the entries,
 * names the skipped ones and passes the others to a lambda that calls Deliver. An empty string
 * means success at each step and other text is the reason for failure, so one bad member does not
 * stop the rest. Both commands return failure if a member was skipped or failed, or if the table
 * itself was damaged.
 */
#include "tools/salvage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "catalogue/catalogue.h"
#include "format/format.h"
#include "delivery/delivery.h"
#include "tools/tool.h"
#include "writer/writer.h"

namespace {

// What the table reading found, as words for the user, one line each.
void ReportTable(const std::string& archive, const SalvageReport& report) {
    // Offset 0 stands for "no damage found". This test and the cut test below are independent, so
    // one archive can get both messages.
    if (report.tableDamagedAt != 0)
        std::fprintf(stderr, "morvu: %s: the table is damaged at byte %u (a value there is no member offset); "
                             "what follows it is not read\n", archive.c_str(), report.tableDamagedAt);
    // Only the FGF message quotes a claimed count; for the other kind the number of entries read
    // is all that is reported.
    if (report.tableCut && report.kind == SalvageReport::Fgf)
        std::fprintf(stderr, "morvu: %s: the table counts %u entries, but the file (%u bytes) ends after %zu of them\n",
                     archive.c_str(), report.claimedCount, report.fileBytes, report.entries.size());
    else if (report.tableCut)
        std::fprintf(stderr, "morvu: %s: the file (%u bytes) ends inside its table; members after #%zu are lost\n",
                     archive.c_str(), report.fileBytes, report.entries.size());
}

bool Damaged(const SalvageReport& report) { return report.tableCut || report.tableDamagedAt != 0; }

// The bytes and name of one intact member, as extract writes it, or why not.
std::string Deliver(const std::string& archive, int fd, uint64_t fileBytes, const ListedMember& m,
                    const SalvageOptions& o, std::vector<uint8_t>* out, std::string* name) {
    std::vector<uint8_t> stored;
    std::string problem = ReadAsStored(fd, fileBytes, m, &stored);
    if (!problem.empty()) return problem;
    *name = MemberName(m);
    bool picture = IsDeliveredAsBmp(m);
    if (!HasExtension(*name)) {
        const char* extension = ExtensionFromContent(stored.data(), stored.size());
        // An AIG picture an FGF archive stores becomes a PNG as extract
        // --png makes it.
        AigHeader header;
        // Without png the picture stays undecoded and gets the .AIG extension. With it the name
        // takes .BMP for now, which the end of this function turns into .PNG.
        picture = o.png && std::strcmp(extension, ".AIG") == 0 &&
                  ReadAigHeader(stored.data(), stored.size(), &header) && AigIsConverted(header);
        *name += picture ? ".BMP" : extension;
    }
    // Raw wins over png: the stored bytes go out untouched, and a picture's name changes from
    // A.BMP to A.AIG to match them.
    if (!picture || o.raw) {
        if (picture) *name = ReplaceBmpExtension(*name, ".AIG");
        out->swap(stored);
        return std::string();
    }
    // The limit is checked on the header's dimensions before anything is decoded, so an oversized
    // picture costs no conversion. An unreadable header passes here and is left for the conversion
    // to judge.
    AigHeader header;
    if (ReadAigHeader(stored.data(), stored.size(), &header)) {
        problem = PixelLimitRefusal(header.width, header.height, o.maxPixels);
        if (!problem.empty()) return problem;
    }
    // Starts as a failure, so a conversion that returns false without setting r is still reported
    // as corrupt data.
    Result r = ResultBadFormat;
    std::vector<uint8_t> bmp;
    if (!ConvertStoredAig(archive, stored.data(), stored.size(), &bmp, &r) || r != ResultOk)
        return MemberResultText(r, true);
    // Must come before the PNG step, which reads its colours from this BMP.
    if (o.havePalette) ReplaceBmpColours(bmp.data(), bmp.size(), o.palette);
    if (o.png) {
        problem = BmpToPng(bmp.data(), bmp.size(), out);
        if (!problem.empty()) return "cannot write as PNG: " + problem;
        *name = ReplaceBmpExtension(*name, ".PNG");
        return std::string();
    }
    out->swap(bmp);
    return std::string();
}

// What Open hands to the member loop: the table's findings, the open file and its size. Deliver
// borrows the descriptor, so this must outlive the loop.
struct Opened {
    SalvageReport report;
    OwnedDescriptor file;
    uint64_t bytes = 0;
};

// Runs its steps in order until one sets problem, prints that one line and returns false. The
// table report is printed only on success, ahead of any message about a member.
bool Open(const std::string& archive, Opened* a) {
    std::string problem = CheckInputFile(archive);
    if (problem.empty()) {
        Result r = SalvageArchive(archive.c_str(), &a->report);
        // Has its own wording because the general text for this result names AIG as an accepted
        // format, which does not hold here.
        if (r == ResultBadFormat) problem = "not an NSC or FGF archive: --salvage reads archive tables (an AIG picture has none)";
        else if (r != ResultOk) problem = ArchiveResultText(r);
    }
    if (problem.empty()) a->file.fd = OpenRegularFile(archive, &problem, &a->bytes);
    if (!problem.empty()) {
        std::fprintf(stderr, "morvu: %s: %s\n", archive.c_str(), problem.c_str());
        return false;
    }
    ReportTable(archive, a->report);
    return true;
}

ListedMember RecordOf(const std::string& archive, const SalvagedEntry& e) {
    ListedMember record;
    SalvagedRecord(e, archive.c_str(), &record);
    return record;
}

void Skipped(const std::string& archive, const SalvagedEntry& e) {
    std::fprintf(stderr, "morvu: %s: %s %s: skipped: %s\n", archive.c_str(), IndexText(e.index).c_str(),
                 MemberName(RecordOf(archive, e)).c_str(), e.skipped);
}

// What the member loop counted.
struct Counts {
    // Each entry adds to exactly one of these, so the three sum to the number of entries read.
    size_t done = 0;
    size_t failed = 0;
    size_t skipped = 0;
};

// Every entry of the salvaged table: the skipped ones named with why, the
// others handed to take, which answers why one failed (empty: it is done).
template <typename Take>
Counts EachEntry(const std::string& archive, const Opened& a, Take take) {
    Counts c;
    for (const SalvagedEntry& e : a.report.entries) {
        // A non-null skipped is the reason text itself; such an entry never reaches take.
        if (e.skipped) {
            Skipped(archive, e);
            ++c.skipped;
            continue;
        }
        const ListedMember record = RecordOf(archive, e);
        std::string problem = take(record);
        if (problem.empty()) {
            ++c.done;
            continue;
        }
        std::fprintf(stderr, "morvu: %s: %s %s: %s\n", archive.c_str(), IndexText(e.index).c_str(),
                     MemberName(record).c_str(), problem.c_str());
        ++c.failed;
    }
    return c;
}

}  // namespace

int SalvageExtract(const std::string& archive, const std::string& dir, const SalvageOptions& o) {
    Opened a;
    if (!Open(archive, &a)) return kExitFailed;
    std::error_code ec;
    // The error code is ignored on purpose of the stat below, which decides alone: a folder that
    // already exists is fine, a plain file of that name is not.
    std::filesystem::create_directories(dir, ec);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "morvu: %s: cannot make the output folder\n", dir.c_str());
        return kExitFailed;
    }
    ProtectInput(archive);
    Counts c = EachEntry(archive, a, [&](const ListedMember& record) {
        std::vector<uint8_t> bytes;
        // The archive's own name is checked before any data is read, since it becomes part of a
        // path. On a refusal name stays empty and the path built from it is not used.
        std::string name, problem = UnsafeNameReason(MemberName(record));
        if (problem.empty()) problem = Deliver(archive, a.file.fd, a.bytes, record, o, &bytes, &name);
        std::string path = JoinPath(dir, name);
        if (problem.empty() &&
            !WriteFileAtomically(path, bytes.data(), bytes.size(), o.force ? OnExisting::ReplaceName : OnExisting::Keep,
                                 &problem))
            problem = problem == kAlreadyExists ? path + " " + problem : problem;
        if (problem.empty() && o.verbose) std::printf("%s\n", path.c_str());
        return problem;
    });
    std::fflush(stdout);
    // Quiet drops this line only when everything came out whole. The total is the entries read,
    // not the count the table claims: with 10 claimed, 7 read and 1 skipped it says 6 of 7.
    if (!o.quiet || c.skipped + c.failed > 0 || Damaged(a.report))
        std::fprintf(stderr, "morvu: %s: salvaged %zu of %zu members into %s (%zu skipped, %zu failed)\n",
                     archive.c_str(), c.done, a.report.entries.size(), dir.c_str(), c.skipped, c.failed);
    return c.skipped + c.failed > 0 || Damaged(a.report) ? kExitFailed : kExitOk;
}

int SalvageTest(const std::string& archive, bool quiet) {
    Opened a;
    if (!Open(archive, &a)) return kExitFailed;
    SalvageOptions o;
    // The field defaults to 0, so the test has to ask for no limit explicitly.
    o.maxPixels = kNoPixelLimit;
    Counts c = EachEntry(archive, a, [&](const ListedMember& record) {
        std::vector<uint8_t> bytes;
        std::string name;
        std::string problem = Deliver(archive, a.file.fd, a.bytes, record, o, &bytes, &name);
        // An AIG picture an FGF archive stores is decoded too, as test does.
        Result r = ResultOk;
        // With png unset, Deliver returns an AIG without an extension as stored, so it is decoded
        // here. A false return means there was nothing to convert and the member passes, whereas
        // Deliver treats false as a failure.
        std::vector<uint8_t> bmp;
        if (problem.empty() && !IsDeliveredAsBmp(record) &&
            ConvertStoredAig(archive, bytes.data(), bytes.size(), &bmp, &r) && r != ResultOk)
            problem = "an AIG picture stored in the archive: " + MemberResultText(r, true);
        return problem;
    });
    std::fflush(stderr);
    // Unlike extract, quiet silences the summary even for a damaged archive; the messages on
    // stderr and the exit code still tell.
    if (!quiet)
        std::printf("%s: %zu of %zu members intact (%zu skipped, %zu failed)%s\n", archive.c_str(), c.done,
                    a.report.entries.size(), c.skipped, c.failed, Damaged(a.report) ? "; the table is damaged" : "");
    return c.skipped + c.failed > 0 || Damaged(a.report) ? kExitFailed : kExitOk;
}
