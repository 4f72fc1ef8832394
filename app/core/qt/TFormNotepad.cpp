/*
 * Builds the text viewer and offers two ways to open it, on a file or on a text in memory. Both
 * create the form, whose constructor fills the memo, picks the caption, sets the read-only state
 * and centres the window on its owner. The show functions keep no pointer to the form, because it
 * deletes itself once closed.
 */
#include "app/core/qt/TFormNotepad.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cstring>

#include "app/core/FileHandles.h"
#include "app/core/TrackedHeap.h"
#include "app/core/qt/AnsiText.h"
#include "app/core/qt/ComponentKinds.h"
#include "app/core/qt/FormLookHook.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/WaitCursor.h"

TFormNotepad::TFormNotepad(QWidget* owner, const char* caption, const char* text, bool readOnly, const char* filePath)
    : QDialog(owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    setObjectName("FormNotepad");
    SetComponentKind(this, "TFormNotepad");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Notepad");
    resize(506, 478);
    QFont font("Tahoma");
    font.setPixelSize(11);
    setFont(font);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    SetComponentKind(Memo, "TMemo");
    Memo->setFrameShape(QFrame::NoFrame);
    QFont memoFont("Courier New");
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setPixelSize(11);
    Memo->setFont(memoFont);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo);
    TranslateFormIfNeeded(this, false);
    ApplyInstalledFormLook(this);

    BeginWaitCursor();
    if (filePath) {
        char* block = nullptr;
        int size = 0;
        // The view carries the size read, so it does not depend on a terminating zero; the block
        // is this function's to free after the conversion.
        if (ReadWholeFile(filePath, &block, &size)) {
            Memo->setPlainText(AnsiBytesToQString(std::string_view(block, static_cast<size_t>(size))));
            TrackedFree(&block);
        }
        setWindowTitle(QString::fromUtf8(filePath));
    } else if (text) {
        Memo->setPlainText(AnsiBytesToQString(text));
    }
    // Runs after the file branch, so a caption given along with a path replaces the path in the
    // title.
    if (caption) setWindowTitle(AnsiBytesToQString(caption));
    Memo->setReadOnly(readOnly);
    EndWaitCursor();
    // rect().center() is the form's own half size: at 506 x 478 it is (252, 238), so an owner
    // centred at (800, 500) puts the form at (548, 262).
    if (owner) move(owner->frameGeometry().center() - rect().center());
}

bool ShowNotepadFile(QWidget* owner, const char* path, bool readOnly) {
    auto* form = new TFormNotepad(owner, nullptr, nullptr, readOnly, path);
    BeginWaitCursor();
    form->show();
    EndWaitCursor();
    return true;
}

void ShowNotepadText(QWidget* owner, const char* text, const char* caption, bool readOnly, bool modal) {
    auto* form = new TFormNotepad(owner, caption, text, readOnly, nullptr);
    if (modal) {
        // exec() deletes a delete-on-close dialog before it returns, so the form must not be
        // touched afterwards.
        form->exec();
        return;
    }
    BeginWaitCursor();
    form->show();
    EndWaitCursor();
}
