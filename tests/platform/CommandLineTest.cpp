/*
 * Checks how an argv array is turned into one Windows command line and how the program name is
 * skipped to reach the arguments. Fixed cases pin the exact quoting, while a random test splits
 * the built line again with a splitter written here, so builder and splitter must agree on the
 * same rules.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/CommandLine.h"

namespace {

using mivra::platform::BuildWindowsCommandLine;
using mivra::platform::SkipProgramName;

// The program name goes through the builder too, so a name with blanks or a quote must be written
// in a form that SkipProgramName can step over.
std::string ArgumentsText(const std::vector<const char*>& argv) {
    std::string line = BuildWindowsCommandLine(static_cast<int>(argv.size()), argv.data());
    return std::string(SkipProgramName(line));
}

// Splits a command line by the Windows rules: blanks and tabs separate
// arguments outside quotes, 2n backslashes before a quote give n backslashes
// and a quote that opens or closes, 2n+1 give n backslashes and a literal
// quote, other backslashes stand for themselves.
std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string argument;
        bool inQuotes = false;
        while (i < line.size() && (inQuotes || (line[i] != ' ' && line[i] != '\t'))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                // Three backslashes before a quote give 3 / 2 = 1 backslash, and the odd one left
                // makes the quote literal. With two, one backslash remains and the quote opens or
                // closes.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2)
                    argument += '"';
                else
                    inQuotes = !inQuotes;
                ++i;
            } else {
                argument.append(backslashes, '\\');
                // The run of backslashes may have ended at a blank or at the end of the line, so
                // both are tested again; otherwise a separating blank would join the argument.
                if (i < line.size() && (inQuotes || (line[i] != ' ' && line[i] != '\t'))) argument += line[i++];
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

TEST(CommandLine, ArgumentsTextAsWindowsGivesIt) {
    struct Case {
        std::vector<const char*> argv;
        const char* arguments;
    };
    // A value behind "name=" is quoted from the "=" on, even without blanks, but "=value" has no
    // name and stays bare. A closing backslash is doubled only inside quotes, where it would
    // otherwise escape the closing quote.
    const Case cases[] = {
        {{"/usr/bin/Mivra"}, ""},
        {{"/opt/My Programs/Mivra"}, ""},
        {{"/opt/My Programs/Mivra", "open=/tmp/a b.MVJ"}, "open=\"/tmp/a b.MVJ\""},
        {{"Mivra", "open=/tmp/a.MVJ"}, "open=\"/tmp/a.MVJ\""},
        {{"Mivra", "plain", "two words", ""}, "plain \"two words\" \"\""},
        {{"Mivra", "say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"Mivra", "C:\\dir\\"}, "C:\\dir\\"},
        {{"Mivra", "a dir\\"}, "\"a dir\\\\\""},
        {{"Mivra", "x=a\"b"}, "x=\"a\\\"b\""},
        {{"Mivra", "=value"}, "=value"},
        {{"Mi\"vra", "-x"}, "-x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ArgumentsText(c.argv), c.arguments) << c.argv.back();
}

// Quotes may open in the middle of the name, and an unterminated quote takes the rest of the line
// as the name.
TEST(CommandLine, ProgramNameSkipStopsAtFirstBlankOutsideQuotes) {
    struct Case {
        const char* line;
        const char* arguments;
    };
    const Case cases[] = {
        {"\"C:\\Program Files\\Mivra\\Mivra.exe\"   open=\"x y\"", "open=\"x y\""},
        {"\"C:\\Program Files\\Mivra\\Mivra.exe\"", ""},
        {"Mivra.exe", ""},
        {"Mivra.exe \t \t-a b", "-a b"},
        {"C:\\My\" \"Dir\\Mivra.exe x", "x"},
        {"\"unterminated name with blanks", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SkipProgramName(c.line), c.arguments) << c.line;
}

TEST(CommandLine, SplittingTheRebuiltLineGivesTheArgumentsBack) {
    // The line feed is no separator by these rules and must come through like a letter.
    const char alphabet[] = {'a', 'b', ' ', '\t', '"', '\\', '=', '\n'};
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> arguments;
        // Zero to three arguments of zero to seven characters, so empty arguments and empty lists
        // occur too.
        size_t count = random() % 4;
        for (size_t n = 0; n < count; ++n) {
            std::string argument;
            size_t length = random() % 8;
            for (size_t k = 0; k < length; ++k) argument += alphabet[random() % sizeof(alphabet)];
            arguments.push_back(argument);
        }
        std::vector<const char*> argv{"/usr/bin/Mivra"};
        // These pointers point into the strings of `arguments`, which must not change until the
        // line is built.
        for (const std::string& a : arguments) argv.push_back(a.c_str());
        std::string line = BuildWindowsCommandLine(static_cast<int>(argv.size()), argv.data());
        std::vector<std::string> split = SplitWindowsCommandLine(line);
        ASSERT_FALSE(split.empty()) << line;
        split.erase(split.begin());
        ASSERT_EQ(split, arguments) << line;
    }
}

}  // namespace
