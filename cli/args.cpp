/*
 * Turns the words of a command line into a ParsedArgs by matching them against a table of option
 * rules, then reads typed values back out of it. ParseCommand calls ParseArgs, which hands each
 * option word to the long or the short taker. Both store an option under its rule's long name, so
 * the getters need no knowledge of short letters. The takers share ParseArgs's word index and
 * advance it when the next word is a value. CheckExclusions also depends on the row, which
 * ParseCommand sets.
 */
#include "cli/args.h"

#include <cstdio>

#include "writer/writer.h"

bool ParsedArgs::Has(const char* longName) const {
    for (const auto& o : options)
        if (o.first == longName) return true;
    return false;
}

// An option that takes no value is stored with an empty one, so for a switch that was given this
// returns "" and not fallback.
std::string ParsedArgs::Value(const char* longName, const std::string& fallback) const {
    std::string value = fallback;
    for (const auto& o : options)
        if (o.first == longName) value = o.second;
    return value;
}

std::vector<std::string> ParsedArgs::Values(const char* longName) const {
    std::vector<std::string> values;
    for (const auto& o : options)
        if (o.first == longName) values.push_back(o.second);
    return values;
}

namespace {

// Whether a word is one of the command's own options. Taken as the value of
// the option before it, it would name a file after an option the user meant
// ('pack --nsc --encode OUT.nsc' wrote an archive called "--encode").
bool IsOptionWord(const std::string& word, const OptionRule* rules, size_t ruleCount) {
    // A lone "-" is no option word, so it can be given as a value.
    if (word.size() < 2 || word[0] != '-') return false;
    if (word[1] == '-') {
        // The name ends before any '=': in "--encode=x" the '=' is at 8, so 6 characters are
        // taken, "encode".
        std::string name = word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
        for (size_t s = 0; s < ruleCount; ++s)
            if (name == rules[s].longName) return true;
        return false;
    }
    // Only the letter after the dash counts. "-5" may be a value unless some rule has the short
    // name '5'.
    for (size_t s = 0; s < ruleCount; ++s)
        if (rules[s].shortName && word[1] == rules[s].shortName) return true;
    return false;
}

std::string OptionAsValueError(const std::string& option, const std::string& word) {
    return "option '" + option + "' needs a value, and '" + word + "' is an option (a file of that name: ./" + word +
           ")";
}

// "--name" or "--name=value" at args[*i]; a value may be the next word.
bool TakeLongOption(const std::vector<std::string>& args, size_t* i, const OptionRule* rules, size_t ruleCount,
                    ParsedArgs* out, std::string* error) {
    std::string name = args[*i].substr(2), value;
    // The first '=' splits the word, so "--name=a=b" has the value "a=b".
    size_t eq = name.find('=');
    bool hasValue = eq != std::string::npos;
    if (hasValue) {
        value = name.substr(eq + 1);
        name.resize(eq);
    }
    const OptionRule* rule = nullptr;
    for (size_t s = 0; s < ruleCount; ++s)
        if (name == rules[s].longName) rule = &rules[s];
    if (!rule) {
        *error = "unknown option '--" + name + "'";
        return false;
    }
    // hasValue records the '=' and not the text after it, so a switch written "--name=" is refused
    // too.
    if (!rule->takesValue && hasValue) {
        *error = "option '--" + name + "' takes no value";
        return false;
    }
    if (rule->takesValue && !hasValue) {
        if (*i + 1 >= args.size()) {
            *error = "option '--" + name + "' needs a value";
            return false;
        }
        // Moves the caller's index onto the value, so the loop in ParseArgs does not read that
        // word again. Only a value taken this way is tested against the options; "--name=--other"
        // is accepted as written.
        value = args[++*i];
        if (IsOptionWord(value, rules, ruleCount)) {
            *error = OptionAsValueError("--" + name, value);
            return false;
        }
    }
    // Catches both "--name=" and an empty next word.
    if (rule->takesValue && value.empty()) {
        *error = "option '--" + name + "' needs a value, and an empty one is none";
        return false;
    }
    out->options.emplace_back(rule->longName, value);
    return true;
}

// Short options cluster as with getopt: "-qv", "-fo DIR", "-oDIR".
bool TakeShortOptions(const std::vector<std::string>& args, size_t* i, const OptionRule* rules, size_t ruleCount,
                      ParsedArgs* out, std::string* error) {
    // Bound to the word before *i can move, so a[k] still names the option in the messages below
    // once the index stands on the value.
    const std::string& a = args[*i];
    for (size_t k = 1; k < a.size(); ++k) {
        const OptionRule* rule = nullptr;
        for (size_t s = 0; s < ruleCount; ++s)
            if (rules[s].shortName && a[k] == rules[s].shortName) rule = &rules[s];
        if (!rule) {
            *error = std::string("unknown option '-") + a[k] + "'";
            return false;
        }
        if (!rule->takesValue) {
            out->options.emplace_back(rule->longName, "");
            continue;
        }
        // All that follows the letter is the value: with q a switch and o taking a value,
        // "-qofile" gives q, then o with "file". An '=' is not dropped here, so "-o=x" gives "=x".
        std::string value = a.substr(k + 1);
        if (value.empty()) {
            if (*i + 1 >= args.size()) {
                *error = std::string("option '-") + a[k] + "' needs a value";
                return false;
            }
            value = args[++*i];
            if (IsOptionWord(value, rules, ruleCount)) {
                *error = OptionAsValueError(std::string("-") + a[k], value);
                return false;
            }
            if (value.empty()) {
                *error = std::string("option '-") + a[k] + "' needs a value, and an empty one is none";
                return false;
            }
        }
        out->options.emplace_back(rule->longName, value);
        // The value used up the rest of the word, so no letters remain to be read as options.
        break;
    }
    return true;
}

}  // namespace

