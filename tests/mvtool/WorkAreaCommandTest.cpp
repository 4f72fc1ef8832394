// mvtool workarea, and job-programs limited to a work area: LinuxCNC's
// rs274 reads the drill and isolation programs of a corpus board built with
// two rectangles as the work area; every plunge and every vertex lies in a
// rectangle, and the drill program plunges exactly on the holes of the
// drill file (as gerbv reads it) that lie inside.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/importers/ExcellonHits.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mvtool/RunMvtool.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ReferenceRun;

// The temporary stream closes at the end of the statement, so the text is on disk before mvtool is
// started to read it.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(WorkAreaCommand, OutlinesAreasAndPoints) {
    mivra::test::TestEnvironment env;
    struct Case {
        const char* name;
        std::string rects, points, expected;
        int exitCode;
    };
    // The four strips of the first case surround a 2 by 2 opening, yet the area is 16, not 12,
    // with no holes: the enclosed opening counts as work area. That puts 2 2 inside along with 0.5
    // 0.5. The commas and the empty line in its text are accepted input. In the second case one
    // rectangle has its corners swapped, and the area is 4 + 4 - 1 = 7.
    const Case cases[] = {
        {"frame of four", "0 0 4 1\n0 3 4 4\n0,0,1,4\n\n3 0 4 4\n", "2 2\n5 5\n0 0.5\n0.5 0.5\n",
         "outlines 1\nholes 0\narea-in2 16.000000\ninside 2\n", 0},
        {"overlap, reversed", "2 2 0 0\n1 1 3 3\n", "", "outlines 1\nholes 0\narea-in2 7.000000\n", 0},
        {"bad number", "0 0 1 x\n", "", "error rects line 1: not a number\n", 1},
        {"three numbers", "0 0 1\n", "", "error rects line 1: 4 numbers expected\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(env.root() / "rects", c.rects);
        std::string command = "workarea '" + (env.root() / "rects").string() + "'";
        // Without a points file the command prints no "inside" line, as the overlap case expects.
        if (!c.points.empty()) {
            WriteText(env.root() / "points", c.points);
            command += " '" + (env.root() / "points").string() + "'";
        }
        const auto result = mivra::test::RunMvtool(command);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        std::string expected = c.expected;
        // The error messages name the file by its full path, which is known only at run time, so
        // the word "rects" in the expected text is replaced by it. The successful outputs do not
        // contain the word and stay as they are.
        const size_t at = expected.find("rects");
        if (at != std::string::npos) expected.replace(at, 5, (env.root() / "rects").string());
        EXPECT_EQ(result.output, expected);
    }
    std::string many;
    // The rectangles are half a unit wide and one unit apart (0 to 0.5, 1 to 1.5), so none touch
    // and uniting them could not bring the 129 under the limit.
    for (int i = 0; i < 129; ++i) many += std::to_string(i) + " 0 " + std::to_string(i) + ".5 1\n";
    WriteText(env.root() / "rects", many);
    const auto full = mivra::test::RunMvtool("workarea '" + (env.root() / "rects").string() + "'");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.output, "error more than 128 rectangles\n");
}

struct Box {
    double x0, y0, x1, y1;
    // A positive slack widens the box and a negative one shrinks it. The comparisons are strict,
    // so with no slack a point on an edge is not held.
    bool Holds(double x, double y, double slack) const {
        return x > x0 - slack && x < x1 + slack && y > y0 - slack && y < y1 + slack;
    }
};

