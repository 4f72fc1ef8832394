/*
 * Turns one stencil symbol record into merged polygons. BuildStencilSymbolOutline copies the
 * record into a Stencil with its lengths in inches and hands it to the builder for the symbol's
 * kind. The builder checks the dimensions that belong to its shape, appends contours to the
 * working paths, and returns false for values it can't draw. The union of those paths becomes the
 * result, so a builder may leave overlapping pieces. The refusal reason is set before any check
 * and replaced only for the cases that have their own text.
 */
#include "app/odbpp/StencilOutlines.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "app/odbpp/CornerFillets.h"

const char* const kStencilInvalidReason = "invalid stencil dimensions or overlapping corner radii";
const char* const kStencilCrossReason =
    "stencil round-cap cross point outside straight skeleton is not supported in Group C V1";
const char* const kStencilHoleReason = "stencil contour unexpectedly contains a hole";

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;
constexpr double kMaxWorkingValue = 1000000.0;
// One nanoradian under a quarter turn, so a right angle that atan2 rounds slightly down still
// counts as one.
constexpr double kRightTurn = 1.5707963257948965;  // a right or acute corner turns at least this far
constexpr double kMaxPads = 10000;

// The working values s1 … s8 of a symbol and the sizes shared by every kind.
struct Stencil {
    double s[9] = {};  // s[1] … s[8]
    double W = 0, H = 0, a = 0, b = 0;
    char type[9] = {};
};

// Lists the corners counter-clockwise from the bottom left, then picks each radius from the turn
// at that corner. An hplate with W = 4, H = 2 and c = 1 has corners (-2,-1), (1,-1), (2,0), (1,1),
// (-2,1): the tip and the left corners turn 90 degrees and take ra, the other two turn 45 and take
// ro.
bool PlateOutline(const Stencil& st, int32_t kind, Paths& work) {
    const double a = st.a, b = st.b, W = st.W;
    std::vector<ODB_StencilPoint> corners = {{-a, -b}};
    double ra, ro;
    if (kind == kSymbolHplate) {
        const double c = st.s[3];
        ra = st.s[4], ro = st.s[5];
        if (!(c > 0) || c > W) return false;
        corners.push_back({a - c, -b});
        corners.push_back({a, 0});
        corners.push_back({a - c, b});
        // The plate becomes a triangle: the cut starts at the left corner.
        if (c == W) corners.erase(corners.begin());
    } else if (kind == kSymbolRhplate) {
        const double n = st.s[3];
        ra = st.s[4], ro = st.s[5];
        // The notch tip lies n inside the right edge; n = W would put it on the left edge and
        // split the plate.
        if (!(n > 0) || !(n < W)) return false;
        corners.push_back({a, -b});
        corners.push_back({a - n, 0});
        corners.push_back({a, b});
    } else {
        const double cx = st.s[3], cy = st.s[4];
        ra = st.s[5], ro = st.s[6];
        if (!(cx > 0) || !(cx < W) || !(cy > 0) || !(cy < b)) return false;
        corners.push_back({a - cx, -b});
        corners.push_back({a, cy - b});
        corners.push_back({a, b - cy});
        corners.push_back({a - cx, b});
    }
    // With c == W the cut already ends on the top left corner, and adding it again would make a
    // side of zero length.
    if (corners.back().x != -a || corners.back().y != b) corners.push_back({-a, b});
    const size_t n = corners.size();
    std::vector<double> radii(n);
    for (size_t i = 0; i < n; ++i) {
        const ODB_StencilPoint& p = corners[(i + n - 1) % n];
        const ODB_StencilPoint& c = corners[i];
        const ODB_StencilPoint& q = corners[(i + 1) % n];
        const double d1x = c.x - p.x, d1y = c.y - p.y, d2x = q.x - c.x, d2y = q.y - c.y;
        // The signed turn from one side to the next, positive to the left. The notch tip of an
        // rhplate turns right, so it is negative and takes ro.
        const double turn = std::atan2(d1x * d2y - d1y * d2x, d1x * d2x + d1y * d2y);
        radii[i] = turn >= kRightTurn ? ra : ro;
    }
    Path path;
    if (!FilletPolygon(corners, radii, path, false)) return false;
    work.push_back(std::move(path));
    return true;
}

// The left side of a radiused plate, from its top to its bottom corner.
bool AppendLeftSide(Path& path, const Stencil& st, double ra) {
    const double a = st.a, b = st.b;
    if (!AppendOutlinePoint(path, ra - a, b)) return false;
    if (ra > 0)
        return AppendArcPoints(path, ra - a, b - ra, ra, ra, 90 * kDegree, 90 * kDegree) &&
               AppendArcPoints(path, ra - a, ra - b, ra, ra, 180 * kDegree, 90 * kDegree);
    return AppendOutlinePoint(path, -a, b) && AppendOutlinePoint(path, -a, -b);
}

