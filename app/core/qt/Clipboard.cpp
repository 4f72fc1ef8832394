#include "app/core/qt/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "app/core/UnicodeNames.h"

bool CopyTextToClipboard(QWidget*, const char* text) {
    if (!text || !qGuiApp) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(QString::fromStdString(Utf8FromAnsi(text)));
    return true;
}

bool CopyBitmapToClipboard(QWidget*, const QImage& bitmap) {
    if (bitmap.isNull() || !qGuiApp) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setImage(bitmap);
    return true;
}
