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
//   MeasureJoinedIslands  copper islands the cuts leave joined
//
// The walks over the dots (MeasureCuts, MeasureCutOut) live in
// ProgramCuts.cpp, which compiles optimised in every build.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
CutMeasure MeasureCuts(const FilePicture& copper, const std::vector<Cut>& cuts,
                       const std::function<double(int tool)>& radius, double beyond);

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
CutOutMeasure MeasureCutOut(const FilePicture& outline, const std::vector<Cut>& cuts, double radius, double step);

struct IslandMeasure {
    int islands = 0;  // 4-connected copper islands of the picture
    int joined = 0;   // islands less the uncut regions that hold copper
    int lost = 0;     // islands no dot of which is left uncut
};

// Copper the cuts leave joined: the dots no tool reaches (centre closer than
// its radius) form 4-connected regions, the material left on the board; two
// islands whose dots lie in one region stay joined.  `joined` counts the
// separations that fail (islands in one region less one, summed).
IslandMeasure MeasureJoinedIslands(const FilePicture& copper, const std::vector<Cut>& cuts,
                                   const std::function<double(int tool)>& radius);

}  // namespace mivra::test
