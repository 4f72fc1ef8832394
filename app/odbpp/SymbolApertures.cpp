// The symbol aperture generator: every standard symbol becomes a standard
// aperture (circle or rectangle) where one fits, otherwise an aperture macro
// named after its shape and number (RECTD12 for aperture 12).  Standard
// apertures print sizes with five decimals, macro primitives with six.

#include "app/odbpp/SymbolApertures.h"

#include <cmath>
#include <numbers>

#include "app/core/Tarray.h"
#include "app/odbpp/MacroOutlines.h"
#include "app/odbpp/StepPlacement.h"
#include "app/odbpp/TODBpp.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Far beyond any pad, and near enough that every outline point derived
// from such lengths fits the 32-bit millionths of an inch.
constexpr double kMaxSymbolLengthInch = 1000.0;

// The tolerance is absolute, 1e-9 degrees for the angles tested here, so that angles computed
// through several sums still match the quarter turns.
bool Near(double value, double target) {
    return std::fabs(value - target) < 1e-9;
}

bool AxisAligned(double R) {
    return Near(R, 0) || Near(R, 90) || Near(R, 180) || Near(R, 270);
}

bool Quarter(double R) {
    return Near(R, 90) || Near(R, 270);
}

// Angles ('_'), corner codes ('k') and plain numbers ('n') must not be multiplied by toInch; any
// other type is taken as a length. ValuesInRange and DefineAperture both use this test, so the
// range check sees the same values that are written.
bool ScaledLength(char type) {
    return type != '_' && type != 'k' && type != 'n';
}

// Turns a point counter-clockwise about the origin. It lets the corner pieces be written already
// turned, with a primitive rotation of 0.
void TurnPoint(double x, double y, double radians, double& outX, double& outY) {
    outX = x * std::cos(radians) - y * std::sin(radians);
    outY = x * std::sin(radians) + y * std::cos(radians);
}

// The third parameter decides the form: absent or an angle gives a plain rectangle, 'r' rounded
// corners, 'c' chamfered ones. A plain rectangle on a quarter turn is written as a standard
// aperture, at other angles as a macro with one centre-line rectangle.
bool RectangleAperture(TODBpp& c, const ApertureRequest& r) {
    const int n = r.symbol.count, number = r.number;
    const char* types = r.symbol.types;
    if (n < 2) {
        c.DiagPrintf("rectangle D%i has too few parameters\r\n", number);
        return false;
    }
    const double w = r.p[0], h = r.p[1];
    if (!(w > 0) || !(h > 0)) {
        c.DiagPrintf("rectangle D%i has invalid size\r\n", number);
        return false;
    }
    if (n == 2 || types[2] == '_') {
        const double R = ApertureRotation(r.OwnAngle(2), r.orientation, r.mirrored);
        if (AxisAligned(R) || Near(R, 360)) {
            // The standard R aperture has no rotation, so a quarter turn is expressed by
            // exchanging the sides: 0.1 by 0.05 at 90 degrees is written as 0.05 by 0.1.
            const bool swap = Quarter(R);
            c.OutPrintf("%%ADD%02iR,%.5fX%.5f*%%\r\n", number, swap ? h : w, swap ? w : h);
        } else {
            c.OutPrintf("%%AMRECTD%i*\r\n21,1,%f,%f,0.00000,0.00000,%f*\r\n%%\r\n%%ADD%iRECTD%i*%%\r\n", number, w, h,
                        R, number, number);
        }
        return true;
    }
    if (types[2] != 'r' && types[2] != 'c') {
        c.DiagPrintf("unsupported rectangle variant D%i\r\n", number);
        return false;
    }
    const bool rounded = types[2] == 'r';
    const double t = r.p[2];
    // A corner size of exactly half a side is allowed; the corner pieces then touch each other and
    // one of the body rectangles below disappears.
    if (!(t > 0) || t > w / 2 || t > h / 2) {
        c.DiagPrintf("rounded/chamfered rectangle D%i has invalid corner size\r\n", number);
        return false;
    }
    const CornerStyle style = ReadCornerStyle(r, 3);
    const int code = style.code;
    const double R = ApertureRotation(style.ownAngle, r.orientation, r.mirrored);
    const double a = R * kPi / 180;
    WriteMacroHead(c, "RECTD", number);
    // Two crossing rectangles cover everything but the four corner squares of side t. For w = 0.1,
    // h = 0.06 and t = 0.01 they are 0.08 by 0.06 and 0.1 by 0.04. One whose narrow side has
    // shrunk to nothing is left out, so a square with t = w/2 consists of its corner pieces alone.
    if (w - 2 * t > 1e-12) c.OutPrintf("21,1,%f,%f,0,0,%f*\r\n", w - 2 * t, h, R);
    if (h - 2 * t > 1e-12) c.OutPrintf("21,1,%f,%f,0,0,%f*\r\n", w, h - 2 * t, R);
    for (int k = 1; k <= 4; ++k) {
        // Corners are numbered counter-clockwise from the top right: 1 is (+,+), 2 is (-,+), 3 is
        // (-,-) and 4 is (+,-).
        const double sx = (k == 1 || k == 4) ? 1 : -1, sy = (k == 1 || k == 2) ? 1 : -1;
        double Cx, Cy, Ex, Ey, Fx, Fy, Gx, Gy;
        // C is the inner point of the corner square, E lies on the top or bottom edge, F on the
        // side edge and G is the outer corner, all turned by R.
        TurnPoint((w / 2 - t) * sx, (h / 2 - t) * sy, a, Cx, Cy);
        TurnPoint((w / 2 - t) * sx, sy * h / 2, a, Ex, Ey);
        TurnPoint(sx * w / 2, (h / 2 - t) * sy, a, Fx, Fy);
        TurnPoint(sx * w / 2, sy * h / 2, a, Gx, Gy);
        // A corner that the code doesn't select stays sharp and is filled with the whole square
        // C-E-G-F. A selected one gets a circle of radius t about C, or the triangle C-E-F for a
        // chamfer. In a mirrored shape the code is looked up under the mirrored corner number,
        // because k here counts the places in the drawn shape.
        if (!CornerSelected(code, r.mirrored ? MirrorCornerNumber(k) : k))
            c.OutPrintf("4,1,4,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,0*\r\n", Cx, Cy, Ex, Ey, Gx, Gy, Fx, Fy, Cx, Cy);
        else if (rounded)
            c.OutPrintf("1,1,%f,%f,%f*\r\n", 2 * t, Cx, Cy);
        else
            c.OutPrintf("4,1,3,%f,%f,%f,%f,%f,%f,%f,%f,0*\r\n", Cx, Cy, Ex, Ey, Fx, Fy, Cx, Cy);
    }
    WriteMacroTail(c, "RECTD", number);
    return true;
}

