// The machine message box: buttons and keys by style, the icon rule, the
// right panel, "Emergency Stop" against the simulated controller and the
// limit-switch confirmation.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "app/dialogs/TFormMsgBoxNC.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "tests/dialogs/MachineDialogFixture.h"

namespace {

// Exercises TFormMsgBoxNC in two ways. Most tests build the box directly, send keys or clicks and
// read Result(), while the emergency stop test goes through the blocking ShowMachineMessageBox and
// clicks from a queued timer. The fixture's flags, layer and simulated back end decide what the
// box offers, so each test sets them before building the box or calling its timer method. Buttons
// are found by object name.
QToolButton* Button(QWidget* box, const char* name) {
    return box->findChild<QToolButton*>(name);
}

using MachineMessageBox = MachineDialogTest;

TEST_F(MachineMessageBox, KeysAndTheCloseBoxGiveTheStylesResults) {
    struct Case {
        uint32_t style;
        int key;  // 0: the window's close box
        bool closes;
        int32_t result;
    } cases[] = {
        {4, Qt::Key_Escape, true, 7},
        {4, Qt::Key_Y, true, 6},
        {4, Qt::Key_N, true, 7},
        {4, Qt::Key_Return, true, 6},
        {4, Qt::Key_O, false, 2},
        {0, Qt::Key_Escape, true, 1},
        {0, Qt::Key_O, true, 1},
        {0, Qt::Key_Space, true, 1},
        {1, Qt::Key_Escape, true, 2},
        {1, Qt::Key_C, true, 2},
        {1, Qt::Key_O, true, 1},
        {3, Qt::Key_Escape, true, 2},
        {3, Qt::Key_C, true, 2},
        {3, Qt::Key_N, true, 7},
        {15, Qt::Key_Escape, true, 7},
        {15, Qt::Key_Enter, true, 1},
        {5, Qt::Key_Escape, true, 2},
        {5, Qt::Key_Return, false, 2},
        {4, 0, true, 2},
        {0, 0, true, 2},
    };
    for (const Case& c : cases) {
        TFormMsgBoxNC box(nullptr, u"Delete?", u"Mivra", 0, c.style);
        box.show();
        // Key 0 stands for closing the window, which gives 2 even for style 0, where Escape gives
        // 1.
        if (c.key)
            QTest::keyClick(&box, Qt::Key(c.key));
        else
            box.close();
        EXPECT_EQ(!box.isVisible(), c.closes) << "style " << c.style << " key " << c.key;
        // A key that the style does not take leaves the box open with 2 as its result, as O does
        // under style 4.
        EXPECT_EQ(box.Result(), c.result) << "style " << c.style << " key " << c.key;
    }
}

TEST_F(MachineMessageBox, ButtonsIconAndTheSkipButtonFollowTheStyle) {
    {
        TFormMsgBoxNC box(nullptr, u"Error", u"Mivra", 0, 1 | 16);
        EXPECT_FALSE(Button(&box, "TntSpeedButton1")->isHidden());
        EXPECT_EQ(Button(&box, "TntSpeedButton2")->text(), "Cancel");
        EXPECT_TRUE(Button(&box, "TntSpeedButton3")->isHidden());
        EXPECT_FALSE(box.findChild<QLabel*>("ImageIcon")->isHidden()) << "16: the error icon";
    }
    // Set before the box is built, because the caption is checked straight after construction.
    MachineDialogs().toolChangeSpindleRpm = 12000;
    {
        TFormMsgBoxNC box(nullptr, u"Change Tool!", u"Mivra", 0, 15 | 16 | kMsgBoxSkipRpm);
        // Carries the same 16 that showed the icon above, so the missing icon is due to the skip
        // flag.
        QToolButton* skip = Button(&box, "TntSpeedButton4");
        EXPECT_FALSE(skip->isHidden());
        EXPECT_EQ(skip->text(), "Skip (12000RPM)");
        EXPECT_EQ(Button(&box, "TntSpeedButton2")->text(), "Skip");
        EXPECT_TRUE(box.findChild<QLabel*>("ImageIcon")->isHidden()) << "bit 12 leaves no icon";
        box.show();
        skip->click();
        // The skip button's result is the flag value itself, not one of the small button codes.
        EXPECT_EQ(box.Result(), kMsgBoxSkipRpm);
    }
    // A speed that is not a number must still give a readable caption, with 0 in its place.
    MachineDialogs().toolChangeSpindleRpm = std::nan("");
    TFormMsgBoxNC box(nullptr, u"Change Tool!", u"Mivra", 0, kMsgBoxSkipRpm);
    EXPECT_EQ(Button(&box, "TntSpeedButton4")->text(), "Skip (0RPM)");
}

TEST_F(MachineMessageBox, TheRightPanelShowsOnlyInCncModeWithoutALatchedStop) {
    const auto shown = [](int* width) {
        TFormMsgBoxNC box(nullptr, u"Stop the machine?", u"Mivra", 0, 4);
        *width = box.width();
        // The box is never shown here, so isVisible() would be false in each case; isVisibleTo()
        // tells whether the panel would appear with it.
        return box.findChild<QWidget*>("TntPanelR")->isVisibleTo(&box);
    };
    int outside = 0, inside = 0, latched = 0;
    EXPECT_FALSE(shown(&outside));
    flags.cncMode = true;
    EXPECT_TRUE(shown(&inside));
    EXPECT_GT(inside, outside);
    // CNC mode stays on, so the latched stop alone takes the panel away and brings the width back.
    layer.DoEmStop(true);
    EXPECT_FALSE(shown(&latched));
    EXPECT_EQ(latched, outside);
}

TEST_F(MachineMessageBox, EmergencyStopLatchesTheStopAndReturnsItsCode) {
    flags.cncMode = true;
    // Runs once the call below has entered its loop, when the box can be found and clicked.
    QTimer::singleShot(0, [] {
        QWidget* box = OpenMachineMessageBox();
        ASSERT_NE(box, nullptr);
        Button(box, "TntSpeedButtonEmStop")->click();
    });
    EXPECT_EQ(ShowMachineMessageBox(nullptr, u"Shut down?", u"Mivra", 0, 0, 4), kMsgBoxEmergencyStop);
    EXPECT_TRUE(layer.CNCMachineIsEmStop());
    EXPECT_TRUE(flags.emergencyStop);
    EXPECT_EQ(OpenMachineMessageBox(), nullptr);
    EXPECT_EQ(TFormMsgBoxNC::OpenCount(), 0);
}

TEST_F(MachineMessageBox, TheLimitConfirmationWaitsForTheSwitchToToggleAndClear) {
    // The flags in the fourth argument ask for the confirmation; the other tests pass 0 there.
    TFormMsgBoxNC box(nullptr, u"Touch the limit switch", u"Mivra", 1 | 256, 0);
    QToolButton* ok = Button(&box, "TntSpeedButton1");
    EXPECT_FALSE(ok->isEnabled());
    box.show();
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_TRUE(box.isVisible()) << "a disabled OK does not take Enter";
    box.Timer1Timer();
    EXPECT_FALSE(ok->isEnabled()) << "no change yet";
    backEnd.inputs = 15;  // a switch pressed
    // The layer has to read the back end's inputs first, or the timer call would still see the old
    // state.
    layer.CNCMachineReadInputs();
    box.Timer1Timer();
    EXPECT_FALSE(ok->isEnabled()) << "changed, but still pressed";
    backEnd.inputs = 16;
    layer.CNCMachineReadInputs();
    box.Timer1Timer();
    EXPECT_TRUE(ok->isEnabled());
    // The stop must also take back an OK that was already enabled.
    layer.DoEmStop(true);
    box.Timer1Timer();
    EXPECT_FALSE(ok->isEnabled()) << "not in the emergency stop";
}

}  // namespace
