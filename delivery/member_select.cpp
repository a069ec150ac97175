/*
 * Finds the member a typed selector means and works out the names members are written under.
 * MemberTable keeps the listing beside caches that Learn fills from a member's first bytes, and
 * only for members whose listed name has no extension. SelectMember tries "#N", then the listed
 * names, then the aliases, and failing those words a hint; PatternSelects matches the same names
 * against a shell pattern. NamesAsWritten loads a fresh listing into a table of its own. Reset has
 * to run before the other methods, as it sizes the caches they index.
 */
#include "delivery/member_select.h"

#include <fnmatch.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "delivery/archives.h"
#include "delivery/content_type.h"
#include "delivery/deliver.h"
#include "input/input_files.h"

void MemberTable::Reset(std::vector<ListedMember> from, Archive* source) {
    records = std::move(from);
    archive = source;
    // All three caches get one entry for each record, since Learn indexes them without a check.
    // Clearing them and making a new head reader drops what was learnt from a former archive.
    contentExtension.assign(records.size(), std::string());
    contentKnown.assign(records.size(), 0);
    convertibleAig.assign(records.size(), 0);
    heads = std::make_shared<MemberHeadReader>(source);
}

void MemberTable::Learn(size_t i) {
    if (contentKnown[i]) return;
    // Set before the read, so a member whose bytes cannot be read is tried once and then keeps its
    // empty answer.
    contentKnown[i] = 1;
    uint8_t head[kMemberHeadBytes];
    size_t got = heads->Read(records[i], head);
    // got may be less than the buffer, and head is not initialised, so only the bytes read are
    // passed on.
    contentExtension[i] = ExtensionFromContent(head, got);
    convertibleAig[i] = StoredAigConverts(head, got);
}

bool MemberTable::IsStoredAig(size_t i) {
    // A name with an extension answers without touching the archive.
    if (HasExtension(MemberName(records[i]))) return false;
    Learn(i);
    return convertibleAig[i] != 0;
}

std::string MemberTable::WrittenName(size_t i) {
    std::string name = MemberName(records[i]);
    if (HasExtension(name)) return name;
    Learn(i);
    return name + contentExtension[i];
}

namespace {

std::string WithoutExtension(const std::string& name) {
    // Only the last dot counts: "a.b.BMP" gives "a.b".
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first so that a mere prefix does not match: "0000001C" is not
    // "0000001C.BMP".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsHexPosition(const std::string& text, uint32_t* value) {
    // Exactly eight digits fill 32 bits, so the shift below loses nothing.
    if (text.size() != 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        // For "0000001C" v is 0 through the sixth digit, then 1, then 1 * 16 + 12 = 28.
        v = v << 4 | uint32_t(digit);
    }
    *value = v;
    return true;
}

}  // namespace

std::vector<std::string> MemberTable::Aliases(size_t i) {
    std::string name = MemberName(records[i]);
    std::vector<std::string> names{name};
    if (HasExtension(name)) {
        std::string stem = WithoutExtension(name);
        names.push_back(stem);
        if (IsDeliveredAsBmp(records[i])) {
            names.push_back(stem + ".PNG");   // extract --png, the mount with --png
            names.push_back(stem + ".AIG");   // extract --raw
        }
        return names;
    }
    // Must come before both caches are read. A convertible AIG listed as "0000001C" then answers
    // to that name and to it with ".AIG", ".BMP" and ".PNG".
    Learn(i);
    if (!contentExtension[i].empty()) names.push_back(name + contentExtension[i]);
    if (convertibleAig[i]) {
        names.push_back(name + ".BMP");   // extract --convert
        names.push_back(name + ".PNG");   // extract --png
    }
    return names;
}

bool ParseIndexSelector(const std::string& selector, uint64_t* number) {
    // Twelve characters leave at most eleven digits, so n cannot overflow 64 bits. number is N as
    // typed, counted from 1; "#0" passes here and is turned down by SelectMember.
    if (selector.size() < 2 || selector[0] != '#' || selector.size() > 12) return false;
    uint64_t n = 0;
    for (size_t k = 1; k < selector.size(); ++k) {
        if (selector[k] < '0' || selector[k] > '9') return false;
        n = n * 10 + uint64_t(selector[k] - '0');
    }
    *number = n;
    return true;
}

std::string IndexText(size_t i) { return "#" + std::to_string(i + 1); }

