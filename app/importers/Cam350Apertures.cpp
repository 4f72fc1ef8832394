// The aperture table of a CAM350 export as Gerber aperture definitions, and
// the layer files that carry them.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/core/DebugLog.h"
#include "app/core/FileHandles.h"
#include "app/importers/Cam350Export.h"
#include "app/importers/Cam350Tokens.h"

using namespace cam350;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = 0.005555555555555556;  // 1/180
// Upper points of one ellipse strip (gerbv keeps at most 102 numbers of a
// primitive: 12 points give 54).
constexpr int kEllipseStrip = 12;

// Table order decides: the first name that matches over its own length wins.
constexpr const char* kShapeNames[] = {
    "Oblong",    "Rectangle Rnd", "Rectangle Sq",   "Round",       "Square",         "Custom",       "Target",
    "Donut Rnd", "Triangle",      "Thermal Simple", "Thermal Rnd", "Rectangle Cham", "Donut Sq",     "Octagon Reg",
    "Bullet",    "Diamond",       "Ellipse",        "Hexagon Reg", "Hexagon Horiz",  "Hexagon Vert", "Moire",
};
constexpr int kShapeCount = static_cast<int>(sizeof kShapeNames / sizeof kShapeNames[0]);

// The index is also the case number in Cam350ApertureDefinition, so an entry added inside
// kShapeNames shifts the cases behind it. Each name is tried on a copy of the cursor: c moves past
// the name and its blanks on a hit and stays put when nothing matches, which gives -1.
int MatchShapeName(Cursor& c) {
    for (int i = 0; i < kShapeCount; ++i) {
        Cursor probe = c;
        if (MatchWord(probe, kShapeNames[i])) {
            c = probe;
            c.SkipBlanks();
            return i;
        }
    }
    return -1;
}

double Mils(double inches) {
    return inches * 1000.0;
}

// "%%ADD%i%s" with the macro name, then "*%%".
void AddMacroAperture(std::string& out, int dcode, const std::string& name) {
    Emit(out, "%%ADD%i%s*%%", dcode, name.c_str());
}

// An outline of five corners hw/hh about the centre, turned by a.
void RectangleOutline(std::string& out, const std::string& name, double hw, double hh, double a) {
    Emit(out, "%%AM%s*\r\n", name.c_str());
    // An outline primitive counts the corners after its start point, so the five points go with a
    // count of 4.
    Emit(out, "4,1,%i,", 4);
    const double points[5][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}, {-hw, -hh}};
    for (const auto& p : points) Emit(out, "%.5f,%.5f,", p[0], p[1]);
    // The angle turns the outline about the macro's origin, so the points above stay unrotated.
    // The last "%" ends the macro, and the aperture definition follows in the same text.
    Emit(out, "%.5f*\r\n%%", a);
}

// The D code at the end keeps the macros of two apertures apart: "DIAMOND_Mivra" with 12 gives
// "DIAMOND_Mivra12".
std::string MacroName(const char* base, int dcode) {
    std::string name;
    Emit(name, "%s%i", base, dcode);
    return name;
}

// The points must end with a repeat of the first corner, and count leaves that repeat out: 4 with
// five points for the diamond, 6 with seven for the hexagons.
void Polygon(std::string& out, const std::string& name, int count, const double (*points)[2], int pointCount, double a,
             bool closingLine) {
    Emit(out, "%%AM%s*\r\n", name.c_str());
    Emit(out, "4,1,%i,", count);
    for (int i = 0; i < pointCount; ++i) Emit(out, "%.5f,%.5f,", points[i][0], points[i][1]);
    Emit(out, closingLine ? "%.5f*\r\n%%\r\n" : "%.5f*\r\n%%", a);
}

