// mvtool gcode-path against LinuxCNC's rs274: the isolation and drill
// programs mvtool writes are drawn, and every end point rs274 prints lies on
// a drawn pixel of its record's colour, with the user coordinate system off
// and on, in all four screen orientations.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/machine/Rs274Reference.h"
#include "tests/mvtool/RunMvtool.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::OutputValue;
using mivra::test::Result;
using mivra::test::RunMvtool;

// Colour words 0x00BBGGRR of "Traverse gray", "Feed gray", "Feed arc gray".
QRgb Rgb(uint32_t word) {
    // Red sits in the lowest byte: 0x808000 has red 0, green 0x80 and blue 0x80. qRgb also sets
    // the alpha byte to 0xFF.
    return qRgb(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
}
const QRgb kTraverse = Rgb(0xC0C0C0);
const QRgb kFeed = Rgb(0x808000);
const QRgb kArc = Rgb(0x800080);

// Repeats in the test the way from program coordinates to a pixel. The scale, margin and bounds
// come from the command's report and the size from the picture, so the test has to agree with the
// drawing without fixed pixel positions.
struct Mapping {
    double ppi = 0, minX = 0, maxY = 0, margin = 0;
    int orientation = 0, width = 0, height = 0;
    bool ucs = false;
    double angle = 0, ox = 0, oy = 0, tx = 0, ty = 0;

    // Applies the user system first, then scale and margin, then the orientation. The order
    // matters, because minX and maxY are bounds of the already transformed path.
    void Screen(double x, double y, int& sx, int& sy) const {
        if (ucs) {
            // Takes both differences before x and y are overwritten. With 90 degrees, origin (0.5,
            // 0.25) and shift (2, 3), the point (1.5, 0.25) has dx 1 and dy 0 and ends at (2, 2).
            const double dx = x - ox, dy = y - oy, c = std::cos(angle), s = std::sin(angle);
            x = dx * c + dy * s + tx;
            y = dy * c - dx * s + ty;
        }
        // At 400 pixels per inch a point half an inch right of minX lands 200 pixels right of the
        // margin. Adding 0.5 before floor rounds to the nearest pixel, also for negative values.
        const int vx = static_cast<int>(std::floor((x - minX) * ppi + margin + 0.5));
        // Rows count downwards while y grows upwards, so the distance is taken from maxY.
        const int vy = static_cast<int>(std::floor((maxY - y) * ppi + margin + 0.5));
        // Orientations 1 and 3 are quarter turns, counter-clockwise and clockwise, and swap the
        // axes; 2 is a half turn. Width and height are those of the finished, already turned
        // picture.
        switch (orientation) {
            case 1:
                sx = vy, sy = height - vx;
                break;
            case 2:
                sx = width - vx, sy = height - vy;
                break;
            case 3:
                sx = width - vy, sy = vx;
                break;
            default:
                sx = vx, sy = vy;
        }
    }
};

// Returns the numbers on the first line whose first word is exactly name, for entries with several
// values such as bounds. An absent name gives an empty list, which the caller must check before
// indexing.
std::vector<double> OutputList(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key != name) continue;
        std::vector<double> values;
        double v;
        while (words >> v) values.push_back(v);
        return values;
    }
    return {};
}