// A quarter turn leaves a square unchanged, so the side is printed twice without a swap and only
// other angles need a macro.
bool SquareAperture(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 1) return false;
    const double s = r.p[0];
    const double R = ApertureRotation(r.symbol.count >= 2 ? r.OwnAngle(1) : 0, r.orientation, r.mirrored);
    if (AxisAligned(R))
        c.OutPrintf("%%ADD%02iR,%.5fX%.5f*%%\r\n", r.number, s, s);
    else
        c.OutPrintf("%%AMSQD%i*\r\n21,1,%f,%f,0,0,%f*\r\n%%\r\n%%ADD%iSQD%i*%%\r\n", r.number, s, s, R, r.number,
                    r.number);
    return true;
}

// Draws the oval as a rectangle of length L with a circle of diameter d on each end, all along the
// longer side. For 0.1 by 0.04, d is 0.04 and L is 0.06, the circles sit 0.03 from the centre, and
// the total length is 0.1 again.
bool OvalAperture(TODBpp& c, const ApertureRequest& r) {
    const int n = r.symbol.count;
    if (n != 2 && n != 3) {
        c.DiagPrintf("oval D%i has unsupported parameter count %i\r\n", r.number, n);
        return false;
    }
    const double w = r.p[0], h = r.p[1];
    if (!(w > 0) || !(h > 0)) {
        c.DiagPrintf("oval D%i has invalid size\r\n", r.number);
        return false;
    }
    const double own = n == 3 ? r.p[2] : 0;
    // The direction of the long axis, counter-clockwise. An upright oval starts at 90 because the
    // pieces are laid out along x. Adding 36000, a hundred full turns, keeps the sum positive for
    // ordinary angles, as fmod would otherwise return a negative remainder. An upright oval with
    // orientation 90, not mirrored and without step rotation, gives 0 and lies flat.
    const double Ro = std::fmod(
        (r.mirrored ? 1 : -1) * (own + r.orientation) + (w <= h ? 90 : 0) + StepPlacement.rotation + 36000, 360);
    const double d = std::min(w, h), L = std::fabs(w - h);
    // Equal sides leave no straight part, so a standard circle is enough.
    if (L > 1e-12) {
        const double dx = std::cos(Ro * kPi / 180) * L / 2, dy = std::sin(Ro * kPi / 180) * L / 2;
        c.OutPrintf(
            "%%AMOVALD%i*\r\n21,1,%f,%f,0.00000,0.00000,%f*\r\n1,1,%f,%f,%f*\r\n1,1,%f,%f,%f*\r\n%%\r\n"
            "%%ADD%iOVALD%i*%%\r\n",
            r.number, L, d, Ro, d, -dx, -dy, d, dx, dy, r.number, r.number);
    } else {
        c.OutPrintf("%%ADD%02iC,%.5f*%%\r\n", r.number, d);
    }
    return true;
}