// A turned oval is a line of width S with a disc of diameter S on each end. The ends lie d/2 from
// the centre along the longer side, so the whole length is d + S = L.
void Oval(std::string& out, int dcode, double w, double h, double a) {
    const double W = ToInches(w), H = ToInches(h);
    const bool wide = W >= H;
    // The base angle points along the longer side. With W 0.1, H 0.04 and a 30, d is 0.06 and r is
    // 210 degrees, so dx,dy is about -0.026,-0.015 and the line runs at 30 degrees through the
    // centre.
    const double L = wide ? W : H, S = wide ? H : W, base = wide ? 180.0 : 270.0;
    const double d = L - S;
    const double r = (a + base) * kPi * kDegree;
    const double dx = std::cos(r) * d * 0.5, dy = std::sin(r) * d * 0.5;
    std::string name;
    Emit(name, "OVAL_Mivra%i_%ix%i_a%i", dcode, RoundToInt(Mils(L)), RoundToInt(Mils(S)), RoundToInt(a));
    Emit(out, "%%AM%s*\r\n", name.c_str());
    Emit(out, "1,1,%.5f,%.5f,%.5f*\r\n", S, -dx, -dy);
    // dx and dy already hold the turn, so the rotation stays 0; passing the angle here as well
    // would turn the line twice.
    Emit(out, "20,1,%.5f,%.5f,%.5f,%.5f,%.5f,0.0000*\r\n", S, -dx, -dy, dx, dy);
    Emit(out, "1,1,%.5f,%.5f,%.5f*\r\n%%", S, dx, dy);
    AddMacroAperture(out, dcode, name);
}

void Ellipse(std::string& out, int dcode, double w, double h, double a) {
    const double W = ToInches(w), A = W / 2, B = ToInches(h) / 2;
    // One step is 1/98 of the width, doubled when that is below 0.001. A width of 0.196 gives
    // steps of 0.002 and about 99 points; 0.049 gives 0.0005, raised to 0.001, and about 50
    // points.
    double step = W * 0.01020408163265306;
    if (step < 0.001) step *= 2;
    double upper[102][2];
    int m = 0;
    // The limit leaves m at 101 at most, so the end point added after the loop still fits into the
    // 102 slots.
    for (double x = -A; x <= A && m < 101; x += step, ++m) {
        upper[m][0] = x;
        // The small excess over 1 keeps the root's argument from falling below zero by rounding at
        // the two ends.
        upper[m][1] = B * std::sqrt(1.0000000001 - x * x / (A * A));
        if (step <= 0) {
            ++m;
            break;
        }
    }
    // The summed steps may stop just short of the right end, so that end is set exactly on the
    // axis.
    upper[m][0] = A;
    upper[m][1] = 0;
    ++m;
    const std::string name = MacroName("ELLIPSE_Mivra", dcode);
    Emit(out, "%%AM%s*\r\n", name.c_str());
    // The outline of the upper points, then the same points mirrored back,
    // in vertical strips of at most kEllipseStrip upper points that share
    // their edges: one outline of 200 corners is more than common readers
    // take in one primitive.
    for (int first = 0; first == 0 || first < m - 1; first += kEllipseStrip - 1) {
        const int last = std::min(m - 1, first + kEllipseStrip - 1);
        // The count takes the upper points and their mirror images, 24 for a full strip, and
        // leaves out the repeated first corner that closes the outline.
        Emit(out, "4,1,%i,", 2 * (last - first + 1));
        for (int i = first; i <= last; ++i) Emit(out, "%.5f,%.5f,", upper[i][0], upper[i][1]);
        for (int i = last; i >= first; --i) Emit(out, "%.5f,%.5f,", upper[i][0], -upper[i][1]);
        Emit(out, "%.5f,%.5f,", upper[first][0], upper[first][1]);
        // Each strip turns by the same angle about the macro's origin, not about its own middle,
        // so the strips still meet when turned.
        Emit(out, "%.5f*\r\n", a);
        if (last == m - 1) break;
    }
    out += "%\r\n";
    AddMacroAperture(out, dcode, name);
}