// Draws the program and checks every reference end point on the picture.
void CheckDrawing(const std::string& program, const mivra::test::ReferenceRun& reference, const std::string& folder,
                  int orientation, bool ucs) {
    // Names the orientation and the user system in each failure message; without it the eight
    // drawings of a program could not be told apart.
    SCOPED_TRACE("orientation " + std::to_string(orientation) + (ucs ? " with the user system" : ""));
    Mapping m;
    m.orientation = orientation;
    std::string options = " --zoom 400 --orientation " + std::to_string(orientation);
    if (ucs) {
        // 90 degrees about an offset origin, then shifted.
        m.ucs = true;
        // These values must match the --ucs option below; the angle is in radians here and in
        // degrees there.
        m.angle = std::numbers::pi / 2, m.ox = 0.5, m.oy = 0.25, m.tx = 2, m.ty = 3;
        options += " --ucs 90,0.5,0.25,2,3";
    }
    const std::string png = folder + "/path.png";
    const Result result = RunMvtool("gcode-path " + program + " " + png + options);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_GT(OutputValue(result.output, "path-pixels"), 0);
    QImage picture(QString::fromStdString(png));
    ASSERT_FALSE(picture.isNull());
    m.width = picture.width(), m.height = picture.height();
    m.ppi = OutputValue(result.output, "pixels-per-inch");
    m.margin = OutputValue(result.output, "margin");
    const std::vector<double> bounds = OutputList(result.output, "bounds");
    // Has to hold before bounds[0] and bounds[3] are read as the left and top edges.
    ASSERT_EQ(bounds.size(), 4u);
    ASSERT_TRUE(m.ppi > 0 && m.margin >= 0) << result.output;
    m.minX = bounds[0], m.maxY = bounds[3];

    // A later record may draw over an end point (a plunge over the rapid
    // that led there): the colours of every move ending within a pixel of
    // it count too.
    struct End {
        int x, y;
        std::vector<QRgb> colours;
    };
    std::vector<End> ends;
    // Adds one entry per move, so an index into ends also fits reference.moves; the search for
    // covering moves relies on that.
    for (const auto& move : reference.moves) {
        End e{};
        m.Screen(move.x, move.y, e.x, e.y);
        if (move.kind == 'T') e.colours = {kTraverse};
        if (move.kind == 'F') e.colours = {kFeed};
        if (move.kind == 'A') e.colours = {kArc, kFeed};  // short arcs are drawn as feed lines
        ends.push_back(e);
    }
    int missed = 0, own = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        // Two sets are kept: allowed accepts the colours of neighbouring end points, while the
        // move's own colours feed the stricter count at the end.
        std::vector<QRgb> allowed = ends[i].colours;
        for (const End& other : ends)
            if (std::abs(other.x - ends[i].x) <= 1 && std::abs(other.y - ends[i].y) <= 1)
                allowed.insert(allowed.end(), other.colours.begin(), other.colours.end());
        bool found = false, ownFound = false;
        // Looks at the 3 x 3 pixels around the point, which absorbs a rounding difference of one
        // pixel.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = ends[i].x + dx, y = ends[i].y + dy;
                if (x < 0 || y < 0 || x >= m.width || y >= m.height) continue;
                const QRgb p = picture.pixel(x, y) | 0xFF000000;
                for (QRgb c : allowed) found |= p == (c | 0xFF000000);
                for (QRgb c : ends[i].colours) ownFound |= p == (c | 0xFF000000);
            }
        // A later straight move that passes over the point may cover it.
        for (size_t j = i + 1; !found && j < ends.size(); ++j) {
            const auto& a = reference.moves[j - 1];
            const auto& b = reference.moves[j];
            // The straight line between the ends of an arc is not its path, so the distance below
            // would be wrong for it.
            if (b.kind == 'A') continue;
            const double vx = b.x - a.x, vy = b.y - a.y, len2 = vx * vx + vy * vy;
            const auto& p = reference.moves[i];
            const double t = len2 > 0 ? std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0, 1.0) : 0;
            // Measured in program coordinates and then scaled to pixels. The user system only
            // turns and shifts, so distances stay the same with it on.
            if (std::hypot(a.x + t * vx - p.x, a.y + t * vy - p.y) * m.ppi <= 1.5)
                found = picture.pixel(std::clamp(ends[i].x, 0, m.width - 1), std::clamp(ends[i].y, 0, m.height - 1)) ==
                        ((b.kind == 'T' ? kTraverse : kFeed) | 0xFF000000);
        }
        // Counts each miss but describes just the first five, so a wrong mapping does not flood
        // the output.
        if (!found && ++missed <= 5)
            ADD_FAILURE() << "end point " << i << " (" << reference.moves[i].kind << " " << reference.moves[i].x << ", "
                          << reference.moves[i].y << ") at pixel " << ends[i].x << "," << ends[i].y << " shows "
                          << std::hex
                          << picture.pixel(std::clamp(ends[i].x, 0, m.width - 1),
                                           std::clamp(ends[i].y, 0, m.height - 1));
        own += ownFound;
    }
    EXPECT_EQ(missed, 0) << "of " << ends.size();
    // Guards against the allowances above hiding a drawing in wrong colours: more than half of the
    // points must show a colour of their own move.
    EXPECT_GT(own, static_cast<int>(ends.size()) / 2) << "most end points show their own colour";
}

