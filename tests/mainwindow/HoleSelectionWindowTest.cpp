// The hole selection of the board view, offscreen: R-key rectangles select
// the hits drawn inside them (their XOR frame follows the drag), "Change
// Selected Holes' Diameter ..." and "Delete Selected Holes" edit the marked
// holes with an undo step each and write back only the edited drill files,
// and the delete question lists the sizes; in CNC mode the cutter's entry
// points are drawn over the board.

#include <gtest/gtest.h>

#include "app/importers/DrillLayerSource.h"  // before Qt: its records name a field "slots"
#include "app/writers/SelectedDrillHits.h"
#include "tests/mainwindow/LayerSetFiles.h"
// clang-format off
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <QScrollBar>
// clang-format on

#include "app/core/ColorMap.h"
#include "app/core/ToolKey.h"
#include "app/importers/DrillReaders.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/HoleSelection.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/SelectionMoves.h"
#include "app/project/UndoJournal.h"
#include "app/writers/EntryPointDrill.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

using mivra::test::ReadFileBytes;
using mivra::test::TestDataPath;
using mivra::test::WriteFileBytes;

// The orange of a selected hit.
constexpr QRgb kOrange = 0xFFFFA000;

std::vector<DrillHole> HolesOf(TDrill* drill) {
    std::vector<DrillHole> out;
    if (!drill || !drill->Holes()) return out;
    for (int i = 0; i < drill->Holes()->Count(); ++i) {
        DrillHole hole{};
        if (drill->Holes()->GetAt(i, &hole)) out.push_back(hole);
    }
    return out;
}

int Marked(TDrill* drill) {
    const auto holes = HolesOf(drill);
    return static_cast<int>(std::count_if(holes.begin(), holes.end(), [](const DrillHole& h) { return h.Selected; }));
}

// Two KiCad drill files as drill items: the first shown, the second hidden
// (its holes lie under the first's).
struct HoleWindow {
    explicit HoleWindow(const std::string& desk = "") : w("[SettingsVRKE]\r\nDNRT=1\r\n" + desk) { Load(); }
    mivra::test::ShownWindow w;
    std::filesystem::path shownFile = w.program.folder / "shown.drl";
    std::filesystem::path hiddenFile = w.program.folder / "hidden.drl";
    std::string original = ReadFileBytes(TestDataPath("excellon/board-in-decimal.drl"));

    void Load() {
        InstallDrillLayerReaders();  // as the program does at its start: undo reloads drill items
        JobDialogs() = JobDialogHooks{};
        WriteFileBytes(shownFile, original);
        WriteFileBytes(hiddenFile, original);
        LayerImportRequest request;
        request.drills[0] = shownFile.string();
        request.drills[1] = hiddenFile.string();
        if (!w.window->ImportLayerFile(request) || ObjectCount != 2) return;
        ObjectTable[1]->enabled = 0;
        w.window->ZoomToFit();
        w.window->RepaintAll();
        // The wheel zooms in on the drawn holes, the board over most of the canvas.
        const QImage frame = w.window->FrameBuffer();
        QRect drawn;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                if (frame.pixel(x, y) != frame.pixel(0, 0)) drawn |= QRect(x, y, 1, 1);
        for (int step = 0; step < 2; ++step) w.window->WheelZoom(120, drawn.center().x(), drawn.center().y());
        w.window->RepaintAll();
    }
    ~HoleWindow() { JobDialogs() = JobDialogHooks{}; }

    TFormCNC& window() { return *w.window; }
    TDrill* drill(int i) const { return DrillOfSource(ObjectTable[i]->Layer()->Drill()); }
    int width() const { return w.canvas()->width(); }
    int height() const { return w.canvas()->height(); }
    QAction* action(const char* name) { return w.window->menuBar()->findChild<QAction*>(name); }
    // An entry of the board view's object menu ("Selected Holes" there).
    QAction* popupAction(const char* name) {
        QMenu* objects = w.window->TntPopupMenuObjects;
        QMenu* holes = objects ? objects->findChild<QMenu*>("SelectedHoles2") : nullptr;
        return holes ? holes->findChild<QAction*>(name) : nullptr;
    }

