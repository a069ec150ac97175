// Recognising FGF archives, NSC archives and AIG pictures, and the one cache of
// member records that the listing, lookup and extraction workers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/format.h"
#include "platform/platform.h"

// Each probe reads from the start of a file already open (fileBytes its
// size), wherever its position is; the by-name forms open it first.
Result ProbeFgf(File& file, uint32_t fileBytes, uint32_t* outCount);
Result ProbeNscOrAig(File& file, uint32_t fileBytes, uint32_t* outCount);
Result ProbeFgf(const char* fileName, uint32_t* outCount);
Result ProbeNscOrAig(const char* fileName, uint32_t* outCount);

struct CachedMember;   // private to catalogue/: formats.h

// One row of the format table is the whole format: adding a format is adding
// a row in cache.cpp.
struct ArchiveFormat {
    Result (*probe)(File& file, uint32_t fileBytes, uint32_t* outCount);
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

// The listing's records as the host lays them out: the bytes of one, and how
// one is written from a cached record. The host layer chooses it. A null
// writer means the cache's own records (recordBytes kMemberRecordBytes), which
// go out in one copy: for a listing of many members a single large copy is
// measurably faster than one call per record.
struct ListingLayout {
    uint32_t recordBytes;
    void (*writeRecord)(const MemberRecord& record, uint8_t* out);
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

    // The cache check: keeps the records when the name matches byte for byte
    // and the file it names has the stamp it had when they were read,
    // otherwise loads the archive the probe accepted (a failed load keeps the
    // old cache), through file when it is open (the probe's own), else
    // through an open of its own.
    Result Open(const char* archiveName, const ProbedArchive& probe, File* file = nullptr);

    uint32_t Count() const;
    // Count() records in the layout, back to back at out.
    void WriteRecords(const ListingLayout& layout, uint8_t* out) const;
    // The first record in table order with this name; false when none.
    bool FindByName(const char* memberName, bool ignoreCase, MemberRecord* out) const;
    // The first record in table order at this position; false when none.
    bool FindByPosition(uint32_t position, MemberExtent* out) const;
    // The extents FindByPosition gives, one per position, in ascending order
    // of position, at out (room for Count()); returns how many there are.
    uint32_t CopyExtentsByPosition(MemberExtent* out) const;

    const char* ArchivePath() const;
    uint32_t LoadCount() const;   // successful loads since attach, for tests and benchmarks
};

// For tests: takes the file now under the cached name for the one the records
// came from, as a rewrite within one tick of the file system's clock is, so
// that the records are read against bytes they no longer describe.
void CatalogueKeepRecordsForTests(const char* archiveName);

// The workers behind GetArchiveInfo and GetFileInfo, for a file the probe
// accepted. The listing, in the host's layout, is left in block; the export
// hands it over.
// file, when given, is the one the probe read (CatalogueView::Open).
Result ListArchive(const char* archiveName, const ProbedArchive& probe, const ListingLayout& layout,
                   MovableBlock& block, File* file = nullptr);
Result FindMemberByName(const char* archiveName, const ProbedArchive& probe, int32_t offset,
                        const char* memberName, uint32_t flags, MemberRecord* outRecord,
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
void SalvagedRecord(const SalvagedEntry& entry, const char* archiveName, MemberRecord* out);
