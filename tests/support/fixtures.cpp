/*
 * Builds archives, pictures, palettes and sound members in memory as the bytes they have on disk,
 * puts them in a temporary folder, and calls the exports on them as a host would. The builders
 * collect members and lay out the table only in Build, so an offset asked for earlier shifts when
 * another member is added. Blocks the exports hand over are copied into Bytes and freed here, so
 * tests hold plain vectors. The process-wide read counters at the end are meant to be compared
 * before and after a call.
 */
#include "tests/support/fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

void PutU16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Low byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Overwrites in place and does not grow b, so at + 3 must already lie inside it.
void SetU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

FgfBuilder& FgfBuilder::Add(Bytes member) {
    members.push_back(std::move(member));
    return *this;
}
// Changes only the number in the header; the table still gets one entry per added member, so
// OffsetOf stays right.
FgfBuilder& FgfBuilder::ClaimCount(uint32_t count) {
    countForced = true;
    claimedCount = count;
    return *this;
}
FgfBuilder& FgfBuilder::EntrySize(uint32_t value) {
    entrySize = value;
    return *this;
}
FgfBuilder& FgfBuilder::Entry(size_t index, uint32_t offset, uint32_t length) {
    forced.push_back(Forced{index, offset, length});
    return *this;
}

// Counts from the real number of members, ignoring forced entries. With members of 5 and 7 bytes
// the header and table take 12 + 24 bytes, so they start at 36 and 41.
uint32_t FgfBuilder::OffsetOf(size_t index) const {
    uint32_t at = 12 + 12 * uint32_t(members.size());
    for (size_t i = 0; i < index; ++i) at += uint32_t(members[i].size());
    return at;
}

Bytes FgfBuilder::Build() const {
    Bytes b = {'@', 'F', 'G', 'F'};
    PutU32(b, entrySize);
    PutU32(b, countForced ? claimedCount : uint32_t(members.size()));
    uint32_t at = OffsetOf(0);
    for (size_t i = 0; i < members.size(); ++i) {
        PutU32(b, 0x11111111u * uint32_t(i + 1));   // the value nobody reads
        PutU32(b, at);
        PutU32(b, uint32_t(members[i].size()));
        at += uint32_t(members[i].size());
    }
    // Patched in after the regular table, so a forced entry wins and the last one for an index
    // counts. The member bytes stay where they were. The index must be that of an added member, as
    // b ends with the table here.
    for (const Forced& f : forced) {
        SetU32(b, 12 + 12 * f.index + 4, f.offset);
        SetU32(b, 12 + 12 * f.index + 8, f.length);
    }
    for (const Bytes& m : members) b.insert(b.end(), m.begin(), m.end());
    return b;
}

NscBuilder& NscBuilder::Add(Bytes member) {
    members.push_back(std::move(member));
    return *this;
}

uint32_t NscBuilder::OffsetOf(size_t index) const {
    uint32_t at = 4 + 4 * uint32_t(members.size() + 1);
    for (size_t i = 0; i < index; ++i) at += uint32_t(members[i].size());
    return at;
}

Bytes NscBuilder::Build() const {
    Bytes b = {'N', 'S', 'C', 'F'};
    uint32_t at = OffsetOf(0);
    // One round more than there are members: the last value is the end of the last one, which is
    // the file's size. Members of 5 and 7 bytes give 16, 21, 28.
    for (size_t i = 0; i <= members.size(); ++i) {
        PutU32(b, at);
        if (i < members.size()) at += uint32_t(members[i].size());
    }
    for (const Bytes& m : members) b.insert(b.end(), m.begin(), m.end());
    return b;
}

Bytes RawNsc(const std::vector<uint32_t>& table, uint32_t fileBytes) {
    Bytes b = {'N', 'S', 'C', 'F'};
    for (uint32_t v : table) PutU32(b, v);
    uint8_t fill = 0xA5;
    while (b.size() < fileBytes) b.push_back(fill++);
    // Cuts the result when the table alone is longer than fileBytes, so the size is exact either
    // way. Five values and 48 bytes give 24 bytes of signature and table, then 24 of filler.
    b.resize(fileBytes);
    return b;
}

