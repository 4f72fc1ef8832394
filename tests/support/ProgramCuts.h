#pragma once
// Programs held against the files they were made from, in the files' own
// frame and through readers of their own: LinuxCNC's rs274 reads a program's
// moves, gerbv draws a Gerber layer (copper, outline) at a known place and
// exports its flashes.  A program of the top side lies in the files' frame
// as it is; one of the bottom side has Y negated.  Everything in inches.
//
//   CutsOf        the moves below the surface, with the tool they cut with
//   FilePicture   gerbv's picture of a layer in a box of the files' frame
//   MeasureCuts   copper the cuts' tools reach, and copper edges they run along
//   Plunges       where a program goes straight down
//   GerbvFlashes  the flashes of a layer (pads, vias) as gerbv exports them
//   MeasureCutOut how far a cut-out runs from an outline layer's drawing

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/gerber/RasterCompare.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/support/CommandRun.h"

namespace mivra::test {

struct FileBox {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    bool Empty() const { return x1 < x0; }
    void Add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    FileBox Grown(double by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
};

// One move below the surface: a straight piece or an arc (turn +1
// counter-clockwise) from (x0, y0) to (x1, y1), in the files' frame.
struct Cut {
    double x0, y0, x1, y1;
    bool arc = false;
    double cx = 0, cy = 0;
    int turn = 0;
    int tool = 0;
};

// The moves of a run below z = -0.0001 in; `bottom`: a bottom-side program,
// whose Y is the files' Y negated.
inline std::vector<Cut> CutsOf(const ReferenceRun& run, bool bottom) {
    std::vector<Cut> cuts;
    const double sign = bottom ? -1 : 1;
    for (size_t i = 1; i < run.moves.size(); ++i) {
        const ReferenceMove& m = run.moves[i];
        const ReferenceMove& before = run.moves[i - 1];
        if (m.kind == 'T' || !(m.z < -1e-4)) continue;
        Cut cut{before.x, sign * before.y, m.x, sign * m.y};
        cut.tool = m.tool;
        if (m.kind == 'A') {
            cut.arc = true;
            cut.cx = m.cx;
            cut.cy = sign * m.cy;
            cut.turn = bottom ? -m.turn : m.turn;
        }
        cuts.push_back(cut);
    }
    return cuts;
}

inline void AddCuts(FileBox& box, const std::vector<Cut>& cuts) {
    for (const Cut& c : cuts) {
        box.Add(c.x0, c.y0);
        box.Add(c.x1, c.y1);
        if (c.arc) {
            const double r = std::hypot(c.x0 - c.cx, c.y0 - c.cy);
            box.Add(c.cx - r, c.cy - r);
            box.Add(c.cx + r, c.cy + r);
        }
    }
}

// The distance from a point to a cut's centre line.
inline double Distance(const Cut& c, double x, double y) {
    if (!c.arc) {
        const double dx = c.x1 - c.x0, dy = c.y1 - c.y0, length2 = dx * dx + dy * dy;
        const double t = length2 > 0 ? std::clamp(((x - c.x0) * dx + (y - c.y0) * dy) / length2, 0.0, 1.0) : 0.0;
        return std::hypot(x - (c.x0 + t * dx), y - (c.y0 + t * dy));
    }
    const double r = std::hypot(c.x0 - c.cx, c.y0 - c.cy);
    const double a0 = std::atan2(c.y0 - c.cy, c.x0 - c.cx), a1 = std::atan2(c.y1 - c.cy, c.x1 - c.cx);
    double sweep = c.turn > 0 ? a1 - a0 : a0 - a1;
    while (sweep <= 1e-12) sweep += 2 * std::numbers::pi;
    double along = c.turn > 0 ? std::atan2(y - c.cy, x - c.cx) - a0 : a0 - std::atan2(y - c.cy, x - c.cx);
    while (along < 0) along += 2 * std::numbers::pi;
    if (along <= sweep) return std::fabs(std::hypot(x - c.cx, y - c.cy) - r);
    return std::min(std::hypot(x - c.x0, y - c.y0), std::hypot(x - c.x1, y - c.y1));
}

// gerbv's picture of one layer at `dpi` over a box of the files' frame:
// the dot (col, row) has its centre at (x0 + (col + 0.5) / dpi,
// y1 - (row + 0.5) / dpi).
struct FilePicture {
    FileBox box;
    double dpi = 1000;
    CopperGrid grid;

