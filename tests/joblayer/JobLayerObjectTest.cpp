// The job layer's state: a fresh object, the release operations, the small
// queries and the helpers of the computations.

#include <gtest/gtest.h>

#include "tests/joblayer/JobLayerFixture.h"

namespace {

using namespace joblayer_test;

// These tests check the job layer's bookkeeping without watching its worker jobs: the flags that
// tell stale, traced and finished work apart, and the small calculations fed by settings. Some
// cases use an object that has loaded nothing, others load a board first so that there are layers
// to release or reset. Settings, tolerances and the tool table are shared state outside the
// object, so each case sets what it needs before it builds the object or calls the helper.
class JobLayerObjectTest : public JobLayerTest {};

TEST_F(JobLayerObjectTest, FreshObjectIsEmptyAndAllStale) {
    CNCObject object;
    EXPECT_EQ(object.CopperStale.load(), 1);
    for (int t = 0; t < CNCObject::kTools; ++t) {
        EXPECT_EQ(object.ToolStale[t].load(), 1) << t;
        EXPECT_EQ(object.ToolTraced[t].load(), 0) << t;
    }
    EXPECT_EQ(object.CopperTraced.load(), 0);
    EXPECT_EQ(object.JoinedDone.load(), 0);
    EXPECT_EQ(object.UserCount, 0);
    EXPECT_EQ(object.PositionX, 200.0);
    EXPECT_EQ(object.PositionY, 100.0);
    // The -1 values mark "nothing seen or set yet" and differ from 0, which is what Clear leaves
    // in LastRubOutParameter.
    EXPECT_EQ(object.LoadGenerationSeen, -1);
    EXPECT_EQ(object.WorkerThreadLimit, -1);
    EXPECT_EQ(object.LastRubOutParameter, -1);
    EXPECT_EQ(object.HoldCounter, 0);
    EXPECT_EQ(object.GetToolLayer(0), nullptr);
    EXPECT_EQ(object.GetToolLayer(8), nullptr);
    EXPECT_EQ(object.GetToolLayer(-1), nullptr);
    for (int cell = 0; cell < CNCObject::kCells; ++cell) EXPECT_EQ(object.ProgressCells[cell].load(), 0);

    // Clear does not restore the constructed state: the copper's stale flag drops from 1 to 0
    // instead of being raised again.
    object.Clear();
    EXPECT_EQ(object.LastRubOutParameter, 0);
    EXPECT_EQ(object.CopperStale.load(), 0);
}

// The hold flag is read during construction, so lowering it afterwards leaves the first object
// held. Layer numbers rise by one per object; only that difference is fixed, not the starting
// number.
TEST_F(JobLayerObjectTest, HeldLayersAndLayerNumbers) {
    HoldNewLayers = true;
    CNCObject held;
    HoldNewLayers = false;
    CNCObject free;
    EXPECT_EQ(held.HoldCounter, 2);
    EXPECT_EQ(free.HoldCounter, 0);
    EXPECT_EQ(free.LayerNumber, held.LayerNumber + 1);
    EXPECT_GT(held.LayerNumber, 0);
}

TEST_F(JobLayerObjectTest, ReleasingAVectorLayerMarksItStale) {
    UseTools({8, 10, 16});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object)) << object.LoadFailure;
    ASSERT_NE(object.GetToolLayer(1), nullptr);
    EXPECT_EQ(object.ToolStale[1].load(), 0);
    // The release index counts the tools after T1: 0 releases tool layer 1 and raises
    // ToolStale[1]. A second call returns false because nothing is left to release.
    EXPECT_TRUE(object.ReleaseToolVector(0));
    EXPECT_EQ(object.GetToolLayer(1), nullptr);
    EXPECT_EQ(object.ToolStale[1].load(), 1);
    EXPECT_FALSE(object.ReleaseToolVector(0));
    EXPECT_TRUE(object.ReleaseToolGerber(0));
    EXPECT_FALSE(object.ReleaseToolGerber(0));
    EXPECT_FALSE(object.ReleaseToolVector(7));
    // Releasing a Gerber layer leaves the stale flags alone.
    EXPECT_EQ(object.ToolStale[0].load(), 0);
    EXPECT_TRUE(object.ReleaseT1Gerber());
    EXPECT_EQ(object.ToolStale[0].load(), 0);
    EXPECT_TRUE(object.ReleaseCopperVector());
    EXPECT_EQ(object.CopperStale.load(), 1);
    EXPECT_FALSE(object.ReleaseCopperVector());
}

