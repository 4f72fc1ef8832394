// The layer import with a host that loads Gerber items for real and stands
// in for the main window's V-cut and pick-and-place items.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/importers/DrillLayerSource.h"
#include "app/importers/ImportFrame.h"
#include "app/importers/LayerImport.h"
#include "tests/importers/ExcellonTestSupport.h"
#include "tests/objects/ObjectsFixture.h"

namespace {

class FakeHost : public LayerImportHost {
public:
    CNCObj* AddGerberObject(const std::string& path, LayerKind kind, int side, int, int, int, bool) override {
        auto* item = new CNCObj;
        if (!AddObjectToTable(item)) {
            delete item;
            return nullptr;
        }
        if (!item->LoadGerber(path, 0, 0, 0, 0, 0, false, kind)) {
            RemoveObjectFromTable(item, false);
            delete item;
            return nullptr;
        }
        item->SetLayer(side);
        return item;
    }
    CNCObj* AddVCutObject(const std::string& path, int side, int) override {
        vcutRequests.push_back(path);
        return AddGerberObject(objects_test::SmallBoard(), LayerKind::kVectorText, side, 0, 0, 0, false);
    }
    CNCObj* AddPickAndPlaceObject(const std::string&, int, const CNCObj*) override { return nullptr; }
    CNCObj* AddVectorProgramObject(const std::string& path, int side) override {
        vectorRequests.push_back(path);
        return AddGerberObject(objects_test::SmallBoard(), LayerKind::kVectorText, side, 0, 0, 0, false);
    }
    int DefDrillLayer() override { return defDrillLayer; }
    void SetDefDrillLayer(int side) override { defDrillLayer = side; }
    void RebuildObjectTree() override { ++treeRebuilds; }
    void ReportImportNote(const std::string& text) override { notes.push_back(text); }

    int defDrillLayer = 0;
    int treeRebuilds = 0;
    std::vector<std::string> vcutRequests, vectorRequests, notes;
};

class LayerImportTest : public objects_test::ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        ExcellonDefaults() = ExcellonFormat{};
    }
    void TearDown() override {
        ExcellonDefaults() = ExcellonFormat{};
        ObjectsTest::TearDown();
    }
    static std::string Drill(const char* name) {
        return mivra::test::TestDataPath(std::string("excellon/") + name).string();
    }
    FakeHost host_;
};

std::vector<CNCObj*> Members(const CNCObjGroup& group) {
    std::vector<CNCObj*> items;
    for (const CNCObjGroup::Member& member : group.Members()) items.push_back(member.Item());
    return items;
}

bool IsDrill(const CNCObj* item) {
    return item && item->Layer() && DrillOfSource(item->Layer()->Drill());
}

}  // namespace

