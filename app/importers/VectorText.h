#pragma once
// Vector text: typed text laid out in Hershey stroke glyphs and written as a
// vector program (".PNC", inches, Y up) with the text and its settings in
// the closing "#" lines, so that the program reader gives both back.  The
// layout is widget-free: the editor's preview draws through a canvas, the
// developer tool writes without one.

#include <cstdint>
#include <string>

#include "app/geometry/PncProgram.h"

// Glyph strings in the encoding of the Hershey font files: every character
// is its code minus 82, the first two are the left and right bounds, then
// x, y pairs (y downward), " R" lifting the pen.
constexpr uint32_t kHersheyGlyphCount = 64260;
// The glyph of a code unit: the empty glyph "JZ" for a unit without one,
// null from kHersheyGlyphCount on.
const char* HersheyGlyphString(uint32_t unit);
// True for the code units that carry a glyph of their own.
bool HersheyHasGlyph(uint32_t unit);
// The number of code units with a glyph of their own.
int HersheyGlyphUnitCount();

// Settings handed to the editor: italic, width and line spacing made even by
// moving odd values one step toward zero.
VectorTextSettings EvenVectorTextSettings(VectorTextSettings settings);
// A typed font size: 1 or less is 1.0, 1000 or more is 1000.0.
double ClampedFontSize(double size);
// Inches per 10,000 font units (one font unit is c / 10000 inch).
double VectorTextScale(double fontSize);

// The canvas of the preview, in font units truncated to whole numbers.
class VectorTextCanvas {
public:
    virtual ~VectorTextCanvas() = default;
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
};

struct VectorTextResult {
    bool laidOut = false;
    bool extentsValid = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;  // font units
    double scale = 0;                               // VectorTextScale of the font size
    double widthIn = 0, heightIn = 0;
};

// Lays the text out (a line feed skipped, a carriage return starting the
// next line) and draws it on the canvas when one is given.  With a path, the
// program is written there (whole, replacing the file in one step).  False
// for an empty text; with a path, false when the file was not written.
bool RenderVectorText(const std::u16string& text, const VectorTextSettings& settings, VectorTextCanvas* canvas,
                      const char* path, VectorTextResult* result);

// Text typed with line feeds as the file keeps it: every line feed preceded
// by a carriage return; and back.
std::u16string VectorTextFromTyped(const std::u16string& typed);
std::u16string VectorTextToTyped(const std::u16string& stored);