bool SelectMember(MemberTable& table, const std::string& selector, size_t* index, std::string* problem) {
    size_t count = table.Count();
    uint64_t number = 0;
    if (ParseIndexSelector(selector, &number)) {
        // The lower bound also keeps number - 1 from wrapping for "#0".
        if (number >= 1 && number <= count) {
            *index = size_t(number - 1);
            return true;
        }
        *problem = selector + ": not in the archive, which " +
                   (count == 0 ? std::string("holds no members")
                               : "holds " + std::to_string(count) + (count == 1 ? " member (#1)" : " members (#1 to #" + std::to_string(count) + ")"));
        return false;
    }
    // The module's own name first, as the host looks it up (the first in
    // table order, letter case ignored); only then the names written.
    for (size_t i = 0; i < count; ++i)
        if (SameIgnoringCase(MemberName(table.records[i]), selector)) {
            *index = i;
            return true;
        }
    // A second pass, not a second test in the loop above: an early member's alias must not hide a
    // later member's own name. It also spares reading first bytes when a listed name matches.
    for (size_t i = 0; i < count; ++i)
        for (const std::string& alias : table.Aliases(i))
            if (SameIgnoringCase(alias, selector)) {
                *index = i;
                return true;
            }
    *problem = selector + ": not in the archive";
    // The same position under an extension no command writes it with, or,
    // for a position that moved (a replace changed a size before it), the
    // member nearest to it.
    std::string stem = WithoutExtension(selector);
    // "0000001C.XYZ" finds "0000001C.BMP" here, but only as a suggestion; the selection still
    // fails.
    for (size_t i = 0; i < count; ++i)
        if (SameIgnoringCase(WithoutExtension(MemberName(table.records[i])), stem)) {
            *problem += "; did you mean " + table.WrittenName(i) + " (" + IndexText(i) + ")?";
            return false;
        }
    uint32_t position = 0;
    // The count is tested because best starts at 0 and is used as an index even if nothing
    // improves on it.
    if (count > 0 && IsHexPosition(stem, &position)) {
        size_t best = 0;
        uint64_t bestDistance = UINT64_MAX;
        for (size_t i = 0; i < count; ++i) {
            uint32_t p = table.records[i].position;
            // The smaller is taken from the larger, since the values are unsigned: 0x1C and 0x20
            // are 4 apart whichever comes first.
            uint64_t distance = p > position ? p - position : position - p;
            // Strictly less, so of two members equally near the first in the table wins.
            if (distance < bestDistance) bestDistance = distance, best = i;
        }
        *problem += "; the member nearest that position is " + table.WrittenName(best) + " (" + IndexText(best) +
                    "); 'morvu list' shows the names, '#N' a member by its place";
    }
    return false;
}

bool PatternSelects(MemberTable& table, size_t i, const std::string& pattern) {
    if (fnmatch(pattern.c_str(), MemberName(table.records[i]).c_str(), FNM_CASEFOLD) == 0) return true;
    // The aliases let "*.png" pick a picture listed as "0000001C.BMP". No flag restricts wildcards
    // here, so "*" matches a leading dot too.
    for (const std::string& alias : table.Aliases(i))
        if (fnmatch(pattern.c_str(), alias.c_str(), FNM_CASEFOLD) == 0) return true;
    return false;
}

std::vector<std::string> NamesAsWritten(const std::string& archive, const std::vector<uint32_t>& positions,
                                        const std::vector<std::string>& fallbackSuffix) {
    std::vector<std::string> names;
    // Read afresh: the archive object keeps nothing between opens, so a
    // rewrite of the same size within one tick of the clock (replace
    // --in-place) is seen.
    MemberListing listing;
    // The listing is trusted only if it loaded and has as many members as were written; the loop
    // below then compares each position and stops at the first that differs.
    bool agree = listing.Load(archive) == ResultOk && listing.Count() == positions.size();
    for (size_t i = 0; agree && i < listing.Count(); ++i) agree = listing.At(i).position == positions[i];
    if (agree) {
        std::vector<ListedMember> records;
        for (size_t i = 0; i < listing.Count(); ++i) records.push_back(listing.At(i));
        MemberTable table;
        // The table reads first bytes through the listing's own archive, so listing has to outlive
        // it.
        table.Reset(std::move(records), &listing.Source());
        for (size_t i = 0; i < table.Count(); ++i) names.push_back(table.WrittenName(i));
        return names;
    }
    for (size_t i = 0; i < positions.size(); ++i) {
        char hex[16];
        NameByPosition(positions[i], NamedByOffset, hex);
        // fallbackSuffix may be shorter than positions; a member beyond its end gets the bare
        // position.
        names.push_back(hex + (i < fallbackSuffix.size() ? fallbackSuffix[i] : std::string()));
    }
    return names;
}
