// Breakout tabs on the contours of a cut-out layer: placing (cut points,
// opening a closed contour, splitting an open one), the tab-free backup,
// and the tab list (rebuild with a new width, pick by the chord, delete one,
// delete all, apply stored positions).

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "app/core/CNCProjectClass.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/gerber/CNCGerber.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/ToolpathComputation.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/WriterFixture.h"

namespace mivra::test {
namespace {

constexpr double kCutter = 78.74;  // 2 mm at 1,000 dots an inch
constexpr double kTab = 20;        // 0.02 inch

// A rectangle (dots) of three lines; closed, the fourth side is its
// closing segment, as in the layer's contours.
ContourRecord Rectangle(double x, double y, double w, double h, bool closed = true) {
    const double corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    ContourRecord record{};
    record.elementCount = 3;
    record.byteLength = 3 * (kElementHeaderBytes + kLineElementBytes);
    record.elements = static_cast<uint8_t*>(TrackedAlloc(record.byteLength));
    for (int i = 0; i < 3; ++i) {
        record.lastElementOffset = i * (kElementHeaderBytes + kLineElementBytes);
        WriteLineElement(record.elements + record.lastElementOffset,
                         {corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1], 0});
    }
    record.closed = closed;
    record.minX = static_cast<int32_t>(x);
    record.minY = static_cast<int32_t>(y);
    record.maxX = static_cast<int32_t>(x + w);
    record.maxY = static_cast<int32_t>(y + h);
    record.state.on = 1;
    return record;
}

std::vector<LineRecord> LineRecords(const ContourRecord& record) {
    std::vector<LineRecord> lines;
    int offset = 0;
    StreamElement element;
    while (NextStreamElement(record.elements, record.byteLength, &offset, &element))
        if (element.length == kLineElementBytes) lines.push_back(ReadLineElement(element.body));
    return lines;
}

class BreakoutTabs : public WriterTest {
protected:
    BreakoutTabs() {
        layer.CutToolWidth = kCutter;
        WriterGlobals.Programs.BreakoutTabSize = 0;  // the default width, 0.02 inch
    }
    ~BreakoutTabs() override {
        layer.FreeContourList();
        layer.FreeIsolationList();
    }
    void Add(const ContourRecord& record) {
        if (!layer.ContourList) layer.ContourList = new Tarray(sizeof(ContourRecord), 1, 16);
        layer.ContourList->Put(&record, static_cast<uint64_t>(layer.ContourList->Count()) + 1);
    }
    ContourRecord At(int i) {
        ContourRecord record{};
        layer.ContourList->GetAt(i, &record);
        return record;
    }
    // The layer's cut program as LinuxCNC's rs274 reads it.
    void ReadCutProgram(const std::string& rs274, const std::string& name, ReferenceRun& run) {
        ASSERT_TRUE(layer.WriteCutGCode(false, 0, 9));
        const std::string program = testing::TempDir() + name;
        {
            std::ofstream file(program, std::ios::binary);
            file << "G20 G17 G40 G49 G80 G90\n" << Written() << "M2\n";
        }
        ASSERT_TRUE(RunRs274(rs274, program, &run)) << run.error;
        ASSERT_FALSE(run.refused) << run.error;
    }
    // Every contour's bytes and state fields, to compare whole lists.
    std::vector<std::vector<uint8_t>> Snapshot() {
        std::vector<std::vector<uint8_t>> all;
        for (int i = 0; i < layer.ContourList->Count(); ++i) {
            ContourRecord r = At(i);
            std::vector<uint8_t> bytes(r.elements, r.elements + r.byteLength);
            bytes.push_back(r.closed);
            bytes.push_back(r.state.on);
            bytes.push_back(static_cast<uint8_t>(r.state.toolCode));
            all.push_back(bytes);
        }
        return all;
    }
};

TEST_F(BreakoutTabs, ATabOpensAClosedContourBetweenTwoCuts) {
    Add(Rectangle(0, 0, 1000, 500));
    BreakoutTabRef ref;
    ASSERT_TRUE(layer.InsertBreakoutTab(500, 3, -1, false, &ref));
    EXPECT_EQ(ref.tabIndex, 0);
    EXPECT_EQ(ref.layer, &layer);
    ASSERT_EQ(layer.ContourList->Count(), 1);
    const ContourRecord opened = At(0);
    EXPECT_EQ(opened.closed, 0);
    const auto lines = LineRecords(opened);
    ASSERT_EQ(lines.size(), 5u);
    // From the second cut round to the first: the cut ends lie w_c + w_t
    // apart on the edge, about the tab point.
    EXPECT_NEAR(lines.front().x1, 500 + (kCutter + kTab) / 2, 1e-9);
    EXPECT_NEAR(lines.back().x2, 500 - (kCutter + kTab) / 2, 1e-9);
    EXPECT_EQ(lines.front().y1, 0);
    EXPECT_EQ(lines.front().pointCount, static_cast<int32_t>(std::floor(1000 - lines.front().x1 + 0.5)));
    EXPECT_EQ(opened.lastElementOffset, 4 * (kElementHeaderBytes + kLineElementBytes));
    ASSERT_TRUE(layer.ContourBackup);
    EXPECT_EQ(layer.ContourBackup->Count(), 1);
    ASSERT_EQ(layer.BreakoutTabs.size(), 1u);
    const BreakoutTab& tab = layer.BreakoutTabs[0];
    EXPECT_DOUBLE_EQ(tab.tabX, 0.5);
    EXPECT_DOUBLE_EQ(tab.tabY, 0);
    EXPECT_NEAR(tab.secondX - tab.firstX, (kCutter + kTab) / 1000, 1e-12);
    EXPECT_DOUBLE_EQ(tab.middleX, 0.5);
}

TEST_F(BreakoutTabs, PlacesThatTakeNoTab) {
    Add(Rectangle(0, 0, 1000, 500));
    ContourRecord off = Rectangle(2000, 0, 1000, 500);
    off.state.on = 0;
    Add(off);
    const auto before = Snapshot();
    struct Case {
        const char* what;
        double x, y;
        bool testOnly;
        bool fits;
    } cases[] = {
        {"test only", 500, 0, true, true},
        {"farther than half the cutter", 500, 60, false, false},
        {"disabled contour", 2500, 0, false, false},
        {"outside every widened box", 5000, 0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layer.InsertBreakoutTab(c.x, c.y, -1, c.testOnly, nullptr), c.fits) << c.what;
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_TRUE(layer.BreakoutTabs.empty()) << c.what;
        EXPECT_FALSE(layer.ContourBackup) << c.what;
    }
}

TEST_F(BreakoutTabs, ASecondTabSplitsTheOpenedContour) {
    Add(Rectangle(0, 0, 1000, 500));
    ASSERT_TRUE(layer.InsertBreakoutTab(500, 0, -1, false, nullptr));
    // The same spot again: the cut ends lie R > h away, nothing to cut.
    EXPECT_FALSE(layer.InsertBreakoutTab(500, 0, -1, false, nullptr));
    ASSERT_TRUE(layer.InsertBreakoutTab(500, 500, -1, false, nullptr));
    ASSERT_EQ(layer.ContourList->Count(), 2);
    // The piece before the tab goes under the negated rounded first cut.
    const BreakoutTab& tab = layer.BreakoutTabs[1];
    const uint64_t key = (uint64_t(uint32_t(-int32_t(std::floor(tab.firstX * 1000 + 0.5)))) << 32) |
                         uint32_t(-int32_t(std::floor(tab.firstY * 1000 + 0.5)));
    EXPECT_GE(layer.ContourList->Find(key), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(At(i).closed, 0);
    // A taken key: the piece goes under the next free key below.
    ContourRecord blocker = Rectangle(0, 2000, 100, 100, false);
    layer.FreeContourList();
    layer.FreeIsolationList();
    layer.BreakoutTabs.clear();
    Add(Rectangle(0, 0, 1000, 500, false));
    const uint64_t taken =
        (uint64_t(uint32_t(-int32_t(std::floor(500 - (kCutter + kTab) / 2 + 0.5)))) << 32) | uint32_t(0);
    layer.ContourList->Put(&blocker, taken);
    ASSERT_TRUE(layer.InsertBreakoutTab(500, 0, -1, false, nullptr));
    EXPECT_EQ(layer.ContourList->Count(), 3);
    EXPECT_GE(layer.ContourList->Find(taken - 1), 0);
    EXPECT_EQ(LineRecords(At(layer.ContourList->Find(taken))).size(), 3u);
}

TEST_F(BreakoutTabs, WiderTabsDropWhereTheyNoLongerFit) {
    Add(Rectangle(0, 0, 3000, 500));
    Add(Rectangle(4000, 0, 500, 500));
    ASSERT_TRUE(layer.InsertBreakoutTab(1500, 0, -1, false, nullptr));
    ASSERT_TRUE(layer.InsertBreakoutTab(4250, 0, -1, false, nullptr));
    WriterGlobals.Programs.BreakoutTabSize = 1.5;
    EXPECT_TRUE(layer.ApplyTabSetupToAll());
    ASSERT_EQ(layer.BreakoutTabs.size(), 1u);
    EXPECT_DOUBLE_EQ(layer.BreakoutTabs[0].tabX, 1.5);
    WriterGlobals.Programs.BreakoutTabSize = 4;
    EXPECT_FALSE(layer.ApplyTabSetupToAll());
    EXPECT_TRUE(layer.BreakoutTabs.empty());
}

TEST_F(BreakoutTabs, DeleteAllRestoresTheBackupDeleteOneKeepsTheState) {
    Add(Rectangle(0, 0, 1000, 500));
    Add(Rectangle(2000, 0, 1000, 500));
    const auto before = Snapshot();
    ASSERT_TRUE(layer.InsertBreakoutTab(500, 0, -1, false, nullptr));
    ASSERT_TRUE(layer.InsertBreakoutTab(2500, 0, -1, false, nullptr));
    ContourRecord first = At(0);
    first.state.toolCode = 9;
    first.state.on = 0;
    layer.ContourList->SetAt(0, &first);
    // Deleting the second tab rebuilds on the backup and keeps the edit.
    bool changed = false;
    layer.ViewScaleX = layer.ViewScaleY = 1;
    ASSERT_TRUE(layer.RemoveBreakoutTabAt(2500, 0, &changed, false, nullptr));
    EXPECT_TRUE(changed);
    ASSERT_EQ(layer.BreakoutTabs.size(), 0u) << "the first tab's contour is disabled now";
    EXPECT_EQ(At(0).state.toolCode, 9);
    // "Delete All" goes back to the contours as the first tab found them.
    layer.FreeContourList();
    layer.FreeIsolationList();
    Add(Rectangle(0, 0, 1000, 500));
    Add(Rectangle(2000, 0, 1000, 500));
    ASSERT_TRUE(layer.InsertBreakoutTab(500, 0, -1, false, nullptr));
    first = At(0);
    first.state.toolCode = 9;
    layer.ContourList->SetAt(0, &first);
    EXPECT_TRUE(layer.HasBreakoutTabs(true));
    EXPECT_TRUE(layer.HasBreakoutTabs(false));
    EXPECT_FALSE(layer.HasBreakoutTabs(true));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(layer.HasBreakoutTabs(false));
}

TEST_F(BreakoutTabs, PickingTestsTheChordBetweenTheCuts) {
    Add(Rectangle(0, 0, 1000, 500));
    ASSERT_TRUE(layer.InsertBreakoutTab(500, 0, -1, false, nullptr));
    layer.ViewScaleX = layer.ViewScaleY = 1;
    BreakoutTabRef ref;
    EXPECT_TRUE(layer.RemoveBreakoutTabAt(520, 10, nullptr, true, &ref));
    EXPECT_EQ(ref.tabIndex, 0);
    // The end of the cross's arm, off the chord by more than half the cutter.
    EXPECT_FALSE(layer.RemoveBreakoutTabAt(500, 45, nullptr, true, nullptr));
    EXPECT_EQ(layer.BreakoutTabs.size(), 1u);
}

TEST_F(BreakoutTabs, StoredPositionsReappliedGiveTheSameContours) {
    Add(Rectangle(0, 0, 1000, 500));
    ASSERT_TRUE(layer.InsertBreakoutTab(500, 0, -1, false, nullptr));
    ASSERT_TRUE(layer.InsertBreakoutTab(1000, 250, -1, false, nullptr));
    const auto cut = Snapshot();
    CNCProjectClass project;
    layer.SaveContourStates(project);

    layer.FreeContourList();
    layer.FreeIsolationList();
    layer.BreakoutTabs.clear();
    Add(Rectangle(0, 0, 1000, 500));
    layer.LoadContourStates(project);
    ASSERT_EQ(layer.BreakoutTabs.size(), 2u);
    // A rebuild without a backup keeps no tabs.
    const std::vector<BreakoutTab> stored = layer.BreakoutTabs;
    EXPECT_FALSE(layer.RebuildBreakoutTabs(&stored, nullptr));
    EXPECT_TRUE(layer.BreakoutTabs.empty());
    layer.ApplyBreakoutTabs(&stored);
    EXPECT_EQ(layer.BreakoutTabs.size(), 2u);
    EXPECT_EQ(Snapshot(), cut);
}

// The cut-out program of a tabbed outline, read by LinuxCNC's rs274: the
// cut stops w_c + w_t before where it resumes, along the edge.
TEST_F(BreakoutTabs, Rs274CutsAroundTheTab) {
    const std::string rs274 = FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
    Add(Rectangle(0, 0, 1000, 500));
    ASSERT_TRUE(layer.InsertBreakoutTab(500, 0, -1, false, nullptr));
    ReferenceRun run;
    ASSERT_NO_FATAL_FAILURE(ReadCutProgram(rs274, "breakout-tab.ngc", run));
    std::vector<ReferenceMove> feeds;
    for (const ReferenceMove& move : run.moves)
        if (move.kind == 'F') feeds.push_back(move);
    ASSERT_GE(feeds.size(), 2u);
    // Y is flipped about 2 inches by the fixture: the edge lies at y = 2.
    EXPECT_NEAR(feeds.front().y, 2, 1e-4);
    EXPECT_NEAR(feeds.back().y, 2, 1e-4);
    EXPECT_NEAR(std::fabs(feeds.front().x - feeds.back().x), (kCutter + kTab) / 1000, 1e-4);
}

// The cut-out of a board outline as KiCad plots it (Edge.Cuts, a 0.1 mm
// line): the tool path of a 2 mm cutter around it, turned into contours, the
// outer one tabbed mid-edge.  rs274 reads the program; the cut stops w_c + w_t
// before where it resumes.  The tabs survive a project round trip and "Delete
// All" gives back the contours byte for byte.
TEST_F(BreakoutTabs, KiCadEdgeCutsOutline) {
    CNCGerber reader(TestDataPath("excellon/board-Edge_Cuts.gbr").string(), true, false);
    ASSERT_TRUE(reader.Parse(1000, kCutter, false, false, 0, false));
    auto registry = NewArcSourceRegistry();
    auto outline = NewGerberToolLayer(*reader.Layer(), kCutter, registry.get());
    ComputeToolpath(*outline, nullptr, nullptr);
    ContoursToPaths(*outline, outline->PolyVector.PolyPaths, false);
    ASSERT_TRUE(outline->ContourList);
    layer.ContourList = outline->ContourList;
    outline->ContourList = nullptr;
    layer.LayerHeight = 4;
    ASSERT_EQ(layer.ContourList->Count(), 2) << "outside and inside of the line";
    // Converted contours start switched off; the operator switches the cut on.
    for (int i = 0; i < layer.ContourList->Count(); ++i) {
        ContourRecord contour = At(i);
        contour.state.on = 1;
        layer.ContourList->SetAt(i, &contour);
    }

    int outer = 0;
    for (int i = 1; i < layer.ContourList->Count(); ++i)
        if (At(i).maxX - At(i).minX > At(outer).maxX - At(outer).minX) outer = i;
    const ContourRecord edge = At(outer);
    const double tabX = (edge.minX + edge.maxX) / 2.0;
    const auto before = Snapshot();
    ASSERT_TRUE(layer.InsertBreakoutTab(tabX, edge.minY, -1, false, nullptr));
    ASSERT_EQ(layer.BreakoutTabs.size(), 1u);
    const auto cut = Snapshot();

    const std::string rs274 = FindRs274();
    if (rs274.empty()) {
        std::printf("rs274 (package linuxcnc-uspace) is not installed: the program is not read\n");
    } else {
        ReferenceRun run;
        ASSERT_NO_FATAL_FAILURE(ReadCutProgram(rs274, "kicad-outline-tab.ngc", run));
        // Feed points on the tabbed edge (machine inches; the layer's Y is
        // flipped about 4 inches, the bounds are whole dots): the nearest on
        // either side of the tab.
        const double edgeY = 4 - edge.minY / 1000.0, x = tabX / 1000.0;
        double left = -1e9, right = 1e9;
        for (const ReferenceMove& move : run.moves) {
            if (move.kind != 'F' || std::fabs(move.y - edgeY) > 0.001) continue;
            if (move.x < x) left = std::max(left, move.x);
            if (move.x > x) right = std::min(right, move.x);
        }
        EXPECT_NEAR(right - left, (kCutter + kTab) / 1000, 1e-4);
    }

    CNCProjectClass project;
    layer.SaveContourStates(project);
    const std::vector<BreakoutTab> stored = layer.BreakoutTabs;
    EXPECT_TRUE(layer.HasBreakoutTabs(false));
    EXPECT_EQ(Snapshot(), before);
    layer.LoadContourStates(project);
    layer.ApplyBreakoutTabs(&stored);
    EXPECT_EQ(Snapshot(), cut);
}

}  // namespace
}  // namespace mivra::test
