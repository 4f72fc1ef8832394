// The region delete: which elements a rectangle marks, the history of
// pushes and undos, and on corpus layers the pictures of the exports after a
// delete and after the excluding delete of one rectangle, which together
// give the source's picture; an undo gives back the untouched export.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/writers/DrillData.h"
#include "app/writers/RegionDelete.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/ElementLayer.h"
#include "tests/writers/GerbvFrames.h"

namespace mivra::test {
namespace {

std::vector<uint8_t> Marks(const CNCVector& layer) {
    std::vector<uint8_t> marks;
    for (int i = 0; i < layer.ArrayVectorInfo->Count(); ++i) {
        GerberShape e;
        layer.ArrayVectorInfo->GetAt(i, &e);
        marks.push_back(e.deleted);
    }
    return marks;
}

GerberShape InRegion(GerberShape e, bool first) {
    e.regionState = first ? kRegionFirst : kRegionFollowing;
    return e;
}

// Records in dots at 1,000 dpi; the rectangle in inches with Y up, so a
// record at (x, y) dots is the view point (x / 1000, -y / 1000).
TEST(HitTestView, MarksWhatLiesWhollyInside) {
    GerberShape rectangleDraw = Draw(100, -100, 900, -100, 0);
    rectangleDraw.shapeType = ApertureShapeType::kRectangle;
    rectangleDraw.width = 300, rectangleDraw.height = 50;
    GerberShape outline = Flash(500, -500, 0, ApertureShapeType::kOutline);
    double points[] = {0, 0, 400, 0, 400, 400, 0, 0};
    outline.outlinePoints = points;
    outline.outlinePointCount = 4;
    GerberShape pad = Flash(500, -500, 100);
    pad.innerCount = 1, pad.inner1 = 40;
    struct Case {
        const char* name;
        std::vector<GerberShape> elements;
        ViewRectangle rectangle;
        bool exclude;
        std::vector<uint8_t> marks;
    } cases[] = {
        {"a flash centred on the edge is inside", {Flash(1000, -500, 100)}, {0, 0, 1, 1}, false, {1}},
        {"rectangle envelope reaches out; a circle's draw is inside",
         {rectangleDraw, Draw(100, -100, 900, -100, 300)},
         {0, 0, 1, 1},
         false,
         {0, 1}},
        {"exclude: a draw crossing the edge is marked, one inside is not",
         {Draw(500, -500, 1500, -500, 10), Draw(100, -100, 200, -200, 10)},
         {0, 0, 1, 1},
         true,
         {1, 0}},
        {"an outline primitive with a point outside stays", {outline}, {0, 0, 0.85, 1}, false, {0}},
        {"the same outline inside", {outline}, {0, 0, 0.9, 1}, false, {1}},
        {"a pad with a round hole: its centre decides", {pad}, {0.5, 0.5, 0.6, 0.6}, false, {1}},
        {"a region is marked whole: all its edges inside",
         {InRegion(Draw(100, -100, 900, -100, 0), true), InRegion(Draw(900, -100, 900, -900, 0), false),
          InRegion(Draw(900, -900, 100, -100, 0), false)},
         {0, 0, 1, 1},
         false,
         {1, 1, 1}},
        {"a region with one corner outside: none of it",
         {InRegion(Draw(100, -100, 1900, -100, 0), true), InRegion(Draw(1900, -100, 900, -900, 0), false),
          InRegion(Draw(900, -900, 100, -100, 0), false), Flash(500, -500, 10)},
         {0, 0, 1, 1},
         false,
         {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        for (bool reversed : {false, true}) {
            ElementLayer layer(c.elements);
            const ViewRectangle r =
                reversed ? ViewRectangle{c.rectangle.x2, c.rectangle.y2, c.rectangle.x1, c.rectangle.y1} : c.rectangle;
            EXPECT_EQ(HitTestView(*layer.layer, r, c.exclude), static_cast<int>(c.elements.size())) << c.name;
            EXPECT_EQ(Marks(*layer.layer), c.marks) << c.name << (reversed ? " (dragged the other way)" : "");
        }
    }
    ElementLayer empty({});
    EXPECT_EQ(HitTestView(*empty.layer, {0, 0, 1, 1}, false), 0);
}

TEST(HitTestView, RegionOutlinesOfAnyLengthAreHeldWhole) {
    constexpr int kEdges = 150000;
    std::vector<GerberShape> region;
    for (int k = 0; k + 1 < kEdges; ++k)
        region.push_back(InRegion(Draw(k / 200.0, -(k % 2), (k + 1) / 200.0, -((k + 1) % 2), 0), k == 0));
    region.push_back(InRegion(Draw((kEdges - 1) / 200.0, -((kEdges - 1) % 2), 0, 0, 0), false));
    ElementLayer layer(region);
    HitTestView(*layer.layer, {0, -0.01, 1, 0.01}, false);
    const std::vector<uint8_t> marks = Marks(*layer.layer);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), 1), kEdges);
}

TEST(HitTestViewHoles, ASlotIsInsideOnlyWithBothEnds) {
    TDrill drill;
    const DrillHole holes[] = {{0.02, 0.5, -0.5, 0.5, -0.5, 1, 0, 0, 0, 0},
                               {0.02, 0.5, -0.5, 1.5, -0.5, 1, 1, 0, 0, 0},
                               {0.02, 0.2, -0.2, 0.8, -0.8, 1, 1, 0, 0, 0}};
    for (size_t k = 0; k < 3; ++k) drill.Holes()->Put(&holes[k], k + 1);
    EXPECT_EQ(HitTestViewHoles(drill, nullptr, {1, 1, 0, 0}, false), 1);
    std::vector<uint8_t> marks;
    for (int i = 0; i < 3; ++i) {
        DrillHole h;
        drill.Holes()->GetAt(i, &h);
        marks.push_back(h.Deleted);
    }
    EXPECT_EQ(marks, (std::vector<uint8_t>{1, 0, 1}));
}

// The records of a list, byte for byte.
std::vector<std::string> Records(const Tarray& list) {
    std::vector<std::string> records;
    std::vector<char> bytes(static_cast<size_t>(list.RecordSize()));
    for (int i = 0; i < list.Count(); ++i) {
        list.GetAt(i, bytes.data());
        records.push_back(std::to_string(list.KeyAt(i)) + ":" + std::string(bytes.begin(), bytes.end()));
    }
    return records;
}

TEST(RegionDeleteHistory, PushesUndosAndCounts) {
    std::vector<GerberShape> elements;
    for (int k = 0; k < 40; ++k) elements.push_back(Flash(k * 100, -100, 20));
    ElementLayer layer(elements);
    const std::vector<std::string> original = Records(*layer.layer->ArrayVectorInfo);
    RegionDeleteHistory history;

    // A push that marked nothing still adds a step and deletes nothing.
    EXPECT_EQ(history.PushRegionDelete(*layer.layer, nullptr), 0);
    EXPECT_EQ(history.StepCount(), 1);
    EXPECT_FALSE(history.HasEditHistory());
    ASSERT_TRUE(history.UndoRegionDelete(*layer.layer, nullptr));
    EXPECT_EQ(Records(*layer.layer->ArrayVectorInfo), original);
    EXPECT_TRUE(history.HasEditHistory()) << "an undo counts as a change";
    EXPECT_EQ(history.EditCount(), 0);

    // Delete one flash at a time: 33 pushes, only 32 undos.
    const int pool = layer.layer->ArrayVectorInfo->PoolCount();
    for (int k = 0; k < 33; ++k) {
        HitTestView(*layer.layer, {k * 0.1 - 0.01, 0.09, k * 0.1 + 0.01, 0.11}, false);
        EXPECT_EQ(history.PushRegionDelete(*layer.layer, nullptr), 1) << k;
    }
    EXPECT_EQ(layer.layer->ArrayVectorInfo->Count(), 7);
    EXPECT_EQ(history.StepCount(), 32);
    EXPECT_EQ(history.EditCount(), 33);
    // Marks set before the undo are cleared by it.
    HitTestView(*layer.layer, {-10, -10, 10, 10}, false);
    for (int k = 0; k < 32; ++k) EXPECT_TRUE(history.UndoRegionDelete(*layer.layer, nullptr)) << k;
    EXPECT_FALSE(history.UndoRegionDelete(*layer.layer, nullptr)) << "the 33rd undo";
    EXPECT_EQ(history.EditCount(), 33) << "undo never lowers the edit count";
    EXPECT_EQ(layer.layer->ArrayVectorInfo->PoolCount(), pool) << "records went back into their own slots";
    std::vector<std::string> expected = original;
    expected.erase(expected.begin());  // the first delete is beyond the history
    EXPECT_EQ(Records(*layer.layer->ArrayVectorInfo), expected);
    history.ResetEditHistoryCount();
    EXPECT_FALSE(history.HasEditHistory());
}

// Whether the layer still differs from its file: undoing every delete
// brings it back; deletes whose steps left the history stay.
TEST(RegionDeleteHistory, RemovedCountFollowsUndosAndKeepsStepsThatLeft) {
    std::vector<GerberShape> elements;
    for (int k = 0; k < 40; ++k) elements.push_back(Flash(k * 100, -100, 20));
    ElementLayer layer(elements);
    RegionDeleteHistory history;
    auto deleteFlashes = [&](int first, int last) {
        HitTestView(*layer.layer, {first * 0.1 - 0.01, 0.09, last * 0.1 + 0.01, 0.11}, false);
        return history.PushRegionDelete(*layer.layer, nullptr);
    };
    EXPECT_EQ(deleteFlashes(0, 2), 3);
    EXPECT_EQ(deleteFlashes(5, 5), 1);
    EXPECT_EQ(history.RemovedCount(), 4);
    ASSERT_TRUE(history.UndoRegionDelete(*layer.layer, nullptr));
    EXPECT_TRUE(history.DiffersFromFile());
    ASSERT_TRUE(history.UndoRegionDelete(*layer.layer, nullptr));
    EXPECT_FALSE(history.DiffersFromFile()) << "every delete undone";
    EXPECT_EQ(history.EditCount(), 2);

    // Cleared steps cannot be undone: their records stay removed.
    EXPECT_EQ(deleteFlashes(7, 8), 2);
    history.ClearEditHistory();
    EXPECT_EQ(history.RemovedCount(), 2);
    // The oldest step beyond 32 leaves with its records removed.
    EXPECT_EQ(deleteFlashes(10, 10), 1);
    for (int k = 0; k < RegionDeleteHistory::kMaxSteps; ++k) history.PushRegionDelete(*layer.layer, nullptr);
    while (history.UndoRegionDelete(*layer.layer, nullptr)) {
    }
    EXPECT_EQ(history.RemovedCount(), 3);
    EXPECT_TRUE(history.DiffersFromFile());
}

// The push and the undo know where the marks are from the marking pass;
// a record changed after it is still seen, and every undo gives back the
// untouched records, unmarked.
TEST(RegionDeleteHistory, MarksChangedAfterTheMarkingAreStillSeen) {
    std::vector<GerberShape> elements;
    for (int k = 0; k < 10; ++k) elements.push_back(Flash(k * 100, -100, 20));
    ElementLayer layer(elements);
    Tarray& list = *layer.layer->ArrayVectorInfo;
    const std::vector<std::string> original = Records(list);
    RegionDeleteHistory history;
    auto markFlash = [&](int k) { HitTestView(*layer.layer, {k * 0.1 - 0.01, 0.09, k * 0.1 + 0.01, 0.11}, false); };

    // Marked by the pass, then one more marked by hand.
    markFlash(2);
    GerberShape e;
    ASSERT_TRUE(list.GetAt(5, &e));
    e.deleted = 1;
    ASSERT_TRUE(list.SetAt(5, &e));
    EXPECT_EQ(history.PushRegionDelete(*layer.layer, nullptr), 2);
    EXPECT_EQ(list.Count(), 8);
    ASSERT_TRUE(history.UndoRegionDelete(*layer.layer, nullptr));
    EXPECT_EQ(Records(list), original);

    // Marks of a later pass are cleared by the undo of an earlier push.
    markFlash(3);
    EXPECT_EQ(history.PushRegionDelete(*layer.layer, nullptr), 1);
    markFlash(7);
    EXPECT_EQ(Marks(*layer.layer), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 0, 0}));
    ASSERT_TRUE(history.UndoRegionDelete(*layer.layer, nullptr));
    EXPECT_EQ(Records(list), original);

    // A mark set by hand after the marking is cleared by an undo too.
    markFlash(4);
    EXPECT_EQ(history.PushRegionDelete(*layer.layer, nullptr), 1);
    ASSERT_TRUE(list.GetAt(0, &e));
    e.deleted = 1;
    ASSERT_TRUE(list.SetAt(0, &e));
    ASSERT_TRUE(history.UndoRegionDelete(*layer.layer, nullptr));
    EXPECT_EQ(Records(list), original);
}

