// TEXT features drawn in the job's standard font: each stroke of a glyph
// becomes a line (or a flash, for a stroke of no length) with a round
// aperture of the stroke's width, scaled so that a capital spans the text's
// Y size including its stroke.

#include "app/odbpp/OdbText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <numbers>
#include <string>

#include "app/core/AsciiText.h"
#include "app/core/Tarray.h"
#include "app/odbpp/TODBpp.h"

namespace {

// Includes the terminator, so an expanded text may have up to 4095 characters.
constexpr int kTextSize = 4096;
constexpr int kFontNameSize = 63;
constexpr double kDefaultStrokeWidth = 0.012;  // inch
constexpr int kApertureCacheSize = 16;
// Tried in this order for the glyph that sets the capital height in RenderText.
const char* const kReferenceGlyphs = "MWABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const char* const kWeekDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Variable names in the order they are tried.
enum Variable {
    kDateMMDDYYYY,
    kDateDDMMYYYY,
    kDateMMDDYY,
    kDateDDMMYY,
    kWeekDay,
    kXmm,
    kYmm,
    kYYYY,
    kTime,
    kLayer,
    kStep,
    kJob,
    kDD,
    kMM,
    kYY,
    kWW,
    kX,
    kY,
};
// Indexed by Variable, so both lists must keep the same order and length.
const char* const kVariableNames[] = {
    "DATE-MMDDYYYY", "DATE-DDMMYYYY", "DATE-MMDDYY", "DATE-DDMMYY", "WEEK-DAY", "X_MM", "Y_MM", "YYYY", "TIME",
    "LAYER",         "STEP",          "JOB",         "DD",          "MM",       "YY",   "WW",   "X",    "Y"};

// The coordinate as "%.6f" with a point; false when it is not a number or
// lies beyond 1e12.
bool CoordinateText(double value, std::string& text) {
    if (!std::isfinite(value) || value < -1e12 || value > 1e12) return false;
    // A tiny negative value would otherwise print as "-0.000000".
    if (std::fabs(value) < 5e-7) value = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    // snprintf uses the decimal separator of the current locale, which may be a comma.
    for (char* c = buffer; *c; ++c)
        if (*c == ',') *c = '.';
    text = buffer;
    return true;
}

// Formats that use fewer than three numbers ignore the rest, so callers pass 0 for them.
std::string Formatted(const char* format, unsigned a, unsigned b, unsigned c) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// The value of a variable; empty when it has none (flags set).
std::string VariableValue(int variable, const char* job, const char* step, const char* layer, const std::tm& t,
                          double xInch, double yInch, unsigned& flags) {
    const unsigned day = static_cast<unsigned>(t.tm_mday), month = static_cast<unsigned>(t.tm_mon + 1),
                   year = static_cast<unsigned>(t.tm_year + 1900);
    std::string value;
    // A missing name sets the flag and comes back empty, which makes ExpandTextVariables keep the
    // variable as typed.
    auto context = [&](const char* name) {
        if (!name || !*name) flags |= kTextMissingContext;
        return std::string(name ? name : "");
    };
    auto coordinate = [&](double v) {
        if (!CoordinateText(v, value)) {
            flags |= kTextInvalidCoordinate;
            value.clear();
        }
        return value;
    };
    switch (variable) {
        case kDateMMDDYYYY:
            return Formatted("%02u/%02u/%04u", month, day, year);
        case kDateDDMMYYYY:
            return Formatted("%02u/%02u/%04u", day, month, year);
        case kDateMMDDYY:
            return Formatted("%02u/%02u/%02u", month, day, year % 100);
        case kDateDDMMYY:
            return Formatted("%02u/%02u/%02u", day, month, year % 100);
        case kWeekDay:
            // The weekday is taken from the caller's tm as it stands, not worked out from the
            // date.
            return t.tm_wday >= 0 && t.tm_wday <= 6 ? kWeekDays[t.tm_wday] : "?";
        case kXmm:
            return coordinate(xInch * 25.4);
        case kYmm:
            return coordinate(yInch * 25.4);
        case kYYYY:
            return Formatted("%04u", year, 0, 0);
        case kTime:
            return Formatted("%02u:%02u:%02u", static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min),
                             static_cast<unsigned>(t.tm_sec));
        case kLayer:
            return context(layer);
        case kStep:
            return context(step);
        case kJob:
            return context(job);
        case kDD:
            return Formatted("%02u", day, 0, 0);
        case kMM:
            return Formatted("%02u", month, 0, 0);
        case kYY:
            return Formatted("%02u", year % 100, 0, 0);
        case kWW: {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%02i", IsoWeekNumber(t));
            return buffer;
        }
        case kX:
            return coordinate(xInch);
        case kY:
            return coordinate(yInch);
        default:
            return {};
    }
}

