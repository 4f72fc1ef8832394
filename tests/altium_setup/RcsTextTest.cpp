// Reading the profile resource text: tokens, records, offsets into the
// original bytes, and the message of each way a text can be refused.

#include <gtest/gtest.h>

#include "setup/altium/RcsText.h"

namespace rcs_text_test {

using namespace altium_registration;

// EXPECT_TRUE rather than ASSERT_TRUE, because the ASSERT macros return without a value and cannot
// stand in a function that returns one. A refusal is recorded with its message, and the caller
// goes on with whatever rcs holds.
Rcs MustParse(const std::string& text, bool strict = true) {
    Rcs rcs;
    std::string error;
    EXPECT_TRUE(TokenizeRcs(text, rcs, error, strict)) << error << " for: " << text;
    return rcs;
}

std::string ParseError(const std::string& text, bool strict = true) {
    Rcs rcs;
    std::string error;
    EXPECT_FALSE(TokenizeRcs(text, rcs, error, strict)) << text;
    return error;
}

// Each level gets its own identifier, so strict parsing cannot stop at a duplicate before it
// reaches the depth limit. Nested(2) gives "Tree T0 Tree T1 End End ".
std::string Nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "Tree T" + std::to_string(i) + " ";
    for (int i = 0; i < levels; ++i) text += "End ";
    return text;
}

TEST(RcsText, EmptyWhitespaceAndMarkOnlyTextsHoldNoRecords) {
    for (const std::string text : {"", " \t\r\n ", "\xEF\xBB\xBF", "\xEF\xBB\xBF\r\n"})
        EXPECT_TRUE(MustParse(text).nodes.empty());
}

TEST(RcsText, RecordOffsetsPointAtKeywordAndEndAndMoveWithTheByteOrderMark) {
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
        const Rcs rcs = MustParse(mark + "Tree A End");
        ASSERT_EQ(rcs.nodes.size(), 1u);
        const Node& node = rcs.nodes[0];
        EXPECT_EQ(node.kind, "Tree");
        EXPECT_EQ(node.id, "A");
        EXPECT_TRUE(node.attributes.empty());
        // Offsets count the three bytes of the mark. Without it the keyword is at 0, End at 7 and
        // the record ends at 10, one past the last letter; with it these are 3, 10 and 13.
        EXPECT_EQ(node.start, mark.size());
        EXPECT_EQ(node.endKeyword, mark.size() + 7);
        EXPECT_EQ(node.end, node.endKeyword + 3);
    }
}

TEST(RcsText, QuotedValuesUndoubleApostrophesAndQuoteRcsValueWritesThemBack) {
    const Rcs rcs = MustParse("PL P Caption='It''s' Params='a = b\r\nc' End");
    EXPECT_EQ(NodeAttribute(rcs.nodes[0], "Caption"), "It's");
    EXPECT_EQ(NodeAttribute(rcs.nodes[0], "Params"), "a = b\r\nc");
    // An attribute the record does not have reads as an empty string instead of failing.
    EXPECT_EQ(NodeAttribute(rcs.nodes[0], "Missing"), "");
    EXPECT_EQ(QuoteRcsValue("It's"), "'It''s'");
    EXPECT_EQ(QuoteRcsValue(""), "''");
}

TEST(RcsText, SpacesAroundEqualsSignDoNotMatter) {
    const Rcs spaced = MustParse("Link L PLID = 'P' End");
    const Rcs tight = MustParse("Link L PLID='P' End");
    EXPECT_EQ(spaced.nodes[0].attributes, tight.nodes[0].attributes);
    EXPECT_EQ(NodeAttribute(tight.nodes[0], "PLID"), "P");
    EXPECT_EQ(NodeAttribute(MustParse("Link L PLID=P End").nodes[0], "PLID"), "P");
}

TEST(RcsText, ChildrenOnlyInTreesAndInsertionsAndWalkedDepthFirst) {
    const Rcs rcs = MustParse("Tree T Link L End Insertion I Link M End End End Tree U End");
    std::string order;
    WalkNodes(rcs.nodes, [&](const Node& node) { order += node.id; });
    EXPECT_EQ(order, "TLIMU");
}

TEST(RcsText, NonStrictFormAllowsRepeatedIdentifiers) {
    EXPECT_EQ(MustParse("Tree A End Tree A End", false).nodes.size(), 2u);
}

TEST(RcsText, ThirtyThreeLevelsParseAndThirtyFourDoNot) {
    MustParse(Nested(33));
    EXPECT_EQ(ParseError(Nested(34)), "Malformed RCS nesting.");
}

TEST(RcsText, RefusedTextsGiveTheirMessages) {
    const struct {
        // A std::string and not a const char*, because the first text contains NUL bytes and needs
        // its length given: its 8 bytes are "Tree" in UTF-16LE. The blank text is one byte over
        // kMaxRcsBytes, and as blanks alone parse without error, only its size can get it refused.
        std::string text;
        const char* message;
    } cases[] = {
        {std::string("T\0r\0e\0e\0", 8), "Unsupported RCS size/encoding."},
        {std::string(kMaxRcsBytes + 1, ' '), "Unsupported RCS size/encoding."},
        {"Tree A Caption='x", "Unclosed RCS quote."},
        {"Tree", "Malformed RCS nesting."},
        {"Menu A End", "Unknown RCS record: Menu"},
        {"tree A End", "Unknown RCS record: tree"},
        {"End End", "Unknown RCS record: End"},
        {"Tree End", "Duplicate/invalid RCS identifier."},
        {"Tree '' End", "Duplicate/invalid RCS identifier."},
        {"Tree A End Tree A End", "Duplicate/invalid RCS identifier."},
        {"Tree A Link A End End", "Duplicate/invalid RCS identifier."},
        {"PL P Caption='a' Caption='b' End", "Invalid RCS attribute."},
        {"PL P Caption=", "Invalid RCS attribute."},
        {"Link L 'End' End", "Unexpected RCS child."},
        {"Link L Link M End End", "Unexpected RCS child."},
        {"Tree A Caption='x'", "Unterminated RCS record."},
        {"Tree A Link B End", "Unterminated RCS record."},
    };
    // Cut to 40 characters, so that a wrong message for the oversized text does not print all of
    // it.
    for (const auto& c : cases) EXPECT_EQ(ParseError(c.text), c.message) << c.text.substr(0, 40);
}

}  // namespace rcs_text_test
