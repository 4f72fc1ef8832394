// The material area, fiducial registration mode and the machining window:
// "Default.MA" without a window, then the window's commands offscreen, with
// the XOR aids drawn twice leaving the frame buffer as it was.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/MaterialArea.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/writers/WriterGlobals.h"
#include "platform/IniFile.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;

TEST(MaterialAreaFile, RoundTripShortFilesAndTheSurplusBeyond64) {
    mivra::test::TestEnvironment env;
    const std::string file = (env.root() / "Default.MA").string();
    MaterialArea area;
    ASSERT_TRUE(area.Add(1.25, 2.5));
    EXPECT_FALSE(area.Save(file)) << "one point leaves no file";
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(area.Add(3.125, 0.75));
    ASSERT_TRUE(area.Add(2, 4));
    ASSERT_TRUE(area.Save(file));
    EXPECT_EQ(mivra::platform::GetPrivateProfileText("MaterialArea", "Items", "", file.c_str()), "3");
    EXPECT_EQ(mivra::platform::GetPrivateProfileText("MaterialArea", "pt[1].x", "", file.c_str()), "3.125000");
    MaterialArea read;
    ASSERT_TRUE(read.Load(file));
    ASSERT_EQ(read.Count(), 3);
    EXPECT_DOUBLE_EQ(read.Points()[1].x, 3.125);
    EXPECT_DOUBLE_EQ(read.Points()[2].y, 4);

    // Fewer than two points: the file goes away.
    MaterialArea one;
    one.Add(1, 1);
    EXPECT_FALSE(one.Save(file));
    EXPECT_FALSE(std::filesystem::exists(file));

    // "Items" 1 loads as empty; a missing file too.
    mivra::test::WriteFileBytes(file, "[MaterialArea]\nItems=1\npt[0].x=1\npt[0].y=1\n");
    EXPECT_FALSE(read.Load(file));
    EXPECT_EQ(read.Count(), 0);
    EXPECT_FALSE(read.Load((env.root() / "absent.MA").string()));

    // 100 items: the first 64 points, the rest ignored.
    std::string text = "[MaterialArea]\nItems=100\n";
    for (int i = 0; i < 100; ++i)
        text += "pt[" + std::to_string(i) + "].x=" + std::to_string(i) + "\npt[" + std::to_string(i) + "].y=1\n";
    mivra::test::WriteFileBytes(file, text);
    ASSERT_TRUE(read.Load(file));
    EXPECT_EQ(read.Count(), 64);
    EXPECT_DOUBLE_EQ(read.Points()[63].x, 63);
    EXPECT_FALSE(read.Add(64, 1)) << "a 65th point is refused";

    // Two points span a rectangle.
    MaterialArea two;
    two.Add(1, 2);
    two.Add(3, 5);
    const auto corners = two.Outline();
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_DOUBLE_EQ(corners[1].x, 3);
    EXPECT_DOUBLE_EQ(corners[1].y, 2);
    EXPECT_DOUBLE_EQ(corners[3].x, 1);
    EXPECT_DOUBLE_EQ(corners[3].y, 5);
}

