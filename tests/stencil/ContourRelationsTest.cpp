// Touching and nested apertures: paste layers of rings, islands in their
// holes and pads meeting at a corner, read through mvtool stencil, against
// the test's own geometry of the flashes it wrote; and the evaluation's
// sweep over free outlines against every pair of rectangles measured here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/stencil/ContourRelations.h"
#include "tests/stencil/StencilTestSupport.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace StencilReport;
using namespace mivra::test;

constexpr char kFillHoleNote[] =
    "Explicit fill-hole boundary: not an independent aperture; compound analysis required.";

// One flash of a paste layer (mm, Gerber frame): a circle, a ring (a circle
// with a hole) or a rectangle.
struct Flash {
    enum class Shape { kCircle, kRing, kRectangle } shape;
    double x, y;
    double outer;  // circle and ring diameter, rectangle width
    double inner;  // ring hole diameter, rectangle height
    bool Round() const { return shape != Shape::kRectangle; }
    double Area() const { return Round() ? M_PI * outer * outer / 4 : outer * inner; }
    double Box(int side) const {  // minX, minY, maxX, maxY
        const double half = side % 2 == 0 ? outer / 2 : (Round() ? outer / 2 : inner / 2);
        return (side % 2 == 0 ? x : y) + (side < 2 ? -half : half);
    }
};

// The flash's outline lies strictly inside the other's outline.
bool InsideOutline(const Flash& inner, const Flash& outer) {
    if (!outer.Round()) {
        return inner.Box(0) > outer.Box(0) && inner.Box(1) > outer.Box(1) && inner.Box(2) < outer.Box(2) &&
               inner.Box(3) < outer.Box(3);
    }
    const double reach = outer.outer / 2;
    if (inner.Round()) return std::hypot(inner.x - outer.x, inner.y - outer.y) + inner.outer / 2 < reach;
    for (int corner = 0; corner < 4; ++corner)
        if (std::hypot(inner.Box(corner & 1 ? 2 : 0) - outer.x, inner.Box(corner & 2 ? 3 : 1) - outer.y) >= reach)
            return false;
    return true;
}

// Rectangles that meet without overlapping (the layers only meet at corners).
bool MeetAtTheirEdges(const Flash& a, const Flash& b) {
    if (a.Round() || b.Round()) return false;
    const bool closed = a.Box(0) <= b.Box(2) && b.Box(0) <= a.Box(2) && a.Box(1) <= b.Box(3) && b.Box(1) <= a.Box(3);
    const bool open = a.Box(0) < b.Box(2) && b.Box(0) < a.Box(2) && a.Box(1) < b.Box(3) && b.Box(1) < a.Box(3);
    return closed && !open;
}

std::string GerberOf(const std::vector<Flash>& flashes) {
    std::ostringstream out;
    out << "G04 generated paste openings*\n%FSLAX46Y46*%\n%MOMM*%\n";
    char line[160];
    for (size_t i = 0; i < flashes.size(); ++i) {
        const Flash& f = flashes[i];
        if (f.shape == Flash::Shape::kRectangle)
            std::snprintf(line, sizeof line, "%%ADD%zuR,%.3fX%.3f*%%\n", 10 + i, f.outer, f.inner);
        else if (f.shape == Flash::Shape::kRing)
            std::snprintf(line, sizeof line, "%%ADD%zuC,%.3fX%.3f*%%\n", 10 + i, f.outer, f.inner);
        else
            std::snprintf(line, sizeof line, "%%ADD%zuC,%.3f*%%\n", 10 + i, f.outer);
        out << line;
    }
    out << "%LPD*%\n";
    for (size_t i = 0; i < flashes.size(); ++i) {
        std::snprintf(line, sizeof line, "D%zu*\nX%lldY%lldD03*\n", 10 + i, std::llround(flashes[i].x * 1e6),
                      std::llround(flashes[i].y * 1e6));
        out << line;
    }
    out << "M02*\n";
    return out.str();
}

// Sizes on the 0.002 mm grid, so that rectangle corners fall on the file's
// 0.001 mm grid.
double Grid(double mm) {
    return std::round(mm / 0.002) * 0.002;
}