bool RadiusedPlateOutline(const Stencil& st, int32_t kind, Paths& work) {
    const double a = st.a, b = st.b, W = st.W, H = st.H, q = st.s[3], ra = st.s[4];
    if (!(q > 0) || !(ra < b)) return false;
    Path path;
    if (!AppendOutlinePoint(path, ra - a, -b)) return false;
    if (kind == kSymbolRadhplate) {
        if (!(q < H) || !(q < W)) return false;
        // The right side is two lobes of radius e around a notch of radius g, and 4e + 2g = H
        // makes the arcs meet. H = 2 and q = 1 give e = 0.25 and g = 0.5: lobe, notch and lobe
        // take 0.5, 1 and 0.5 of the height. The negative sweep cuts the notch into the plate.
        const double g = q / 2, e = (H - q) / 4, x0 = a - e;
        if (x0 - g <= -a || W - e < ra) return false;
        if (!AppendOutlinePoint(path, x0, -b) ||
            !AppendArcPoints(path, x0, e - b, e, e, -90 * kDegree, 180 * kDegree) ||
            !AppendArcPoints(path, x0, 0, g, g, -90 * kDegree, -180 * kDegree) ||
            !AppendArcPoints(path, x0, b - e, e, e, -90 * kDegree, 180 * kDegree))
            return false;
    } else {
        // The straight bottom edge, W - q long, must hold the left radius. Without any straight
        // edge (q == W) only a half disc is accepted, where H = 2W.
        if (q > W || W - q + 1e-10 < ra || (q == W && std::fabs(H - 2 * W) > 1e-10)) return false;
        // The circular arc through (a - q, -b), (a, 0) and (a - q, b).
        const double Rc = (q * q + b * b) / (2 * q), phi = std::atan2(b, Rc - q);
        if (!AppendOutlinePoint(path, a - q, -b) || !AppendArcPoints(path, a - Rc, 0, Rc, Rc, -phi, 2 * phi))
            return false;
    }
    if (!AppendLeftSide(path, st, ra)) return false;
    // The last arc comes back to the first point, which the polygon must not hold twice.
    if (path.size() >= 2 && path.back() == path.front()) path.pop_back();
    work.push_back(std::move(path));
    return true;
}

bool BarSymbolOutline(const Stencil& st, int32_t kind, Paths& work, const char*& reason) {
    const bool cross = kind == kSymbolCross;
    const double a = st.a, b = st.b, W = st.W, H = st.H;
    const double t1 = st.s[3], t2 = st.s[4], px = st.s[5];
    const double py = cross ? st.s[6] : 50;
    const bool round = (cross ? st.type[7] : st.type[6]) == 'r';
    const double ra = cross ? st.s[8] : st.s[7];
    if (!(t1 > 0) || !(t2 > 0) || !(t1 < (cross ? H : b)) || !(t2 < W) || px > 100 || py > 100) return false;
    if (!cross && (!(ra < t1) || !(ra < t2 / 2))) return false;
    // Positions are percentages of the free travel: 0 puts the bar flush left or at the bottom, 50
    // in the centre, 100 flush right or at the top.
    const double xo = (W - t2) * (px * 0.01 - 0.5), yo = (H - t1) * (py * 0.01 - 0.5);
    // A round-ended bar may only be crossed on its straight part. With W = 4 and t1 = t2 = 1 that
    // part runs from -1.5 to 1.5, so xo must stay within -1 to 1.
    if (round && (xo - t2 / 2 < t1 / 2 - a || xo + t2 / 2 > a - t1 / 2 ||
                  (cross && (yo - t1 / 2 < t2 / 2 - b || yo + t1 / 2 > b - t2 / 2)))) {
        reason = kStencilCrossReason;
        return false;
    }
    const double e1 = round ? t1 / 2 : 0, e2 = round ? t2 / 2 : 0;
    Paths bars;
    // The upright of a dogbone is H - t1 high, so its square ends lie on the centre lines of the
    // two end bars and are hidden in them.
    const bool built =
        cross ? RoundedRectangleContour(bars, 0, yo, W, t1, e1) && RoundedRectangleContour(bars, xo, 0, t2, H, e2)
              : RoundedRectangleContour(bars, 0, t1 / 2 - b, W, t1, e1) &&
                    RoundedRectangleContour(bars, 0, b - t1 / 2, W, t1, e1) &&
                    RoundedRectangleContour(bars, xo, 0, t2, H - t1, 0);
    if (!built) return false;
    if (!(ra > 0)) {
        work = std::move(bars);
        return true;
    }
    // The bars filleted as one outline: with round ends only the inner
    // corners where they meet, with square ends every corner.
    Paths joined;
    if (!UnionOutlines(bars, joined) || joined.size() != 1) return false;
    Path& outline = joined.front();
    // The sign test on the corners below tells inner from outer corners only for this direction.
    EnsureCounterClockwise(outline);
    const size_t n = outline.size();
    std::vector<ODB_StencilPoint> corners(n);
    for (size_t i = 0; i < n; ++i) corners[i] = {outline[i].X * 0.000001, outline[i].Y * 0.000001};
    std::vector<double> radii(n, ra);
    if (round) {
        for (size_t i = 0; i < n; ++i) {
            const ODB_StencilPoint& p = corners[(i + n - 1) % n];
            const ODB_StencilPoint& c = corners[i];
            const ODB_StencilPoint& q = corners[(i + 1) % n];
            const double crossProduct = (c.x - p.x) * (q.y - c.y) - (c.y - p.y) * (q.x - c.x);
            // Outer corners, including the points that approximate the round ends, turn left and
            // stay as they are.
            if (crossProduct >= 0) radii[i] = 0;
        }
    }
    Path path;
    if (!FilletPolygon(corners, radii, path, false)) return false;
    work.clear();
    work.push_back(std::move(path));
    return true;
}

