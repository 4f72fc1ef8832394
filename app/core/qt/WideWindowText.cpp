/*
 * Measures UTF-16 text in a font and copies a window's title into a block the caller owns.
 */
#include "app/core/qt/WideWindowText.h"

#include <QFontMetrics>
#include <QWidget>
#include <cstring>

#include "app/core/TrackedHeap.h"
#include "app/core/WideText.h"

int MeasureWideText(const QFont& font, const char16_t* text, int* height, int* width) {
    int h = 0, w = 0;
    if (text && *text) {
        QFontMetrics metrics(font);
        // TextSingleLine treats line breaks as spaces, so the height is one line's.
        QSize extent = metrics.size(Qt::TextSingleLine, QString::fromUtf16(text, WideTextLength(text)));
        h = extent.height();
        w = extent.width();
    }
    if (height) *height = h;
    if (width) *width = w;
    return w;
}

bool GetWindowTextWide(QWidget* window, char16_t** text, int* length) {
    if (!window || !text) return false;
    QString title = window->windowTitle();
    if (title.isEmpty()) return false;
    int count = static_cast<int>(title.size());
    // Two bytes a unit: a 5-unit title takes 44 bytes, 10 of text and 34 of zeros that terminate
    // it. On failure neither output is written.
    auto* block = static_cast<char16_t*>(TrackedAlloc((count + 17) * 2));
    if (!block) return false;
    std::memset(block, 0, static_cast<size_t>(count + 17) * 2);
    std::memcpy(block, title.utf16(), static_cast<size_t>(count) * 2);
    *text = block;
    if (length) *length = count;
    return true;
}
