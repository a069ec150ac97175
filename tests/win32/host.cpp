// A stand-in host viewer: loads the module with LoadLibraryA, finds its five
// exports by their plain names and checks, through them only, what a host
// sees. It builds its own archives in a temporary folder, prints one line per
// check ("ok" or "FAIL") and exits with 1 when any check failed. Built for
// 32-bit Windows it loads MORVU.SPI, for 64-bit Windows MORVU.SPH.
//
// The record layout and the calling convention are written out here from the
// host's side, not taken from the module's headers, so a change on the
// module's side shows up as a failure instead of being followed silently.
//
// With --dump FOLDER ARCHIVE... it instead writes what the module delivers
// for each archive (its listing field by field, each lookup, each member's
// block) into FOLDER, so the two modules' answers can be compared.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "morvu_version.h"
#include "tests/win32/file_times.h"
#include "tests/win32/version_block.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The offset, position, hint and callback data are the host's pointer-sized
// LONG_PTR and ULONG_PTR: 32 bits for MORVU.SPI, 64 for MORVU.SPH.
typedef int32_t(__stdcall* GetPluginInfoFn)(int32_t, char*, int32_t);
typedef int32_t(__stdcall* IsSupportedFn)(const char*, ULONG_PTR);
typedef int32_t(__stdcall* GetArchiveInfoFn)(const char*, LONG_PTR, uint32_t, HGLOBAL*);
typedef int32_t(__stdcall* GetFileInfoFn)(const char*, LONG_PTR, const char*, uint32_t, void*);
typedef int32_t(__stdcall* ProgressFn)(int32_t, int32_t, LONG_PTR);
typedef int32_t(__stdcall* GetFileFn)(const char*, LONG_PTR, HGLOBAL*, uint32_t, ProgressFn,
                                      LONG_PTR);

struct Exports {
    GetPluginInfoFn getPluginInfo;
    IsSupportedFn isSupported;
    GetArchiveInfoFn getArchiveInfo;
    GetFileInfoFn getFileInfo;
    GetFileFn getFile;
};

// The host's member record, fields at fixed offsets: 428 bytes with 32-bit
// numbers for MORVU.SPI; 448 bytes with 64-bit numbers and four zero bytes at
// the end for MORVU.SPH.
#if defined(_WIN64)
const char kModuleName[] = "MORVU.SPH";
constexpr uint32_t kRecordBytes = 448, kNumberBytes = 8;
constexpr uint32_t kMethodAt = 0, kPositionAt = 8, kStoredAt = 16, kUnpackedAt = 24;
constexpr uint32_t kTimestampAt = 32, kPathAt = 40, kFileNameAt = 240, kCrcAt = 440;
#else
const char kModuleName[] = "MORVU.SPI";
constexpr uint32_t kRecordBytes = 428, kNumberBytes = 4;
constexpr uint32_t kMethodAt = 0, kPositionAt = 8, kStoredAt = 12, kUnpackedAt = 16;
constexpr uint32_t kTimestampAt = 20, kPathAt = 24, kFileNameAt = 224, kCrcAt = 424;
#endif

constexpr int32_t kNotImplemented = -1, kOk = 0, kBadFormat = 2, kNoMemory = 4;
constexpr uint32_t kMemoryInput = 0x1, kIgnoreCase = 0x80, kMemoryOutput = 0x100;

// A handle value no allocator hands out: it shows whether an output was touched.
HGLOBAL const kPoison = reinterpret_cast<HGLOBAL>(uintptr_t(0xDEADBEEF));
constexpr uint8_t kPoisonByte = 0xCD;

int gChecks = 0;
int gFailures = 0;

void Check(bool ok, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ++gChecks;
    if (!ok) ++gFailures;
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", text);
    // Flushed line by line, so a run that hangs still shows how far it got.
    std::fflush(stdout);
}

uint16_t U16At(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// One of the record's four numbers, as wide as the module writes it.
uint64_t NumberAt(const uint8_t* p) {
    uint64_t v = U32At(p);
    if (kNumberBytes == 8) v |= uint64_t(U32At(p + 4)) << 32;
    return v;
}
// A 32-bit position as this host passes it: the same bits for MORVU.SPI,
// zero-extended for MORVU.SPH, as it reads the position from a record.
LONG_PTR HostPosition(uint32_t position) { return LONG_PTR(ULONG_PTR(position)); }

// --- fixtures, laid out byte by byte as the formats lie on disk ---

void PutU16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// FGF: header, table, gapBytes of filler, then the members in order (the gap
// puts hexadecimal letters into the member names).
Bytes Fgf(const std::vector<Bytes>& members, uint32_t gapBytes, std::vector<uint32_t>* offsets) {
    Bytes b;
    PutText(b, "@FGF");
    PutU32(b, 12);
    PutU32(b, uint32_t(members.size()));
    uint32_t at = 12 + 12 * uint32_t(members.size()) + gapBytes;
    offsets->clear();
    for (const Bytes& m : members) {
        PutU32(b, 0x12345678);
        PutU32(b, at);
        PutU32(b, uint32_t(m.size()));
        offsets->push_back(at);
        at += uint32_t(m.size());
    }
    b.insert(b.end(), gapBytes, 0xEE);
    for (const Bytes& m : members) Append(b, m);
    return b;
}

Bytes Nsc(const std::vector<Bytes>& members, std::vector<uint32_t>* offsets) {
    Bytes b;
    PutText(b, "NSCF");
    uint32_t at = 4 + 4 * uint32_t(members.size() + 1);
    offsets->clear();
    for (const Bytes& m : members) {
        PutU32(b, at);
        offsets->push_back(at);
        at += uint32_t(m.size());
    }
    PutU32(b, at);
    for (const Bytes& m : members) Append(b, m);
    return b;
}

Bytes Aig(uint16_t width, uint16_t height, uint8_t depthCode, const Bytes& data) {
    Bytes b;
    PutText(b, "GCmpSH0");
    b.push_back(0);
    PutU16(b, width);
    PutU16(b, height);
    b.push_back(depthCode);
    b.insert(b.end(), 3, 0);
    Append(b, data);
    return b;
}

Bytes Wave(uint32_t bytes) {
    Bytes b;
    PutText(b, "RIFF");
    PutU32(b, bytes - 8);
    PutText(b, "WAVE");
    for (uint32_t i = 12; i < bytes; ++i) b.push_back(uint8_t(i * 7));
    return b;
}

Bytes Counting(uint32_t bytes, uint8_t start) {
    Bytes b(bytes);
    for (uint32_t i = 0; i < bytes; ++i) b[i] = uint8_t(start + i * 3);
    return b;
}

std::string Hex8(uint32_t v, const char* suffix = "") {
    char text[32];
    std::snprintf(text, sizeof text, "%08X%s", unsigned(v), suffix);
    return text;
}

// A fresh folder under the temporary folder; files and folders made through it
// are removed, deepest first, when it goes.
class TempTree {
public:
    TempTree() {
        char temp[MAX_PATH];
        DWORD n = GetTempPathA(sizeof temp, temp);
        if (n == 0 || n >= sizeof temp) return;
        for (unsigned attempt = 0; attempt < 100 && root.empty(); ++attempt) {
            char name[MAX_PATH];
            std::snprintf(name, sizeof name, "%smorvu-host-%lu-%u", temp,
                          static_cast<unsigned long>(GetCurrentProcessId()), attempt);
            if (CreateDirectoryA(name, nullptr)) root = name;
        }
        if (!root.empty()) folders.push_back(root);
    }
    ~TempTree() {
        for (auto f = files.rbegin(); f != files.rend(); ++f) DeleteFileA(f->c_str());
        for (auto d = folders.rbegin(); d != folders.rend(); ++d) RemoveDirectoryA(d->c_str());
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    bool Ok() const { return !root.empty(); }
    // Fixture files and folders that could not be made; each was also counted
    // as a failed check.
    int Failures() const { return failures; }
    std::string Folder(const std::string& relative) {
        std::string path = root;
        size_t start = 0;
        while (start < relative.size()) {
            size_t slash = relative.find('\\', start);
            if (slash == std::string::npos) slash = relative.size();
            path += "\\" + relative.substr(start, slash - start);
            if (CreateDirectoryA(path.c_str(), nullptr)) folders.push_back(path);
            else if (GetLastError() != ERROR_ALREADY_EXISTS) Failed("cannot make folder", path);
            start = slash + 1;
        }
        return path;
    }
    // Writes a file at a path relative to the root; its folder must exist.
    std::string Write(const std::string& relative, const Bytes& bytes) {
        std::string path = root + "\\" + relative;
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        bool ok = h != INVALID_HANDLE_VALUE &&
                  WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (!ok) Failed("cannot write fixture", path);
        files.push_back(path);
        return path;
    }
    // A file of totalBytes that starts with head; the rest is a hole, so even
    // files of 4 GiB cost no disk space.
    std::string WriteSparse(const std::string& relative, const Bytes& head, uint64_t totalBytes) {
        std::string path = Write(relative, head);
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        LARGE_INTEGER end;
        end.QuadPart = LONGLONG(totalBytes);
        bool ok = h != INVALID_HANDLE_VALUE && SetFilePointerEx(h, end, nullptr, FILE_BEGIN) &&
                  SetEndOfFile(h);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (!ok) Failed("cannot size fixture", path);
        return path;
    }
    std::string Path(const std::string& relative) const { return root + "\\" + relative; }

private:
    void Failed(const char* what, const std::string& path) {
        ++failures;
        Check(false, "%s %s", what, path.c_str());
    }

    std::string root;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    int failures = 0;
};

// A block the host now owns, freed when the check is done with it.
class HostBlock {
public:
    HostBlock() = default;
    ~HostBlock() {
        if (handle && handle != kPoison) GlobalFree(handle);
    }
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;
    HGLOBAL* Out() { return &handle; }
    void Poison() { handle = kPoison; }
    bool Received() const { return handle && handle != kPoison; }
    HGLOBAL Get() const { return handle; }
    Bytes Contents() const {
        Bytes b;
        if (!Received()) return b;
        SIZE_T size = GlobalSize(handle);
        const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(handle));
        if (p) {
            b.assign(p, p + size);
            GlobalUnlock(handle);
        }
        return b;
    }

private:
    HGLOBAL handle = nullptr;
};

// What a host checks on every block it receives: the size it was promised and
// no lock left on it.
void CheckBlock(const HostBlock& block, SIZE_T expectedBytes, const char* what) {
    Check(block.Received(), "%s: a block is handed over", what);
    if (!block.Received()) return;
    Check(GlobalSize(block.Get()) == expectedBytes, "%s: block size %lu (expected %lu)", what,
          static_cast<unsigned long>(GlobalSize(block.Get())),
          static_cast<unsigned long>(expectedBytes));
    Check((GlobalFlags(block.Get()) & GMEM_LOCKCOUNT) == 0, "%s: block arrives unlocked", what);
}

// --- the checks ---

void CheckPluginInfo(const Exports& x) {
    struct Case {
        const char* name;
        int32_t number;
        int32_t length;
        int32_t expectedReturn;
        const char* expectedText;   // null: the buffer stays untouched
        size_t writtenBytes;        // bytes the call may write, terminator included
    };
    const Case cases[] = {
        {"version, room for all", 0, 5, 4, "00AM", 5},
        {"version cut to 3", 0, 3, 2, "00", 3},
        {"version cut to 1", 0, 1, 0, "", 1},
        {"length 0 writes nothing", 0, 0, 0, nullptr, 0},
        {"number 8", 8, 100, 0, nullptr, 0},
        {"number -1", -1, 100, 0, nullptr, 0},
        {"FGF kind", 3, 256, 21, "PIL/JAM(FGF) Archives", 22},
        {"negative length copies all", 3, -1, 21, "PIL/JAM(FGF) Archives", 22},
        {"FGF filter", 2, 256, 5, "*.fgf", 6},
        {"NSC filter", 4, 256, 5, "*.nsc", 6},
        {"NSC kind", 5, 256, 21, "PIL/JAM(NSC) Archives", 22},
        {"AIG filter", 6, 256, 5, "*.aig", 6},
        {"AIG kind", 7, 256, 21, "PIL/JAM(AIG) Graphics", 22},
    };
    for (const Case& c : cases) {
        char buffer[300];
        std::memset(buffer, 'x', sizeof buffer);
        int32_t got = x.getPluginInfo(c.number, buffer, c.length);
        Check(got == c.expectedReturn, "GetPluginInfo %s: returns %d (expected %d)", c.name,
              int(got), int(c.expectedReturn));
        if (c.expectedText)
            Check(std::memcmp(buffer, c.expectedText, std::strlen(c.expectedText) + 1) == 0,
                  "GetPluginInfo %s: writes \"%s\" and its terminator", c.name, c.expectedText);
        bool restUntouched = true;
        for (size_t i = c.writtenBytes; i < sizeof buffer; ++i)
            if (buffer[i] != 'x') restUntouched = false;
        Check(restUntouched, "GetPluginInfo %s: nothing written past %u bytes", c.name,
              unsigned(c.writtenBytes));
    }

    char buffer[300];
    std::memset(buffer, 'x', sizeof buffer);
    int32_t got = x.getPluginInfo(1, buffer, sizeof buffer);
    const char* lead = "PIL/JAM NSC Archive Extractor/AIG Import Filter ";
    Check(got > int32_t(std::strlen(lead)) && got == int32_t(std::strlen(buffer)) &&
              std::strncmp(buffer, lead, std::strlen(lead)) == 0,
          "GetPluginInfo description: the filter's name, a blank and a notice (\"%s\")",
          got > 0 ? buffer : "");
}

// Random colour indices from a fixed sequence (an xorshift), the same on
// every run.
Bytes Noise(size_t count, uint32_t seed) {
    Bytes b(count);
    uint32_t s = seed;
    for (uint8_t& v : b) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v = uint8_t(s >> 24);
    }
    return b;
}

