#pragma once
// The find box: a one-line search that looks forward from the caret in a
// memo of another form, ignoring ASCII letter case, wrapping once to the
// start.  At most one is open; it closes on Escape, when it loses the focus,
// when the memo is clicked, or by CloseTextSearch; its text (at most 32
// characters) is offered again by the next one.  A found match becomes the
// memo's selection (its cursor-position signal tells the memo's owner).
// GUI thread only.

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPlainTextEdit;
class QToolButton;

class TFormTextSearch : public QDialog {
public:
    TFormTextSearch(QWidget* owner, QPlainTextEdit* memo);
    ~TFormTextSearch() override;

    QLineEdit* EditTextSearch;
    QToolButton* TntSpeedButtonSearchNext;

    void TntSpeedButtonSearchNextClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QPlainTextEdit> memo_;
    QPointer<QWidget> memoViewport_;  // compared only: the memo may be half destroyed
    bool closing_ = false;
};

// Opens the find box on the memo unless one is open; shows it.  1.
int ShowTextSearch(QWidget* owner, QPlainTextEdit* memo);
// False when none is open.
bool CloseTextSearch();
TFormTextSearch* OpenTextSearch();
// The text the next find box offers.
QString LastSearchText();

// The first match of the pattern at or after `from`, ASCII letter case
// ignored; -1 when none.
int FindTextNoCase(const QString& text, const QString& pattern, int from);
