// The spindle warm-up against the simulated controller on a virtual clock:
// what reaches the spindle, every way the dialog closes, the speed list and
// the settings it keeps.
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include "app/dialogs/TFormWarmUp.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "tests/dialogs/MachineDialogFixture.h"

namespace {

// Runs TFormWarmUp on a virtual clock: SleepMs() moves the time on and an explicit Timer1Timer()
// call makes the form act on it. What the form does is read at two levels, the calls that reached
// the back end and the spindle state kept by the layer. With `true` as its second argument the
// form has the spindle running once it is shown; with `false` it waits for the Start button.
// Warm-up values are set before the form is built, and entries typed into it are checked after it
// closes.
class WarmUpDialog : public MachineDialogTest {
protected:
    QComboBox* Combo(QWidget* form, const char* name) { return form->findChild<QComboBox*>(name); }
    QString TimeLeft(QWidget* form) { return form->findChild<QLabel*>("LabelTimeLeft")->text(); }
    // A reference into the program settings: what a test writes here is what the next form reads,
    // and what a closing form stores can be read back here.
    MachineKinematics& K() { return ProgramMainSettings().kinematics; }
};

TEST_F(WarmUpDialog, ASpeedChangeSendsOnlyTheSpeedAndStartSwitchesTheSpindleOn) {
    TFormWarmUp form(nullptr, false);
    form.show();
    // Drops what opening the form sent, so that the count below belongs to the speed change alone.
    backEnd.ClearCalls();
    Combo(&form, "ComboBoxRPM")->setCurrentText("13000");
    EXPECT_EQ(backEnd.PwmCalls(), 1);
    EXPECT_FALSE(backEnd.SpindleSwitchedOn());
    EXPECT_FALSE(layer.SpindleOn());
    // The layer keeps revolutions per second: 13000 per minute is about 216.67.
    EXPECT_DOUBLE_EQ(layer.SpindleSpeed(), 13000.0 / 60);

    form.findChild<QToolButton*>("TntSpeedButtonStart")->click();
    EXPECT_TRUE(backEnd.SpindleSwitchedOn());
    EXPECT_TRUE(layer.SpindleOn());
    EXPECT_EQ(TimeLeft(&form), "120 s");
    clock.SleepMs(30000);
    form.Timer1Timer();
    EXPECT_EQ(TimeLeft(&form), "90 s");
}

TEST_F(WarmUpDialog, TheTimerCancelAndTheCloseBoxEachSwitchTheSpindleOff) {
    for (const char* way : {"timer", "cancel", "close box"}) {
        // Set anew on each pass, because the settings outlive the form of the pass before.
        K().warmUpSec = 30;
        TFormWarmUp form(nullptr, true);
        form.show();
        ASSERT_TRUE(layer.SpindleOn()) << way;
        if (way == std::string("timer")) {
            clock.SleepMs(29000);
            form.Timer1Timer();
            EXPECT_TRUE(form.isVisible()) << "1 s is left";
            // 29,000 + 1,100 = 30,100 ms, just past the 30 s. The label must stop at 0 and not go
            // negative.
            clock.SleepMs(1100);
            form.Timer1Timer();
            EXPECT_EQ(TimeLeft(&form), "0 s");
        } else if (way == std::string("cancel")) {
            form.findChild<QToolButton*>("TntSpeedButton1")->click();
        } else {
            form.close();
        }
        EXPECT_FALSE(form.isVisible()) << way;
        EXPECT_FALSE(layer.SpindleOn()) << way;
    }
}

TEST_F(WarmUpDialog, TheSpeedListAndAStoredSpeedFollowTheMachinesRange) {
    // Above the machine's top speed of 30000, so opening the form must already correct the stored
    // value.
    K().warmUpRpm = 50000;
    {
        TFormWarmUp form(nullptr, false);
        QComboBox* rpm = Combo(&form, "ComboBoxRPM");
        QStringList items;
        for (int i = 0; i < rpm->count(); ++i) items << rpm->itemText(i);
        // Steps of 5000 from the lowest speed, with the top speed added as the last entry: 28000 +
        // 5000 would pass 30000, so 30000 itself follows 28000.
        EXPECT_EQ(items, QStringList({"8000", "13000", "18000", "23000", "28000", "30000"}));
        EXPECT_EQ(K().warmUpRpm, 30000);
        EXPECT_EQ(rpm->currentText(), "30000");
        rpm->setCurrentText("1000");
        form.show();
        form.close();
    }
    EXPECT_EQ(K().warmUpRpm, 8000) << "pulled into range when it closes";
}

TEST_F(WarmUpDialog, TheReminderIntervalKeepsNoneAsZeroAndAtMostOneDay) {
    struct Case {
        const char* text;
        int ms;
    } cases[] = {{"none", 0}, {"30 min", 30 * 60000}, {"2000 min", 1440 * 60000}, {"-5", 0}};
    // The upper bound is 1440 minutes, or 86,400,000 ms, so "2000 min" is cut to that. A negative
    // entry counts as none.
    for (const Case& c : cases) {
        // 99 is not an expected result in this table, so a match proves that the closing form
        // stored the value.
        K().warmUpToDemoMs = 99;
        TFormWarmUp form(nullptr, false);
        Combo(&form, "ComboBoxOffTime")->setCurrentText(c.text);
        form.show();
        form.close();
        EXPECT_EQ(K().warmUpToDemoMs, c.ms) << c.text;
    }
    // The other direction: 900,000 stored milliseconds are shown as minutes.
    K().warmUpToDemoMs = 15 * 60000;
    TFormWarmUp form(nullptr, false);
    EXPECT_EQ(Combo(&form, "ComboBoxOffTime")->currentText(), "15 min");
}

// Start still switches the spindle on with such an entry. The rule is that it must not run on
// without an end: the first tick closes the form and switches it off.
TEST_F(WarmUpDialog, ADurationThatIsNoNumberClosesAtTheFirstTick) {
    TFormWarmUp form(nullptr, false);
    form.show();
    Combo(&form, "ComboBoxSEC")->setCurrentText("soon");
    form.findChild<QToolButton*>("TntSpeedButtonStart")->click();
    clock.SleepMs(1000);
    form.Timer1Timer();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(layer.SpindleOn());
}

TEST_F(WarmUpDialog, TheOffTimeShowsHowLongTheSpindleHasBeenOff) {
    {
        TFormWarmUp form(nullptr, false);
        EXPECT_EQ(form.findChild<QLabel*>("LabelSpindleOnTime")->text(), "never started");
    }
    clock.SleepMs(1000);
    layer.CNCMachineSetSpindlePwm(100, 300);
    layer.CNCMachineSpindle(true);
    layer.CNCMachineSpindle(false);
    // The clock stood still between on and off, so the off time is exactly these 65,000 ms: one
    // minute and five seconds, shown as "0h01:05".
    clock.SleepMs(65000);
    TFormWarmUp form(nullptr, false);
    EXPECT_EQ(form.findChild<QLabel*>("LabelSpindleOnTime")->text(), "0h01:05");
}

TEST_F(WarmUpDialog, OpensOnlyWithAnActiveLinkAndIsKnownWhileOpen) {
    // ShowWarmUpDialog() returns only after the dialog has closed. The zero timer is therefore
    // queued first and fires inside the dialog's own event loop, where it can see the open form
    // and close it.
    QTimer::singleShot(0, [] {
        QWidget* form = OpenWarmUpForm();
        ASSERT_NE(form, nullptr);
        form->close();
    });
    EXPECT_TRUE(ShowWarmUpDialog(nullptr, false));
    EXPECT_EQ(OpenWarmUpForm(), nullptr);
    backEnd.failStatus = true;
    // The failure takes effect with a status read: this call meets it and the layer drops the
    // link.
    layer.CNCMachineReadStatus();
    ASSERT_FALSE(layer.LinkActive());
    EXPECT_FALSE(ShowWarmUpDialog(nullptr, false));
}

}  // namespace
