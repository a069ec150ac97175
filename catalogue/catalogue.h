// Recognising FGF archives, NSC archives and AIG pictures, and the one cache of
// member records that the listing, lookup and extraction workers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/format.h"
#include "platform/platform.h"

// Each probe reads from the start of a file already open (fileBytes its
// size), wherever its position is.
Result ProbeFgf(File& file, uint32_t fileBytes, uint32_t* outCount);
Result ProbeNscOrAig(File& file, uint32_t fileBytes, uint32_t* outCount);

struct CachedMember;   // private to catalogue/: formats.h

// One row of the format table is the whole format: adding a format is adding
// a row in cache.cpp.
struct ArchiveFormat {
    // outDigest, when given, gets a digest of the table the probe read.
    Result (*probe)(File& file, uint32_t fileBytes, uint32_t* outCount, uint64_t* outDigest);
    // Fills count members from the open file (its size is fileBytes) and stores
    // how many it installed. Every failure here is ResultReadError.
    Result (*load)(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                   CachedMember* members, uint32_t* outCount);
    // Members whose records promise more bytes than they store are AIG
    // pictures, delivered as BMP files; otherwise every member goes out as
    // stored, whatever it holds.
    bool convertsPictures;
};

// What the probes found: the format that accepted the file (null when none
// did) and the member count it reported. The export probes once and passes
// this down, so a cache miss loads with it instead of probing again.
struct ProbedArchive {
    const ArchiveFormat* format = nullptr;
    uint32_t count = 0;
    // A digest of the table as the probe read it (with the count and the
    // file's size), which the cache check compares with the cached one.
    uint64_t tableDigest = 0;
};
// The rows in probing order (FGF first, then NSC-or-AIG), as every export
// runs them before its worker, all through one open of the file. Opening a
// file is by far the dearest system call under a Win32 host (about 0.1 ms
// under Wine, against about 1 us for a read), so the export keeps this file
// open and the cache load and the member read go on with it: one open per
// call instead of one per probe and one per step.
ProbedArchive ProbeArchive(const char* fileName, File& file);
ProbedArchive ProbeArchive(const char* fileName);

void CatalogueAttach();
void CatalogueDetach();

// Where a member's bytes lie and how many the fetch delivers.
struct MemberExtent {
    uint32_t position;
    uint32_t storedSize;
    uint32_t unpackedSize;
};

// A member as the listing shows it: where it lies, what it stores and
// delivers, and its name. Every front end sees these fields; what a host's
// record adds around them is the host layer's.
struct ListedMember {
    uint32_t position;
    uint32_t storedSize;
    uint32_t unpackedSize;
    char fileName[kMemberNameBytes];
};

// The most members an archive may have: as many as a listing block sized in
// 32 bits holds in the host's 428-byte records, with the terminating one.
// Every front end refuses more, as the host's listing does.
constexpr uint32_t kMaxMemberCount = 0xFFFFFFFFu / 428 - 1;

// The listing's records as a host lays them out: the bytes of one, and how
// one is written, every byte of it, from a member's entry (out needs no
// alignment). The host layer chooses it.
struct ListingLayout {
    uint32_t recordBytes;
    void (*writeRecord)(const ListedMember& entry, uint8_t* out);
};

// The one way into the cache. It holds the cache lock from construction to
// destruction, so everything asked of it in between sees one archive's
// records; a worker keeps it for as long as it reads them.
class CatalogueView {
public:
    CatalogueView();
    ~CatalogueView();
    CatalogueView(const CatalogueView&) = delete;
    CatalogueView& operator=(const CatalogueView&) = delete;

    // The cache check: keeps the records when the name matches byte for byte,
    // the file it names has the stamp it had when they were read and the
    // probe read the table they were read from (its digest), otherwise loads
    // the archive the probe accepted (a failed load keeps the old cache),
    // through file when it is open (the probe's own), else through an open
    // of its own.
    Result Hold(const char* archiveName, const ProbedArchive& probe, File* file = nullptr);

    uint32_t Count() const;
    // Count() records in the layout, back to back at out.
    void WriteRecords(const ListingLayout& layout, uint8_t* out) const;
    // The first record in table order with this name; false when none.
    bool FindByName(const char* memberName, bool ignoreCase, ListedMember* out) const;
    // The first record in table order at this position; false when none.
    bool FindByPosition(uint32_t position, MemberExtent* out) const;
    // The extents FindByPosition gives, one per position, in ascending order
    // of position, at out (room for Count()); returns how many there are.
    uint32_t CopyExtentsByPosition(MemberExtent* out) const;

