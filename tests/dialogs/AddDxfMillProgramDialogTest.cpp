// "Add mill program": depths in either display unit, engraving, the valid
// range and the depth-and-side pairs the DXF import already has.
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QToolButton>

#include "app/dialogs/TFormAddDXFMillProgram.h"
#include "app/dialogs/TFormDXFImport.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// Finds the form's controls by object name, so renaming one in the form makes these lookups return
// null. The programs table starts empty, which leaves the range check alone to decide whether
// "Add" is enabled, unless a test fills it.
class AddDxfMillProgram : public DialogTest {
protected:
    static QComboBox* Depth(QWidget& form) { return form.findChild<QComboBox*>("ComboBoxZ"); }
    static QComboBox* Layer(QWidget& form) { return form.findChild<QComboBox*>("ComboBoxMillLayer"); }
    static QToolButton* Add(QWidget& form) { return form.findChild<QToolButton*>("TntSpeedButtonAdd"); }
    DxfProgramTable programs;
};

// Depths are held in inches whatever the display unit: "0.2540 mm" is 0.2540 / 25.4 = 0.01. One
// inch is still accepted, while 25.5 mm, about 1.004 inches, is not. Engraving is the value 32,
// outside the normal range, and only its exact spelling counts: "engraving" reads as 0.
TEST_F(AddDxfMillProgram, DepthsReadInTheDisplayUnitWithEngravingAs32) {
    struct Case {
        int unitsMm;
        const char* text;
        double inches;
        bool add;
    } cases[] = {
        {0, "Engraving", 32.0, true}, {1, "Engraving", 32.0, true},    {1, "0.2540 mm", 0.01, true},
        {0, "0.0100\"", 0.01, true},  {0, "1.5", 1.5, false},          {0, "0", 0, false},
        {1, "25.4", 1.0, true},       {1, "25.5", 25.5 / 25.4, false}, {0, "0.0001", 0.0001, true},
        {0, "engraving", 0, false},   {0, "-0.05", -0.05, false},
    };
    for (const Case& c : cases) {
        // Set before the form is built, so that the form starts in this unit.
        ProgramMainSettings().unitsMm = c.unitsMm;
        TFormAddDXFMillProgram form(nullptr, 0.02, 1, programs);
        Depth(form)->setEditText(c.text);
        // The depth is reported even when it is refused: "1.5" reads as 1.5 with "Add" disabled.
        EXPECT_NEAR(form.Depth(), c.inches, 1e-9) << c.text;
        EXPECT_EQ(Add(form)->isEnabled(), c.add) << c.text;
    }
}

TEST_F(AddDxfMillProgram, ListsTenDepthsAndOpensOnTheCurrentDepthAndSide) {
    ProgramMainSettings().unitsMm = 1;
    TFormAddDXFMillProgram metric(nullptr, 32.0, 2, programs);
    ASSERT_EQ(Depth(metric)->count(), 11);
    // Items 1 and 10 are 0.01 and 0.1 inch, shown here in millimetres.
    EXPECT_EQ(Depth(metric)->itemText(1).toStdString(), "0.2540 mm");
    EXPECT_EQ(Depth(metric)->itemText(10).toStdString(), "2.5400 mm");
    EXPECT_EQ(Depth(metric)->currentText().toStdString(), "Engraving");
    EXPECT_EQ(Layer(metric)->currentText().toStdString(), "Bottom Layer");
    ProgramMainSettings().unitsMm = 0;
    TFormAddDXFMillProgram inches(nullptr, 0.015, 1, programs);
    EXPECT_EQ(Depth(inches)->itemText(10).toStdString(), "0.1000\"");
    EXPECT_EQ(Depth(inches)->currentText().toStdString(), "0.0150\"");
    EXPECT_EQ(Layer(inches)->currentText().toStdString(), "Top Layer");
}

// A program is identified by depth and side together. The form opens on 0.02 on side 1, which is
// taken. Layer index 1 is side 2, where 0.02 is free but engraving is taken, and back at index 0
// engraving is free.
TEST_F(AddDxfMillProgram, ADepthTheImportHasOnThatSideIsRefusedOnTheOtherSideAllowed) {
    programs[DxfProgramKey(0.02, 1)] = {};
    programs[DxfProgramKey(32.0, 2)] = {};
    TFormAddDXFMillProgram form(nullptr, 0.02, 1, programs);
    EXPECT_FALSE(Add(form)->isEnabled());
    Layer(form)->setCurrentIndex(1);
    EXPECT_TRUE(Add(form)->isEnabled());
    Depth(form)->setEditText("Engraving");
    EXPECT_FALSE(Add(form)->isEnabled());
    Layer(form)->setCurrentIndex(0);
    EXPECT_TRUE(Add(form)->isEnabled());
}

TEST_F(AddDxfMillProgram, AddGivesBackDepthAndSideCancelAndTheCloseBoxKeepThem) {
    struct Case {
        const char* button;
        bool result;
    } cases[] = {{"TntSpeedButtonAdd", true}, {"TntSpeedButtonCancel", false}, {nullptr, false}};
    for (const Case& c : cases) {
        double depth = 0.05;
        int side = 1;
        // The dialog call below blocks until the dialog ends, so the input is queued first and
        // runs inside the dialog's own event loop. The captured references stay valid because that
        // call has not returned yet.
        QTimer::singleShot(0, [&] {
            QWidget* form = QApplication::activeModalWidget();
            ASSERT_TRUE(form);
            // Both values are changed before any button is used, so a cancelled dialog that still
            // wrote to the caller's variables would be noticed.
            Depth(*form)->setEditText("0.0300\"");
            Layer(*form)->setCurrentIndex(1);
            if (c.button)
                form->findChild<QToolButton*>(c.button)->click();
            else
                form->close();
        });
        // Depth and side go in as the starting values and come back changed only when the result
        // is true.
        EXPECT_EQ(AddDxfMillProgramDialogRunner()(nullptr, depth, side, programs), c.result);
        EXPECT_DOUBLE_EQ(depth, c.result ? 0.03 : 0.05);
        EXPECT_EQ(side, c.result ? 2 : 1);
    }
}

}  // namespace
