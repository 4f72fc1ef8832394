// "Selected Holes": the diameter typed or chosen in either display unit, the
// rows of the selected sizes, and the ways the dialog accepts or declines.
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>

#include "app/dialogs/TFormHoleDiameter.h"
#include "app/writers/DrillHits.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

class HoleDiameterDialog : public DialogTest {
protected:
    static QComboBox* Box(QWidget& form) { return form.findChild<QComboBox*>("ComboBoxDiameter"); }
    static QToolButton* Apply(QWidget& form) { return form.findChild<QToolButton*>("TntSpeedButtonApply"); }
    static QListWidget* Rows(QWidget& form) { return form.findChild<QListWidget*>("ListBoxHoles"); }
    // Two rows of diameter in inches and number of holes; the first is the one a dialog opens on.
    const std::vector<HoleDiameterCount> sizes{{0.0315, 12}, {0.04, 3}};
};

TEST_F(HoleDiameterDialog, TypedDiametersReadInTheDisplayUnitWithThreeOrMoreAsThousandths) {
    struct Case {
        int unitsMm;
        const char* text;
        double inches;
        bool apply;
    } cases[] = {
        {0, "40", 0.040, true},
        {0, "0.04", 0.04, true},
        {1, "0.8", 0.8 / 25.4, true},
        {1, "100", 0.1 / 25.4, true},
        {0, "undef", 0, false},
        {0, "0.0315 (0.8mm)", 0.0315, true},
        {1, "0.800 mm (31.5)", 0.0315, true},
        {0, "-2", 0, false},
        {0, "0.0009", 0.0009, false},
        {0, "abc", 0, false},
        {0, "2.5", 2.5, true},
    };
    // From 3 upwards a number counts as thousandths: 40 is 0.040 inch and 100 in millimetres is
    // 0.1 mm, while 2.5 stays 2.5 inches. The row text "0.800 mm (31.5)" must give exactly 0.0315,
    // not 0.8 / 25.4 = 0.031496. A value of 0.0009 is read but is too small to apply.
    for (const Case& c : cases) {
        ProgramMainSettings().unitsMm = c.unitsMm;
        TFormHoleDiameter form(nullptr, sizes);
        Box(form)->setEditText(c.text);
        EXPECT_NEAR(form.NewDiameter(), c.inches, 1e-9) << c.text;
        EXPECT_EQ(Apply(form)->isEnabled(), c.apply) << c.text;
    }
}

TEST_F(HoleDiameterDialog, OpensOnTheFirstRowAndAnotherSizeRemovesTheHighlight) {
    TFormHoleDiameter form(nullptr, sizes);
    ASSERT_EQ(Rows(form)->count(), 2);
    EXPECT_TRUE(Rows(form)->item(0)->isSelected());
    EXPECT_DOUBLE_EQ(form.NewDiameter(), 0.0315);
    EXPECT_EQ(Box(form)->currentText().toStdString(), "0.0315 (0.800 mm)");
    EXPECT_TRUE(Apply(form)->isEnabled());

    Box(form)->setEditText("0.03155");  // within 0.0001 of the row: it stays
    EXPECT_TRUE(Rows(form)->item(0)->isSelected());
    // This is 0.0002 away from the row, beyond the tolerance, so the row no longer stands for the
    // typed size.
    Box(form)->setEditText("0.0317");
    EXPECT_FALSE(Rows(form)->item(0)->isSelected());

    Rows(form)->setCurrentRow(1);
    // The click handler is called directly after the row is chosen, and it carries the row's size
    // into the box.
    form.ListBoxHolesClick();
    EXPECT_DOUBLE_EQ(form.NewDiameter(), 0.04);
    EXPECT_EQ(HoleRowText(0.04, false), "0.0400\" (1.016 mm)");
    EXPECT_EQ(HoleRowText(0.0315, true), "0.800 mm (31.5)");
}

TEST_F(HoleDiameterDialog, HolesWhoseKeysRoundAlikeShareOneRow) {
    // To four decimals both are 0.0315, whereas 0.03144 below becomes 0.0314 and is a tool of its
    // own.
    EXPECT_EQ(DrillToolKey(0.03149), DrillToolKey(0.03151));
    EXPECT_NE(DrillToolKey(0.03144), DrillToolKey(0.03151));
}

TEST_F(HoleDiameterDialog, ApplyAcceptsWhileCancelAndTheCloseBoxDecline) {
    struct Case {
        const char* button;  // null: the close box
        bool accepted;
    } cases[] = {{"TntSpeedButtonApply", true}, {"TntSpeedButtonCancel", false}, {nullptr, false}};
    for (const Case& c : cases) {
        double diameter = -1;
        // Queued before the dialog opens, because the call below blocks until it closes; the timer
        // then fires inside the dialog's own event loop. The captured references stay valid for
        // the same reason.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(form);
            Box(*form)->setEditText("50");
            if (c.button)
                form->findChild<QToolButton*>(c.button)->click();
            else
                form->close();
        });
        EXPECT_EQ(ShowHoleDiameterDialog(nullptr, sizes, diameter), c.accepted) << (c.button ? c.button : "close");
        // The diameter is checked only after acceptance, where the typed 50 arrives as 0.05 inch.
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(diameter, 0.05);
        }
    }
}

}  // namespace
