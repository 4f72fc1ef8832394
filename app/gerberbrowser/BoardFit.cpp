/*
 * Compares a board's size, taken from its extents less the preview border, with the desk and words
 * the result as a label. UpdateBoardSize does this for the whole board, LayerSizeText only words
 * one layer's size, and both format through SizeText.
 */
#include "app/gerberbrowser/BoardFit.h"

#include <cmath>
#include <cstdio>


namespace {

// Extents no larger than the border would give zero or less; the tiny value keeps the size
// positive.
double SizeOrTiny(double size) { return size > 0 ? size : 1e-7; }

std::string SizeText(double w, double h, bool millimetres, const char* numberFormat, double step, const char* tail) {
    char text[96];
    if (millimetres) {
        auto mm = [step](double inches) { return std::floor(inches * 25.4 / step + 0.5) * step; };
        char format[48];
        std::snprintf(format, sizeof format, "%s x %s mm%s", numberFormat, numberFormat, tail);
        std::snprintf(text, sizeof text, format, mm(w), mm(h));
    } else {
        char format[48];
        std::snprintf(format, sizeof format, "%s\" x %s\"%s", numberFormat, numberFormat, tail);
        std::snprintf(text, sizeof text, format, w, h);
    }
    return text;
}

}  // namespace

BoardSize UpdateBoardSize(bool hasBoardRole, const LayerBox& box, bool boxValid, const BoardFitInputs& in) {
    BoardSize size;
    if (!hasBoardRole) return size;
    double w = 0, h = 0;
    if (box.valid) {
        w = SizeOrTiny(box.maxX - box.minX - 2 * in.borderInches);
        h = SizeOrTiny(box.maxY - box.minY - 2 * in.borderInches);
    }
    const double deskW = in.deskUsableWidth + in.extendedDeskX;
    const double deskH = in.deskFreeHeight + in.extendedDeskY;
    // The board may lie turned by 90 degrees, and an exact match does not fit. With the default
    // desk of 15.3 by 11.9 inches, 11 by 14 fits only turned.
    const bool fits = boxValid && ((deskW > w && deskH > h) || (deskW > h && deskH > w));
    size.importEnabled = fits;
    size.widthInches = boxValid ? w : 0;
    size.heightInches = boxValid ? h : 0;
    // Two sides of 1e-7 inch add up to less than this limit and take the red label.
    if (fits && std::fabs(w) + std::fabs(h) > 0.00001) {
        size.label = SizeText(w, h, in.millimetres, "%.3f", 0.001, "");
    } else {
        size.red = true;
        size.label = SizeText(std::fabs(size.widthInches), std::fabs(size.heightInches), in.millimetres, "%.3f", 0.001, " ");
    }
    return size;
}

std::string LayerSizeText(const LayerBox& box, double borderInches, bool millimetres) {
    if (!box.valid) return "no gerber data";
    const double w = SizeOrTiny(box.maxX - box.minX - 2 * borderInches);
    const double h = SizeOrTiny(box.maxY - box.minY - 2 * borderInches);
    return millimetres ? SizeText(w, h, true, "%.2f", 0.01, "") : SizeText(w, h, false, "%.3f", 0.001, "");
}
