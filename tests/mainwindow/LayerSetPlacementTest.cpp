// The layer set writes every item where it lies on the board: a moved item
// moves its copper and its drill holes in the set, and items sharing one
// job layer each write at their own place.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/geometry/DeskMargins.h"
#include "app/gerber/CNCGerber.h"
#include "app/importers/DrillReaders.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/RegistrationPins.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/SelectionMoves.h"
#include "app/writers/ExcellonWriter.h"
#include "app/writers/ProgramAssembly.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/LayerSetFiles.h"
#include "tests/mainwindow/OneRubOutTool.h"
#include "tests/mainwindow/PanelBoard.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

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

struct PlacedBoard {
    ShownWindow shown;
    fs::path out;
    PlacedBoard() {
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
    PlacedBoard board;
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
    PlacedBoard board;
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
    PlacedBoard board;
    const Hit points[] = {{1.25, 2.5, 0.05}, {3.0, 0.75, 0.05}};
    for (const Hit& p : points) ASSERT_TRUE(board.window().InsertHole(0.025, p.x, p.y));
    board.Export("a");
    const std::vector<Hit> holes = ReadHits(board.out / "a.DRL");
    for (const Hit& p : points) EXPECT_EQ(CountNearPoint(holes, p, kDot), 1u) << p.x << "," << p.y;
}

// The lower-left corner of a set of points (inches, Y up).
Hit LowerLeft(const std::vector<Hit>& points) {
    Hit corner{points.at(0).x, points.at(0).y, 0};
    for (const Hit& p : points) corner = {std::min(corner.x, p.x), std::min(corner.y, p.y), 0};
    return corner;
}

// Every member of the written set against its source file: the holes, the
// copper's flashes and the outline all shifted by the holes' one offset
// (`tolerance` inches); the offset is returned.
Hit ExpectTheSetOnItsSources(TFormCNC& w, const fs::path& out, const std::string& name, double tolerance) {
    const auto source = [](const char* file) { return mivra::test::TestDataPath(std::string("excellon/") + file); };
    constexpr double kPlotUnitsPerInch = 25.4e6;  // the KiCad plots count millimetres in the 4.6 format
    const std::vector<Hit> holes = ReadHits(source("board-in-decimal.drl"));
    const std::vector<Hit> pads = mivra::test::ReadSetGerberPoints(source("board-F_Cu.gbr"), true, kPlotUnitsPerInch);
    const Hit outline =
        LowerLeft(mivra::test::ReadSetGerberPoints(source("board-Edge_Cuts.gbr"), false, kPlotUnitsPerInch));
    EXPECT_TRUE(w.ExportLayerSet(out.string(), name.c_str(), nullptr, 0));
    const fs::path base = out / name;
    const std::vector<Hit> written = ReadHits(base.string() + ".DRL");
    const std::vector<Hit> writtenPads = ReadFlashes(base.string() + ".GTL");
    const Hit writtenOutline = LowerLeft(mivra::test::ReadSetGerberPoints(base.string() + ".GM2", false));
    EXPECT_EQ(written.size(), holes.size());
    const Hit corner = LowerLeft(written), sourceCorner = LowerLeft(holes);
    const Hit d{corner.x - sourceCorner.x, corner.y - sourceCorner.y, 0};
    int missing = 0;
    for (const Hit& h : holes) missing += CountNearPoint(written, {h.x + d.x, h.y + d.y, 0}, tolerance) != 1;
    EXPECT_EQ(missing, 0) << "holes off their own place";
    // Each written flash on a flash of the source (the plot's few
    // rotated pads are written as outlines, not flashes).
    missing = 0;
    for (const Hit& p : writtenPads) {
        const bool onSource = std::any_of(pads.begin(), pads.end(), [&](const Hit& q) {
            return NearPoint(p, {q.x + d.x, q.y + d.y, 0}, tolerance);
        });
        missing += !onSource;
    }
    EXPECT_GT(writtenPads.size(), pads.size() / 2);
    EXPECT_EQ(missing, 0) << "pads off the holes' offset";
    EXPECT_TRUE(NearPoint(writtenOutline, {outline.x + d.x, outline.y + d.y, 0}, tolerance))
        << "outline " << writtenOutline.x - outline.x - d.x << "," << writtenOutline.y - outline.y - d.y;
    return d;
}

// The board's copper, outline and drill file as one import.
void ImportTheBoard(TFormCNC& w) {
    LayerImportRequest request;
    request.topCopper = mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string();
    request.mechanical1 = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    request.drills[0] = mivra::test::TestDataPath("excellon/board-in-decimal.drl").string();
    ASSERT_TRUE(w.ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 3);
}

// Boards placed all over desks of many sizes (at the travel's left and
// right edges, top and bottom, the middle and between), then each layer
// centred alone by its own extent, or the whole set together: the holes
// always lie on their copper and outline, as the source files put them, to
// a fifth of a dot; the moved set lies where it was sent and the centred
// set's outline is centred on the machine's travel.
TEST(LayerSetPlacement, HolesLandOnTheirCopperWhereverOnTheDeskTheBoardIsPlaced) {
    std::mt19937 random(120008);
    std::uniform_real_distribution<double> unit(0, 1);
    constexpr double kFifthOfADot = 0.0002;
    const double places[] = {0, 0.5, 1};
    for (int c = 0; c < 10; ++c) {
        const double width = 6 + 18 * unit(random), height = 5 + 10 * unit(random);
        const double extended = c % 3 == 0 ? 0 : std::floor(12 * unit(random));
        // The board's lower left as a share of the room the travel leaves it.
        const double fx = c < 9 ? places[c % 3] : unit(random), fy = c < 9 ? places[c / 3] : unit(random);
        char settings[256];
        std::snprintf(settings, sizeof settings,
                      "[SettingsVRKE]\r\nDeskWidth[in]=%.4f\r\nDeskHeight[in]=%.4f\r\nExtendedDesk[in]=%g\r\n", width,
                      height, extended);
        SCOPED_TRACE(std::string(settings) + " share " + std::to_string(fx) + "," + std::to_string(fy));
        ShownWindow shown(settings);
        TFormCNC& w = *shown.window;
        ASSERT_NO_FATAL_FAILURE(ImportTheBoard(w));
        const fs::path out = shown.program.env.root() / "out";
        fs::create_directories(out);
        const Hit imported = ExpectTheSetOnItsSources(w, out, "imported", kFifthOfADot);

        // The outline's box in the source (inches), to place and centre it.
        const std::vector<Hit> edge =
            mivra::test::ReadSetGerberPoints(mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr"), false, 25.4e6);
        Hit low = LowerLeft(edge), high = low;
        for (const Hit& p : edge) high = {std::max(high.x, p.x), std::max(high.y, p.y), 0};
        const double boardWidth = high.x - low.x, boardHeight = high.y - low.y;
        // Sent anywhere, to a fraction of a dot.
        const double x = fx * (width - boardWidth) + 0.37 * unit(random) * 0.001;
        const double y = fy * (height - boardHeight) + 0.37 * unit(random) * 0.001;
        const double dx = x - (low.x + imported.x), dy = y - (low.y + imported.y);
        for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = 1;
        ASSERT_TRUE(w.MoveSelectedItems(BoardOffset{dx, -dy}));
        for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = 0;
        const Hit moved = ExpectTheSetOnItsSources(w, out, "moved", kFifthOfADot);
        EXPECT_NEAR(low.x + moved.x, x, kFifthOfADot);
        EXPECT_NEAR(low.y + moved.y, y, kFifthOfADot);

        // Centred: each layer alone, or all of them at once.
        if (c % 2 == 0) {
            for (int i = 0; i < ObjectCount; ++i)
                ASSERT_TRUE(w.CheckRegistrationPins(kPinScopeItem, false, nullptr, ObjectTable[i]));
        } else {
            ASSERT_TRUE(w.CheckRegistrationPins(kPinScopeAll, false, nullptr, nullptr));
        }
        const Hit centred = ExpectTheSetOnItsSources(w, out, "centred", kFifthOfADot);
        // The route tool's width widens the extent on one side: 3 mil off.
        EXPECT_NEAR(low.x + centred.x + boardWidth / 2, width / 2, 0.01);
        EXPECT_NEAR(low.y + centred.y + boardHeight / 2, height / 2, 0.01);
    }
}

// Board inches: left, bottom, right, top of the points below the surface.
struct CutBox {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};

// The box of a program's cuts as rs274 reads it; empty without the program.
CutBox CutsOf(const std::string& rs274, const std::string* text, const fs::path& folder) {
    CutBox box;
    if (!text) return box;
    const mivra::test::ReferenceRun run = mivra::test::ReadWithRs274(rs274, *text, folder);
    EXPECT_FALSE(run.refused) << run.error;
    for (const mivra::test::ReferenceMove& m : run.moves)
        if (m.kind != 'T' && m.z < -1e-4)
            box = {std::min(box.x0, m.x), std::min(box.y0, m.y), std::max(box.x1, m.x), std::max(box.y1, m.y)};
    return box;
}

// The top insulation, the outline's cut and the rub-out of a region over
// the copper's left half, as written.
struct TopPrograms {
    CutBox insulation, cut, rubout;
};

TopPrograms WrittenPrograms(TFormCNC& w, const std::string& rs274, const fs::path& folder) {
    w.BuildProgramsForCncMode();
    return {CutsOf(rs274, w.Programs().Text(kProcessInsulationTop), folder),
            CutsOf(rs274, w.Programs().Text(kProcessCutTop), folder),
            CutsOf(rs274, w.Programs().Text(kProcessRuboutTop), folder)};
}

// The written set's holes, copper points and outline points.
struct WrittenSet {
    std::vector<Hit> holes, copper, outline;
};

WrittenSet WriteTheSet(TFormCNC& w, const fs::path& out, const char* name) {
    EXPECT_TRUE(w.ExportLayerSet(out.string(), name, nullptr, 0));
    const fs::path base = out / name;
    return {ReadHits(base.string() + ".DRL"), mivra::test::ReadSetGerberPoints(base.string() + ".GTL", false),
            mivra::test::ReadSetGerberPoints(base.string() + ".GM2", false)};
}

// How many points of `was` have none of `is` within the tolerance.
int Missing(const std::vector<Hit>& was, const std::vector<Hit>& is, double tolerance) {
    int missing = 0;
    for (const Hit& p : was) missing += CountNearPoint(is, {p.x, p.y, 0}, tolerance) == 0;
    return missing;
}

void ExpectSameBox(const CutBox& after, const CutBox& before, double tolerance, const char* what) {
    ASSERT_LT(before.x0, before.x1) << what << ": nothing written";
    EXPECT_NEAR(after.x0, before.x0, tolerance) << what;
    EXPECT_NEAR(after.y0, before.y0, tolerance) << what;
    EXPECT_NEAR(after.x1, before.x1, tolerance) << what;
    EXPECT_NEAR(after.y1, before.y1, tolerance) << what;
}

// The Gerber layers are rendered with a border ("GerberBorder[in]") round
// their drawing, the setting of the program that opens the project: a
// project saved under one border and opened under another keeps every
// member of the set where it was, on its source files to a fifth of a dot,
// with the holes that no border touches; its insulation, outline cut and
// the rub-out of a region lie where they were, to the two dots a raster
// drawn at another phase may trace them off.
TEST(LayerSetPlacement, AProjectOpenedUnderAnotherGerberBorderKeepsEveryLayerOnItsPlace) {
    const std::string rs274 = mivra::test::FindRs274();
    InstallDrillLayerReaders();
    const mivra::test::OneRubOutTool rubOut;
    std::mt19937 random(120205);
    std::uniform_real_distribution<double> unit(0, 1);
    constexpr double kFifthOfADot = 0.0002, kTwoDots = 0.002;
    const mivra::test::TestEnvironment kept;  // the project between the two programs
    struct Borders {
        double saved, opened;
        double turn = 0;  // the set turned by this angle (degrees) before it is saved
    };
    std::vector<Borders> cases = {{0.15, 0.15}, {0.15, 0},     {0, 0.15},   {0.15, 0.5},
                                  {0.5, 0.05},  {0.15, 0, 90}, {0, 0.3, 30}};
    for (int n = 0; n < 4; ++n)
        cases.push_back({0.5 * unit(random), 0.5 * unit(random), n % 2 ? 0 : 360 * unit(random)});
    for (const Borders& c : cases) {
        char what[160];
        std::snprintf(what, sizeof what, "saved with a border of %.4f in, opened with %.4f in, turned %.1f degrees",
                      c.saved, c.opened, c.turn);
        SCOPED_TRACE(what);
        auto settings = [](double border) {
            char text[160];
            std::snprintf(text, sizeof text, "[SettingsVRKE]\r\nDNRT=1\r\nGerberBorder[in]=%.6f\r\n", border);
            return std::string(text);
        };
        Hit before{};
        WrittenSet set;
        TopPrograms written;
        const fs::path project = kept.root() / "border.MVJ";
        {
            ShownWindow shown(settings(c.saved));
            TFormCNC& w = *shown.window;
            ASSERT_NO_FATAL_FAILURE(ImportTheBoard(w));
            // Off the dot grid, anywhere.
            for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = 1;
            ASSERT_TRUE(w.MoveSelectedItems(BoardOffset{unit(random) - 0.5, unit(random) - 0.5}));
            if (c.turn != 0) {
                ASSERT_TRUE(w.RotateSelection(c.turn * std::numbers::pi / 180));
            }
            for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = 0;
            CNCObj& copper = *ObjectTable[0];
            ASSERT_EQ(copper.kind, LayerKind::kCopper);
            CNCObject::RubOutRegion half = copper.Layer()->WholeLayerRegion();
            half.right = (half.left + half.right) / 2;
            ASSERT_TRUE(copper.AddRuboutRegion(half));
            ComputeAllRubOuts(1, false);
            const fs::path out = shown.program.env.root() / "out";
            fs::create_directories(out);
            if (c.turn == 0) before = ExpectTheSetOnItsSources(w, out, "saved", kFifthOfADot);
            set = WriteTheSet(w, out, "saved-set");
            if (!rs274.empty()) written = WrittenPrograms(w, rs274, shown.program.folder);
            ASSERT_TRUE(w.SaveProjectAs(project.string()));
        }
        ShownWindow shown(settings(c.opened));
        TFormCNC& w = *shown.window;
        ASSERT_TRUE(w.LoadProject(project.string(), project.string(), false, false));
        ASSERT_EQ(ObjectCount, 3);
        const fs::path out = shown.program.env.root() / "out";
        fs::create_directories(out);
        if (c.turn == 0) {
            const Hit after = ExpectTheSetOnItsSources(w, out, "opened", kFifthOfADot);
            EXPECT_NEAR(after.x, before.x, kFifthOfADot) << "the set moved in X";
            EXPECT_NEAR(after.y, before.y, kFifthOfADot) << "the set moved in Y";
        }
        // Every member as it was written before the save.
        const WrittenSet reopenedSet = WriteTheSet(w, out, "opened-set");
        ASSERT_FALSE(set.holes.empty());
        EXPECT_EQ(Missing(set.holes, reopenedSet.holes, kFifthOfADot), 0) << "holes";
        EXPECT_EQ(Missing(set.copper, reopenedSet.copper, kFifthOfADot), 0) << "copper";
        EXPECT_EQ(Missing(set.outline, reopenedSet.outline, kFifthOfADot), 0) << "outline";
        if (rs274.empty()) continue;
        ComputeAllRubOuts(1, false);
        const TopPrograms reopened = WrittenPrograms(w, rs274, shown.program.folder);
        ExpectSameBox(reopened.insulation, written.insulation, kTwoDots, "Insulation (Top)");
        ExpectSameBox(reopened.cut, written.cut, kTwoDots, "Cut (Top)");
        ExpectSameBox(reopened.rubout, written.rubout, kTwoDots, "Rubout (Top)");
    }
    SetGerberBorderInches(0.15);
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the programs were not compared";
}

// The extended desk widens the view, never the board's frame: a project
// saved on one desk and opened where the extended strips (at the sides, on
// top) differ writes every member where it was, on the same travel.
TEST(LayerSetPlacement, AProjectOpenedUnderAnotherExtendedDeskKeepsEveryLayerOnItsPlace) {
    InstallDrillLayerReaders();
    constexpr double kFifthOfADot = 0.0002;
    const mivra::test::TestEnvironment kept;  // the project between the two programs
    const struct {
        double savedX, savedHeight, openedX, openedHeight;
    } cases[] = {{4, 0, 4, 3}, {0, 2.5, 7, 0}, {2, 1, 0, 6}};
    for (const auto& c : cases) {
        auto settings = [](double extendedX, double extendedHeight) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "[SettingsVRKE]\r\nDeskWidth[in]=14\r\nDeskHeight[in]=10\r\nExtendedDesk[in]=%g\r\n"
                          "ExtendedDeskHeight[in]=%g\r\n",
                          extendedX, extendedHeight);
            return std::string(text);
        };
        SCOPED_TRACE(settings(c.savedX, c.savedHeight) + " opened under " + settings(c.openedX, c.openedHeight));
        WrittenSet set;
        const fs::path project = kept.root() / "desk.MVJ";
        {
            ShownWindow shown(settings(c.savedX, c.savedHeight));
            ASSERT_NO_FATAL_FAILURE(ImportTheBoard(*shown.window));
            const fs::path out = shown.program.env.root() / "out";
            fs::create_directories(out);
            set = WriteTheSet(*shown.window, out, "saved");
            ASSERT_TRUE(shown.window->SaveProjectAs(project.string()));
        }
        ShownWindow shown(settings(c.openedX, c.openedHeight));
        ASSERT_TRUE(shown.window->LoadProject(project.string(), project.string(), false, false));
        const fs::path out = shown.program.env.root() / "out";
        fs::create_directories(out);
        const WrittenSet opened = WriteTheSet(*shown.window, out, "opened");
        ASSERT_FALSE(set.holes.empty());
        EXPECT_EQ(Missing(set.holes, opened.holes, kFifthOfADot), 0) << "holes";
        EXPECT_EQ(Missing(set.copper, opened.copper, kFifthOfADot), 0) << "copper";
        EXPECT_EQ(Missing(set.outline, opened.outline, kFifthOfADot), 0) << "outline";
    }
    SetDeskMargins(4, 0);
    ExtendedDeskHeight = 0;
}

