/*
 * Turns a command's words into operands and (long name, value) pairs and answers the questions
 * commands then ask of them. ParseCommand runs ParseArgs over the command's option table, reports
 * a failure through UsageError and prints the usage text for --help. When it returns true, the
 * command reads the result through Has and Value, or passes it to PixelLimitOption. Short options
 * are stored under their long names, so lookups need only those.
 */
#include "tools/args.h"

#include <cstdio>

#include "writer/writer.h"

bool ParsedArgs::Has(const char* longName) const {
    for (const auto& o : options)
        if (o.first == longName) return true;
    return false;
}

std::string ParsedArgs::Value(const char* longName, const std::string& fallback) const {
    // The scan does not stop at the first match, so in '-o A -o B' the later B wins. A flag is
    // stored with an empty value, so Has, not Value, tells whether it was given.
    std::string value = fallback;
    for (const auto& o : options)
        if (o.first == longName) value = o.second;
    return value;
}

namespace {

// Whether a word is one of the command's own options. Taken as the value of
// the option before it, it would name a file after an option the user meant
// ('pack --nsc --encode OUT.nsc' wrote an archive called "--encode").
bool IsOptionWord(const std::string& word, const OptionRule* rules, size_t ruleCount) {
    if (word.size() < 2 || word[0] != '-') return false;
    if (word[1] == '-') {
        // The name ends at an '=': in '--encode=x' it stands at 8, so 6 characters are taken after
        // the dashes.
        std::string name = word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
        for (size_t s = 0; s < ruleCount; ++s)
            if (name == rules[s].longName) return true;
        return false;
    }
    // Only the first letter is compared, so '-qv' counts as an option when q is known. A word such
    // as '-5' that matches no rule can still be a value.
    for (size_t s = 0; s < ruleCount; ++s)
        if (rules[s].shortName && word[1] == rules[s].shortName) return true;
    return false;
}

std::string OptionAsValueError(const std::string& option, const std::string& word) {
    return "option '" + option + "' needs a value, and '" + word + "' is an option (a file of that name: ./" + word +
           ")";
}

}  // namespace

bool ParseArgs(const std::vector<std::string>& args, const OptionRule* rules, size_t ruleCount,
               ParsedArgs* out, std::string* error) {
    *out = ParsedArgs();
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out->operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a[1] == '-') {
            std::string name = a.substr(2), value;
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
            if (!rule->takesValue && hasValue) {
                *error = "option '--" + name + "' takes no value";
                return false;
            }
            if (rule->takesValue && !hasValue) {
                if (i + 1 >= args.size()) {
                    *error = "option '--" + name + "' needs a value";
                    return false;
                }
                // Advancing i keeps the value from being read again as a word of its own. Only a
                // value taken from the next word is checked against the table; one attached with
                // '=' may look like an option.
                value = args[++i];
                if (IsOptionWord(value, rules, ruleCount)) {
                    *error = OptionAsValueError("--" + name, value);
                    return false;
                }
            }
            if (rule->takesValue && value.empty()) {
                *error = "option '--" + name + "' needs a value, and an empty one is none";
                return false;
            }
            out->options.emplace_back(rule->longName, value);
            continue;
        }
        // Short options cluster as with getopt: "-qv", "-fo DIR", "-oDIR".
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
            // The rest of the word is the value, and the next word is used only when nothing is
            // left. '-oDIR' gives DIR at once; in '-fo DIR' f is stored as a flag, then o finds
            // nothing behind it and takes DIR.
            std::string value = a.substr(k + 1);
            if (value.empty()) {
                if (i + 1 >= args.size()) {
                    *error = std::string("option '-") + a[k] + "' needs a value";
                    return false;
                }
                value = args[++i];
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
            // The value used up the rest of the word, so its characters must not be read as more
            // options.
            break;
        }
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

// Parsing comes first, so an unknown option beside --help is a usage error and prints no help.
// exitCode is left untouched when this returns true.
bool ParseCommand(const char* command, const std::vector<std::string>& args, const OptionRule* rules,
                  size_t ruleCount, const char* usage, ParsedArgs* parsed, int* exitCode) {
    std::string error;
    if (!ParseArgs(args, rules, ruleCount, parsed, &error)) {
        *exitCode = UsageError(command, error);
        return false;
    }
    if (parsed->Has("help")) {
        std::fputs(usage, stdout);
        *exitCode = kExitOk;
        return false;
    }
    return true;
}

bool PixelLimitOption(const ParsedArgs& parsed, uint64_t* maxPixels, std::string* error) {
    *maxPixels = kDefaultMaxPixels;
    if (!parsed.Has("max-pixels")) return true;
    std::string text = parsed.Value("max-pixels", "");
    uint64_t value = 0;
    for (char c : text) {
        // The limit is tested before multiplying, since the product could wrap. With value
        // 1844674407370955161 a next digit of 5 gives exactly UINT64_MAX and passes, while a 6 is
        // refused.
        if (c < '0' || c > '9' || value > (UINT64_MAX - uint64_t(c - '0')) / 10) {
            value = 0;
            break;
        }
        value = value * 10 + uint64_t(c - '0');
    }
    // Zero stands for each refusal: a typed 0, a character that is no digit, and a number too
    // large. maxPixels then still holds the default.
    if (value == 0) {
        *error = "--max-pixels takes a whole number of pixels, at least 1";
        return false;
    }
    *maxPixels = value;
    return true;
}
