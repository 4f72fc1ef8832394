// The rotate dialog over the main window with two selected items: turns,
// jogs, the step limit, millimetre display, one undo step per opening, and
// the jog buttons placed for every screen rotation.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <numbers>

#include "app/geometry/CanvasService.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormRotate.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/mainwindow/PrivateProgram.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180;

class RotateDialog : public ::testing::Test {
protected:
    RotateDialog() {
        SetProgramClosing(false);
        ResetUndoJournalForTesting();
        window = std::make_unique<TFormCNC>();
        for (int i = 0; i < 2; ++i) {
            items[i] = new CNCObj();
            items[i]->x = 1000 + 2000 * i;
            items[i]->y = 1000;
            items[i]->selected = 1;
            AddObjectToTable(items[i]);
        }
        RotateAngle = 90;
        RotateMoveStep = 0.5;
    }
    ~RotateDialog() override {
        FreeObjectTable();
        window.reset();
        ResetUndoJournalForTesting();
    }

    // A fresh opening of the dialog (freed by the test, never closed).
    std::unique_ptr<TFormRotate> Open() { return std::make_unique<TFormRotate>(window.get()); }
    static void Click(QToolButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    mivra::test::PrivateProgram program;
    std::unique_ptr<TFormCNC> window;
    CNCObj* items[2] = {};
};

TEST_F(RotateDialog, TurnsJogsAndRecordsOneUndoStep) {
    auto dialog = Open();
    EXPECT_EQ(dialog->EditAngle->text(), "90");
    EXPECT_EQ(dialog->EditMove->text(), "0.50000");
    EXPECT_EQ(dialog->TntSpeedButtonCCW->toolTip(), "CW");  // the left button turns clockwise

    dialog->EditAngle->setText("450");
    Click(dialog->TntSpeedButtonCCW);
    EXPECT_EQ(dialog->EditAngle->text(), "90");
    for (CNCObj* item : items) EXPECT_NEAR(item->angle, 90 * kDeg, 1e-12);
    const double xAfterTurn = items[0]->x;

    dialog->EditAngle->setText("-30");  // the sign of the typed value is dropped
    Click(dialog->TntSpeedButtonCCW);
    EXPECT_EQ(dialog->EditAngle->text(), "30");
    for (CNCObj* item : items) EXPECT_NEAR(item->angle, 120 * kDeg, 1e-12);
    EXPECT_NE(items[0]->x, xAfterTurn);  // turned about the selection's centre, not in place

    const double x0 = items[0]->x, x1 = items[1]->x;
    dialog->EditMove->setText("20");
    Click(dialog->TntSpeedButtonJogX_Plus);
    EXPECT_EQ(dialog->EditMove->text(), "15.00000");
    EXPECT_NEAR(items[0]->x - x0, 15000, 1e-9);
    EXPECT_NEAR(items[1]->x - x1, 15000, 1e-9);
    EXPECT_EQ(RotateMoveStep, 15);
    EXPECT_EQ(UndoStepCount(), 1);  // three clicks, one step
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kRotate);

    auto again = Open();  // a new opening records its own step
    EXPECT_EQ(again->EditAngle->text(), "30");
    Click(again->TntSpeedButtonCW);
    EXPECT_NEAR(items[0]->angle, 90 * kDeg, 1e-12);  // counter-clockwise by 30
    EXPECT_EQ(UndoStepCount(), 2);
}

TEST_F(RotateDialog, MillimetreStepsAndNothingSelected) {
    ProgramMainSettings().unitsMm = 1;
    auto dialog = Open();
    EXPECT_EQ(dialog->TntLabelUnits->text(), "Move [mm]:");
    dialog->EditMove->setText("1");
    const double y0 = items[0]->y;
    Click(dialog->TntSpeedButtonJogY_Minus);
    EXPECT_NEAR(items[0]->y - y0, 0.03937007874015748 * 1000, 1e-9);
    EXPECT_EQ(dialog->EditMove->text(), "1.0000");
    dialog->EditMove->setText("0");
    Click(dialog->TntSpeedButtonJogY_Minus);
    EXPECT_EQ(dialog->EditMove->text(), "0.0000");
    EXPECT_NEAR(items[0]->y - y0, 0.03937007874015748 * 1000, 1e-9);

    for (CNCObj* item : items) item->selected = 0;
    dialog->EditAngle->setText("45");
    Click(dialog->TntSpeedButtonCCW);
    EXPECT_EQ(dialog->EditAngle->text(), "45");  // kept as typed
    for (CNCObj* item : items) EXPECT_EQ(item->angle, 0);
    ProgramMainSettings().unitsMm = 0;
    EXPECT_EQ(Open()->TntLabelUnits->text(), "Move [inch]:");
}

// The button on top moves the items toward the top of the screen, and the
// button on the right toward its right, at every screen rotation.
TEST_F(RotateDialog, JogButtonsFollowTheScreenRotation) {
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE(turns);
        window->SetRotation(turns);
        ASSERT_EQ(ScreenRotation, turns);
        auto dialog = Open();
        QToolButton* jogs[] = {dialog->TntSpeedButtonJogX_Minus, dialog->TntSpeedButtonJogX_Plus,
                               dialog->TntSpeedButtonJogY_Minus, dialog->TntSpeedButtonJogY_Plus};
        QToolButton* top = jogs[0];
        QToolButton* right = jogs[0];
        for (QToolButton* jog : jogs) {
            if (jog->y() < top->y()) top = jog;
            if (jog->x() > right->x()) right = jog;
        }
        EXPECT_EQ(top->arrowType(), Qt::UpArrow);
        auto screenDelta = [&](QToolButton* button) {
            const double x = items[0]->x, y = items[0]->y;
            Click(button);
            const CanvasPoint from = ViewRotatePoint({0, 0});
            const CanvasPoint to = ViewRotatePoint({static_cast<int32_t>(std::lround(items[0]->x - x)),
                                                    static_cast<int32_t>(std::lround(items[0]->y - y))});
            return CanvasPoint{to.x - from.x, to.y - from.y};
        };
        EXPECT_EQ(screenDelta(top), (CanvasPoint{0, -500}));
        EXPECT_EQ(screenDelta(right), (CanvasPoint{500, 0}));
    }
    window->SetRotation(0);
}

}  // namespace