// A 4 × 4 board of cells 20 mm apart, each a lone pad, a ring with an island
// in its hole, a ring in a ring's hole with an island in the inner hole,
// two rectangles meeting at a corner, two pads a small gap apart, or a ring
// alone.
std::vector<Flash> GeneratedLayer(std::mt19937& random) {
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    std::vector<Flash> flashes;
    auto island = [&](double cx, double cy, double holeDiameter) {
        const double r = Grid(uniform(0.2, 0.4) * holeDiameter / 2);
        const double reach = std::max(0.0, holeDiameter / 2 - r - 0.1);
        const double angle = uniform(0, 2 * M_PI), distance = uniform(0, reach);
        flashes.push_back({Flash::Shape::kCircle, std::round((cx + distance * std::cos(angle)) * 1000) / 1000,
                           std::round((cy + distance * std::sin(angle)) * 1000) / 1000, 2 * r, 0});
    };
    for (int cell = 0; cell < 16; ++cell) {
        const double cx = 10 + 20 * (cell % 4), cy = 10 + 20 * (cell / 4);
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
            case 0:
                if (random() % 2)
                    flashes.push_back({Flash::Shape::kCircle, cx, cy, Grid(uniform(0.5, 2)), 0});
                else
                    flashes.push_back({Flash::Shape::kRectangle, cx, cy, Grid(uniform(0.4, 3)), Grid(uniform(0.4, 3))});
                break;
            case 1: {
                const double outer = Grid(uniform(2, 5)), hole = Grid(outer * uniform(0.5, 0.75));
                flashes.push_back({Flash::Shape::kRing, cx, cy, outer, hole});
                island(cx, cy, hole);
                break;
            }
            case 2: {
                const double big = Grid(uniform(8, 12)), bigHole = Grid(big * uniform(0.7, 0.8));
                const double outer = Grid(bigHole * uniform(0.5, 0.7)), hole = Grid(outer * uniform(0.5, 0.7));
                flashes.push_back({Flash::Shape::kRing, cx, cy, big, bigHole});
                const double shift = uniform(0, bigHole / 2 - outer / 2 - 0.1);
                const double ix = std::round((cx + shift) * 1000) / 1000;
                flashes.push_back({Flash::Shape::kRing, ix, cy, outer, hole});
                island(ix, cy, hole);
                break;
            }
            case 3: {
                const double w1 = Grid(uniform(0.4, 3)), h1 = Grid(uniform(0.4, 3));
                const double w2 = Grid(uniform(0.4, 3)), h2 = Grid(uniform(0.4, 3));
                const double up = random() % 2 ? 1 : -1;  // the second one up right or down right
                flashes.push_back({Flash::Shape::kRectangle, cx - w1 / 2, cy - up * h1 / 2, w1, h1});
                flashes.push_back({Flash::Shape::kRectangle, cx + w2 / 2, cy + up * h2 / 2, w2, h2});
                break;
            }
            case 4: {
                const double w = Grid(uniform(0.4, 2)), h = Grid(uniform(0.4, 2)), gap = Grid(uniform(0.05, 0.5));
                flashes.push_back({Flash::Shape::kRectangle, cx, cy, w, h});
                flashes.push_back({Flash::Shape::kRectangle, cx + w + gap, cy, w, h});
                break;
            }
            default:
                flashes.push_back({Flash::Shape::kRing, cx, cy, Grid(uniform(2, 5)), Grid(uniform(1, 1.8))});
        }
    }
    return flashes;
}

// The flashes of tests/data/stencil/nested-touching.gbr.
std::vector<Flash> FixtureFlashes() {
    using S = Flash::Shape;
    return {{S::kRing, 10, 10, 4, 2.5},    {S::kCircle, 10.5, 10.2, 1, 0},  {S::kRing, 30, 10, 8, 6},
            {S::kRing, 30, 10, 4, 2.5},    {S::kCircle, 29.8, 10.3, 1, 0},  {S::kRectangle, 51, 11, 2, 2},
            {S::kRectangle, 53, 13, 2, 2}, {S::kRectangle, 70, 10, 1.5, 1}, {S::kRectangle, 70, 11.05, 1.5, 1}};
}

struct Aperture {
    int result = -1;
    double area = 0, x = 0, y = 0;
    int container = -2;
    std::string notes;
};

std::vector<Aperture> ReadApertures(const std::string& output) {
    std::vector<Aperture> apertures;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key;
        size_t index = 0;
        words >> key >> index;
        if (key == "aperture") {
            Aperture a;
            int group;
            words >> a.result >> a.area >> a.x >> a.y >> group >> a.container;
            apertures.push_back(a);
        } else if (key == "notes" && index < apertures.size()) {
            const size_t text = line.find(' ', line.find(' ') + 1);
            apertures[index].notes = line.substr(text + 1);
        }
    }
    return apertures;
}

std::string Note(const char* reason, size_t other) {
    char text[64];
    std::snprintf(text, sizeof text, "%s with C%05zu. ", reason, other + 1);
    return text;
}