// An 8-bit stream as a plain encoder writes it: each run of one index is a
// repeat of the recent list's entry when the index is there (positions 0 to
// 14, up to 16 pixels per code) and else short literals of up to 10 pixels.
// The list is kept as the format keeps it: a repeat moves its entry to the
// front, a literal enters at the front and drops the last entry.
Bytes EncodeRecent8(const Bytes& pixels) {
    uint8_t list[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255};
    Bytes out;
    for (size_t at = 0; at < pixels.size();) {
        uint8_t value = pixels[at];
        size_t run = 1;
        while (at + run < pixels.size() && pixels[at + run] == value) ++run;
        int p = 0;
        while (p < 15 && list[p] != value) ++p;
        size_t length;
        if (p < 15) {
            length = std::min<size_t>(run, 16);
            out.push_back(uint8_t((p + 1) << 4 | (length - 1)));
            std::memmove(list + 1, list, size_t(p));
        } else {
            length = std::min<size_t>(run, 10);
            out.push_back(uint8_t(length - 1));
            out.push_back(value);
            std::memmove(list + 1, list, 14);
        }
        list[0] = value;
        at += length;
    }
    return out;
}

struct NoisePicture {
    std::string name;
    uint16_t width, height;
    uint32_t seed;
    Bytes pixels;   // stream order, no padding
    std::string path;
};

struct Archives {
    std::string fgf;       // three stored members, one of them AIG data
    std::vector<uint32_t> fgfOffsets;
    std::vector<Bytes> fgfMembers;
    std::string nsc;       // wave, pictures of both depths, plain data
    std::vector<uint32_t> nscOffsets;
    std::vector<Bytes> nscMembers;
    std::string aig;       // a single 24-bit picture, 3 x 2
    Bytes aigBytes;
    std::string aigGrey;   // 8-bit picture with no palette file in reach
    Bytes aigGreyBytes;
    std::string aigUp;     // 8-bit picture with a palette two folders up
    Bytes aigUpBytes;
    std::string nscThreads;  // the same kinds, no picture with padded rows
    std::string fgfEmptyMember;
    uint32_t emptyMemberAt;
    std::string fgfMany;
    // 8-bit noise, compressed, beside the RID file: padded rows and not.
    NoisePicture noise[2] = {{"noise-padded.aig", 37, 23, 0x9E3779B9u, {}, {}},
                             {"noise-direct.aig", 64, 32, 0x2545F491u, {}, {}}};
    std::string junk;
    std::string empty;
    std::string missing;
};

Bytes Palette(uint8_t salt) {
    Bytes b(768);
    for (int i = 0; i < 256; ++i) {
        b[3 * i] = uint8_t(i);
        b[3 * i + 1] = uint8_t(255 - i);
        b[3 * i + 2] = uint8_t(i ^ salt);
    }
    return b;
}

const uint8_t kNearSalt = 0x55, kUpSalt = 0x2A;

