/*
 * Lays the cuts of a program over a picture of a layer and counts dots: copper reached, outline
 * followed, islands left connected. Each measure has ForDotsNear hand the dots within reach of a
 * cut to a callback, which marks them in a byte map of the picture's size. The totals come from a
 * later pass over that map, so a dot passed by several cuts counts once. The maps share the
 * picture's order, row * width + col, with row 0 at the largest y. Dots and CutGeometry only
 * borrow the picture and the cut, which must outlive them.
 */
#include "tests/support/ProgramCuts.h"

#include <numbers>

namespace mivra::test {

namespace {

// A picture's dots and their centres in the files' frame.  File-local: the
// inline members of FilePicture and CopperGrid may link as the unoptimised
// copies of the test sources.
struct Dots {
    double x0, y1, dpi;
    int width, height;
    const uint8_t* ink;

    explicit Dots(const FilePicture& p)
        : x0(p.box.x0), y1(p.box.y1), dpi(p.dpi), width(p.grid.width), height(p.grid.height),
          ink(p.grid.cells.data()) {}
    bool Ink(int col, int row) const { return ink[static_cast<size_t>(row) * width + col] != 0; }
    double X(int col) const { return x0 + (col + 0.5) / dpi; }
    double Y(int row) const { return y1 - (row + 0.5) / dpi; }
    // Rounds down to the dot whose centre is at or left of x: at x0 = 0 and 1000 dpi, x = 0.0102
    // gives 9 (centre 0.0095). The result may lie outside the picture, so callers widen by a dot
    // and clamp.
    int Col(double x) const { return static_cast<int>(std::floor((x - x0) * dpi - 0.5)); }
    // Rows count downwards, so this is the dot whose centre is at or above y.
    int Row(double y) const { return static_cast<int>(std::floor((y1 - y) * dpi - 0.5)); }
};

double Smaller(double a, double b) { return b < a ? b : a; }
double Larger(double a, double b) { return a < b ? b : a; }
int Smaller(int a, int b) { return b < a ? b : a; }
int Larger(int a, int b) { return a < b ? b : a; }

struct Point {
    double x, y;
};

// A cut with what its distance test needs worked out once: an arc's radius,
// start angle and sweep.
struct CutGeometry {
    const Cut& c;
    // The sweep is measured in the direction of the turn, so it is positive for either direction.
    double r = 0, a0 = 0, sweep = 0;

    explicit CutGeometry(const Cut& cut) : c(cut) {
        if (!c.arc) return;
        r = std::hypot(c.x0 - c.cx, c.y0 - c.cy);
        a0 = std::atan2(c.y0 - c.cy, c.x0 - c.cx);
        const double a1 = std::atan2(c.y1 - c.cy, c.x1 - c.cx);
        // From -90 to 180 degrees counter-clockwise gives 270. An arc that ends where it starts
        // gives about 0 here, which the loop below turns into a full circle.
        sweep = c.turn > 0 ? a1 - a0 : a0 - a1;
        while (sweep <= 1e-12) sweep += 2 * std::numbers::pi;
    }

    // The distance from a point to the centre line.
    double Distance(double x, double y) const {
        if (!c.arc) {
            const double dx = c.x1 - c.x0, dy = c.y1 - c.y0, length2 = dx * dx + dy * dy;
            // The share of the piece at which the point's foot falls; clamped to 0..1 below, so
            // that beyond an end the distance is to that end. A piece without length is measured
            // as its start point.
            const double along = length2 > 0 ? ((x - c.x0) * dx + (y - c.y0) * dy) / length2 : 0.0;
            const double t = along < 0.0 ? 0.0 : 1.0 < along ? 1.0 : along;
            return std::hypot(x - (c.x0 + t * dx), y - (c.y0 + t * dy));
        }
        // The angle from the arc's start to the point, in the direction of the turn, so that it
        // compares directly with the sweep.
        double along = c.turn > 0 ? std::atan2(y - c.cy, x - c.cx) - a0 : a0 - std::atan2(y - c.cy, x - c.cx);
        while (along < 0) along += 2 * std::numbers::pi;
        // Facing the arc, the nearest place is on the circle; facing the gap, it is one of the two
        // ends.
        if (along <= sweep) return std::fabs(std::hypot(x - c.cx, y - c.cy) - r);
        return Smaller(std::hypot(x - c.x0, y - c.y0), std::hypot(x - c.x1, y - c.y1));
    }
};

// The squares that tell an arc's dots beyond `reach`, with a margin far
// above their rounding and the exact distance's: a dot beyond them lies
// `reach` or farther from the arc.
struct ArcReach {
    const CutGeometry& g;
    // With inner2 at -1 no dot is rejected for being near the centre, which is right when the
    // reach covers the whole inside of the circle.
    double end2 = 0, outer2 = 0, inner2 = -1;