TEST_F(JobLayerObjectTest, SmallHelpers) {
    // The tolerance lies between 0.001 and 0.002.
    EXPECT_TRUE(CNCObject::NearlyEqual(8.0, 8.001));
    EXPECT_FALSE(CNCObject::NearlyEqual(8.0, 8.002));
    struct StepCase {
        double tolerance, factor;
    };
    // The factor moves in steps, not in proportion: 2.6 and 3.0 share 0.25, while 1.8 and 2.0
    // share 0.15.
    for (const StepCase& c :
         {StepCase{3.0, 0.25}, StepCase{2.6, 0.25}, StepCase{2.0, 0.15}, StepCase{1.8, 0.15}, StepCase{1.0, 0.1}}) {
        JobLayerSettings settings;
        settings.rubOutToleranceMil = c.tolerance;
        SetJobLayerSettings(settings);
        EXPECT_DOUBLE_EQ(CNCObject::RubOutStepFactor(1.0), c.factor) << c.tolerance;
    }
    EXPECT_EQ(CNCObject::IpdSizeFactor(1), 2.0);
    EXPECT_EQ(CNCObject::IpdSizeFactor(2), 3.0);
    EXPECT_EQ(CNCObject::IpdSizeFactor(0), 1.0);
    ArcTolerance = 0.1;
    EXPECT_DOUBLE_EQ(CNCObject::ArcLimit(), 0.25);
    ArcTolerance = 0.5;
    EXPECT_DOUBLE_EQ(CNCObject::ArcLimit(), 0.49);

    UseTools({8, 16, 32, 40});
    JobLayerSettings settings;
    settings.cornerPrecision = 0.5;
    SetJobLayerSettings(settings);
    // With slots 1 and 2 off, the 40 mil tool in slot 3 must still be found, so the search may not
    // end at the first disabled slot.
    GetToolStores().job.slots.enabled[1] = GetToolStores().job.slots.enabled[2] = 0;
    GetToolStores().job.slots.tool[5].Diameter = 0.05;  // disabled: not counted
    CNCObject object;                                   // takes the job's tools
    EXPECT_DOUBLE_EQ(object.LargestToolDiameter().Mil(), 40.0);
    // The first tool's 8 mil sets the distance, at 25400 units per mil: 0.5 * 8 * 25400 = 101600.
    EXPECT_DOUBLE_EQ(object.CornerDistance(), 0.5 * 8 * 25400);
}

TEST_F(JobLayerObjectTest, ResetToolPassesCountsEnabledToolLayers) {
    CNCObject drill;
    drill.Kind = LayerKind::kDrill;
    drill.PairDone[0] = 1;
    // A drill layer is turned away before any flag is touched, so the pair flag set by hand
    // survives.
    EXPECT_FALSE(drill.ResetToolPasses());
    EXPECT_EQ(drill.PairDone[0].load(), 1);

    UseTools({8});
    CNCObject copper;
    ASSERT_TRUE(LoadBoard(copper));
    copper.ToolTraced[2] = 1;
    copper.PairDone[1] = 1;
    // False here means that no tool layer beyond T1 exists, yet the flags are cleared all the
    // same, even for a tool without a layer.
    EXPECT_FALSE(copper.ResetToolPasses());
    EXPECT_EQ(copper.ToolTraced[2].load(), 0);
    EXPECT_EQ(copper.PairDone[1].load(), 0);

    UseTools({8, 10, 16});
    CNCObject tools;
    ASSERT_TRUE(LoadBoard(tools));
    EXPECT_TRUE(tools.ResetToolPasses());
    // T1's traced flag outlives the reset; only the later tools' passes are taken back.
    EXPECT_EQ(tools.ToolTraced[0].load(), 1);
    EXPECT_EQ(tools.ToolTraced[1].load(), 0);
}

TEST_F(JobLayerObjectTest, SourceElementCountPrefersTheCopperLayer) {
    CNCObject object;
    EXPECT_EQ(object.GetSourceElementCount(), 0);
    UseTools({8});
    ASSERT_TRUE(LoadBoard(object));
    // 12 pads and 12 track pieces.
    EXPECT_EQ(object.GetSourceElementCount(), 24);
}

}  // namespace
