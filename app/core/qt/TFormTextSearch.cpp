/*
 * Runs a small find box over another form's memo. The button and the Return key both lead to one
 * search step, which starts at the end of the memo's selection and selects the match, so the next
 * step goes on from there. The pointer to the open box and the last text are shared by the free
 * functions and the form: closing stores the text, the next box starts with it. Closing can be set
 * off by several events, and closing_ keeps them from starting it twice.
 */
#include "app/core/qt/TFormTextSearch.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QToolButton>

#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/FormLookHook.h"
#include "app/core/qt/LanguageTables.h"

namespace {

constexpr int kMaxSearchText = 32;
constexpr int kMaxPattern = 127;

// Becomes null by itself when the box is destroyed, so the functions below can test it at any
// time.
QPointer<TFormTextSearch> openSearch;
QString lastSearchText;

// Folds A to Z only, by adding 32 ('A' 65 becomes 'a' 97); accented letters must match exactly.
char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

}  // namespace

// Positions are UTF-16 units. In "Foo foo", the pattern "FOO" is found at 0 from 0, at 4 from 1,
// and not at all from 5, because the bound start + m <= n ends the loop before a read past the
// text. An empty pattern or a negative start gives -1.
int FindTextNoCase(const QString& text, const QString& pattern, int from) {
    const int n = static_cast<int>(text.size()), m = static_cast<int>(pattern.size());
    if (m == 0 || from < 0) return -1;
    for (int start = from; start + m <= n; ++start) {
        int k = 0;
        while (k < m && FoldAscii(text[start + k].unicode()) == FoldAscii(pattern[k].unicode())) ++k;
        if (k == m) return start;
    }
    return -1;
}

TFormTextSearch::TFormTextSearch(QWidget* owner, QPlainTextEdit* memo)
    : QDialog(owner, Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      memo_(memo) {
    setObjectName("FormTextSearch");
    SetComponentKind(this, "TFormTextSearch");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Text Search");
    setFixedSize(147, 31);
    EditTextSearch = new QLineEdit(this);
    EditTextSearch->setObjectName("EditTextSearch");
    SetComponentKind(EditTextSearch, "TEdit");
    EditTextSearch->setGeometry(0, 4, 111, 21);
    QFont bold = EditTextSearch->font();
    bold.setBold(true);
    EditTextSearch->setFont(bold);
    TntSpeedButtonSearchNext = new QToolButton(this);
    TntSpeedButtonSearchNext->setObjectName("TntSpeedButtonSearchNext");
    SetComponentKind(TntSpeedButtonSearchNext, "TTntSpeedButton");
    TntSpeedButtonSearchNext->setGeometry(116, 4, 28, 24);
    TntSpeedButtonSearchNext->setText(QString::fromUtf8("\u25B6"));
    connect(TntSpeedButtonSearchNext, &QToolButton::clicked, this, &TFormTextSearch::TntSpeedButtonSearchNextClick);
    EditTextSearch->installEventFilter(this);
    if (memo_) {
        memoViewport_ = memo_->viewport();
        // Lets this form see clicks in the memo. They arrive at the viewport, not at the text edit
        // itself.
        memoViewport_->installEventFilter(this);
    }
    TranslateFormIfNeeded(this, false);
    ApplyInstalledFormLook(this);
    EditTextSearch->setText(lastSearchText);
    EditTextSearch->setMaxLength(kMaxSearchText);
}

TFormTextSearch::~TFormTextSearch() {
    // Set here too, since a box destroyed along with its owner may never get a close event.
    closing_ = true;
    if (memoViewport_) memoViewport_->removeEventFilter(this);
    if (openSearch == this) openSearch = nullptr;
}

void TFormTextSearch::showEvent(QShowEvent* event) {
    if (memo_) move(memo_->mapToGlobal(memo_->pos()));
    QDialog::showEvent(event);
}

void TFormTextSearch::TntSpeedButtonSearchNextClick() {
    const QString pattern = EditTextSearch->text().left(kMaxPattern);
    if (pattern.isEmpty() || !memo_) return;
    QTextCursor cursor = memo_->textCursor();
    // The selection's start plus its length is its end, so a match just selected is skipped. With
    // "foo" in "Foo foo": the first click selects 0..3, the second starts at 3 and selects 4..7,
    // the third starts at 7, finds nothing and wraps to 0.
    const int start = std::max(cursor.selectionStart(), 0) + static_cast<int>(cursor.selectedText().size());
    const QString text = memo_->toPlainText();
    int found = FindTextNoCase(text, pattern, start);
    if (found < 0 && start > 0) found = FindTextNoCase(text, pattern, 0);
    if (found < 0) return;
    cursor.setPosition(found);
    // The anchor stays at the match's start and the caret goes to its end.
    cursor.setPosition(found + static_cast<int>(pattern.size()), QTextCursor::KeepAnchor);
    memo_->setTextCursor(cursor);
}

bool TFormTextSearch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditTextSearch && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TntSpeedButtonSearchNextClick();
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    // The click is not swallowed: it still reaches the memo and places the caret. Deletion after
    // close() is deferred, so the form is still valid on the next line.
    if (watched == memoViewport_ && event->type() == QEvent::MouseButtonPress && !closing_) close();
    return QDialog::eventFilter(watched, event);
}

bool TFormTextSearch::event(QEvent* event) {
    // Hiding the window can itself deactivate it; closing_ stops that from calling close() again.
    if (event->type() == QEvent::WindowDeactivate && !closing_) close();
    return QDialog::event(event);
}

void TFormTextSearch::closeEvent(QCloseEvent* event) {
    lastSearchText = EditTextSearch->text().left(kMaxSearchText);
    closing_ = true;
    QDialog::closeEvent(event);
}

int ShowTextSearch(QWidget* owner, QPlainTextEdit* memo) {
    // A box already open stays on the memo it was made for; the arguments are then unused.
    if (!openSearch) openSearch = new TFormTextSearch(owner, memo);
    openSearch->show();
    openSearch->raise();
    openSearch->activateWindow();
    return 1;
}

bool CloseTextSearch() {
    if (!openSearch) return false;
    openSearch->close();
    return true;
}

TFormTextSearch* OpenTextSearch() {
    return openSearch;
}

QString LastSearchText() {
    return lastSearchText;
}
