// Move To over the main window with two selected items, the port warning
// and the drive axis frame.
#include "app/importers/DrillLayerSource.h"  // before Qt: its records name a field "slots"
// clang-format off
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
// clang-format on

#include "app/core/ProgramClosing.h"
#include "app/dialogs/TFormMachinePortMsg.h"
#include "app/dialogs/TFormMoveToCoord.h"
#include "app/dialogs/TFrameAxomot.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/dialogs/MachineDialogFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Covers the Move To dialog on a real main window, the port warning and the axis frame. The
// MoveToDialog fixture puts one selected drill item into the global object table, and its helpers
// type a target, press the button and read the selection's reference point back from the window.
// Positions are kept in inches whatever unit the fields use, and a move that takes effect adds one
// step to the undo journal. The table, the journal and the dialog runners are shared state, so the
// destructor resets them.
class MoveToDialog : public DialogTest {
protected:
    MoveToDialog() {
        SetProgramClosing(false);
        ResetUndoJournalForTesting();
        window = std::make_unique<TFormCNC>();
        // A drill item: its extent follows its placement once the view
        // is updated, as after every move.
        std::string error;
        std::unique_ptr<LayerSource> source =
            OpenDrillLayerSource(mivra::test::TestDataPath("excellon/board-in-decimal.drl").string(), 0, &error);
        EXPECT_TRUE(source) << error;
        auto item = std::make_unique<CNCObj>();
        EXPECT_TRUE(item->ImportDrill(std::move(source), false, 0, 0));
        item->selected = 1;
        EXPECT_TRUE(AddObjectToTable(item.get()));
        // The table keeps the raw pointer, so the unique_ptr must let go; otherwise the item would
        // be destroyed at the end of the constructor while still listed.
        item.release();
        window->resize(1000, 800);
        window->show();
        QCoreApplication::processEvents();
    }
    ~MoveToDialog() override {
        // Empties the table while the window still exists; the window goes next.
        FreeObjectTable();
        window.reset();
        ResetUndoJournalForTesting();
        // Drops a runner whose lambda refers to locals of a finished test.
        SetMachineDialogRunners({});
    }

    // Types the target into a dialog opened at the reference point and
    // presses "Move".
    void MoveTo(const QString& x, const QString& y) {
        double fromX = 0, fromY = 0;
        ASSERT_TRUE(window->SelectionReferencePoint(fromX, fromY));
        // The dialog is never run modally; clicking its button directly is enough to carry out the
        // move.
        TFormMoveToCoord dialog(window.get(), fromX, fromY);
        dialog.findChild<QLineEdit*>("EditToX")->setText(x);
        dialog.findChild<QLineEdit*>("EditToY")->setText(y);
        dialog.findChild<QToolButton*>("TntSpeedButton1")->click();
        // The board repaints, and the items take their new places.
        QCoreApplication::processEvents();
    }
    void Reference(double& x, double& y) { ASSERT_TRUE(window->SelectionReferencePoint(x, y)); }

    std::unique_ptr<TFormCNC> window;
};

TEST_F(MoveToDialog, TheReferencePointLandsOnTheTypedPointInOneUndoStep) {
    double x = 0, y = 0;
    MoveTo("1.2345", "0.5");
    Reference(x, y);
    EXPECT_NEAR(x, 1.2345, 1e-4);
    EXPECT_NEAR(y, 0.5, 1e-4);
    EXPECT_EQ(UndoStepCount(), 1);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kMove);

    // The fields now take millimetres while the reference point stays in inches: 50.8 / 25.4 = 2.0
    // and 25.4 / 25.4 = 1.0.
    ProgramMainSettings().unitsMm = 1;
    MoveTo("50.8", "25.4");
    Reference(x, y);
    EXPECT_NEAR(x, 2.0, 1e-4);
    EXPECT_NEAR(y, 1.0, 1e-4);
    EXPECT_EQ(UndoStepCount(), 2);
}

