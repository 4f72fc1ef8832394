// The insert-hole and through-hole pad dialogs offscreen: the diameter
// texts and readings in mils and millimetres, the lists offered, the limits
// that enable OK (both entries for the pad dialog), the pad never below the
// hole, and "Select Tool" taking only a tool within the hole limits.

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "app/core/StandardToolDiameters.h"
#include "app/dialogs/HoleDiameterEntry.h"
#include "app/dialogs/TFormInsertHole.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// The tests cover the rules from the inside out: first the free functions that read, format and
// limit a diameter, then the lists built from them, then the dialogs. Diameters are kept in
// inches, while the entries and limits work in mils, so the expected values differ by a factor of
// 1000. Entries are set as text and OK is clicked as a user would, and the result is read from the
// dialog's fields or from the references given to the modal functions.
class InsertHoleDialogs : public DialogTest {
public:
    // A test's picker captures that test's local variables by reference, so it must not stay
    // installed after the test.
    ~InsertHoleDialogs() override { SetHoleToolPicker({}); }
};

TEST_F(InsertHoleDialogs, TextsReadingsAndLimits) {
    // Each row gives the text, the unit setting, the expected reading in mils, and whether that
    // reading passes as a hole and as a pad. Holes end at 250 mil and pads at 2500 mil, both
    // inclusive, so 250.1 fails as a hole but passes as a pad.
    struct Case {
        const char* text;
        bool mm;
        double mils;
        bool hole, pad;
    } cases[] = {
        {"250", false, 250, true, true},
        {"250.1 mil", false, 250.1, false, true},
        {"1.0 mm", true, 1.0 * 0.03937007874015748 * 1000, true, true},
        {"2500", false, 2500, false, true},
        {"2500.1", false, 2500.1, false, false},
        {"2.9", false, 2.9, false, false},  // below the smallest tool (2.95 mil)
        {"abc", false, 0, false, false},
    };
    for (const Case& c : cases) {
        // Text that is not a number reads as 0, which lies below the smallest tool and so fails
        // both limits without a separate error result.
        const double mils = ReadDiameterMils(c.text, c.mm);
        EXPECT_NEAR(mils, c.mils, 1e-9) << c.text;
        EXPECT_EQ(HoleMilsWithinLimits(mils, 2.95), c.hole) << c.text;
        EXPECT_EQ(PadMilsWithinLimits(mils, 2.95), c.pad) << c.text;
    }
    EXPECT_EQ(FormatHoleDiameter(0.0394, false), "39.40 mil");
    // 0.0394 in is 1.00076 mm, shown as 1.0008 with four decimals; 0.03937 in is 0.999998 mm and
    // rounds to 1.0000.
    EXPECT_EQ(FormatHoleDiameter(0.0394, true), "1.0008 mm");
    EXPECT_EQ(FormatHoleDiameter(0.03937, true), "1.0000 mm");
}

TEST_F(InsertHoleDialogs, ListsOfferedDiametersAndTheTwentyEightPads) {
    for (bool mm : {false, true}) {
        const std::vector<double> holes = ListedHoleDiameters(mm);
        ASSERT_FALSE(holes.empty());
        for (double d : holes) EXPECT_GE(d, 0.008) << mm;
        // Proves that the 0.008 in lower bound really filters something, since the loop above
        // would also pass on an unfiltered list.
        EXPECT_GT(StandardDiameters(mm).size(), holes.size()) << "the smallest standard sizes are left out";
    }
    const std::vector<double> pads = PadDiameterChoices();
    ASSERT_EQ(pads.size(), 28u);
    // The steps are 5 mil up to 50, 10 mil up to 100, then 25 mil up to 500: 7 + 5 + 16 = 28
    // entries.
    const double expected[] = {0.020, 0.025, 0.030, 0.035, 0.040, 0.045, 0.050, 0.060, 0.070, 0.080,
                               0.090, 0.100, 0.125, 0.150, 0.175, 0.200, 0.225, 0.250, 0.275, 0.300,
                               0.325, 0.350, 0.375, 0.400, 0.425, 0.450, 0.475, 0.500};
    for (size_t i = 0; i < pads.size(); ++i) EXPECT_NEAR(pads[i], expected[i], 1e-9) << i;

    TFormInsertThroughHole dialog(nullptr, 0.04, 0.06);
    EXPECT_EQ(dialog.ComboBoxPadDiameter->count(), 28);
    EXPECT_EQ(dialog.ComboBoxPadDiameter->itemText(0), "20.00 mil");
    EXPECT_EQ(dialog.ComboBoxDiameter->currentText(), "40.00 mil");
    EXPECT_EQ(dialog.ComboBoxPadDiameter->currentText(), "60.00 mil");
}