    ArcReach(const CutGeometry& geometry, double reach) : g(geometry) {
        const double slack = 1e-9 * (g.r + reach);
        end2 = (reach + slack) * (reach + slack);
        outer2 = (g.r + reach + slack) * (g.r + reach + slack);
        const double inner = g.r - reach - slack;
        if (inner > 0) inner2 = inner * inner;
    }

    // Whether a point lies beyond reach of both the circle and the arc's
    // ends, and so of the arc whichever part of it the point faces.
    bool Beyond(double x, double y) const {
        // True is certain, false is not: a dot near the part of the circle that the arc leaves out
        // also gets false, and the exact distance decides. Squares spare the rejected dots a root
        // and an arctangent.
        const Cut& c = g.c;
        const double e0x = x - c.x0, e0y = y - c.y0, e1x = x - c.x1, e1y = y - c.y1;
        if (e0x * e0x + e0y * e0y <= end2 || e1x * e1x + e1y * e1y <= end2) return false;
        const double ex = x - c.cx, ey = y - c.cy, fromCentre2 = ex * ex + ey * ey;
        return fromCentre2 > outer2 || fromCentre2 < inner2;
    }
};

// The box of a cut: its ends, and an arc's whole circle.
FileBox CutBox(const CutGeometry& g) {
    // For a short arc the box is larger than needed, which costs time but loses no dot.
    const Cut& c = g.c;
    FileBox box{Smaller(c.x0, c.x1), Smaller(c.y0, c.y1), Larger(c.x0, c.x1), Larger(c.y0, c.y1)};
    if (c.arc) {
        box.x0 = Smaller(box.x0, c.cx - g.r), box.y0 = Smaller(box.y0, c.cy - g.r);
        box.x1 = Larger(box.x1, c.cx + g.r), box.y1 = Larger(box.y1, c.cy + g.r);
    }
    return box;
}

// Calls visit(col, row, distance) for every dot of the picture whose centre
// lies within `reach` of the cut's centre line.  A straight cut visits, row
// by row, only the dots where the row crosses the band around it; an arc
// measures only the dots that may lie within reach.
template <class Visit>
void ForDotsNear(const Dots& p, const Cut& c, double reach, Visit&& visit) {
    // The ranges below are only a first choice and may be too wide; the distance test in the inner
    // loop settles which dots are visited. They must never be too narrow, as a dot left out is not
    // measured at all.
    const CutGeometry g(c);
    const ArcReach arc(g, reach);
    const FileBox box = CutBox(g);
    // A cut beside the picture leaves the first index above the last, so the loops do not run.
    const int c0 = Larger(0, p.Col(box.x0 - reach) - 1), c1 = Smaller(p.width - 1, p.Col(box.x1 + reach) + 1);
    // The first row comes from the box's upper edge, since rows grow as y falls.
    const int r0 = Larger(0, p.Row(box.y1 + reach) - 1), r1 = Smaller(p.height - 1, p.Row(box.y0 - reach) + 1);
    const double dx = c.x1 - c.x0, dy = c.y1 - c.y0, length = std::hypot(dx, dy);
    for (int row = r0; row <= r1; ++row) {
        const double y = p.Y(row);
        int from = c0, to = c1;
        if (!c.arc) {
            // The row's x where it lies within reach: the band along the
            // piece and the discs at its ends.
            double low = 1e300, high = -1e300;
            // Half the chord of the end's disc on this row: with a reach of 0.005 and a row 0.003
            // from the end, the root gives 0.004 to either side.
            for (const Point end : {Point{c.x0, c.y0}, Point{c.x1, c.y1}}) {
                const double h = reach * reach - (y - end.y) * (y - end.y);
                if (h < 0) continue;
                low = Smaller(low, end.x - std::sqrt(h));
                high = Larger(high, end.x + std::sqrt(h));
            }
            // The band with its discs is convex, so a row crosses it in one stretch, whose ends
            // lie on a disc or on one of the two side lines. Level pieces go to the other branch,
            // because t divides by dy.
            if (length > 0 && std::fabs(dy) > 1e-12) {
                // Where the row meets the lines at +-reach beside the piece,
                // within the piece's extent along it.
                const double nx = -dy / length, ny = dx / length;
                for (double side : {-reach, reach}) {
                    const double t = (y - (c.y0 + side * ny)) / dy;
                    if (t >= 0 && t <= 1) {
                        const double x = c.x0 + side * nx + t * dx;
                        low = Smaller(low, x);
                        high = Larger(high, x);
                    }
                }
            } else if (length > 0 && std::fabs(y - c.y0) < reach) {
                // On a level piece the row runs along the band, so the stretch spans the whole
                // piece; the discs add what lies past its ends.
                low = Smaller(low, Smaller(c.x0, c.x1));
                high = Larger(high, Larger(c.x0, c.x1));
            }
            // Still inverted: neither a disc nor the band meets this row.
            if (low > high) continue;
            from = Larger(c0, p.Col(low) - 1);
            to = Smaller(c1, p.Col(high) + 1);
        }
        for (int col = from; col <= to; ++col) {
            const double x = p.X(col);
            if (c.arc && arc.Beyond(x, y)) continue;
            const double d = g.Distance(x, y);
            // A dot at exactly the reach is not visited.
            if (d < reach) visit(col, row, d);
        }
    }
}

}  // namespace

// Marks first and counts afterwards. With a radius of 0.005, `beyond` 0.001 and 1000 dpi, a dot at
// 0.0038 is cut and touched, one at 0.0045 only cut, and one at 0.006 only beside the cut, as the
// reach is 0.0065.
CutMeasure MeasureCuts(const FilePicture& copper, const std::vector<Cut>& cuts,
                       const std::function<double(int tool)>& radius, double beyond) {
    const Dots dots(copper);
    const int w = dots.width, h = dots.height;
    std::vector<uint8_t> state(static_cast<size_t>(w) * h, 0);  // 1 cut, 2 touched, 4 beside a cut
    uint8_t* marks = state.data();
    const double dot = 1 / dots.dpi;
    CutMeasure m;
    for (const Cut& c : cuts) {
        const double r = radius(c.tool);
        ForDotsNear(dots, c, r + 1.5 * dot, [&](int col, int row, double d) {
            // Bits are added and never cleared, so the order of the cuts does not matter.
            uint8_t& s = marks[static_cast<size_t>(row) * w + col];
            s |= 4;
            if (d < r) s |= 1;
            if (d < r - beyond) s |= 2;
            // Taken over copper dots only, from the dot's centre, and without regard to `beyond`.
            if (d < r && dots.Ink(col, row)) m.deepest = Larger(m.deepest, r - d);
        });
    }
    for (int row = 0; row < h; ++row) {
        const uint8_t* line = dots.ink + static_cast<size_t>(row) * w;
        const uint8_t* above = row > 0 ? line - w : nullptr;
        const uint8_t* below = row + 1 < h ? line + w : nullptr;
        const uint8_t* rowMarks = marks + static_cast<size_t>(row) * w;
        for (int col = 0; col < w; ++col) {
            if (!line[col]) continue;
            const uint8_t s = rowMarks[col];
            ++m.copper;
            if (s & 1) ++m.cut;
            // The first touch is the topmost, then leftmost one; its place stays NAN when nothing
            // is touched.
            if ((s & 2) && m.touched++ == 0) m.firstTouchX = dots.X(col), m.firstTouchY = dots.Y(row);
            // The picture's border counts as missing copper, so copper that runs off the picture
            // has edges there too.
            const bool edge = col == 0 || !line[col - 1] || col + 1 == w || !line[col + 1] || !above || !above[col] ||
                              !below || !below[col];
            if (!edge) continue;
            ++m.edges;
            if (s & 4) ++m.edgesAlong;
        }
    }
    return m;
}

namespace {

struct InkDot {
    double x, y;
};

// A square of the files' frame, `bucket` inches a side.
struct Bucket {
    // The order serves only as the map's key; it says nothing about distance.
    long x, y;
    bool operator<(const Bucket& o) const { return x < o.x || (x == o.x && y < o.y); }
};

struct Spot {
    int col, row;
};

}  // namespace

// Checks both ways: points along the cut are held against the nearest ink, then ink facing the
// outside is held against the cut.
CutOutMeasure MeasureCutOut(const FilePicture& outline, const std::vector<Cut>& cuts, double radius, double step) {
    CutOutMeasure m;
    const Dots dots(outline);
    const int w = dots.width, h = dots.height;
    const double dot = 1 / dots.dpi;
    // The inked dots in square buckets a little wider than the radius.
    const double bucket = radius + 4 * dot;
    std::map<Bucket, std::vector<InkDot>> ink;
    auto key = [&](double x, double y) {
        // Floor rather than a plain cast, which would round towards zero and put both sides of 0
        // into one bucket.
        return Bucket{static_cast<long>(std::floor(x / bucket)), static_cast<long>(std::floor(y / bucket))};
    };
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            if (dots.Ink(col, row)) ink[key(dots.X(col), dots.Y(row))].push_back({dots.X(col), dots.Y(row)});
    for (const Cut& c : cuts) {
        const CutGeometry g(c);
        const double length = c.arc ? g.r * g.sweep : std::hypot(c.x1 - c.x0, c.y1 - c.y0);
        // Rounded up so that samples lie at most `step` apart: a length of 0.0105 at 0.005 gives 3
        // steps and 4 samples. The step must be above 0.
        const int steps = Larger(1, static_cast<int>(std::ceil(length / step)));
        for (int s = 0; s <= steps; ++s) {
            const double t = static_cast<double>(s) / steps;
            double x = c.x0 + t * (c.x1 - c.x0), y = c.y0 + t * (c.y1 - c.y0);
            if (c.arc) {
                const double a = g.a0 + (c.turn > 0 ? 1 : -1) * t * g.sweep;
                x = c.cx + g.r * std::cos(a);
                y = c.cy + g.r * std::sin(a);
            }
            double nearest = 1e300;
            const Bucket at = key(x, y);
            // A bucket and its eight neighbours hold all ink within one bucket side of the point;
            // ink farther off may be missed.
            for (long kx = at.x - 1; kx <= at.x + 1; ++kx)
                for (long ky = at.y - 1; ky <= at.y + 1; ++ky) {
                    const auto found = ink.find({kx, ky});
                    if (found == ink.end()) continue;
                    for (const InkDot& i : found->second) nearest = Smaller(nearest, std::hypot(i.x - x, i.y - y));
                }
            ++m.samples;
            // The cap makes ink found beyond a bucket side and ink not found count alike. A point
            // far from the drawing therefore adds 4 dots, such as 0.004 at 1000 dpi, while one on
            // the ink adds nearly the whole radius.
            m.worstOff = Larger(m.worstOff, std::fabs(Smaller(nearest, bucket) - radius));
        }
    }
    // The outside, from the border.
    std::vector<uint8_t> outsideDots(static_cast<size_t>(w) * h, 0);
    uint8_t* outside = outsideDots.data();
    std::vector<Spot> stack;
    // Marks a dot before stacking it, so it is stacked once at most. Spreading only sideways and
    // up or down keeps the fill from slipping through an ink line whose dots touch at corners.
    auto push = [&](int col, int row) {
        if (col < 0 || row < 0 || col >= w || row >= h || dots.Ink(col, row)) return;
        uint8_t& o = outside[static_cast<size_t>(row) * w + col];
        if (o) return;
        o = 1;
        stack.push_back({col, row});
    };
    for (int col = 0; col < w; ++col) push(col, 0), push(col, h - 1);
    for (int row = 0; row < h; ++row) push(0, row), push(w - 1, row);
    while (!stack.empty()) {
        const Spot s = stack.back();
        stack.pop_back();
        push(s.col - 1, s.row), push(s.col + 1, s.row), push(s.col, s.row - 1), push(s.col, s.row + 1);
    }
    // Places off the picture are not outside, so ink on the border counts only if a marked dot is
    // beside it.
    auto isOutside = [&](int col, int row) {
        return col >= 0 && row >= 0 && col < w && row < h && outside[static_cast<size_t>(row) * w + col];
    };
    // Drawings the cut leaves out (texts beside the board) are not asked for.
    FileBox cutBox;
    // Without cuts the box stays inverted, every dot fails the test against it below, and both
    // edge counts stay 0.
    AddCuts(cutBox, cuts);
    cutBox = cutBox.Grown(radius + 2 * dot);
    std::vector<uint8_t> nearDots(static_cast<size_t>(w) * h, 0);
    uint8_t* near = nearDots.data();
    for (const Cut& c : cuts)
        ForDotsNear(dots, c, radius + 1.5 * dot,
                    [&](int col, int row, double) { near[static_cast<size_t>(row) * w + col] = 1; });
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            if (!dots.Ink(col, row)) continue;
            // Ink that faces only an enclosed area, such as the inner side of a closed outline, is
            // skipped because the fill never got there.
            if (!isOutside(col - 1, row) && !isOutside(col + 1, row) && !isOutside(col, row - 1) &&
                !isOutside(col, row + 1))
                continue;
            const double x = dots.X(col), y = dots.Y(row);
            if (x < cutBox.x0 || x > cutBox.x1 || y < cutBox.y0 || y > cutBox.y1) continue;
            ++m.outlineEdge;
            if (near[static_cast<size_t>(row) * w + col]) ++m.outlineEdgeCut;
        }
    return m;
}

