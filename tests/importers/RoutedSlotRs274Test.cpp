// Slots and holes routed by mvtool gcode-drill --router-mil through
// LinuxCNC's rs274: the drill program (slots milled at full depth) and the
// peck program (slots and holes routed in depth passes), in inches and
// millimetres, interpret without an error; every point the tool feeds to
// below the surface lies (hole - tool) / 2 from a slot's centre segment (on
// it for a tool as wide) or from a routed hole's centre, and every hit is
// cut; the cutting depths are the passes the writers promise.  One ctest
// case per file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/importers/ExcellonHits.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/support/CommandRun.h"

namespace {

using excellon_test::Hit;

struct SlotFile {
    const char* file;      // "gerbv/..." below the corpus folder, any other below tests/data
    const char* format;    // mvtool's --format, or ""
    bool millimetres;      // the format's unit (3.3 digits, leading zeros left out)
    double wideRouterMil;  // a router as wide as one of the file's slots
};

const SlotFile kSlotFiles[] = {
    {"gerbv/test/inputs/test-drill-slot-drilled-g85.exc", "", false, 50},
    {"excellon/board-in-decimal.drl", "", false, 39.4},
    {"excellon/board-mm-leading.drl", "3.3:L:mm", true, 39.37007874},
    // Rout mode: KiCad's oblong holes, and paths of several cuts.
    {"kicad-zones/board-mm.drl", "3.3:L:mm", true, 35.43307087},
    {"gerbv/example/amacro-ref/jj1.drl", "3.3:L:mm", true, 31.49606299},
};

// The hits as our reader reads the file (gerbv's export rounds diameters).
std::vector<Hit> ReadHits(const SlotFile& c, const std::filesystem::path& path) {
    ExcellonFormat format;
    if (c.millimetres) {
        format.IntegerDigits = 3;
        format.DecimalDigits = 3;
        format.Inches = 0;
    }
    TDrill drill(path.string().c_str(), 0);
    drill.SetFormat(format);
    EXPECT_TRUE(drill.Read()) << path;
    return excellon_test::HitsOf(drill);
}

struct SlotProgramCase {
    const char* options;
    bool peck;
    bool wide;  // the router is the file's wide one, else 20 mil
};

const SlotProgramCase kSlotPrograms[] = {
    {"", false, false},           {"--mm", false, false}, {"--peck", true, false},
    {"--peck --mm", true, false}, {"", false, true},      {"--peck --mm", true, true},
};

// The default drill depth (the drill profile's penetration depth) and the
// route passes of the peck program: floor(0.08 / (0.02 + 0.00001) + 0.5) = 4
// with the drill profile's peck step of 0.02 inch.
constexpr double kDepth = 0.08;
constexpr int kRoutePasses = 4;

double DistanceToSegment(const Hit& h, double x, double y) {
    const double dx = h.x1 - h.x0, dy = h.y1 - h.y0;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((x - h.x0) * dx + (y - h.y0) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (h.x0 + t * dx), y - (h.y0 + t * dy));
}

class RoutedSlotRs274 : public ::testing::TestWithParam<SlotFile> {
protected:
    mivra::test::TestEnvironment env_;
};

TEST_P(RoutedSlotRs274, FeedPointsKeepTheirOffsetFromEveryHit) {
    const SlotFile& c = GetParam();
    const auto path = excellon_test::DrillFilePath(c.file);
    if (!path) GTEST_SKIP() << "corpus file absent: " << c.file;
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed";
    const std::vector<Hit> read = ReadHits(c, *path);
    const std::vector<Hit>* hits = &read;
    ASSERT_TRUE(std::any_of(hits->begin(), hits->end(), [](const Hit& h) { return h.x0 != h.x1 || h.y0 != h.y1; }))
        << "the file has no slot";
    const std::string toolTable = excellon_test::WriteRs274ToolTable(env_.root());

    for (const SlotProgramCase& program : kSlotPrograms) {
        const double routerMil = program.wide ? c.wideRouterMil : 20;
        const std::string options =
            std::string(program.options) + " --router-mil " + std::to_string(routerMil).substr(0, 11);
        SCOPED_TRACE(options);
        const std::string out = (env_.root() / "route.gnc").string();
        std::string command = std::string(MVTOOL_PATH) + " gcode-drill '" + path->string() + "' " + options;
        if (*c.format) command += std::string(" --format ") + c.format;
        const auto result = mivra::test::RunCommand(command + " '" + out + "' 2>/dev/null");
        ASSERT_EQ(result.exitCode, 0) << result.output;

        mivra::test::ReferenceRun run;
        ASSERT_TRUE(mivra::test::RunRs274(rs274, out, &run, toolTable));
        ASSERT_FALSE(run.refused) << run.error;

        const double router = routerMil / 1000;
        std::vector<int> cuts(hits->size(), 0);
        std::set<long> depths;  // cutting depths in 1e-5 inch
        int stray = 0;
        for (const mivra::test::ReferenceMove& move : run.moves) {
            if (move.kind == 'T' || !(move.z < -1e-4)) continue;
            depths.insert(std::lround(-move.z * 1e5));
            // rs274 prints four decimals per axis.
            const double tolerance = 1e-5 + move.tolerance * std::sqrt(2.0);
            bool matched = false;
            for (size_t h = 0; h < hits->size(); ++h) {
                const Hit& hit = (*hits)[h];
                const double e = (hit.diameter - router) / 2;
                const double expected = e > 0.0001 ? e : 0.0;
                if (std::fabs(DistanceToSegment(hit, move.x, move.y) - expected) <= tolerance) {
                    matched = true;
                    ++cuts[h];
                }
            }
            if (!matched && ++stray <= 3)
                ADD_FAILURE() << "feed point off every hit: " << move.kind << " " << move.x << " " << move.y << " "
                              << move.z;
        }
        EXPECT_EQ(stray, 0);
        for (size_t h = 0; h < hits->size(); ++h)
            EXPECT_GT(cuts[h], 0) << "not cut: " << excellon_test::Describe((*hits)[h]);

        // The drill program cuts at full depth only; the peck program's
        // route passes go down in equal steps.
        std::set<long> expected;
        const int passes = program.peck ? kRoutePasses : 1;
        for (int k = 1; k <= passes; ++k) expected.insert(std::lround(kDepth * k / passes * 1e5));
        EXPECT_EQ(depths, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RoutedSlotRs274, ::testing::ValuesIn(kSlotFiles),
                         [](const ::testing::TestParamInfo<SlotFile>& info) {
                             std::string name = std::filesystem::path(info.param.file).filename().string();
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
