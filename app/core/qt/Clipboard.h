#pragma once
// Putting text and pictures on the clipboard.

class QImage;
class QWidget;

// The text (ANSI code page) replaces the clipboard's contents; false when
// there is no clipboard or the text is null.
bool CopyTextToClipboard(QWidget* owner, const char* text);

// The picture replaces the clipboard's contents; false for a null picture.
bool CopyBitmapToClipboard(QWidget* owner, const QImage& bitmap);