    bool Ink(int col, int row) const { return grid.At(col, row) != 0; }
    double X(int col) const { return box.x0 + (col + 0.5) / dpi; }
    double Y(int row) const { return box.y1 - (row + 0.5) / dpi; }
    int Col(double x) const { return static_cast<int>(std::floor((x - box.x0) * dpi - 0.5)); }
    int Row(double y) const { return static_cast<int>(std::floor((box.y1 - y) * dpi - 0.5)); }
};

inline FilePicture DrawWithGerbv(const std::string& file, const FileBox& box, double dpi,
                                 const std::filesystem::path& png) {
    FilePicture picture;
    picture.dpi = dpi;
    // The corner on whole dots of the files' frame (gerbv moves a picture by
    // whole dots only) and a whole number of dots, so that the grid is the box.
    picture.box.x0 = std::floor(box.x0 * dpi) / dpi;
    picture.box.y0 = std::floor(box.y0 * dpi) / dpi;
    picture.box.x1 = picture.box.x0 + std::ceil((box.x1 - picture.box.x0) * dpi) / dpi;
    picture.box.y1 = picture.box.y0 + std::ceil((box.y1 - picture.box.y0) * dpi) / dpi;
    char frame[200];
    std::snprintf(frame, sizeof frame, "-O %.6fx%.6f -W %.6fx%.6f", picture.box.x0, picture.box.y0,
                  picture.box.x1 - picture.box.x0, picture.box.y1 - picture.box.y0);
    const CommandResult run = RunCommand("gerbv -x png -B 0 -D " + std::to_string(static_cast<int>(dpi)) + " " + frame +
                                         " -b '#000000' -f '#ffffffff' -o '" + png.string() + "' '" + file + "' 2>&1");
    if (run.exitCode == 0) picture.grid = GridFromPng(png.string());
    return picture;
}

// Calls visit(col, row, distance) for every dot of the picture whose centre
// lies within `reach` of the cut's centre line.  A straight cut visits, row
// by row, only the dots where the row crosses the band around it.
template <class Visit>
void ForDotsNear(const FilePicture& p, const Cut& c, double reach, Visit&& visit) {
    FileBox box;
    AddCuts(box, {c});
    const int c0 = std::max(0, p.Col(box.x0 - reach) - 1), c1 = std::min(p.grid.width - 1, p.Col(box.x1 + reach) + 1);
    const int r0 = std::max(0, p.Row(box.y1 + reach) - 1), r1 = std::min(p.grid.height - 1, p.Row(box.y0 - reach) + 1);
    const double dx = c.x1 - c.x0, dy = c.y1 - c.y0, length = std::hypot(dx, dy);
    for (int row = r0; row <= r1; ++row) {
        int from = c0, to = c1;
        if (!c.arc) {
            // The row's x where it lies within reach: the band along the
            // piece and the discs at its ends.
            const double y = p.Y(row);
            double low = 1e300, high = -1e300;
            for (const auto& [ex, ey] : {std::pair{c.x0, c.y0}, std::pair{c.x1, c.y1}}) {
                const double h = reach * reach - (y - ey) * (y - ey);
                if (h < 0) continue;
                low = std::min(low, ex - std::sqrt(h));
                high = std::max(high, ex + std::sqrt(h));
            }
            if (length > 0 && std::fabs(dy) > 1e-12) {
                // Where the row meets the lines at +-reach beside the piece,
                // within the piece's extent along it.
                const double nx = -dy / length, ny = dx / length;
                for (double side : {-reach, reach}) {
                    const double t = (y - (c.y0 + side * ny)) / dy;
                    if (t >= 0 && t <= 1) {
                        const double x = c.x0 + side * nx + t * dx;
                        low = std::min(low, x);
                        high = std::max(high, x);
                    }
                }
            } else if (length > 0 && std::fabs(y - c.y0) < reach) {
                low = std::min(low, std::min(c.x0, c.x1));
                high = std::max(high, std::max(c.x0, c.x1));
            }
            if (low > high) continue;
            from = std::max(c0, p.Col(low) - 1);
            to = std::min(c1, p.Col(high) + 1);
        }
        for (int col = from; col <= to; ++col) {
            const double d = Distance(c, p.X(col), p.Y(row));
            if (d < reach) visit(col, row, d);
        }
    }
}

struct CutMeasure {
    int64_t copper = 0;      // copper dots of the picture
    int64_t cut = 0;         // copper dots a tool reaches (centre closer than its radius)
    int64_t touched = 0;     // copper dots reached deeper than allowed
    int64_t edges = 0;       // copper dots beside a dot without copper
    int64_t edgesAlong = 0;  // of them, those within radius + 1.5 dots of a cut
    double firstTouchX = NAN, firstTouchY = NAN;
    double deepest = 0;  // how far a tool reaches into the copper at most (inches)

