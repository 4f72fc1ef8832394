// The desk in the real window, offscreen: the import's Center puts the
// board's centre on the centre of the machine's travel (read from the
// written cut program), a board larger than that is named on import, and
// Fit and the scroll bars show a board wherever on the travel it lies.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/geometry/DeskMargins.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/JobCounters.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/ImportDialogHooks.h"
#include "app/mainwindow/JobDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/BoardOnDesk.h"
#include "tests/mainwindow/ExportIntoFolder.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

fs::path InfoBoard(const char* name) {
    return mivra::test::TestDataPath(std::string("mainwindow/info-board/") + name);
}

// Board inches: left, bottom, right, top.
struct Box {
    double x0, y0, x1, y1;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "X " << b.x0 * 25.4 << ".." << b.x1 * 25.4 << " Y " << b.y0 * 25.4 << ".." << b.y1 * 25.4 << " mm";
}

// The usable desk (the machine's travel from board 0) as the settings give it.
Box UsableDesk() {
    const MainSettings& s = ProgramMainSettings();
    return {0, 0, s.deskWidthIn - s.deskMarginLeftIn - s.deskMarginRightIn,
            s.deskHeightIn - s.deskMarginBottomIn - s.deskMarginTopIn};
}

// The board's copper (with the bottom side or without it) and outline.
bool ImportBoard(TFormCNC& w, bool centre, const fs::path& outline = InfoBoard("board-Edge_Cuts.gbr"),
                 bool bottom = true) {
    LayerImportRequest request;
    request.topCopper = InfoBoard("board-F_Cu.gbr").string();
    if (bottom) request.bottomCopper = InfoBoard("board-B_Cu.gbr").string();
    request.mechanical1 = outline.string();
    request.centreObjects = centre;
    const bool made = w.ImportLayerFile(request);
    joblayer::WaitUntilIdle();
    return made;
}

// An outline `widthMm` x `heightMm` as a Gerber file.
fs::path OutlineFile(const fs::path& folder, double widthMm, double heightMm) {
    const fs::path path = folder / ("outline-" + std::to_string(int(widthMm)) + ".gbr");
    std::ofstream out(path);
    const auto c = [](double mm) { return std::to_string(static_cast<long long>(mm * 1e6)); };
    out << "%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\n%ADD10C,0.100000*%\nD10*\nX0Y0D02*\n"
        << "X" << c(widthMm) << "Y0D01*\nX" << c(widthMm) << "Y" << c(heightMm) << "D01*\nX0Y" << c(heightMm)
        << "D01*\nX0Y0D01*\nM02*\n";
    return path;
}

// The box of the cut program as rs274 reads it, exported through CNC mode
// from the board as imported (a one-sided board: the bottom side's programs
// are mirrored).  False when nothing could be read.
bool ImportedCutBox(ShownWindow& shown, const std::string& rs274, bool centre, Box& cutBox) {
    TFormCNC& w = *shown.window;
    const fs::path folder = shown.program.folder / "export";
    mivra::test::ExportProgramsInto(folder);
    JobDialogs().gcodeExport = [](QWidget*, GCodeExportRequest&) { return true; };
    ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
        return ProjectDialogHooks::No;
    };
    const bool imported = ImportBoard(w, centre, InfoBoard("board-Edge_Cuts.gbr"), false);
    EXPECT_TRUE(imported);
    if (imported) {
        w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
    }
    JobDialogs() = JobDialogHooks{};
    ResetProjectDialogs();
    if (!imported) return false;
    fs::path cut;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find("- Cut (") != std::string::npos) cut = entry.path();
    EXPECT_FALSE(cut.empty()) << "no cut program";
    if (cut.empty()) return false;
    // The set numbers its tools after the board's drills: a table that
    // holds them.
    const fs::path table = shown.program.folder / "tools.tbl";
    {
        std::ofstream out(table);
        for (int t = 0; t <= 99; ++t) out << "T" << t << " P" << t << " D0.01 ;\n";
    }
    mivra::test::ReferenceRun run;
    EXPECT_TRUE(mivra::test::RunRs274(rs274, cut.string(), &run, table.string()));
    EXPECT_FALSE(run.refused) << run.error;
    cutBox = {1e9, 1e9, -1e9, -1e9};
    for (const mivra::test::ReferenceMove& move : run.moves) {
        if (move.kind == 'T') continue;
        cutBox = {std::min(cutBox.x0, move.x), std::min(cutBox.y0, move.y), std::max(cutBox.x1, move.x),
                  std::max(cutBox.y1, move.y)};
    }
    return !run.refused && cutBox.x0 <= cutBox.x1;
}