class GcodePathCommand : public ::testing::Test {
protected:
    mivra::test::TestEnvironment env;
    std::string Folder() const { return env.root().string(); }
    // The skip and the fatal checks return from this function, not from the test that called it,
    // so the tests call it as their last step.
    void CompareWithRs274(const std::string& program, const std::string& toolTable = "") {
        const std::string rs274 = mivra::test::FindRs274();
        if (rs274.empty()) GTEST_SKIP() << "LinuxCNC's rs274 is not installed";
        mivra::test::ReferenceRun reference;
        ASSERT_TRUE(mivra::test::RunRs274(rs274, program, &reference, toolTable));
        ASSERT_FALSE(reference.refused) << reference.error;
        // Ensures there is something to compare; with no moves at all, the check for missed points
        // would pass unnoticed.
        ASSERT_GT(reference.moves.size(), 10u);
        for (bool ucs : {false, true})
            for (int orientation = 0; orientation < 4; ++orientation)
                CheckDrawing(program, reference, Folder(), orientation, ucs);
    }
};

TEST_F(GcodePathCommand, IsolationProgramMatchesRs274) {
    const std::string program = Folder() + "/isolate.gnc";
    const Result made = RunMvtool("gcode-isolate " + mivra::test::TestDataPath("toolpath/pad-and-region.gbr").string() +
                                  " --tools 8,16 --rubout 32 " + program);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    CompareWithRs274(program);
}

TEST_F(GcodePathCommand, DrillProgramMatchesRs274) {
    const std::string program = Folder() + "/drill.gnc";
    const Result made =
        RunMvtool("gcode-drill " + mivra::test::TestDataPath("excellon/board-in-decimal.drl").string() + " " + program);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string toolTable = Folder() + "/tools.tbl";
    {
        // Lists tools 1 to 99, so each tool the drill program calls is known to rs274. The
        // enclosing block closes the file before rs274 reads it.
        std::ofstream table(toolTable);
        for (int tool = 1; tool <= 99; ++tool) table << "T" << tool << " P" << tool << " D0.1 ;\n";
    }
    CompareWithRs274(program, toolTable);
}

TEST_F(GcodePathCommand, CountsAndFailures) {
    const std::string program = Folder() + "/arc.ngc";
    // From (0, 0) a half circle of radius 0.5 leads to (1, 0), then a feed goes up and a rapid
    // returns. That is one arc, five lines and at least three records.
    mivra::test::WriteFileBytes(program, "G20 G90 G17\nG2 X1 Y0 I0.5 J0 F10\nG1 X1 Y1\nG0 X0 Y0\nM2\n");
    const std::string png = Folder() + "/arc.png";
    const Result result = RunMvtool("gcode-path " + program + " " + png);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(OutputValue(result.output, "arcs"), 1);
    EXPECT_EQ(OutputValue(result.output, "lines"), 5);
    EXPECT_GE(OutputValue(result.output, "records"), 3);
    EXPECT_GT(OutputValue(result.output, "path-pixels"), 96);
    // The cases are a missing picture name, a zoom of zero, an orientation beyond 0 to 3, a user
    // system with three of its five numbers, and an absent program.
    for (const std::string& arguments :
         {program, program + " " + png + " --zoom 0", program + " " + png + " --orientation 4",
          program + " " + png + " --ucs 1,2,3", Folder() + "/absent.ngc " + png}) {
        const Result bad = RunMvtool("gcode-path " + arguments);
        EXPECT_EQ(bad.exitCode, 1) << arguments;
        EXPECT_EQ(bad.output.rfind("error ", 0), 0u) << arguments << ": " << bad.output;
    }
}

}  // namespace