TEST_F(InsertHoleDialogs, HoleDialogTakesOnlyEntriesWithinTheLimits) {
    // The last field is the diameter left in the dialog after the click. For a refused entry it is
    // the 0.0394 the dialog was opened with.
    struct Case {
        int unitsMm;
        const char* text;
        bool enabled;
        double result;
    } cases[] = {
        {0, "250", true, 0.25},
        {0, "250.1", false, 0.0394},
        {1, "1.0", true, 0.03937007874015748},
        {0, "", false, 0.0394},
    };
    for (const Case& c : cases) {
        // Set before the dialog is built: with unitsMm at 1 the bare text "1.0" is read as a
        // millimetre, 1 / 25.4 = 0.03937 in.
        ProgramMainSettings().unitsMm = c.unitsMm;
        TFormInsertHole dialog(nullptr, 0.0394);
        dialog.show();
        dialog.ComboBoxDiameter->setEditText(c.text);
        EXPECT_EQ(dialog.TntSpeedButtonOK->isEnabled(), c.enabled) << c.text;
        // Clicked for refused entries too: the disabled button must swallow the click and leave ok
        // false.
        dialog.TntSpeedButtonOK->click();
        EXPECT_EQ(dialog.ok, c.enabled) << c.text;
        EXPECT_NEAR(dialog.holeDiameter, c.result, 1e-12) << c.text;
    }
}

// OK needs both entries within their limits, whichever changed last.
TEST_F(InsertHoleDialogs, PadDialogNeedsBothEntriesAndKeepsThePadAtLeastTheHole) {
    TFormInsertThroughHole dialog(nullptr, 0.0394, 0.06);
    dialog.show();
    dialog.ComboBoxDiameter->setEditText("300");
    // The valid pad is typed after the bad hole, so a check of the changed entry alone would
    // wrongly enable OK.
    dialog.ComboBoxPadDiameter->setEditText("100");
    EXPECT_FALSE(dialog.TntSpeedButtonOK->isEnabled()) << "the hole is out of its limits";
    dialog.ComboBoxDiameter->setEditText("40");
    dialog.ComboBoxPadDiameter->setEditText("3000");
    EXPECT_FALSE(dialog.TntSpeedButtonOK->isEnabled()) << "the pad is out of its limits";
    // 30 mil is a valid pad by itself, although smaller than the 40 mil hole. OK stays enabled and
    // the pad is raised to 0.04 when confirmed.
    dialog.ComboBoxPadDiameter->setEditText("30");
    ASSERT_TRUE(dialog.TntSpeedButtonOK->isEnabled());
    dialog.TntSpeedButtonOK->click();
    ASSERT_TRUE(dialog.ok);
    EXPECT_NEAR(dialog.holeDiameter, 0.04, 1e-12);
    EXPECT_NEAR(dialog.padDiameter, 0.04, 1e-12) << "a pad below the hole becomes the hole";
}

TEST_F(InsertHoleDialogs, SelectToolTakesOnlyToolsThatFitAHole) {
    double offered = 0;
    double tool = 0.3;
    // The picker receives the current hole diameter by reference and overwrites it with its
    // choice. Since tool is captured by reference too, changing it below changes what the next
    // click picks.
    SetHoleToolPicker([&](QWidget*, double& d) {
        offered = d;
        d = tool;
        return true;
    });
    // The pad starts below the hole on purpose. The refused 300 mil tool must leave it at 30 mil,
    // and the accepted 50 mil tool must raise it.
    TFormInsertThroughHole dialog(nullptr, 0.0394, 0.03);
    dialog.TntSpeedButtonSelectTool->click();
    EXPECT_NEAR(offered, 0.0394, 1e-12);
    EXPECT_EQ(dialog.ComboBoxDiameter->currentText(), "39.40 mil") << "a 0.3 inch tool changes nothing";
    EXPECT_EQ(dialog.ComboBoxPadDiameter->currentText(), "30.00 mil");
    tool = 0.05;
    dialog.TntSpeedButtonSelectTool->click();
    EXPECT_EQ(dialog.ComboBoxDiameter->currentText(), "50.00 mil");
    EXPECT_EQ(dialog.ComboBoxPadDiameter->currentText(), "50.00 mil") << "the pad grows to the tool";

    // The picker is shared by both dialogs, so the plain hole dialog gets the same 0.05 in tool
    // without another setup.
    TFormInsertHole hole(nullptr, 0.0394);
    hole.TntSpeedButtonSelectTool->click();
    EXPECT_EQ(hole.ComboBoxDiameter->currentText(), "50.00 mil");
}

TEST_F(InsertHoleDialogs, ShownModallyTheConfirmedDiametersComeBack) {
    double hole = 0.0394, pad = 0.06;
    // Queued before the modal call, so it runs once the dialog's event loop has started; the
    // widgets are then found by object name.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->findChild<QComboBox*>("ComboBoxPadDiameter")->setEditText("75");
        d->findChild<QToolButton*>("TntSpeedButtonOK")->click();
    });
    ASSERT_TRUE(ShowInsertThroughHoleDialog(nullptr, hole, pad));
    EXPECT_NEAR(pad, 0.075, 1e-12);
    EXPECT_NEAR(hole, 0.0394, 1e-12);
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    // After a close without OK the caller's variable must be untouched, hence the exact comparison
    // below instead of a tolerance.
    double kept = 0.02;
    EXPECT_FALSE(ShowInsertHoleDialog(nullptr, kept));
    EXPECT_EQ(kept, 0.02);
}

}  // namespace
