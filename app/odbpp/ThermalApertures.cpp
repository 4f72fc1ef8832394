// The thermal and stencil-design halves of the aperture generator: each
// shape is built as polygons of the symbol outlines (the ring between an
// outer and an inner outline with the spoke gaps cut out, open thermals as
// four bars, stencil symbols from their outline) and written as the outline
// primitives of one aperture macro, turned and mirrored by the placement.

#include <cmath>

#include "app/odbpp/MacroOutlines.h"
#include "app/odbpp/StencilOutlines.h"
#include "app/odbpp/SymbolApertures.h"
#include "app/odbpp/TODBpp.h"
#include "app/odbpp/ThermalOutlines.h"

namespace {

// ThermalOutlines.cpp has a limit of its own with the same value. If only this one were raised,
// BuildSpokeBars would answer a larger count with an empty list, and the squared round thermal
// would come out as a ring without gaps.
constexpr int kMaxSpokes = 32;
constexpr int kCirclePoints = 96;
constexpr int kHolePoints = 72;

// The values every thermal reads: sizes, spoke angle, spoke count and gap.
struct Thermal {
    // For round and square thermals size1 is the outer size and size2 the inner one; for
    // rectangles and ovals they are width and height, and the ring width comes from r.p[5]. The
    // angle is in degrees.
    double size1, size2, angle, gap;
    int spokes;
    // Set for 1 to 32 spokes. The closed thermals refuse the symbol without it; the open ones do
    // not look at it, as they draw four bars in any case.
    bool spokesValid;
};

// Reads r.p[0] to r.p[4], so the callers first check that the symbol has at least five values. The
// spoke count stands before the gap in the symbol but after it in the struct.
Thermal ReadThermal(const ApertureRequest& r) {
    const int spokes = TruncatedInt(r.p[3]);
    return {r.p[0], r.p[1], r.p[2], r.p[4], spokes, spokes >= 1 && spokes <= kMaxSpokes};
}

// The outer rectangle and its hole, their corners of the code rounded when
// the values from `from` on give a radius; the hole's radius is what is left
// of it inside a ring of width `ring`.
void RectangleRing(const ApertureRequest& r, int from, double w, double h, double ring, Path& outer, Path& hole) {
    // The outlines are centred on the origin, and the hole loses the ring on both sides: a width
    // of 0.1 with a ring of 0.02 leaves 0.06. The callers make sure that this stays above zero.
    const CornerStyle style = ReadCornerStyle(r, from);
    if (!style.rounded) {
        outer = RectangleOutline(w, h);
        hole = RectangleOutline(w - 2 * ring, h - 2 * ring);
        return;
    }
    outer = RoundedRectangleOutline(w, h, style.radius, style.code);
    // A radius of 0.03 with a ring of 0.02 gives the hole 0.01, which keeps the ring equally wide
    // around the corner. With a ring of 0.05 the difference would be negative, so the hole gets
    // radius 0.
    hole = RoundedRectangleOutline(w - 2 * ring, h - 2 * ring, std::max(style.radius - ring, 0.0), style.code);
}

using SpokeMaker = Path (*)(const Thermal&, double angle, double reach, double sizeX, double sizeY);

// Takes the two sizes only to fit SpokeMaker, so that Spokes can call either maker; every bar
// starts at the centre of the symbol.
Path CentredSpoke(const Thermal& t, double angle, double reach, double, double) {
    return SpokeBarOutline(angle, 0, reach, t.gap);
}

// Moves the bar toward the end of the longer side it points to; where both sizes are equal it
// gives the same bar as CentredSpoke.
Path OffsetSpoke(const Thermal& t, double angle, double reach, double sizeX, double sizeY) {
    return OffsetSpokeBarOutline(sizeX, sizeY, angle, reach, t.gap);
}

// Spreads the spokes evenly over the full turn: four spokes from 45 degrees stand at 45, 135, 225
// and 315. A spoke whose outline could not be built comes back empty and is left out, and the
// others are still cut.
Paths Spokes(const Thermal& t, double reach, SpokeMaker make, double sizeX, double sizeY) {
    Paths spokes;
    for (int k = 0; k < t.spokes; ++k) {
        Path spoke = make(t, t.angle + k * 360.0 / t.spokes, reach, sizeX, sizeY);
        if (spoke.size() >= 3) spokes.push_back(std::move(spoke));
    }
    return spokes;
}

// The common end of the closed thermals: the ring written between the macro
// head and tail, or the branch's cannot-build line.
bool WriteClosedThermal(TODBpp& c, const ApertureRequest& r, const Path& outer, const Path& hole, const Paths& spokes,
                        const char* failure, const char* macro) {
    // The ring is computed before anything is written, so a failure leaves the output text as it
    // was. `failure` is a format string and must take exactly one integer, the aperture number.
    Paths ring;
    if (!SubtractOutlines(outer, hole, spokes, ring)) {
        c.DiagPrintf(failure, r.number);
        return false;
    }
    WriteMacroHead(c, macro, r.number);
    WriteOutlinePrimitives(&c.out, &c.outLength, ring, r.R0, r.mirrored);
    WriteMacroTail(c, macro, r.number);
    return true;
}

// Two constructions share the checks: kSymbolThr gets gaps with half-circle ends, computed
// directly as segments, while kSymbolThs gets straight bars cut out of the ring by clipping.
bool RoundThermal(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 5) return false;
    const Thermal t = ReadThermal(r);
    const double od = t.size1, id = t.size2;
    // Written as !(x > 0) rather than x <= 0, the tests refuse a NaN as well, since each
    // comparison with it is false.
    if (!(od > 0) || !(id > 0) || id >= od || !(t.gap > 0) || !t.spokesValid) {
        c.DiagPrintf("invalid round thermal D%i\r\n", r.number);
        return false;
    }
    if (r.symbol.kind == kSymbolThr) {
        Paths segments;
        if (!RoundedThermalSegments(segments, od, id, t.angle, t.spokes, t.gap)) {
            c.DiagPrintf("cannot build rounded round thermal D%i\r\n", r.number);
            return false;
        }
        WriteMacroHead(c, "THERMD", r.number);
        WriteOutlinePrimitives(&c.out, &c.outLength, segments, r.R0, r.mirrored);
        WriteMacroTail(c, "THERMD", r.number);
        return true;
    }
    // The head goes before the primitives; a failure after it is cut back
    // by the caller, so nothing of the definition stays.
    WriteMacroHead(c, "THERMD", r.number);
    // The bars run from the centre to one gap beyond the outer radius, so that their flat ends lie
    // outside the ring and leave no sliver at the rim. With od 0.1 and a gap of 0.02 they reach
    // 0.07, where the circle ends at 0.05.
    if (!WriteSquaredThermal(&c.out, &c.outLength, CircleOutline(od, kCirclePoints), CircleOutline(id, kHolePoints),
                             t.angle, t.spokes, t.gap, 0, od / 2 + t.gap, r.R0, r.mirrored)) {
        c.DiagPrintf("cannot build squared round thermal D%i\r\n", r.number);
        return false;
    }
    WriteMacroTail(c, "THERMD", r.number);
    return true;
}