namespace {

// 4-connected regions of the dots `inside` accepts, numbered from 0; -1
// outside them.
template <class Inside>
int LabelRegions(int w, int h, Inside&& inside, std::vector<int>& label) {
    // Each unlabelled dot starts a region that is filled completely before the scan goes on, so
    // the numbers have no gaps and the return value is their count.
    label.assign(static_cast<size_t>(w) * h, -1);
    std::vector<Spot> stack;
    int regions = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const size_t at = static_cast<size_t>(row) * w + col;
            if (label[at] >= 0 || !inside(at)) continue;
            label[at] = regions;
            stack.push_back({col, row});
            while (!stack.empty()) {
                const Spot s = stack.back();
                stack.pop_back();
                for (const Spot n :
                     {Spot{s.col - 1, s.row}, Spot{s.col + 1, s.row}, Spot{s.col, s.row - 1}, Spot{s.col, s.row + 1}}) {
                    if (n.col < 0 || n.row < 0 || n.col >= w || n.row >= h) continue;
                    const size_t next = static_cast<size_t>(n.row) * w + n.col;
                    if (label[next] >= 0 || !inside(next)) continue;
                    // Labelled when stacked, not when taken off, so no dot is stacked twice.
                    label[next] = regions;
                    stack.push_back(n);
                }
            }
            ++regions;
        }
    return regions;
}

