/*
 * Runs one table of names and patterns through the file name matcher, covering case folding beyond
 * ASCII, the two wildcards and bytes that are not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/core/FileNameMatch.h"

namespace {

TEST(FileNameMatch, WildcardTable) {
    struct Case {
        std::string name;
        std::string pattern;
        bool matches;
    };
    // The row of 60 letters ends in "b" while its pattern needs a final "c". A matcher that
    // retries every split between the stars would take practically forever to say no.
    const Case cases[] = {
        {"Board.GBR", "*.gbr", true},
        {"board.gbrx", "*.gbr", false},
        {"board.gbr", "BOARD.GBR", true},
        {"\xC3\x84rger.txt", "\xC3\xA4RGER.*", true},  // Ä against ä
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"\xC3\xA4"
         "b",
         "??", true},  // ? is one character, not one byte
        {"README", "*.*", true},
        {"a.b.c", "*.c", true},
        {"aXbYc", "a*b*c", true},
        {"aXbYd", "a*b*c", false},
        {"", "*", true},
        {"x", "", false},
        {std::string(60, 'a') + "b", "*a*a*a*a*a*a*c", false},
        {"\xFF.gbr", "*.GBR", true},  // a name that is not UTF-8 still matches
        {"\xFF", "?", true},
        {"\xFF", "\xFE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchFileNamePattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

}  // namespace