// The written cut program follows the outline: its middle is the board's.
TEST(DeskView, CenterPutsTheBoardCentreOnTheDeskCentre) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written cut was not read";
    for (const char* desk : {"", "DeskWidth[in]=12\r\nDeskHeight[in]=8\r\nExtendedDesk[in]=0\r\n"}) {
        SCOPED_TRACE(desk);
        ShownWindow shown(std::string("[SettingsVRKE]\r\nUnits[mm]=1\r\nDNRT=1\r\n") + desk);
        Box cutBox{};
        ASSERT_TRUE(ImportedCutBox(shown, rs274, true, cutBox));
        const Box usable = UsableDesk();
        // The 30 x 20 mm outline with the cutter around it.
        EXPECT_NEAR((cutBox.x1 - cutBox.x0) * 25.4, 30, 4) << cutBox;
        EXPECT_NEAR((cutBox.x0 + cutBox.x1) / 2 * 25.4, (usable.x0 + usable.x1) / 2 * 25.4, 0.1) << cutBox;
        EXPECT_NEAR((cutBox.y0 + cutBox.y1) / 2 * 25.4, (usable.y0 + usable.y1) / 2 * 25.4, 0.1) << cutBox;
    }
}

// The extended-desk settings widen the desk's margins, never the travel
// the machine counts from its corner: on generated desks (travel sizes,
// extended strips at the sides and on top) an import, with "Center" or
// without it, lies on the middle of the travel the settings name
// ("DeskWidth[in]" x "DeskHeight[in]"), as rs274 reads the written cut.
// Without "Center" each layer is centred by its raster, which pads the
// drawing on one side (rows to 32 dots, the tool's growth): the drawing
// lies off the middle by that padding's half, the same on every desk.
TEST(DeskView, AnImportLiesOnTheTravelsMiddleWhateverTheExtendedDesk) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed: the written cut was not read";
    std::mt19937 random(120201);
    auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(random); };
    struct Desk {
        double width, height, extendedX, extendedHeight;
    };
    std::vector<Desk> desks = {{12, 8, 0, 0}, {12, 8, 4, 0}, {12, 8, 0, 2}, {20, 12, 10, 3.5}};
    for (int n = 0; n < 4; ++n)
        desks.push_back({std::round(uniform(6, 24) * 100) / 100, std::round(uniform(4, 16) * 100) / 100,
                         std::floor(uniform(0, 12)), std::round(uniform(0, 6) * 4) / 4});
    bool padded = false;  // the offset of a layer centred by its raster, once seen
    double padX = 0, padY = 0;
    for (const Desk& desk : desks)
        for (bool centre : {true, false}) {
            char settings[320];
            std::snprintf(settings, sizeof settings,
                          "[SettingsVRKE]\r\nUnits[mm]=1\r\nDNRT=1\r\nDeskWidth[in]=%.2f\r\nDeskHeight[in]=%.2f\r\n"
                          "ExtendedDesk[in]=%g\r\nExtendedDeskHeight[in]=%g\r\n",
                          desk.width, desk.height, desk.extendedX, desk.extendedHeight);
            SCOPED_TRACE(std::string(settings) + (centre ? "Center" : "no Center"));
            ShownWindow shown(settings);
            Box cutBox{};
            ASSERT_TRUE(ImportedCutBox(shown, rs274, centre, cutBox));
            EXPECT_NEAR((cutBox.x1 - cutBox.x0) * 25.4, 30, 4) << cutBox;
            const double offX = ((cutBox.x0 + cutBox.x1) / 2 - desk.width / 2) * 25.4;
            const double offY = ((cutBox.y0 + cutBox.y1) / 2 - desk.height / 2) * 25.4;
            if (centre) {
                EXPECT_NEAR(offX, 0, 0.1) << cutBox;
                EXPECT_NEAR(offY, 0, 0.1) << cutBox;
                continue;
            }
            // Half of at most 36 dots of padding.
            EXPECT_LT(std::hypot(offX, offY), 18 * 0.0254) << cutBox;
            if (!padded) padX = offX, padY = offY, padded = true;
            EXPECT_NEAR(offX, padX, 0.01) << cutBox;
            EXPECT_NEAR(offY, padY, 0.01) << cutBox;
        }
    // Later windows of this program start from the default extended desk.
    SetDeskMargins(4, 0);
    ExtendedDeskHeight = 0;
}

