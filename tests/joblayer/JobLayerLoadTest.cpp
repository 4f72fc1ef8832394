// Filling a job layer from its source and recalculating it after a change of
// the tools or the arc precision.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <string>

#include "app/core/Tarray.h"
#include "app/geometry/PbmFile.h"
#include "tests/joblayer/JobLayerFixture.h"

namespace {

using namespace joblayer_test;

// Each test sets the job's tools, fills a CNCObject through one of its loaders, then reads the
// tool layers, done flags and load failure left in it. Tools, settings and load generation are
// program-wide, so they must be set before the load; the base fixture resets tools and settings
// between tests. A JobRecorder made before the load sees the load's jobs, while one made after it
// sees only those of the following Recalculate.
class JobLayerLoadTest : public JobLayerTest {};

TEST_F(JobLayerLoadTest, AFileThatDoesNotRenderFailsWithItsReason) {
    mivra::test::TestEnvironment environment;
    const std::string notGerber = (environment.root() / "notes.gbr").string();
    std::ofstream(notGerber) << "these are notes, not a layer\n";
    struct Case {
        std::string path;
        std::string reason;
    };
    // The first path exists but holds no Gerber, the second was never written, so the two fail at
    // different stages with different reasons.
    for (const Case& c : {Case{notGerber, "cannot read " + notGerber},
                          Case{(environment.root() / "missing.gbr").string(), "cannot open input file"}}) {
        CNCObject object;
        EXPECT_FALSE(LoadBoard(object, c.path));
        EXPECT_NE(object.LoadFailure.find(c.reason), std::string::npos) << object.LoadFailure;
        EXPECT_EQ(object.CopperLayer(), nullptr);
        EXPECT_EQ(object.CopperGerber(), nullptr);
        // The count of running loads belongs to no single object, so a failed load has to take
        // itself off it again.
        EXPECT_EQ(joblayer::RunningLoads(), 0);
    }
}

// The copper is isolated only with an insulation width the paths are
// computed for; outside the range the layer refuses and says why, inside
// it computes, and an outline cut with any width is no insulation.
TEST_F(JobLayerLoadTest, AnInsulationWidthOutsideTheRangeIsRefusedByTheLayer) {
    struct Case {
        double mil;
        bool computed;
    };
    // The lower limit is inclusive: 2.949 is refused and 2.95 computed. 250.01 lies just above the
    // upper limit.
    for (const Case& c : {Case{0.5, false}, Case{2.949, false}, Case{2.95, true}, Case{250.01, false}}) {
        SCOPED_TRACE(c.mil);
        UseTools({c.mil});
        CNCObject object;
        EXPECT_EQ(LoadBoard(object), c.computed);
        EXPECT_EQ(object.GetToolLayer(0) != nullptr, c.computed);
        EXPECT_EQ(
            object.LoadFailure.find("is not a size the insulation paths are computed for (2.95 mil to 250.00 mil)") !=
                std::string::npos,
            !c.computed)
            << object.LoadFailure;
    }
    UseTools({1});
    CNCObject outline;
    // LoadBoard can only load a copper layer, so the mechanical one is loaded directly and the
    // generation advanced by hand. The 1 mil tool set above would be refused for copper.
    LoadGeneration.fetch_add(1);
    EXPECT_TRUE(outline.LoadGerber(SmallBoard(), 0, LayerKind::kMechanical, 0, 0, 0, 0, 0));
}

TEST_F(JobLayerLoadTest, ALoadInTheSameGenerationDoesNothing) {
    UseTools({8});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    const CNCVector* copper = object.CopperLayer();
    // The generation has not moved since LoadBoard, so the call reports success without trying the
    // name, which could not be opened. The layer pointer and source name below must still be those
    // of the first load.
    EXPECT_TRUE(object.LoadGerber("no such file", 0, LayerKind::kCopper, 0, 0, 0, 0, 0));
    EXPECT_EQ(object.CopperLayer(), copper);
    EXPECT_EQ(object.SourceName, SmallBoard());
    EXPECT_EQ(object.DisplayName, "small-board.gbr");
    EXPECT_GT(object.WidthDots, 0);
}

// The tool layers a recalculation builds anew are mapped through the
// object's view record before their jobs trace them: they carry the
// object's scales and screen origin, not a record of their own.
TEST_F(JobLayerLoadTest, TheLayersAJobTracesAreMappedThroughTheObjectsView) {
    UseTools({8, 16});
    CNCObject object;
    // Four different values, set before the load because the layers take them over while they are
    // built; a swapped axis or a record left at its defaults would show.
    object.View.ViewScaleX = 0.37;
    object.View.ViewScaleY = 0.41;
    object.View.ViewScreenOriginX = 123;
    object.View.ViewScreenOriginY = 45;
    ASSERT_TRUE(LoadBoard(object));
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE("T" + std::to_string(t + 1));
        const CNCVector* layer = object.GetToolLayer(t);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->View.ViewScaleX, 0.37);
        EXPECT_EQ(layer->View.ViewScaleY, 0.41);
        EXPECT_EQ(layer->View.ViewScreenOriginX, 123);
        EXPECT_EQ(layer->View.ViewScreenOriginY, 45);
    }
}