bool BuildArchives(TempTree& tree, Archives* a) {
    tree.Folder("near");
    tree.Folder("grey\\x\\y");
    tree.Folder("up\\x\\y");

    a->fgfMembers = {Counting(5, 1), Aig(2, 1, 0xE8, Counting(6, 9)), Counting(7, 40)};
    a->fgf = tree.Write("near\\three.fgf", Fgf(a->fgfMembers, 26, &a->fgfOffsets));

    a->nscMembers = {
        Wave(20),
        Aig(6, 2, 0xF8, Counting(12, 100)),   // 8-bit, uncompressed, rows padded to 8
        Aig(4, 4, 0x08, Bytes{0x1F}),         // 8-bit, compressed: sixteen zero pixels
        Aig(4, 2, 0xE8, Counting(24, 7)),     // 24-bit, uncompressed
        Counting(20, 200),                    // neither picture nor wave
    };
    a->nsc = tree.Write("near\\mixed.nsc", Nsc(a->nscMembers, &a->nscOffsets));
    tree.Write("near\\colours.rid", Palette(kNearSalt));

    a->aigBytes = Aig(3, 2, 0xE8, Counting(18, 50));
    a->aig = tree.Write("near\\title.aig", a->aigBytes);

    a->aigGreyBytes = Aig(2, 1, 0xF8, Bytes{9, 250});
    a->aigGrey = tree.Write("grey\\x\\y\\pic.aig", a->aigGreyBytes);

    a->aigUpBytes = Aig(2, 1, 0xF8, Bytes{3, 4});
    a->aigUp = tree.Write("up\\x\\y\\pic.aig", a->aigUpBytes);
    tree.Write("up\\pal.rid", Palette(kUpSalt));

    std::vector<uint32_t> offsets;
    a->nscThreads = tree.Write("near\\threads.nsc",
                               Nsc({Wave(30), Aig(4, 4, 0x08, Bytes{0x1F}),
                                    Aig(4, 2, 0xE8, Counting(24, 70)),
                                    Aig(8, 2, 0xF8, Counting(16, 30)), Counting(25, 90)},
                                   &offsets));

    // The empty member comes first and shares its position with the next: the
    // first record in table order is the one fetched.
    a->fgfEmptyMember = tree.Write("near\\empty-member.fgf", Fgf({Bytes{}, Counting(3, 0)}, 0, &offsets));
    a->emptyMemberAt = offsets[0];

    std::vector<Bytes> many;
    for (uint32_t i = 0; i < 60; ++i) many.push_back(Counting(1 + i % 9, uint8_t(i)));
    a->fgfMany = tree.Write("near\\many.fgf", Fgf(many, 3, &offsets));

    Bytes junk;
    PutText(junk, "this is not an archive at all, just text");
    a->junk = tree.Write("near\\junk.fgf", junk);
    a->empty = tree.Write("near\\empty.nsc", Bytes{});
    a->missing = tree.Path("near\\no-such-file.nsc");

    for (NoisePicture& n : a->noise) {
        n.pixels = Noise(size_t(n.width) * n.height, n.seed);
        n.path = tree.Write("near\\" + n.name, Aig(n.width, n.height, 0x08, EncodeRecent8(n.pixels)));
    }
    return tree.Failures() == 0;
}

void CheckIsSupported(const Exports& x, const Archives& a) {
    struct Case { const char* name; const std::string* path; int32_t expected; };
    const Case cases[] = {
        {"FGF archive", &a.fgf, 1},      {"NSC archive", &a.nsc, 1},
        {"AIG picture", &a.aig, 1},      {"8-bit AIG picture", &a.aigGrey, 1},
        {"junk", &a.junk, 0},            {"empty file", &a.empty, 0},
        {"missing file", &a.missing, 0},
    };
    for (const Case& c : cases)
        Check(x.isSupported(c.path->c_str(), 0) == c.expected, "IsSupported %s: %d", c.name,
              int(c.expected));
}

struct ExpectedMember {
    uint32_t position;
    uint32_t storedSize;
    uint32_t unpackedSize;
    std::string name;
};

// Checks the bytes of a listing against the members it should hold.
void CheckListing(const Bytes& list, const std::vector<ExpectedMember>& expected,
                  const char* what) {
    size_t wantBytes = (expected.size() + 1) * kRecordBytes;
    Check(list.size() == wantBytes, "%s: listing is %u bytes (expected %u)", what,
          unsigned(list.size()), unsigned(wantBytes));
    if (list.size() < wantBytes) return;
    for (size_t i = 0; i < expected.size(); ++i) {
        const uint8_t* r = list.data() + i * kRecordBytes;
        const ExpectedMember& e = expected[i];
        Check(std::memcmp(r + kMethodAt, "Morvu", 6) == 0, "%s: record %u method \"Morvu\"", what,
              unsigned(i));
        Check(NumberAt(r + kPositionAt) == e.position,
              "%s: record %u position %llu (expected %u)", what, unsigned(i),
              (unsigned long long)NumberAt(r + kPositionAt), unsigned(e.position));
        Check(NumberAt(r + kStoredAt) == e.storedSize,
              "%s: record %u stored size %llu (expected %u)", what, unsigned(i),
              (unsigned long long)NumberAt(r + kStoredAt), unsigned(e.storedSize));
        Check(NumberAt(r + kUnpackedAt) == e.unpackedSize,
              "%s: record %u unpacked size %llu (expected %u)", what, unsigned(i),
              (unsigned long long)NumberAt(r + kUnpackedAt), unsigned(e.unpackedSize));
        // Our module writes zero where it writes nothing of its own.
        Check(NumberAt(r + kTimestampAt) == 0 && U32At(r + kCrcAt) == 0 &&
                  (kNumberBytes == 4 || U32At(r + kCrcAt + 4) == 0),
              "%s: record %u timestamp, crc and the bytes after it zero", what, unsigned(i));
        Check(r[kPathAt] == 0, "%s: record %u path empty", what, unsigned(i));
        const char* name = reinterpret_cast<const char*>(r + kFileNameAt);
        Check(std::memchr(name, 0, 200) && e.name == name, "%s: record %u name \"%s\"", what,
              unsigned(i), e.name.c_str());
    }
    Check(list[expected.size() * kRecordBytes] == 0, "%s: terminating record starts with 0",
          what);
}

std::vector<ExpectedMember> FgfExpected(const Archives& a) {
    std::vector<ExpectedMember> e;
    for (size_t i = 0; i < a.fgfMembers.size(); ++i) {
        uint32_t n = uint32_t(a.fgfMembers[i].size());
        e.push_back({a.fgfOffsets[i], n, n, Hex8(a.fgfOffsets[i])});
    }
    return e;
}

std::vector<ExpectedMember> NscExpected(const Archives& a) {
    const std::vector<uint32_t>& o = a.nscOffsets;
    auto size = [&](size_t i) { return uint32_t(a.nscMembers[i].size()); };
    return {
        {o[0], size(0), size(0), Hex8(o[0], ".WAV")},
        {o[1], size(1), 8 * 2 + 1078, Hex8(o[1], ".BMP")},
        {o[2], size(2), 4 * 4 + 1078, Hex8(o[2], ".BMP")},
        {o[3], size(3), 12 * 2 + 54, Hex8(o[3], ".BMP")},
        {o[4], size(4), size(4), Hex8(o[4])},
    };
}

void CheckListings(const Exports& x, const Archives& a) {
    struct Case {
        const char* name;
        const std::string* path;
        std::vector<ExpectedMember> members;
    };
    const Case cases[] = {
        {"FGF listing", &a.fgf, FgfExpected(a)},
        {"NSC listing", &a.nsc, NscExpected(a)},
        {"AIG listing", &a.aig, {{0, uint32_t(a.aigBytes.size()), 78, "title.BMP"}}},
    };
    for (const Case& c : cases) {
        HostBlock block;
        block.Poison();
        int32_t r = x.getArchiveInfo(c.path->c_str(), 0, 0, block.Out());
        Check(r == kOk, "GetArchiveInfo %s: returns 0 (got %d)", c.name, int(r));
        CheckBlock(block, (c.members.size() + 1) * kRecordBytes, c.name);
        CheckListing(block.Contents(), c.members, c.name);
    }

    struct Refusal { const char* name; const std::string* path; uint32_t flags; int32_t expected; };
    const Refusal refusals[] = {
        {"missing file", &a.missing, 0, kBadFormat},
        {"junk", &a.junk, 0, kBadFormat},
        {"empty file", &a.empty, 0, kBadFormat},
        {"memory input", &a.fgf, kMemoryInput, kNotImplemented},
        {"memory input, other bits", &a.fgf, kMemoryInput | kIgnoreCase | kMemoryOutput,
         kNotImplemented},
    };
    for (const Refusal& c : refusals) {
        HostBlock block;
        block.Poison();
        int32_t r = x.getArchiveInfo(c.path->c_str(), 0, c.flags, block.Out());
        Check(r == c.expected, "GetArchiveInfo %s: returns %d (got %d)", c.name, int(c.expected),
              int(r));
        Check(block.Get() == kPoison, "GetArchiveInfo %s: output untouched", c.name);
    }
}