// Every aperture's container, relation notes and result as the flashes'
// geometry says: the container is the smallest flash whose outline holds
// it, contact notes name the rectangles meeting it in order, then the
// container's note.
void ExpectRelationsOfTheFlashes(const std::vector<Flash>& flashes, const std::string& gerber) {
    const CommandResult result =
        RunCommand(std::string(MVTOOL_PATH) + " stencil " + gerber + " --thickness 0.125 --threads 3 --apertures");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<Aperture> apertures = ReadApertures(result.output);
    ASSERT_EQ(apertures.size(), flashes.size()) << result.output;
    // The aperture of each flash: the nearest centroid (Y down in the
    // layer's frame) among those of the flash's area.
    std::vector<size_t> apertureOf(flashes.size(), apertures.size());
    std::vector<bool> taken(apertures.size(), false);
    for (size_t f = 0; f < flashes.size(); ++f) {
        double best = 0.05;
        for (size_t a = 0; a < apertures.size(); ++a) {
            const double d = std::hypot(apertures[a].x - flashes[f].x, apertures[a].y + flashes[f].y);
            if (!taken[a] && d < best && std::fabs(apertures[a].area / flashes[f].Area() - 1) < 0.03)
                best = d, apertureOf[f] = a;
        }
        ASSERT_LT(apertureOf[f], apertures.size())
            << "no aperture for flash " << f << " at " << flashes[f].x << " " << flashes[f].y;
        taken[apertureOf[f]] = true;
    }
    for (size_t f = 0; f < flashes.size(); ++f) {
        const Flash& flash = flashes[f];
        const Aperture& aperture = apertures[apertureOf[f]];
        SCOPED_TRACE("flash " + std::to_string(f) + " at " + std::to_string(flash.x) + " " + std::to_string(flash.y));
        int container = -1;
        std::vector<size_t> contacts;
        for (size_t o = 0; o < flashes.size(); ++o) {
            if (o == f) continue;
            if (MeetAtTheirEdges(flash, flashes[o])) contacts.push_back(apertureOf[o]);
            if (InsideOutline(flash, flashes[o]) &&
                (container < 0 || flashes[o].Area() < flashes[static_cast<size_t>(container)].Area()))
                container = static_cast<int>(o);
        }
        std::sort(contacts.begin(), contacts.end());
        std::string notes = flash.shape == Flash::Shape::kRing ? kFillHoleNote : "";
        for (size_t other : contacts) notes += Note(kBoundaryContactReason, other);
        const int containerAperture = container < 0 ? -1 : static_cast<int>(apertureOf[container]);
        if (container >= 0) notes += Note(kNestingReason, static_cast<size_t>(containerAperture));
        EXPECT_EQ(aperture.container, containerAperture);
        EXPECT_EQ(aperture.notes, notes);
        if (notes.empty()) {
            EXPECT_LE(aperture.result, ResultBothFail);
        } else {
            EXPECT_EQ(aperture.result, ResultNotEvaluated);
        }
    }
}

TEST(StencilCommand, NestedAndTouchingOpeningsAreNotedAsTheirFlashesLie) {
    {
        SCOPED_TRACE("fixture");
        ExpectRelationsOfTheFlashes(FixtureFlashes(), TestDataPath("stencil/nested-touching.gbr").string());
    }
    TestEnvironment environment;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::vector<Flash> flashes = GeneratedLayer(random);
        const std::string file = (environment.root() / ("layer" + std::to_string(seed) + ".gbr")).string();
        std::ofstream(file) << GerberOf(flashes);
        ExpectRelationsOfTheFlashes(flashes, file);
    }
}