TEST_F(JobLayerLoadTest, CheckOnlyOnAnUpToDateLayerChangesNothing) {
    UseTools({8, 10, 16});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    const CNCVector* t2 = object.GetToolLayer(1);
    JobRecorder recorder;
    // With true, Recalculate only answers whether work is due; with false it does the work and
    // returns success, even when there was nothing to do.
    EXPECT_FALSE(object.Recalculate(true));
    EXPECT_TRUE(object.Recalculate(false));
    EXPECT_TRUE(recorder.StartOrder().empty());
    EXPECT_EQ(object.GetToolLayer(1), t2);
}

TEST_F(JobLayerLoadTest, DisablingAToolReleasesItAndRecomputesTheOthers) {
    UseTools({8, 10, 16, 20});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    ASSERT_NE(object.GetToolLayer(2), nullptr);
    // Slots count from 0, so this turns off T3. Only the job's store changes; the object finds out
    // at its next Recalculate.
    GetToolStores().job.slots.enabled[2] = 0;

    // In the order expected below, jobs 3 and 5 trace T2 and T4, and jobs 10 and 12 pair T1 with
    // T2 and T3 with T4. Job 11 is absent because its larger tool would be T3, whose layer is
    // gone.
    JobRecorder recorder;
    EXPECT_TRUE(object.Recalculate(true));
    // The check alone must not release anything: T3's layer goes only with the real recalculation
    // that follows.
    EXPECT_NE(object.GetToolLayer(2), nullptr);
    EXPECT_TRUE(object.Recalculate(false));
    EXPECT_EQ(object.GetToolLayer(2), nullptr);
    // T4 and T2 are traced again (T1 keeps its result), then the pairs of
    // the tools whose larger layer exists.
    EXPECT_EQ(recorder.StartOrder(), (std::vector<int>{5, 3, 12, 10}));
    EXPECT_EQ(object.ToolTraced[1].load(), 1);
    EXPECT_EQ(object.ToolTraced[3].load(), 1);
    EXPECT_EQ(object.PairDone[0].load(), 1);
}

TEST_F(JobLayerLoadTest, OnlyAnArcPrecisionChangeAboveTheToleranceRebuilds) {
    UseTools({8, 10});
    ArcTolerance = 0.1;
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));

    // A change of 0.00005 from the 0.1 used by the load is ignored, while 0.0002 in the next step
    // makes a rebuild due.
    ArcTolerance = 0.10005;
    EXPECT_FALSE(object.Recalculate(true));

    ArcTolerance = 0.1002;
    EXPECT_TRUE(object.Recalculate(true));
    JobRecorder recorder;
    EXPECT_TRUE(object.Recalculate(false));
    // T1 traced anew is joined to the copper anew (job 2).
    EXPECT_EQ(recorder.StartOrder(), (std::vector<int>{1, 3, 10, 2}));
    // The rebuild has taken over the new precision, so the same check that was true before it is
    // now false.
    EXPECT_FALSE(object.Recalculate(true));
}

