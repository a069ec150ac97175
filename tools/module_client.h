// The module seen from the tool, as any host sees it: through its five
// exports only. Blocks it hands over, its listing, and words for its results.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/morvu.h"
#include "platform/platform.h"

// A block handed over by the module: freed when the owner goes.
class ModuleBlock {
public:
    ModuleBlock() = default;
    ~ModuleBlock() { Reset(); }
    ModuleBlock(const ModuleBlock&) = delete;
    ModuleBlock& operator=(const ModuleBlock&) = delete;

    BlockHandle* Receive() { Reset(); return &handle; }
    // Locks the block once and gives its bytes, ours to change; null for an
    // empty or foreign block.
    uint8_t* Data();
    uint32_t Bytes() const { return handle ? BlockBytes(handle) : 0; }
    void Reset();

private:
    BlockHandle handle = nullptr;
    uint8_t* data = nullptr;
};

// The record's name, read no further than its 200 bytes.
std::string MemberName(const MemberRecord& record);
// Converted pictures are the members the module names with ".BMP" and delivers
// at a size of their own.
bool IsDeliveredAsBmp(const MemberRecord& record);

// Checks the file before the module sees it (the module reports a missing file
// as a bad format). Empty when the file can be opened, else the words to print.
std::string CheckInputFile(const std::string& path);


// The module's listing of an archive, read where the module put it: the
// records are not copied, so listing N members costs the module's N records
// and nothing more.
class MemberListing {
public:
    // One GetArchiveInfo call.
    Result Load(const std::string& archive);
    // The records before the terminating one, bounded by the block's size.
    size_t Count() const { return count; }
    MemberRecord At(size_t i) const;

private:
    ModuleBlock block;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
};

// Lists every member with one GetArchiveInfo call, into a vector.
Result ListMembers(const std::string& archive, std::vector<MemberRecord>* out);

// Looks a member up the way the host does, ignoring letter case. A name with
// an extension also finds the member of that name without one (the
// extension a member without one gets from its content when written).
// ResultBadFormat when there is none.
Result FindMember(const std::string& archive, const std::string& name, MemberRecord* out);

// Reads a member's stored bytes from the archive itself (fd, of fileBytes).
// Empty on success, else the words for the error.
std::string ReadAsStored(int fd, uint64_t fileBytes, const MemberRecord& m, std::vector<uint8_t>* out);

// An AIG picture of 8 or 24 bits that an FGF archive delivers as stored,
// converted into the BMP the module builds for one in an NSC archive (the
// archive's palette search included). False when data holds no such
// picture; else *result tells how the conversion went.
bool ConvertStoredAig(const std::string& archive, const uint8_t* data, size_t bytes, std::vector<uint8_t>* bmp,
                      Result* result);

// Words for a result code of the module, for an archive or a member.
std::string ArchiveResultText(Result result);
// As ArchiveResultText, but names the one case the module reports as a read
// error although the file reads fine: an AIG picture of a depth it does not
// convert, which it then tries to read as an NSC table; a bad format is
// worded by UnsupportedFileText.
std::string ArchiveProblem(const std::string& path, Result result);
// Words for a file the module does not accept: one that starts with a
// signature of the three kinds is one of them cut short or damaged; one that
// can no longer be read (deleted or locked since it was checked) says so.
std::string UnsupportedFileText(const std::string& path);
std::string MemberResultText(Result result, bool picture);

// Members are fetched by the byte they start at, so of the records that
// share a start only the first is ever delivered (FGF entries (36,0) and
// (36,4) both get the empty first one). Fed a listing in order, it says of
// each record whether it is delivered: the first at its start, or one just
// like it (the same bytes under the same name), or else why not.
class SharedStarts {
public:
    // Empty when the record, the index-th of the listing (from 0), is delivered.
    std::string Check(const MemberRecord& record, size_t index);

private:
    struct First {
        size_t index;
        uint32_t storedSize, unpackedSize;
    };
    std::unordered_map<uint32_t, First> first;
};
