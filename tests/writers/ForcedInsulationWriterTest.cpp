// The forced-insulation block: nearest-end order, the path's own direction
// or its reverse, and the cuts kept inside the machining window.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/machine/Rs274Reference.h"
#include "tests/writers/WriterFixture.h"

namespace mivra::test {
namespace {

class ForcedInsulationBlock : public WriterTest {
public:
    void SetPaths(const std::vector<std::vector<ForcedInsulationPoint>>& paths) {
        layer.ForcedInsulationPaths = std::make_unique<std::vector<ForcedInsulationPath>>();
        for (const auto& points : paths) layer.ForcedInsulationPaths->push_back({points});
    }

    // Each G1 move below Z 0 (inches): plunges and feeds in order; `plunge`
    // marks the first move of every cut.
    struct Move {
        double x, y;
        bool plunge;
    };
    static std::vector<Move> Cuts(const std::string& text) {
        std::vector<Move> moves;
        double x = 0, y = 0, z = 1;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            const double previousZ = z;
            if (auto p = line.find('X'); p != std::string::npos) x = std::strtod(line.c_str() + p + 1, nullptr);
            if (auto p = line.find('Y'); p != std::string::npos) y = std::strtod(line.c_str() + p + 1, nullptr);
            if (auto p = line.find('Z'); p != std::string::npos) z = std::strtod(line.c_str() + p + 1, nullptr);
            if (z < 0) moves.push_back({x, y, previousZ >= 0});
        }
        return moves;
    }
};

TEST_F(ForcedInsulationBlock, NothingToWriteWritesNothing) {
    EXPECT_FALSE(layer.WriteForcedInsulation(nullptr, false, 1));
    SetPaths({});
    EXPECT_FALSE(layer.WriteForcedInsulation(nullptr, false, 1));
    EXPECT_EQ(Written(), "");
}

TEST_F(ForcedInsulationBlock, NearestEndsInOrderAndTiesToTheLaterPath) {
    // Paths 0 and 1 have ends equally far from (0, 0): the later one goes
    // first, forward.  Path 2 is then nearest by its last point: reversed.
    SetPaths({{{0, 100}, {0, 200}}, {{100, 0}, {200, 0}}, {{500, 0}, {210, 0}}});
    ASSERT_TRUE(layer.WriteForcedInsulation(nullptr, false, 1));
    const std::string text = Written();
    EXPECT_NE(text.find("( Forced Insulation - Begin )\r\n"), std::string::npos);
    EXPECT_NE(text.find("( Forced Insulation - End )\r\n"), std::string::npos);
    const auto cuts = Cuts(text);
    ASSERT_EQ(cuts.size(), 6u);
    const double expected[6][2] = {{0.1, 0}, {0.2, 0}, {0.21, 0}, {0.5, 0}, {0, 0.1}, {0, 0.2}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(cuts[i].x, expected[i][0], 1e-6) << i;
        EXPECT_NEAR(cuts[i].y, 2 - expected[i][1], 1e-6) << i;  // the fixture flips Y about 2 inches
        EXPECT_EQ(cuts[i].plunge, i % 2 == 0) << i;
    }
}

TEST_F(ForcedInsulationBlock, ClippedPathsReplungeAndCountOnlyCuts) {
    WriterGlobals.Window = {0, 1.5, 1, 2, true};  // inches: layer y 0 .. 500 dots
    // Leaves the window at x = 1 inch and comes back.
    SetPaths({{{100, 100}, {1500, 100}, {1500, 300}, {200, 300}}});
    ASSERT_TRUE(layer.WriteForcedInsulation(nullptr, false, 1));
    const auto cuts = Cuts(Written());
    ASSERT_EQ(cuts.size(), 4u);
    EXPECT_TRUE(cuts[0].plunge);
    EXPECT_NEAR(cuts[1].x, 1.0, 1e-6);
    EXPECT_TRUE(cuts[2].plunge);
    EXPECT_NEAR(cuts[2].x, 1.0, 1e-6);
    EXPECT_NEAR(cuts[3].x, 0.2, 1e-6);

    // Wholly outside: no cut, and the block does not count as written.
    SetPaths({{{1500, 100}, {1800, 100}}});
    EXPECT_FALSE(layer.WriteForcedInsulation(nullptr, false, 1));
    EXPECT_TRUE(Cuts(Written()).empty());
}

// LinuxCNC's rs274 reads the block; its feeds run through the path points.
TEST_F(ForcedInsulationBlock, Rs274FeedsAlongThePaths) {
    const std::string rs274 = FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
    const std::vector<std::vector<ForcedInsulationPoint>> paths = {
        {{100.25f, 100.5f}, {150.75f, 120.125f}, {180.5f, 90.25f}}, {{300, 300}, {320, 330}, {340, 300}}};
    SetPaths(paths);
    ASSERT_TRUE(layer.WriteForcedInsulation(nullptr, false, 1));
    const std::string program = testing::TempDir() + "forced-insulation.ngc";
    {
        std::ofstream file(program, std::ios::binary);
        file << "G20 G17 G40 G49 G80 G90\n" << Written() << "M2\n";
    }
    ReferenceRun run;
    ASSERT_TRUE(RunRs274(rs274, program, &run)) << run.error;
    ASSERT_FALSE(run.refused) << run.error;
    std::vector<ReferenceMove> feeds;
    for (const ReferenceMove& move : run.moves)
        if (move.kind == 'F') feeds.push_back(move);
    // Each path: the plunge at its first point, then a feed to each further
    // point.
    std::vector<std::pair<double, double>> expected;
    for (const auto& path : paths)
        for (const auto& p : path) expected.push_back({p.x, p.y});
    ASSERT_EQ(feeds.size(), expected.size());
    for (size_t i = 0; i < feeds.size(); ++i) {
        // rs274 prints fewer digits than the program holds.
        const double tolerance = 1e-5 + feeds[i].tolerance;
        EXPECT_NEAR(feeds[i].x, expected[i].first / 1000, tolerance) << i;
        EXPECT_NEAR(feeds[i].y, 2 - expected[i].second / 1000, tolerance) << i;
    }
}

}  // namespace
}  // namespace mivra::test