    // An R-key rectangle from (x0, y0) to (x1, y1) in canvas pixels; the
    // overlay's rectangle as it stood in the middle of the drag.
    // With a name and MIVRA_SCREENSHOT_DIR set, the window is kept as a
    // picture while the frame shows.
    QRect drag(int x0, int y0, int x1, int y1, Qt::KeyboardModifiers keys = Qt::NoModifier,
               const char* keep = nullptr) {
        window().CanvasKeyDown(Qt::Key_R, keys);
        window().FormPaintMouseDown(Qt::LeftButton, keys, x0, y0);
        window().FormPaintMouseMove(keys, (x0 + x1) / 2, (y0 + y1) / 2);
        window().FormPaintMouseMove(keys, x1, y1);
        const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
        if (keep && !folder.isEmpty())
            window().grab().toImage().save(QString::fromLocal8Bit(folder) + "/" + keep + ".png");
        const XorOverlay& overlay = window().HoleSelection().holeOverlay;
        const QRect shown = overlay.shown && !overlay.shapes.empty() ? overlay.shapes[0].rect : QRect();
        window().FormPaintMouseUp(Qt::LeftButton, keys, x1, y1);
        window().CanvasKeyUp(Qt::Key_R, keys);
        return shown;
    }
};

// Every orange pixel's column lies within [left, right].
void ExpectOrangeWithin(const QImage& frame, int left, int right, int* count) {
    *count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) == kOrange) {
                ++*count;
                ASSERT_TRUE(x >= left && x <= right) << "a selected hit drawn at " << x << "," << y;
            }
}