void Moire(std::string& out, int dcode, const Cursor& c, double a) {
    const double rw = ToInches(FindKeyReal(c, "rw:")), rg = ToInches(FindKeyReal(c, "rg:"));
    const double lw = ToInches(FindKeyReal(c, "lw:")), le = ToInches(FindKeyReal(c, "le:"));
    int64_t n = FindKeyInt(c, "n:");
    // The cap comes before the radii are worked out, so a reduced count draws the rings next to
    // the centre at their proper sizes. Zero or fewer rings leave just the cross.
    if (n > kCam350MaxMoireRings) {
        DebugPrintf("CAM350: moire D%i with %lld rings, %i written\r\n", dcode, static_cast<long long>(n),
                    kCam350MaxMoireRings);
        n = kCam350MaxMoireRings;
    }
    // With 3 rings, rw 0.01 and rg 0.02, the outer radii are 0.09, 0.06 and 0.03 and the inner
    // ones 0.08, 0.05 and 0.02.
    double outer = static_cast<double>(n) * (rw + rg), inner = outer - rw;
    const std::string name = MacroName("MOIRE_Mivra", dcode);
    Emit(out, "%%AM%s*\r\n", name.c_str());
    // A ring is a dark disc with a smaller clear disc on top. The largest must come first, because
    // its clear disc would wipe out smaller rings drawn before it.
    for (int64_t i = 0; i < n; ++i) {
        Emit(out, "1,1,%.5f,0.0000,0.0000*\r\n", 2 * outer);
        Emit(out, "1,0,%.5f,0.0000,0.0000*\r\n", 2 * inner);
        outer -= rw + rg;
        inner = outer - rw;
    }
    // The cross comes after the rings, as their clear discs would cut it.
    Emit(out, "21,1,%.5f,%.5f,0.0000,0.0000,%.5f*\r\n", le, lw, a + 90);
    Emit(out, "21,1,%.5f,%.5f,0.0000,0.0000,%.5f*\r\n%%", le, lw, a + 0);
    AddMacroAperture(out, dcode, name);
}

// Tells whether a standard aperture can stand in for a turned one. The callers that treat both
// cases ask first without quarter turns, so a hit on their second question means that width and
// height swap places. Other angles, 360 included, take the macro path.
bool RightAngle(double a, bool quarterTurns) {
    const double m = std::fabs(a);
    return m == 0 || m == 180 || (quarterTurns && (m == 90 || m == 270));
}

// A definition format that lacks the closing "*%" gets it.
void CloseDefinition(std::string& out) {
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "*%") != 0) out += "*%";
}

}  // namespace

int Cam350ShapeIndex(std::string_view word) {
    Cursor c{word, 0};
    return MatchShapeName(c);
}