void CheckFileInfo(const Exports& x, const Archives& a) {
    HostBlock listing;
    if (x.getArchiveInfo(a.fgf.c_str(), 0, 0, listing.Out()) != kOk) {
        Check(false, "GetFileInfo: the FGF listing to compare with");
        return;
    }
    Bytes list = listing.Contents();
    std::string exact = Hex8(a.fgfOffsets[1]);   // holds a hexadecimal letter
    std::string lower = exact;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'F') ch = char(ch - 'A' + 'a');
    Check(lower != exact, "GetFileInfo: the name %s has a letter to fold", exact.c_str());

    struct Case {
        const char* name;
        const std::string* path;
        std::string member;
        uint32_t flags;
        int32_t expected;
        size_t recordIndex;
    };
    const Case cases[] = {
        {"exact name", &a.fgf, exact, 0, kOk, 1},
        {"other case without the flag", &a.fgf, lower, 0, kBadFormat, 0},
        {"other case with the flag", &a.fgf, lower, kIgnoreCase, kOk, 1},
        {"exact name with the flag", &a.fgf, exact, kIgnoreCase, kOk, 1},
        {"first member", &a.fgf, Hex8(a.fgfOffsets[0]), 0, kOk, 0},
        {"unknown name", &a.fgf, "NOPE", kIgnoreCase, kBadFormat, 0},
        {"memory input", &a.fgf, exact, kMemoryInput, kNotImplemented, 0},
        {"missing file", &a.missing, exact, 0, kBadFormat, 0},
    };
    for (const Case& c : cases) {
        uint8_t record[kRecordBytes + 16];
        std::memset(record, kPoisonByte, sizeof record);
        int32_t r = x.getFileInfo(c.path->c_str(), 0, c.member.c_str(), c.flags, record);
        Check(r == c.expected, "GetFileInfo %s: returns %d (got %d)", c.name, int(c.expected),
              int(r));
        bool tailUntouched = true;
        for (size_t i = kRecordBytes; i < sizeof record; ++i)
            if (record[i] != kPoisonByte) tailUntouched = false;
        Check(tailUntouched, "GetFileInfo %s: nothing written past the record", c.name);
        if (c.expected == kOk) {
            Check(list.size() >= (c.recordIndex + 1) * kRecordBytes &&
                      std::memcmp(record, list.data() + c.recordIndex * kRecordBytes,
                                  kRecordBytes) == 0,
                  "GetFileInfo %s: the record equals listing record %u", c.name,
                  unsigned(c.recordIndex));
        } else {
            bool untouched = true;
            for (size_t i = 0; i < kRecordBytes; ++i)
                if (record[i] != kPoisonByte) untouched = false;
            Check(untouched, "GetFileInfo %s: record untouched", c.name);
        }
    }
}

// The BMP headers every converted picture starts with.
void CheckBmpHeader(const Bytes& bmp, uint32_t width, uint32_t height, uint16_t depth,
                    const char* what) {
    uint32_t pixelOffset = depth == 8 ? 1078 : 54;
    uint32_t stride = depth == 8 ? (width + 3) & ~3u : (3 * width + 3) & ~3u;
    uint32_t fileBytes = stride * height + pixelOffset;
    bool ok = bmp.size() == fileBytes && bmp[0] == 'B' && bmp[1] == 'M' &&
              U32At(&bmp[2]) == fileBytes && U16At(&bmp[6]) == 0 && U16At(&bmp[8]) == 0 &&
              U32At(&bmp[10]) == pixelOffset && U32At(&bmp[14]) == 40 &&
              U32At(&bmp[18]) == width && U32At(&bmp[22]) == height && U16At(&bmp[26]) == 1 &&
              U16At(&bmp[28]) == depth;
    for (uint32_t at = 30; ok && at < 54; ++at) ok = bmp[at] == 0;
    Check(ok, "%s: BMP headers for %u x %u at %u bits, %u bytes", what, unsigned(width),
          unsigned(height), unsigned(depth), unsigned(fileBytes));
}

// Compares rows of the picture with rows taken one after another from data.
void CheckRows(const Bytes& bmp, uint32_t pixelOffset, uint32_t stride, uint32_t rowBytes,
               uint32_t rows, const uint8_t* data, const char* what) {
    bool ok = bmp.size() >= pixelOffset + stride * rows;
    for (uint32_t i = 0; ok && i < rows; ++i)
        ok = std::memcmp(&bmp[pixelOffset + i * stride], data + i * rowBytes, rowBytes) == 0;
    Check(ok, "%s: %u rows of %u bytes at stride %u", what, unsigned(rows), unsigned(rowBytes),
          unsigned(stride));
}

// The palette file's RGB triples as BMP entries: blue, green, red, zero.
bool PaletteIs(const Bytes& bmp, uint8_t salt) {
    if (bmp.size() < 1078) return false;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = &bmp[54 + 4 * i];
        if (e[0] != uint8_t(i ^ salt) || e[1] != uint8_t(255 - i) || e[2] != uint8_t(i) || e[3])
            return false;
    }
    return true;
}

bool PaletteIsGrey(const Bytes& bmp) {
    if (bmp.size() < 1078) return false;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = &bmp[54 + 4 * i];
        if (e[0] != i || e[1] != i || e[2] != i || e[3]) return false;
    }
    return true;
}

// The whole BMP file an 8-bit picture becomes with the palette of the given
// salt: both headers, the 256 entries, the rows padded with zeros.
Bytes ExpectedBmp8(uint32_t width, uint32_t height, const Bytes& pixels, uint8_t salt) {
    const uint32_t stride = (width + 3) & ~3u;
    Bytes b;
    PutText(b, "BM");
    PutU32(b, 1078 + stride * height);
    PutU32(b, 0);
    PutU32(b, 1078);
    PutU32(b, 40);
    PutU32(b, width);
    PutU32(b, height);
    PutU16(b, 1);
    PutU16(b, 8);
    b.insert(b.end(), 24, 0);
    for (int i = 0; i < 256; ++i) {
        b.push_back(uint8_t(i ^ salt));
        b.push_back(uint8_t(255 - i));
        b.push_back(uint8_t(i));
        b.push_back(0);
    }
    for (uint32_t y = 0; y < height; ++y) {
        b.insert(b.end(), pixels.begin() + long(y * width), pixels.begin() + long((y + 1) * width));
        b.insert(b.end(), stride - width, 0);
    }
    return b;
}

// Fetches one member; checks the result, the block's size and lock state.
Bytes Fetch(const Exports& x, const std::string& path, uint32_t position, SIZE_T bytes,
            const char* what) {
    HostBlock block;
    block.Poison();
    int32_t r = x.getFile(path.c_str(), HostPosition(position), block.Out(), kMemoryOutput, nullptr, 0);
    Check(r == kOk, "GetFile %s: returns 0 (got %d)", what, int(r));
    if (r != kOk) return Bytes();
    CheckBlock(block, bytes, what);
    return block.Contents();
}

void CheckGetFile(const Exports& x, const Archives& a) {
    struct Refusal {
        const char* name;
        const std::string* path;
        uint32_t position;
        uint32_t flags;
        int32_t expected;
    };
    const uint32_t wave = a.nscOffsets[0];
    const Refusal refusals[] = {
        {"output to a file", &a.nsc, wave, 0x000, kNotImplemented},
        {"memory input", &a.nsc, wave, 0x101, kNotImplemented},
        {"output to a file, missing file", &a.missing, 0, 0x000, kNotImplemented},
        {"missing file", &a.missing, 0, kMemoryOutput, kBadFormat},
        {"junk", &a.junk, 0, kMemoryOutput, kBadFormat},
        {"no member at the position", &a.nsc, wave + 1, kMemoryOutput, kBadFormat},
        {"FGF, no member at the position", &a.fgf, 0, kMemoryOutput, kBadFormat},
        {"member of zero bytes", &a.fgfEmptyMember, a.emptyMemberAt, kMemoryOutput, kNoMemory},
    };
    for (const Refusal& c : refusals) {
        HostBlock block;
        block.Poison();
        int32_t r = x.getFile(c.path->c_str(), HostPosition(c.position), block.Out(), c.flags, nullptr, 0);
        Check(r == c.expected, "GetFile %s: returns %d (got %d)", c.name, int(c.expected), int(r));
        Check(block.Get() == kPoison, "GetFile %s: output untouched", c.name);
    }

    // FGF members come out as stored, AIG data included.
    for (size_t i = 0; i < a.fgfMembers.size(); ++i) {
        char what[64];
        std::snprintf(what, sizeof what, "FGF member %u", unsigned(i));
        Bytes got = Fetch(x, a.fgf, a.fgfOffsets[i], a.fgfMembers[i].size(), what);
        Check(got == a.fgfMembers[i], "GetFile %s: bytes as stored", what);
    }

    Bytes got = Fetch(x, a.nsc, a.nscOffsets[0], a.nscMembers[0].size(), "NSC wave");
    Check(got == a.nscMembers[0], "GetFile NSC wave: bytes as stored");
    got = Fetch(x, a.nsc, a.nscOffsets[4], a.nscMembers[4].size(), "NSC plain member");
    Check(got == a.nscMembers[4], "GetFile NSC plain member: bytes as stored");

    got = Fetch(x, a.nsc, a.nscOffsets[1], 8 * 2 + 1078, "NSC 6 x 2 8-bit");
    if (!got.empty()) {
        CheckBmpHeader(got, 6, 2, 8, "NSC 6 x 2 8-bit");
        Check(PaletteIs(got, kNearSalt), "NSC 6 x 2 8-bit: palette from the RID file beside it");
        CheckRows(got, 1078, 8, 6, 2, a.nscMembers[1].data() + 16, "NSC 6 x 2 8-bit");
    }

    got = Fetch(x, a.nsc, a.nscOffsets[2], 16 + 1078, "NSC compressed 4 x 4 8-bit");
    if (!got.empty()) {
        CheckBmpHeader(got, 4, 4, 8, "NSC compressed 4 x 4 8-bit");
        const Bytes zeros(16, 0);
        CheckRows(got, 1078, 4, 4, 4, zeros.data(), "NSC compressed 4 x 4 8-bit");
    }

    got = Fetch(x, a.nsc, a.nscOffsets[3], 78, "NSC 4 x 2 24-bit");
    if (!got.empty()) {
        CheckBmpHeader(got, 4, 2, 24, "NSC 4 x 2 24-bit");
        Check(std::equal(got.end() - 24, got.end(), a.nscMembers[3].begin() + 16),
              "NSC 4 x 2 24-bit: the last 24 bytes are the member's pixels");
    }

    got = Fetch(x, a.aig, 0, 78, "AIG 3 x 2 24-bit");
    if (!got.empty()) {
        CheckBmpHeader(got, 3, 2, 24, "AIG 3 x 2 24-bit");
        CheckRows(got, 54, 12, 9, 2, a.aigBytes.data() + 16, "AIG 3 x 2 24-bit");
    }

    got = Fetch(x, a.aigGrey, 0, 4 + 1078, "AIG without a palette");
    if (!got.empty()) {
        Check(PaletteIsGrey(got), "AIG without a palette: grey ramp");
        CheckRows(got, 1078, 4, 2, 1, a.aigGreyBytes.data() + 16, "AIG without a palette");
    }

    // Noise takes every code path of the 8-bit decoder the module was built
    // with, run after run, which the small pictures above do not.
    for (const NoisePicture& n : a.noise) {
        Bytes want = ExpectedBmp8(n.width, n.height, n.pixels, kNearSalt);
        std::string what = "8-bit noise " + n.name;
        got = Fetch(x, n.path, 0, want.size(), what.c_str());
        Check(got == want, "GetFile %s: the expected BMP, byte for byte", what.c_str());
    }

    got = Fetch(x, a.aigUp, 0, 4 + 1078, "AIG with a palette two folders up");
    if (!got.empty())
        Check(PaletteIs(got, kUpSalt), "AIG with a palette two folders up: its colours");
}

