// The kind of a member told from its first bytes, for members whose names
// carry no extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "format/format.h"

// ".WAV" (RIFF....WAVE), ".BMP" ("BM"), ".AIG" (its signature), ".OGG"
// ("OggS"), ".PNG" (its signature), or "" for anything else.
const char* ExtensionFromContent(const uint8_t* bytes, size_t size);

// Enough of a member's start for ExtensionFromContent and an AIG header.
constexpr size_t kMemberHeadBytes = 16;

// Whether a member's name carries an extension of its own.
bool HasExtension(const std::string& name);

// The member's first bytes (at most kMemberHeadBytes, fewer for a short
// member), read from the open archive itself: naming needs only these, and
// fetching whole members through the module for their names would read the
// whole archive. archiveBytes is the archive's size; 0 on any failure.
size_t ReadMemberFirstBytes(int archiveFd, uint64_t archiveBytes, const ListedMember& record, uint8_t* out);

// ReadMemberFirstBytes for many members in a row: members usually lie side
// by side, so one read of a window serves the first bytes of many (a listing
// of 200,000 small members took 2.5 times as long with one read each).
// It reads through the open archive (null: nothing is read).
class MemberHeadReader {
public:
    explicit MemberHeadReader(Archive* source) : archive(source) {}
    size_t Read(const ListedMember& record, uint8_t* out);

private:
    Archive* archive;
    std::vector<uint8_t> window;
    uint64_t windowStart = 0;
};

// The extension a member the module names without one is written with, told
// from its first bytes in the archive (such a member is delivered exactly as
// stored); "" when they say nothing or cannot be read.
std::string ExtensionOfStored(int archiveFd, uint64_t archiveBytes, const ListedMember& record);
std::string ExtensionOfStored(Archive& archive, const ListedMember& record);