    const char* ArchivePath() const;
    uint32_t LoadCount() const;   // successful loads since attach, for tests and benchmarks
};

// One archive's table as the catalogue keeps it: compact members (16 bytes
// each) and their order by position (4 bytes each), with the name and stamp
// of the file they were read from. Its fields are the catalogue's own.
struct ArchiveTable {
    FixedArray<CachedMember> members;
    uint32_t count = 0;
    // Member indices ordered by position, then table order, so a fetch by
    // position costs a binary search instead of a walk over every member.
    // Empty when there was no memory for it: the walk then serves.
    FixedArray<uint32_t> byPosition;
    char archivePath[kMaxPathBytes] = {};
    // The file the members were read from, as it was then. A host that lists
    // an archive, has it replaced under the same name (a game patched, a
    // picture put back) and lists it again must get the new members, not the
    // old ones read against new bytes.
    FileStamp stamp;
    bool stamped = false;
    // The stamp misses a rewrite of the same size that keeps the time of last
    // write (a copy that keeps times, a patch within one tick of the clock):
    // the table the probe read is compared too, through its digest.
    const ArchiveFormat* format = nullptr;
    uint64_t tableDigest = 0;
};

// ---- The archive object every front end uses ----------------------------------

enum class ArchiveKind : uint8_t { None, Fgf, Nsc, Aig };

// What a member is, as the module delivers it.
enum class MemberKind : uint8_t {
    Stored,    // its bytes as they are
    Picture,   // an AIG picture, delivered as a BMP file
    Wave,      // a wave, delivered as stored
};

// Why something failed, in more words than the host's three codes carry.
enum class Problem : uint8_t {
    None,
    Unreadable,          // the file cannot be opened or has no 32-bit size
    NotAnArchive,        // no probe takes it
    CutShort,            // it starts as one of the kinds but is cut short or damaged
    TablePastEnd,        // its table cannot be read whole
    DepthNotConverted,   // an AIG picture of a depth the module does not convert
    MemberPastEnd,       // a member that runs past the end of the file
    BadPicture,          // picture data that does not decode
    NoMemory,
    NoSuchMember,
    Changed,             // the file is no longer the one the table was read from
};

// The host's result and the named problem behind it.
struct Status {
    Result result = ResultOk;
    Problem problem = Problem::None;
    bool Ok() const { return result == ResultOk; }
};

struct ArchiveMember {
    uint32_t position;
    uint32_t storedSize;
    uint32_t deliveredSize;
    MemberKind kind;
};

// The colours 8-bit pictures of one archive get, searched for once per
// archive by the conversion layer and kept here.
struct PaletteSlot {
    Mutex* lock = nullptr;   // held for the search when threads share the archive
    bool searched = false;
    uint8_t search = 0;   // the conversion layer's answer (RidSearch)
    char path[260] = {};
    uint8_t rgb[768] = {};
    uint8_t table[kBmpPaletteBytes] = {};
};

// One archive, opened once: one open file, probed once, its table read once
// into compact members with the file's stamp; members are reached by index
// (table order), position or name and read as stored, or delivered as the
// module delivers them (convert.h). Once open, threads may share it: every
// read goes to a position of its own and the palette search takes its lock;
// Open, Close, Release and Reopen are the owner's alone.
class Archive {
public:
    Archive();
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // GetArchiveInfo's result for the same file, with the problem named.
    Status Open(const char* path);
    void Close();
    bool IsOpen() const { return table.format != nullptr; }
    // For a front end that keeps many archives at once (the mount): lets the
    // open file go and keeps the members, and takes the file again by its
    // path, only when it still has the stamp the table was read with (else
    // ResultReadError and Problem::Changed). Reads need the file taken.
    void Release();
    Status Reopen();

    ArchiveKind Kind() const { return kind; }
    const char* Path() const { return table.archivePath; }
    uint32_t FileBytes() const { return fileBytes; }
    uint32_t Count() const { return table.count; }
    ArchiveMember Member(uint32_t index) const;
    // The module's name for it into out (kMemberNameBytes).
    void Name(uint32_t index, char* out) const;
    // Its entry, as GetArchiveInfo lists it.
    void Record(uint32_t index, ListedMember* out) const;
    // The first member in table order at this position, or of this name.
    bool FindByPosition(uint32_t position, uint32_t* outIndex) const;
    bool FindByName(const char* name, bool ignoreCase, uint32_t* outIndex) const;

