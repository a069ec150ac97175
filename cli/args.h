// The command lines of every program (morvu and its commands, morvu-sample,
// morvu-thumbnailer): each command is a row of data (its name, its options,
// which of them exclude each other, its help), parsed once getopt-like
// against that row, and its values read through typed getters that share one
// rule set and one wording for a bad value.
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

// Two options that cannot be given together; why is the message, or null for
// "--first and --second exclude each other".
struct Exclusion {
    const char* first;
    const char* second;
    const char* why;
};

// A command as data: what the dispatcher needs to parse its arguments and to
// answer --help before the command itself runs.
struct CommandRow {
    const char* name;    // "extract": also the command in usage errors
    const char* usage;   // printed for --help and 'morvu help NAME'
    const OptionRule* options;
    size_t optionCount;
    const Exclusion* exclusions;
    size_t exclusionCount;
    // The usage error when no operand is given, or null when none may be.
    const char* noOperands = nullptr;
};

template <size_t N>
constexpr size_t CountOf(const OptionRule (&)[N]) { return N; }
template <size_t N>
constexpr size_t CountOf(const Exclusion (&)[N]) { return N; }

struct ParsedArgs {
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;   // long name, value
    const CommandRow* row = nullptr;   // the row parsed against, when there is one

    bool Has(const char* longName) const;
    // The last value given for the option, or fallback.
    std::string Value(const char* longName, const std::string& fallback) const;
    // Every value given for the option, in order.
    std::vector<std::string> Values(const char* longName) const;

    // The typed getters. Each leaves *value alone and returns true when the
    // option is absent; false with the one wording for a bad value otherwise.
    // A whole number of at least min and at most max ("of UNIT" in the words
    // when unit is given).
    bool Whole(const char* longName, uint64_t min, uint64_t max, const char* unit, uint64_t* value,
               std::string* error) const;
    // One of the words in choices (null-ended): *index its place.
    bool OneOf(const char* longName, const char* const* choices, size_t* index, std::string* error) const;
    // The first pair of the row's exclusions given together: false with its words.
    bool CheckExclusions(std::string* error) const;
};

// The one rule for a whole number on any command line: decimal digits only
// (no sign, no spaces), at least one, and no more than 64 bits hold.
bool ParseWholeNumber(const std::string& text, uint64_t* value);

// Fills out, or returns false with a one-line reason in error. "--" ends the
// options; --name=value and -oVALUE are accepted for options with values, and
// short options cluster ("-qv").
bool ParseArgs(const std::vector<std::string>& args, const OptionRule* rules, size_t ruleCount,
               ParsedArgs* out, std::string* error);

// Prints "morvu: <message>" and the hint to see the command's help; returns 2.
int UsageError(const char* command, const std::string& message);
// Prints "morvu: <subject>: <message>" for a failure of the work (a file that
// cannot be read or written); returns 1.
int Fail(const std::string& subject, const std::string& message);
// Parses a command's arguments against its row. False, with exitCode set,
// when the command ends here: a usage error was reported (of the options, or
// no operand where one is needed), or --help printed usage.
bool ParseCommand(const CommandRow& row, const std::vector<std::string>& args, ParsedArgs* parsed,
                  int* exitCode);

// The pixel limit for pictures a command decodes: --max-pixels N, or the
// writers' default (kDefaultMaxPixels). False with a usage message for a
// value that is not a whole number of at least 1.
bool PixelLimitOption(const ParsedArgs& parsed, uint64_t* maxPixels, std::string* error);