#if defined(_WIN64)
// MORVU.SPH's pointer-sized arguments: the offset, hint and callback data are
// not read, whatever their upper bits; a position above 32 bits names no
// record, even when its low half names one.
void CheckWideArguments(const Exports& x, const Archives& a) {
    const LONG_PTR high = LONG_PTR(0x5A5A5A5A00000000ll);
    Check(x.isSupported(a.nsc.c_str(), ULONG_PTR(high)) == 1, "wide: IsSupported with a wide hint");

    HostBlock list;
    int32_t r = x.getArchiveInfo(a.nsc.c_str(), high, 0, list.Out());
    Check(r == kOk, "wide: GetArchiveInfo with a wide offset returns 0 (got %d)", int(r));
    CheckListing(list.Contents(), NscExpected(a), "wide: listing with a wide offset");

    uint8_t record[kRecordBytes];
    std::string name = Hex8(a.nscOffsets[0], ".WAV");
    r = x.getFileInfo(a.nsc.c_str(), high, name.c_str(), 0, record);
    Check(r == kOk, "wide: GetFileInfo with a wide offset returns 0 (got %d)", int(r));

    HostBlock member;
    r = x.getFile(a.nsc.c_str(), HostPosition(a.nscOffsets[0]), member.Out(), kMemoryOutput, nullptr,
                  high | 0x1234);
    Check(r == kOk, "wide: GetFile with wide callback data returns 0 (got %d)", int(r));
    CheckBlock(member, a.nscMembers[0].size(), "wide: GetFile with wide callback data");

    struct Refusal { const char* name; LONG_PTR position; };
    const Refusal refusals[] = {
        {"2^32 + a member's position", LONG_PTR(0x100000000ll) + LONG_PTR(a.nscOffsets[0])},
        {"a member's position with bit 63", LONG_PTR(ULONG_PTR(a.nscOffsets[0]) | (ULONG_PTR(1) << 63))},
        {"-1", -1},
    };
    for (const Refusal& c : refusals) {
        HostBlock block;
        block.Poison();
        r = x.getFile(a.nsc.c_str(), c.position, block.Out(), kMemoryOutput, nullptr, 0);
        Check(r == kBadFormat, "wide: GetFile at %s returns 2 (got %d)", c.name, int(r));
        Check(block.Get() == kPoison, "wide: GetFile at %s: output untouched", c.name);
    }
}
#endif

// Files past what 32-bit positions and sizes reach.
void CheckLargeFiles(const Exports& x, TempTree& tree) {
    auto fgfHead = [](uint32_t offset, uint32_t length) {
        Bytes b;
        PutText(b, "@FGF");
        PutU32(b, 12);
        PutU32(b, 1);
        PutU32(b, 0);
        PutU32(b, offset);
        PutU32(b, length);
        return b;
    };

    // A member at 2 GiB is listed, but the seek to it cannot be expressed.
    std::string farArchive = tree.WriteSparse("far.fgf", fgfHead(0x80000000u, 16), 0x80000010ull);
    Check(x.isSupported(farArchive.c_str(), 0) == 1, "large: a 2 GiB FGF archive is supported");
    HostBlock list;
    int32_t r = x.getArchiveInfo(farArchive.c_str(), 0, 0, list.Out());
    Check(r == kOk, "large: the 2 GiB archive lists (got %d)", int(r));
    CheckListing(list.Contents(), {{0x80000000u, 16, 16, "80000000"}}, "large: 2 GiB listing");
    HostBlock member;
    member.Poison();
    r = x.getFile(farArchive.c_str(), HostPosition(0x80000000u), member.Out(), kMemoryOutput, nullptr, 0);
    Check(r == 6, "large: fetching the member at 2 GiB is a read error (got %d)", int(r));
    Check(member.Get() == kPoison, "large: nothing handed over for it");

    // 4 GiB - 1 bytes: the size is 0xFFFFFFFF, which GetFileSize also uses
    // for its failure.
    std::string edge = tree.WriteSparse("edge.fgf", fgfHead(24, 4), 0xFFFFFFFFull);
    Check(x.isSupported(edge.c_str(), 0) == 1, "large: an archive of 4 GiB - 1 bytes is supported");

    // 4 GiB and more: no 32-bit size, so no probe accepts the file.
    std::string huge = tree.WriteSparse("huge.fgf", fgfHead(24, 4), 0x100000020ull);
    Check(x.isSupported(huge.c_str(), 0) == 0, "large: an archive over 4 GiB is refused");
    HostBlock refused;
    refused.Poison();
    r = x.getArchiveInfo(huge.c_str(), 0, 0, refused.Out());
    Check(r == kBadFormat && refused.Get() == kPoison,
          "large: listing it gives 2 and hands nothing over (got %d)", int(r));
}

// Writes an archive and lists it once, so that the module keeps it before a
// test changes the file under the name.
std::string WriteAndList(const Exports& x, TempTree& tree, const char* name, const Bytes& bytes, const char* what) {
    std::string path = tree.Write(name, bytes);
    HostBlock first;
    Check(x.getArchiveInfo(path.c_str(), 0, 0, first.Out()) == kOk, "%s: the first archive lists", what);
    return path;
}

// The archive under path lists as the two members at at with these sizes.
void CheckListsAsNew(const Exports& x, const std::string& path, const std::vector<uint32_t>& at, uint32_t firstBytes,
                     uint32_t secondBytes, const char* what) {
    HostBlock list;
    int32_t r = x.getArchiveInfo(path.c_str(), 0, 0, list.Out());
    Check(r == kOk, "%s: the new archive lists (got %d)", what, int(r));
    std::string members = std::string(what) + ": the new members";
    CheckListing(list.Contents(),
                 {{at[0], firstBytes, firstBytes, Hex8(at[0])}, {at[1], secondBytes, secondBytes, Hex8(at[1])}},
                 members.c_str());
}

// An archive replaced under its name between two listings (a picture put
// back, a patch copied over it) is listed and fetched afresh: the old records
// are not read against the new bytes.
void CheckReplacedArchive(const Exports& x, TempTree& tree) {
    std::vector<uint32_t> oldAt, newAt;
    Bytes before = Nsc({Bytes(100, 0x11), Bytes(200, 0x22)}, &oldAt);
    Bytes after = Nsc({Bytes(300, 0x33), Bytes(50, 0x44)}, &newAt);
    std::string path = WriteAndList(x, tree, "replaced.nsc", before, "replaced");
    tree.Write("replaced.nsc", after);
    CheckListsAsNew(x, path, newAt, 300, 50, "replaced");
    Check(Fetch(x, path, newAt[1], 50, "replaced: the new second member") == Bytes(50, 0x44),
          "replaced: the new second member's bytes");
}

