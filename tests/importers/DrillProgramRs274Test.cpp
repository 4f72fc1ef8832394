// The drill programs of mvtool gcode-drill through LinuxCNC's rs274: the
// drill, peck (modes 1 and 2) and countersink programs of each corpus drill
// file and of the KiCad-layout drills, in inches and millimetres, interpret
// without an error, and their plunges to full depth hit every distinct hole
// of gerbv's reading of the file (a slot: its start and, in drill programs,
// the row of holes after it) exactly once; a file without holes is
// refused.  One ctest case per file.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/importers/ExcellonHits.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/support/CommandRun.h"

namespace {

using excellon_test::Hit;

struct DrillFile {
    const char* file;    // "gerbv/..." below the corpus folder, any other below tests/data
    const char* format;  // mvtool's --format where the file declares none we read, or ""
};

// Files in rout mode are not here: gerbv reads their moves as holes
// (RoutedSlotRs274Test cuts them).
const DrillFile kDrillFiles[] = {
    {"gerbv/test/inputs/test-drill-spaces.exc", ""},
    {"gerbv/test/inputs/test-drill-leading-zero-1.exc", ""},
    {"gerbv/test/inputs/test-drill-trailing-zero-1.exc", ""},
    {"gerbv/test/inputs/test-drill-trailing-zero-suppression.exc", "3.3:L:mm"},
    {"gerbv/test/inputs/test-drill-slot-drilled-g85.exc", ""},
    {"gerbv/test/inputs/test-drill-repeat-1.exc", ""},
    {"gerbv/test/inputs/Altium_inch_file_format.drl", "2.3:L:in"},
    {"gerbv/test/inputs/Altium_file_format_inch.drl", "2.3:L:in"},
    {"gerbv/example/hellboard/hellboard.plated-drill.cnc", ""},
    {"gerbv/example/nollezappare/ThruHolePlated.ncd", "3.3:L:mm"},
    {"gerbv/example/orcad/thruhole.tap", ""},
    {"gerbv/example/numpres/numpres.pcb.output_plated-drill.grb", ""},
    {"gerbv/example/numpres/numpres.pcb.output_unplated-drill.grb", ""},
    {"excellon/board-mm-leading.drl", "3.3:L:mm"},
    {"excellon/board-mm-trailing.drl", "3.3:L:mm"},
    {"excellon/board-mm-decimal.drl", ""},
    {"excellon/board-in-leading.drl", "2.4:L:in"},
    {"excellon/board-in-trailing.drl", "2.4:L:in"},
    {"excellon/board-in-decimal.drl", ""},
    {"kicad-zones/board-in.drl", "2.4:L:in"},
};

struct DrillProgramCase {
    const char* options;
    bool countersink;
};

const DrillProgramCase kDrillPrograms[] = {
    {"", false},         {"--mm", false},          {"--peck 1", false},     {"--peck 1 --mm", false},
    {"--peck 2", false}, {"--peck 2 --mm", false}, {"--countersink", true}, {"--countersink --mm", true},
};

// The default drill depth of a drill of the hole's own size (the drill
// profile's penetration depth) and of a 90-degree countersink (half the hole).
constexpr double kDrillDepth = 0.08;

struct Target {
    double x, y, depth;
    int hits;  // how many hit points lie here
};

// Where full-depth plunges must land: gerbv's holes, a slot's start and
// (drill programs) the row after it, with how many hit points share each
// place (routed paths of a file share their corners).
std::vector<Target> Targets(const std::vector<Hit>& hits, bool countersink) {
    std::vector<Target> targets;
    auto add = [&](double x, double y, double depth) {
        for (Target& t : targets)
            if (std::fabs(t.x - x) <= 1e-6 && std::fabs(t.y - y) <= 1e-6 && t.depth == depth) {
                ++t.hits;
                return;
            }
        targets.push_back({x, y, depth, 1});
    };
    for (const Hit& hit : hits) {
        const double depth = countersink ? hit.diameter / 2 : kDrillDepth;
        add(hit.x0, hit.y0, depth);
        const double length = std::hypot(hit.x1 - hit.x0, hit.y1 - hit.y0);
        if (countersink || length == 0) continue;
        if (!(hit.diameter * 0.7 <= length || length > 0.04)) continue;
        const int count = std::max(1, static_cast<int>(std::floor(length / ((hit.diameter + 1e-8) * 0.7) + 0.5)));
        for (int i = 1; i <= count; ++i)
            add(hit.x0 + (hit.x1 - hit.x0) * i / count, hit.y0 + (hit.y1 - hit.y0) * i / count, depth);
    }
    return targets;
}

class DrillProgramRs274 : public ::testing::TestWithParam<DrillFile> {
protected:
    mivra::test::TestEnvironment env_;
};

TEST_P(DrillProgramRs274, PlungesHitEveryHoleOnce) {
    const DrillFile& c = GetParam();
    const auto path = excellon_test::DrillFilePath(c.file);
    if (!path) GTEST_SKIP() << "corpus file absent: " << c.file;
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed";
    if (!excellon_test::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    const auto hits = excellon_test::GerbvHits(*path, env_.root());
    ASSERT_TRUE(hits) << "gerbv could not export " << c.file;
    const std::string toolTable = excellon_test::WriteRs274ToolTable(env_.root());

    for (const DrillProgramCase& program : kDrillPrograms) {
        SCOPED_TRACE(program.options);
        const std::string out = (env_.root() / "drill.gnc").string();
        std::string command = std::string(MVTOOL_PATH) + " gcode-drill '" + path->string() + "' " + program.options;
        if (*c.format) command += std::string(" --format ") + c.format;
        const auto result = mivra::test::RunCommand(command + " '" + out + "' 2>/dev/null");
        if (hits->empty()) {
            // A file without holes is refused, not written as an empty program.
            EXPECT_NE(result.exitCode, 0) << result.output;
            EXPECT_NE(result.output.find("holds no holes"), std::string::npos) << result.output;
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.output;

        mivra::test::ReferenceRun run;
        ASSERT_TRUE(mivra::test::RunRs274(rs274, out, &run, toolTable));
        ASSERT_FALSE(run.refused) << run.error;

        // Plunges: feeds straight down from the previous end point.
        std::vector<Target> targets = Targets(*hits, program.countersink);
        std::vector<int> hitCount(targets.size(), 0);
        int stray = 0;
        for (size_t m = 1; m < run.moves.size(); ++m) {
            const mivra::test::ReferenceMove& move = run.moves[m];
            const mivra::test::ReferenceMove& before = run.moves[m - 1];
            const double tolerance = 1e-5 + move.tolerance;
            if (move.kind != 'F' || !(move.z < before.z) || std::fabs(move.x - before.x) > tolerance ||
                std::fabs(move.y - before.y) > tolerance)
                continue;
            bool matched = false;
            for (size_t t = 0; t < targets.size(); ++t) {
                if (std::fabs(targets[t].x - move.x) > tolerance || std::fabs(targets[t].y - move.y) > tolerance)
                    continue;
                matched = true;
                // Peck passes stop short; only the plunge to the hole's depth counts.
                if (std::fabs(move.z + targets[t].depth) <= 1e-4 + move.tolerance) ++hitCount[t];
            }
            if (!matched && ++stray <= 3)
                ADD_FAILURE() << "plunge at no hole: " << move.x << " " << move.y << " " << move.z;
        }
        int wrong = 0;
        for (size_t t = 0; t < targets.size(); ++t)
            // A place several hits share (the corners of a routed path) may be
            // drilled once per hit: a cycle repeats unless its words are equal.
            if ((hitCount[t] < 1 || hitCount[t] > targets[t].hits) && ++wrong <= 3)
                ADD_FAILURE() << "hole " << targets[t].x << " " << targets[t].y << " reached " << hitCount[t]
                              << " times";
        EXPECT_EQ(wrong, 0) << targets.size() << " holes";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DrillProgramRs274, ::testing::ValuesIn(kDrillFiles),
                         [](const ::testing::TestParamInfo<DrillFile>& info) {
                             std::string name = std::filesystem::path(info.param.file).filename().string();
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