bool SquareThermal(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 5) return false;
    const Thermal t = ReadThermal(r);
    const double os = t.size1, is = t.size2;
    if (!(os > 0) || !(is > 0) || os <= is || !(t.gap > 0) || !t.spokesValid) {
        c.DiagPrintf("invalid square thermal D%i\r\n", r.number);
        return false;
    }
    Path outer, hole;
    // Half the difference of the sizes is the ring width, so the hole comes out at exactly `is`.
    // The corner values, if there are some, follow the five common ones and start at index 5.
    RectangleRing(r, 5, os, os, (os - is) / 2, outer, hole);
    // A spoke may point at a corner, which is the farthest point of the square, so the reach is
    // half the diagonal plus the gap. For os 0.1 that is 0.0707 plus the gap.
    const Paths spokes = Spokes(t, std::sqrt(2.0) * os / 2 + t.gap, CentredSpoke, os, os);
    return WriteClosedThermal(c, r, outer, hole, spokes, "cannot build square thermal D%i\r\n", "STHERMD");
}

bool OpenSquareThermal(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 5) return false;
    const Thermal t = ReadThermal(r);
    const double os = t.size1, is = t.size2;
    // A gap of zero passes here, unlike in the closed thermals, because no spoke bar has to be cut
    // with it.
    if (!(os > 0) || !(is > 0) || os <= is || t.gap < 0) {
        c.DiagPrintf("invalid open/line square thermal D%i\r\n", r.number);
        return false;
    }
    const bool line = r.symbol.kind == kSymbolSThr;
    // Only a message: the angle and the spoke count do not enter the drawing, and the four side
    // bars are written whatever they say. The line kind differs from the open one by its round bar
    // ends.
    if (line && (t.spokes != 4 || std::fabs(t.angle - 45) > 1e-6))
        c.DiagPrintf("s_thr D%i normally requires angle=45 and 4 spokes; rendering best effort\r\n", r.number);
    WriteMacroHead(c, "SOPEND", r.number);
    WriteOpenThermalBars(&c.out, &c.outLength, os, os, is, is, t.gap, line, r.R0, r.mirrored);
    WriteMacroTail(c, "SOPEND", r.number);
    return true;
}