TEST(RegionDeleteHistory, DeleteAndUndoLeaveEditCountOneAndOutlinesWhole) {
    double* points = static_cast<double*>(TrackedAlloc(8 * sizeof(double)));
    const double square[] = {0, 0, 100, 0, 100, 100, 0, 0};
    std::memcpy(points, square, sizeof square);
    GerberShape outline = Flash(500, -500, 0, ApertureShapeType::kOutline);
    outline.outlinePoints = points;
    outline.outlinePointCount = 4;
    ElementLayer layer({outline, Flash(5000, -5000, 10)});
    RegionDeleteHistory history;
    HitTestView(*layer.layer, {0, 0, 1, 1}, false);
    EXPECT_EQ(history.PushRegionDelete(*layer.layer, nullptr), 1);
    EXPECT_TRUE(history.UndoRegionDelete(*layer.layer, nullptr));
    EXPECT_EQ(history.EditCount(), 1);
    GerberShape back;
    ASSERT_TRUE(layer.layer->ArrayVectorInfo->GetAt(0, &back));
    ASSERT_EQ(back.outlinePoints, points);
    EXPECT_EQ(back.outlinePoints[4], 100) << "the points are still the layer's";
    EXPECT_EQ(back.deleted, 0);
    TrackedFree(&points);

    // A drill layer: the same on its holes.
    TDrill drill;
    const DrillHole hole{0.02, 0.5, -0.5, 0.5, -0.5, 1, 0, 0, 0, 0};
    drill.Holes()->Put(&hole, 1);
    HitTestViewHoles(drill, nullptr, {0, 0, 1, 1}, false);
    EXPECT_EQ(history.PushRegionDelete(*layer.layer, &drill), 1);
    EXPECT_EQ(drill.Holes()->Count(), 0);
    EXPECT_TRUE(history.UndoRegionDelete(*layer.layer, &drill));
    ASSERT_EQ(drill.Holes()->Count(), 1);
    history.ClearEditHistory();
    EXPECT_EQ(history.StepCount(), 0);
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct LoadedLayer {
    explicit LoadedLayer(const std::string& file) : reader(file, true, false) {
        if (!reader.Parse(1000, 0, false, false, 0, false) || reader.Layer()->failed) return;
        arcSources = NewArcSourceRegistry();
        layer = NewGerberToolLayer(*reader.Layer(), 0, arcSources.get());
        layer->Resolution = 1000;
    }
    CNCGerber reader;
    std::unique_ptr<Tarray> arcSources;
    std::unique_ptr<CNCVector> layer;
};

// The pictures of the exports after deleting and after exclude-deleting one
// rectangle together give the picture of the untouched export; an undo
// gives back its bytes.  `angle` turns the layer first.
void ExpectDeletesAddUp(const std::string& file, const std::string& what, double angle) {
    TestEnvironment environment;
    const auto exported = [&](const char* name, const ViewRectangle* rectangle, bool exclude, bool undo) {
        LoadedLayer loaded(file);
        if (!loaded.layer) return std::string();
        const Gerber& g = *loaded.reader.Layer();
        if (angle != 0) loaded.layer->SetRotation(angle, (g.minX + g.maxX) / 2, (g.minY + g.maxY) / 2);
        RegionDeleteHistory history;
        if (rectangle) {
            HitTestView(*loaded.layer, *rectangle, exclude);
            history.PushRegionDelete(*loaded.layer, nullptr);
            if (undo) history.UndoRegionDelete(*loaded.layer, nullptr);
        }
        const std::string path = (environment.root() / name).string();
        if (!ExportGerberFile(*loaded.layer, path, nullptr, 0, {})) return std::string();
        return path;
    };
    LoadedLayer probe(file);
    ASSERT_TRUE(probe.layer) << what;
    const Gerber& g = *probe.reader.Layer();
    // At most an inch each way at the middle of the layer's extent (view
    // form: Y up), pictured with 0.4 inch around it: away from its edges
    // both exports keep or both drop the same elements.
    const double cx = (g.minX + g.maxX) / 2000, cy = -(g.minY + g.maxY) / 2000;
    const double halfW = std::min(0.5, (g.maxX - g.minX) / 6000), halfH = std::min(0.5, (g.maxY - g.minY) / 6000);
    const ViewRectangle middle{cx - halfW, cy - halfH, cx + halfW, cy + halfH};
    const std::string whole = exported("whole.gbr", nullptr, false, false);
    ASSERT_FALSE(whole.empty()) << what;
    EXPECT_EQ(FileBytes(exported("undone.gbr", &middle, false, true)), FileBytes(whole)) << what;
    const std::string outside = exported("deleted.gbr", &middle, false, false);
    const std::string inside = exported("kept.gbr", &middle, true, false);
    ASSERT_FALSE(outside.empty() || inside.empty()) << what;
    const Frame frame{std::floor((cx - halfW - 0.4) * 1000) / 1000, std::floor((cy - halfH - 0.4) * 1000) / 1000,
                      std::ceil((2 * halfW + 0.8) * 1000) / 1000, std::ceil((2 * halfH + 0.8) * 1000) / 1000};
    const CopperGrid source = GerbvGrid(whole, frame, 1000, environment.root() / "w.png", nullptr);
    CopperGrid joined = GerbvGrid(outside, frame, 1000, environment.root() / "o.png", nullptr);
    const CopperGrid rest = GerbvGrid(inside, frame, 1000, environment.root() / "i.png", nullptr);
    ASSERT_TRUE(source.width > 0 && joined.width == source.width && rest.width == source.width) << what;
    ASSERT_LT(joined.Count(), source.Count()) << what << ": the delete removed copper";
    for (size_t k = 0; k < joined.cells.size(); ++k) joined.cells[k] |= rest.cells[k];
    const Difference d = Compare(source, joined);
    EXPECT_EQ(d.farFromEdges, 0) << what << ": " << d.farFromEdges << " dots differ away from edges, first at ("
                                 << d.firstFarX << ", " << d.firstFarY << ")";
}

class CorpusRegionDelete : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusRegionDelete, DeleteAndExcludeDeleteAddUpAndUndoRestores) {
    auto file = CorpusPath(std::string("gerbv/example/") + GetParam());
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    if (!GerbvPresent()) GTEST_SKIP() << "gerbv is not installed";
    ExpectDeletesAddUp(file->string(), GetParam(), 0);
    ExpectDeletesAddUp(file->string(), std::string(GetParam()) + " turned", 0.5);
}

// "All layers": one rectangle over every layer of a board.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRegionDelete,
                         ::testing::Values("protel-pnp/SE_SG_IF_V2.GTL", "protel-pnp/SE_SG_IF_V2.GTO", "dan/top.gbx"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace mivra::test