TEST(HoleSelectionWindow, RectanglesSelectTheHitsDrawnInsideThemAndTheFrameFollowsTheDrag) {
    HoleWindow h;
    ASSERT_EQ(ObjectCount, 2);
    const int total = static_cast<int>(HolesOf(h.drill(0)).size());
    ASSERT_EQ(total, 73);
    const int mid = h.width() / 2;

    const QRect frame = h.drag(1, 1, mid, h.height() - 2);
    EXPECT_NEAR(frame.right(), mid, 2) << "the frame reaches the cursor";
    EXPECT_FALSE(h.window().HoleSelection().holeOverlay.shown) << "the frame goes with the release";
    EXPECT_FALSE(h.window().HoleSelection().holes.on) << "the mode ends with the key";
    const int left = Marked(h.drill(0));
    EXPECT_GT(left, 0);
    EXPECT_LT(left, total);
    EXPECT_EQ(Marked(h.drill(1)), 0) << "a hidden item keeps its holes unselected";

    // The selected hits are drawn orange, all of them left of the edge but
    // for what a hit's pen reaches beyond its start: its radius, and a
    // slot's length (the pen and the rounding take 3 pixels more).
    h.window().RepaintAll();
    int orange = 0;
    double reachIn = 0;
    for (const DrillHole& hole : HolesOf(h.drill(0)))
        reachIn = std::max(reachIn,
                           (hole.Slot ? std::hypot(hole.EndX - hole.X, hole.EndY - hole.Y) : 0.0) + hole.Diameter / 2);
    const double pixelsPerInch = h.window().View().dotsPerInch / h.window().View().scale;
    const int reach = static_cast<int>(std::ceil(reachIn * pixelsPerInch)) + 3;
    ExpectOrangeWithin(h.window().FrameBuffer(), 0, mid + reach, &orange);
    EXPECT_GT(orange, 0);

    // A second rectangle adds the rest; the first stays.
    h.drag(mid, 1, h.width() - 2, h.height() - 2, Qt::NoModifier, "hole-selection");
    EXPECT_EQ(Marked(h.drill(0)), total);

    // Escape ends the selection; in select mode R picks nothing.
    h.window().CanvasKeyDown(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(Marked(h.drill(0)), 0);
    EXPECT_EQ(h.window().HoleSelection().rectangles, nullptr);
    h.window().SetSelectMode(true);
    EXPECT_FALSE(h.window().CanvasKeyDown(Qt::Key_R, Qt::NoModifier));
    h.window().SetSelectMode(false);
}

// Boards at the travel's edges and middle, views zoomed and scrolled
// anywhere the bars go: a rectangle around a drawn hole selects exactly the
// holes whose places lie inside it.  The places are the file's holes moved
// by the offset the written drill program shows, mapped to the canvas by
// the desk's own geometry (the travel starts the extended strip and 1.5 in
// from the desk's left edge and ends 0.75 in below its top).
TEST(HoleSelectionWindow, RectanglesInZoomedScrolledViewsSelectExactlyTheHolesInside) {
    constexpr double kWidth = 12, kHeight = 8, kExtended = 4;
    HoleWindow h("DeskWidth[in]=12\r\nDeskHeight[in]=8\r\nExtendedDesk[in]=4\r\n");
    ASSERT_EQ(ObjectCount, 2);
    TFormCNC& w = h.window();
    const std::vector<DrillHole> file = HolesOf(h.drill(0));
    ASSERT_EQ(file.size(), 73u);
    const std::filesystem::path out = h.w.program.env.root() / "out";
    std::filesystem::create_directories(out);
    std::mt19937 random(120081);
    std::uniform_real_distribution<double> unit(0, 1);
    const double zooms[] = {100, 150, 200, 300, 400};
    for (int c = 0; c < 12; ++c) {
        // The holes' box in the file (inches, Y up) and where it is sent.
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const DrillHole& hole : file)
            x0 = std::min(x0, hole.X), x1 = std::max(x1, hole.X), y0 = std::min(y0, -hole.Y),
            y1 = std::max(y1, -hole.Y);
        const double places[] = {0, 0.5, 1};
        const double fx = places[c % 3], fy = places[(c / 3) % 3];
        ASSERT_TRUE(w.ExportLayerSet(out.string(), "before" + std::to_string(c), nullptr, 0));
        const auto before = mivra::test::ReadSetHits(out / ("before" + std::to_string(c) + ".DRL"));
        ASSERT_EQ(before.size(), file.size());
        double bx = 1e9, by = 1e9;
        for (const auto& p : before) bx = std::min(bx, p.x), by = std::min(by, p.y);
        const double toX = 0.05 + fx * (kWidth - 0.1 - (x1 - x0)), toY = 0.05 + fy * (kHeight - 0.1 - (y1 - y0));
        for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = 1;
        ASSERT_TRUE(w.MoveSelectedItems(BoardOffset{toX - bx, by - toY}));
        for (int i = 0; i < ObjectCount; ++i) ObjectTable[i]->selected = 0;
        // The board places of the holes, by the written program's offset.
        ASSERT_TRUE(w.ExportLayerSet(out.string(), "set" + std::to_string(c), nullptr, 0));
        const auto written = mivra::test::ReadSetHits(out / ("set" + std::to_string(c) + ".DRL"));
        ASSERT_EQ(written.size(), file.size());
        double wx = 1e9, wy = 1e9;
        for (const auto& p : written) wx = std::min(wx, p.x), wy = std::min(wy, p.y);
        const double dx = wx - x0, dy = wy - y0;
        SCOPED_TRACE("board at " + std::to_string(wx) + "," + std::to_string(wy));

        w.SetZoom(false, zooms[c % 5]);
        QCoreApplication::processEvents();
        const double ppi = w.View().dotsPerInch / w.View().scale;
        auto canvasPoint = [&](const DrillHole& hole) {
            const BoardViewState& v = w.View();
            return QPointF((kExtended + 1.5 + hole.X + dx) * ppi + v.offsetX,
                           (0.75 + kHeight - (-hole.Y + dy)) * ppi + v.offsetY);
        };
        // Scroll a random hole into view, somewhere in the canvas.
        const DrillHole& aim = file[static_cast<size_t>(unit(random) * file.size()) % file.size()];
        QScrollBar* horz = w.findChild<QScrollBar*>("ScrollBarHorz");
        QScrollBar* vert = w.findChild<QScrollBar*>("ScrollBarVert");
        const QPointF at = canvasPoint(aim);
        const int width = h.width(), height = h.height();
        if (horz->isVisible())
            horz->setValue(std::clamp(horz->value() + static_cast<int>(at.x() - width * (0.2 + 0.6 * unit(random))),
                                      horz->minimum(), horz->maximum()));
        if (vert->isVisible())
            vert->setValue(std::clamp(vert->value() + static_cast<int>(at.y() - height * (0.2 + 0.6 * unit(random))),
                                      vert->minimum(), vert->maximum()));
        QCoreApplication::processEvents();
        w.RepaintAll();
        const QPointF shown = canvasPoint(aim);
        ASSERT_TRUE(QRectF(0, 0, width, height).contains(shown))
            << "the hole at " << aim.X + dx << "," << -aim.Y + dy << " in lies beyond the view's reach";
        // A rectangle around it, clipped to the canvas.
        const int half = 10 + static_cast<int>(unit(random) * 120);
        const QRect r = QRect(static_cast<int>(shown.x()) - half, static_cast<int>(shown.y()) - half * 2 / 3, 2 * half,
                              half * 4 / 3)
                            .intersected(QRect(1, 1, width - 2, height - 2));
        h.drag(r.left(), r.top(), r.right(), r.bottom());
        const std::vector<DrillHole> marked = HolesOf(h.drill(0));
        int wrong = 0, inside = 0;
        for (size_t i = 0; i < file.size(); ++i) {
            const QPointF p = canvasPoint(file[i]);
            // A hole within 1.5 pixels of an edge may fall either way.
            const bool near = std::abs(p.x() - r.left()) < 1.5 || std::abs(p.x() - r.right()) < 1.5 ||
                              std::abs(p.y() - r.top()) < 1.5 || std::abs(p.y() - r.bottom()) < 1.5;
            if (near) continue;
            const bool in = p.x() > r.left() && p.x() < r.right() && p.y() > r.top() && p.y() < r.bottom();
            inside += in;
            if (in != static_cast<bool>(marked[i].Selected)) ++wrong;
        }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(wrong, 0) << "holes selected against their places, zoom " << zooms[c % 5];
        w.CanvasKeyDown(Qt::Key_Escape, Qt::NoModifier);
        ASSERT_EQ(Marked(h.drill(0)), 0);
    }
}

