// The layer set writes every item where it lies on the board: a moved item
// moves its copper and its drill holes in the set, and items sharing one
// job layer each write at their own place.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/importers/LayerImport.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/SelectionMoves.h"
#include "app/writers/ExcellonWriter.h"
#include "tests/mainwindow/LayerSetFiles.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

using Hit = mivra::test::SetPoint;
using mivra::test::CountNearPoint;
using mivra::test::NearPoint;

std::vector<Hit> ReadHits(const fs::path& file) {
    return mivra::test::ReadSetHits(file);
}

std::vector<Hit> ReadFlashes(const fs::path& file) {
    return mivra::test::ReadSetGerberPoints(file, true);
}

struct Board {
    ShownWindow shown;
    fs::path out;
    Board() {
        TFormCNC& w = *shown.window;
        EXPECT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string()));
        LayerImportRequest drill;
        drill.drills[0] = mivra::test::TestDataPath("excellon/board-in-decimal.drl").string();
        EXPECT_TRUE(w.ImportLayerFile(drill));
        EXPECT_EQ(ObjectCount, 2);
        out = shown.program.env.root() / "out";
        fs::create_directories(out);
    }
    TFormCNC& window() { return *shown.window; }
    // Drill members in decimal inches: read back exactly.
    void Export(const char* name) { ASSERT_TRUE(window().ExportLayerSet(out.string(), name, nullptr, 0)); }
};

constexpr double kDot = 0.001;  // one dot of the 1000-dpi raster, inches

TEST(LayerSetPlacement, CopperAndHolesMoveWithTheItems) {
    Board board;
    board.Export("a");
    const std::vector<Hit> holes = ReadHits(board.out / "a.DRL"), pads = ReadFlashes(board.out / "a.GTL");
    ASSERT_FALSE(holes.empty());
    ASSERT_FALSE(pads.empty());

    for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = 1;
    ASSERT_TRUE(board.window().MoveSelectedItems(BoardOffset{1.0, 0.5}));  // right and down
    board.Export("b");
    const std::vector<Hit> moved = ReadHits(board.out / "b.DRL"), movedPads = ReadFlashes(board.out / "b.GTL");
    ASSERT_EQ(moved.size(), holes.size());
    ASSERT_EQ(movedPads.size(), pads.size());
    for (size_t i = 0; i < holes.size(); ++i)
        EXPECT_TRUE(NearPoint(moved[i], {holes[i].x + 1.0, holes[i].y - 0.5, holes[i].d}, 1e-5)) << i;
    for (size_t i = 0; i < pads.size(); ++i)
        EXPECT_TRUE(NearPoint(movedPads[i], {pads[i].x + 1.0, pads[i].y - 0.5, 0}, 1e-5)) << i;
}

TEST(LayerSetPlacement, ItemsSharingAJobLayerEachWriteAtTheirPlace) {
    Board board;
    board.Export("a");
    const std::vector<Hit> holes = ReadHits(board.out / "a.DRL"), pads = ReadFlashes(board.out / "a.GTL");
    for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = 1;
    // A copy of both items 1.5 inches to the right, or half that to the left
    // when the right one would run past the desk; each copy shares the job
    // layer of its source.
    ASSERT_EQ(board.window().CloneSelectionAtOffset(0.0, 1.5), 2);
    ASSERT_EQ(ObjectCount, 4);
    ASSERT_EQ(ObjectTable[3]->Layer(), ObjectTable[0]->Layer());
    board.Export("b");
    const std::vector<Hit> both = ReadHits(board.out / "b.DRL"), bothPads = ReadFlashes(board.out / "b.GTL");
    ASSERT_EQ(both.size(), 2 * holes.size());
    ASSERT_EQ(bothPads.size(), 2 * pads.size());
    const double dx = CountNearPoint(both, {holes[0].x + 1.5, holes[0].y, 0}, 1e-5) ? 1.5 : -0.75;
    for (const Hit& h : holes) {
        EXPECT_EQ(CountNearPoint(both, h, 1e-5), 1u);
        EXPECT_EQ(CountNearPoint(both, {h.x + dx, h.y, 0}, 1e-5), 1u);
    }
    for (const Hit& p : pads) {
        EXPECT_GE(CountNearPoint(bothPads, p, 1e-5), 1u);
        EXPECT_GE(CountNearPoint(bothPads, {p.x + dx, p.y, 0}, 1e-5), 1u);
    }
}

TEST(LayerSetPlacement, AnInsertedHoleLiesAtTheCommandPoint) {
    Board board;
    const Hit points[] = {{1.25, 2.5, 0.05}, {3.0, 0.75, 0.05}};
    for (const Hit& p : points) ASSERT_TRUE(board.window().InsertHole(0.025, p.x, p.y));
    board.Export("a");
    const std::vector<Hit> holes = ReadHits(board.out / "a.DRL");
    for (const Hit& p : points) EXPECT_EQ(CountNearPoint(holes, p, kDot), 1u) << p.x << "," << p.y;
}

}  // namespace