TEST(DeskView, ABoardLargerThanTheDeskIsNamedOnImport) {
    const char* desk = "DeskWidth[in]=12\r\nDeskHeight[in]=8\r\nExtendedDesk[in]=0\r\n";
    const struct {
        double widthMm, heightMm;
        bool named;
    } cases[] = {{312, 107, true}, {200, 250, true}, {300, 100, false}, {30, 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.widthMm) + " x " + std::to_string(c.heightMm));
        ShownWindow shown(std::string("[SettingsVRKE]\r\nUnits[mm]=1\r\n") + desk);
        std::vector<std::string> warnings;
        ImportDialogs().showWarning = [&](QWidget*, const std::string& title, const std::string& text) {
            warnings.push_back(title + ": " + text);
        };
        ASSERT_TRUE(ImportBoard(*shown.window, true, OutlineFile(shown.program.folder, c.widthMm, c.heightMm)));
        ResetImportDialogs();
        const bool named = std::any_of(warnings.begin(), warnings.end(), [](const std::string& text) {
            return text.find("larger than the desk's usable area (304.80 x 203.20 mm)") != std::string::npos;
        });
        EXPECT_EQ(named, c.named) << (warnings.empty() ? "no warning" : warnings.front());
    }
}

// The desk frame the board view draws (the usable desk and its central
// line): on desks with extended strips at the sides and on top, and with
// the central line moved, the frame's rows are the travel's top and bottom
// edges and the line's row is half the travel's height less the line's
// offset, as the view maps those board points (the frame's own drawing
// sets nothing of this).
TEST(DeskView, TheDeskFrameLiesOnTheTravelAndItsCentralLine) {
    const struct {
        double width, height, extended, extendedHeight, lineOffset;
    } desks[] = {{12, 8, 0, 0, 0}, {12, 8, 4, 2, 0.5}, {9, 6, 3, 5.5, -1}, {16, 12, 0, 3, 1.25}};
    for (const auto& desk : desks) {
        char settings[256];
        std::snprintf(settings, sizeof settings,
                      "[SettingsVRKE]\r\nDeskWidth[in]=%g\r\nDeskHeight[in]=%g\r\nExtendedDesk[in]=%g\r\n"
                      "ExtendedDeskHeight[in]=%g\r\n",
                      desk.width, desk.height, desk.extended, desk.extendedHeight);
        SCOPED_TRACE(std::string(settings) + "line offset " + std::to_string(desk.lineOffset));
        ShownWindow shown(settings);
        TFormCNC& w = *shown.window;
        w.SetCentralLineOffset(desk.lineOffset);
        w.ZoomToFit();
        QCoreApplication::processEvents();
        w.RepaintAll();
        ASSERT_TRUE(w.Overlays().deskFrame.shown) << "the window shows the desk's frame";
        w.HideSelectionFrame();
        const QImage before = w.FrameBuffer().copy(w.CanvasForm()->rect());
        w.ShowSelectionFrame();
        const QImage after = w.FrameBuffer().copy(w.CanvasForm()->rect());
        w.HideSelectionFrame();
        // The rows where the frame changed more than half the travel's width.
        int left = 0, right = 0, px = 0, py = 0;
        BoardToView(w.View(), 0, 0, left, py);
        BoardToView(w.View(), desk.width, 0, right, py);
        std::vector<int> rows;
        for (int y = 0; y < after.height(); ++y) {
            int changed = 0;
            for (int x = 0; x < after.width(); ++x) changed += after.pixel(x, y) != before.pixel(x, y);
            if (changed > (right - left) / 2) rows.push_back(y);
        }
        ASSERT_EQ(rows.size(), 3u) << "the travel's top, the central line and the bottom";
        auto row = [&](double boardY) {
            BoardToView(w.View(), 0, boardY, px, py);
            return py;
        };
        EXPECT_NEAR(rows[0], row(desk.height), 1) << "top edge";
        EXPECT_NEAR(rows[1], row(desk.height / 2 - desk.lineOffset), 1) << "central line";
        EXPECT_NEAR(rows[2], row(0), 1) << "bottom edge";
        w.SetCentralLineOffset(0);
    }
    SetDeskMargins(4, 0);
    ExtendedDeskHeight = 0;
}

// What the canvas shows of the board, repainted.
QRect DrawnOnCanvas(TFormCNC& w) {
    w.RepaintAll();
    QCoreApplication::processEvents();
    return mivra::test::DrawnExtent(w);
}