    double CutShare() const { return copper ? static_cast<double>(cut) / static_cast<double>(copper) : 0; }
    double EdgeShare() const { return edges ? static_cast<double>(edgesAlong) / static_cast<double>(edges) : 0; }
};

// The cuts against the copper of the picture; `radius` gives each tool's
// radius, `beyond` how deep a tool may reach into the copper before the dot
// counts as touched (inches).
inline CutMeasure MeasureCuts(const FilePicture& copper, const std::vector<Cut>& cuts,
                              const std::function<double(int tool)>& radius, double beyond) {
    const int w = copper.grid.width, h = copper.grid.height;
    std::vector<uint8_t> state(static_cast<size_t>(w) * h, 0);  // 1 cut, 2 touched, 4 beside a cut
    const double dot = 1 / copper.dpi;
    CutMeasure m;
    for (const Cut& c : cuts) {
        const double r = radius(c.tool);
        ForDotsNear(copper, c, r + 1.5 * dot, [&](int col, int row, double d) {
            uint8_t& s = state[static_cast<size_t>(row) * w + col];
            s |= 4;
            if (d < r) s |= 1;
            if (d < r - beyond) s |= 2;
            if (d < r && copper.Ink(col, row)) m.deepest = std::max(m.deepest, r - d);
        });
    }
    const uint8_t* ink = copper.grid.cells.data();
    for (int row = 0; row < h; ++row) {
        const uint8_t* line = ink + static_cast<size_t>(row) * w;
        const uint8_t* above = row > 0 ? line - w : nullptr;
        const uint8_t* below = row + 1 < h ? line + w : nullptr;
        const uint8_t* marks = state.data() + static_cast<size_t>(row) * w;
        for (int col = 0; col < w; ++col) {
            if (!line[col]) continue;
            const uint8_t s = marks[col];
            ++m.copper;
            if (s & 1) ++m.cut;
            if ((s & 2) && m.touched++ == 0) m.firstTouchX = copper.X(col), m.firstTouchY = copper.Y(row);
            const bool edge = col == 0 || !line[col - 1] || col + 1 == w || !line[col + 1] || !above || !above[col] ||
                              !below || !below[col];
            if (!edge) continue;
            ++m.edges;
            if (s & 4) ++m.edgesAlong;
        }
    }
    return m;
}

// The points where a run goes straight down under feed, once each (rounded
// to 1e-5 in); `bottom` negates Y.
inline std::vector<std::pair<double, double>> Plunges(const ReferenceRun& run, bool bottom) {
    std::vector<std::pair<double, double>> points;
    std::set<std::pair<long, long>> seen;
    for (size_t i = 1; i < run.moves.size(); ++i) {
        const ReferenceMove& m = run.moves[i];
        const ReferenceMove& before = run.moves[i - 1];
        if (m.kind != 'F' || !(m.z < before.z) || !(m.z < -1e-4) || m.x != before.x || m.y != before.y) continue;
        const double y = bottom ? -m.y : m.y;
        if (seen.insert({std::lround(m.x * 1e5), std::lround(y * 1e5)}).second) points.push_back({m.x, y});
    }
    return points;
}

struct Flash {
    double x, y;
    char shape;   // 'C', 'R', 'O', 'P' or 'M' (a macro)
    double w, h;  // the aperture's size (a macro: 0)
};

// The flashes of a Gerber layer as gerbv's RS-274X export writes them.
inline std::vector<Flash> GerbvFlashes(const std::string& file, const std::filesystem::path& exported) {
    std::vector<Flash> flashes;
    if (RunCommand("gerbv -x rs274x -o '" + exported.string() + "' '" + file + "' 2>&1").exitCode != 0) return flashes;
    std::ifstream in(exported);
    std::map<int, Flash> apertures;
    double scale = 1e-6, unit = 1;
    int current = -1;
    double x = 0, y = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("%FSLAX", 0) == 0 && line.size() > 7) scale = std::pow(10.0, -(line[7] - '0'));
        if (line.rfind("%MOMM", 0) == 0) unit = 1 / 25.4;
        if (line.rfind("%ADD", 0) == 0) {
            size_t at = 4;
            const int code = std::stoi(line.substr(at));
            while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
            Flash a{0, 0, 'M', 0, 0};
            if (line.compare(at, 2, "C,") == 0 || line.compare(at, 2, "R,") == 0 || line.compare(at, 2, "O,") == 0 ||
                line.compare(at, 2, "P,") == 0) {
                a.shape = line[at];
                std::replace(line.begin(), line.end(), 'X', ' ');
                std::istringstream size(line.substr(at + 2));
                size >> a.w;
                if (!(size >> a.h) || a.shape == 'C' || a.shape == 'P') a.h = a.w;
                a.w *= unit;
                a.h *= unit;
            }
            apertures[code] = a;
            continue;
        }
        for (size_t at = line.find('D'); at != std::string::npos; at = line.find('D', at + 1)) {
            const int code = std::atoi(line.c_str() + at + 1);
            if (code >= 10) current = code;
        }
        const size_t xAt = line.find('X'), yAt = line.find('Y');
        if (xAt != std::string::npos && line[0] != '%') x = std::atof(line.c_str() + xAt + 1) * scale * unit;
        if (yAt != std::string::npos && line[0] != '%') y = std::atof(line.c_str() + yAt + 1) * scale * unit;
        if (line.find("D03*") != std::string::npos && line[0] != '%') {
            Flash f = apertures.count(current) ? apertures[current] : Flash{0, 0, 'M', 0, 0};
            f.x = x;
            f.y = y;
            flashes.push_back(f);
        }
    }
    return flashes;
}