TEST_F(LayerImportTest, CopperAndDrillsBecomeOneGroupInSetOrder) {
    host_.defDrillLayer = kBottomSide;
    LayerImportRequest request;
    ImportPlacement placement;
    request.placement = &placement;
    request.bottomCopper = objects_test::SmallBoard();
    request.topCopper = objects_test::SmallBoard();
    request.drills[0] = Drill("board-mm-decimal.drl");
    request.drills[3] = Drill("board-in-decimal.drl");
    request.mechanical1 = objects_test::SmallBoard();
    ASSERT_TRUE(ImportLayerFile(request, host_));
    ASSERT_EQ(ObjectCount, 5);
    ASSERT_NE(placement.group, nullptr);
    EXPECT_EQ(placement.item, nullptr);
    const auto members = Members(*placement.group);
    ASSERT_EQ(members.size(), 5u);
    EXPECT_EQ(members[0]->kind, LayerKind::kMechanical);  // mechanical first, then the copper layers
    EXPECT_EQ(members[0]->layerGroup, kBottomSide);
    EXPECT_EQ(members[1]->layerGroup, kTopSide);
    EXPECT_EQ(members[2]->layerGroup, kBottomSide);
    for (int i : {3, 4}) {
        EXPECT_TRUE(IsDrill(members[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(members[static_cast<size_t>(i)]->kind, LayerKind::kDrill);
        EXPECT_EQ(members[static_cast<size_t>(i)]->layerGroup, kBottomSide);
    }
    EXPECT_EQ(DrillOfSource(members[3]->Layer()->Drill())->Inches, 0);  // slot order: the mm file first
    EXPECT_EQ(ExcellonDefaults().Inches, 1);                            // the last accepted reader's format
    EXPECT_EQ(host_.treeRebuilds, 1);

    // "Drill on Top Layer" moves the drills; the same side again changes nothing.
    EXPECT_TRUE(SetDrillLayerSide(kTopSide, host_));
    EXPECT_EQ(members[3]->layerGroup, kTopSide);
    EXPECT_EQ(members[2]->layerGroup, kBottomSide);
    EXPECT_EQ(host_.defDrillLayer, kTopSide);
    EXPECT_FALSE(SetDrillLayerSide(kTopSide, host_));
}

TEST_F(LayerImportTest, ALoneDrillFileIsOneItemOnTheDefaultSide) {
    host_.defDrillLayer = kBottomSide;
    LayerImportRequest request;
    ImportPlacement placement;
    request.placement = &placement;
    request.drills[2] = Drill("board-in-decimal.drl");
    request.drills[5] = Drill("no-such-file.drl");
    ASSERT_TRUE(ImportLayerFile(request, host_));
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_EQ(placement.group, nullptr);
    EXPECT_EQ(placement.item, ObjectTable[0]);
    EXPECT_EQ(ObjectTable[0]->layerGroup, kBottomSide);
    EXPECT_TRUE(RegisteredGroups().empty());
}

TEST_F(LayerImportTest, GivenReadersAreTakenOnlyWhenTheyHoldHoles) {
    LayerImportRequest request;
    request.drills[0] = request.drills[1] = Drill("board-mm-decimal.drl");
    request.readers[0] = std::make_unique<TDrill>(request.drills[0].c_str(), 0);  // never read: no holes
    request.readers[1] = std::make_unique<TDrill>(request.drills[1].c_str(), 0);
    request.readers[1]->CounterSink = 1;
    ASSERT_TRUE(request.readers[1]->Read());
    ASSERT_TRUE(ImportLayerFile(request, host_));
    EXPECT_NE(request.readers[0], nullptr);  // stays with the caller
    EXPECT_EQ(request.readers[1], nullptr);
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_EQ(DrillOfSource(ObjectTable[0]->Layer()->Drill())->CounterSink, 0);  // cleared on import
}

TEST_F(LayerImportTest, RubOutRegionLayerAndVCutItems) {
    LayerImportRequest request;
    ImportPlacement placement;
    request.placement = &placement;
    request.topCopper = objects_test::SmallBoard();
    request.extras[0] = objects_test::SmallBoard();
    request.extras[9] = "panel.gbr";
    ASSERT_TRUE(ImportLayerFile(request, host_));
    ASSERT_EQ(host_.vcutRequests.size(), 1u);
    ASSERT_NE(placement.group, nullptr);
    const auto members = Members(*placement.group);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0]->kind, LayerKind::kCopper);
    EXPECT_EQ(members[1]->kind, LayerKind::kTopRubOutRegions);  // the region layer, then the V-cut item
    EXPECT_EQ(members[2]->kind, LayerKind::kVectorText);
    ASSERT_EQ(members[0]->GetRuboutRegionCount(), 1);
    CNCObject::RubOutRegion region{};
    ASSERT_TRUE(members[0]->GetRuboutRegion(0, region));
    // Both layers lie on each other: the union is the wider one, grown by 0.1 inch.
    const double width = std::max(members[0]->GetViewWidthDots(), members[1]->GetViewWidthDots());
    EXPECT_DOUBLE_EQ(region.left, -100);
    EXPECT_DOUBLE_EQ(region.right, width + 100);
    EXPECT_DOUBLE_EQ(region.top, -100);
}

TEST_F(LayerImportTest, FurtherLayersJoinTheGroupInTheirOrderOnTheirSides) {
    host_.defDrillLayer = kTopSide;
    LayerImportRequest request;
    ImportPlacement placement;
    request.placement = &placement;
    request.mechanical1 = objects_test::SmallBoard();
    const std::string vector = objects_test::SmallBoard();  // any existing file: the host makes the item
    request.layers = {{objects_test::SmallBoard(), kTopSide, false},
                      {"no-such-layer.gbr", kTopSide, false},
                      {vector, kTopSide, true},
                      {objects_test::SmallBoard(), kBottomSide, false},
                      {"no-such-program.pnc", kBottomSide, true}};
    request.drills[0] = Drill("board-in-decimal.drl");
    ASSERT_TRUE(ImportLayerFile(request, host_));
    EXPECT_EQ(host_.vectorRequests, std::vector<std::string>{vector});  // missing files are not asked for
    ASSERT_EQ(ObjectCount, 5);
    ASSERT_NE(placement.group, nullptr);
    const auto members = Members(*placement.group);
    ASSERT_EQ(members.size(), 5u);
    // The mechanical layer goes below once any layer lies there; the drill
    // keeps the default side of a two-sided set.
    EXPECT_EQ(members[0]->kind, LayerKind::kMechanical);
    EXPECT_EQ(members[0]->layerGroup, kBottomSide);
    const LayerKind kinds[] = {LayerKind::kCopper, LayerKind::kVectorText, LayerKind::kCopper};
    const int sides[] = {kTopSide, kTopSide, kBottomSide};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(members[i + 1]->kind, kinds[i]) << i;
        EXPECT_EQ(members[i + 1]->layerGroup, sides[i]) << i;
    }
    EXPECT_TRUE(IsDrill(members[4]));
    EXPECT_EQ(members[4]->layerGroup, kTopSide);
}