// `month` counts from 0 and must lie in 0 to 11. The leap day counts from March on: 59 + 1 = 60
// days before March 2024.
int DaysBeforeMonth(int month, int year) {
    static const int kDays[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return kDays[month] + (month > 1 && IsLeapYear(year) ? 1 : 0);
}

// Weekday of 1 January (0 Sunday) by Zeller's congruence.
int FirstWeekday(int year) {
    // For 2024, y is 2023 and the sum is 1 + 15 + 92 + 138 = 246, which leaves 1, a Monday. Adding
    // 7 before the last remainder keeps the result in 0 to 6 when y is negative.
    const int y = year - 1;
    return ((1 + 5 * (y % 4) + 4 * (y % 100) + 6 * (y % 400)) % 7 + 7) % 7;
}

// An ISO year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year, as 2020
// did.
bool HasWeek53(int year) {
    const int first = FirstWeekday(year);
    return first == 4 || (first == 3 && IsLeapYear(year));
}

}  // namespace

// Decides where a variable name ends: "$$DD-" holds DD, but "$$DDX" does not. The terminator fails
// the test, so a name may end the text.
bool IsIdentifierChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Uses only year, month and day of the date; the weekday is computed, so tm_wday need not be set.
// The month is clamped to stay inside the table of DaysBeforeMonth.
int IsoWeekNumber(const std::tm& date) {
    const int year = date.tm_year + 1900;
    const int month = date.tm_mon < 0 ? 0 : date.tm_mon > 11 ? 11 : date.tm_mon;
    const int ordinal = DaysBeforeMonth(month, year) + date.tm_mday;
    const int weekday = (FirstWeekday(year) + ordinal - 1) % 7;
    const int isoWeekday = weekday == 0 ? 7 : weekday;
    // Sunday counts as 7 here. For 1 January 2021, a Friday, this is (1 - 5 + 10) / 7 = 0, so the
    // day belongs to the last week of 2020, week 53.
    const int week = (ordinal - isoWeekday + 10) / 7;
    // Late December can already belong to week 1 of the next year: 30 December 2024 is day 365 and
    // a Monday, giving (365 - 1 + 10) / 7 = 53, but 2024 has only 52 weeks.
    if (week == 53 && !HasWeek53(year)) return 1;
    if (week < 1) return HasWeek53(year - 1) ? 53 : 52;
    return week;
}

// Positive angles turn clockwise: (1, 0) at 90 degrees becomes (0, -1). The mirror negates x after
// the rotation, so swapping the two steps would change the result.
void RotateMirrorPoint(double x, double y, double angle, bool mirror, double& outX, double& outY) {
    const double a = angle * std::numbers::pi / 180;
    outX = x * std::cos(a) + y * std::sin(a);
    outY = y * std::cos(a) - x * std::sin(a);
    if (mirror) outX = -outX;
}

