// "Breakout Tab Setup": sizes in mils or millimetres, the valid range, the
// size in force kept unless a different valid size is applied, and the keys
// of the size box.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/mainwindow/TFormBreakoutTabSetup.h"
#include "app/writers/WriterGlobals.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

class BreakoutTabSetup : public DialogTest {
protected:
    static QComboBox* Box(QWidget& form) { return form.findChild<QComboBox*>("ComboBoxTabSize"); }
    static QToolButton* Apply(QWidget& form) { return form.findChild<QToolButton*>("TntSpeedButtonOK"); }

    // Opens the dialog modally, types the text and ends it by `finish`;
    // the dialog's result.
    template <typename Finish>
    bool Run(const char* text, Finish finish) {
        // Queued before the blocking call, so it runs once the dialog is open. Without it nothing
        // would close the dialog and the test would hang.
        QTimer::singleShot(0, [&] {
            QWidget* form = QApplication::activeModalWidget();
            ASSERT_TRUE(form);
            Box(*form)->setEditText(text);
            finish(*form);
            // Closing here counts as no change, so Run() returns false for a refused size.
            if (form->isVisible()) form->close();  // an invalid size keeps it open
        });
        return ShowBreakoutTabSetupDialog(nullptr);
    }
    // The size in force, in inches whatever the display unit.
    static double Size() { return ProgramMainSettings().breakoutTabWorkingIn; }
};

TEST_F(BreakoutTabSetup, SizesReadInTheDisplayUnitFromOneThousandthToHalfAnInch) {
    struct Case {
        int unitsMm;
        const char* text;
        bool valid;
        double inches;
    } cases[] = {
        {0, "10.0 mil", true, 0.010}, {0, "600", false, 0},   {0, "500", true, 0.5}, {0, "0.9", false, 0},
        {1, "0.254", true, 0.01},     {1, "12.7", true, 0.5}, {1, "12.8", false, 0}, {0, "mil", false, 0},
    };
    for (const Case& c : cases) {
        ProgramMainSettings().unitsMm = c.unitsMm;
        // No valid case equals 0.02, so each of them counts as a change, and a refused one must
        // leave exactly this value.
        ProgramMainSettings().breakoutTabIn = ProgramMainSettings().breakoutTabWorkingIn = 0.02;
        const bool changed = Run(c.text, [](QWidget& form) { Apply(form)->click(); });
        EXPECT_EQ(changed, c.valid) << c.text;
        EXPECT_NEAR(Size(), c.valid ? c.inches : 0.02, 1e-12) << c.text;
        EXPECT_NEAR(ProgramMainSettings().breakoutTabIn, Size(), 1e-12) << c.text;
        // The writers' copy is compared only after a size was applied, as this test gives it no
        // starting value.
        if (c.valid) {
            EXPECT_NEAR(WriterGlobals.Programs.BreakoutTabSize, c.inches, 1e-12) << c.text;
        }
    }
}

TEST_F(BreakoutTabSetup, OpensOnTheSizeInForceAndTheSameSizeIsNoChange) {
    ProgramMainSettings().breakoutTabWorkingIn = 0.0098;
    {
        TFormBreakoutTabSetup form(nullptr);
        // 0.0098 inch is 9.8 mil and, further down, 0.0098 x 25.4 = 0.24892, shown as 0.249 mm.
        EXPECT_EQ(Box(form)->currentText().toStdString(), "9.8 mil");
        EXPECT_EQ(Box(form)->count(), 18);
        EXPECT_EQ(Box(form)->itemText(0).toStdString(), "3.9 mil");
    }
    ProgramMainSettings().unitsMm = 1;
    {
        TFormBreakoutTabSetup form(nullptr);
        EXPECT_EQ(Box(form)->currentText().toStdString(), "0.249 mm");
        EXPECT_EQ(Box(form)->itemText(17).toStdString(), "1.501 mm");
    }
    ProgramMainSettings().unitsMm = 0;
    ProgramMainSettings().breakoutTabWorkingIn = 0.01;
    // "10.0 mil" is the 0.01 inch already in force, so applying it reports no change even though
    // the size is valid.
    EXPECT_FALSE(Run("10.0 mil", [](QWidget& form) { Apply(form)->click(); }));
    EXPECT_DOUBLE_EQ(Size(), 0.01);
}

TEST_F(BreakoutTabSetup, EnterAppliesAValidSizeAndEscapeClosesWithoutApplying) {
    bool open = false;
    // Builds the finishing step for Run(): it presses the key in the size box, then notes whether
    // the dialog is still open before closing it. That order matters, since otherwise "open" could
    // not tell a key that closed the dialog from one that did not.
    auto key = [&open](int k) {
        return [k, &open](QWidget& form) {
            QTest::keyClick(Box(form)->lineEdit(), static_cast<Qt::Key>(k));
            open = form.isVisible();
            if (open) form.close();
        };
    };
    ProgramMainSettings().breakoutTabWorkingIn = 0.02;
    EXPECT_TRUE(Run("12", key(Qt::Key_Return)));
    EXPECT_FALSE(open);
    EXPECT_DOUBLE_EQ(Size(), 0.012);
    EXPECT_FALSE(Run("15", key(Qt::Key_Escape)));
    EXPECT_FALSE(open);
    EXPECT_DOUBLE_EQ(Size(), 0.012);
    // 900 mil is 0.9 inch, above the limit, so the 0.012 applied earlier stays.
    EXPECT_FALSE(Run("900", key(Qt::Key_Return)));
    EXPECT_TRUE(open) << "Enter on an invalid size leaves the dialog open";
    EXPECT_DOUBLE_EQ(Size(), 0.012);
}

}  // namespace