TEST_F(LayerImportTest, CountersinkSlotsAreMarkedAndKeepTheirSides) {
    host_.defDrillLayer = kTopSide;
    LayerImportRequest request;
    request.drills[0] = Drill("board-in-decimal.drl");
    request.drills[1] = request.drills[2] = Drill("board-mm-decimal.drl");
    request.countersinkSides[1] = kBottomSide;
    request.countersinkSides[2] = kTopSide;
    ASSERT_TRUE(ImportLayerFile(request, host_));
    ASSERT_EQ(ObjectCount, 3);
    const int marks[] = {0, 1, 1}, sides[] = {kTopSide, kBottomSide, kTopSide};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(DrillOfSource(ObjectTable[i]->Layer()->Drill())->CounterSink, marks[i]) << i;
        EXPECT_EQ(ObjectTable[i]->layerGroup, sides[i]) << i;
    }
    // Moving the drills leaves the countersinks where they are.
    EXPECT_TRUE(SetDrillLayerSide(kBottomSide, host_));
    EXPECT_EQ(ObjectTable[0]->layerGroup, kBottomSide);
    EXPECT_EQ(ObjectTable[2]->layerGroup, kTopSide);
}

namespace {

struct Frame {
    double minX, maxX, minY, maxY;
};

Frame FrameOf(const CNCObj& item) {
    return {item.textMinX, item.textMaxX, item.textMinY, item.textMaxY};
}

void ExpectSameFrame(const Frame& a, const Frame& b, const char* what) {
    EXPECT_DOUBLE_EQ(a.minX, b.minX) << what;
    EXPECT_DOUBLE_EQ(a.maxX, b.maxX) << what;
    EXPECT_DOUBLE_EQ(a.minY, b.minY) << what;
    EXPECT_DOUBLE_EQ(a.maxY, b.maxY) << what;
}

}  // namespace

// Each layer alone gets its own box as its frame; framed together, the
// copper, its outline and the drills share the union of those boxes, and
// framing a later import leaves the frames of the earlier one alone.
TEST_F(LayerImportTest, TheLayersOfOneImportShareTheUnionOfTheirBoxesAsTheirFrame) {
    const std::string copper = Drill("board-F_Cu.gbr"), outline = Drill("board-Edge_Cuts.gbr");
    const std::string drill = Drill("board-in-decimal.drl");
    const double dpi = host_.Resolution();
    std::vector<Frame> alone;
    for (const std::string* path : {&copper, &outline, &drill}) {
        LayerImportRequest single;
        if (path == &drill)
            single.drills[0] = drill;
        else if (path == &outline)
            single.mechanical1 = outline;  // the slot decides how the outline is read
        else
            single.topCopper = copper;
        ASSERT_TRUE(ImportLayerFile(single, host_)) << *path;
        CNCObj* item = ObjectTable[ObjectCount - 1];
        ASSERT_TRUE(ShareImportFrame({item}, dpi)) << *path;
        alone.push_back(FrameOf(*item));
        EXPECT_LT(alone.back().minX, alone.back().maxX) << *path;
        EXPECT_LT(alone.back().minY, alone.back().maxY) << *path;
    }
    // The holes lie on the copper's pads: the drill's box, in the layers'
    // frame, lies inside the copper's.
    EXPECT_GE(alone[2].minX, alone[0].minX);
    EXPECT_LE(alone[2].maxX, alone[0].maxX);
    EXPECT_GE(alone[2].minY, alone[0].minY);
    EXPECT_LE(alone[2].maxY, alone[0].maxY);
    // The outline reaches beyond the copper, so the union is neither box.
    EXPECT_LT(alone[1].minX, alone[0].minX);
    EXPECT_GT(alone[1].maxX, alone[0].maxX);
    Frame expected = alone[0];
    for (const Frame& f : alone) {
        expected.minX = std::min(expected.minX, f.minX);
        expected.maxX = std::max(expected.maxX, f.maxX);
        expected.minY = std::min(expected.minY, f.minY);
        expected.maxY = std::max(expected.maxY, f.maxY);
    }

    const int before = ObjectCount;
    LayerImportRequest request;
    request.topCopper = copper;
    request.mechanical1 = outline;
    request.drills[0] = drill;
    ASSERT_TRUE(ImportLayerFile(request, host_));
    ASSERT_EQ(ObjectCount, before + 3);
    std::vector<CNCObj*> set(ObjectTable + before, ObjectTable + ObjectCount);
    set.push_back(nullptr);  // skipped
    ASSERT_TRUE(ShareImportFrame(set, dpi));
    std::vector<Frame> first;
    for (int i = before; i < ObjectCount; ++i) {
        ExpectSameFrame(FrameOf(*ObjectTable[i]), expected, ObjectTable[i]->name.c_str());
        first.push_back(FrameOf(*ObjectTable[i]));
    }
    // The item's size follows the frame: every layer of the set is as wide as the union.
    const double width = std::floor((expected.maxX - expected.minX) * ObjectTable[before]->view.ViewResolution + 0.5);
    for (int i = before; i < ObjectCount; ++i) EXPECT_DOUBLE_EQ(ObjectTable[i]->GetViewWidthDots(), width) << i;

    LayerImportRequest second;
    second.topCopper = objects_test::SmallBoard();
    ASSERT_TRUE(ImportLayerFile(second, host_));
    ASSERT_TRUE(ShareImportFrame({ObjectTable[ObjectCount - 1]}, dpi));
    for (int i = before; i < before + 3; ++i)
        ExpectSameFrame(FrameOf(*ObjectTable[i]), first[static_cast<size_t>(i - before)], "after a second import");
    const Frame small = FrameOf(*ObjectTable[ObjectCount - 1]);
    EXPECT_NE(small.maxX - small.minX, expected.maxX - expected.minX);

    // Items without any extent get no frame; neither does a resolution of 0.
    EXPECT_FALSE(ShareImportFrame({nullptr}, dpi));
    EXPECT_FALSE(ShareImportFrame(set, 0));
}

