/*
 * Tests how the interpreter reads G-code text: the codes it returns for faulty lines, the words
 * and comments it stores in a block, the values of expressions and parameters, and the texts given
 * for errors. Tests that need an interpreter create their own session, so no parameter or block
 * carries over between them. Some call interp_read alone to look at the block, while others use
 * Run to see the effect of a line. The reading errors come from a text fixture, parsed by the
 * helpers at the top.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/machine/InterpreterSession.h"

namespace {

using mivra::test::InterpreterSession;

// One fixture entry: the code expected from the last of its lines, the lines before it being
// preparation that must succeed. The text is the whole entry, shown when a check fails.
struct ReadingCase {
    int code;
    std::vector<std::string> lines;
    std::string text;
};

// Turns a backslash followed by n into a line break, which the fixture cannot hold otherwise with
// one entry to a line. Other characters pass unchanged, a backslash at the very end included.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n')
            out += '\n', ++i;
        else
            out += text[i];
    }
    return out;
}

// Blank lines and those beginning with # are skipped. If the fixture cannot be opened the result
// is empty, which the test catches by its minimum number of cases.
std::vector<ReadingCase> LoadCases() {
    std::ifstream file(std::string(MIVRA_TEST_DATA_DIR) + "/machine/ReadingErrors.txt");
    std::vector<ReadingCase> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        // stoi stops at the first character that is no digit, so it takes the code and leaves the
        // rest; an entry that does not begin with a number throws.
        ReadingCase entry{std::stoi(line), {}, line};
        size_t at = line.find(" | ");
        // The separator is three characters long. In "12 | G1 | X" the first is at 2 and the next
        // at 7, so the piece starts at 5 and is 7 - 2 - 3 = 2 long; the last piece runs to the end
        // of the entry.
        while (at != std::string::npos) {
            const size_t next = line.find(" | ", at + 3);
            entry.lines.push_back(Unescape(line.substr(at + 3, next == std::string::npos ? next : next - at - 3)));
            at = next;
        }
        cases.push_back(entry);
    }
    return cases;
}

TEST(InterpreterReading, EveryReadingErrorOfTheFixture) {
    const std::vector<ReadingCase> cases = LoadCases();
    ASSERT_GT(cases.size(), 100u);
    for (const ReadingCase& entry : cases) {
        InterpreterSession session;
        // The preparing lines are executed, since the error may depend on the state they leave.
        for (size_t i = 0; i + 1 < entry.lines.size(); ++i) ASSERT_EQ(session.Run(entry.lines[i]), 0) << entry.text;
        // Needs at least one separator in the entry, as back() may not be called on an empty
        // vector. The last line is only read, and "<no text>" stands for a null pointer.
        const std::string& last = entry.lines.back();
        const int code = session.interpreter().interp_read(last == "<no text>" ? nullptr : last.c_str());
        EXPECT_EQ(code, entry.code) << entry.text;
    }
}

TEST(InterpreterReading, CommentKeepsItsCaseAndBlanksAndWordsAreRead) {
    InterpreterSession session;
    ASSERT_EQ(session.interpreter().interp_read("G1 X1 (Feed Slowly)"), 0);
    const GcodeBlock& block = session.settings().block;
    EXPECT_STREQ(block.comment, "Feed Slowly");
    EXPECT_STREQ(session.settings().block_text, "g1x1(Feed Slowly)");
    // G codes are kept as ten times their number, in the slot of their modal group, so G1 is 10
    // and G59.1 is 591.
    EXPECT_EQ(block.g_slots[1], 10);
    EXPECT_EQ(block.x_flag, 1);
    EXPECT_EQ(block.x_value, 1.0);
}

TEST(InterpreterReading, LineNumbersGroupsAndG80) {
    InterpreterSession session;
    Interpreter& interpreter = session.interpreter();
    ASSERT_EQ(interpreter.interp_read("N10G1X1"), 0);
    EXPECT_EQ(session.settings().block.line_number, 10);
    ASSERT_EQ(interpreter.interp_read("G59.1"), 0);
    EXPECT_EQ(session.settings().block.g_slots[12], 591);
    // G1 takes the motion slot in either order, so G80 beside it must not overwrite it.
    for (const char* line : {"G80 G1 X1", "G1 G80 X1"}) {
        ASSERT_EQ(interpreter.interp_read(line), 0) << line;
        EXPECT_EQ(session.settings().block.g_slots[1], 10) << line;
    }
    // A line beginning with "/" is read, not executed.
    EXPECT_EQ(session.Run("/G0 X5"), INTERP_EXECUTE_FINISH);
    EXPECT_TRUE(session.Records(CANON_STRAIGHT_RAPID).empty());
}

TEST(InterpreterReading, ParameterSettingsApplyAfterTheWholeLine) {
    InterpreterSession session;
    ASSERT_EQ(session.Run("#1=5 #2=#1"), 0);
    EXPECT_EQ(session.settings().parameters[1], 5.0);
    // The right-hand side sees #1 as it was before the line, so #2 becomes 0 and not 5.
    EXPECT_EQ(session.settings().parameters[2], 0.0);
    ASSERT_EQ(session.Run("#2=#1 #2=7"), 0);
    EXPECT_EQ(session.settings().parameters[2], 7.0);  // the later setting wins
    EXPECT_EQ(session.Run("#5399=1"), 0);
    // Fifty settings fit the pending list.
    std::string fifty;
    // The settings follow each other without blanks, as in #1=1#2=2, each value ending at the next
    // #. The remainder keeps the values to one digit: #49 gets 9 and #50 gets 0.
    for (int i = 1; i <= 50; ++i) fifty += "#" + std::to_string(i) + "=" + std::to_string(i % 10);
    EXPECT_EQ(session.Run(fifty), 0);
    EXPECT_EQ(session.settings().parameters[50], 0.0);
    EXPECT_EQ(session.settings().parameters[49], 9.0);
}

struct ValueCase {
    const char* expression;
    double value;
};

TEST(InterpreterValues, ExpressionsAndFunctions) {
    // Equal operators group from the left, so 2 ** 3 ** 2 is 8 squared, 64. The result of mod is
    // not negative for either sign, round goes away from zero at a half, and fix and fup go down
    // and up, not towards zero. The test for equality has a tolerance between 0.00005 and 0.0002.
    const ValueCase cases[] = {
        {"[1 + 2 * 3]", 7},
        {"[2 ** 3 ** 2]", 64},
        {"[10 - 4 - 3]", 3},
        {"[1 + 2 lt 4]", 1},
        {"[-7 mod 3]", 2},
        {"[7 mod -3]", 1},
        {"[0.00005 eq 0]", 1},
        {"[0.0002 ne 0]", 1},
        {"round[-2.5]", -3},
        {"fix[-2.5]", -3},
        {"fup[-2.5]", -2},
        {"atan[1]/[-1]", 135},
        {"[0 - #3]", -4},
        {"[1 and 0 or 1]", 1},
        {"[1 xor 1]", 0},
        {"[2 gt 1 and 3 ge 3]", 1},
        {"abs[-2]", 2},
        {"sqrt[16]", 4},
        {"exp[0]", 1},
        {"ln[1]", 0},
        {"[3 le 2]", 0},
        {"[6 / 4]", 1.5},
        {"+.5", 0.5},
        {"-2.", -2},
        {"[[1 + 2] * [3 + 4]]", 21},
        {"##4", 4},
    };
    for (const ValueCase& entry : cases) {
        InterpreterSession session;
        session.settings().parameters[3] = 4;
        session.settings().parameters[4] = 3;  // ##4 reads parameter 3
        ASSERT_EQ(session.Run(std::string("#1=") + entry.expression), 0) << entry.expression;
        EXPECT_NEAR(session.settings().parameters[1], entry.value, 1e-12) << entry.expression;
    }
    // Angles are in degrees, both as arguments and as results.
    const ValueCase degrees[] = {{"sin[30]", 0.5}, {"cos[60]", 0.5}, {"tan[45]", 1}, {"asin[1]", 90}, {"acos[0]", 90}};
    for (const ValueCase& entry : degrees) {
        InterpreterSession session;
        ASSERT_EQ(session.Run(std::string("#1=") + entry.expression), 0) << entry.expression;
        EXPECT_NEAR(session.settings().parameters[1], entry.value, 1e-12) << entry.expression;
    }
}

TEST(InterpreterValues, IntegersWithinTheirTolerance) {
    InterpreterSession session;
    Interpreter& interpreter = session.interpreter();
    struct {
        const char* text;
        int code;
        // The nearest integer is taken, not the truncated one, which would make 2 of 2.99995. The
        // last case is a whole number but exceeds the range of a 32-bit int, and reports a
        // different code from 2.5.
        int value;
    } cases[] = {{"2.99995", 0, 3},
                 {"2.5", NCE_NOT_AN_INTEGER, 0},
                 {"3.00005", 0, 3},
                 {"-1.00001", 0, -1},
                 {"3000000000", NCE_BAD_NUMBER_TEXT, 0}};
    for (const auto& entry : cases) {
        int position = 0, value = 0;
        EXPECT_EQ(interpreter.read_integer(entry.text, &position, &value), entry.code) << entry.text;
        if (entry.code == 0) {
            EXPECT_EQ(value, entry.value) << entry.text;
        }
    }
}

TEST(InterpreterValues, ErrorStackGrowsWithTheDepthUpToFortyNine) {
    InterpreterSession session;
    ASSERT_EQ(session.interpreter().interp_read("X[1/0]"), NCE_DIVISION_BY_ZERO);
    const int shallow = session.settings().error_count;
    EXPECT_GE(shallow, 3);
    char entry[80];
    session.interpreter().interp_error_stack_entry(0, entry, sizeof entry);
    EXPECT_STREQ(entry, "g_func");
    // Forty nested brackets pass the error through more than 48 callers.
    std::string deep = "X" + std::string(40, '[') + "1/0" + std::string(40, ']');
    ASSERT_EQ(session.interpreter().interp_read(deep.c_str()), NCE_DIVISION_BY_ZERO);
    // The count stops at 49, so entries 0 to 48 hold names and slot 49 is left as the empty string
    // that ends the list.
    EXPECT_EQ(session.settings().error_count, 49);
    EXPECT_EQ(session.settings().error_stack[49][0], '\0');
}

TEST(InterpreterValues, NumbersAreReadTheSameUnderACommaLocale) {
    // Copied into a string, because a later setlocale call may overwrite the text the pointer
    // refers to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8")) {
        GTEST_SKIP() << "no German locale installed";
    }
    InterpreterSession session;
    const int code = session.Run("#1=[1.5 + .25]");
    const double value = session.settings().parameters[1];
    // Restored before the first assertion, since a failing ASSERT leaves the test at once and
    // later tests would run under the comma locale. A conversion that followed the locale would
    // stop at the point and read 1.5 as 1.
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_EQ(code, 0);
    EXPECT_EQ(value, 1.75);
}

TEST(InterpreterValues, ErrorTexts) {
    // Begins non-empty, so that the first check shows the call really writes an empty text.
    char text[40] = "x";
    Interpreter::interp_error_text(2, text, sizeof text);
    EXPECT_STREQ(text, "");
    Interpreter::interp_error_text(217, text, sizeof text);
    EXPECT_STREQ(text, "");
    Interpreter::interp_error_text(174, text, sizeof text);
    EXPECT_STREQ(text, "Error G606");
    Interpreter::interp_error_text(3, text, sizeof text);
    EXPECT_STREQ(text, "Error G435");
}

// What the operator reads of an error is words, for every code the
// interpreter returns: never the bare code.
TEST(InterpreterValues, EveryErrorHasWordsForTheOperator) {
    // The codes no condition produces (an arc may end where it starts, a
    // full circle: 189, 190 and 193 are never met).
    const std::set<int> unused = {34,  36,  41,  45,  46,  47,  56,  59,  60,  63,  68,  69,  71,  98,
                                  129, 141, 153, 154, 165, 167, 189, 190, 193, 200, 201, 209, 213, 216};
    std::set<std::string> reasons;
    size_t codes = 0;
    // The upper bound is the last code covered; a code added after it is tested only once the
    // bound moves.
    for (int code = INTERP_FIRST_ERROR; code <= NCE_G10_WITHOUT_P; ++code) {
        if (unused.count(code)) continue;
        ++codes;
        const std::string reason = InterpErrorReason(code);
        // Leaving out the first letter catches both "Error" and "error", and so the fallback text
        // with the bare number.
        EXPECT_EQ(reason.find("rror"), std::string::npos) << code << ": " << reason;
        EXPECT_GT(reason.size(), 10u) << code;
        reasons.insert(reason);
    }
    // One text for each condition (the two non-modal checks share theirs).
    EXPECT_EQ(reasons.size(), codes - 1);
    // A code in the unused set has no words, and shows the fallback.
    EXPECT_EQ(InterpErrorReason(213), "error 213");
}

}  // namespace