TEST_F(JobLayerLoadTest, AHeldLayerBuildsOnlyItsCopperFirst) {
    UseTools({8, 10});
    // The flag is up only while the object is constructed, so the hold belongs to this object
    // alone. The fixture does not restore it, so it has to be cleared here or later objects would
    // be held too.
    HoldNewLayers = true;
    CNCObject object;
    HoldNewLayers = false;
    JobRecorder recorder;
    ASSERT_TRUE(LoadBoard(object));
    EXPECT_EQ(object.GetToolLayer(0), nullptr);
    EXPECT_TRUE(recorder.StartOrder().empty());
    EXPECT_EQ(object.HoldCounter, 1);
    // The first recalculation after the held load lifts the hold: the tool layers are built and
    // the counter falls from 1 to 0.
    EXPECT_TRUE(object.Recalculate(false));
    EXPECT_NE(object.GetToolLayer(1), nullptr);
    EXPECT_EQ(object.ToolTraced[1].load(), 1);
    EXPECT_EQ(object.HoldCounter, 0);
}

TEST_F(JobLayerLoadTest, AMonochromeImageBecomesTheT1Layer) {
    mivra::test::TestEnvironment environment;
    const std::string path = (environment.root() / "blob.pbm").string();
    Raster1 image;
    ASSERT_TRUE(image.Create(40, 20));
    // A solid block of 20 x 10 pixels that stays clear of the image's edges, giving the tracer a
    // closed border to put in the chain list.
    for (int y = 5; y < 15; ++y)
        for (int x = 10; x < 30; ++x) image.SetPixel(x, y, true);
    std::ofstream(path, std::ios::binary) << EncodePbm(image);

    CNCObject object;
    ASSERT_TRUE(object.LoadImage(path, 100, nullptr, LayerKind::kRasterImage)) << object.LoadFailure;
    ASSERT_NE(object.GetToolLayer(0), nullptr);
    EXPECT_EQ(object.WidthDots, 40);
    EXPECT_EQ(object.HeightDots, 20);
    EXPECT_EQ(object.Kind, LayerKind::kRasterImage);
    EXPECT_EQ(object.GetToolLayer(0)->RasterScaled, 1);
    ASSERT_NE(object.GetToolLayer(0)->ChainList, nullptr);
    EXPECT_GT(object.GetToolLayer(0)->ChainList->Count(), 0);

    // A stored image with its own resolution is scaled to the layer's.
    const uint8_t rows[2] = {0xF0, 0x0F};
    // The last two numbers are the image's resolution across and down. At the layer's 1000 dots an
    // inch they give scales of 1000 / 500 = 2 and 1000 / 250 = 4.
    const CNCObject::ImageDescription stored{8, 2, 1, rows, 500, 250};
    CNCObject restored;
    ASSERT_TRUE(restored.LoadImage(path, 0, &stored, LayerKind::kRasterImage));
    EXPECT_EQ(restored.GetToolLayer(0)->RasterScaleX, 2.0);
    EXPECT_EQ(restored.GetToolLayer(0)->RasterScaleY, 4.0);

    // The header promises 20 rows of 40 / 8 = 5 bytes, but none of those 100 bytes follow, so
    // reading must fail.
    std::ofstream(path, std::ios::binary) << "P4\n40 20\n";
    CNCObject broken;
    EXPECT_FALSE(broken.LoadImage(path, 0, nullptr, LayerKind::kRasterImage));
    EXPECT_NE(broken.LoadFailure.find("cannot read"), std::string::npos);
    EXPECT_EQ(broken.GetToolLayer(0), nullptr);
}