struct HoleMeasure {
    int plunges = 0;
    int onPadCentre = 0;     // within the tolerance of a flash's centre
    int slotPoints = 0;      // inside an oblong or rectangular flash, off its centre
    int stray = 0;           // neither
    int padsDrilled = 0;     // flashes with a hole on their centre or a row of slot points around it
    double worstCentre = 0;  // of the holes on a centre and the rows' means
    std::string firstStray;
};

// Every plunge on a flash's centre (within `tolerance`), or one of a row of
// plunges inside an oblong flash whose mean lies on its centre.
inline HoleMeasure MeasureHoles(const std::vector<std::pair<double, double>>& plunges,
                                const std::vector<Flash>& flashes, double tolerance) {
    HoleMeasure m;
    std::map<size_t, std::vector<std::pair<double, double>>> rows;
    std::set<size_t> drilled;
    for (const auto& [x, y] : plunges) {
        ++m.plunges;
        size_t nearest = flashes.size();
        double best = 1e300;
        for (size_t f = 0; f < flashes.size(); ++f) {
            const double d = std::hypot(flashes[f].x - x, flashes[f].y - y);
            if (d < best) best = d, nearest = f;
        }
        if (nearest < flashes.size() && best <= tolerance) {
            ++m.onPadCentre;
            m.worstCentre = std::max(m.worstCentre, best);
            drilled.insert(nearest);
            continue;
        }
        bool inside = false;
        for (size_t f = 0; f < flashes.size() && !inside; ++f) {
            const Flash& p = flashes[f];
            if ((p.shape == 'O' || p.shape == 'R') && std::fabs(x - p.x) <= p.w / 2 && std::fabs(y - p.y) <= p.h / 2) {
                rows[f].push_back({x, y});
                inside = true;
            }
        }
        if (inside) {
            ++m.slotPoints;
        } else if (m.stray++ == 0) {
            char text[100];
            std::snprintf(text, sizeof text, "%.5f %.5f (nearest pad %.5f in off)", x, y, best);
            m.firstStray = text;
        }
    }
    for (const auto& [f, points] : rows) {
        double mx = 0, my = 0;
        for (const auto& [x, y] : points) mx += x, my += y;
        mx /= static_cast<double>(points.size());
        my /= static_cast<double>(points.size());
        const double d = std::hypot(mx - flashes[f].x, my - flashes[f].y);
        m.worstCentre = std::max(m.worstCentre, d);
        if (d <= tolerance)
            drilled.insert(f);
        else
            m.stray += static_cast<int>(points.size());
    }
    // Coincident flashes (a via on both sides) are one pad.
    std::set<std::pair<long, long>> places;
    for (size_t f : drilled) places.insert({std::lround(flashes[f].x * 1e5), std::lround(flashes[f].y * 1e5)});
    m.padsDrilled = static_cast<int>(places.size());
    return m;
}

struct CutOutMeasure {
    int64_t samples = 0;
    double worstOff = 0;         // the largest |distance to the outline's ink - radius|
    int64_t outlineEdge = 0;     // outline dots beside the outside, within the cut's box
    int64_t outlineEdgeCut = 0;  // of them, those within radius + 1.5 dots of the cut
};