// Reads the D code, then the shape name, then looks the shape's values up by their keys. The
// result may hold a macro and the definition that uses it in one text. It is empty when the number
// is absent or out of range or no shape word follows; ParseText drops such lines.
std::string Cam350ApertureDefinition(std::string_view line) {
    Cursor c{line, 0};
    int64_t code = 0;
    if (!ReadIntToken(c, code) || code < 0 || code > 99999) return {};
    const int d = static_cast<int>(code);
    const int shape = MatchShapeName(c);
    std::string word;
    if (shape < 0) {
        while (!c.AtEnd() && word.size() < 127 && static_cast<unsigned char>(c.line[c.pos]) > ' ')
            word += c.line[c.pos++];
        if (word.empty()) return {};
        std::string comment;
        // An unknown shape leaves a note with its D code in the layer files. It returns before
        // CloseDefinition, which would add "*%" to a plain comment that ends in "*".
        Emit(comment, "G04 !!! APERTURE '%i - %s' !!! *", d, word.c_str());
        return comment;
    }
    // Lengths go through k, which converts to inches; angles are read with FindKeyReal as they
    // stand.
    auto k = [&](const char* key) { return ToInches(FindKeyReal(c, key)); };
    const double a = FindKeyReal(c, "a:");
    std::string out;
    switch (shape) {
        case 0:  // Oblong
            // Oval gets the raw numbers because it converts them itself; values from k would be
            // scaled twice.
            if (RightAngle(a, false))
                Emit(out, "%%ADD%iO,%.5fX%.5f", d, k("w:"), k("h:"));
            else if (RightAngle(a, true))
                Emit(out, "%%ADD%iO,%.5fX%.5f", d, k("h:"), k("w:"));
            else
                Oval(out, d, FindKeyReal(c, "w:"), FindKeyReal(c, "h:"), a);
            break;
        case 1: {  // Rectangle Rnd
            const double r = a * kPi * kDegree;
            // The macro wants the corner diameter, hence twice the radius. Sine and cosine are
            // worked out here because macro arithmetic has no such functions.
            Emit(out, "%%ADD%iRECT_ROUND_Mivra,%.5fX%.5fX%.5fX%.5fX%.5fX%.5f*%%", d, k("w:"), k("h:"), 2 * k("r:"), a,
                 std::sin(r), std::cos(r));
            break;
        }
        case 2:  // Rectangle Sq
            if (RightAngle(a, false)) {
                Emit(out, "%%ADD%iR,%.5fX%.5f", d, k("w:"), k("h:"));
            } else if (RightAngle(a, true)) {
                Emit(out, "%%ADD%iR,%.5fX%.5f", d, k("h:"), k("w:"));
            } else {
                std::string name;
                Emit(name, "RECTANGLE_SQ_Mivra%i_%ix%i_a%i", d, RoundToInt(Mils(k("w:"))), RoundToInt(Mils(k("h:"))),
                     RoundToInt(a));
                RectangleOutline(out, name, k("w:") / 2, k("h:") / 2, a);
                AddMacroAperture(out, d, name);
            }
            break;
        case 3:  // Round
            Emit(out, "%%ADD%iC,%.5f", d, k("d:"));
            break;
        case 4:  // Square
            // A quarter turn leaves a square as it is, so one test covers all right angles.
            if (RightAngle(a, true)) {
                Emit(out, "%%ADD%iR,%.5fX%.5f", d, k("s:"), k("s:"));
            } else {
                std::string name;
                const int mils = RoundToInt(Mils(k("s:")));
                Emit(name, "SQUARE_Mivra%i_%ix%i_a%i", d, mils, mils, RoundToInt(a));
                RectangleOutline(out, name, k("s:") / 2, k("s:") / 2, a);
                AddMacroAperture(out, d, name);
            }
            break;
        case 5:  // Custom: a macro of the export's library by its name
            // LayerPreamble writes the export's macros ahead of the aperture list, so the name is
            // known by the time this definition refers to it.
            Emit(out, "%%ADD%i%s", d, FindKeyWord(c, "nm:", 128).c_str());
            break;
        case 6:
            Emit(out, "%%ADD%iTARGET_Mivra,%.5fX%.5f", d, k("d:"), a);
            break;
        case 7:
            Emit(out, "%%ADD%iC,%.5fX%.5f", d, k("od:"), k("id:"));
            break;
        case 8:
            Emit(out, "%%ADD%iTRIANGLE_Mivra,%.5fX%.5fX%.5f", d, k("b:"), k("h:"), a);
            break;
        case 9:
            // The key " a:" has a leading blank because "sa:" ends in "a:" too.
            Emit(out, "%%ADD%iTHERMAL_SIMPLE_Mivra,%.5fX%.5fX%.5fX%.5f", d, k("od:"), k("id:"), FindKeyReal(c, "sa:"),
                 FindKeyReal(c, " a:"));
            break;
        case 10:
            Emit(out, "%%ADD%iTHERMAL_ROUND_Mivra%i,%.5fX%.5fX%.5fX%.5fX%.5f", d, RoundToInt(FindKeyReal(c, "n:")),
                 k("od:"), k("id:"), FindKeyReal(c, "sa:"), FindKeyReal(c, " a:"), k("g:"));
            break;
        case 11:
            // The shape looks the same after half a turn, so the added 180 does not change the
            // picture.
            Emit(out, "%%ADD%iRECT_CHAM_Mivra,%.5fX%.5fX%.5fX%.5f*%%", d, k("w:"), k("h:"), k("c:"), a + 180);
            break;
        case 12:
            Emit(out, "%%ADD%iDONUT_SQUARE_Mivra,%.5fX%.5fX%.5f", d, k("os:"), k("is:"), a);
            break;
        case 13:  // w is the width across flats
            // A standard polygon is given by the circle around its corners, so the width is
            // divided by cos 22.5 degrees: 0.1 becomes about 0.10824. It starts with a corner on
            // the X axis; the extra 22.5 degrees put flat sides there.
            Emit(out, "%%ADD%iP,%.5fX%iX%.5f", d, k("w:") / std::cos(22.5 * kPi * kDegree), 8, a + 22.5);
            break;
        case 14: {  // Bullet
            // One end is flat, the other round. With W 0.1 and H 0.04, dd is 0.03: the line runs
            // from -0.05 to 0.03 and the disc of radius 0.02 ends the shape at 0.05.
            const double W = k("w:"), H = k("h:"), dd = (W - H) * 0.5, r = a * kPi * kDegree;
            const std::string name = MacroName("BULLET_Mivra", d);
            Emit(out, "%%AM%s*\r\n", name.c_str());
            Emit(out, "20,1,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f*\r\n", H, -W * 0.5, 0.0, dd, 0.0, a);
            // The line above turns through its rotation field; the disc's centre is turned by
            // hand.
            Emit(out, "1,1,%.5f,%.5f,%.5f*\r\n%%\r\n", H, std::cos(r) * dd, std::sin(r) * dd);
            AddMacroAperture(out, d, name);
            break;
        }
        case 15: {  // Diamond
            const double hw = k("w:") / 2, hh = k("h:") / 2;
            const double points[5][2] = {{-hw, 0}, {0, -hh}, {hw, 0}, {0, hh}, {-hw, 0}};
            const std::string name = MacroName("DIAMOND_Mivra", d);
            Polygon(out, name, 4, points, 5, a, false);
            AddMacroAperture(out, d, name);
            break;
        }
        case 16:
            Ellipse(out, d, FindKeyReal(c, "w:"), FindKeyReal(c, "h:"), a);
            break;
        case 17:
            Emit(out, "%%ADD%iP,%.5fX%iX%.5f", d, k("w:"), 6, a);
            break;
        case 18:
        case 19: {  // Hexagon Horiz, Hexagon Vert
            // ch is how far the two pointed ends reach in along their axis. Horizontally with hw
            // 0.05 and ch 0.025, the flat sides run from -0.025 to 0.025.
            const double hw = k("w:") / 2, hh = k("h:") / 2, ch = k("c:");
            const double horizontal[7][2] = {{-hw, 0},      {-hw + ch, -hh}, {hw - ch, -hh}, {hw, 0},
                                             {hw - ch, hh}, {-hw + ch, hh},  {-hw, 0}};
            const double vertical[7][2] = {{0, -hh},      {-hw, ch - hh}, {-hw, hh - ch}, {0, hh},
                                           {hw, hh - ch}, {hw, ch - hh},  {0, -hh}};
            const std::string name = MacroName(shape == 18 ? "HEXAGON_HORIZ_Mivra" : "HEXAGON_VERT_Mivra", d);
            Polygon(out, name, 6, shape == 18 ? horizontal : vertical, 7, a, true);
            AddMacroAperture(out, d, name);
            break;
        }
        case 20:
            Moire(out, d, c, a);
            break;
    }
    CloseDefinition(out);
    return out;
}