// A saved area cut at every byte, or with a line added behind it, loads its
// points as saved, to the six decimals written, or is refused and empty:
// never a corner read as 0 or with its last digits cut.
TEST(MaterialAreaFile, ACutOrExtendedFileLoadsWholeOrNotAtAll) {
    mivra::test::TestEnvironment env;
    const std::string file = (env.root() / "Default.MA").string();
    const double given[3][2] = {{1.25, 2.5}, {13.125001, -0.75}, {-2.000125, 4.5}};
    MaterialArea area;
    for (const auto& p : given) ASSERT_TRUE(area.Add(p[0], p[1]));
    ASSERT_TRUE(area.Save(file));
    const std::string bytes = mivra::test::ReadFileBytes(file);
    std::vector<std::string> variants;
    for (size_t cut = 0; cut <= bytes.size(); ++cut) variants.push_back(bytes.substr(0, cut));
    for (const char* tail : {"\r\n", "[Other]\r\npt[0].x=9\r\n", "pt[2].y=7"}) variants.push_back(bytes + tail);
    int loaded = 0;
    for (const std::string& variant : variants) {
        SCOPED_TRACE(std::to_string(variant.size()) + " bytes");
        mivra::test::WriteFileBytes(file, variant);
        MaterialArea read;
        read.Add(8, 8);
        if (!read.Load(file)) {
            EXPECT_EQ(read.Count(), 0);
            continue;
        }
        ++loaded;
        ASSERT_EQ(read.Count(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(read.Points()[static_cast<size_t>(i)].x, given[i][0], 5e-7) << "point " << i;
            EXPECT_NEAR(read.Points()[static_cast<size_t>(i)].y, given[i][1], 5e-7) << "point " << i;
        }
    }
    // The whole file, the file without its last LF, and the two extensions
    // that end in a line break.
    EXPECT_EQ(loaded, 4);
}

// A window in CNC mode terms without a machine: a program "selected" makes
// the XOR outline the material area's form.
struct BoardAidsWindow : ::testing::Test {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
};

TEST_F(BoardAidsWindow, MaterialAreaFillsInCamWorkAndItsFileFollowsTheWindow) {
    const std::string file = w.MaterialAreaPath("Default.MA");
    w.ZoomToFit();
    const QRgb desk = QColorFromColorWord(MapColor(kColorDesktop)).rgb();
    w.RepaintAll();
    const QImage before = w.FrameBuffer().copy();
    EXPECT_TRUE(w.AddMaterialAreaPoint(1, 1));
    EXPECT_TRUE(w.AddMaterialAreaPoint(3, 2.5));
    w.RepaintAll();
    // CAM work: the rectangle is filled, no XOR outline.
    EXPECT_FALSE(w.Aids().materialOutline.shown);
    int px = 0, py = 0;
    BoardToView(w.View(), 2, 1.75, px, py);
    const QRgb fill = QColorFromColorWord(static_cast<ColorWord>(20480)).rgb();
    EXPECT_EQ(w.FrameBuffer().pixel(px, py), fill);
    EXPECT_NE(before.pixel(px, py), fill);
    EXPECT_EQ(w.FrameBuffer().pixel(2, 2), desk);

    for (int i = 2; i < 64; ++i) ASSERT_TRUE(w.AddMaterialAreaPoint(1 + i * 0.01, 1));
    EXPECT_FALSE(w.AddMaterialAreaPoint(5, 5)) << "a 65th point is refused";
    EXPECT_TRUE(w.ClearMaterialArea());
    EXPECT_FALSE(w.ClearMaterialArea());
    w.AddMaterialAreaPoint(1, 1);
    w.AddMaterialAreaPoint(2, 2);
    EXPECT_TRUE(w.SaveDefaultMaterialArea());
    EXPECT_TRUE(std::filesystem::exists(file));
    w.ClearMaterialArea();
    EXPECT_TRUE(w.LoadDefaultMaterialArea());
    EXPECT_EQ(w.Aids().material.Count(), 2);
    w.ClearMaterialArea();
    w.close();
    EXPECT_FALSE(std::filesystem::exists(file)) << "closing with an empty area deletes \"Default.MA\"";
}

// The filled area turns with the board: in every screen orientation the
// canvas pixel where a board point inside the area shows is filled, and one
// outside it is not.
TEST_F(BoardAidsWindow, MaterialAreaTurnsWithTheBoardInEveryOrientation) {
    const QRgb fill = QColorFromColorWord(static_cast<ColorWord>(ProgramMainSettings().materialAreaColor)).rgb();
    // The desk's frame draws its central line through the probes.
    w.HideSelectionFrame();
    for (int rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(rotation);
        w.SetRotation(rotation);
        QTest::qWait(20);
        w.ZoomToFit();
        // A narrow area left of the canvas's centre, so that a wrong turn
        // puts it elsewhere.
        int cx = w.CanvasForm()->width() / 2, cy = w.CanvasForm()->height() / 2;
        RotateViewPoint(w.View(), cx, cy);
        double bx = 0, by = 0;
        ViewToBoard(w.View(), cx, cy, bx, by);
        w.ClearMaterialArea();
        ASSERT_TRUE(w.AddMaterialAreaPoint(bx - 1.2, by - 0.2));
        ASSERT_TRUE(w.AddMaterialAreaPoint(bx - 0.4, by + 0.2));
        w.RepaintAll();
        auto shownAt = [&](double x, double y) {
            int px = 0, py = 0;
            BoardToView(w.View(), x, y, px, py);
            ViewToCanvasPoint(w.View(), px, py);
            return w.FrameBuffer().pixel(px, py);
        };
        EXPECT_EQ(shownAt(bx - 0.8, by), fill);
        EXPECT_NE(shownAt(bx + 0.8, by), fill);
        EXPECT_NE(shownAt(bx - 0.8, by + 0.6), fill);
    }
    w.ClearMaterialArea();
}

TEST_F(BoardAidsWindow, FiducialModeHintSideChangeAndMachiningWindow) {
    // Fiducial mode on and off from 0x12010 leaves 0x12000.
    w.FiducialRegistrationMode1Click();
    EXPECT_TRUE(w.Aids().fiducial.mode);
    EXPECT_EQ(w.DrawMode(), 0x12010u);
    w.FiducialRegistrationMode1Click();
    EXPECT_FALSE(w.Aids().fiducial.mode);
    EXPECT_EQ(w.DrawMode(), 0x12000u);

    // The hint shows only away from the first point (CNC mode needed: the
    // hint stays hidden outside it).
    w.FiducialRegistrationMode1Click();
    w.TakeFirstFiducialPoint(0, 0.00005);
    w.Showpossiblefiducialpoint2positions1Click();  // at the first point itself: nothing
    EXPECT_FALSE(w.Aids().fiducial.hintValid);
    EXPECT_FALSE(w.Aids().fiducialHint.shown);
    w.TakeFirstFiducialPoint(2, 2);
    EXPECT_TRUE(w.IsProgramSelectable(0x1));
    w.Showpossiblefiducialpoint2positions1Click();  // the popup point is (0, 0) here
    EXPECT_TRUE(w.Aids().fiducial.hintValid);
    // A bottom-side program after a top-side one resets the step.
    EXPECT_TRUE(w.IsProgramSelectable(0x2));
    EXPECT_EQ(w.Aids().fiducial.step, 0);
    EXPECT_FALSE(w.IsProgramSelectable(0x40000000));
    bool mirror = false;
    w.GetFiducialMirror(&mirror);
    EXPECT_TRUE(mirror);
    w.LeaveFiducialMode(true);
    EXPECT_FALSE(w.Aids().fiducial.mode);

    // Clearing without a window changes nothing and reads no program.
    const int refreshes = w.CncProgramRefreshes();
    w.ClearMachiningWindowCNCClick();
    EXPECT_EQ(w.CncProgramRefreshes(), refreshes);
    EXPECT_FALSE(w.Aids().window.defined);
}

// The mouse draws the window: the popup point is the first corner, a move
// the live second corner, a click ends it; the programs keep to it until
// it is cleared.
TEST_F(BoardAidsWindow, MouseSetsTheMachiningWindowAndTheProgramsKeepToIt) {
    w.ZoomToFit();
    w.RepaintAll();
    int ax = 0, ay = 0, bx = 0, by = 0;
    BoardToView(w.View(), 3, 2, ax, ay);
    BoardToView(w.View(), 1, 0.5, bx, by);
    w.FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, ax, ay);  // the popup point
    w.SelectMachiningWindowCNCClick();
    ASSERT_TRUE(w.Aids().window.selecting);
    w.FormPaintMouseMove(Qt::NoModifier, bx, by);
    EXPECT_TRUE(w.Aids().machiningFrame.shown) << "the live corner draws the frame";
    EXPECT_FALSE(WriterGlobals.Window.enabled);
    w.FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, bx, by);
    w.FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, bx, by);
    const MachiningWindowState& window = w.Aids().window;
    EXPECT_FALSE(window.selecting);
    ASSERT_TRUE(window.defined);
    // Ordered corners, within a pixel of the points clicked.
    const double pixel = 1.5 / w.View().dotsPerInch * w.View().scale;
    EXPECT_NEAR(window.x0, 1, pixel);
    EXPECT_NEAR(window.y0, 0.5, pixel);
    EXPECT_NEAR(window.x1, 3, pixel);
    EXPECT_NEAR(window.y1, 2, pixel);
    EXPECT_TRUE(WriterGlobals.Window.enabled);
    EXPECT_EQ(WriterGlobals.Window.x0, window.x0);
    EXPECT_EQ(WriterGlobals.Window.y1, window.y1);

    w.ClearMachiningWindowCNCClick();
    EXPECT_FALSE(w.Aids().window.defined);
    EXPECT_FALSE(w.Aids().machiningFrame.shown);
    EXPECT_FALSE(WriterGlobals.Window.enabled);

    // A click on the first corner itself sets no window.
    w.SelectMachiningWindowCNCClick();
    w.FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, ax, ay);
    w.FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, ax, ay);
    EXPECT_FALSE(w.Aids().window.selecting);
    EXPECT_FALSE(w.Aids().window.defined);
    EXPECT_FALSE(w.Aids().machiningFrame.shown);
}