bool OctagonAperture(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count != 3) return false;
    const double W = r.p[0] / 2, H = r.p[1] / 2, k = r.p[2];
    // W and H are half sizes and k is the length cut from each corner along both sides. The eight
    // corners run clockwise from the left edge, and the first is repeated because an outline
    // primitive must be closed. The symbol takes no angle of its own, only R0.
    c.OutPrintf(
        "%%AMOCTAGOND%i*\r\n4,1,8,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f*\r\n%%\r\n"
        "%%ADD%iOCTAGOND%i*%%\r\n",
        r.number, -W, H - k, -W + k, H, W - k, H, W, H - k, W, -H + k, W - k, -H, -W + k, -H, -W, -H + k, -W, H - k,
        r.R0, r.number, r.number);
    return true;
}

// Only the outer square can have rounded corners; the hole stays a sharp square turned by the same
// angle.
bool SquareDonutAperture(TODBpp& c, const ApertureRequest& r) {
    const int n = r.symbol.count, number = r.number;
    if (n < 2) return false;
    const double o = r.p[0], i = r.p[1];
    if (!(o > 0) || i < 0 || o <= i) {
        c.DiagPrintf("invalid square donut D%i\r\n", number);
        return false;
    }
    const CornerStyle style = ReadCornerStyle(r, 2);
    const double t = style.radius;
    if (style.rounded && (!(t > 0) || t > o / 2)) {
        c.DiagPrintf("rounded square donut D%i has invalid radius\r\n", number);
        return false;
    }
    const double R = ApertureRotation(style.ownAngle, r.orientation, r.mirrored);
    WriteMacroHead(c, "DONUTSD", number);
    if (style.rounded)
        WriteRoundedRectOutline(&c.out, &c.outLength, 1, o, o, t, style.code, R, r.mirrored);
    else
        c.OutPrintf("21,1,%f,%f,0,0,%f*\r\n", o, o, R);
    // The hole has exposure 0 and clears only what was drawn before it in the macro, so it must
    // follow the outer shape.
    c.OutPrintf("21,0,%f,%f,0,0,%f*\r\n%%\r\n%%ADD%iDONUTSD%i*%%\r\n", i, i, R, number, number);
    return true;
}

// The wall l is taken off on both sides, so each side must be longer than 2l or no hole is left.
// For w = 0.1, h = 0.06 and l = 0.01 the hole is 0.08 by 0.04.
bool RectangleDonutAperture(TODBpp& c, const ApertureRequest& r) {
    const int n = r.symbol.count, number = r.number;
    if (n < 3) return false;
    const double w = r.p[0], h = r.p[1], l = r.p[2];
    if (!(w > 0) || !(h > 0) || !(l > 0) || w <= 2 * l || h <= 2 * l) {
        c.DiagPrintf("invalid rectangle donut D%i\r\n", number);
        return false;
    }
    const CornerStyle style = ReadCornerStyle(r, 3);
    const double t = style.radius;
    if (style.rounded && (!(t > 0) || t > w / 2 || t > h / 2)) {
        c.DiagPrintf("rounded rectangle donut D%i has invalid radius\r\n", number);
        return false;
    }
    const double R = ApertureRotation(style.ownAngle, r.orientation, r.mirrored);
    WriteMacroHead(c, "DONUTRCD", number);
    if (style.rounded) {
        WriteRoundedRectOutline(&c.out, &c.outLength, 1, w, h, t, style.code, R, r.mirrored);
        // The inner radius shrinks by the wall so that the ring keeps its width round the corners:
        // t = 0.015 with l = 0.01 leaves 0.005. A radius not larger than the wall gives a hole
        // with sharp corners.
        WriteRoundedRectOutline(&c.out, &c.outLength, 0, w - 2 * l, h - 2 * l, std::max(t - l, 0.0), style.code, R,
                                r.mirrored);
    } else {
        c.OutPrintf("21,1,%f,%f,0,0,%f*\r\n", w, h, R);
        c.OutPrintf("21,0,%f,%f,0,0,%f*\r\n", w - 2 * l, h - 2 * l, R);
    }
    WriteMacroTail(c, "DONUTRCD", number);
    return true;
}