bool PadArrayOutline(const Stencil& st, Paths& work) {
    const double gx = st.s[3], gy = st.s[4], nx = st.s[5], ny = st.s[6], ra = st.s[7];
    if (!(nx >= 1) || !(ny >= 1) || std::floor(nx) != nx || std::floor(ny) != ny || nx * ny > kMaxPads) return false;
    // What the gaps leave is shared evenly: W = 10, gx = 1 and nx = 3 give pads 8/3 wide at a
    // pitch of 11/3.
    const double pw = (st.W - (nx - 1) * gx) / nx, ph = (st.H - (ny - 1) * gy) / ny;
    if (!(pw > 0) || !(ph > 0) || !(pw / 2 >= ra) || !(ph / 2 >= ra)) return false;
    const int columns = static_cast<int>(nx), rows = static_cast<int>(ny);
    for (int j = 0; j < rows; ++j)
        for (int k = 0; k < columns; ++k)
            if (!RoundedRectangleContour(work, pw / 2 - st.a + k * (pw + gx), ph / 2 - st.b + j * (ph + gy), pw, ph,
                                         ra))
                return false;
    return true;
}

}  // namespace

bool BuildStencilSymbolOutline(const ODB_APERTURE_STRUCT& symbol, double toInch, Paths& result, const char*& reason) {
    result.clear();
    reason = kStencilInvalidReason;
    Stencil st;
    for (int i = 1; i <= 8; ++i) {
        st.type[i] = symbol.types[i - 1];
        st.s[i] = st.type[i] == 'n' ? symbol.params[i - 1] : symbol.params[i - 1] * toInch;
        // All eight slots are tested, used or not. The builders rely on this and don't test for
        // negative values themselves; the upper limit also stops infinity.
        if (std::isnan(st.s[i]) || st.s[i] < 0 || st.s[i] > kMaxWorkingValue) return false;
    }
    st.W = st.s[1], st.H = st.s[2], st.a = st.W / 2, st.b = st.H / 2;
    if (!(st.W > 0) || !(st.H > 0)) return false;
    Paths work;
    bool built = false;
    switch (symbol.kind) {
        case kSymbolHplate:
        case kSymbolRhplate:
        case kSymbolFhplate:
            built = PlateOutline(st, symbol.kind, work);
            break;
        case kSymbolRadhplate:
        case kSymbolDshape:
            built = RadiusedPlateOutline(st, symbol.kind, work);
            break;
        case kSymbolCross:
        case kSymbolDogbone:
            built = BarSymbolOutline(st, symbol.kind, work, reason);
            break;
        case kSymbolDpack:
            built = PadArrayOutline(st, work);
            break;
        default:
            break;
    }
    if (!built || !UnionOutlines(work, result)) {
        result.clear();
        return false;
    }
    for (const Path& polygon : result) {
        // One contour of zero or negative area refuses the whole symbol.
        if (!(OutlineDoubledArea(polygon) > 0)) {
            reason = kStencilHoleReason;
            result.clear();
            return false;
        }
    }
    return true;
}