// A drill source that reads nothing, so an import can be tested without a drill file.
class FakeDrill : public LayerSource {
public:
    LayerSourceKind Kind() const override { return LayerSourceKind::Drill; }
    std::string SourceName() const override { return "holes.drl"; }
};

TEST_F(JobLayerLoadTest, SourcesWithoutRasterNeedTheirReader) {
    std::string error;
    // This holds only while no G-code reader is installed in the test program, since readers are
    // registered program-wide.
    EXPECT_EQ(OpenLayerSource(LayerSourceKind::GCode, "board.nc", &error), nullptr);
    EXPECT_EQ(error, "cannot read board.nc: no reader for a G-code program is installed");

    CNCObject object;
    EXPECT_FALSE(object.ImportDrill(nullptr, 0, 0));
    EXPECT_EQ(object.CopperLayer(), nullptr);

    InstallLayerSourceReader(LayerSourceKind::Drill,
                             [](const std::string&, std::string*) { return std::make_unique<FakeDrill>(); });
    auto drill = OpenLayerSource(LayerSourceKind::Drill, "holes.drl", &error);
    // The reader is taken out as soon as it has served, so other tests find none; the source
    // already opened is unaffected.
    InstallLayerSourceReader(LayerSourceKind::Drill, nullptr);
    ASSERT_NE(drill, nullptr);
    EXPECT_TRUE(object.ImportDrill(std::move(drill), 10, 20));
    EXPECT_EQ(object.Kind, LayerKind::kDrill);
    EXPECT_EQ(object.SourceName, "holes.drl");
    ASSERT_NE(object.CopperLayer(), nullptr);
    EXPECT_EQ(object.CopperLayer()->OriginX, 10);
    EXPECT_NE(object.Drill(), nullptr);
    EXPECT_TRUE(object.ReleaseDrill());
    EXPECT_EQ(object.Drill(), nullptr);
}

}  // namespace