bool OvalDonutAperture(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 3) return false;
    const double w = r.p[0], h = r.p[1], l = r.p[2];
    if (!(w > 0) || !(h > 0) || !(l > 0) || w <= 2 * l || h <= 2 * l) {
        c.DiagPrintf("invalid oval donut D%i\r\n", r.number);
        return false;
    }
    const double R = ApertureRotation(r.symbol.count >= 4 ? r.OwnAngle(3) : 0, r.orientation, r.mirrored);
    WriteMacroHead(c, "DONUTOD", r.number);
    // The outer shape goes first with exposure 1, then the hole, smaller by l on each side, clears
    // its middle with exposure 0.
    WriteObroundOutline(&c.out, &c.outLength, 1, w, h, R, r.mirrored);
    WriteObroundOutline(&c.out, &c.outLength, 0, w - 2 * l, h - 2 * l, R, r.mirrored);
    WriteMacroTail(c, "DONUTOD", r.number);
    return true;
}

bool HexagonAperture(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 3) return false;
    const bool horizontal = r.symbol.kind == kSymbolHexL;
    const double w = r.p[0], h = r.p[1], k = r.p[2], W = w / 2, H = h / 2;
    if (!(w > 0) || !(h > 0) || k < 0) {
        c.DiagPrintf("invalid hexagon D%i\r\n", r.number);
        return false;
    }
    if (horizontal && k > W) {
        c.DiagPrintf("horizontal hexagon D%i has invalid corner size\r\n", r.number);
        return false;
    }
    if (!horizontal && k > H) {
        c.DiagPrintf("vertical hexagon D%i has invalid corner size\r\n", r.number);
        return false;
    }
    const double R = ApertureRotation(r.symbol.count >= 4 ? r.OwnAngle(3) : 0, r.orientation, r.mirrored);
    // The first row has its tips at the left and right, the second at the top and bottom, and k is
    // the depth of a tip. At k = 0 the shape is a rectangle, and at its limit of half the side two
    // pairs of corners fall together and leave a diamond.
    const double points[2][6][2] = {
        {{-W + k, H}, {W - k, H}, {W, 0}, {W - k, -H}, {-W + k, -H}, {-W, 0}},
        {{0, H}, {W, H - k}, {W, -H + k}, {0, -H}, {-W, -H + k}, {-W, H - k}},
    };
    double xs[6], ys[6];
    for (int i = 0; i < 6; ++i) {
        const double* point = points[horizontal ? 0 : 1][i];
        TransformMacroPoint(point[0], point[1], R, r.mirrored, xs[i], ys[i]);
    }
    WriteMacroHead(c, "HEXD", r.number);
    WriteOutlinePrimitive(&c.out, &c.outLength, 1, xs, ys, 6);
    WriteMacroTail(c, "HEXD", r.number);
    return true;
}

// A shape with a square left end and a half circle of radius h/2 on the right. The width must
// reach at least h/2 so that the centre of the arc is not left of the square end. For w = 0.1 and
// h = 0.04 the centre is at x = 0.03 and the arc ends at 0.05.
bool HalfOvalAperture(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 2) return false;
    const double w = r.p[0], h = r.p[1];
    if (!(w > 0) || !(h > 0) || w < h / 2) {
        c.DiagPrintf("invalid half-oval D%i\r\n", r.number);
        return false;
    }
    const double R = ApertureRotation(r.symbol.count >= 3 ? r.OwnAngle(2) : 0, r.orientation, r.mirrored);
    double xs[27], ys[27];
    TransformMacroPoint(-w / 2, -h / 2, R, r.mirrored, xs[0], ys[0]);
    // 25 points from -90 to 90 degrees in steps of 7.5; with the two left corners they fill the 27
    // entries in counter-clockwise order.
    for (int i = 0; i <= 24; ++i) {
        const double t = i * kPi / 24 - kPi / 2;
        TransformMacroPoint(std::cos(t) * h / 2 + w / 2 - h / 2, std::sin(t) * h / 2, R, r.mirrored, xs[i + 1],
                            ys[i + 1]);
    }
    TransformMacroPoint(-w / 2, h / 2, R, r.mirrored, xs[26], ys[26]);
    WriteMacroHead(c, "HALFOVALD", r.number);
    WriteOutlinePrimitive(&c.out, &c.outLength, 1, xs, ys, 27);
    WriteMacroTail(c, "HALFOVALD", r.number);
    return true;
}

