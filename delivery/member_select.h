// Which member a name on the command line means. A member answers to its
// name as the module lists it (letter case ignored), to "#N", its place in
// the archive's table counted from 1 (which a replace that changes sizes
// leaves as it is, while positions and so names move), to its position alone
// ("0000001C" for "0000001C.BMP"), and to every name a command writes it
// under (".PNG" with --png, ".AIG" with --raw, the extension its content
// gives a member named without one, ".BMP"/".PNG" for an AIG picture that an
// FGF archive stores).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/format.h"
#include "delivery/content_type.h"

// An archive's members and the open archive their first bytes come from.
struct MemberTable {
    std::vector<ListedMember> records;
    Archive* archive = nullptr;   // not owned; null: first bytes are not read
    // Computed when first asked for: the extension the content gives a
    // member named without one ("" for none), and whether it is an AIG
    // picture the tool converts.
    std::vector<std::string> contentExtension;
    std::vector<char> contentKnown;
    std::vector<char> convertibleAig;
    std::shared_ptr<MemberHeadReader> heads;

    void Reset(std::vector<ListedMember> from, Archive* source);
    size_t Count() const { return records.size(); }
    // The name extract writes the member under by default (list shows it).
    std::string WrittenName(size_t i);
    // Every name the member answers to, its own first; "#N" not included.
    std::vector<std::string> Aliases(size_t i);
    bool IsStoredAig(size_t i);

private:
    void Learn(size_t i);
};

// "#N" with N a whole number: true, and *index the 0-based place (which may
// lie beyond the table: the caller says so). False for anything else.
bool ParseIndexSelector(const std::string& selector, uint64_t* number);

// The member a name selects: true with *index set, else false with the
// words for the user ("NAME: not in the archive; did you mean ...").
bool SelectMember(MemberTable& table, const std::string& selector, size_t* index, std::string* problem);

// Whether a shell pattern (letter case ignored) matches any of the names the
// member answers to.
bool PatternSelects(MemberTable& table, size_t i, const std::string& pattern);

// "#3" for the record at 0-based place 2.
std::string IndexText(size_t i);

// The names an archive just written has, as 'list' shows them, for members
// at the positions the packer reports. The module's listing gives each
// member's kind; it is taken only when its positions are those written (a
// listing kept from the file as it was before does not pass), else a name is
// the position with fallbackSuffix[i] (".BMP", ".WAV" or "").
std::vector<std::string> NamesAsWritten(const std::string& archive, const std::vector<uint32_t>& positions,
                                        const std::vector<std::string>& fallbackSuffix);