TEST_F(BoardAidsWindow, XorAidsDrawnTwiceLeaveTheFrameBuffer) {
    w.ZoomToFit();
    w.RepaintAll();
    const QImage before = w.FrameBuffer().copy();
    // The machining window frame.
    w.SelectMachiningWindowCNCClick();
    w.SetMachiningWindowCorner(2, 1.5, true);
    EXPECT_TRUE(w.Aids().window.defined);
    EXPECT_TRUE(w.Aids().machiningFrame.shown);
    EXPECT_NE(w.FrameBuffer(), before);
    w.ToggleMachiningWindowFrame();
    EXPECT_EQ(w.FrameBuffer(), before);
    // The fiducial hint and the material outline, forced on with their
    // toggles (each needs CNC mode to show by itself).
    w.FiducialRegistrationMode1Click();
    w.RepaintAll();
    const QImage fiducialView = w.FrameBuffer().copy();
    w.TakeFirstFiducialPoint(1, 1);
    w.Showpossiblefiducialpoint2positions1Click();
    w.ToggleFiducialHint();
    EXPECT_NE(w.FrameBuffer(), fiducialView);
    w.ToggleFiducialHint();
    EXPECT_EQ(w.FrameBuffer(), fiducialView);
    // A paint with a shown frame keeps it shown and whole.
    w.ToggleMachiningWindowFrame();
    w.RepaintAll();
    w.ToggleMachiningWindowFrame();
    EXPECT_EQ(w.FrameBuffer(), fiducialView);
}

}  // namespace