TEST(HoleSelectionWindow, ChangeDiameterRewritesOnlyTheEditedFileAndUndoTakesItBack) {
    HoleWindow h;
    ASSERT_EQ(ObjectCount, 2);
    const std::vector<DrillHole> before = HolesOf(h.drill(0));
    h.drag(1, 1, h.width() / 2, h.height() - 2);
    const int selected = Marked(h.drill(0));
    ASSERT_GT(selected, 0);
    std::set<double> selectedSizes;
    for (const DrillHole& hole : HolesOf(h.drill(0)))
        if (hole.Selected) selectedSizes.insert(hole.Diameter);

    std::vector<double> offered;
    JobDialogs().holeDiameter = [&](QWidget*, const std::vector<HoleDiameterCount>& sizes, double& diameter) {
        for (const HoleDiameterCount& size : sizes) offered.push_back(size.Diameter);
        diameter = 0.05;
        return true;
    };
    h.action("ChangeSelectedHolesProperties1")->trigger();
    EXPECT_EQ(offered, std::vector<double>(selectedSizes.begin(), selectedSizes.end()));
    const std::vector<DrillHole> after = HolesOf(h.drill(0));
    ASSERT_EQ(after.size(), before.size());
    int resized = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].Selected, 0);
        if (after[i].Diameter == 0.05) ++resized;
    }
    EXPECT_EQ(resized, selected);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kHolesDiameter);
    EXPECT_TRUE(h.window().JobChanged());

    // The shown item's file reads back to its holes; the hidden one's is
    // untouched.
    const std::string rewritten = ReadFileBytes(h.shownFile);
    EXPECT_NE(rewritten.find("'Mivra Drill Export'"), std::string::npos);
    EXPECT_NE(rewritten.find("C0.05000\r\n"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(h.hiddenFile), h.original);
    TDrill reread(h.shownFile.string().c_str(), 0);
    ASSERT_TRUE(reread.Read());
    std::multiset<std::tuple<long, long, long>> memory, file;
    auto key = [](const DrillHole& d) {
        return std::make_tuple(std::lround(d.X * 1e5), std::lround(d.Y * 1e5), std::lround(d.Diameter * 1e4));
    };
    for (const DrillHole& d : after) memory.insert(key(d));
    for (const DrillHole& d : HolesOf(&reread)) file.insert(key(d));
    EXPECT_EQ(memory, file);

    // Undo gives the sizes back.
    ProgramMainSettings().undoAsk = false;
    ASSERT_TRUE(h.window().UndoCommand());
    ASSERT_EQ(ObjectCount, 2) << "the snapshot holds both items";
    const std::vector<DrillHole> undone = HolesOf(h.drill(0));
    ASSERT_EQ(undone.size(), before.size());
    for (size_t i = 0; i < undone.size(); ++i) EXPECT_DOUBLE_EQ(undone[i].Diameter, before[i].Diameter) << i;

    // Without the dialog's confirmation nothing changes.
    h.window().ZoomToFit();
    h.window().RepaintAll();
    h.drag(1, 1, h.width() - 2, h.height() - 2);
    JobDialogs().holeDiameter = [](QWidget*, const std::vector<HoleDiameterCount>&, double&) { return false; };
    const std::string kept = ReadFileBytes(h.shownFile);
    ASSERT_NE(h.popupAction("ChangeSelectedHolesProperties2"), nullptr);
    h.popupAction("ChangeSelectedHolesProperties2")->trigger();
    EXPECT_EQ(ReadFileBytes(h.shownFile), kept);
    EXPECT_EQ(Marked(h.drill(0)), 73) << "the selection stays";
}

