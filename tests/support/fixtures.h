// Builders that write our formats byte by byte as they lie on disk, and small
// helpers for files in a temporary folder. Shared by the tests, the fuzz seeds
// and the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/morvu.h"
#include "platform/platform.h"

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& b, uint16_t v);
void PutU32(Bytes& b, uint32_t v);
void SetU32(Bytes& b, size_t at, uint32_t v);

// FGF: header, table, then the members one after another (or at offsets the
// test forces).
class FgfBuilder {
public:
    FgfBuilder& Add(Bytes member);
    // Overrides for the fault a test is about.
    FgfBuilder& ClaimCount(uint32_t count);
    FgfBuilder& EntrySize(uint32_t value);
    FgfBuilder& Entry(size_t index, uint32_t offset, uint32_t length);
    Bytes Build() const;
    // Where member i starts in what Build() returns.
    uint32_t OffsetOf(size_t index) const;

private:
    std::vector<Bytes> members;
    struct Forced { size_t index; uint32_t offset, length; };
    std::vector<Forced> forced;
    bool countForced = false;
    uint32_t claimedCount = 0;
    uint32_t entrySize = 12;
};

// NSC: signature, table of starts plus the end value, members in order.
class NscBuilder {
public:
    NscBuilder& Add(Bytes member);
    Bytes Build() const;
    uint32_t OffsetOf(size_t index) const;

private:
    std::vector<Bytes> members;
};

// An NSC file from a raw table: "NSCF", the values, then filler up to fileBytes.
Bytes RawNsc(const std::vector<uint32_t>& table, uint32_t fileBytes);

// A 16-byte AIG header followed by the pixel data given.
Bytes AigPicture(uint16_t width, uint16_t height, uint8_t depthCode, const Bytes& data = {});
// A RID palette file of bytes bytes (768 a whole one) whose colours differ
// from the grey ramp and from those of other seeds.
Bytes RidColours(uint8_t seed, size_t bytes = 768);

// A RIFF/WAVE member of the given total size (at least 12 bytes).
Bytes WaveMember(uint32_t bytes);

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path; }
    // Writes bytes to a path relative to the folder (sub-folders are made) and
    // returns the full path.
    std::string Write(const std::string& relative, const Bytes& bytes) const;
    std::string MakeDir(const std::string& relative) const;

private:
    std::string path;
};

Bytes ReadWholeFile(const std::string& path);

// What a host does with what the exports hand over.
// The bytes of a block it received, which it then frees.
Bytes TakeBlock(BlockHandle block);
// The records of a listing, up to its terminating record.
std::vector<MemberRecord> ListingRecords(const Bytes& listing);
// The member at position as GetFile with FlagMemoryOutput delivers it; empty
// unless the result (stored through result when given) is ResultOk.
Bytes FetchMember(const std::string& archive, uint32_t position, int32_t* result = nullptr);

// Read system calls this process has made so far, as the kernel counts them
// (syscr in /proc/self/io); -1 where there is no such count.
long long ReadCallCount();
// Bytes this process has read so far (rchar), for checks that a call answered
// without reading what it should not; -1 where there is no such count.
long long BytesReadSoFar();

// The only codes the listing, lookup and extraction exports may return.
bool IsModuleCode(int32_t r);
// Stand in for "the export never touched my pointer": a handle no allocator
// hands out, and a record of bytes no export writes.
inline BlockHandle PoisonBlock() { return reinterpret_cast<BlockHandle>(uintptr_t(0x5A5A5A50)); }
MemberRecord PoisonRecord();
bool SameRecord(const MemberRecord& a, const MemberRecord& b);
// The 32-bit host's record of a listed member, as the exports write it, and
// the listed member a host's record shows.
MemberRecord HostRecordOf(const ListedMember& entry);
ListedMember EntryOf(const MemberRecord& record);

// One GetArchiveInfo or GetFile call as a host makes it, the handle poisoned
// first. fault names the first breach of the hand-over rule (a failure leaves
// the handle alone; a success hands over a block, unlocked), or is empty.
struct HandOver {
    int32_t result = 0;
    bool untouched = false;   // the handle still holds the poison
    Bytes bytes;              // the block's content after a success; the block is freed
    std::string fault;
};
HandOver ListPoisoned(const std::string& archive);
HandOver FetchPoisoned(const std::string& archive, uint32_t position, uint32_t flags = FlagMemoryOutput);

// The plug-in's eight information strings as the host must see them, an ABI
// fixture kept in this one place.
extern const char* const kPluginInfoStrings[8];
