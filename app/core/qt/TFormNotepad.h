#pragma once
// The text viewer: a text or a text file in a plain 8-bit memo (each byte
// one character of the ANSI code page), modal or modeless, freed when
// closed.  A file that cannot be read gives an empty viewer with the path as
// its caption.  GUI thread only.

#include <QDialog>

class QPlainTextEdit;

class TFormNotepad : public QDialog {
public:
    // text: 8-bit; caption: ANSI or null; filePath: UTF-8 or null (read
    // whole, the path becomes the caption).
    TFormNotepad(QWidget* owner, const char* caption, const char* text, bool readOnly, const char* filePath);

    QPlainTextEdit* Memo;
};

// A modeless viewer on the file; false when the form could not be made.
bool ShowNotepadFile(QWidget* owner, const char* path, bool readOnly);
// A viewer on the text, modal (shown, then closed) or modeless.
void ShowNotepadText(QWidget* owner, const char* text, const char* caption, bool readOnly, bool modal);