bool SquareRoundThermal(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 5) return false;
    const Thermal t = ReadThermal(r);
    const double os = t.size1, id = t.size2;
    if (!(os > 0) || !(id > 0) || os <= id || !(t.gap > 0) || !t.spokesValid) {
        c.DiagPrintf("invalid square-round thermal D%i\r\n", r.number);
        return false;
    }
    // The outer outline is the square, so the spokes must reach past its corners although the hole
    // is round.
    const Paths spokes = Spokes(t, std::sqrt(2.0) * os / 2 + t.gap, CentredSpoke, os, os);
    return WriteClosedThermal(c, r, RectangleOutline(os, os), CircleOutline(id, kHolePoints), spokes,
                              "cannot build square-round thermal D%i\r\n", "SQRTHD");
}

bool RectangleThermal(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 6) return false;
    const Thermal t = ReadThermal(r);
    // The sixth value is the ring width, taken off both sides: w 0.1 and l 0.02 leave wi 0.06. A
    // ring that would fill the whole shape makes wi or hi zero or less and is refused below.
    const double w = t.size1, h = t.size2, l = r.p[5], wi = w - 2 * l, hi = h - 2 * l;
    if (!(w > 0) || !(h > 0) || !(wi > 0) || !(hi > 0) || !(t.gap > 0) || !t.spokesValid) {
        c.DiagPrintf("invalid rectangle thermal D%i\r\n", r.number);
        return false;
    }
    Path outer, hole;
    RectangleRing(r, 6, w, h, l, outer, hole);
    // The offset spokes start away from the centre, toward the ends of the longer side. The reach
    // is still half the full diagonal plus the gap, measured from the moved start.
    const Paths spokes = Spokes(t, std::sqrt(w * w + h * h) / 2 + t.gap, OffsetSpoke, w, h);
    return WriteClosedThermal(c, r, outer, hole, spokes, "cannot build rectangle thermal D%i\r\n", "RCTHD");
}

bool OpenRectangleThermal(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 6) return false;
    const Thermal t = ReadThermal(r);
    const double w = t.size1, h = t.size2, l = r.p[5], wi = w - 2 * l, hi = h - 2 * l;
    if (!(w > 0) || !(h > 0) || !(wi > 0) || !(hi > 0)) {
        c.DiagPrintf("invalid open rectangle thermal D%i\r\n", r.number);
        return false;
    }
    // Any other spoke count is reported but does not stop the aperture.
    if (t.spokes != 4)
        c.DiagPrintf("rc_tho D%i with %i spokes rendered as four open-corner bars\r\n", r.number, t.spokes);
    WriteMacroHead(c, "RCOPEND", r.number);
    WriteOpenThermalBars(&c.out, &c.outLength, w, h, wi, hi, t.gap, false, r.R0, r.mirrored);
    WriteMacroTail(c, "RCOPEND", r.number);
    return true;
}

// Angles are read as floating-point values, so they are compared with a tolerance.
bool Within(double value, double target) {
    return std::fabs(value - target) <= 1e-6;
}