TEST(HoleSelectionWindow, DeleteAsksWithTheSizesAndAnEmptiedFileReadsBackEmpty) {
    HoleWindow h;
    ASSERT_EQ(ObjectCount, 2);
    h.drag(1, 1, h.width() - 2, h.height() - 2, Qt::ControlModifier);
    ASSERT_EQ(Marked(h.drill(0)), 73);
    EXPECT_TRUE(h.window().HoleSelection().fiducial) << "Ctrl held: fiducial holes";

    std::string asked;
    bool answer = false;
    JobDialogs().askYesNo = [&](QWidget*, const std::string& title, const std::string& text) {
        EXPECT_EQ(title, "Mivra -> Delete!");
        asked = text;
        return answer;
    };
    h.action("DeleteSelectedHoles1")->trigger();
    EXPECT_EQ(asked.rfind("Do you really want to delete the selected holes:\n\n", 0), 0u) << asked;
    EXPECT_NE(asked.find("0.0157\" (0.399mm) - #"), std::string::npos) << asked;
    EXPECT_NE(asked.find("\nTotal: 73 holes"), std::string::npos) << asked;
    EXPECT_EQ(HolesOf(h.drill(0)).size(), 73u) << "No deletes nothing";
    EXPECT_EQ(ReadFileBytes(h.shownFile), h.original);

    answer = true;
    ASSERT_NE(h.popupAction("DeleteSelectedHoles2"), nullptr);
    h.popupAction("DeleteSelectedHoles2")->trigger();
    EXPECT_TRUE(HolesOf(h.drill(0)).empty());
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kDeleteHoles);
    const std::string emptied = ReadFileBytes(h.shownFile);
    EXPECT_EQ(emptied.substr(emptied.size() - 5), "M30\r\n");
    TDrill reread(h.shownFile.string().c_str(), 0);
    ASSERT_TRUE(reread.Read());
    EXPECT_TRUE(HolesOf(&reread).empty()) << "a reload never brings the holes back";
    EXPECT_EQ(ReadFileBytes(h.hiddenFile), h.original);
}

