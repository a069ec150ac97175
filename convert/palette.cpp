// The colours of an 8-bit picture: the first RID file (768 bytes of red,
// green, blue triples) in the archive's folder or one or two folders above it,
// or a grey ramp when there is none.
#include <atomic>
#include <cstring>

#include "convert/convert.h"

namespace {

// Joins parts into out; false, with nothing written past out, when the
// result and its terminator do not fit.
bool JoinPath(char* out, const char* const* parts, size_t partCount) {
    size_t used = 0;
    for (size_t i = 0; i < partCount; ++i) {
        size_t n = std::strlen(parts[i]);
        if (n >= kRidPathBytes - used) return false;
        std::memcpy(out + used, parts[i], n);
        used += n;
    }
    out[used] = 0;
    return true;
}

void GreyRamp(uint8_t* table) {
    for (uint32_t i = 0; i < 256; ++i) {
        table[4 * i + 0] = uint8_t(i);
        table[4 * i + 1] = uint8_t(i);
        table[4 * i + 2] = uint8_t(i);
        table[4 * i + 3] = 0;
    }
}

}  // namespace

namespace {

constexpr uint32_t kLevelCount = 3;
const char* const kUp[kLevelCount] = {"", "..\\", "..\\..\\"};

// A search reads each folder whole, and a game's data folder holds thousands
// of names: a viewer paging through its pictures would pay that on every one.
// So the answer for a folder is kept with what it depends on (the last write
// of each folder searched, which moves when a name in it comes or goes, and
// the chosen file's own size and time, which move when it is rewritten), and
// reused while a few stamps by name still show the same. Only answers whose
// stamps were all settled are kept: a change in the same clock tick as the
// search could leave the same time behind.
struct FolderState {
    bool present = false;
    FileStamp stamp;
};
inline bool SameState(const FolderState& a, const FolderState& b) {
    return a.present == b.present && (!a.present || SameStamp(a.stamp, b.stamp));
}

struct Remembered {
    char key[kRidPathBytes] = {};   // the archive name's drive and folder
    uint32_t levelCount = 0;        // folders searched, nearest first
    FolderState levels[kLevelCount];
    bool found = false;
    char path[kRidPathBytes] = {};
    FileStamp rid;
    uint8_t rgb[kRidBytes] = {};
    uint32_t lastUse = 0;           // 0: the slot is free
};

// A few folders at once: a viewer in one, the mount or a thumbnailer going
// through several.
constexpr uint32_t kRememberedCount = 8;
Remembered gRemembered[kRememberedCount];
uint32_t gUseClock = 0;
// Held only to copy one slot in or out, never across a system call: a spin
// needs no set-up, so it also serves callers that never initialise the module.
std::atomic<bool> gBusy{false};

class SpinGuard {
public:
    SpinGuard() {
        while (gBusy.exchange(true, std::memory_order_acquire)) {
        }
    }
    ~SpinGuard() { gBusy.store(false, std::memory_order_release); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;
};

bool Recall(const char* key, Remembered* out) {
    SpinGuard guard;
    for (Remembered& r : gRemembered)
        if (r.lastUse != 0 && std::strcmp(r.key, key) == 0) {
            r.lastUse = ++gUseClock;
            *out = r;
            return true;
        }
    return false;
}

void Remember(const Remembered& answer) {
    SpinGuard guard;
    Remembered* slot = &gRemembered[0];
    for (Remembered& r : gRemembered) {
        if (r.lastUse != 0 && std::strcmp(r.key, answer.key) == 0) {
            slot = &r;
            break;
        }
        if (r.lastUse < slot->lastUse) slot = &r;
    }
    *slot = answer;
    slot->lastUse = ++gUseClock;
}

// The folder of a search level as a name that stamps can be taken of.
bool LevelFolder(const char* key, uint32_t level, char* out) {
    const char* parts[] = {key, kUp[level], "."};
    return JoinPath(out, parts, 3);
}

FolderState StateOf(const char* name) {
    FolderState s;
    s.present = StampPath(name, &s.stamp);
    return s;
}

// A name relative to the current folder means another folder after a change
// of it, which no stamp of the new one need show.
bool IsRooted(const char* key) {
    for (const char* c = key; *c; ++c)
        if (*c == '\\' || *c == '/') return c == key || c[-1] == ':';
    return false;
}

bool StillTrue(const Remembered& r) {
    char name[kRidPathBytes];
    for (uint32_t i = 0; i < r.levelCount; ++i)
        if (!LevelFolder(r.key, i, name) || !SameState(StateOf(name), r.levels[i])) return false;
    if (!r.found) return true;
    FileStamp now;
    return StampPath(r.path, &now) && SameStamp(now, r.rid);
}

// The search itself, noting in answer what its result depends on (when key,
// the folder to stamp, is given); settled says whether every stamp it took
// may be trusted later.
RidSearch Search(const PathParts& parts, const char* key, char* foundPath, uint8_t* rgb, Remembered* answer,
                 bool* settled) {
    *settled = true;
    FindFile search;
    char found[kRidPathBytes];
    char path[kRidPathBytes];
    for (uint32_t level = 0; level < kLevelCount; ++level) {
        const char* up = kUp[level];
        const char* pattern[] = {parts.drive, parts.folder, up, "*", ".rid"};
        // Our choice: a pattern that does not fit means no palette. Those that
        // would follow are longer still.
        if (!JoinPath(path, pattern, 5)) return RidSearch::NoneFound;
        // Stamped before it is read: a change during the search moves the
        // time past the one kept.
        char folder[kRidPathBytes];
        FolderState state;
        if (key && LevelFolder(key, level, folder)) state = StateOf(folder);
        if (state.present && !StampSettled(state.stamp)) *settled = false;
        answer->levels[level] = state;
        answer->levelCount = level + 1;
        if (!search.First(path, found, sizeof found)) continue;
        // Only the first match is tried, even when it turns out unusable.
        const char* file[] = {parts.drive, parts.folder, up, found};
        if (!JoinPath(path, file, 4)) return RidSearch::NoneFound;
        std::memcpy(foundPath, path, std::strlen(path) + 1);
        File rid;
        bool usable = rid.Open(path) && rid.Stamp(&answer->rid) && rid.Read(rgb, kRidBytes) == kRidBytes;
        if (!usable) return RidSearch::Unusable;
        if (!StampSettled(answer->rid)) *settled = false;
        answer->found = true;
        std::memcpy(answer->path, path, std::strlen(path) + 1);
        std::memcpy(answer->rgb, rgb, kRidBytes);
        return RidSearch::Found;
    }
    return RidSearch::NoneFound;
}

}  // namespace

RidSearch FindRidFile(const char* archiveName, char* foundPath, uint8_t* rgb) {
    foundPath[0] = 0;
    PathParts parts;
    SplitPath(archiveName, IsLeadByte, &parts);
    Remembered answer;
    const char* keyParts[] = {parts.drive, parts.folder};
    bool keep = JoinPath(answer.key, keyParts, 2) && IsRooted(answer.key);
    if (!keep) answer.key[0] = 0;
    Remembered known;
    if (keep && Recall(answer.key, &known) && StillTrue(known)) {
        if (!known.found) return RidSearch::NoneFound;
        std::memcpy(foundPath, known.path, std::strlen(known.path) + 1);
        std::memcpy(rgb, known.rgb, kRidBytes);
        return RidSearch::Found;
    }
    bool settled = false;
    RidSearch result = Search(parts, keep ? answer.key : nullptr, foundPath, rgb, &answer, &settled);
    // An unusable file is searched for again each time: what made it so (its
    // rights, a lock) leaves no stamp.
    if (keep && settled && result != RidSearch::Unusable) Remember(answer);
    return result;
}

void LoadRidPalette(const char* archiveName, uint8_t* table) {
    uint8_t rgb[kRidBytes];
    char path[kRidPathBytes];
    if (FindRidFile(archiveName, path, rgb) != RidSearch::Found) {
        GreyRamp(table);
        return;
    }
    RidColoursToTable(rgb, table);
}

void RidColoursToTable(const uint8_t* rgb, uint8_t* table) {
    for (uint32_t i = 0; i < 256; ++i) {
        table[4 * i + 0] = rgb[3 * i + 2];
        table[4 * i + 1] = rgb[3 * i + 1];
        table[4 * i + 2] = rgb[3 * i + 0];
        table[4 * i + 3] = 0;
    }
}
