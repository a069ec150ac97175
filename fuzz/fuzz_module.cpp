// The whole module through its five exports, on a file whose bytes are the
// input. The last byte chooses the mode:
//   bit 0  look members up with FlagIgnoreCase, by their lower-case names
//   bit 1  stale cache: the first half is listed, then the second half takes
//          its place under the same name and is fetched with the old records
//          (kept as when the rewrite falls within one clock tick)
//   bit 2  name the file .aig instead of .nsc (only the picture's name changes)
//   bit 3  put the file beside a RID palette file
//   bit 4  also call with the flags the module refuses
//   bit 5  big claims: the four bytes before the mode byte give a size the
//          file is stretched to, sparsely, up to the module's 4 GiB limit, so
//          tables and members may claim gigabytes the file seems to have.
//          Members whose range runs past the file's end are fetched too (the
//          module must refuse them without reading), and nothing else over
//          the cap; run under -rss_limit_mb and -timeout, which then hold
//          every input to its time and memory.
// Every member delivered from a fresh listing is compared with the file read
// the plain way.
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue_testing.h"
#include "catalogue/catalogue.h"
#include "fuzz/fuzz_support.h"
#include "host/morvu.h"
#include "tests/support/expected_bmp.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_decode.h"

namespace {

using fuzz::Require;

BlockHandle Poison() { return PoisonBlock(); }

// The RID file beside the archives of the coloured folder.
Bytes FuzzRid() {
    Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 5);
    return palette;
}

const std::string& ArchiveDir(bool withPalette) {
    static std::string coloured, plain;
    if (coloured.empty()) {
        const std::string& root = fuzz::ScratchDir("module");
        coloured = root + "/rid/a/";
        plain = root + "/plain/a/";
        Bytes palette = FuzzRid();
        fuzz::WriteFile(root + "/rid/pal.rid", palette.data(), palette.size());
        fuzz::WriteFile(plain + "keep", nullptr, 0);
    }
    return withPalette ? coloured : plain;
}

// Every input starts from an empty cache, so its outcome does not depend on
// the inputs before it, although the file keeps its name.
void ForgetCache() {
    CatalogueDetach();
    CatalogueAttach();
}

std::vector<MemberRecord> List(const char* path) {
    std::vector<MemberRecord> records;
    HandOver list = ListPoisoned(path);
    Require(IsModuleCode(list.result), "listing code");
    Require(list.fault.empty(), list.fault.c_str());
    if (list.result != ResultOk) return records;
    const size_t bytes = list.bytes.size();
    Require(bytes % sizeof(MemberRecord) == 0, "listing size");
    const uint8_t* p = list.bytes.data();
    size_t at = 0;
    for (; at + sizeof(MemberRecord) <= bytes && p[at] != 0; at += sizeof(MemberRecord)) {
        MemberRecord m;
        std::memcpy(&m, p + at, sizeof m);
        Require(std::memchr(m.fileName, 0, sizeof m.fileName) != nullptr, "name not terminated");
        records.push_back(m);
    }
    Require(at + sizeof(MemberRecord) == bytes, "listing ends at its last record");
    return records;
}

// What converting the member at this position would ask for, read from the
// file as it is now (the extraction reads the header without checking it).
// An NSC member whose end offset lies before its start has a stored size that
// wrapped to nearly 4 GiB; the extraction allocates that much before its read
// fails, so such members are over the cap too.
bool FetchFitsCap(const MemberRecord& m, const uint8_t* file, size_t fileBytes) {
    if (m.unpackedSize > fuzz::kMaxOutputBytes || m.storedSize > fuzz::kMaxOutputBytes) return false;
    AigHeader h;
    if (m.position <= fileBytes && ReadAigHeader(file + m.position, fileBytes - m.position, &h) &&
        uint64_t(h.width) * h.height * 4 > fuzz::kMaxOutputBytes)
        return false;
    return true;
}

constexpr uint32_t kBigListingMembers = 1000000;
// Every export probes the file again, reading its whole table: a table in
// the zeros is kept to a megabyte and the calls on it to a few dozen, so an
// input's legal work stays within its time.
constexpr size_t kBigLookups = 64;
constexpr uint64_t kBigTableInZerosBytes = 1u << 20;