// KiCad's millimetre drill file with its zeros kept names no digit counts:
// under the defaults (2.4) its holes land at a tenth of their places, off
// the board's copper and outline, so the format search decides (3.3) and the
// user hears of it.  A drill file of another board stays off the board and
// is reported; so is a given reader's, whose format stays as given.
TEST_F(LayerImportTest, DrillFilesWhoseHolesMissTheBoardAreFittedOrReported) {
    const auto data = [](const char* name) { return mivra::test::TestDataPath(name).string(); };
    LayerImportRequest request;
    request.topCopper = data("kicad-zones/F_Cu.gbr");
    request.mechanical1 = data("kicad-zones/Edge_Cuts.gbr");
    request.drills[0] = data("kicad-zones/board-mm.drl");
    request.drills[1] = data("easyeda/Drill_PTH_Through.DRL");
    request.drills[2] = data("kicad-zones/board-in.drl");
    request.readers[2] = std::make_unique<TDrill>(request.drills[2].c_str(), 0);
    request.readers[2]->SetFormat(ExcellonFormat{'L', 3, 3, 1, 1});  // a wrong choice of the caller
    ASSERT_TRUE(request.readers[2]->Read());
    ASSERT_TRUE(ImportLayerFile(request, host_));
    std::vector<const TDrill*> drills;
    for (int i = 0; i < ObjectCount; ++i)
        if (IsDrill(ObjectTable[i])) drills.push_back(DrillOfSource(ObjectTable[i]->Layer()->Drill()));
    ASSERT_EQ(drills.size(), 3u);

    const TDrill& kicad = *drills[0];
    EXPECT_EQ(kicad.IntegerDigitsX, 3);
    EXPECT_EQ(kicad.DecimalDigitsX, 3);
    EXPECT_EQ(kicad.Inches, 0);
    DrillHole first{};
    ASSERT_TRUE(const_cast<TDrill&>(kicad).Holes()->GetAt(0, &first));
    EXPECT_NEAR(first.X, 102.5 / 25.4, 1e-9);  // the first via, at (102.5, -125.5) mm
    EXPECT_NEAR(first.Y, 125.5 / 25.4, 1e-9);
    EXPECT_EQ(kicad.Holes()->Count(), 17);

    ASSERT_EQ(host_.notes.size(), 3u);
    EXPECT_NE(host_.notes[0].find("board-mm.drl did not lie on the board: its number format was detected as 3.3"),
              std::string::npos)
        << host_.notes[0];
    EXPECT_NE(host_.notes[1].find("15 of the 15 holes of Drill_PTH_Through.DRL lie outside every layer"),
              std::string::npos)
        << host_.notes[1];
    EXPECT_NE(host_.notes[2].find("holes of board-in.drl lie outside every layer"), std::string::npos)
        << host_.notes[2];
    EXPECT_EQ(drills[2]->IntegerDigitsX, 3);  // as given
}
