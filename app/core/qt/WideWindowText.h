#pragma once
// UTF-16 texts of windows and their size on screen.

class QFont;
class QWidget;

// The extent of the text in the font; 0 and 0 for a null or empty text.
int MeasureWideText(const QFont& font, const char16_t* text, int* height, int* width);

// The window's title in a new zeroed tracked block of (length + 17) x 2
// bytes; false when there is no window or its text is empty.  The caller
// frees the block.
bool GetWindowTextWide(QWidget* window, char16_t** text, int* length);