bool EllipseAperture(TODBpp& c, const ApertureRequest& r) {
    if (r.symbol.count < 2) return false;
    const double w = r.p[0], h = r.p[1];
    if (!(w > 0) || !(h > 0)) {
        c.DiagPrintf("invalid ellipse D%i\r\n", r.number);
        return false;
    }
    const double R = ApertureRotation(r.symbol.count >= 3 ? r.OwnAngle(2) : 0, r.orientation, r.mirrored);
    WriteMacroHead(c, "ELLIPSED", r.number);
    WriteEllipseOutline(&c.out, &c.outLength, 1, w, h, R, r.mirrored);
    WriteMacroTail(c, "ELLIPSED", r.number);
    return true;
}

// Writes the kinds that are neither thermal nor stencil, which DefineAperture sends elsewhere.
// Simple shapes are printed here, the others have a function each. False refuses the symbol, and
// not every refusal prints a diagnostic: a wrong parameter count often returns silently.
bool StandardAperture(TODBpp& c, const ApertureRequest& r) {
    const int n = r.symbol.count, number = r.number;
    const double* p = r.p;
    switch (r.symbol.kind) {
        case kSymbolRect:
            return RectangleAperture(c, r);
        case kSymbolSquare:
            return SquareAperture(c, r);
        case kSymbolRound:
            if (n < 1) return false;
            c.OutPrintf("%%ADD%02iC,%.5f*%%\r\n", number, p[0]);
            return true;
        case kSymbolOval:
            return OvalAperture(c, r);
        case kSymbolDonutR:
            // Written as it stands, even with a hole not smaller than the pad.
            if (n < 2) return false;
            c.OutPrintf("%%ADD%02iC,%.5fX%.5f*%%\r\n", number, p[0], p[1]);
            return true;
        case kSymbolOctagon:
            return OctagonAperture(c, r);
        case kSymbolDiamond: {
            if (n != 2) return false;
            const double W = p[0] / 2, H = p[1] / 2;
            c.OutPrintf("%%AMDIAMONDD%i*\r\n4,1,4,%f,0,0,%f,%f,0,0,%f,%f,0,%f*\r\n%%\r\n%%ADD%iDIAMONDD%i*%%\r\n",
                        number, -W, H, W, -H, -W, r.R0, number, number);
            return true;
        }
        case kSymbolDonutS:
            return SquareDonutAperture(c, r);
        // The base lies at -h/2 and the tip at h/2, so the origin is at half the height and not at
        // the centroid.
        case kSymbolTriangle: {
            if (n != 2) return false;
            const double b = p[0], h = p[1];
            c.OutPrintf("%%AMTRID%i*\r\n4,1,3,%f,%f,%f,%f,0,%f,%f,%f,%f*\r\n%%\r\n%%ADD%iTRID%i*%%\r\n", number, -b / 2,
                        -h / 2, b / 2, -h / 2, h / 2, -b / 2, -h / 2, r.R0, number, number);
            return true;
        }
        case kSymbolDonutSr: {
            if (n < 2) return false;
            const double o = p[0], i = p[1];
            if (!(o > 0) || i < 0 || o <= i) {
                c.DiagPrintf("invalid square/round donut D%i\r\n", number);
                return false;
            }
            c.OutPrintf("%%AMDONUTSRD%i*\r\n21,1,%f,%f,0,0,%f*\r\n1,0,%f,0,0*\r\n%%\r\n%%ADD%iDONUTSRD%i*%%\r\n",
                        number, o, o, r.R0, i, number, number);
            return true;
        }
        case kSymbolDonutRc:
            return RectangleDonutAperture(c, r);
        case kSymbolDonutO:
            return OvalDonutAperture(c, r);
        case kSymbolHexL:
        case kSymbolHexS:
            return HexagonAperture(c, r);
        case kSymbolOvalH:
            return HalfOvalAperture(c, r);
        case kSymbolEllipse:
            return EllipseAperture(c, r);
        default:
            c.DiagPrintf("unsupported aperture type %i (D%i)\r\n", r.symbol.kind, number);
            return false;
    }
}