// Copies plain text and replaces each known "$$NAME", matching names with their case. Unknown
// variables and those without a value stay in the output as typed and are reported in `flags`, not
// by the result. False means that there is no buffer or the text does not fit; where there is a
// buffer, it is then left empty rather than cut short.
bool ExpandTextVariables(const char* text, char* output, size_t size, const char* jobName, const char* stepName,
                         const char* layerName, const std::tm& time, double xInch, double yInch, unsigned& flags) {
    flags = 0;
    if (!output || size == 0) return false;
    output[0] = '\0';
    if (!text) return true;
    size_t length = 0;
    auto append = [&](const char* piece, size_t count) {
        // `>=` keeps one byte for the terminator. `length` stays below `size`, so the subtraction
        // cannot wrap.
        if (count >= size - length) return false;
        std::memcpy(output + length, piece, count);
        length += count;
        output[length] = '\0';
        return true;
    };
    const size_t textLength = std::strlen(text);
    size_t i = 0;
    while (i < textLength) {
        if (text[i] == '$' && text[i + 1] == '$') {
            const char* name = text + i + 2;
            int found = -1;
            size_t nameLength = 0;
            for (int v = 0; v < static_cast<int>(std::size(kVariableNames)); ++v) {
                const size_t n = std::strlen(kVariableNames[v]);
                if (std::strncmp(name, kVariableNames[v], n) == 0 &&
                    !IsIdentifierChar(static_cast<unsigned char>(name[n]))) {
                    found = v;
                    nameLength = n;
                    break;
                }
            }
            if (found < 0) {
                flags |= kTextUnknownVariable;
                // Only the first '$' is copied, and the search resumes at the second. In "$$$DD"
                // the first pair names nothing, but the next one is a valid "$$DD", so the day
                // follows a single '$'.
                if (!append(text + i, 1)) break;
                ++i;
                continue;
            }
            const std::string value = VariableValue(found, jobName, stepName, layerName, time, xInch, yInch, flags);
            // An empty value keeps the variable itself, with its two '$'.
            const bool fits = value.empty() ? append(text + i, nameLength + 2) : append(value.data(), value.size());
            if (!fits) break;
            i += nameLength + 2;
            continue;
        }
        // Starting one past i takes at least one character, so the loop moves on even at a lone
        // '$'.
        size_t end = i + 1;
        while (end < textLength && !(text[end] == '$' && text[end + 1] == '$')) ++end;
        if (!append(text + i, end - i)) break;
        i = end;
    }
    // i advances only after a successful append, so stopping short of the end means that a piece
    // did not fit.
    if (i < textLength) {
        output[0] = '\0';
        return false;
    }
    return true;
}

void FontBox::Add(double x, double y) {
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
}

void FontBox::Add(const FontBox& other) {
    // The corners of an empty box are not real points and must not widen this one.
    if (other.Empty()) return;
    Add(other.minX, other.minY);
    Add(other.maxX, other.maxY);
}

// Destroys and rebuilds the font in place, returning it to its initial state with the marks that
// LoadStandardFont checks. Without this, a font once loaded or once failed is not read again.
void TODBpp::ClearFont() {
    font.~StandardFont();
    new (&font) StandardFont();
}

// Codes 0 to 3 are quarter turns and 4 to 7 the same turns mirrored, so 5 is 90 degrees mirrored.
// For 8 and 9 the angle is the next token of the record, so this must run directly after the code
// is read.
bool TODBpp::DecodeOrientation(int code, double& rotation, bool& mirror) {
    rotation = 0;
    mirror = false;
    if (code >= 0 && code <= 7) {
        rotation = (code % 4) * 90.0;
        mirror = code >= 4;
        return true;
    }
    if (code == 8 || code == 9) {
        mirror = code == 9;
        return Need(NextDouble(rotation), "angle");
    }
    return Need(false, "orientation (0 to 9)");
}

bool TODBpp::ReadPolarityAndOrientation(bool& positive, double& rotation, bool& mirror) {
    if (!Need(NextToken(), "polarity")) return false;
    // Whatever does not start with P counts as negative.
    positive = token[0] == 'P' || token[0] == 'p';
    int code = 0;
    return Need(NextInt(code), "orientation") && DecodeOrientation(code, rotation, mirror);
}

