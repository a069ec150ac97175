// Command-line arguments of the morvu commands: getopt-like parsing against a
// table of options, usage errors and --help.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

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

// The pixel limit for pictures a command decodes: --max-pixels N, or the
// writers' default (kDefaultMaxPixels). False with a usage message for a
// value that is not a whole number of at least 1.
bool PixelLimitOption(const ParsedArgs& parsed, uint64_t* maxPixels, std::string* error);
