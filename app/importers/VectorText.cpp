/*
 * Turns UTF-16 text into pen strokes taken from a table of glyph strings. RenderVectorText carries
 * the pen from unit to unit, while Layout decodes each glyph and sends its points in one pass to
 * the canvas, the program text and the shared extents. When a path is given, the program ends with
 * the text and its settings and is written to that file.
 */
#include "app/importers/VectorText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "app/core/FileHandles.h"
#include "app/writers/GcodeNumbers.h"

namespace {

struct GlyphEntry {
    uint16_t unit;
    const char* glyph;
};

// Entries must stay in ascending order of unit, because FindGlyph searches them by halving.
constexpr GlyphEntry kGlyphs[] = {
#include "HersheyGlyphs.inc"
};

// Bounds without strokes: J is -8 and Z is 8 from R, so the pen still advances over a width of 16.
constexpr const char* kEmptyGlyph = "JZ";
// The slant per unit of italic: 1 / 45.
constexpr double kSlantPerItalic = 0.022222222222222223;
constexpr int kPenStartX = 32;
constexpr int kLineStartY = 32;

const GlyphEntry* FindGlyph(uint32_t unit) {
    const GlyphEntry* end = std::end(kGlyphs);
    const GlyphEntry* at =
        std::lower_bound(std::begin(kGlyphs), end, unit, [](const GlyphEntry& e, uint32_t u) { return e.unit < u; });
    return at != end && at->unit == unit ? at : nullptr;
}

// Odd values step one toward zero: 7 becomes 6 and -7 becomes -6.
int EvenTowardZero(int value) {
    return value % 2 == 0 ? value : value > 0 ? value - 1 : value + 1;
}

void AppendPoint(std::string& out, double x, double y) {
    out += 'X';
    AppendFixed(out, x, 4);
    out += 'Y';
    AppendFixed(out, y, 4);
    out += '\n';
}

struct Layout {
    VectorTextCanvas* canvas;
    std::string* out;  // null: nothing written
    double scale;
    VectorTextResult& result;

    void Widen(double x, double y) {
        // The first point sets all four bounds; otherwise the box would stretch to the initial
        // values.
        if (!result.extentsValid) {
            result.minX = result.maxX = x, result.minY = result.maxY = y;
            result.extentsValid = true;
        }
        result.minX = std::min(result.minX, x), result.maxX = std::max(result.maxX, x);
        result.minY = std::min(result.minY, y), result.maxY = std::max(result.maxY, y);
    }

    // Draws the glyph of `unit` with the pen at (penX, lineY); false for a
    // unit without a table entry.  left and right are the glyph's bounds.
    bool DrawGlyph(uint32_t unit, double slant, double widthFactor, int penX, int lineY, int& left, int& right) {
        const char* glyph = HersheyGlyphString(unit);
        if (!glyph) return false;
        // Coordinates are characters counted from 'R', which is 0. The first two are the left and
        // right bounds, the rest are x, y pairs.
        left = glyph[0] - 'R';
        right = glyph[1] - 'R';
        bool lifted = true;
        for (const char* at = glyph + 2; at[0] && at[1]; at += 2) {
            // The pair " R" lifts the pen, so the next point starts a new stroke.
            if (at[0] == ' ' && at[1] == 'R') {
                lifted = true;
                continue;
            }
            const int gx = at[0] - 'R', gy = at[1] - 'R';
            // Glyph y grows downward, so positive italic pushes higher points right: italic 18
            // gives slant 0.4, and gy -10 adds 4 to gx before the width factor.
            const double x = (penX - left) + widthFactor * (slant == 0 ? gx : gx - slant * gy);
            const double y = gy + lineY;
            // Only the canvas gets whole units; the extents and the program keep the fractions.
            const int tx = static_cast<int>(std::trunc(x)), ty = static_cast<int>(std::trunc(y));
            if (lifted) {
                if (canvas) canvas->MoveTo(tx, ty);
                Widen(x, y);
                if (out) *out += "U\n";
            }
            if (canvas) canvas->LineTo(tx, ty);
            Widen(x, y);
            // Inches, with y negated because lines run downward here. At font size 10 the scale is
            // 51.4136, so 32 units come to 0.1645.
            if (out) AppendPoint(*out, scale * x / 10000, -scale * y / 10000);
            lifted = false;
        }
        return true;
    }
};

void AppendSetting(std::string& out, const char* key, int32_t value) {
    out += key;
    out += std::to_string(value);
    out += '\n';
}

}  // namespace