// Reads the font on first use. A failure is remembered in `attempted`, so later texts fail at once
// without reading the file or printing the cause again.
bool TODBpp::LoadStandardFont() {
    if (font.loaded) return true;
    if (font.attempted) return false;
    font.attempted = true;
    if (standardFontPath.empty()) {
        DiagPrintf("ODB++ standard font path is not available; TEXT feature skipped\r\n");
        return false;
    }
    std::string text;
    if (!ReadOdbTextFile(standardFontPath, text)) {
        DiagPrintf("cannot load ODB++ standard font '%s'; TEXT feature skipped\r\n", standardFontPath.c_str());
        return false;
    }
    OdbLines lines;
    try {
        lines = SplitOdbLines(text);
    } catch (const std::bad_alloc&) {
        DiagPrintf("out of memory while loading ODB++ standard font\r\n");
        return false;
    }
    FontGlyph* glyph = nullptr;
    int number = 0;
    for (std::string_view raw : lines) {
        ++number;
        if (raw.size() > kOdbLineMaxLength) raw = raw.substr(0, kOdbLineMaxLength);
        const std::string_view view = SkipBlanks(raw);
        // sscanf needs a terminated string, which a view into the file's text is not.
        const std::string lineText(view);
        double value = 0;
        if (StartsWithNoCase(view, "XSIZE") && std::sscanf(lineText.c_str() + 5, "%lf", &value) == 1) {
            font.xSize = value;
        } else if (StartsWithNoCase(view, "YSIZE") && std::sscanf(lineText.c_str() + 5, "%lf", &value) == 1) {
            font.ySize = value;
        } else if (StartsWithNoCase(view, "OFFSET") && std::sscanf(lineText.c_str() + 6, "%lf", &value) == 1) {
            font.offset = value;
        } else if (StartsWithNoCase(view, "ECHAR")) {
            glyph = nullptr;
        } else if (StartsWithNoCase(view, "CHAR") && view.size() > 4 && (view[4] == ' ' || view[4] == '\t')) {
            const std::string_view rest = SkipBlanks(view.substr(4));
            const unsigned char c = rest.empty() ? 0 : static_cast<unsigned char>(rest[0]);
            // A character outside 1 to 127 gets no glyph, so the LINE records after it are ignored
            // until the next valid CHAR.
            glyph = c == 0 || c >= 128 ? nullptr : &font.glyphs[c];
            if (glyph) {
                // Set before any stroke is read: a glyph without strokes still counts as defined
                // and draws nothing, without a message about a missing glyph.
                glyph->defined = true;
                glyph->box = FontBox{};
            }
        } else if (StartsWithNoCase(view, "LINE") && glyph) {
            FontStroke stroke{};
            // "%*4c" passes over the word LINE and is not counted, so a complete record yields
            // seven values.
            if (std::sscanf(lineText.c_str(), "%*4c %lf %lf %lf %lf %c %c %lf", &stroke.x1, &stroke.y1, &stroke.x2,
                            &stroke.y2, &stroke.polarity, &stroke.shape, &stroke.width) != 7) {
                DiagPrintf("invalid ODB++ standard-font LINE at line %i\r\n", number);
                continue;
            }
            try {
                glyph->strokes.push_back(stroke);
            } catch (const std::bad_alloc&) {
                DiagPrintf("out of memory while loading ODB++ glyph '%c'\r\n", static_cast<char>(glyph - font.glyphs));
                continue;
            }
            // The box holds the ends of the strokes' centre lines without their width; RenderText
            // adds the width itself. It grows only after the stroke was stored, so it describes
            // what will be drawn.
            glyph->box.Add(stroke.x1, stroke.y1);
            glyph->box.Add(stroke.x2, stroke.y2);
            font.box.Add(glyph->box);
        }
    }
    // Written as !(a > 0) so that a NaN from the file is refused as well. `loaded` is set only
    // after this check.
    if (!(font.xSize > 0) || !(font.ySize > 0) || font.box.Empty()) {
        DiagPrintf("invalid ODB++ standard-font header/geometry in '%s'\r\n", standardFontPath.c_str());
        return false;
    }
    font.loaded = true;
    return true;
}

