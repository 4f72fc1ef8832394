/*
 * Hands an image to Qt's clipboard, which needs a running GUI application; without one it returns
 * false.
 */
#include "app/core/qt/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

bool CopyBitmapToClipboard(QWidget*, const QImage& bitmap) {
    if (bitmap.isNull() || !qGuiApp) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setImage(bitmap);
    return true;
}