// ---- layer files ----------------------------------------------------------------

namespace {

// The format line fixes the unit of the written coordinates: three whole and four decimal digits
// in inches with leading zeros left out, so X15000 is 1.5 inches. G75 allows the signed centre
// offsets that the arcs use.
constexpr const char* kLayerHeader[] = {
    "G04 Mivra *", "%FSLAX34Y34*%", "%MOIN*%", "%SFA1.000B1.000*%", "%MIA0B0*%", "%IPPOS*%", "%LPD*%", "G75*",
};

// The parameter order here must match the definitions in Cam350ApertureDefinition. RECT_ROUND
// reuses its variables: $4 takes its product with the sine before $5 is overwritten, and the
// cosine products come last, so its assignments cannot be reordered.
constexpr const char* kFixedMacros[] = {
    "%AMRECT_ROUND_Mivra*0  Round-cornered rectangle *",
    "0 PARAMS: <width>,<height>,<corner diameter>,<angle>,<sine>,<cosine>*",
    "21,1,$1-$3,$2,0,0,$4*21,1,$1,$2-$3,0,0,$4*$1=$1-$3*$2=$2-$3*$1=$1/2*$2=$2/2*",
    "$4=$1X$5*$5=$2X$5*$1=$1X$6*$2=$2X$6*1,1,$3,$1-$5,$4+$2*1,1,$3,$1+$5,$4-$2*",
    "$4=0-$4*$1=0-$1*1,1,$3,$1-$5,$4+$2*1,1,$3,$1+$5,$4-$2*%",
    "%AMRECT_CHAM_Mivra*0  Cham rectangle *",
    "0 PARAMS: <width>,<height>,<corner size>,<angle>*",
    ("4,1,8,-$1/2,$2/2-$3,-$1/2+$3,$2/2,$1/2-$3,$2/2,$1/2,$2/2-$3,$1/2,-$2/2+$3,$1/2-$3,-$2/2,-$1/2+$3,-$2/2,-$1/"
     "2,-$2/2+$3,-$1/2,$2/2-$3,$4*%"),
    "%AMTARGET_Mivra*0  Round-cornered rectangle *",
    "0 PARAMS: <diameter>,<angle>*",
    "1,1,$1/2,0.0000,0.0000*",
    "1,0,$1/2-$1/6,0.0000,0.0000*",
    "21,1,$1,$1/12,0.0000,0.0000,$2+0.0*",
    "21,1,$1,$1/12,0.0000,0.0000,$2+90.0*%",
    "%AMDONUT_SQUARE_Mivra*0  Donut Square *",
    "0 PARAMS: <out-size>,<in-size>,<angle>*",
    "21,1,$1,$1,0.0000,0.0000,$3*",
    "21,0,$2,$2,0.0000,0.0000,$3*%",
    "%AMDONUT_ROUND_Mivra*0  Donut Round *",
    "0 PARAMS: <out-diameter>,<in-diameter>*",
    "1,1,$1,0.0000,0.0000*",
    "1,0,$2,0.0000,0.0000*%",
    "%AMTRIANGLE_Mivra*0  Triangle *",
    "0 PARAMS: <base>,<height>,<angle>*",
    // (no unary '+': gerbv reads "+$1/2" wrongly)
    "4,1,3,-$1/2,-$2/2,$1/2,-$2/2,0.0000,$2/2,-$1/2,-$2/2,$3*%",
    "%AMTHERMAL_SIMPLE_Mivra*0  Thermal Simple *",
    "0 PARAMS: <out-diameter>,<in-diameter>,<s-angle>,<angle>*",
    "7,0.0000,0.0000,$1,$2,($1-$2)/2,$3*%",
};

// Everything of a layer file in front of its stream: the header, the
// export's macros, the fixed library and the aperture list.
std::string LayerPreamble(const std::string& macroText, const std::vector<std::string>& apertures) {
    std::string out;
    for (const char* line : kLayerHeader) Emit(out, "%s\r\n", line);
    if (!macroText.empty()) {
        out += "G04 Begin Macro Apertures *\r\n";
        out += macroText;
        out += "G04 End Macro Apertures *\r\n";
    }
    out += "G04 missing*\r\n";
    for (const char* line : kFixedMacros) Emit(out, "%s\r\n", line);
    for (int n = 2; n <= 9; ++n) {
        Emit(out, "%%AMTHERMAL_ROUND_Mivra%i*0  Thermal Round *\r\n", n);
        out += "0 PARAMS: <out-diameter>,<in-diameter>,<s-angle>,<angle>,<gap>*\r\n";
        out += "1,1,$1,0.0000,0.0000*\r\n1,0,$2,0.0000,0.0000*\r\n";
        // The clear bars run from the centre to 0.010 beyond the edge, so they cut right through
        // the ring. For n = 4 they stand at 0, 90, 180 and 270 degrees, plus the two angles of the
        // aperture.
        for (int k = 0; k < n; ++k) Emit(out, "20,0,$5,$1/2+0.010,0.0000,0.0000,0.0000,$3+%.5f+$4*\r\n", k * 360.0 / n);
        out += "%\r\n";
    }
    out += "G04 existing*\r\n";
    for (const std::string& aperture : apertures) Emit(out, "%s\r\n", aperture.c_str());
    return out;
}

}  // namespace

