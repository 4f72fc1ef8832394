/*
 * Tests mvtool gcode-isolate in two ways. Small runs check the report, the program text and the
 * refusals. The corpus runs then have LinuxCNC's rs274 interpret each program and compare its
 * feeds with the contours and rub-out paths that mvtool writes through --geometry. For that,
 * ReadGeometry loads the computed paths, Geometry answers how far a point lies from them, and
 * RunRs274 and OwnFeedEnds supply the points, converted to inches so that inch and metric programs
 * meet the same tolerances.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/machine/Rs274Reference.h"
#include "tests/mvtool/RunMvtool.h"
#include "tests/mvtool/TestFiles.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::OutputValue;
using mivra::test::Result;
using mivra::test::RunMvtool;
using mivra::test::TestEnvironment;

const char* const kRs274Missing =
    "LinuxCNC's rs274 is not installed (package linuxcnc-uspace, scripts/install-deps.sh --test)";

TEST(GcodeIsolateCommand, WritesABodyPerToolAndReportsIt) {
    TestEnvironment env;
    const std::string program = (env.root() / "out.gnc").string();
    Result result = RunMvtool("gcode-isolate " + PadAndRegionGerber() + " --tools 8,16 --rubout 32 " + program);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("tool 8 contours 2 length-in"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("tool 16 contours"), std::string::npos) << result.output;
    EXPECT_GT(OutputValue(result.output, "rubout-paths"), 0);
    EXPECT_GT(OutputValue(result.output, "feed-length-in"), 0);
    const std::string text = mivra::test::ReadFileBytes(program);
    EXPECT_NE(text.find("Insulate"), std::string::npos);
    EXPECT_NE(text.find("rubout"), std::string::npos);
    EXPECT_NE(text.find("( **END** )"), std::string::npos);
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    // The report must count the lines of the file as written, comments and the closing line
    // included.
    EXPECT_EQ(OutputValue(result.output, "lines"), static_cast<double>(lines));
}

TEST(GcodeIsolateCommand, FailuresPrintOneErrorLineAndWriteNothing) {
    TestEnvironment env;
    const std::string program = (env.root() / "out.gnc").string();
    const std::string absent = (env.root() / "absent.gbr").string();
    // After the absent input come a missing --tools, a zero tool, a tool that is no number, a
    // negative rub-out, a window of three numbers, an unknown side and an unknown option.
    for (const std::string& options :
         {absent + " --tools 8", PadAndRegionGerber(), PadAndRegionGerber() + " --tools 0",
          PadAndRegionGerber() + " --tools 8,x", PadAndRegionGerber() + " --tools 8 --rubout -1",
          PadAndRegionGerber() + " --tools 8 --window 1,2,3", PadAndRegionGerber() + " --tools 8 --side left",
          PadAndRegionGerber() + " --tools 8 --bogus"}) {
        Result result = RunMvtool("gcode-isolate " + options + " " + program);
        EXPECT_EQ(result.exitCode, 1) << options;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << options << ": " << result.output;
        // Checked inside the loop, so a program left behind is blamed on the options that wrote
        // it.
        EXPECT_FALSE(std::ifstream(program).good()) << options;
    }
}

// ---- corpus programs through LinuxCNC's rs274 --------------------------------

struct Element {
    // Decides how a to d are read; for an arc d stays unused and the remaining fields hold its
    // ends.
    bool arc;
    double a, b, c, d;  // line x1 y1 x2 y2, or arc cx cy r
    // Arcs: from (x1, y1) to (x2, y2), the longer way round when large,
    // the whole circle when full.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int large = 0, full = 0;
};

// Whether the direction from the arc's centre to (x, y) lies on the arc.
bool OnArc(const Element& e, double x, double y) {
    // A full circle has the same start and end, so the sweep below would be zero and could not
    // describe it.
    if (e.full) return true;
    const double tau = 2 * std::numbers::pi;
    const auto angle = [&](double px, double py) { return std::atan2(py - e.b, px - e.a); };
    // The three angles from atan2 lie between -pi and pi, so a difference can be negative; adding
    // tau before fmod brings it into 0 to tau.
    const double s = angle(e.x1, e.y1), t = angle(e.x2, e.y2), p = angle(x, y);
    // The shorter arc, counter-clockwise from `from` over `sweep`.
    double sweep = std::fmod(t - s + tau, tau), from = s;
    // With s at 0 and t at -90 degrees the sweep is first 270, so it becomes 90 starting from t. A
    // point at -45 degrees is then 45 past the start and lies on the shorter arc.
    if (sweep > std::numbers::pi) sweep = tau - sweep, from = t;
    const bool onShorter = std::fmod(p - from + 2 * tau, tau) <= sweep;
    // The long arc is what the short one leaves over, so its test is the opposite one.
    return e.large ? !onShorter : onShorter;
}

// The elements of a --geometry file: the isolation contours ("L", "A") and
// the rub-out segments ("R").
struct GeometryFile {
    std::vector<Element> contours, rubout;
};

GeometryFile ReadGeometry(const std::string& path) {
    // Stays empty when the file cannot be opened; the corpus test then stops at its check that
    // there are contours.
    GeometryFile file;
    std::ifstream in(path);
    std::string kind;
    // The leading letter fixes how many numbers follow: nine for "A", four for the others. Reading
    // the wrong count would put each later record out of step.
    while (in >> kind) {
        Element e{kind == "A", 0, 0, 0, 0};
        if (e.arc) {
            in >> e.a >> e.b >> e.c >> e.x1 >> e.y1 >> e.x2 >> e.y2 >> e.large >> e.full;
        } else {
            in >> e.a >> e.b >> e.c >> e.d;
        }
        (kind == "R" ? file.rubout : file.contours).push_back(e);
    }
    return file;
}

// Elements in a grid of 0.05-inch cells.
class Geometry {
public:
    // Enters each element's index in the cells its bounding box touches. An arc uses the box of
    // its whole circle, which may add needless candidates but misses none. The indices stay valid
    // because elements_ does not change afterwards.
    explicit Geometry(std::vector<Element> elements) : elements_(std::move(elements)) {
        for (size_t i = 0; i < elements_.size(); ++i) {
            const Element& e = elements_[i];
            double x0 = e.arc ? e.a - e.c : std::min(e.a, e.c), x1 = e.arc ? e.a + e.c : std::max(e.a, e.c);
            double y0 = e.arc ? e.b - e.c : std::min(e.b, e.d), y1 = e.arc ? e.b + e.c : std::max(e.b, e.d);
            // The extra 1e-4 puts an element on a cell border into the cells on both sides: a line
            // along y = 0.1 enters rows 1 and 2.
            for (long cx = Cell(x0 - 1e-4); cx <= Cell(x1 + 1e-4); ++cx)
                for (long cy = Cell(y0 - 1e-4); cy <= Cell(y1 + 1e-4); ++cy) cells_[{cx, cy}].push_back(i);
        }
    }
    size_t size() const { return elements_.size(); }

    // Exact below 0.05 inch (the cell and its neighbours are searched).
    double Distance(double x, double y) const {
        // The starting value 1e9 is also the answer when no element is near. The limits tested,
        // 1e-5 and 0.012 inch, lie well below the 0.05 up to which the result is exact.
        double best = 1e9;
        for (long dx = -1; dx <= 1; ++dx)
            for (long dy = -1; dy <= 1; ++dy) best = std::min(best, CellDistance(Cell(x) + dx, Cell(y) + dy, x, y));
        return best;
    }

private:
    double CellDistance(long cx, long cy, double x, double y) const {
        double best = 1e9;
        auto found = cells_.find({cx, cy});
        // An empty cell is normal; find is used because operator[] would insert one and is not
        // allowed in a const method.
        if (found == cells_.end()) return best;
        for (size_t i : found->second) {
            const Element& e = elements_[i];
            double d;
            if (e.arc) {
                // Off the arc, its end points are the "L" elements beside it.
                if (!OnArc(e, x, y)) continue;
                // For a point in the arc's angular range the nearest arc point lies on the same
                // ray from the centre, so the distance is the difference of the radii.
                d = std::fabs(std::hypot(x - e.a, y - e.b) - e.c);
            } else {
                double dx = e.c - e.a, dy = e.d - e.b, l2 = dx * dx + dy * dy;
                // Projects the point on the line and clamps to its ends: for a line from (0, 0) to
                // (0.2, 0) and the point (0.3, 0), t is 1.5, becomes 1, and the distance is 0.1. A
                // line of no length counts as a point.
                double t = l2 > 0 ? std::clamp(((x - e.a) * dx + (y - e.b) * dy) / l2, 0.0, 1.0) : 0;
                d = std::hypot(x - e.a - t * dx, y - e.b - t * dy);
            }
            best = std::min(best, d);
        }
        return best;
    }

    // Rounds down, not towards zero: -0.01 belongs to cell -1. A plain cast would put it in cell 0
    // and make that cell twice as wide.
    static long Cell(double v) { return static_cast<long>(std::floor(v / 0.05)); }
    std::vector<Element> elements_;
    std::map<std::pair<long, long>, std::vector<size_t>> cells_;
};

struct Point {
    double x, y;
};

// End points of the G1/G2/G3 moves with X or Y in our own program (inches).
std::vector<Point> OwnFeedEnds(const std::string& text, double scale) {
    // Motion and position carry over from line to line, as in G-code: "G1 X1 Y2" followed by "X3"
    // gives the ends (1, 2) and (3, 2).
    std::vector<Point> ends;
    std::istringstream lines(text);
    std::string line;
    int motion = 0;
    double x = 0, y = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '(') continue;
        bool moved = false;
        for (size_t at = 0; at < line.size(); ++at) {
            char c = line[at];
            if (c == '(') break;
            if (c != 'G' && c != 'X' && c != 'Y') continue;
            double value = std::strtod(line.c_str() + at + 1, nullptr);
            // Other G words land here too: after a G90 the value is 90, and moves are not taken as
            // feeds until a G1, G2 or G3 follows.
            if (c == 'G') motion = static_cast<int>(value);
            if (c == 'X') x = value / scale, moved = true;
            if (c == 'Y') y = value / scale, moved = true;
        }
        // Rapids update the position without adding an end, and a move in Z alone adds nothing
        // because moved stays false.
        if (moved && motion >= 1 && motion <= 3) ends.push_back({x, y});
    }
    return ends;
}

struct Rs274Result {
    // Stays false when rs274 is not found, which tells a run that never happened from one without
    // feeds.
    bool ran = false;
    std::string error;
    std::vector<Point> feedEnds;  // inches
    double feedLength = 0;        // inches, XY
};

// Returns the numbers between the brackets of a canonical call, or an empty list for a line
// without a bracket.
std::vector<double> Arguments(const std::string& line) {
    std::vector<double> values;
    size_t open = line.find('(');
    if (open == std::string::npos) return values;
    const char* at = line.c_str() + open + 1;
    while (*at && *at != ')') {
        char* end;
        values.push_back(std::strtod(at, &end));
        // strtod did not advance, so the text here is no number; without the break the loop would
        // never end.
        if (end == at) break;
        at = end;
        while (*at == ',' || *at == ' ') ++at;
    }
    return values;
}

// "   5 N..... NAME(...)": a canonical call; anything else but "executing"
// is rs274 reporting an error.
bool IsCall(const std::string& line) {
    std::istringstream words(line);
    std::string number, label, call;
    if (!(words >> number >> label >> call))
        return line.find_first_not_of(" \r\n") == std::string::npos || line.rfind("executing", 0) == 0;
    return std::isdigit(static_cast<unsigned char>(number[0])) && label[0] == 'N' &&
           call.find('(') != std::string::npos;
}

// Follows the canonical calls rs274 prints, keeping the current point in x and y because each call
// names just its target. Traverses move the point; feeds and arcs also add to the length and
// record their end. Lines that are neither calls nor harmless output are collected as errors.
Rs274Result RunRs274(const std::string& program, double scale) {
    Rs274Result result;
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) return result;
    result.ran = true;
    std::istringstream output(mivra::test::RunRs274Output(rs274, program).text);
    double x = 0, y = 0;
    for (std::string line; std::getline(output, line);) {
        if (line.find("STRAIGHT_TRAVERSE(") != std::string::npos) {
            auto v = Arguments(line);
            x = v[0] / scale, y = v[1] / scale;
        } else if (line.find("STRAIGHT_FEED(") != std::string::npos) {
            auto v = Arguments(line);
            // Length is measured in XY, so a plunge adds nothing to it, though its position is
            // still recorded as a feed end.
            result.feedLength += std::hypot(v[0] / scale - x, v[1] / scale - y);
            x = v[0] / scale, y = v[1] / scale;
            result.feedEnds.push_back({x, y});
        } else if (line.find("ARC_FEED(") != std::string::npos) {
            auto v = Arguments(line);
            double ex = v[0] / scale, ey = v[1] / scale, cx = v[2] / scale, cy = v[3] / scale;
            int turns = static_cast<int>(v[4]);
            double r = std::hypot(x - cx, y - cy);
            double a1 = std::atan2(y - cy, x - cx), a2 = std::atan2(ey - cy, ex - cx);
            // A positive turn count runs counter-clockwise. From (1, 0) to (0, 1) about the
            // origin, 1 gives a quarter turn; -1 gives minus a quarter, which the next loop raises
            // to three quarters. Equal start and end become a full circle.
            double sweep = turns > 0 ? a2 - a1 : a1 - a2;
            while (sweep <= 1e-9) sweep += 2 * std::numbers::pi;
            // The sweep so far covers the first turn; each further one adds a whole circle.
            sweep += (std::abs(turns) - 1) * 2 * std::numbers::pi;
            result.feedLength += r * sweep;
            x = ex, y = ey;
            result.feedEnds.push_back({x, y});
        } else if (!IsCall(line)) {
            result.error += line + "\n";
        }
    }
    return result;
}

struct CorpusCase {
    const char* name;
    const char* file;
    const char* options;
    bool metric;
    bool window;  // --window 0.5,0.5,2.5,2.0
    // With --rubout: the distance every rub-out feed end keeps from the
    // isolation cuts, (rub-out tool - isolation tool) / 2 in inches; 0 checks
    // only that the rub-out body feeds along the computed rub-out paths.
    double clearance;
};

// The rub-out body: from the rub-out tool's header comment to the end.
std::string RuboutBody(const std::string& text) {
    size_t at = text.find("mm rubout ");
    // Backs up to the start of the line, so the header comment is kept whole and OwnFeedEnds can
    // skip it. Without the text the body is empty.
    return at == std::string::npos ? std::string() : text.substr(text.rfind('\n', at) + 1);
}

class GcodeIsolateCorpus : public testing::TestWithParam<CorpusCase> {};

TEST_P(GcodeIsolateCorpus, Rs274ReadsTheProgramAndFeedsAlongTheComputedPaths) {
    const CorpusCase& c = GetParam();
    auto file = mivra::test::CorpusPath(c.file);
    // A missing corpus or a missing rs274 skips the case, so a machine without them does not
    // report failures.
    if (!file) GTEST_SKIP() << "corpus absent";
    if (!std::ifstream("/usr/bin/rs274").good() && !std::ifstream("/usr/local/bin/rs274").good())
        GTEST_SKIP() << kRs274Missing;
    TestEnvironment env;
    const std::string program = (env.root() / "p.gnc").string();
    const std::string geometry = (env.root() / "p.geo").string();
    std::string options = c.options;
    if (c.metric) options += " --mm";
    if (c.window) options += " --window 0.5,0.5,2.5,2.0";
    Result result =
        RunMvtool("gcode-isolate " + file->string() + " " + options + " --geometry " + geometry + " " + program);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Divides the program's millimetres into inches, the unit of the geometry, the window and the
    // reported length.
    const double scale = c.metric ? 25.4 : 1.0;
    Rs274Result reference = RunRs274(program, scale);
    ASSERT_TRUE(reference.ran);
    EXPECT_TRUE(reference.error.empty()) << reference.error;
    ASSERT_FALSE(reference.feedEnds.empty());

    GeometryFile elements = ReadGeometry(geometry);
    // The lists are moved out of elements, so from here on the paths are reached through these two
    // objects.
    Geometry contours(std::move(elements.contours)), rubout(std::move(elements.rubout));
    ASSERT_GT(contours.size(), 0u);
    // Ours are exact to 5 decimals; rs274 prints 4 decimals of millimetres.
    const std::string text = mivra::test::ReadFileBytes(program);
    // Four decimals of millimetres are off by at most 0.00005 mm, about 0.000002 inch, within the
    // 1e-5 allowed below. Four decimals of inches can be off by 0.00005 inch, so inch programs are
    // checked from their own text.
    std::vector<Point> ends = c.metric ? reference.feedEnds : OwnFeedEnds(text, scale);
    int off = 0, outside = 0;
    for (const Point& p : ends) {
        // A feed end may lie on either kind of path, so the nearer one counts.
        if (std::min(contours.Distance(p.x, p.y), rubout.Distance(p.x, p.y)) > 1e-5) ++off;
        if (c.window && (p.x < 0.5 - 1e-5 || p.x > 2.5 + 1e-5 || p.y < 0.5 - 1e-5 || p.y > 2.0 + 1e-5)) ++outside;
    }
    EXPECT_EQ(off, 0) << "of " << ends.size() << " feed ends";
    EXPECT_EQ(outside, 0);
    if (std::string(c.options).find("--rubout") != std::string::npos) {
        // The rub-out body feeds along the computed rub-out paths, and in the
        // isolation contours' frame: its tool centre keeps the clearance from
        // every isolation cut (less half a dot of the cut's own drift).
        const std::vector<Point> feeds = OwnFeedEnds(RuboutBody(text), scale);
        ASSERT_GT(rubout.size(), 0u);
        int beside = 0, near = 0;
        double nearest = 1e9;
        for (const Point& p : feeds) {
            if (rubout.Distance(p.x, p.y) > 1e-5) ++beside;
            const double d = contours.Distance(p.x, p.y);
            nearest = std::min(nearest, d);
            // For tool 8 with rub-out 32 the clearance is (0.032 - 0.008) / 2 = 0.012, so an end
            // closer than 0.0115 inch to a cut counts as too near.
            if (c.clearance > 0 && d < c.clearance - 0.0005) ++near;
        }
        // Hellboard's copper leaves its rub-out outside the window.
        if (!c.window) {
            EXPECT_GT(feeds.size(), 100u);
        }
        EXPECT_EQ(beside, 0) << "of " << feeds.size() << " rub-out feed ends";
        EXPECT_EQ(near, 0) << "of " << feeds.size() << " rub-out feed ends; nearest " << nearest;
    }
    // rs274 prints 4 decimals: of millimetres its lengths agree to 0.01 %;
    // of inches the rounding lengthens the many short feeds by a few tenths
    // of a per cent.
    double ours = OutputValue(result.output, "feed-length-in");
    EXPECT_NEAR(reference.feedLength, ours, ours * (c.metric ? 1e-4 : 1e-2));
}

// The cases mix inch and metric output, both sides, rotation, a window and rub-out. With tools 8
// and 16 the clearance formula gives two values, 0.012 and 0.008, and that row passes 0. The names
// become parts of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Corpus, GcodeIsolateCorpus,
    testing::Values(CorpusCase{"ProtelTopInchRubout", "gerbv/example/protel-pnp/SE_SG_IF_V2.GTL",
                               "--tools 8,16 --rubout 32", false, false, 0},
                    CorpusCase{"ProtelTopInchRuboutClearance", "gerbv/example/protel-pnp/SE_SG_IF_V2.GTL",
                               "--tools 8 --rubout 32", false, false, 0.012},
                    CorpusCase{"ProtelBottomMmRotated", "gerbv/example/protel-pnp/SE_SG_IF_V2.GBL",
                               "--tools 8 --side bottom --rotate 30", true, false, 0},
                    CorpusCase{"DanTopBottomMmRotatedRubout", "gerbv/example/dan/top.gbx",
                               "--tools 8 --side bottom --rotate 30 --rubout 32", true, false, 0.012},
                    CorpusCase{"HellboardFrontWindowRubout", "gerbv/example/hellboard/hellboard.front.gbr",
                               "--tools 8 --rubout 32", true, true, 0},
                    CorpusCase{"HellboardFrontBottomMm", "gerbv/example/hellboard/hellboard.front.gbr",
                               "--tools 16 --side bottom", true, false, 0}),
    [](const testing::TestParamInfo<CorpusCase>& info) { return std::string(info.param.name); });

}  // namespace