// Free outlines (rectangles that may overlap) with a touch tolerance: every
// pair the sweep relates, and only those, against the boundary distance of
// each pair of rectangles worked out here.
TEST(RunEvaluation, TouchingAndNestedOutlinesAgainstEveryPairOfRectangles) {
    constexpr double kUnits = 1000;  // per mm
    struct Box {
        int x0, y0, x1, y1;  // units
    };
    // Distance between the boundaries of two boxes (mm); 0 where they cross.
    auto boundaryGap = [](const Box& a, const Box& b) {
        const int dx = std::max({0, b.x0 - a.x1, a.x0 - b.x1}), dy = std::max({0, b.y0 - a.y1, a.y0 - b.y1});
        if (dx > 0 || dy > 0) return std::hypot(dx, dy) / kUnits;
        auto inside = [](const Box& i, const Box& o) {
            return i.x0 > o.x0 && i.y0 > o.y0 && i.x1 < o.x1 && i.y1 < o.y1;
        };
        if (inside(a, b)) return std::min({a.x0 - b.x0, a.y0 - b.y0, b.x1 - a.x1, b.y1 - a.y1}) / kUnits;
        if (inside(b, a)) return std::min({b.x0 - a.x0, b.y0 - a.y0, a.x1 - b.x1, a.y1 - b.y1}) / kUnits;
        return 0.0;
    };
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        // Half a unit off the grid, so that no gap equals the tolerance.
        const double tolerance = (between(0, 300) + 0.5) / kUnits;
        // Even seeds lay the outlines out in a tall column, which the sweep
        // goes along in Y.
        const int width = seed % 2 ? 30000 : 3000, height = seed % 2 ? 30000 : 200000;
        std::vector<Box> boxes;
        while (boxes.size() < 70) {
            const int x = between(0, width), y = between(0, height);
            const Box b{x, y, x + between(200, 6000), y + between(200, 6000)};
            if (std::none_of(boxes.begin(), boxes.end(), [&](const Box& o) {
                    return o.x0 == b.x0 && o.y0 == b.y0 && o.x1 == b.x1 && o.y1 == b.y1;
                }))
                boxes.push_back(b);
        }
        Analysis analysis;
        analysis.settings = TestSettings(kUnits);
        analysis.settings.nestingTolerance = tolerance;
        for (const Box& b : boxes) {
            Contour c;
            c.orderKey = static_cast<uint32_t>(analysis.contours.size());
            c.inputPath = Rectangle(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
            analysis.contours.push_back(std::move(c));
        }
        RunEvaluation(analysis, RunOptions{});
        ASSERT_EQ(analysis.contours.size(), boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            std::string notes;
            int container = -1;
            auto area = [&](size_t k) {
                return static_cast<double>(boxes[k].x1 - boxes[k].x0) * (boxes[k].y1 - boxes[k].y0);
            };
            for (size_t o = 0; o < boxes.size(); ++o) {
                if (o == i) continue;
                const Box &a = boxes[i], &b = boxes[o];
                const bool inside = a.x0 > b.x0 && a.y0 > b.y0 && a.x1 < b.x1 && a.y1 < b.y1;
                if (boundaryGap(a, b) <= tolerance)
                    notes += Note(kBoundaryContactReason, o);
                else if (inside && (container < 0 || area(o) < area(static_cast<size_t>(container))))
                    container = static_cast<int>(o);
            }
            if (container >= 0) notes += Note(kNestingReason, static_cast<size_t>(container));
            const Contour& c = analysis.contours[i];
            EXPECT_EQ(c.container, container) << i;
            EXPECT_EQ(c.notes, notes) << i;
            if (!notes.empty()) {
                EXPECT_EQ(c.result, ResultNotEvaluated) << i;
            }
        }
    }
}

// A pad crossed by more strips than its notes can name: it names as many
// as its notes hold and is not evaluated; each strip names the pad.
TEST(RunEvaluation, AnOutlineTouchingManyNamesAsManyAsItsNotesHold) {
    Analysis analysis;
    analysis.settings = TestSettings(1000);
    for (int strip = -1; strip < 120; ++strip) {
        Contour c;
        c.orderKey = static_cast<uint32_t>(analysis.contours.size());
        // The pad first, then strips across its lower edge.
        c.inputPath = strip < 0 ? Rectangle(0, 0, 130000, 2000) : Rectangle(strip * 1000 + 500, -500, 400, 1000);
        analysis.contours.push_back(std::move(c));
    }
    RunEvaluation(analysis, RunOptions{});
    const Contour& pad = analysis.contours[0];
    EXPECT_EQ(pad.result, ResultNotEvaluated);
    EXPECT_GE(pad.notes.size(), kNotesLimit);
    std::istringstream notes(pad.notes);
    std::string note;
    size_t named = 0;
    while (std::getline(notes, note, '.')) {
        if (note.find_first_not_of(' ') == std::string::npos) continue;
        unsigned other = 0;
        EXPECT_EQ(std::sscanf(note.c_str(), " Boundary contact with C%05u", &other), 1) << note;
        EXPECT_GE(other, 2u) << note;
        EXPECT_LE(other, 121u) << note;
        ++named;
    }
    EXPECT_LT(named * 30, kNotesLimit + 30) << "no more than the notes hold";
    for (size_t strip = 1; strip < analysis.contours.size(); ++strip) {
        EXPECT_EQ(analysis.contours[strip].notes, Note(kBoundaryContactReason, 0)) << strip;
        EXPECT_EQ(analysis.contours[strip].result, ResultNotEvaluated) << strip;
    }
}

}  // namespace