// The same rewritten in place with its size and its time of last write kept
// (a copy that keeps times, a patch within one tick of the clock): this
// system's stamp of a file is its size and that time, so only the table the
// probes read tells the new archive from the old.
void CheckRewriteKeepingTime(const Exports& x, TempTree& tree) {
    std::vector<uint32_t> oldAt, newAt;
    Bytes before = Fgf({Bytes(100, 0x11), Bytes(100, 0x22)}, 0, &oldAt);
    Bytes after = Fgf({Bytes(150, 0x33), Bytes(50, 0x44)}, 0, &newAt);
    std::string path = WriteAndList(x, tree, "kept-time.fgf", before, "kept time");
    FILETIME written{};
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    Check(h != INVALID_HANDLE_VALUE && GetFileTime(h, nullptr, nullptr, &written), "kept time: its time");
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    tree.Write("kept-time.fgf", after);
    h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    Check(h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, nullptr, &written), "kept time: time put back");
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);

    Check(Fetch(x, path, newAt[0], 150, "kept time: the new first member") == Bytes(150, 0x33),
          "kept time: the new first member's bytes, not the old one's 100");
    CheckListsAsNew(x, path, newAt, 150, 50, "kept time");
    HostBlock stale;
    stale.Poison();
    int32_t r = x.getFile(path.c_str(), HostPosition(oldAt[1]), stale.Out(), kMemoryOutput, nullptr, 0);
    Check(r == kBadFormat && stale.Get() == kPoison,
          "kept time: no member at the old second position any more (got %d)", int(r));
}

FILETIME WrittenAt(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

// The palette search's answer for a folder is kept while the folders and the
// chosen file show the same times and sizes: a rewrite or a removal shows on
// the next call, a rewrite that leaves every stamp as it was does not.
void CheckKeptPalette(const Exports& x, TempTree& tree) {
    const uint8_t kNear = 0x11, kUp = 0x22, kRewritten = 0x33, kUnseen = 0x44;
    std::string top = tree.Folder("kept"), data = tree.Folder("kept\\data");
    std::string picture = tree.Write("kept\\data\\pic.aig", Aig(2, 1, 0xF8, Bytes{3, 4}));
    std::string nearRid = tree.Write("kept\\data\\a.rid", Palette(kNear));
    std::string upRid = tree.Write("kept\\pal.rid", Palette(kUp));
    bool set = true;
    for (const std::string* p : {&top, &data, &nearRid, &upRid}) set = SetWrittenAgo(*p, 1000) && set;
    Check(set, "kept palette: times set");
    auto paletteIs = [&](uint8_t salt, const char* what) {
        for (int call = 0; call < 2; ++call) {
            Bytes got = Fetch(x, picture, 0, 4 + 1078, what);
            Check(!got.empty() && PaletteIs(got, salt), "kept palette: %s (call %d)", what, call + 1);
        }
    };
    paletteIs(kNear, "the one beside the picture");

    tree.Write("kept\\data\\a.rid", Palette(kRewritten));
    SetWrittenAgo(nearRid, 500);
    paletteIs(kRewritten, "rewritten in place");

    Check(DeleteFileA(nearRid.c_str()) != 0, "kept palette: the near file removed");
    SetWrittenAgo(data, 500);
    paletteIs(kUp, "removed: the one above");

    FILETIME was = WrittenAt(upRid);
    tree.Write("kept\\pal.rid", Palette(kUnseen));
    SetWrittenAgo(upRid, 0, &was);
    paletteIs(kUp, "a rewrite that keeps every stamp is not seen");
}

// --- the version resource ---

std::string QueryString(const Bytes& info, const char* key) {
    std::string query = std::string("\\StringFileInfo\\041104B0\\") + key;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), query.c_str(), &value, &length) || !value) return "<none>";
    const char* text = static_cast<const char*>(value);
    return std::string(text, strnlen(text, length));
}

// The fixed part's two halves of the one version number.
constexpr DWORD kVersionMS = (MORVU_VERSION_MAJOR << 16) | MORVU_VERSION_MINOR;
constexpr DWORD kVersionLS = (MORVU_VERSION_PATCH << 16) | MORVU_VERSION_TWEAK;

void CheckVersionInfo(const char* modulePath) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(modulePath, &ignored);
    Check(size != 0, "version: the module has version information");
    if (!size) return;
    Bytes info(size);
    if (!GetFileVersionInfoA(modulePath, 0, size, info.data())) {
        Check(false, "version: GetFileVersionInfoA reads it");
        return;
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedBytes = 0;
    bool haveFixed = VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed),
                                    &fixedBytes) && fixed && fixedBytes >= sizeof *fixed;
    Check(haveFixed, "version: fixed information present");
    if (haveFixed) {
        Check(fixed->dwSignature == 0xFEEF04BD, "version: fixed signature");
        Check(fixed->dwFileVersionMS == kVersionMS && fixed->dwFileVersionLS == kVersionLS,
              "version: file version " MORVU_VERSION_TEXT " (%08lX %08lX)",
              static_cast<unsigned long>(fixed->dwFileVersionMS),
              static_cast<unsigned long>(fixed->dwFileVersionLS));
        Check(fixed->dwProductVersionMS == kVersionMS && fixed->dwProductVersionLS == kVersionLS,
              "version: product version " MORVU_VERSION_TEXT);
        const DWORD flags = VS_FF_PRIVATEBUILD | VS_FF_SPECIALBUILD;
        Check(fixed->dwFileFlags == flags, "version: flags private and special build (%lX)",
              static_cast<unsigned long>(fixed->dwFileFlags));
        Check(fixed->dwFileFlagsMask == flags, "version: flag mask (%lX)",
              static_cast<unsigned long>(fixed->dwFileFlagsMask));
        Check(fixed->dwFileOS == VOS__WINDOWS32, "version: file OS VOS__WINDOWS32");
        Check(fixed->dwFileType == VFT_DLL, "version: a DLL");
        Check(fixed->dwFileSubtype == 0, "version: no subtype");
    }

    WORD* translation = nullptr;
    UINT translationBytes = 0;
    bool haveTranslation =
        VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translation), &translationBytes) &&
        translation;
    Check(haveTranslation && translationBytes == 4 && translation[0] == 0x0411 &&
              translation[1] == 0x04B0,
          "version: one translation, language 0411, code page 04B0");

    struct Value { const char* key; const char* text; };
    const Value values[] = {
        {"Comments", "PIL/JAM FGF/NSC Archive Extractor/AIG Import Filter."},
        {"FileDescription", "Morvu"},
        {"FileVersion", MORVU_VERSION_RC_TEXT},
        {"InternalName", "Morvu"},
        {"LegalTrademarks", "None."},
        {"OriginalFilename", kModuleName},
        {"ProductName", "Morvu"},
        {"ProductVersion", MORVU_VERSION_RC_TEXT},
    };
    for (const Value& v : values) {
        std::string got = QueryString(info, v.key);
        Check(got == v.text, "version: %s \"%s\" (got \"%s\")", v.key, v.text, got.c_str());
    }
    for (const char* key : {"CompanyName", "LegalCopyright", "PrivateBuild", "SpecialBuild"}) {
        std::string got = QueryString(info, key);
        Check(got != "<none>" && !got.empty(), "version: %s has a value (\"%s\")", key,
              got.c_str());
    }
    Check(QueryString(info, "PrivateBuild") == QueryString(info, "SpecialBuild"),
          "version: PrivateBuild and SpecialBuild hold the same text");
}

std::vector<uintptr_t> gSeen;

BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR) {
    gSeen.push_back(IS_INTRESOURCE(type) ? reinterpret_cast<uintptr_t>(type) : ~uintptr_t(0));
    return TRUE;
}
BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR) {
    gSeen.push_back(IS_INTRESOURCE(name) ? reinterpret_cast<uintptr_t>(name) : ~uintptr_t(0));
    return TRUE;
}
BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR) {
    gSeen.push_back(language);
    return TRUE;
}

