// What the commands of the morvu tool share: argument parsing, the module seen
// through its five exports, error wording, safe atomic output files, the
// progress line, JSON text and BMP-to-PNG conversion.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/morvu.h"

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A command's entry point: args are what follows the command's name.
using CommandMain = int (*)(const std::vector<std::string>& args);

// ---- Arguments --------------------------------------------------------------

struct OptionRule {
    const char* longName;    // "output" for --output
    char shortName;          // 'o' for -o, or 0
    bool takesValue;
};

struct ParsedArgs {
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;   // long name, value
    bool Has(const char* longName) const;
    // The last value given for the option, or fallback.
    std::string Value(const char* longName, const std::string& fallback) const;
};

// Fills out, or returns false with a one-line reason in error. "--" ends the
// options; --name=value and -oVALUE are accepted for options with values, and
// short options cluster ("-qv").
bool ParseArgs(const std::vector<std::string>& args, const OptionRule* rules, size_t ruleCount,
               ParsedArgs* out, std::string* error);

// Prints "morvu: <message>" and the hint to see the command's help; returns 2.
int UsageError(const char* command, const std::string& message);
// Parses a command's arguments. False, with exitCode set, when the command
// ends here: a usage error was reported, or --help printed usage.
bool ParseCommand(const char* command, const std::vector<std::string>& args, const OptionRule* rules,
                  size_t ruleCount, const char* usage, ParsedArgs* parsed, int* exitCode);

// ---- The module -------------------------------------------------------------

// A block handed over by the module: freed when the owner goes.
class ModuleBlock {
public:
    ModuleBlock() = default;
    ~ModuleBlock() { Reset(); }
    ModuleBlock(const ModuleBlock&) = delete;
    ModuleBlock& operator=(const ModuleBlock&) = delete;

    BlockHandle* Receive() { Reset(); return &handle; }
    // Locks the block once and gives its bytes; null for an empty or foreign block.
    const uint8_t* Data();
    uint32_t Bytes() const { return handle ? BlockBytes(handle) : 0; }
    void Reset();

private:
    BlockHandle handle = nullptr;
    const uint8_t* data = nullptr;
};

// The record's name, read no further than its 200 bytes.
std::string MemberName(const MemberRecord& record);
// Converted pictures are the members the module names with ".BMP" and delivers
// at a size of their own.
bool IsConvertedPicture(const MemberRecord& record);

// Checks the file before the module sees it (the module reports a missing file
// as a bad format). Empty when the file can be opened, else the words to print.
std::string CheckInputFile(const std::string& path);

// Lists every member with one GetArchiveInfo call.
Result ListMembers(const std::string& archive, std::vector<MemberRecord>* out);

// Words for a result code of the module, for an archive or a member.
std::string ArchiveResultText(Result result);
// As ArchiveResultText, but names the one case the module reports as a read
// error although the file reads fine: an AIG picture of a depth it does not
// convert, which it then tries to read as an NSC table.
std::string ArchiveProblem(const std::string& path, Result result);
std::string MemberResultText(Result result, bool picture);

// ---- Output files -----------------------------------------------------------

// A member name is used as a file name in the output folder only when it is a
// single plain component: not empty, not "." or "..", no "/" or "\", no
// control bytes. Empty when acceptable, else why not.
std::string UnsafeNameReason(const std::string& name);

// Replaces a trailing ".BMP" (any case) with the extension given.
std::string ReplaceBmpExtension(const std::string& name, const char* extension);

// Writes bytes to dir/name through a temporary file in dir that is renamed
// into place, so no reader and no interrupted run ever sees half a file. With
// overwrite false an existing file is left alone and reported, even one that
// appears while writing. Empty on success, else the words to print.
std::string WriteFileAtomically(const std::string& dir, const std::string& name,
                                const uint8_t* data, size_t bytes, bool overwrite);

// Removes a temporary output file if the process is stopped by a signal.
void InstallInterruptCleanup();

// ---- Progress ---------------------------------------------------------------

// A line on stderr, updated in place, shown only when stderr is a terminal.
class Progress {
public:
    Progress(bool enabled, uint32_t total);
    ~Progress() { Clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Step(uint64_t bytes);
    // Removes the line so that an error or summary can be printed in its place.
    void Clear();

private:
    void Draw();
    bool enabled;
    bool shown = false;
    uint32_t total;
    uint32_t done = 0;
    uint64_t bytesDone = 0;
    uint64_t lastDrawNs = 0;
};

std::string HumanBytes(uint64_t bytes);

// ---- JSON -------------------------------------------------------------------

// A JSON string literal, quotes included. Valid UTF-8 passes through; any
// other byte of a name becomes \u00XX, so the output is always valid JSON.
std::string JsonString(const std::string& bytes);

// ---- PNG --------------------------------------------------------------------

// Turns an 8-bit or 24-bit uncompressed BMP into a PNG: 8-bit pictures become
// paletted PNGs with the BMP's colours and indices, 24-bit ones RGB. Empty on
// success, else why the BMP cannot be converted.
std::string BmpToPng(const uint8_t* bmp, size_t bmpBytes, std::vector<uint8_t>* png);