// Follows the parents to the set's representative, the entry that is its own parent, and shortens
// the path on the way: for 3 > 2 > 1 > 0, Root of 3 leaves 3 pointing at 1.
int Root(std::vector<int>& parent, int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

}  // namespace

// Labels the picture twice, as copper without regard to the cuts and as uncut dots whether copper
// or bare. Islands therefore also count as joined through bare material that no cut parts.
IslandMeasure MeasureJoinedIslands(const FilePicture& copper, const std::vector<Cut>& cuts,
                                   const std::function<double(int tool)>& radius) {
    const Dots dots(copper);
    const int w = dots.width, h = dots.height;
    std::vector<uint8_t> cutDots(static_cast<size_t>(w) * h, 0);
    for (const Cut& c : cuts)
        ForDotsNear(dots, c, radius(c.tool),
                    [&](int col, int row, double) { cutDots[static_cast<size_t>(row) * w + col] = 1; });
    std::vector<int> island, region;
    IslandMeasure m;
    m.islands = LabelRegions(
        w, h, [&](size_t at) { return dots.ink[at] != 0; }, island);
    LabelRegions(
        w, h, [&](size_t at) { return cutDots[at] == 0; }, region);
    // Islands that share a region become one set.
    std::vector<int> parent(static_cast<size_t>(m.islands)), firstIsland;
    for (int i = 0; i < m.islands; ++i) parent[i] = i;
    std::vector<uint8_t> left(static_cast<size_t>(m.islands), 0);
    // Only copper that is still uncut ties an island to a region.
    for (size_t at = 0; at < island.size(); ++at) {
        if (island[at] < 0 || region[at] < 0) continue;
        left[island[at]] = 1;
        if (firstIsland.size() <= static_cast<size_t>(region[at])) firstIsland.resize(region[at] + 1, -1);
        // The first island met in a region stands for it, and later ones are merged with that
        // island's set. An island split by a cut may lie in two regions and then ties the islands
        // of both into one set.
        int& first = firstIsland[region[at]];
        if (first < 0)
            first = island[at];
        else
            parent[Root(parent, island[at])] = Root(parent, first);
    }
    int sets = 0;
    for (int i = 0; i < m.islands; ++i) {
        // A lost island was never merged, so it would be a set of its own; it must be left out of
        // the sets.
        if (!left[i]) {
            ++m.lost;
            continue;
        }
        if (Root(parent, i) == i) ++sets;
    }
    // Full separation leaves one set for each remaining island. With 5 islands, 1 lost and the
    // others in 3 sets, 5 - 1 - 3 = 1 separation is missing.
    m.joined = m.islands - m.lost - sets;
    return m;
}

}  // namespace mivra::test