// False means that the record is not a TEXT or lacks a field. A text that is well formed but
// cannot be drawn returns true and is counted as skipped.
bool TODBpp::TextFeature() {
    StartRecord();
    if (!NextToken() || (token[0] != 'T' && token[0] != 't') || token[1] != '\0') return false;
    double x = 0, y = 0;
    if (!Need(NextDouble(x), "x") || !Need(NextDouble(y), "y") || !Need(NextToken(), "font")) return false;
    char fontName[kFontNameSize];
    CopyToField(fontName, token);
    bool positive = true, mirror = false;
    double rotation = 0;
    if (!ReadPolarityAndOrientation(positive, rotation, mirror)) return false;
    double xSize = 0, ySize = 0, widthFactor = 0;
    if (!Need(NextDouble(xSize), "x size") || !Need(NextDouble(ySize), "y size") ||
        !Need(NextDouble(widthFactor), "width factor"))
        return false;
    char text[kTextSize];
    if (!Need(NextQuoted(text, kTextSize), "text")) return false;
    int version = 0;
    // The version is optional; without it the text gets version-0 placement.
    if (!NextInt(version)) version = 0;

    // Tested only after the whole record was read, so a malformed record fails whatever its font.
    if (!EqualsNoCase(fontName, "standard")) {
        DiagPrintf("unsupported ODB++ TEXT font '%s'; feature skipped\r\n", fontName);
        ++counts.skipped;
        return true;
    }
    char expanded[kTextSize];
    unsigned flags = 0;
    // The coordinate variables are given in inches, whatever the file's unit.
    if (!ExpandTextVariables(text, expanded, sizeof expanded, jobName.c_str(), stepName.c_str(), layerName.c_str(),
                             createdTime, x * toInch, y * toInch, flags)) {
        DiagPrintf("ODB++ expanded TEXT exceeds %i bytes; feature skipped\r\n", kTextSize - 1);
        ++counts.skipped;
        return true;
    }
    if (flags)
        DiagPrintf(
            "ODB++ TEXT retains unresolved variables (1=unknown, 2=missing context, 4=invalid coordinate; "
            "flags=%u): '%s'\r\n",
            flags, text);
    // Mind the order of the arguments: y size stands before x size, and y before x. All are
    // doubles, so the compiler would not notice a swap.
    if (!RenderText(mirror, positive, version, expanded, widthFactor, ySize, xSize, rotation, y, x)) {
        DiagPrintf("cannot render ODB++ TEXT feature: %s\r\n", line);
        ++counts.skipped;
    }
    return true;
}