    // Up to bytes of the file from position, never past its end; returns how
    // many were read. Reads at a position of its own: threads may share it.
    uint32_t ReadAt(uint32_t position, uint8_t* out, uint32_t bytes);
    // Up to bytes of the member's first stored bytes, never past the member
    // or the file; returns how many were read.
    uint32_t ReadHead(uint32_t index, uint8_t* out, uint32_t bytes);
    // The member's stored bytes into out (outBytes at least its stored size).
    Status ReadStored(uint32_t index, uint8_t* out, uint32_t outBytes);

    // For the conversion layer: the open file, the palette kept for the
    // archive, and a scratch buffer kept between deliveries.
    File& OpenFile() { return file; }
    PaletteSlot& Palette() { return palette; }
    FixedBuffer& Scratch() { return scratch; }
    bool ConvertsPictures() const { return table.format && table.format->convertsPictures; }

private:
    friend class HeldArchive;
    friend ArchiveTable& CachedTable();   // the cache's workers (cache.cpp)
    // The file the probe opened becomes the archive's, over the table the
    // cache holds for it.
    Status Adopt(File& probed);

    ArchiveTable table;
    File file;
    uint32_t fileBytes = 0;
    ArchiveKind kind = ArchiveKind::None;
    PaletteSlot palette;
    Mutex paletteLock;
    FixedBuffer scratch;
};

// The host's way to the cache: the last archive a host call read, kept from
// call to call. It holds the cache lock from construction to destruction, so
// one call at a time reads it; on destruction the archive lets its file go
// (a host may replace the file between calls) and keeps its members, which
// the next call checks again.
class HeldArchive {
public:
    HeldArchive();
    ~HeldArchive();
    HeldArchive(const HeldArchive&) = delete;
    HeldArchive& operator=(const HeldArchive&) = delete;

    // The cache check of CatalogueView::Hold for the archive the probe
    // accepted, which then reads through the probe's open file (taken over,
    // so file is left closed). The palette is searched again in every call:
    // a palette file put beside the archive between calls counts.
    Status Hold(const char* archiveName, const ProbedArchive& probe, File& file);
    Archive& Get();
};

// The workers behind GetArchiveInfo and GetFileInfo, for a file the probe
// accepted. The listing, in the host's layout, is left in block; the export
// hands it over.
// file, when given, is the one the probe read (CatalogueView::Hold).
Result ListArchive(const char* archiveName, const ProbedArchive& probe, const ListingLayout& layout,
                   MovableBlock& block, File* file = nullptr);
Result FindMemberByName(const char* archiveName, const ProbedArchive& probe, int32_t offset,
                        const char* memberName, bool ignoreCase, ListedMember* outEntry,
                        File* file = nullptr);

// ---- Salvage (tools only) ------------------------------------------------------

// One entry of a damaged archive's table, in table order: its record as the
// module would name it, and why it is left out (null when it lies wholly
// inside the file and can be read).
struct SalvagedEntry {
    uint32_t index;   // its place in the table, from 0
    uint32_t position;
    uint32_t storedSize;
    uint32_t unpackedSize;
    uint8_t naming;   // how the module names it (catalogue-private)
    const char* skipped;
};

struct SalvageReport {
    enum Kind { None, Nsc, Fgf } kind = None;
    uint32_t fileBytes = 0;
    std::vector<SalvagedEntry> entries;
    bool tableCut = false;         // the file ends inside the table: later entries are lost
    uint32_t tableDamagedAt = 0;   // NSC: a value there is no offset; nothing after it is read
    uint32_t claimedCount = 0;     // FGF: the entries its header counts
};

// Reads an NSC or FGF archive's table as far as it goes, for a tool to take
// out what is intact; never used by the exports, which refuse a damaged
// archive whole. ResultBadFormat for a file of neither kind (an AIG picture
// has no table). Allocates with the standard library: tools only.
// A damaged table may claim millions of entries: each is kept in a few
// bytes, and its host record is made when asked for.
Result SalvageArchive(const char* archiveName, SalvageReport* out);
void SalvagedRecord(const SalvagedEntry& entry, const char* archiveName, ListedMember* out);