namespace {

using namespace joblayer_test;

TEST_F(JobLayerLoadTest, PostProcessingRunsOncePerSettingsChange) {
    UseTools({8, 10});
    JobLayerSettings settings = CurrentJobLayerSettings();
    settings.ipdOption = true;
    SetJobLayerSettings(settings);
    JobRecorder recorder;
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    const std::vector<int> order = recorder.StartOrder();
    // Guards the next line, where stepping back 8 from the end of a shorter list would be
    // undefined.
    ASSERT_GE(order.size(), 8u);
    EXPECT_EQ(std::vector<int>(order.end() - 8, order.end()), (std::vector<int>{92, 91, 90, 89, 88, 87, 86, 85}));
    EXPECT_EQ(object.Job(85).completed.load(), 1);
    EXPECT_EQ(object.ProgressCells[95].load(), 100);
    EXPECT_EQ(object.ProgressCells[102].load(), 100);
    EXPECT_TRUE(object.StoredIpdSettings == settings.ipd);
    // Nothing is due while the object's stored settings equal the current ones. Changing one value
    // below makes work due, and the recalculation stores the new settings.
    EXPECT_FALSE(object.Recalculate(true));

    settings.ipd.maxMil = 3.0;
    SetJobLayerSettings(settings);
    EXPECT_TRUE(object.Recalculate(true));
    EXPECT_TRUE(object.Recalculate(false));
    EXPECT_TRUE(object.StoredIpdSettings == settings.ipd);

    // Switching the option off asks for no new work.
    settings.ipdOption = false;
    SetJobLayerSettings(settings);
    EXPECT_FALSE(object.Recalculate(true));
}

TEST_F(JobLayerLoadTest, FishTailsOfT2GoWithTheFixAndStayWithout) {
    // Four pads whose growth leaves a hole in the middle: for T1 (8 mil) a
    // loop of about 70 mil, for T2 (16 mil) one of about 27, under 0.8 pi
    // tool widths (40 mil).  The fix applies to T2 to T8.
    const std::string board = mivra::test::TestDataPath("joblayer/fish-tail.gbr").string();
    for (const bool fix : {true, false}) {
        UseTools({8, 16});
        JobLayerSettings settings = CurrentJobLayerSettings();
        settings.fishTailFix = fix;
        SetJobLayerSettings(settings);
        CNCObject object;
        ASSERT_TRUE(LoadBoard(object, board)) << object.LoadFailure;
        const CNCVector* t1 = object.GetToolLayer(0);
        const CNCVector* t2 = object.GetToolLayer(1);
        ASSERT_NE(t1, nullptr);
        ASSERT_NE(t2, nullptr);
        // T1 keeps its outline and its loop either way: the fix leaves T1 alone, and 70 mil is
        // also well over 0.8 pi x 8, about 20 mil.
        EXPECT_EQ(t1->PolyVector.PolyPaths.size(), 2u) << "fix " << fix;
        // The loop left inside the pads, by its size: under the tool's width.
        int fishTails = 0;
        for (const MvVCalcBIB::Path& path : t2->PolyVector.PolyPaths) {
            int64_t x0 = INT64_MAX, x1 = INT64_MIN;
            for (const MvVCalcBIB::IntPoint& p : path) x0 = std::min<int64_t>(x0, p.X), x1 = std::max<int64_t>(x1, p.X);
            // At 25400 units to a mil this counts paths narrower than 16 mil. A closed loop of
            // about 27 mil can be at most half that, 13.5 mil, wide, so it counts, while the
            // outline round the pads does not.
            fishTails += (x1 - x0) < 16 * 25400;
        }
        EXPECT_EQ(t2->PolyVector.PolyPaths.size(), fix ? 1u : 2u) << "fix " << fix;
        EXPECT_EQ(fishTails, fix ? 0 : 1) << "fix " << fix;
    }
}

TEST_F(JobLayerLoadTest, APairWithADisabledLargerToolIsDoneEmpty) {
    UseTools({8, 10});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    // A leftover triangle and a cleared done flag, so that the checks below can only pass if
    // PairTools itself empties the paths and sets the flag.
    object.GetToolLayer(0)->PolyVector.PolyPaths2 = {{{0, 0}, {10, 0}, {10, 10}}};
    object.PairDone[0] = 0;
    // The tools are changed in a copy and handed to this object; the job's own store keeps T2
    // enabled.
    JobToolWidths tools = object.OperationTools();
    tools.enabled[1] = false;
    object.SetOperationTools(tools);
    object.PairTools(0);
    EXPECT_EQ(object.PairDone[0].load(), 1);
    EXPECT_TRUE(object.GetToolLayer(0)->PolyVector.PolyPaths2.empty());
}

TEST_F(JobLayerLoadTest, AStencilLayerGetsItsT1LayerOnTheCopperRaster) {
    UseTools({8});
    CNCObject object;
    LoadGeneration.fetch_add(1);
    // The 1 after the layer kind, where LoadBoard passes 0, asks for the stencil.
    ASSERT_TRUE(object.LoadGerber(SmallBoard(), 0, LayerKind::kCopper, 0, 1, 0, 0, 0)) << object.LoadFailure;
    ASSERT_NE(object.GetToolLayer(0), nullptr);
    EXPECT_EQ(object.GetToolLayer(0)->RasterWidth, object.CopperLayer()->RasterWidth);
    EXPECT_EQ(object.CopperTraced.load(), 1);
    EXPECT_EQ(object.ToolTraced[0].load(), 1);
    EXPECT_EQ(object.GetToolLayer(1), nullptr);
    // Cells of tools that have no layer must read 100 as well, or the layer's progress would never
    // look finished.
    for (int cell = 0; cell < CNCObject::kCells; ++cell) EXPECT_EQ(object.ProgressCells[cell].load(), 100);
}

}  // namespace
