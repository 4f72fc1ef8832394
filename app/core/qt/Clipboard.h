#pragma once
// Putting pictures on the clipboard.

class QImage;
class QWidget;

// The picture replaces the clipboard's contents; false for a null picture.
bool CopyBitmapToClipboard(QWidget* owner, const QImage& bitmap);