void Cam350Export::WriteLayerFiles() {
    const std::string preamble = LayerPreamble(macroText_, apertures_);
    written_.assign(static_cast<size_t>(layerCount_) + 1, false);
    for (int layer = 0; layer < layerCount_; ++layer) {
        // A layer never made current gets its pad flashes now; the aperture
        // selection that follows them alone makes no file.
        if (streams_[static_cast<size_t>(layer)].empty()) {
            SwitchLayer(layer);
            SwitchLayer(-1);
            if (flashes_[static_cast<size_t>(layer)] == 0) streams_[static_cast<size_t>(layer)].clear();
        }
        const std::string& stream = streams_[static_cast<size_t>(layer)];
        // A layer without content gets no file, and its written_ flag stays false.
        if (stream.empty()) continue;
        std::string file = preamble;
        file += stream;
        const std::string path = LayerFilePath(layer);
        written_[static_cast<size_t>(layer)] = WriteWholeFile(path.c_str(), file.data(), static_cast<int>(file.size()));
    }
    drillName_.clear();
    drillPath_.clear();
    if (!drillText_.empty()) {
        const std::string path = workFolder_ + "/" + kCam350DrillName;
        // The name and path are set after a successful write, so both stay empty when there is no
        // drill file.
        if (WriteWholeFile(path.c_str(), drillText_.data(), static_cast<int>(drillText_.size()))) {
            drillName_ = kCam350DrillName;
            drillPath_ = path;
        }
    }
    // The swap with a temporary gives the memory back; clear() may keep it.
    std::string().swap(drillText_);
}
