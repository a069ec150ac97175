// The archives seen from the front ends (the tool, the mount, the
// thumbnailer): opened once as the core's Archive, listed and fetched from it
// as the module lists and delivers them, and the one wording of the module's
// results for every program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"

// The record's name, read no further than its 200 bytes.
std::string MemberName(const ListedMember& record);
// Converted pictures are the members the module names with ".BMP" and delivers
// at a size of their own.
bool IsDeliveredAsBmp(const ListedMember& record);

// Checks the file before the module sees it (the module reports a missing file
// as a bad format). Empty when the file can be opened, else the words to print.
std::string CheckInputFile(const std::string& path);


// An archive's listing, made from the archive object's compact members one
// record at a time: listing N members costs about 20 bytes each, not the
// host's 428-byte records.
class MemberListing {
public:
    // GetArchiveInfo's result for the archive.
    Result Load(const std::string& archive);
    size_t Count() const { return archive.Count(); }
    ListedMember At(size_t i) const;
    Archive& Source() { return archive; }

private:
    Archive archive;
};

// Lists every member with one GetArchiveInfo call, into a vector.
Result ListMembers(const std::string& archive, std::vector<ListedMember>* out);

// Looks a member up the way the host does, ignoring letter case. A name with
// an extension also finds the member of that name without one (the
// extension a member without one gets from its content when written).
// ResultBadFormat when there is none.

// outIndex, when given, receives its place in the table.
Result FindMember(Archive& archive, const std::string& name, ListedMember* out, uint32_t* outIndex = nullptr);

// Reads a member's stored bytes from the archive itself (fd, of fileBytes).
// Empty on success, else the words for the error.
std::string ReadAsStored(int fd, uint64_t fileBytes, const ListedMember& m, std::vector<uint8_t>* out);
std::string ReadAsStored(Archive& archive, const ListedMember& m, std::vector<uint8_t>* out);

// An AIG picture of 8 or 24 bits that an FGF archive delivers as stored,
// converted into the BMP the module builds for one in an NSC archive (the
// archive's palette search included). False when data holds no such
// picture; else *result tells how the conversion went.
bool ConvertStoredAig(const std::string& archive, const uint8_t* data, size_t bytes, std::vector<uint8_t>* bmp,
                      Result* result);
// The same with the palette the open archive searched for once.
bool ConvertStoredAig(Archive& archive, const uint8_t* data, size_t bytes, std::vector<uint8_t>* bmp,
                      Result* result);

// The one way a command opens an archive: empty when it is open, else the
// words for why not, as every command words them (the input checks first,
// then what the module would answer). On success the file has been opened
// once.
std::string OpenArchive(const std::string& path, Archive* out);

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
// (36,4) both get the empty first one). Empty when the member at index is
// delivered: the first at its start, or one just like it (the same bytes
// under the same name); else why not. Asks the archive's position index, so
// it keeps nothing a member.
std::string SharedStartProblem(const Archive& archive, uint32_t index);
