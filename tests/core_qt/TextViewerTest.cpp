/*
 * Exercises the search box that floats over a text memo, and the notepad window that shows a file
 * or a given text. The search tests share one open box and the last typed text, both held outside
 * the fixture, so each test closes its box at the end. Closing takes effect through posted events,
 * which is why checks for a freed window come after Settle().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextCursor>
#include <fstream>

#include "app/core/qt/TFormNotepad.h"
#include "app/core/qt/TFormTextSearch.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Several rounds are run because handling one event can post another.
void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Gives the start and length of the selection, whichever way it was made: "ABC" selected in
// "xABCx" is {1, 3}. Without a selection the length is 0.
std::pair<int, int> Selection(QPlainTextEdit* memo) {
    const QTextCursor cursor = memo->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

class TextSearch : public ::testing::Test {
protected:
    void SetUp() override {
        owner_.resize(400, 300);
        memo_ = new QPlainTextEdit(&owner_);
        memo_->setGeometry(10, 20, 300, 200);
        owner_.show();
    }
    // Runs before the members are destroyed, so the box is gone while the owner and memo it refers
    // to still exist.
    void TearDown() override {
        CloseTextSearch();
        Settle();
    }
    void SetCaret(int position) {
        QTextCursor cursor = memo_->textCursor();
        cursor.setPosition(position);
        memo_->setTextCursor(cursor);
    }
    QWidget owner_;
    // Owned by owner_ through Qt's parent link, so it is not deleted here.
    QPlainTextEdit* memo_;
};

TEST_F(TextSearch, FindsIgnoringCaseWrapsOnceAndEnterSearches) {
    memo_->setPlainText("xABCx");
    SetCaret(0);
    ASSERT_EQ(ShowTextSearch(&owner_, memo_), 1);
    TFormTextSearch* search = OpenTextSearch();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->pos(), memo_->mapToGlobal(memo_->pos()));
    search->EditTextSearch->setText("abc");
    QTest::keyClick(search->EditTextSearch, Qt::Key_Return);
    EXPECT_EQ(Selection(memo_), std::make_pair(1, 3));
    // The only match lies before the caret: the search wraps to it.
    SetCaret(4);
    // From position 4 only the final "x" is left, so the match at 1 can only be found by starting
    // again from the top.
    search->TntSpeedButtonSearchNextClick();
    EXPECT_EQ(Selection(memo_), std::make_pair(1, 3));
    // No match: the selection stays.
    search->EditTextSearch->setText("zz");
    search->TntSpeedButtonSearchNextClick();
    EXPECT_EQ(Selection(memo_), std::make_pair(1, 3));
    // The search begins at index 2, and "xc" at index 3 matches "xC".
    EXPECT_EQ(FindTextNoCase("aXbxc", "xC", 2), 3);
    // The capital accented letter at index 0 is not taken as equal to the small one, so the match
    // is at index 2.
    EXPECT_EQ(FindTextNoCase(QString::fromUtf8("\u00C9t\u00E9"), QString::fromUtf8("\u00E9"), 0), 2);  // ASCII only
}

TEST_F(TextSearch, EscapeClosesAndTheNextBoxOffersTheTextAgain) {
    ShowTextSearch(&owner_, memo_);
    QPointer<TFormTextSearch> search = OpenTextSearch();
    search->EditTextSearch->setText("G01 X");
    QTest::keyClick(search->EditTextSearch, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(search.isNull());
    EXPECT_EQ(OpenTextSearch(), nullptr);
    EXPECT_FALSE(CloseTextSearch());
    ShowTextSearch(&owner_, memo_);
    // The text has to survive outside the box, because the first box was already destroyed.
    EXPECT_EQ(OpenTextSearch()->EditTextSearch->text(), "G01 X");
    EXPECT_EQ(OpenTextSearch()->EditTextSearch->maxLength(), 32);
}

TEST_F(TextSearch, AClickIntoTheMemoClosesTheBoxAndKeepsItsText) {
    ShowTextSearch(&owner_, memo_);
    QPointer<TFormTextSearch> search = OpenTextSearch();
    search->EditTextSearch->setText("typed");
    QTest::mouseClick(memo_->viewport(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(search.isNull());
    EXPECT_EQ(LastSearchText(), "typed");
    // Only one box at a time.
    ShowTextSearch(&owner_, memo_);
    TFormTextSearch* first = OpenTextSearch();
    ShowTextSearch(&owner_, memo_);
    EXPECT_EQ(OpenTextSearch(), first);
}

// Uses its own heap-allocated form, since the fixture's owner is a member and cannot be deleted in
// mid-test. OpenTextSearch() must then return null and not a pointer to the freed box.
TEST(TextSearchOwner, ClosingTheMemosFormWithTheBoxOpenFreesBoth) {
    auto* form = new QWidget;
    auto* memo = new QPlainTextEdit(form);
    memo->setPlainText("G01 X1");
    form->show();
    ShowTextSearch(form, memo);
    ASSERT_NE(OpenTextSearch(), nullptr);
    delete form;  // the memo goes first, then the box it owns
    Settle();
    EXPECT_EQ(OpenTextSearch(), nullptr);
}

TEST(TextViewer, FileIsShownByteByByteWithItsPathAsCaption) {
    mivra::test::TestEnvironment env;
    const auto file = env.root() / "list.txt";
    // Written in binary so that the bytes reach the file unchanged. The two bytes C3 A9 must show
    // as two characters, not as one decoded from UTF-8, and the CR LF pair as a single line break.
    std::ofstream(file, std::ios::binary) << "caf\xC3\xA9\r\nline 2";
    ASSERT_TRUE(ShowNotepadFile(nullptr, file.c_str(), true));
    TFormNotepad* viewer = nullptr;
    // The call above returns no window, so the viewer is picked out by object name. The cast
    // relies on that name being used by this class alone.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FormNotepad" && w->isVisible()) viewer = static_cast<TFormNotepad*>(w);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->Memo->toPlainText(), QString::fromUtf8("caf\u00C3\u00A9\nline 2"));
    EXPECT_EQ(viewer->windowTitle().toStdString(), file.string());
    EXPECT_TRUE(viewer->Memo->isReadOnly());
    EXPECT_EQ(viewer->Memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    QPointer<TFormNotepad> closed = viewer;
    viewer->close();
    Settle();
    // processEvents() does not run a deferred delete that was requested outside an event loop, so
    // it is sent explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());

    // A file that does not exist still gives a working window with an empty memo.
    TFormNotepad missing(nullptr, nullptr, nullptr, false, (env.root() / "missing.txt").c_str());
    EXPECT_TRUE(missing.Memo->toPlainText().isEmpty());
    EXPECT_FALSE(missing.Memo->isReadOnly());
    TFormNotepad text(nullptr, "Info", "a\tb", true, nullptr);
    EXPECT_EQ(text.windowTitle(), "Info");
    EXPECT_EQ(text.Memo->toPlainText(), "a\tb");
}

}  // namespace
