// The command-line layer: the typed getters' one rule set and one wording,
// the exclusions, and every command's row against its help and the bash
// completion.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/args.h"
#include "tools/mount/mount_options.h"
#include "tools/tool.h"
#include "writer/writer.h"

namespace {

// Checks option parsing at two levels. The getter tests build a ParsedArgs holding one option and
// look at the result, the stored value and the error text together. The exclusion test runs a
// small made-up command row through ParseCommand and then CheckExclusions, which reads what the
// parse left behind. The table tests walk the real command rows, reducing each to a set of long
// names that is compared with the row's own count, its exclusions and the words in the completion
// script.
ParsedArgs Given(const char* option, const std::string& value) {
    ParsedArgs parsed;
    parsed.options.emplace_back(option, value);
    return parsed;
}

TEST(WholeNumberGetter, OneRuleSetAndOneWording) {
    // The value given, the range asked for, whether it is taken, and as what.
    struct Case { const char* text; uint64_t min, max; bool ok; uint64_t value; };
    // The last column is read only where ok is true; the zeros in refused rows are never compared.
    // The limit row sits at 2^64 - 1, and the row after it would wrap to 0 in 64-bit arithmetic,
    // so overflow has to be detected rather than left to the range check.
    const Case cases[] = {
        {"1", 1, 4096, true, 1},
        {"4096", 1, 4096, true, 4096},
        {"007", 1, 4096, true, 7},   // leading zeros are still a number
        {"0", 1, 4096, false, 0},
        {"4097", 1, 4096, false, 0},
        {"0", 0, 9, true, 0},
        {"18446744073709551615", 1, UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", 1, UINT64_MAX, false, 0},   // one past 64 bits
        {"99999999999999999999999", 1, UINT64_MAX, false, 0},
        {"+5", 1, 4096, false, 0},
        {"-5", 1, 4096, false, 0},
        {" 5", 1, 4096, false, 0},   // strtoul took this one for --jobs
        {"5 ", 1, 4096, false, 0},
        {"0x10", 1, 4096, false, 0},
        {"1e3", 1, 4096, false, 0},
        {"lots", 1, 4096, false, 0},
        {"", 1, 4096, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // A starting value that no row expects, so a getter that failed to store, or stored on
        // refusal, shows up.
        uint64_t value = 12345;
        std::string error;
        EXPECT_EQ(Given("size", c.text).Whole("size", c.min, c.max, "pixels", &value, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(value, 12345u) << "a refused value leaves the fallback";
            // Each refused row has a minimum of 1 and a maximum of either 4096 or UINT64_MAX, so
            // two texts are enough. A refused row with another range needs its own text here. The
            // largest maximum counts as no upper limit and is worded "at least".
            EXPECT_EQ(error, c.max == UINT64_MAX ? "--size takes a whole number of pixels, at least 1"
                                                 : "--size takes a whole number of pixels, 1 to 4096");
        }
    }
    // Absent: the fallback stays, and nothing is wrong.
    uint64_t value = 128;
    std::string error;
    EXPECT_TRUE(ParsedArgs().Whole("size", 1, 4096, "pixels", &value, &error));
    EXPECT_EQ(value, 128u);
    // Without a unit; and the last value given counts, as for every option.
    ParsedArgs twice = Given("jobs", "x");
    // The earlier "x" would be refused on its own, so success here shows that only the last value
    // is parsed.
    twice.options.emplace_back("jobs", "3");
    EXPECT_TRUE(twice.Whole("jobs", 1, UINT64_MAX, nullptr, &value, &error));
    EXPECT_EQ(value, 3u);
    EXPECT_FALSE(Given("jobs", "0").Whole("jobs", 1, UINT64_MAX, nullptr, &value, &error));
    EXPECT_EQ(error, "--jobs takes a whole number, at least 1");
    // The pixel limit is one of them, with the writers' default.
    EXPECT_TRUE(PixelLimitOption(ParsedArgs(), &value, &error));
    // value still held 3 from the jobs check, so the default must have been stored by the call
    // itself, unlike Whole, which leaves the caller's value when the option is absent.
    EXPECT_EQ(value, kDefaultMaxPixels);
    EXPECT_FALSE(PixelLimitOption(Given("max-pixels", "-1"), &value, &error));
    EXPECT_EQ(error, "--max-pixels takes a whole number of pixels, at least 1");
}

TEST(OneOfGetter, NamesEveryChoice) {
    // The closing nullptr ends the list, as OneOf is passed no count.
    const char* const depths[] = {"8", "24", nullptr};
    const char* const three[] = {"a", "b", "c", nullptr};
    size_t index = 99;
    std::string error;
    EXPECT_TRUE(Given("depth", "24").OneOf("depth", depths, &index, &error));
    // The index is the place in the list, not the number written: "24" is entry 1.
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(Given("depth", "16").OneOf("depth", depths, &index, &error));
    EXPECT_EQ(error, "--depth takes 8 or 24");
    EXPECT_FALSE(Given("kind", "8 ").OneOf("kind", three, &index, &error));
    EXPECT_EQ(error, "--kind takes a, b or c");
    // Set again because the accepted "24" left 1 here, which could pass for a choice.
    index = 99;
    EXPECT_TRUE(ParsedArgs().OneOf("depth", depths, &index, &error));
    EXPECT_EQ(index, 99u);
}

TEST(Exclusions, TheFirstPairGivenInTheTableSays) {
    // Only palette takes a value, so "--palette p" uses up the p, while the a after "--png" is a
    // plain argument.
    const OptionRule rules[] = {{"png", 0, false}, {"raw", 0, false}, {"palette", 0, true}, {"help", 'h', false}};
    // With nullptr the message is built from the two names; otherwise the given text is used as it
    // stands.
    const Exclusion exclusions[] = {{"png", "raw", nullptr}, {"palette", "raw", "no colours when raw"}};
    const CommandRow row = {"x", "usage: x\n", rules, CountOf(rules), exclusions, CountOf(exclusions)};
    const struct {
        std::vector<std::string> args;
        const char* error;   // "" when allowed
    } cases[] = {
        {{"--png", "a"}, ""},
        {{"--png", "--palette", "p", "a"}, ""},
        {{"--raw", "a", "--png"}, "--png and --raw exclude each other"},
        {{"--palette=p", "--raw"}, "no colours when raw"},
        {{"--palette=p", "--raw", "--png"}, "--png and --raw exclude each other"},
    };
    for (const auto& c : cases) {
        ParsedArgs parsed;
        int exitCode = -1;
        // Parsing accepts excluded pairs; only the separate check below refuses them. In the last
        // case both pairs apply, and png with raw is reported because it comes first in the table,
        // although --palette comes first on the command line.
        ASSERT_TRUE(ParseCommand(row, c.args, &parsed, &exitCode));
        std::string error;
        EXPECT_EQ(parsed.CheckExclusions(&error), *c.error == 0) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// The table tests see only the rows listed here, so a new command must be added by hand.
const CommandRow* const kCommandRows[] = {&kListCommand,   &kInfoCommand,    &kExtractCommand,
                                     &kTestCommand,   &kEncodeCommand,  &kPackCommand,
                                     &kReplaceCommand, &kPaletteCommand};

std::set<std::string> LongNames(const OptionRule* rules, size_t count) {
    std::set<std::string> names;
    for (size_t i = 0; i < count; ++i) names.insert(std::string("--") + rules[i].longName);
    return names;
}

TEST(CommandTable, EachRowIsConsistent) {
    for (const CommandRow* row : kCommandRows) {
        SCOPED_TRACE(row->name);
        // rfind from position 0 can match only at the start, and the space after the name stops a
        // longer name from passing.
        EXPECT_EQ(std::string(row->usage).rfind(std::string("usage: morvu ") + row->name + " ", 0), 0u);
        std::set<std::string> names = LongNames(row->options, row->optionCount);
        // The set drops repeats, so a size below the row's count means a duplicate.
        EXPECT_EQ(names.size(), row->optionCount) << "a long name given twice";
        EXPECT_EQ(names.count("--help"), 1u);
        std::set<char> letters;
        size_t lettered = 0;
        for (size_t i = 0; i < row->optionCount; ++i)
            if (row->options[i].shortName) letters.insert(row->options[i].shortName), ++lettered;
        EXPECT_EQ(letters.size(), lettered) << "a short letter given twice";
        // An exclusion of an option the command lacks would never fire.
        for (size_t i = 0; i < row->exclusionCount; ++i) {
            EXPECT_EQ(names.count(std::string("--") + row->exclusions[i].first), 1u) << row->exclusions[i].first;
            EXPECT_EQ(names.count(std::string("--") + row->exclusions[i].second), 1u) << row->exclusions[i].second;
        }
    }
}

// The completion is written by hand: it must offer exactly the options each
// command's row accepts.
TEST(CommandTable, TheCompletionOffersEveryOptionOfEachCommand) {
    std::ifstream file(std::string(MORVU_SOURCE_DIR) + "/tools/morvu.bash-completion");
    ASSERT_TRUE(file) << "no completion script";
    std::stringstream text;
    text << file.rdbuf();
    const std::string script = text.str();
    // Takes the words between the quotes after the command's case label: options="--a --b" gives
    // {--a, --b}. The label must keep this exact spelling, with four spaces before it; if it is
    // not found the set is empty and the comparison fails for any row with options.
    auto offered = [&](const std::string& command) {
        std::set<std::string> words;
        size_t at = script.find("    " + command + ") options=\"");
        if (at == std::string::npos) return words;
        // The search starts at the label, so the first quote met is the opening one; the step past
        // it keeps it out of the first word.
        at = script.find('"', at) + 1;
        std::istringstream list(script.substr(at, script.find('"', at) - at));
        for (std::string w; list >> w;) words.insert(w);
        return words;
    };
    // Comparing whole sets catches both an option the script lacks and one the command does not
    // accept.
    for (const CommandRow* row : kCommandRows)
        EXPECT_EQ(offered(row->name), LongNames(row->options, row->optionCount)) << row->name;
    EXPECT_EQ(offered("mount"), LongNames(kMountOptions, CountOf(kMountOptions)));
}

}  // namespace