void CheckResources(const char* modulePath) {
    HMODULE data = LoadLibraryExA(modulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    Check(data != nullptr, "resources: the module loads as a data file");
    if (!data) return;
    LPCSTR version = MAKEINTRESOURCEA(16);   // RT_VERSION

    gSeen.clear();
    EnumResourceTypesA(data, CollectType, 0);
    Check(gSeen.size() == 1 && gSeen[0] == 16, "resources: one type, the version (%u types)",
          unsigned(gSeen.size()));
    gSeen.clear();
    EnumResourceNamesA(data, version, CollectName, 0);
    Check(gSeen.size() == 1 && gSeen[0] == 1, "resources: one version resource, id 1");
    gSeen.clear();
    EnumResourceLanguagesA(data, version, MAKEINTRESOURCEA(1), CollectLanguage, 0);
    Check(gSeen.size() == 1 && gSeen[0] == 0x0411, "resources: in language 0411 only");

    // The raw block: exactly one string table, holding exactly the twelve keys.
    HRSRC found = FindResourceExA(data, version, MAKEINTRESOURCEA(1), 0x0411);
    HGLOBAL loaded = found ? LoadResource(data, found) : nullptr;
    const uint8_t* raw = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    DWORD rawBytes = found ? SizeofResource(data, found) : 0;
    VersionSummary summary;
    bool parsed = raw && ParseVersionBlock(raw, rawBytes, &summary);
    Check(parsed, "resources: the version block parses");
    if (parsed) {
        Check(summary.tables.size() == 1 && summary.tables[0] == "041104B0",
              "resources: one string table, 041104B0 (%u tables)", unsigned(summary.tables.size()));
        std::vector<std::string> expected = {
            "Comments",         "CompanyName",  "FileDescription", "FileVersion",
            "InternalName",     "LegalCopyright", "LegalTrademarks", "OriginalFilename",
            "PrivateBuild",     "ProductName",  "ProductVersion",  "SpecialBuild"};
        std::vector<std::string> keys = summary.keys;
        std::sort(keys.begin(), keys.end());
        Check(keys == expected, "resources: the string table holds the twelve keys (%u keys)",
              unsigned(keys.size()));
    }
    FreeLibrary(data);
}

// --- several threads at once ---

struct Job {
    std::string archive;
    Bytes listing;                      // records and the terminator's first byte
    std::vector<std::string> names;
    std::vector<Bytes> records;
    std::vector<uint32_t> positions;
    std::vector<Bytes> members;         // what GetFile delivers, one per position
};

// The listed records and the first byte of the terminator: the bytes the
// module writes. Anything after is the module's choice and is not compared.
Bytes ListingBytes(const Exports& x, const std::string& archive) {
    HostBlock block;
    if (x.getArchiveInfo(archive.c_str(), 0, 0, block.Out()) != kOk) return Bytes();
    Bytes all = block.Contents();
    size_t used = 0;
    while (used + kRecordBytes <= all.size() && all[used] != 0) used += kRecordBytes;
    if (used >= all.size()) return Bytes();
    return Bytes(all.begin(), all.begin() + used + 1);
}

Bytes RecordBytes(const Exports& x, const std::string& archive, const std::string& name) {
    Bytes record(kRecordBytes, kPoisonByte);
    if (x.getFileInfo(archive.c_str(), 0, name.c_str(), kIgnoreCase, record.data()) != kOk)
        return Bytes();
    return record;
}

Bytes MemberBytes(const Exports& x, const std::string& archive, uint32_t position) {
    HostBlock block;
    if (x.getFile(archive.c_str(), HostPosition(position), block.Out(), kMemoryOutput, nullptr, 0) != kOk)
        return Bytes();
    return block.Contents();
}

struct Shared {
    const Exports* x;
    const std::vector<Job>* jobs;
    int rounds;
    volatile LONG mismatches;
    volatile LONG calls;
};

DWORD WINAPI Worker(void* arg) {
    Shared* s = static_cast<Shared*>(arg);
    const std::vector<Job>& jobs = *s->jobs;
    DWORD seed = GetCurrentThreadId();
    for (int round = 0; round < s->rounds; ++round) {
        for (size_t k = 0; k < jobs.size(); ++k) {
            seed = seed * 1103515245u + 12345u;
            const Job& job = jobs[(k + seed) % jobs.size()];
            if (ListingBytes(*s->x, job.archive) != job.listing) InterlockedIncrement(&s->mismatches);
            size_t i = (seed >> 8) % job.names.size();
            if (RecordBytes(*s->x, job.archive, job.names[i]) != job.records[i])
                InterlockedIncrement(&s->mismatches);
            if (MemberBytes(*s->x, job.archive, job.positions[i]) != job.members[i])
                InterlockedIncrement(&s->mismatches);
            InterlockedExchangeAdd(&s->calls, 3);
        }
    }
    return 0;
}

void CheckConcurrency(const Exports& x, const Archives& a) {
    std::vector<Job> jobs;
    // Only pictures without row padding: those bytes are the module's choice and
    // need not come out the same twice.
    for (const std::string* archive : {&a.fgf, &a.nscThreads, &a.aigGrey, &a.fgfMany}) {
        Job job;
        job.archive = *archive;
        job.listing = ListingBytes(x, job.archive);
        for (size_t at = 0; at + kRecordBytes <= job.listing.size(); at += kRecordBytes) {
            const uint8_t* r = job.listing.data() + at;
            job.names.push_back(reinterpret_cast<const char*>(r + kFileNameAt));
            job.positions.push_back(uint32_t(NumberAt(r + kPositionAt)));
        }
        for (size_t i = 0; i < job.names.size(); ++i) {
            job.records.push_back(RecordBytes(x, job.archive, job.names[i]));
            job.members.push_back(MemberBytes(x, job.archive, job.positions[i]));
        }
        bool complete = !job.listing.empty() && !job.names.empty();
        for (size_t i = 0; i < job.names.size(); ++i)
            if (job.records[i].empty() || job.members[i].empty()) complete = false;
        Check(complete, "threads: reference answers for %s", job.archive.c_str());
        if (job.names.empty()) return;
        jobs.push_back(job);
    }
    const int kThreads = 8;
    Shared shared{&x, &jobs, 40, 0, 0};
    HANDLE threads[kThreads];
    int started = 0;
    for (int i = 0; i < kThreads; ++i) {
        threads[i] = CreateThread(nullptr, 0, Worker, &shared, 0, nullptr);
        if (threads[i]) ++started;
        else break;
    }
    Check(started == kThreads, "threads: %d started", kThreads);
    WaitForMultipleObjects(DWORD(started), threads, TRUE, INFINITE);
    for (int i = 0; i < started; ++i) CloseHandle(threads[i]);
    Check(shared.mismatches == 0,
          "threads: each of %ld answers equals the single-threaded one (%ld differ)",
          long(shared.calls), long(shared.mismatches));
}

// Shift-JIS names whose second byte is "\\": only a split that steps over
// double-byte characters finds the right folder and base name.
void CheckDoubleByteNames(const Exports& x, TempTree& tree) {
    const char* kHyou = "\x95\x5C";   // one character; its trail byte is 0x5C
    std::string base = kHyou;
    Bytes picture = Aig(2, 1, 0xF8, Bytes{5, 6});
    std::string path = tree.Write("near\\" + base + ".aig", picture);

    HostBlock block;
    int32_t r = x.getArchiveInfo(path.c_str(), 0, 0, block.Out());
    Check(r == kOk, "double-byte: GetArchiveInfo returns 0 (got %d)", int(r));
    CheckListing(block.Contents(), {{0, uint32_t(picture.size()), 4 + 1078, base + ".BMP"}},
                 "double-byte: a picture named with a trail byte 0x5C");

    // The palette search and the palette file go through the ANSI calls too.
    Bytes bmp = Fetch(x, path, 0, 4 + 1078, "double-byte picture");
    if (!bmp.empty())
        Check(PaletteIs(bmp, kNearSalt), "double-byte picture: palette from its own folder");
}

// ---- Null pointers a careless host might pass ----------------------------------
// Outside the host's contract, still no crash and never success without
// delivery: a null output answers 4 (no memory: there is nowhere to deliver),
// a null member name 2 (no such member), a null file name as a missing file,
// a null buffer for the information strings 0 (nothing written). Each
// before any work is done; flag tests still come first.
void CheckNullPointers(const Exports& x, const Archives& a) {
    char text[64];
    Check(x.getPluginInfo(0, nullptr, int32_t(sizeof text)) == 0, "null: GetPluginInfo writes nothing");
    Check(x.isSupported(nullptr, 0) == 0, "null: IsSupported of no name");
    HostBlock block;
    block.Poison();
    int32_t r = x.getArchiveInfo(nullptr, 0, 0, block.Out());
    Check(r == kBadFormat && block.Get() == kPoison, "null: GetArchiveInfo of no name returns 2 (got %d)", int(r));
    r = x.getArchiveInfo(a.nsc.c_str(), 0, 0, nullptr);
    Check(r == kNoMemory, "null: GetArchiveInfo with no output returns 4 (got %d)", int(r));
    r = x.getArchiveInfo(a.nsc.c_str(), 0, kMemoryInput, nullptr);
    Check(r == kNotImplemented, "null: GetArchiveInfo's flag test first (got %d)", int(r));
    uint8_t record[kRecordBytes];
    std::memset(record, kPoisonByte, sizeof record);
    r = x.getFileInfo(a.fgf.c_str(), 0, nullptr, 0, record);
    Check(r == kBadFormat && record[0] == kPoisonByte, "null: GetFileInfo of no name returns 2 (got %d)", int(r));
    std::string name = Hex8(a.fgfOffsets[0]);
    r = x.getFileInfo(a.fgf.c_str(), 0, name.c_str(), 0, nullptr);
    Check(r == kNoMemory, "null: GetFileInfo with no record returns 4 (got %d)", int(r));
    r = x.getFileInfo(nullptr, 0, name.c_str(), 0, record);
    Check(r == kBadFormat, "null: GetFileInfo of no archive returns 2 (got %d)", int(r));
    r = x.getFile(a.fgf.c_str(), int32_t(a.fgfOffsets[0]), nullptr, kMemoryOutput, nullptr, 0);
    Check(r == kNoMemory, "null: GetFile with no output returns 4 (got %d)", int(r));
    block.Poison();
    r = x.getFile(nullptr, 0, block.Out(), kMemoryOutput, nullptr, 0);
    Check(r == kBadFormat && block.Get() == kPoison, "null: GetFile of no name returns 2 (got %d)", int(r));
    // And the module still works after all of them.
    r = x.getArchiveInfo(a.nsc.c_str(), 0, 0, block.Out());
    Check(r == kOk, "null: a listing afterwards (got %d)", int(r));
}

bool FindExports(HMODULE module, Exports* x) {
    x->getPluginInfo = reinterpret_cast<GetPluginInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetPluginInfo")));
    x->isSupported = reinterpret_cast<IsSupportedFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "IsSupported")));
    x->getArchiveInfo = reinterpret_cast<GetArchiveInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetArchiveInfo")));
    x->getFileInfo = reinterpret_cast<GetFileInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFileInfo")));
    x->getFile = reinterpret_cast<GetFileFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFile")));
    Check(x->getPluginInfo, "exports: GetPluginInfo");
    Check(x->isSupported, "exports: IsSupported");
    Check(x->getArchiveInfo, "exports: GetArchiveInfo");
    Check(x->getFileInfo, "exports: GetFileInfo");
    Check(x->getFile, "exports: GetFile");
    for (const char* decorated : {"GetPluginInfo@12", "_GetPluginInfo@12", "GetFile@24"})
        Check(GetProcAddress(module, decorated) == nullptr, "exports: no decorated %s", decorated);
    return x->getPluginInfo && x->isSupported && x->getArchiveInfo && x->getFileInfo && x->getFile;
}