// Big claims: a member that runs past the end of the (stretched) file is
// refused before anything is read, however much it claims.
// Every export probes the file first, reading its table: what a probe alone
// reads is allowed on top.
void FetchPastTheEnd(const char* path, const MemberRecord& m) {
    long long start = BytesReadSoFar();
    (void)IsSupported(path, 0);
    long long before = BytesReadSoFar();
    BlockHandle out = Poison();
    int32_t r = GetFile(path, int32_t(m.position), &out, FlagMemoryOutput, nullptr, 0);
    long long read = start < 0 ? 0 : (BytesReadSoFar() - before) - (before - start);
    Require(r != ResultOk && out == Poison(), "a member past the end of the file was delivered");
    Require(read < (1 << 20), "a member past the end of the file was read before it was refused");
}

// The block a fetch delivered, or empty when it failed.
std::vector<uint8_t> Fetch(const char* path, uint32_t position, uint32_t expectedBytes) {
    HandOver h = FetchPoisoned(path, position);
    Require(IsModuleCode(h.result), "fetch code");
    Require(h.fault.empty(), h.fault.c_str());
    Require(h.result != ResultOk || expectedBytes == 0 || h.bytes.size() == expectedBytes, "fetched block size");
    return std::move(h.bytes);
}

// Checks a delivered member against what the file holds, read the plain way:
// a stored member byte for byte, a converted one as BMP headers, colour table
// (the RID file beside the archive's folder, or the grey ramp) and rows. Row
// padding is not compared: its content is the module's own.
void CheckDelivered(const MemberRecord& m, const uint8_t* file, size_t fileBytes, bool withPalette,
                    const std::vector<uint8_t>& got) {
    bool inFile = m.position <= fileBytes && m.storedSize <= fileBytes - m.position;
    if (!inFile) {
        Require(got.empty(), "a member past the end of the file was delivered");
        return;
    }
    if (got.empty()) return;
    const uint8_t* member = file + m.position;
    if (m.storedSize == m.unpackedSize) {
        Require(std::memcmp(got.data(), member, m.storedSize) == 0, "stored member differs from the file");
        return;
    }
    AigHeader header;
    // No header to read: the result is the module's choice.
    if (!ReadAigHeader(member, m.storedSize, &header)) return;
    uint32_t width = header.width, height = header.height, depth = header.depth;
    if (depth != 8 && depth != 24) return;
    uint32_t stride = RowStride(header.width, uint16_t(depth));
    uint32_t offset = depth == 8 ? 1078 : 54;
    size_t bmpBytes = size_t(stride) * height + offset;
    Require(got.size() >= bmpBytes, "block smaller than the picture");

    // The headers and colour table first, from the BMP the plain way builds
    // (its rows are not needed for them).
    const size_t rowBytes = size_t(width) * (depth / 8);
    const Bytes table = depth != 8 ? Bytes() : withPalette ? TableFromRid(FuzzRid()) : GreyTable();
    const Bytes expected = ExpectedBmp(width, height, depth, Bytes(rowBytes * height, 0), table);
    Require(std::memcmp(got.data(), expected.data(), offset) == 0, "BMP headers or colour table differ");

    Bytes rows;
    if (!header.compressed) {
        if (rowBytes * height > m.storedSize - 16) return;   // too short: the module's choice
        rows.assign(member + 16, member + 16 + rowBytes * height);
    } else {
        ReferenceDecoded want = ReferenceDecode(depth, member, m.storedSize);
        Require(want.result == ResultOk, "a picture the reference cannot decode was delivered");
        rows = std::move(want.pixels);
    }
    for (uint32_t y = 0; rowBytes != 0 && y < height; ++y)
        Require(std::memcmp(got.data() + offset + size_t(y) * stride, rows.data() + y * rowBytes, rowBytes) == 0,
                "BMP rows differ from the member");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[size - 1];
    const bool folded = mode & 1, stale = mode & 2, refused = mode & 16;
    const bool big = (mode & 32) && size >= 5 && !stale;
    size_t fileBytes = size - 1;
    uint64_t stretchedBytes = 0;
    if (big) {
        fileBytes -= 4;
        const uint8_t* s = data + fileBytes;
        stretchedBytes = uint64_t(s[0]) | uint64_t(s[1]) << 8 | uint64_t(s[2]) << 16 | uint64_t(s[3]) << 24;
    }
    std::string path = ArchiveDir(mode & 8) + (mode & 4 ? "input.aig" : "input.nsc");
    const char* name = path.c_str();

    ForgetCache();
    std::vector<MemberRecord> known;
    const uint8_t* file = data;
    if (stale) {
        size_t half = fileBytes / 2;
        fuzz::WriteFile(path, data, half);
        known = List(name);
        file = data + half;
        fileBytes -= half;
    }
    fuzz::WriteFile(path, file, fileBytes);
    // The old records kept for the new bytes, as a rewrite within one tick
    // of the file system's clock keeps them.
    if (stale) CatalogueKeepRecordsForTests(name);
    // The stretch is sparse: gigabytes on paper, the input's bytes on disk.
    // An FGF table that reaches far into the zeros but fits the file is real
    // work in proportion to the file (every export reads it again), so such
    // a file is left unstretched; one that does not fit must be refused fast.
    if (big && fileBytes >= 12 && std::memcmp(file, "@FGF", 4) == 0) {
        uint64_t tableEnd = 12 + 12 * uint64_t(LoadLe32(file + 8));
        if (tableEnd > fileBytes + kBigTableInZerosBytes && tableEnd <= stretchedBytes) stretchedBytes = 0;
    }
    uint64_t diskBytes = fileBytes;
    if (big && stretchedBytes > fileBytes && truncate(name, off_t(stretchedBytes)) == 0)
        diskBytes = stretchedBytes;

    Require(IsSupported(name, 0) == 0 || IsSupported(name, 0) == 1, "IsSupported answer");
    char info[8];
    Require(GetPluginInfo(0, info, sizeof info) == 4, "plug-in version");

    // A stretched file's zeros can make a table of millions of entries, whose
    // listing is legal and as large as the host asked: such a listing is
    // left out, and lookups (each a walk over every member) are few.
    bool listed = !big || ProbeArchive(name).count <= kBigListingMembers;
    std::vector<MemberRecord> records = listed ? List(name) : std::vector<MemberRecord>();
    records.insert(records.end(), known.begin(), known.end());
    std::set<uint32_t> fetched;
    size_t lookups = 0;
    for (const MemberRecord& m : records) {
        if (big && ++lookups > kBigLookups) break;
        std::string lookup = m.fileName;
        if (folded)
            for (char& c : lookup)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        MemberRecord found;
        std::memset(&found, 0xA7, sizeof found);
        MemberRecord untouched = found;
        int32_t r = GetFileInfo(name, 0, lookup.c_str(), folded ? FlagIgnoreCase : 0, &found);
        Require(IsModuleCode(r), "lookup code");
        Require(r == ResultOk || std::memcmp(&found, &untouched, sizeof found) == 0,
                "failed lookup wrote the record");
        bool pastTheEnd = uint64_t(m.position) + m.storedSize > diskBytes;
        if (big && diskBytes > fileBytes) {
            // Only what must be refused is fetched from a stretched file;
            // its members in the zeros could be gigabytes of legal output.
            // A position names the first record at it: a later record there
            // that runs past the end is never what GetFile delivers.
            if (fetched.insert(m.position).second && pastTheEnd) FetchPastTheEnd(name, m);
            continue;
        }
        if (fetched.insert(m.position).second && FetchFitsCap(m, file, fileBytes)) {
            std::vector<uint8_t> got = Fetch(name, m.position, m.unpackedSize);
            // Stale records describe another file: only the bounds hold then.
            if (!stale) CheckDelivered(m, file, fileBytes, mode & 8, got);
        }
    }
    if (!fetched.count(0) && diskBytes == fileBytes) {
        MemberRecord none{};
        if (FetchFitsCap(none, file, fileBytes)) Fetch(name, 0, 0);
    }

    if (refused) {
        BlockHandle out = Poison();
        Require(GetFile(name, 0, &out, 0, nullptr, 0) == ResultNotImplemented && out == Poison(),
                "output to a file refused");
        Require(GetFile(name, 0, &out, FlagMemoryInput | FlagMemoryOutput, nullptr, 0) ==
                        ResultNotImplemented && out == Poison(),
                "input from memory refused");
        Require(GetArchiveInfo(name, 0, FlagMemoryInput, &out) == ResultNotImplemented && out == Poison(),
                "listing from memory refused");
    }
    return 0;
}
