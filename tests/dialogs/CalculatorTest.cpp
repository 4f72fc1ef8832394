/*
 * Checks the calculator from the text of a single result up to the window and its history file.
 * Pressing Enter in the memo works out the caret's line and inserts the result there. Hiding the
 * window keeps the form, while CloseCalculator() frees it and saves the memo for the next start.
 * The form and the angle unit are both global, so the fixture resets them around each test that
 * opens the window.
 */
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <string>

#include "app/dialogs/TFormCalc.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

class Calculator : public DialogTest {
public:
    Calculator() { ResetCalculatorAngleForTesting(); }
    ~Calculator() override {
        CloseCalculator();
        ResetCalculatorAngleForTesting();
    }

    // Needs an open calculator, because FormCalc() is null before ShowCalculator() and after
    // CloseCalculator().
    static QPlainTextEdit* Memo() { return FormCalc()->findChild<QPlainTextEdit*>("MemoCalc"); }
    static QToolButton* Button(const char* name) { return FormCalc()->findChild<QToolButton*>(name); }

    // Puts the text in the memo, the caret at position (the end when -1),
    // and presses Enter.
    static QString Enter(const QString& text, int position = -1) {
        Memo()->setPlainText(text);
        QTextCursor cursor = Memo()->textCursor();
        cursor.setPosition(position < 0 ? static_cast<int>(text.size()) : position);
        Memo()->setTextCursor(cursor);
        QTest::keyClick(Memo(), Qt::Key_Return);
        return Memo()->toPlainText();
    }
};

// An empty line counts as 0, a division by zero gives inf and not an error, and a line that is
// itself a result, such as " = 3", is an error. 2/3 shows 15 significant digits.
TEST(CalculatorResult, LinesAndTheirResults) {
    const struct {
        const char* line;
        bool radians;
        const char* inserted;
    } cases[] = {
        {"", false, "\r\n = 0\r\r\n"},
        {"1+2*3", false, "\r\n = 7\r\r\n"},
        {" = 3", false, "\r\n = Error\r\r\n"},
        {"sin(pi/2)", true, "\r\n = 1\r\r\n"},
        {"sin(90)", false, "\r\n = 1\r\r\n"},
        {"1/0", false, "\r\n = inf\r\r\n"},
        {"2/3", false, "\r\n = 0.666666666666667\r\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(CalculatorResultText(c.line, c.radians), c.inserted) << c.line;
}

TEST(CalculatorResult, HistoryLineEnds) {
    // CR CR LF, CR LF, a lone CR and a lone LF each become one line break, so the "\r\r\n" after a
    // result is read as a single end of line.
    EXPECT_EQ(CalculatorTextFromFile("1+1\r\n = 2\r\r\n\r\nx\ry\nz"), "1+1\n = 2\n\nx\ny\nz");
    EXPECT_EQ(CalculatorTextForFile("1+1\n = 2\n"), "1+1\r\n = 2\r\n");
}

TEST_F(Calculator, EnterInsertsTheResultAtTheCaret) {
    ASSERT_TRUE(ShowCalculator(nullptr));
    Memo()->clear();
    QTest::keyClicks(Memo(), "1+2*3");
    QTest::keyClick(Memo(), Qt::Key_Return);
    // Typed into the memo, the inserted "\r\r\n" makes two line breaks, unlike in text read from a
    // file.
    EXPECT_EQ(Memo()->toPlainText(), "1+2*3\n = 7\n\n");
    // The caret inside a line: the whole line is worked out and split there.
    EXPECT_EQ(Enter("12+3", 2), "12\n = 15\n\n+3");
    // Only the first 254 characters count.
    const QString longLine = "2" + QString(253, ' ') + "+5";
    // "2" and 253 spaces fill the 254 characters, so "+5" is ignored and the result is 2, not 7.
    EXPECT_EQ(Enter(longLine), longLine + "\n = 2\n\n");
    // Earlier lines take no part: only "2^3", where the caret stands, is worked out.
    EXPECT_EQ(Enter("first\n2^3"), "first\n2^3\n = 8\n\n");
}

TEST_F(Calculator, AngleButtonsChooseTheUnit) {
    ASSERT_TRUE(ShowCalculator(nullptr));
    EXPECT_TRUE(Button("TntSpeedButtonDegree")->isChecked());
    EXPECT_EQ(Enter("sin(90)"), "sin(90)\n = 1\n\n");
    Button("TntSpeedButtonRadians")->click();
    EXPECT_FALSE(Button("TntSpeedButtonDegree")->isChecked());
    EXPECT_EQ(Enter("sin(pi/2)"), "sin(pi/2)\n = 1\n\n");
}

TEST_F(Calculator, TextOutlivesCloseAndRestart) {
    ASSERT_TRUE(ShowCalculator(nullptr));
    TFormCalc* form = FormCalc();
    Enter("1+1");
    Button("TntSpeedButtonRadians")->click();
    form->close();
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(ShowCalculator(nullptr));
    // The same form comes back, so close() has only hidden it.
    EXPECT_EQ(FormCalc(), form);
    EXPECT_EQ(Memo()->toPlainText(), "1+1\n = 2\n\n");

    ASSERT_TRUE(CloseCalculator());
    EXPECT_EQ(FormCalc(), nullptr);
    // Each line break of the memo is saved as CR LF, including the empty line after the result.
    EXPECT_EQ(Read("MivraCalc.TXT"), "1+1\r\n = 2\r\n\r\n");
    // A new run of the program: the text comes back, in degrees again.
    ResetCalculatorAngleForTesting();
    ASSERT_TRUE(ShowCalculator(nullptr));
    EXPECT_EQ(Memo()->toPlainText(), "1+1\n = 2\n\n");
    // The caret waits at the end, ready for the next line.
    EXPECT_EQ(Memo()->textCursor().position(), Memo()->toPlainText().size());
    EXPECT_TRUE(Button("TntSpeedButtonDegree")->isChecked());

    Button("TntSpeedButtonClearAll")->click();
    ASSERT_TRUE(CloseCalculator());
    EXPECT_EQ(Read("MivraCalc.TXT"), "");
}

TEST_F(Calculator, HistoryWithAnyLineEndsIsRead) {
    // The file has to exist before the window opens, since that is when the history is loaded.
    Write("MivraCalc.TXT", "3*3\r\r\n = 9\r\r\n\r\n4\r");
    ASSERT_TRUE(ShowCalculator(nullptr));
    EXPECT_EQ(Memo()->toPlainText(), "3*3\n = 9\n\n4\n");
}

}  // namespace