// Serves the oval kind and the oblong kind, which differ in two ways: the oblong needs a seventh
// value that chooses round or square ends, and its spokes all start at the centre.
bool OvalThermal(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 6) return false;
    const Thermal t = ReadThermal(r);
    const double w = t.size1, h = t.size2, l = r.p[5], wi = w - 2 * l, hi = h - 2 * l;
    if (!(w > 0) || !(h > 0) || !(wi > 0) || !(hi > 0) || !(t.gap > 0) || !t.spokesValid) {
        c.DiagPrintf("invalid oval/oblong thermal D%i\r\n", r.number);
        return false;
    }
    const bool oblong = r.symbol.kind == kSymbolOblongThs;
    const char style = r.symbol.types[6];
    // The count is tested before the letter, so a symbol with only six values is refused whatever
    // stands in `style`. The oval kind does not use the letter.
    if (oblong && (r.symbol.count < 7 || (style != 'r' && style != 's'))) {
        c.DiagPrintf("oblong_ths D%i has no valid final r/s corner-style token; feature skipped\r\n", r.number);
        return false;
    }
    // The usual forms are two spokes at 0 or 90 degrees and four at 0, 45 or 90. Others are
    // reported and then drawn with the angle and count they give.
    if (oblong && !(t.spokes == 2 && (Within(t.angle, 0) || Within(t.angle, 90))) &&
        !(t.spokes == 4 && (Within(t.angle, 0) || Within(t.angle, 45) || Within(t.angle, 90))))
        c.DiagPrintf("oblong_ths D%i uses unusual angle/spoke combination; rendering best effort\r\n", r.number);
    Path outer, hole;
    if (!oblong) {
        outer = OvalOutline(w, h, 32), hole = OvalOutline(wi, hi, 32);
    } else if (style == 'r') {
        outer = OvalOutline(w, h, 16), hole = OvalOutline(wi, hi, 16);
    } else {
        outer = RectangleOutline(w, h), hole = RectangleOutline(wi, hi);
    }
    const Paths spokes = Spokes(t, std::sqrt(w * w + h * h) / 2 + t.gap, oblong ? CentredSpoke : OffsetSpoke, w, h);
    return WriteClosedThermal(c, r, outer, hole, spokes, "cannot build oval/oblong thermal D%i\r\n", "OTHERM");
}

}  // namespace

// Relies on the order of the symbol constants: the kinds from kSymbolThs to kSymbolOblongThs must
// stay next to each other, and kSymbolThr is tested apart from them.
bool IsThermalKind(int32_t kind) {
    return kind == kSymbolThr || (kind >= kSymbolThs && kind <= kSymbolOblongThs);
}

bool IsStencilKind(int32_t kind) {
    return kind >= kSymbolHplate && kind <= kSymbolDpack;
}

// The default branch takes the oval and oblong kinds, but also every kind not listed, so a new
// thermal constant needs a case of its own unless it is to be drawn as an oval. IsThermalKind is
// the test to make before calling.
bool DefineThermalAperture(TODBpp& c, const ApertureRequest& r) {
    switch (r.symbol.kind) {
        case kSymbolThr:
        case kSymbolThs:
            return RoundThermal(c, r);
        case kSymbolSThs:
            return SquareThermal(c, r);
        case kSymbolSTho:
        case kSymbolSThr:
            return OpenSquareThermal(c, r);
        case kSymbolSrThs:
            return SquareRoundThermal(c, r);
        case kSymbolRcThs:
            return RectangleThermal(c, r);
        case kSymbolRcTho:
            return OpenRectangleThermal(c, r);
        default:
            return OvalThermal(c, r);
    }
}

bool DefineStencilAperture(TODBpp& c, const ApertureRequest& r) {
    Paths outline;
    const char* reason = nullptr;
    // The outline is complete before the macro head is written, so a refused symbol adds nothing
    // to the output. `reason` stays null when the builder gives none, and the message then falls
    // back to a general text.
    if (!BuildStencilSymbolOutline(r.symbol, c.toInch, outline, reason)) {
        c.DiagPrintf("stencil D%i: %s\r\n", r.number, reason ? reason : "invalid geometry");
        return false;
    }
    WriteMacroHead(c, "STENCILD", r.number);
    WriteOutlinePrimitives(&c.out, &c.outLength, outline, r.R0, r.mirrored);
    WriteMacroTail(c, "STENCILD", r.number);
    return true;
}