TEST(HoleSelectionTexts, DeleteQuestionListsTheSizesUpToItsLimitAndCountsThemAll) {
    std::map<int64_t, SelectedHoleSize> sizes{{315, {0.0315, 4}}, {394, {0.03937, 1}}};
    EXPECT_EQ(DeleteHolesQuestion("Q", sizes, true),
              "Q\n\n0.800mm (0.0315\") - #4\n1.000mm (0.0394\") - #1\n\nTotal: 5 holes");
    EXPECT_EQ(DeleteHolesQuestion("Q", sizes, false),
              "Q\n\n0.0315\" (0.800mm) - #4\n0.0394\" (1.000mm) - #1\n\nTotal: 5 holes");

    std::map<int64_t, SelectedHoleSize> many;
    for (int i = 1; i <= 1000; ++i) many[i] = {i * 0.0001, 2};
    const std::string text = DeleteHolesQuestion("Q", many, false);
    const size_t total = text.rfind("\nTotal: 2000 holes");
    ASSERT_NE(total, std::string::npos);
    EXPECT_GT(total, 8064u);
    EXPECT_LT(total, 8064u + 40) << "the list stops once it passes the limit";
}

// A board outline cut with "Drill Entry Points" on: in CNC mode with a cut
// program chosen, a dot of the entry-point drill lies on every entry point.
TEST(HoleSelectionWindow, EntryPointsOfTheChosenSideAreDrawnInCncMode) {
    mivra::test::ShownWindow w("[SettingsVRKE]\r\nDNRT=1\r\n");
    JobToolSettings& job = GetToolStores().job;
    const JobToolSettings kept = job;
    job.cut.drillEnabled = 1;
    job.tools.drillEpTool.Diameter = 0.125;
    LayerImportRequest request;
    request.mechanical1 = TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    w.window->ZoomToFit();
    w.window->findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.window->CncMode());
    const std::vector<EntryPoint> points = EntryPointList(0);
    ASSERT_FALSE(points.empty());
    QComboBox* processes = w.window->ComboBoxCNCProcess;
    int cut = -1;
    for (int i = 0; i < processes->count(); ++i)
        if (processes->itemText(i).startsWith("Cut")) cut = i;
    ASSERT_GE(cut, 0);
    processes->setCurrentIndex(cut);
    w.window->RepaintAll();
    const QColor drill = QColor::fromRgb(MapColor(kColorDrill) & 0xFF, (MapColor(kColorDrill) >> 8) & 0xFF,
                                         (MapColor(kColorDrill) >> 16) & 0xFF);
    const QImage frame = w.window->FrameBuffer();
    for (const EntryPoint& p : points) {
        // The dot's centre through the path mapping the programs use.
        const QPoint c = w.window->EntryPointOnCanvas(p.x, p.y);
        ASSERT_TRUE(frame.rect().contains(c));
        EXPECT_EQ(frame.pixel(c), drill.rgb()) << p.x << "," << p.y;
    }
    w.window->findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    job = kept;
}

}  // namespace

// A project load, even a failed one, and a reset end the hole selection.
TEST(HoleSelectionWindow, LoadAndResetEndTheSelection) {
    HoleWindow h;
    ASSERT_EQ(ObjectCount, 2);
    h.drag(1, 1, h.width() - 2, h.height() - 2);
    ASSERT_GT(Marked(h.drill(0)), 0);
    ASSERT_NE(h.window().HoleSelection().rectangles, nullptr);

    h.window().LoadProject((h.w.program.folder / "missing.mvj").string(), "", true, false);
    EXPECT_EQ(Marked(h.drill(0)), 0);
    EXPECT_EQ(h.window().HoleSelection().rectangles, nullptr);

    h.drag(1, 1, h.width() - 2, h.height() - 2);
    ASSERT_NE(h.window().HoleSelection().rectangles, nullptr);
    EXPECT_TRUE(h.window().ResetProject(false));
    EXPECT_EQ(h.window().HoleSelection().rectangles, nullptr);
}