// Works out scale and origin first, then draws stroke by stroke. Sizes and positions are in the
// file's unit, stroke widths in inches, with toInch between them. Nothing is written before the
// checks have passed, so false means that no part of the text was drawn.
bool TODBpp::RenderText(bool mirror, bool positive, int version, const char* text, double widthFactor, double ySize,
                        double xSize, double rotation, double y, double x) {
    // Empty text succeeds without needing a font.
    if (!text || !*text) return true;
    if (!LoadStandardFont()) return false;
    if (!(xSize > 0) || !(ySize > 0)) return false;
    if (!(widthFactor > 0)) widthFactor = 1;
    if (version != 0 && version != 1)
        DiagPrintf("ODB++ TEXT version %i is unknown; rendering with version-1 placement\r\n", version);
    // One character cell of the font, gap included, is scaled to xSize, which is also the step of
    // the pen.
    const double advance = font.xSize + font.offset;
    if (!(advance > 0) || !(toInch > 0)) return false;
    const double sx = xSize / advance;

    const FontGlyph* reference = nullptr;
    for (const char* c = kReferenceGlyphs; *c && !reference; ++c) {
        const FontGlyph& g = font.glyphs[static_cast<unsigned char>(*c)];
        if (g.defined && !g.strokes.empty() && g.box.maxX - g.box.minX > 0 && g.box.maxY - g.box.minY > 0)
            reference = &g;
    }
    // Without a usable reference glyph, the font's own y size stands in for the capital height and
    // the origin takes no correction for a glyph's edge.
    const double h0 = reference ? reference->box.maxY - reference->box.minY : font.ySize;
    double sw = widthFactor * kDefaultStrokeWidth;
    if (reference) {
        sw = 0;
        // The widest stroke of the reference counts, as it reaches furthest beyond the box; a
        // stroke without a width gets the default.
        for (const FontStroke& s : reference->strokes)
            sw = std::fmax(sw, widthFactor * (s.width > 0 ? s.width : kDefaultStrokeWidth));
    }
    const double w = sw / toInch;
    // Otherwise sy would be zero or negative, collapsing the text or turning it upside down.
    if (!(h0 > 0) || !(ySize > w)) {
        DiagPrintf("ODB++ TEXT capital height must exceed its stroke width; feature skipped\r\n");
        return false;
    }
    // The pen adds half its width above and below. With ySize 0.1, w 0.012 and h0 0.2, sy is 0.44:
    // the centre lines span 0.088 and the inked capital 0.1.
    const double sy = (ySize - w) / h0;
    // Puts the outer left and lower edges of the reference glyph, not its centre lines, on the
    // text's origin.
    double ox = w / 2 - sx * (reference ? reference->box.minX : 0);
    double oy = w / 2 - sy * (reference ? reference->box.minY : 0);

    const size_t length = std::strlen(text);
    // Version 0 places the text by its own ink: this pass measures the left and lower edges of the
    // positive strokes, in the same scale and pen steps as the drawing loop below. The two loops
    // must stay in step.
    if (version == 0) {
        double lead = 0, left = 1e300, bottom = 1e300, pen = 0;
        bool leading = true;
        for (size_t i = 0; i < length; ++i, pen += xSize) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == ' ') {
                if (leading) lead += xSize;
                continue;
            }
            leading = false;
            // A character without a glyph draws nothing but still takes its cell, here and in the
            // drawing loop.
            if (c >= 128 || !font.glyphs[c].defined) continue;
            for (const FontStroke& s : font.glyphs[c].strokes) {
                if (s.polarity != 'P') continue;
                const double hw = widthFactor * (s.width > 0 ? s.width : kDefaultStrokeWidth) / (2 * toInch);
                left = std::fmin(left, std::fmin(s.x1, s.x2) * sx + pen - hw);
                bottom = std::fmin(bottom, std::fmin(s.y1, s.y2) * sy - hw);
            }
        }
        // Without a positive stroke both limits keep their start value, and the origin computed
        // above stays.
        if (left < 1e300 && bottom < 1e300) {
            // Moves the leftmost ink to the width of the leading blanks: after two blanks at xSize
            // 0.1 it starts at 0.2. The lowest ink goes to 0.
            ox = lead - left;
            oy = -bottom;
        }
    }

    struct CachedAperture {
        double diameter;
        int number;
    } cache[kApertureCacheSize];
    int cached = 0;
    double pen = 0;
    for (size_t i = 0; i < length; ++i, pen += xSize) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ') continue;
        if (c >= 128 || !font.glyphs[c].defined) {
            DiagPrintf("ODB++ standard font has no glyph for ASCII %i; character skipped\r\n", c);
            continue;
        }
        for (const FontStroke& s : font.glyphs[c].strokes) {
            // The diameter stays in inches, while the half width in the measuring pass was divided
            // by toInch to match the positions.
            const double d = s.width > 0 ? s.width * widthFactor : widthFactor * kDefaultStrokeWidth;
            int number = -1;
            for (int k = 0; k < cached && number < 0; ++k)
                if (std::fabs(cache[k].diameter - d) <= 1e-10) number = cache[k].number;
            if (number < 0) {
                // Skips numbers that are already defined. Storing the new number in
                // definedApertures below keeps it from being given out twice.
                number = nextDCode;
                while (definedApertures->Find(static_cast<uint64_t>(number)) >= 0) ++number;
                nextDCode = number + 1;
                OutPrintf("%%ADD%02iC,%.6f*%%\r\n", number, d);
                const uint8_t none = 0;
                definedApertures->Put(&none, static_cast<uint64_t>(number));
                // With the cache full, a further width is still drawn, but each of its strokes
                // defines a new aperture.
                if (cached < kApertureCacheSize) cache[cached++] = {d, number};
            }
            double x1, y1, x2, y2;
            // Scale and pen offset come first, then the rotation about the text's origin, and the
            // shift to x and y last. Shifting earlier would swing the text around the file's
            // origin.
            RotateMirrorPoint(s.x1 * sx + pen + ox, s.y1 * sy + oy, rotation, mirror, x1, y1);
            RotateMirrorPoint(s.x2 * sx + pen + ox, s.y2 * sy + oy, rotation, mirror, x2, y2);
            x1 += x;
            y1 += y;
            x2 += x;
            y2 += y;
            // Dark when stroke and feature agree: a negative stroke in a negative text is dark,
            // and a negative stroke in a positive text clears.
            const bool dark = (s.polarity == 'P') == positive;
            GerberSelectAperture(number);
            if (std::fabs(x1 - x2) >= 1e-12 || std::fabs(y1 - y2) >= 1e-12) {
                GerberSetPolarity(dark, false);
                GerberForgetPosition();
                GerberMove(x1, y1);
                GerberForgetPosition();
                GerberLine(x2, y2);
            } else {
                GerberFlash(dark, x1, y1);
            }
            if (s.shape == 'S')
                DiagPrintf(
                    "ODB++ standard-font square-ended stroke approximated with round ends for character '%c'\r\n", c);
        }
    }
    // Characters without a glyph do not make the text fail; the rest of it is drawn.
    return true;
}