// Every value finite and every length within reach of the Gerber range.
bool ValuesInRange(const ODB_APERTURE_STRUCT& symbol, double toInch, double angle) {
    // All eight slots are checked, also those past count, because DefineAperture converts all
    // eight. A value that isn't finite in an unused slot therefore refuses the symbol as well.
    if (!std::isfinite(angle) || symbol.count < 0 || symbol.count > 8) return false;
    for (int i = 0; i < 8; ++i) {
        const double value = ScaledLength(symbol.types[i]) ? symbol.params[i] * toInch : symbol.params[i];
        if (!std::isfinite(value)) return false;
        // 1000 inches are 1e9 millionths, below the 32-bit limit of about 2.147e9. In a millimetre
        // job this allows 25400 mm.
        if (ScaledLength(symbol.types[i]) && std::fabs(value) > kMaxSymbolLengthInch) return false;
    }
    return true;
}

}  // namespace

// Opens a macro that WriteMacroTail must close with the same name and number; only primitives may
// be written between the two calls.
void WriteMacroHead(TODBpp& c, const char* name, int number) {
    c.OutPrintf("%%AM%s%i*\r\n", name, number);
}

void WriteMacroTail(TODBpp& c, const char* name, int number) {
    c.OutPrintf("%%\r\n%%ADD%i%s%i*%%\r\n", number, name, number);
}

// Reads the optional parameters by their type letter, so their order doesn't matter; if a letter
// occurs twice the last one counts. The caller passes in `from` the index after its fixed sizes,
// and what is absent keeps the default of CornerStyle.
CornerStyle ReadCornerStyle(const ApertureRequest& r, int from) {
    CornerStyle style;
    for (int i = from; i < r.symbol.count && i < 8; ++i) {
        if (r.symbol.types[i] == 'r') style.rounded = true, style.radius = r.p[i];
        if (r.symbol.types[i] == 'k') style.code = TruncatedInt(r.p[i]);
        if (r.symbol.types[i] == '_') style.ownAngle = r.p[i];
    }
    return style;
}

// The name is taken from the member token, which must hold it before the call.
bool TODBpp::ParseStandardSymbol(ODB_APERTURE_STRUCT& symbol) {
    return ParseStandardSymbolName(std::string_view(token), symbol);
}

// Checks the record, resolves orientation and step mirror, converts the parameters and lets one of
// three generators write the definition. The D-code is registered only after success.
bool TODBpp::DefineAperture(const ODB_APERTURE_STRUCT* symbol, int orientation, double angle) {
    if (!symbol) return false;
    const int number = symbol->dCode;
    if (!ValuesInRange(*symbol, toInch, angle)) {
        DiagPrintf("symbol D%i has a size or angle that is not finite or out of range\r\n", number);
        return false;
    }
    const double A = OdbOrientationAngle(orientation, angle);
    // A mirrored step placement mirrors the shape: the same angle with the
    // other mirror sense.
    const bool M = OdbOrientationMirrored(orientation) != StepPlacement.mirror;
    // The last value, R0, is the rotation for shapes without an angle of their own.
    ApertureRequest request{*symbol, number, {}, A, M, ApertureRotation(0, A, M)};
    for (int i = 0; i < 8; ++i)
        request.p[i] = ScaledLength(symbol->types[i]) ? symbol->params[i] * toInch : symbol->params[i];
    // Generators may write part of a macro before they fail, so the length is kept to cut the text
    // back to this point.
    const int32_t start = outLength;
    bool defined;
    if (IsThermalKind(symbol->kind))
        defined = DefineThermalAperture(*this, request);
    else if (IsStencilKind(symbol->kind))
        defined = DefineStencilAperture(*this, request);
    else
        defined = StandardAperture(*this, request);
    if (!defined) {
        // Nothing of a refused definition stays in the text.
        outLength = start;
        if (out) out[start] = '\0';
        return false;
    }
    const uint8_t none = 0;
    definedApertures->Put(&none, static_cast<uint64_t>(static_cast<int64_t>(number)));
    // Keeps the next free number above every one defined here: D25 raises 20 to 26, while D12
    // leaves it at 20.
    if (number >= nextDCode) nextDCode = number + 1;
    return true;
}