// --- what the module delivers, for comparing one module with the other ---

// One record's fields as text, numbers in decimal whatever their width, so the
// two modules' records compare field for field.
std::string RecordText(const uint8_t* r) {
    char method[9], path[201], name[201];
    std::memcpy(method, r + kMethodAt, 8);
    method[8] = 0;
    std::memcpy(path, r + kPathAt, 200);
    path[200] = 0;
    std::memcpy(name, r + kFileNameAt, 200);
    name[200] = 0;
    char text[700];
    std::snprintf(text, sizeof text,
                  "method \"%s\" position %llu stored %llu unpacked %llu timestamp %llu path \"%s\" "
                  "name \"%s\" crc %lu",
                  method, (unsigned long long)NumberAt(r + kPositionAt),
                  (unsigned long long)NumberAt(r + kStoredAt),
                  (unsigned long long)NumberAt(r + kUnpackedAt),
                  (unsigned long long)NumberAt(r + kTimestampAt), path, name,
                  (unsigned long)U32At(r + kCrcAt));
    return text;
}

// For each archive, NAME.txt (the probe, the information strings, each
// listed record, the lookup of its name and the result and size of its
// fetch) and NAME.blocks (every delivered block, one after another) in folder.
void DumpArchives(const Exports& x, const char* folder, char** archives, int count) {
    for (int a = 0; a < count; ++a) {
        const char* archive = archives[a];
        const char* base = std::strrchr(archive, '\\');
        base = base ? base + 1 : archive;
        std::string stem = std::string(folder) + "\\" + base;
        FILE* text = std::fopen((stem + ".txt").c_str(), "wb");
        FILE* blocks = std::fopen((stem + ".blocks").c_str(), "wb");
        bool written = text && blocks;
        if (written) {
            for (int32_t n = 0; n < 8; ++n) {
                char info[300];
                x.getPluginInfo(n, info, sizeof info);
                std::fprintf(text, "info %d \"%s\"\n", int(n), info);
            }
            std::fprintf(text, "supported %d\n", int(x.isSupported(archive, 0)));
            HostBlock list;
            int32_t r = x.getArchiveInfo(archive, 0, 0, list.Out());
            Bytes all = list.Contents();
            size_t records = 0;
            while ((records + 1) * kRecordBytes <= all.size() && all[records * kRecordBytes]) ++records;
            bool sized = r != kOk || all.size() == (records + 1) * kRecordBytes;
            std::fprintf(text, "listing %d, %u records%s\n", int(r), unsigned(records),
                         sized ? "" : ", block not sized to them");
            for (size_t i = 0; i < records; ++i) {
                const uint8_t* record = all.data() + i * kRecordBytes;
                std::fprintf(text, "record %u %s\n", unsigned(i), RecordText(record).c_str());
                uint8_t found[kRecordBytes];
                const char* name = reinterpret_cast<const char*>(record + kFileNameAt);
                r = x.getFileInfo(archive, 0, name, 0, found);
                std::fprintf(text, "lookup %u %d %s\n", unsigned(i), int(r),
                             r == kOk ? RecordText(found).c_str() : "");
                HostBlock member;
                r = x.getFile(archive, HostPosition(uint32_t(NumberAt(record + kPositionAt))),
                              member.Out(), kMemoryOutput, nullptr, 0);
                Bytes bytes = member.Contents();
                bool unlocked = !member.Received() || (GlobalFlags(member.Get()) & GMEM_LOCKCOUNT) == 0;
                std::fprintf(text, "fetch %u %d, %u bytes%s\n", unsigned(i), int(r),
                             unsigned(bytes.size()), unlocked ? "" : ", left locked");
                if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), blocks) != bytes.size())
                    written = false;
            }
        }
        if (text && std::fclose(text) != 0) written = false;
        if (blocks && std::fclose(blocks) != 0) written = false;
        Check(written, "dump: %s written to %s", archive, folder);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Options: --module PATH (default: the module beside this program),
    // --code-page N (the ANSI code page the run must have, 932 for the
    // double-byte checks), and last --dump FOLDER ARCHIVE... (no checks: what
    // the module delivers for each archive, written into FOLDER).
    char modulePath[MAX_PATH] = "";
    unsigned wantedCodePage = 0;
    const char* dumpFolder = nullptr;
    int dumpAt = argc;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--module") == 0) {
            std::snprintf(modulePath, sizeof modulePath, "%s", argv[i + 1]);
        } else if (std::strcmp(argv[i], "--code-page") == 0) {
            wantedCodePage = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (std::strcmp(argv[i], "--dump") == 0) {
            dumpFolder = argv[i + 1];
            dumpAt = i + 2;
            break;
        } else {
            std::printf("unknown option %s\n", argv[i]);
        }
    }
    if (!modulePath[0]) {
        DWORD n = GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
        if (n == 0 || n >= sizeof modulePath) return 1;
        char* slash = std::strrchr(modulePath, '\\');
        if (!slash || size_t(slash - modulePath) + sizeof kModuleName >= sizeof modulePath) return 1;
        std::strcpy(slash + 1, kModuleName);
    }
    if (wantedCodePage)
        Check(GetACP() == wantedCodePage, "the ANSI code page is %u (got %u)", wantedCodePage,
              unsigned(GetACP()));
    std::printf("module %s\n", modulePath);

    HMODULE module = LoadLibraryA(modulePath);
    Check(module != nullptr, "LoadLibraryA loads the module");
    if (!module) return 1;
    Exports x;
    if (dumpFolder) {
        if (FindExports(module, &x)) DumpArchives(x, dumpFolder, argv + dumpAt, argc - dumpAt);
        FreeLibrary(module);
        std::printf("%d checks, %d failed\n", gChecks, gFailures);
        return gFailures == 0 ? 0 : 1;
    }
    if (FindExports(module, &x)) {
        TempTree tree;
        Archives archives;
        Check(tree.Ok() && BuildArchives(tree, &archives), "fixtures written");
        if (tree.Ok()) {
            CheckPluginInfo(x);
            CheckIsSupported(x, archives);
            CheckListings(x, archives);
            CheckFileInfo(x, archives);
            CheckGetFile(x, archives);
#if defined(_WIN64)
            CheckWideArguments(x, archives);
#endif
            CheckNullPointers(x, archives);
            CheckConcurrency(x, archives);
            CheckLargeFiles(x, tree);
            CheckReplacedArchive(x, tree);
            CheckRewriteKeepingTime(x, tree);
            CheckKeptPalette(x, tree);
            if (GetACP() == 932) CheckDoubleByteNames(x, tree);
        }
        CheckVersionInfo(modulePath);
        CheckResources(modulePath);

        // Detach and attach again: the lock and the cache start afresh.
        Check(FreeLibrary(module) != 0, "FreeLibrary unloads the module");
        module = LoadLibraryA(modulePath);
        Check(module != nullptr, "the module loads a second time");
        if (module && tree.Ok()) {
            Exports again;
            if (FindExports(module, &again)) {
                HostBlock block;
                int32_t r = again.getArchiveInfo(archives.fgf.c_str(), 0, 0, block.Out());
                Check(r == kOk, "after reloading, the FGF archive lists again");
                CheckListing(block.Contents(), FgfExpected(archives), "listing after reload");
            }
        }
    }
    if (module) FreeLibrary(module);
    std::printf("%d checks, %d failed\n", gChecks, gFailures);
    return gFailures == 0 ? 0 : 1;
}
