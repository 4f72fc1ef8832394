// Where the joined job finds copper the first tool leaves joined: every
// separation that fails is one place, whether a gap joins two islands, one
// region wraps three, two gaps join the same two islands or a corner of one
// island is filled.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/geometry/CNCVector.h"
#include "app/joblayer/CNCObject.h"
#include "tests/joblayer/JobLayerFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using joblayer_test::JobLayerTest;
using joblayer_test::LoadBoard;
using joblayer_test::UseTools;

class JoinedCopperJob : public JobLayerTest {};

// A millimetre layer of flashes: each line "D<n>*X..Y..D03*".
std::string Layer(const std::string& apertures, const std::string& flashes) {
    return "%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\n" + apertures + flashes + "M02*\n";
}

TEST_F(JoinedCopperJob, EverySeparationTheToolMissesIsOnePlace) {
    mivra::test::TestEnvironment environment;
    const std::string pad = "%ADD10R,1.000000X2.000000*%\n%ADD11C,0.100000*%\n%ADD12R,3.000000X0.400000*%\n";
    struct Case {
        const char* name;
        std::string gerber;
        int places;
    } cases[] = {
        // Two pads 0.15 mm apart; the tool is 0.25 mm.
        {"a gap", Layer(pad, "D10*X0Y0D03*X1150000Y0D03*"), 1},
        {"a wide gap", Layer(pad, "D10*X0Y0D03*X1500000Y0D03*"), 0},
        // A small round pad in a gap of 0.22 mm between two tall ones: one
        // region along three islands.
        {"three islands", Layer(pad, "D10*X0Y0D03*X1220000Y0D03*D11*X610000Y0D03*"), 2},
        // A bar under two pads, 0.1 mm below each, and the pads 0.15 mm
        // apart: two gaps join the bar to the pads, one the pads to each
        // other, three islands in all.
        {"a bar and two pads", Layer(pad, "D10*X0Y1300000D03*X1150000Y1300000D03*D12*X575000Y0D03*"), 2},
        // One island of two overlapping bars: its inner corner is filled,
        // which separates nothing.
        {"a corner", Layer(pad, "D12*X0Y0D03*D10*X-1000000Y-800000D03*"), 0},
    };
    UseTools({9.84252});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = environment.root() / "joined.gbr";
        mivra::test::WriteFileBytes(file, c.gerber);
        CNCObject object;
        ASSERT_TRUE(LoadBoard(object, file.string()));
        ASSERT_TRUE(object.JoinedDone.load());
        EXPECT_EQ(static_cast<int>(object.CopperLayer()->JoinedPlaces.size()), c.places);
    }
}

}  // namespace