// A unit below the limit but absent from the table gets the empty glyph; null means out of range.
// HersheyHasGlyph tells a real entry from a gap.
const char* HersheyGlyphString(uint32_t unit) {
    if (unit >= kHersheyGlyphCount) return nullptr;
    const GlyphEntry* entry = FindGlyph(unit);
    return entry ? entry->glyph : kEmptyGlyph;
}

bool HersheyHasGlyph(uint32_t unit) {
    return FindGlyph(unit) != nullptr;
}

int HersheyGlyphUnitCount() {
    return static_cast<int>(std::size(kGlyphs));
}

VectorTextSettings EvenVectorTextSettings(VectorTextSettings settings) {
    settings.italic = EvenTowardZero(settings.italic);
    settings.width = EvenTowardZero(settings.width);
    settings.lineSpacing = EvenTowardZero(settings.lineSpacing);
    return settings;
}

double ClampedFontSize(double size) {
    // The negated test also sends NaN to 1.
    if (!(size > 1)) return 1.0;
    return size >= 1000 ? 1000.0 : size;
}

double VectorTextScale(double fontSize) {
    return fontSize * 0.1 * 28 * 1.8362;
}

bool RenderVectorText(const std::u16string& text, const VectorTextSettings& settings, VectorTextCanvas* canvas,
                      const char* path, VectorTextResult* result) {
    VectorTextResult local;
    VectorTextResult& r = result ? *result : local;
    // Cleared before the empty check, so a reused result never keeps values of an earlier text.
    r = VectorTextResult{};
    if (text.empty()) return false;
    const double slant = settings.italic * kSlantPerItalic;
    const double widthFactor = 0.77 * settings.width / 100;
    const double extraAdvance = settings.spacing * 32 / 100.0;
    r.scale = VectorTextScale(settings.fontSize);
    std::string program;
    Layout layout{canvas, path ? &program : nullptr, r.scale, r};
    if (path) program = "MI\nTI\n";

    int penX = kPenStartX, lineY = kLineStartY;
    for (char16_t unit : text) {
        // Line feeds are skipped because the carriage return alone starts a new line.
        if (unit == 10) continue;
        int left = 0, right = 0;
        // Truncation keeps penX whole: a 16-wide glyph at width 100 and spacing 0 advances 12,
        // from 12.32.
        if (layout.DrawGlyph(unit, slant, widthFactor, penX, lineY, left, right))
            penX += static_cast<int>(std::trunc((right - left + extraAdvance) * widthFactor));
        else
            penX += 16;
        // With lineSpacing 50 the step is 48, taking lineY from 32 to 80.
        if (unit == 13) {
            penX = kPenStartX;
            lineY = static_cast<int>(std::trunc(lineY + 32 * (1 + settings.lineSpacing / 100.0)));
        }
    }
    if (r.extentsValid) {
        r.widthIn = (r.maxX - r.minX) * r.scale / 10000;
        r.heightIn = (r.maxY - r.minY) * r.scale / 10000;
    }
    // Set before the file is written, so false with laidOut true means the write failed.
    r.laidOut = true;
    if (!path) return true;

    program += "#Text=";
    char hex[8];
    // Four hex digits per unit keep line breaks and non-ASCII units on one line: 'A' becomes 0041.
    for (char16_t unit : text) {
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(unit));
        program += hex;
    }  // (hex digits need no locale)
    program += '\n';
    AppendSetting(program, "#VFIS.i=", settings.italic);
    AppendSetting(program, "#VFIS.w=", settings.width);
    AppendSetting(program, "#VFIS.s=", settings.spacing);
    AppendSetting(program, "#VFIS.ls=", settings.lineSpacing);
    program += "#VFIS.fs=";
    AppendFixed(program, settings.fontSize, 6);
    program += "\n\n";
    return WriteWholeFile(path, program.data(), static_cast<int>(program.size()));
}

// Each line feed becomes CR LF and typed carriage returns are dropped, so CR LF input is not
// doubled.
std::u16string VectorTextFromTyped(const std::u16string& typed) {
    std::u16string stored;
    for (char16_t unit : typed) {
        if (unit == u'\n') stored += u'\r';
        if (unit != u'\r') stored += unit;
    }
    return stored;
}

// CR and CR LF both become one line feed; a lone line feed passes through.
std::u16string VectorTextToTyped(const std::u16string& stored) {
    std::u16string typed;
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == u'\r') {
            typed += u'\n';
            if (i + 1 < stored.size() && stored[i + 1] == u'\n') ++i;
        } else {
            typed += stored[i];
        }
    }
    return typed;
}