// Copper, outline and drill of one board imported together share one frame
// and lie where their files put them relative to each other: each member of
// the written set is its source file shifted by one and the same offset,
// also after each item was centred on a point by its own extent.
TEST(LayerSetPlacement, TheLayersOfOneImportKeepTheirFilesPlacesAndShareOneFrame) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    const auto source = [](const char* name) { return mivra::test::TestDataPath(std::string("excellon/") + name); };
    LayerImportRequest request;
    request.topCopper = source("board-F_Cu.gbr").string();
    request.mechanical1 = source("board-Edge_Cuts.gbr").string();
    request.drills[0] = source("board-in-decimal.drl").string();
    ASSERT_TRUE(w.ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 3);

    // The KiCad plots count millimetres in the 4.6 format.
    constexpr double kPlotUnitsPerInch = 25.4e6;
    const Hit copper = LowerLeft(mivra::test::ReadSetGerberPoints(source("board-F_Cu.gbr"), true, kPlotUnitsPerInch));
    const Hit outline =
        LowerLeft(mivra::test::ReadSetGerberPoints(source("board-Edge_Cuts.gbr"), false, kPlotUnitsPerInch));
    const Hit holes = LowerLeft(ReadHits(source("board-in-decimal.drl")));

    const fs::path out = shown.program.env.root() / "out";
    fs::create_directories(out);
    auto expectOneOffset = [&](const char* name) {
        ASSERT_TRUE(w.ExportLayerSet(out.string(), name, nullptr, 0));
        const fs::path base = out / name;
        const Hit shift = LowerLeft(ReadHits(base.string() + ".DRL"));
        const Hit dx{shift.x - holes.x, shift.y - holes.y, 0};
        const Hit pads = LowerLeft(ReadFlashes(base.string() + ".GTL"));
        const Hit edge = LowerLeft(mivra::test::ReadSetGerberPoints(base.string() + ".GM2", false));
        EXPECT_TRUE(NearPoint({pads.x - copper.x, pads.y - copper.y, 0}, dx, kDot))
            << "copper " << pads.x - copper.x - dx.x << "," << pads.y - copper.y - dx.y;
        EXPECT_TRUE(NearPoint({edge.x - outline.x, edge.y - outline.y, 0}, dx, kDot))
            << "outline " << edge.x - outline.x - dx.x << "," << edge.y - outline.y - dx.y;
    };
    expectOneOffset("a");

    // One frame, held by all three, centred on one board point; their board
    // boxes are that frame's, wherever each layer's raster starts (0.75 to
    // 1.25 dots before the layer's first point, other for every layer).
    double cx0 = 0, cy0 = 0, box0[4];
    ASSERT_TRUE(ObjectTable[0]->ComputeExtent(box0[0], box0[1], box0[2], box0[3], false));
    ASSERT_TRUE(ObjectTable[0]->GetFrameCentre(cx0, cy0));
    for (int i = 0; i < ObjectCount; ++i) {
        const CNCObj& item = *ObjectTable[i];
        EXPECT_LT(item.textMinX, item.textMaxX);
        EXPECT_EQ(item.textMinX, ObjectTable[0]->textMinX);
        EXPECT_EQ(item.textMaxY, ObjectTable[0]->textMaxY);
        double cx, cy;
        ASSERT_TRUE(item.GetFrameCentre(cx, cy));
        EXPECT_NEAR(cx, cx0, 1e-6) << i;
        EXPECT_NEAR(cy, cy0, 1e-6) << i;
        double box[4];
        ASSERT_TRUE(item.ComputeExtent(box[0], box[1], box[2], box[3], false));
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(box[k], box0[k], 1e-6) << i << " " << k;
    }

    // Each item alone between the pins (none: the desk's centre) by its own
    // extent: the shared frame moves all three alike.
    for (int i = 0; i < ObjectCount; ++i)
        ASSERT_TRUE(w.CheckRegistrationPins(kPinScopeItem, false, nullptr, ObjectTable[i]));
    expectOneOffset("b");
}

}  // namespace