// On every desk, with the board at each corner of the machine's travel:
// after Fit the whole desk is the canvas (no scroll bar) and the board is
// drawn whole inside it; zoomed in, the scroll bars reach the board at that
// corner and show it whole.  The travel is what the settings say
// (the desk's size less its fixed margins), however wide the extended desk.
TEST(DeskView, FitAndTheScrollBarsShowTheBoardAtEveryCornerOfTheTravel) {
    const struct {
        double width, height, extended, extendedHeight;
    } desks[] = {{12, 8, 0, 0}, {12, 8, 4, 0}, {11.3, 9.9, 4, 0}, {20, 12, 10, 0},
                 {6, 4, 12, 0}, {12, 8, 0, 2}, {9, 6, 3, 5.5}};
    // The 30 x 20 mm outline and its copper, drawn at 1.18 x 0.79 in.
    constexpr double kBoardWidthIn = 30 / 25.4, kBoardHeightIn = 20 / 25.4;
    for (const auto& desk : desks) {
        char settings[256];
        std::snprintf(settings, sizeof settings,
                      "[SettingsVRKE]\r\nDeskWidth[in]=%g\r\nDeskHeight[in]=%g\r\nExtendedDesk[in]=%g\r\n"
                      "ExtendedDeskHeight[in]=%g\r\n",
                      desk.width, desk.height, desk.extended, desk.extendedHeight);
        ShownWindow shown(settings);
        TFormCNC& w = *shown.window;
        ASSERT_TRUE(ImportBoard(w, true));
        const struct {
            const char* name;
            double x, y;  // the board's lower left corner, board inches
            bool right, top;
        } corners[] = {{"lower left", 0, 0, false, false},
                       {"lower right", desk.width - kBoardWidthIn, 0, true, false},
                       {"upper left", 0, desk.height - kBoardHeightIn, false, true},
                       {"upper right", desk.width - kBoardWidthIn, desk.height - kBoardHeightIn, true, true}};
        for (const auto& corner : corners) {
            SCOPED_TRACE(std::string(settings) + corner.name);
            mivra::test::MoveBoardTo(w, corner.x, corner.y);
            w.ZoomToFit();
            QCoreApplication::processEvents();
            EXPECT_FALSE(w.findChild<QScrollBar*>("ScrollBarHorz")->isVisible());
            EXPECT_FALSE(w.findChild<QScrollBar*>("ScrollBarVert")->isVisible());
            const double pixelsPerInch = w.View().dotsPerInch / w.View().scale;
            // The desk is the travel and its margins, the extended strip on
            // each side and the extended height on top.
            EXPECT_NEAR(w.CanvasForm()->width(), (desk.width + 2 * desk.extended + 2) * pixelsPerInch, 2);
            EXPECT_NEAR(w.CanvasForm()->height(), (desk.height + 1.5 + desk.extendedHeight) * pixelsPerInch, 2);
            auto expectWhole = [&](const QRect& drawn) {
                const QRect canvas = w.CanvasForm()->rect();
                EXPECT_TRUE(canvas.adjusted(1, 1, -1, -1).contains(drawn))
                    << "drawn " << drawn.left() << "," << drawn.top() << ".." << drawn.right() << "," << drawn.bottom()
                    << " on a canvas of " << canvas.width() << " x " << canvas.height();
                EXPECT_GE(drawn.width(), kBoardWidthIn * pixelsPerInch - 2);
                EXPECT_GE(drawn.height(), kBoardHeightIn * pixelsPerInch - 2);
            };
            expectWhole(DrawnOnCanvas(w));

            w.SetZoom(false, 200);
            QCoreApplication::processEvents();
            QScrollBar* horz = w.findChild<QScrollBar*>("ScrollBarHorz");
            QScrollBar* vert = w.findChild<QScrollBar*>("ScrollBarVert");
            ASSERT_TRUE(horz->isVisible() && vert->isVisible()) << "the desk is larger than the room at 200 %";
            // The bars' positions that would put the board's middle in the middle
            // of the canvas, from the desk's own geometry: the travel starts
            // the left margin (the extended strip and 1.5 in) from the desk's
            // left edge and ends the top margin (the extended height and
            // 0.75 in) below its top edge.
            const double zoomedPixelsPerInch = w.View().dotsPerInch / w.View().scale;
            const double middleX = (desk.extended + 1.5 + corner.x + kBoardWidthIn / 2) * zoomedPixelsPerInch;
            const double middleY =
                (desk.extendedHeight + 0.75 + desk.height - corner.y - kBoardHeightIn / 2) * zoomedPixelsPerInch;
            const int wantX = static_cast<int>(std::lround(middleX - w.CanvasForm()->width() / 2.0));
            const int wantY = static_cast<int>(std::lround(middleY - w.CanvasForm()->height() / 2.0));
            // Near the desk's edges the bars stop before the middle: the
            // board must still be in view, whole.
            horz->setValue(std::clamp(wantX, horz->minimum(), horz->maximum()));
            vert->setValue(std::clamp(wantY, vert->minimum(), vert->maximum()));
            QCoreApplication::processEvents();
            expectWhole(DrawnOnCanvas(w));
        }
    }
    SetDeskMargins(4, 0);
    ExtendedDeskHeight = 0;
}

}  // namespace
