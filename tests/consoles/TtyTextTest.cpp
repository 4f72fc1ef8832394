/*
 * Checks the text store of a console by itself, without a window: how input bytes become lines,
 * how old text is trimmed and where the view starts. Stored lines end in NUL, and positions are
 * byte offsets into the store. Append changes the text, while LayOut walks it from a given
 * position, hands out the pieces to draw and, when asked to scroll, can move the first visible
 * position. A hold keeps that position in place until it is ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/consoles/TtyText.h"

namespace {

std::string Visible(const TtyText& text) {
    return std::string(text.Data() + text.FirstVisible(), static_cast<size_t>(text.Length() - text.FirstVisible()));
}

// The pieces a layout hands out, as (row, column, text).
struct Piece {
    int row, column;
    std::string bytes;
    bool operator==(const Piece&) const = default;
};

// Collects what LayOut hands to its callback, copying each byte range from start up to but not
// including end. The text is not const because a layout with scrolling may move the view.
std::vector<Piece> Pieces(TtyText& text, int start, int rows, bool scroll, TtyText::Layout* layout = nullptr) {
    std::vector<Piece> pieces;
    TtyText::Layout result = text.LayOut(start, rows, scroll, [&](int row, int column, int from, int to) {
        pieces.push_back({row, column, std::string(text.Data() + from, static_cast<size_t>(to - from))});
    });
    if (layout) *layout = result;
    return pieces;
}

TEST(TtyText, CapacityIsHeldWithinItsBounds) {
    // Requests are forced into the range 8192 to 65280; a negative one gets the lower bound like
    // any other small number.
    const std::pair<int, int> cases[] = {{1000, 8192},   {8192, 8192},    {32000, 32000},
                                         {65536, 65280}, {100000, 65280}, {-5, 8192}};
    for (auto [asked, held] : cases) EXPECT_EQ(TtyText(asked).Capacity(), held) << asked;
}

TEST(TtyText, LineFeedsEndLinesAndControlBytesAreDropped) {
    // Only the control byte itself goes: of the escape sequence in the second case, "[1m" stays as
    // ordinary text.
    struct Case {
        std::string in;
        std::string stored;
    } cases[] = {
        {"A\r\nB\n", std::string("A\0B\0", 4)},
        {"x\x1b[1my\x1fz", "x[1myz"},
        {std::string("ab\0cd", 5), "ab"},  // the first NUL ends the input
        {"\r\r", ""},
    };
    for (const Case& c : cases) {
        TtyText text;
        const TtyText::AppendResult result = text.Append(c.in.data(), static_cast<int>(c.in.size()));
        EXPECT_EQ(std::string(text.Data(), static_cast<size_t>(text.Length())), c.stored);
        // Input that leaves nothing to store, such as carriage returns alone, reports that nothing
        // was added.
        EXPECT_EQ(result.added, !c.stored.empty());
        // A NUL follows the text beyond its counted length, even when the text is empty.
        EXPECT_EQ(text.Data()[text.Length()], '\0');
    }
}

TEST(TtyText, LinesAndCaretOfTwoEndedLines) {
    TtyText text;
    // Five bytes go in and four are stored, since the carriage return is dropped.
    text.Append("A\r\nB\n", 5);
    TtyText::Layout layout;
    EXPECT_EQ(Pieces(text, 0, 10, true, &layout), (std::vector<Piece>{{0, 0, "A"}, {1, 0, "B"}}));
    EXPECT_TRUE(layout.caretValid);
    // Both lines are ended, so the caret waits at the start of a third row.
    EXPECT_EQ(layout.caretRow, 2);
    EXPECT_EQ(layout.caretColumn, 0);
    // An open line continues where the last one stopped.
    const TtyText::AppendResult more = text.Append("CD", 2);
    // The layout starts at the old end, position 4, yet still reports row 2: rows are counted from
    // the top of the view, not from the start position.
    EXPECT_EQ(Pieces(text, more.oldEnd, 10, true, &layout), (std::vector<Piece>{{2, 0, "CD"}}));
    EXPECT_EQ(layout.caretColumn, 2);
    text.Append("E", 1);
    // Position 6 is just after "CD", so the new letter continues that row at column 2.
    EXPECT_EQ(Pieces(text, 6, 10, true), (std::vector<Piece>{{2, 2, "E"}}));
}

TEST(TtyText, TrimsRemoveATenthAndTheIncomingSizeUpToALineEnd) {
    TtyText text(8192);
    int trims = 0;
    for (int i = 0; i < 3000; ++i) {
        // Every seventh line is 300 bytes longer, so trims are met with both short and long input.
        const std::string line = "line " + std::to_string(i) + (i % 7 == 0 ? std::string(300, '#') : "") + "\n";
        const int before = text.Length();
        text.Append(line.data(), static_cast<int>(line.size()));
        ASSERT_LE(text.Length(), text.Capacity());
        // A line feed is stored as one NUL, so a line takes as many bytes as it had, and any
        // shortfall in length is what the trim removed.
        const int removed = before + static_cast<int>(line.size()) - text.Length();
        if (removed > 0) {
            ++trims;
            // A trim frees at least 819 bytes plus the size of the new line, so the next few
            // appends need none.
            EXPECT_GE(removed, 8192 / 10 + static_cast<int>(line.size()));
            EXPECT_EQ(text.Data()[0], '\0') << "the kept text starts at a line end";
        }
    }
    EXPECT_GT(trims, 10);
    // The newest line is whole at the end.
    EXPECT_EQ(std::string(text.Data() + text.Length() - 10, 9), "line 2999");
}

TEST(TtyText, ATrimMovesTheFirstVisiblePositionOrRestartsTheView) {
    TtyText text(8192);
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "row " + std::to_string(1000 + i) + "\n";  // 9 bytes a line
    text.Append(lines.data(), static_cast<int>(lines.size()));
    text.ThumbTo(3000);
    const int before = text.FirstVisible();
    const std::string big(3000, 'x');
    TtyText::AppendResult result = text.Append(big.data(), static_cast<int>(big.size()));
    EXPECT_FALSE(result.repaintAll);
    const int removed = static_cast<int>(lines.size()) + 3000 - text.Length();
    EXPECT_EQ(text.FirstVisible(), before - removed);
    // A trim past the view starts it again at the top.
    result = text.Append(big.data(), static_cast<int>(big.size()));
    EXPECT_TRUE(result.repaintAll);
    EXPECT_EQ(text.FirstVisible(), 0);
}

TEST(TtyText, ScrollingMovesBetweenLineEnds) {
    TtyText text;
    text.Append("one\ntwo\nthree", 13);  // terminators at 3 and 7
    EXPECT_FALSE(text.LineUp()) << "line up at 0";
    EXPECT_TRUE(text.LineDown());
    // Scrolling down stops on the terminator of the line above, not on the first letter of the
    // next.
    EXPECT_EQ(text.FirstVisible(), 3);
    EXPECT_TRUE(text.LineDown());
    EXPECT_EQ(text.FirstVisible(), 7);
    EXPECT_FALSE(text.LineDown()) << "line down on the last line";
    EXPECT_TRUE(text.LineUp());
    EXPECT_EQ(text.FirstVisible(), 3);
    EXPECT_TRUE(text.LineUp());
    EXPECT_EQ(text.FirstVisible(), 0);
    // The thumb lands on the next line end at or after it, when not the end.
    const std::pair<int, int> thumbs[] = {{1, 3}, {3, 3}, {5, 7}, {-4, 3}};
    for (auto [thumb, first] : thumbs) {
        text.ThumbTo(thumb);
        EXPECT_EQ(text.FirstVisible(), first) << thumb;
    }
    // No terminator follows position 7, so the thumb is refused and the view stays where the last
    // case left it.
    EXPECT_FALSE(text.ThumbTo(9));
    EXPECT_FALSE(text.ThumbTo(500));
    EXPECT_EQ(text.FirstVisible(), 3);
    // A line end at the first visible position is an empty first row.
    EXPECT_EQ(Pieces(text, text.FirstVisible(), 10, false), (std::vector<Piece>{{1, 0, "two"}, {2, 0, "three"}}));
}

TEST(TtyText, AFullWindowScrollsTheEndOntoItsLastRowUnlessHeld) {
    TtyText text;
    std::string lines;
    for (int i = 0; i < 10; ++i) lines += "L" + std::to_string(i) + "\n";
    text.Append(lines.data(), static_cast<int>(lines.size()));
    // The hold must be on before the first layout, which would otherwise scroll at once.
    text.StartHold(100);
    TtyText::Layout layout;
    Pieces(text, 0, 4, true, &layout);
    EXPECT_EQ(text.FirstVisible(), 0) << "held";
    EXPECT_EQ(layout.scrolledRows, 0);
    // The end of the text lies below the four rows, so there is no place to show the caret.
    EXPECT_FALSE(layout.caretValid);
    text.EndHold();
    Pieces(text, 0, 4, true, &layout);
    // Ten ended lines and the empty one after them need 11 rows; a window of 4 pushes 7 out at the
    // top.
    EXPECT_EQ(layout.scrolledRows, 7);  // lines L4 .. L9 and the empty last one
    // Here the view starts on the first letter of a line, at byte 21, so there is no empty first
    // row as there is after scrolling by line.
    EXPECT_EQ(Visible(text).substr(0, 3), std::string("L7\0", 3));
    EXPECT_EQ(Pieces(text, text.FirstVisible(), 4, false, &layout),
              (std::vector<Piece>{{0, 0, "L7"}, {1, 0, "L8"}, {2, 0, "L9"}}));
    EXPECT_TRUE(layout.caretValid);
    EXPECT_EQ(layout.caretRow, 3);
}

TEST(TtyText, AHoldLastsFiveSecondsOfProgramClock) {
    // The clock counts in units of 2 ms, so five seconds are 2500. The second pair passes the top
    // of 32 bits and ends at 2244, which works only if the elapsed time is taken by unsigned
    // subtraction.
    const std::pair<uint32_t, uint32_t> starts[] = {{100, 2600}, {0xFFFFFF00u, 0xFFFFFF00u + 2500}};
    for (auto [start, end] : starts) {
        TtyText text;
        // With no hold started there is nothing to expire.
        EXPECT_FALSE(text.HoldExpired(start));
        text.StartHold(start);
        EXPECT_TRUE(text.HoldOn());
        EXPECT_FALSE(text.HoldExpired(end - 1));
        EXPECT_TRUE(text.HoldExpired(end));
    }
}

TEST(TtyText, RowsAreKeptByIdAndReplaced) {
    TtyText text;
    EXPECT_FALSE(text.HasRowTable());
    ProgressRow row{"10%", 3, 0x0000000180000001ull, -1, 0x00F0FF};
    // The result is false for a new id and true when an existing row was replaced; the first row
    // also creates the table.
    EXPECT_FALSE(text.PutRow(row));
    EXPECT_TRUE(text.HasRowTable());
    row = ProgressRow{"100%", 4, 0x0000000180000001ull, 0, 0x00FF00};
    EXPECT_TRUE(text.PutRow(row));
    ASSERT_NE(text.FindRow(0x0000000180000001ull), nullptr);
    EXPECT_STREQ(text.FindRow(0x0000000180000001ull)->Text, "100%");
    EXPECT_EQ(text.FindRow(2), nullptr);
    text.Clear();
    EXPECT_FALSE(text.HasRowTable());
    EXPECT_EQ(text.Length(), 0);
}

}  // namespace