// Stops at the first bad word, leaving in out what was taken before it. Resetting out also clears
// its row.
bool ParseArgs(const std::vector<std::string>& args, const OptionRule* rules, size_t ruleCount,
               ParsedArgs* out, std::string* error) {
    *out = ParsedArgs();
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Operands and options may be mixed in any order until "--"; an empty word and a lone "-"
        // are operands as well.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out->operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        bool taken = a[1] == '-' ? TakeLongOption(args, &i, rules, ruleCount, out, error)
                                 : TakeShortOptions(args, &i, rules, ruleCount, out, error);
        if (!taken) return false;
    }
    return true;
}

int UsageError(const char* command, const std::string& message) {
    if (command)
        std::fprintf(stderr, "morvu: %s (see 'morvu %s --help')\n", message.c_str(), command);
    else
        std::fprintf(stderr, "morvu: %s (see 'morvu --help')\n", message.c_str());
    return kExitUsage;
}

int Fail(const std::string& subject, const std::string& message) {
    std::fprintf(stderr, "morvu: %s: %s\n", subject.c_str(), message.c_str());
    return kExitFailed;
}

bool ParseCommand(const CommandRow& row, const std::vector<std::string>& args, ParsedArgs* parsed,
                  int* exitCode) {
    std::string error;
    if (!ParseArgs(args, row.options, row.optionCount, parsed, &error)) {
        *exitCode = UsageError(row.name, error);
        return false;
    }
    // Must follow ParseArgs, which resets the row. Only the address is kept, so the row has to
    // outlive parsed.
    parsed->row = &row;
    // Tested before the operands, so --help works without them; a bad option anywhere still wins
    // over it.
    if (parsed->Has("help")) {
        std::fputs(row.usage, stdout);
        *exitCode = kExitOk;
        return false;
    }
    // Exclusions are not tested here; that takes a call to CheckExclusions.
    if (row.noOperands && parsed->operands.empty()) {
        *exitCode = UsageError(row.name, row.noOperands);
        return false;
    }
    return true;
}

bool ParseWholeNumber(const std::string& text, uint64_t* value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        // Tests for overflow before multiplying. With v at 1844674407370955161 a next digit 5
        // gives exactly UINT64_MAX and passes, while for 6 the bound drops to 1844674407370955160
        // and the text is refused.
        if (c < '0' || c > '9' || v > (UINT64_MAX - uint64_t(c - '0')) / 10) return false;
        v = v * 10 + uint64_t(c - '0');
    }
    *value = v;
    return true;
}

bool ParsedArgs::Whole(const char* longName, uint64_t min, uint64_t max, const char* unit, uint64_t* value,
                       std::string* error) const {
    if (!Has(longName)) return true;
    uint64_t v = 0;
    // Only the last value given is judged, so an earlier bad one goes unreported.
    if (ParseWholeNumber(Value(longName, ""), &v) && v >= min && v <= max) {
        *value = v;
        return true;
    }
    *error = std::string("--") + longName + " takes a whole number" + (unit ? std::string(" of ") + unit : "") +
             ", " + (max == UINT64_MAX ? "at least " + std::to_string(min)
                                       : std::to_string(min) + " to " + std::to_string(max));
    return false;
}

bool ParsedArgs::OneOf(const char* longName, const char* const* choices, size_t* index, std::string* error) const {
    if (!Has(longName)) return true;
    std::string given = Value(longName, ""), words;
    // Ends as the number of choices when none matches, which the message below needs to place " or
    // ": three words read "a, b or c".
    size_t n = 0;
    for (; choices[n]; ++n)
        if (given == choices[n]) {
            *index = n;
            return true;
        }
    for (size_t k = 0; k < n; ++k) words += std::string(k == 0 ? "" : k + 1 == n ? " or " : ", ") + choices[k];
    *error = std::string("--") + longName + " takes " + words;
    return false;
}

bool ParsedArgs::CheckExclusions(std::string* error) const {
    // Without a row there is nothing to test and the result is true. Pairs are tried in table
    // order, which decides the message when several clash.
    for (size_t k = 0; row && k < row->exclusionCount; ++k) {
        const Exclusion& x = row->exclusions[k];
        if (!Has(x.first) || !Has(x.second)) continue;
        *error = x.why ? x.why : std::string("--") + x.first + " and --" + x.second + " exclude each other";
        return false;
    }
    return true;
}

bool PixelLimitOption(const ParsedArgs& parsed, uint64_t* maxPixels, std::string* error) {
    *maxPixels = kDefaultMaxPixels;
    // Whole writes only a valid value, so the default set above stays when the option is absent or
    // bad.
    return parsed.Whole("max-pixels", 1, UINT64_MAX, "pixels", maxPixels, error);
}