TEST(WorkAreaCommand, CorpusProgramsStayInTheWorkArea) {
    const auto top = mivra::test::CorpusPath("gerbv/example/hellboard/hellboard.front.gbr");
    const auto drill = mivra::test::CorpusPath("gerbv/example/hellboard/hellboard.plated-drill.cnc");
    if (!top || !drill) GTEST_SKIP() << "corpus absent (../shared/corpus)";
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "LinuxCNC's rs274 is not installed (scripts/install-deps.sh --test)";
    if (std::system("command -v gerbv >/dev/null 2>&1") != 0) GTEST_SKIP() << "gerbv is not installed";
    mivra::test::TestEnvironment env;

    // The holes as gerbv reads them; two rectangles over parts of them.
    const auto hits = excellon_test::GerbvHits(*drill, env.root());
    ASSERT_TRUE(hits && !hits->empty());
    // The bounds start inverted, so the first hole replaces all four.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& h : *hits)
        x0 = std::min(x0, h.x0), y0 = std::min(y0, h.y0), x1 = std::max(x1, h.x0), y1 = std::max(y1, h.y0);
    const double w = x1 - x0, h = y1 - y0;
    // The boxes cover the lower left and the upper right of the holes' extent. The 0.01 margins
    // keep the outermost holes off the border, and a strip of 0.15 w between the boxes stays
    // uncovered: with w = 2 it runs from 0.9 to 1.2 past x0.
    const Box boxes[2] = {{x0 - 0.01, y0 - 0.01, x0 + 0.45 * w, y0 + 0.55 * h},
                          {x0 + 0.6 * w, y0 + 0.3 * h, x1 + 0.01, y1 + 0.01}};
    std::string rects;
    for (const Box& b : boxes)
        rects += std::to_string(b.x0) + " " + std::to_string(b.y0) + " " + std::to_string(b.x1) + " " +
                 std::to_string(b.y1) + "\n";
    WriteText(env.root() / "rects", rects);
    // The rectangles as written (six decimals).
    Box written[2];
    {
        // The checks below use the numbers mvtool reads, not the unrounded ones, so rounding
        // cannot move a hole across an edge.
        std::ifstream in(env.root() / "rects");
        for (Box& b : written) in >> b.x0 >> b.y0 >> b.x1 >> b.y1;
    }

    const auto result = mivra::test::RunMvtool("job-programs --top '" + top->string() + "' --drill '" +
                                               drill->string() + "' --tools 0.008 --workarea '" +
                                               (env.root() / "rects").string() + "' '" + env.root().string() + "'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("workarea rectangles 2\n"), std::string::npos) << result.output;

    auto inside = [&](double x, double y, double slack) {
        return written[0].Holds(x, y, slack) || written[1].Holds(x, y, slack);
    };
    // Places are kept as whole ten-thousandths, so 1.23456 becomes 12346, and as a multiset, so
    // two holes at one place count twice.
    std::multiset<std::pair<long, long>> expected;
    // Only hits that start and end at one point are expected as plunges. The negative slack leaves
    // out a hole within 0.0001 of the border.
    for (const auto& hit : *hits)
        if (hit.x0 == hit.x1 && hit.y0 == hit.y1 && inside(hit.x0, hit.y0, -1e-4))
            expected.emplace(std::lround(hit.x0 * 10000), std::lround(hit.y0 * 10000));
    ASSERT_GT(expected.size(), 0u);
    // If all holes lay inside, a program that ignored the work area would pass as well.
    ASSERT_LT(expected.size(), hits->size()) << "the work area leaves holes out";

    const std::string tools = excellon_test::WriteRs274ToolTable(env.root());
    for (const char* program : {"Drill_Top.ngc", "Insulation_Top.ngc"}) {
        SCOPED_TRACE(program);
        ReferenceRun run;
        ASSERT_TRUE(mivra::test::RunRs274(rs274, (env.root() / program).string(), &run, tools));
        EXPECT_FALSE(run.refused) << run.error;
        size_t cutting = 0;
        std::multiset<std::pair<long, long>> plunges;
        // Comparisons with NAN are false, so the first move can never count as a plunge.
        double px = NAN, py = NAN, pz = NAN;
        for (const auto& move : run.moves) {
            // Only moves of kind F or A that end below zero are held to the rectangles; travel
            // above the board may cross the gap between them.
            if ((move.kind == 'F' || move.kind == 'A') && move.z < 0) {
                ++cutting;
                // rs274 prints four decimals.
                EXPECT_TRUE(inside(move.x, move.y, 1e-4)) << move.x << ", " << move.y;
            }
            // A plunge is a feed move that keeps x and y and lowers z. Every further one at the
            // same place is counted again, so the sizes compared below also catch a hole drilled
            // twice.
            if (move.kind == 'F' && move.x == px && move.y == py && move.z < pz)
                plunges.emplace(std::lround(move.x * 10000), std::lround(move.y * 10000));
            // Updated for moves of every kind, since the move that brings the tool over a hole
            // need not be a feed.
            px = move.x, py = move.y, pz = move.z;
        }
        // Without a cutting move the checks in the loop would pass untested.
        EXPECT_GT(cutting, 0u);
        if (std::string(program) == "Drill_Top.ngc") {
            // Equal sizes are required before the walk, because e advances along with the plunges
            // and must not run past the end. Both sets iterate in sorted order, and one unit of
            // difference is allowed for the two roundings.
            ASSERT_EQ(plunges.size(), expected.size());
            auto e = expected.begin();
            for (const auto& p : plunges) {
                EXPECT_LE(std::labs(p.first - e->first), 1) << p.first << "," << p.second;
                EXPECT_LE(std::labs(p.second - e->second), 1) << p.first << "," << p.second;
                ++e;
            }
        }
    }
}

}  // namespace