// The cut-out's centre line against the outline layer's drawing: every point
// of it (every `step`) lies at the tool's radius from the nearest inked dot,
// and it runs along every inked dot within its box that the outside (the
// dots reached from the picture's border without crossing ink) touches.
inline CutOutMeasure MeasureCutOut(const FilePicture& outline, const std::vector<Cut>& cuts, double radius,
                                   double step) {
    CutOutMeasure m;
    const int w = outline.grid.width, h = outline.grid.height;
    const double dot = 1 / outline.dpi;
    // The inked dots in square buckets a little wider than the radius.
    const double bucket = radius + 4 * dot;
    std::map<std::pair<long, long>, std::vector<std::pair<double, double>>> ink;
    auto key = [&](double x, double y) {
        return std::pair<long, long>{static_cast<long>(std::floor(x / bucket)),
                                     static_cast<long>(std::floor(y / bucket))};
    };
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            if (outline.Ink(col, row))
                ink[key(outline.X(col), outline.Y(row))].push_back({outline.X(col), outline.Y(row)});
    for (const Cut& c : cuts) {
        double length = std::hypot(c.x1 - c.x0, c.y1 - c.y0);
        double r = 0, a0 = 0, sweep = 0;
        if (c.arc) {
            r = std::hypot(c.x0 - c.cx, c.y0 - c.cy);
            a0 = std::atan2(c.y0 - c.cy, c.x0 - c.cx);
            sweep = (c.turn > 0 ? 1 : -1) * (std::atan2(c.y1 - c.cy, c.x1 - c.cx) - a0);
            while (sweep <= 1e-12) sweep += 2 * std::numbers::pi;
            length = r * sweep;
        }
        const int steps = std::max(1, static_cast<int>(std::ceil(length / step)));
        for (int s = 0; s <= steps; ++s) {
            const double t = static_cast<double>(s) / steps;
            double x = c.x0 + t * (c.x1 - c.x0), y = c.y0 + t * (c.y1 - c.y0);
            if (c.arc) {
                const double a = a0 + (c.turn > 0 ? 1 : -1) * t * sweep;
                x = c.cx + r * std::cos(a);
                y = c.cy + r * std::sin(a);
            }
            double nearest = 1e300;
            const auto [bx, by] = key(x, y);
            for (long kx = bx - 1; kx <= bx + 1; ++kx)
                for (long ky = by - 1; ky <= by + 1; ++ky) {
                    const auto found = ink.find({kx, ky});
                    if (found == ink.end()) continue;
                    for (const auto& [ix, iy] : found->second) nearest = std::min(nearest, std::hypot(ix - x, iy - y));
                }
            ++m.samples;
            m.worstOff = std::max(m.worstOff, std::fabs(std::min(nearest, bucket) - radius));
        }
    }
    // The outside, from the border.
    std::vector<uint8_t> outside(static_cast<size_t>(w) * h, 0);
    std::vector<std::pair<int, int>> stack;
    auto push = [&](int col, int row) {
        if (col < 0 || row < 0 || col >= w || row >= h || outline.Ink(col, row)) return;
        uint8_t& o = outside[static_cast<size_t>(row) * w + col];
        if (o) return;
        o = 1;
        stack.push_back({col, row});
    };
    for (int col = 0; col < w; ++col) push(col, 0), push(col, h - 1);
    for (int row = 0; row < h; ++row) push(0, row), push(w - 1, row);
    while (!stack.empty()) {
        const auto [col, row] = stack.back();
        stack.pop_back();
        push(col - 1, row), push(col + 1, row), push(col, row - 1), push(col, row + 1);
    }
    auto isOutside = [&](int col, int row) {
        return col >= 0 && row >= 0 && col < w && row < h && outside[static_cast<size_t>(row) * w + col];
    };
    // Drawings the cut leaves out (texts beside the board) are not asked for.
    FileBox cutBox;
    AddCuts(cutBox, cuts);
    cutBox = cutBox.Grown(radius + 2 * dot);
    std::vector<uint8_t> near(static_cast<size_t>(w) * h, 0);
    for (const Cut& c : cuts)
        ForDotsNear(outline, c, radius + 1.5 * dot,
                    [&](int col, int row, double) { near[static_cast<size_t>(row) * w + col] = 1; });
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            if (!outline.Ink(col, row)) continue;
            if (!isOutside(col - 1, row) && !isOutside(col + 1, row) && !isOutside(col, row - 1) &&
                !isOutside(col, row + 1))
                continue;
            const double x = outline.X(col), y = outline.Y(row);
            if (x < cutBox.x0 || x > cutBox.x1 || y < cutBox.y0 || y > cutBox.y1) continue;
            ++m.outlineEdge;
            if (near[static_cast<size_t>(row) * w + col]) ++m.outlineEdgeCut;
        }
    return m;
}

}  // namespace mivra::test
