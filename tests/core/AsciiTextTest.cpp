/*
 * Checks text helpers that fold the case of the 26 ASCII letters only. The C string functions are
 * tested with picked cases, and the string_view functions against a simple model that works byte
 * by byte. GeneratedPairs supplies the inputs, and ExpectHelpersMatchModel puts each pair through
 * both the helpers and the model. The same comparison then runs under other locales, because the
 * results must not depend on the one in force.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/AsciiText.h"
#include "tests/support/CaseLocales.h"

namespace {

TEST(AsciiText, ComparisonsFoldOnlyAsciiLetters) {
    EXPECT_TRUE(SameTextAscii("File://A", "fILE://a"));
    EXPECT_FALSE(SameTextAscii("abc", "abcd"));
    EXPECT_FALSE(SameTextAscii("\xC4", "\xE4"));  // no folding above ASCII
    // The two brackets are 0x20 apart, just like a capital and its small letter, so setting or
    // clearing that bit without a range check would make them equal.
    EXPECT_FALSE(SameTextAscii("[", "{"));        // '[' is not a folded 'Z'
    EXPECT_TRUE(SameTextAsciiN("FILE://x", "file://y", 7));
    EXPECT_FALSE(SameTextAsciiN("FILE:/x", "file://y", 7));
}

TEST(AsciiText, InPlaceRewrites) {
    // The functions write into their argument, so each one gets an array and not a literal.
    char lower[] = "AbZ";
    char* end = LowerCaseAscii(lower);
    EXPECT_STREQ(lower, "abz");
    // The result points at the terminating NUL, which lets a caller go on from the end.
    EXPECT_EQ(end, lower + 3);
    char right[] = " a b  ";
    EXPECT_STREQ(TrimRightSpaces(right), " a b");
    char left[] = "   a b ";
    EXPECT_STREQ(TrimLeftSpaces(left), "a b ");
    // Spaces inside the text are replaced as well, not only the leading ones.
    char zeros[] = " 1 2";
    EXPECT_STREQ(SpacesToZeros(zeros), "0102");
    EXPECT_EQ(TrimRightSpaces(nullptr), nullptr);
}

TEST(AsciiText, Searches) {
    struct Case {
        const char* text;
        const char* pattern;
        int count;
        int expected;
    } noCase[] = {
        {"xAB", "ab", 2, -1},  // the match must lie within the count
        {"xAB", "ab", 3, 1},  {"abc", "", 3, 0}, {"abc", "abcd", 3, -1}, {nullptr, "a", 3, -1},
    };
    for (const Case& c : noCase) EXPECT_EQ(FindTextNoCase(c.text, c.pattern, c.count), c.expected) << c.pattern;
    // The result is the position after the match: "c" is at 2, so 3 is returned. The last argument
    // asks for exact case.
    EXPECT_EQ(FindTextEnd("abc", "c", true), 3);
    EXPECT_EQ(FindTextEnd("aBc", "b", false), 2);
    EXPECT_EQ(FindTextEnd("aBc", "b", true), -1);
    EXPECT_EQ(FindTextEnd("x\xC4y", "\xC4", false), -1);  // high first byte never found ignoring case
    EXPECT_EQ(FindTextEnd("x\xC4y", "\xC4", true), 2);
    EXPECT_EQ(FindTextEnd(nullptr, "a", true), -1);
}

// A per-byte model of the string_view helpers: letter pairs from two
// spelled-out alphabets (no arithmetic on codes), white space as a byte set.
struct ByteModel {
    std::array<unsigned char, 256> lower{}, upper{};
    ByteModel() {
        // Every byte first maps to itself, so whatever is not in the alphabets below stays
        // unchanged.
        for (int c = 0; c < 256; ++c) lower[c] = upper[c] = static_cast<unsigned char>(c);
        const std::string_view capitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", smalls = "abcdefghijklmnopqrstuvwxyz";
        for (size_t i = 0; i < capitals.size(); ++i) {
            // The cast matters wherever char is signed: a byte of 0x80 or above would otherwise be
            // a negative index.
            lower[static_cast<unsigned char>(capitals[i])] = static_cast<unsigned char>(smalls[i]);
            upper[static_cast<unsigned char>(smalls[i])] = static_cast<unsigned char>(capitals[i]);
        }
    }
    bool Same(char a, char b) const {
        return lower[static_cast<unsigned char>(a)] == lower[static_cast<unsigned char>(b)];
    }
    bool Equals(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!Same(a[i], b[i])) return false;
        return true;
    }
    bool StartsWith(std::string_view text, std::string_view prefix) const {
        // Without this check the loop would read past the end of a shorter text.
        if (prefix.size() > text.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (!Same(text[i], prefix[i])) return false;
        return true;
    }
    bool EndsWith(std::string_view text, std::string_view suffix) const {
        if (suffix.size() > text.size()) return false;
        // Counts back from the ends, starting at 1 because the last byte is at size - 1.
        for (size_t i = 1; i <= suffix.size(); ++i)
            if (!Same(text[text.size() - i], suffix[suffix.size() - i])) return false;
        return true;
    }
    // An empty pattern is found at the start position itself, up to and including the end of the
    // text. A start beyond the end finds nothing, because the loop condition fails at once.
    size_t Find(std::string_view text, std::string_view pattern, size_t from) const {
        for (size_t at = from; at + pattern.size() <= text.size(); ++at) {
            size_t k = 0;
            while (k < pattern.size() && Same(text[at + k], pattern[k])) ++k;
            if (k == pattern.size()) return at;
        }
        return std::string_view::npos;
    }
    // Trims the end and, if asked, the front. The empty check stops both loops on text that is all
    // white space.
    static std::string Trim(std::string_view text, std::string_view white, bool front) {
        std::array<bool, 256> isWhite{};
        for (char c : white) isWhite[static_cast<unsigned char>(c)] = true;
        std::string out(text);
        while (!out.empty() && isWhite[static_cast<unsigned char>(out.back())]) out.pop_back();
        while (front && !out.empty() && isWhite[static_cast<unsigned char>(out.front())]) out.erase(0, 1);
        return out;
    }
    std::string Map(std::string_view text, const std::array<unsigned char, 256>& table) const {
        std::string out;
        for (char c : text) out += static_cast<char>(table[static_cast<unsigned char>(c)]);
        return out;
    }
};

// Texts of letters, their neighbours ('@', '[', '`', '{'), white space, NUL
// and bytes of 0x80 and above, among them the Latin-1 letters that a
// locale's tolower folds; each paired with a copy of random letter case, a
// changed copy, and parts of itself.
std::vector<std::pair<std::string, std::string>> GeneratedPairs() {
    // The NUL is added as a single character because a literal would be cut off at it. The digits
    // stand in a literal of their own so that they are not read as part of the \xFF escape.
    static const std::string alphabet = std::string("aAiIzZ@[`{ \t\n\v\f\r") + '\0' +
                                        "\x7F\x80\xC4\xE4\xDD\xFD\xFF"
                                        "09";
    static const ByteModel model;
    // The fixed seed gives the same pairs on every run, so a failure can be repeated.
    std::mt19937 random(125);
    // Picked pairs come first: empty texts, white space only, a file suffix, and letters whose
    // folding depends on the locale.
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"", ""}, {"", "a"}, {" \t\n\v\f\r", ""}, {"   ", " "}, {"FILE.GBR", ".gbr"}, {"I", "i"}, {"\xC4", "\xE4"}};
    for (int n = 0; n < 4000; ++n) {
        std::string a;
        // Lengths run from 0 to 8, short enough for equal texts and matching parts to be frequent.
        for (int length = random() % 9; length > 0; --length) a += alphabet[random() % alphabet.size()];
        std::string b = a;
        for (char& c : b)
            if (random() % 2)
                c = static_cast<char>(model.upper[static_cast<unsigned char>(c)]);
            else if (random() % 2)
                c = static_cast<char>(model.lower[static_cast<unsigned char>(c)]);
        // In about a quarter of the pairs each, one byte is replaced, only a tail is kept, only a
        // head is kept, or the copy differs in letter case alone.
        switch (random() % 4) {
            case 0:
                // An empty text has no byte to replace, and the remainder by a size of 0 would be
                // undefined.
                if (!b.empty()) b[random() % b.size()] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                // The + 1 lets the cut fall at the very end, which leaves an empty text.
                b = b.substr(random() % (b.size() + 1));
                break;
            case 2:
                b = b.substr(0, random() % (b.size() + 1));
                break;
            default:
                break;
        }
        pairs.emplace_back(a, b);
    }
    return pairs;
}

// Takes no arguments and reports through EXPECT, so that it can be run as it is and also once per
// locale.
void ExpectHelpersMatchModel() {
    using namespace mivra::platform;
    const ByteModel model;
    // The last set contains a NUL, so its length is given; a helper that treats the set as a C
    // string would see it as empty.
    const std::string_view whiteSets[] = {kAsciiWhiteSpace, kBlankAndTab, kBlankTabLineEnd, " ",
                                          std::string_view("\0 ", 2)};
    for (const auto& [a, b] : GeneratedPairs()) {
        // Prints the bytes in escaped form, so that a failure message shows NUL and control bytes.
        const std::string shown = testing::PrintToString(a) + " / " + testing::PrintToString(b);
        EXPECT_EQ(EqualsNoCase(a, b), model.Equals(a, b)) << shown;
        EXPECT_EQ(StartsWithNoCase(a, b), model.StartsWith(a, b)) << shown;
        EXPECT_EQ(EndsWithNoCase(a, b), model.EndsWith(a, b)) << shown;
        // The starts include the end of the text, where an empty pattern still matches, and one
        // position beyond, where nothing does.
        for (size_t from : {size_t(0), size_t(1), a.size(), a.size() + 1})
            EXPECT_EQ(FindNoCase(a, b, from), model.Find(a, b, from)) << shown << " from " << from;
        EXPECT_EQ(AsciiLower(a), model.Map(a, model.lower)) << shown;
        EXPECT_EQ(AsciiUpper(a), model.Map(a, model.upper)) << shown;
        for (std::string_view white : whiteSets) {
            EXPECT_EQ(TrimAscii(a, white), ByteModel::Trim(a, white, true)) << shown;
            EXPECT_EQ(TrimAsciiEnd(a, white), ByteModel::Trim(a, white, false)) << shown;
        }
        // Called without a set, the helper must trim exactly these six characters.
        EXPECT_EQ(TrimAscii(a), ByteModel::Trim(a, " \t\n\v\f\r", true)) << shown;
    }
}

TEST(AsciiText, StringViewHelpersMatchPerByteModel) {
    ExpectHelpersMatchModel();
}

// A Turkish locale folds 'I' to itself (UTF-8) or to a dotless byte
// (ISO-8859-9), a Latin-1 one folds 0xC4 to 0xE4; the helpers do neither.
TEST(AsciiText, StringViewHelpersIgnoreTheLocale) {
    // A result of 0 means no such locale could be used; the test is then skipped, since passing
    // would claim a check that never ran.
    if (mivra::test::ForEachCaseLocale(ExpectHelpersMatchModel) == 0) GTEST_SKIP() << mivra::test::kNoCaseLocale;
}

}  // namespace