Bytes AigPicture(uint16_t width, uint16_t height, uint8_t depthCode, const Bytes& data) {
    Bytes b = {'G', 'C', 'm', 'p', 'S', 'H', '0', 0};
    PutU16(b, width);
    PutU16(b, height);
    b.push_back(depthCode);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes RidColours(uint8_t seed, size_t bytes) {
    Bytes b(bytes);
    // Wraps at 256; seed 0x10 gives 0x10, 0x17, 0x1E and so on. Two different seeds differ at
    // every byte.
    for (size_t i = 0; i < bytes; ++i) b[i] = uint8_t(seed + 7 * i);
    return b;
}

Bytes WaveMember(uint32_t bytes) {
    Bytes b = {'R', 'I', 'F', 'F'};
    // A RIFF size leaves out the signature and the size field itself, hence the 8.
    PutU32(b, bytes - 8);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    while (b.size() < bytes) b.push_back(uint8_t(b.size()));
    return b;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvu-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) std::abort();
    path = name.data();
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string TempDir::MakeDir(const std::string& relative) const {
    std::string full = path + "/" + relative;
    std::filesystem::create_directories(full);
    return full;
}

// Replaces a file of the same name, which lets a test change an archive after listing it. The
// stream is closed by the time the caller has the path.
std::string TempDir::Write(const std::string& relative, const Bytes& bytes) const {
    std::string full = path + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return full;
}

// A file that cannot be opened gives empty Bytes, just as an empty file does.
Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The size is read and the bytes are copied before the block goes away. A block that cannot be
// locked is still freed and gives empty Bytes.
Bytes TakeBlock(BlockHandle block) {
    Bytes out;
    uint32_t n = BlockBytes(block);
    if (const void* p = LockBlock(block)) {
        out.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        UnlockBlock(block);
    }
    FreeBlock(block);
    return out;
}

std::vector<MemberRecord> ListingRecords(const Bytes& listing) {
    std::vector<MemberRecord> records;
    for (size_t at = 0; at + sizeof(MemberRecord) <= listing.size(); at += sizeof(MemberRecord)) {
        // A zero first byte marks the terminating record. Without one, reading ends at the last
        // whole record.
        if (listing[at] == 0) break;
        MemberRecord r;
        std::memcpy(&r, listing.data() + at, sizeof r);
        records.push_back(r);
    }
    return records;
}

bool IsModuleCode(int32_t r) {
    return r == ResultNotImplemented || r == ResultOk || r == ResultBadFormat || r == ResultNoMemory ||
           r == ResultReadError;
}

MemberRecord PoisonRecord() {
    MemberRecord r;
    std::memset(&r, 0xA7, sizeof r);
    return r;
}

// Compares every byte, padding included, so a single byte written into a poisoned record shows.
bool SameRecord(const MemberRecord& a, const MemberRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

MemberRecord HostRecordOf(const ListedMember& entry) {
    MemberRecord record;
    WriteMemberRecord32(entry, reinterpret_cast<uint8_t*>(&record));
    return record;
}

// Fields of the entry not copied here stay zero.
ListedMember EntryOf(const MemberRecord& record) {
    ListedMember entry{};
    entry.position = record.position;
    entry.storedSize = record.storedSize;
    entry.unpackedSize = record.unpackedSize;
    std::memcpy(entry.fileName, record.fileName, sizeof entry.fileName);
    return entry;
}

namespace {

// Checks what one call left in its poisoned handle and takes the block.
HandOver Received(int32_t result, BlockHandle out) {
    // A null or still poisoned handle is never passed on to TakeBlock. A block that arrives locked
    // is noted as a fault but still taken, so its bytes can be checked too.
    HandOver h;
    h.result = result;
    h.untouched = out == PoisonBlock();
    if (result != ResultOk) {
        if (!h.untouched) h.fault = "a failed call stored a block";
        return h;
    }
    if (h.untouched || out == nullptr) {
        h.fault = "a successful call stored no block";
        return h;
    }
    if (BlockLockCount(out) != 0) h.fault = "a block arrived still locked";
    h.bytes = TakeBlock(out);
    return h;
}

}  // namespace

HandOver ListPoisoned(const std::string& archive) {
    BlockHandle out = PoisonBlock();
    int32_t r = GetArchiveInfo(archive.c_str(), 0, 0, &out);
    return Received(r, out);
}

HandOver FetchPoisoned(const std::string& archive, uint32_t position, uint32_t flags) {
    BlockHandle out = PoisonBlock();
    // The cast keeps the bits: position 0xFFFFFFFF reaches the export as -1.
    int32_t r = GetFile(archive.c_str(), int32_t(position), &out, flags, nullptr, 0);
    return Received(r, out);
}

Bytes FetchMember(const std::string& archive, uint32_t position, int32_t* result) {
    BlockHandle block = nullptr;
    int32_t r = GetFile(archive.c_str(), int32_t(position), &block, FlagMemoryOutput, nullptr, 0);
    if (result) *result = r;
    return r == ResultOk && block ? TakeBlock(block) : Bytes();
}

namespace {

// The field name includes its colon, because the stream splits the lines at white space. Reading
// this file is itself counted, so the difference between two calls includes the first one's own
// reads.
long long ProcessIoCount(const char* field) {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value;
    while (io >> key >> value)
        if (key == field) return value;
    return -1;
}

}  // namespace

long long ReadCallCount() { return ProcessIoCount("syscr:"); }

long long BytesReadSoFar() { return ProcessIoCount("rchar:"); }

// From the third string on they come in pairs, a file pattern and then its description.
const char* const kPluginInfoStrings[8] = {
    "00AM",
    "PIL/JAM NSC Archive Extractor/AIG Import Filter (c) 2026 the Morvu developers",
    "*.fgf",
    "PIL/JAM(FGF) Archives",
    "*.nsc",
    "PIL/JAM(NSC) Archives",
    "*.aig",
    "PIL/JAM(AIG) Graphics",
};