TEST_F(MoveToDialog, TheSamePointAFarTargetOrAFieldThatIsNoNumberMoveNothing) {
    double x0 = 0, y0 = 0, x = 0, y = 0;
    Reference(x0, y0);
    // One inch more than the desk width away from the start, so the target is out of reach
    // wherever the item lies.
    const double far = x0 + ProgramMainSettings().deskWidthIn + 1;
    // The first pair is the present point rounded to four decimals. It can differ from the true
    // one by up to 0.00005 and must still count as no move.
    for (const auto& [tx, ty] :
         std::vector<std::pair<QString, QString>>{{QString::number(x0, 'f', 4), QString::number(y0, 'f', 4)},
                                                  {QString::number(far, 'f', 4), "0"},
                                                  {"abc", "1"},
                                                  {"1", ""},
                                                  {"1.5x", "1"}}) {
        MoveTo(tx, ty);
        Reference(x, y);
        EXPECT_NEAR(x, x0, 1e-9) << tx.toStdString() << ", " << ty.toStdString();
        EXPECT_NEAR(y, y0, 1e-9) << tx.toStdString() << ", " << ty.toStdString();
    }
    // A refused move must leave no empty undo step behind.
    EXPECT_EQ(UndoStepCount(), 0);
}

TEST_F(MoveToDialog, TheMenuPassesTheReferencePointAndTheFieldsShowIt) {
    double passedX = -1, passedY = -1;
    MachineDialogRunners runners;
    // Takes the dialog's place, so the menu handler returns at once and the point it hands over
    // can be recorded.
    runners.moveTo = [&](QWidget*, double x, double y) {
        passedX = x;
        passedY = y;
        return true;
    };
    SetMachineDialogRunners(runners);
    window->MoveTo1Click();
    double x = 0, y = 0;
    Reference(x, y);
    EXPECT_DOUBLE_EQ(passedX, x);
    EXPECT_DOUBLE_EQ(passedY, y);

    TFormMoveToCoord inches(nullptr, 1.23456, -0.5);
    // Four decimals are shown, so 1.23456 becomes 1.2346. The target fields start at the same
    // point as the fixed "from" fields.
    EXPECT_EQ(inches.findChild<QLineEdit*>("EditFromX")->text(), "1.2346");
    EXPECT_EQ(inches.findChild<QLineEdit*>("EditToY")->text(), "-0.5000");
    EXPECT_FALSE(inches.findChild<QLineEdit*>("EditFromX")->isEnabled());
    ProgramMainSettings().unitsMm = 1;
    TFormMoveToCoord mm(nullptr, 1, 0.5);
    EXPECT_EQ(mm.findChild<QLineEdit*>("EditFromX")->text(), "25.4000");
    EXPECT_EQ(mm.findChild<QLineEdit*>("EditToY")->text(), "12.7000");
}

using PortMessage = MachineDialogTest;

TEST_F(PortMessage, NamesThePortReturnsZeroAndAutoDetectDoesNothing) {
    MachineLayerSettings settings = layer.Settings();
    settings.comPort = 7;
    layer.SetSettings(settings);
    QTimer::singleShot(0, [] {
        TFormMachinePortMsg* form = TFormMachinePortMsg::Open();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->findChild<QLabel*>("TntLabel1")->text().endsWith(" not found on COM7!"));
        EXPECT_EQ(form->windowTitle(), "Mivra -> Error !");
        form->findChild<QToolButton*>("TntSpeedButtonAutoDetect")->click();
        EXPECT_TRUE(form->isVisible());
        form->findChild<QToolButton*>("TntSpeedButtonOK")->click();
    });
    // Starts at 9 so that the 0 checked below proves the call wrote it.
    uint8_t result = 9;
    EXPECT_EQ(ShowMachinePortMessage(nullptr, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(TFormMachinePortMsg::Open(), nullptr);
}

TEST(AxisFrame, TheLetterSetsTheIndexAndTheLabel) {
    TFrameAxomot frame;
    struct Case {
        char letter;
        int index;
        const char* label;
    } cases[] = {{'y', 1, "y:"}, {'C', 5, "C:"}, {'q', 5, "q:"}, {'a', 3, "a:"}, {'X', 0, "X:"}};
    for (const Case& c : cases) {
        // One frame serves all cases, so their order matters: 'q' names no axis and keeps the
        // index 5 left by 'C', while the label takes the letter as given.
        frame.SetAxisName(c.letter);
        EXPECT_EQ(frame.AxisIndex(), c.index) << c.letter;
        EXPECT_EQ(frame.findChild<QLabel*>("LabelName1")->text(), c.label) << c.letter;
    }
}

}  // namespace
