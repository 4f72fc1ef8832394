// "Stencil tool": the depth that cuts the chosen width at the sheet's
// bottom, the tip held below the diameter, diameters in either unit, and
// when the edited record and the stencil settings are given back.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <cstring>

#include "app/dialogs/TFormStencilTool.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// Holds the record that the dialogs edit and the stencil settings they start from. Tests either
// build a form directly and inspect it, or use Run to go through the modal call and see what is
// handed back in the tool member.
class StencilToolDialog : public DialogTest {
protected:
    StencilToolDialog() {
        // Clearing the record leaves its tip at 0. The record's lengths are in inches, whereas the
        // settings below are in mils.
        std::memset(&tool, 0, sizeof tool);
        tool.Diameter = 0.008;
        tool.Type = 0x8003C;  // V60
        tool.PDZ = 0.005;
        ProgramMainSettings().stencilThicknessMil = 4;
        ProgramMainSettings().stencilToolTipMil = 2;
        ProgramMainSettings().stencilOffsetMil = 0;
    }
    static QComboBox* Box(QWidget& form, const char* name) { return form.findChild<QComboBox*>(name); }
    static void Ok(QWidget& form) { form.findChild<QToolButton*>("TntSpeedButtonOK")->click(); }
    // The dialog shown modally; `act` runs on the open form.
    template <typename Act>
    bool Run(Act act) {
        // Queued before the modal call, which blocks until the form closes, so the lambda runs
        // while the form is open. Capturing act by reference works because Run is still on the
        // stack then. The action has to close the form, or Run does not return.
        QTimer::singleShot(0, [&] {
            auto* form = dynamic_cast<TFormStencilTool*>(QApplication::activeModalWidget());
            ASSERT_TRUE(form);
            act(*form);
        });
        return ShowStencilToolDialog(nullptr, tool);
    }
    ToolRecord tool;
};

TEST_F(StencilToolDialog, AV60ToolCutsEightMilThroughFourMilAtNinePointTwoMil) {
    TFormStencilTool form(nullptr, tool);
    Box(form, "ComboBoxM")->setEditText("4");
    Box(form, "ComboBoxDiameter")->setEditText("8");
    Box(form, "ComboBoxT")->setEditText("2");
    // The cone has to widen from the 2 mil tip to 8 mil, which is 3 mil on each side. At a half
    // angle of 30 degrees that takes 3 / tan(30) = 5.196 mil, added to the 4 mil sheet.
    EXPECT_NEAR(form.DrawnDepthMil(), 4 + 6 / (2 * std::tan(30 * M_PI / 180)), 1e-9);
    EXPECT_NEAR(form.DrawnDepthMil(), 9.196, 0.0005);
    EXPECT_EQ(StencilDepthCaption(form.DrawnDepthMil(), false), " Z = 9.2 mil ");
    EXPECT_EQ(StencilDepthCaption(form.DrawnDepthMil(), true), " Z = 0.234 mm (9.2 mil) ");
    // The record's depth is in inches and 0.004 mil deeper than the drawn one: 4 + 0.004 + 5.196 =
    // 9.2 mil, or 0.0092 in. The tolerance of 0.001 mil is tight enough to tell the two apart.
    EXPECT_NEAR(form.Tool().PDZ, 0.004 + 0.001 * (0.004 + 5.196), 1e-6);
    EXPECT_EQ(Box(form, "ComboBoxPenetrationDepth")->currentText().toStdString(), "9.2");
    EXPECT_EQ(form.findChild<QLabel*>("TntLabelPenetrationDepth")->text().toStdString(), "Penetration Depth [mil]:")
        << "the depth is shown in mils";
    EXPECT_TRUE(Box(form, "ComboBoxT")->isEnabled());

    Box(form, "ComboBoxType")->setCurrentText("Stub End Mill");
    EXPECT_FALSE(Box(form, "ComboBoxT")->isEnabled());
    // An end mill has no cone to widen the cut, so the drawn depth is the sheet plus 0.01 mil, and
    // the tip entry is disabled.
    EXPECT_DOUBLE_EQ(form.DrawnDepthMil(), 4 + 0.01);
    EXPECT_EQ(form.Tool().Type, 0x10000);
}

TEST_F(StencilToolDialog, DiametersAndTipsAreReadInTheDisplayUnitAndTheTipStaysBelowTheDiameter) {
    struct Case {
        int unitsMm;
        const char* text;
        // With mils displayed, 12 and 0.012 mean the same diameter, the first read as mils and the
        // second as inches. With unitsMm set, 0.3 is millimetres. Negative numbers and text that
        // is no number give 0.
        double inches;
    } diameters[] = {{0, "12", 0.012}, {0, "0.012", 0.012}, {1, "0.3", 0.3 / 25.4}, {0, "-1", 0}, {0, "x", 0}};
    for (const Case& c : diameters) {
        // The unit is set before the form is built, and each case gets a new form.
        ProgramMainSettings().unitsMm = c.unitsMm;
        TFormStencilTool form(nullptr, tool);
        Box(form, "ComboBoxDiameter")->setEditText(c.text);
        EXPECT_NEAR(form.Tool().Diameter, c.inches, 1e-12) << c.text;
    }
    ProgramMainSettings().unitsMm = 0;
    TFormStencilTool form(nullptr, tool);
    Box(form, "ComboBoxT")->setEditText("10");
    // A 10 mil tip does not fit the 8 mil tool, so it is held 0.05 mil below the diameter, at 7.95
    // mil.
    EXPECT_NEAR(form.Tool().ToolTip, 0.008 - 0.00005, 1e-12);
    EXPECT_NE(Box(form, "ComboBoxT")->currentText().toStdString(), "10") << "the cut-back tip is shown again";
    Box(form, "ComboBoxT")->setEditText("-3");
    EXPECT_EQ(form.Tool().ToolTip, 0);
    EXPECT_EQ(Box(form, "ComboBoxT")->currentText().toStdString(), "0.0");
}

TEST_F(StencilToolDialog, TheRecordReturnsOnlyAfterOkWithAChange) {
    // OK without a change: nothing returned.
    EXPECT_FALSE(Run([](TFormStencilTool& form) { Ok(form); }));
    // The close box after changes: nothing returned, the thickness kept.
    EXPECT_FALSE(Run([](TFormStencilTool& form) {
        Box(form, "ComboBoxM")->setEditText("6");
        Box(form, "ComboBoxDiameter")->setEditText("10");
        form.close();
    }));
    EXPECT_DOUBLE_EQ(tool.Diameter, 0.008);
    // The sheet thickness is stored even when the form is closed without OK, unlike the diameter,
    // which stays at 8 mil.
    EXPECT_DOUBLE_EQ(ProgramMainSettings().stencilThicknessMil, 6);
    // OK after a change: the record and the three settings.
    EXPECT_TRUE(Run([](TFormStencilTool& form) {
        Box(form, "ComboBoxDiameter")->setEditText("10");
        Box(form, "ComboBoxF")->setEditText("3");
        Box(form, "ComboBoxT")->setEditText("1.5");
        Ok(form);
    }));
    EXPECT_DOUBLE_EQ(tool.Diameter, 0.010);
    EXPECT_DOUBLE_EQ(ProgramMainSettings().stencilOffsetMil, 3);
    EXPECT_DOUBLE_EQ(ProgramMainSettings().stencilToolTipMil, 1.5);
    // The tip goes to two places in two units: 1.5 mil in the settings and 0.0015 in in the
    // record.
    EXPECT_DOUBLE_EQ(tool.ToolTip, 0.0015);
    // An offset change alone counts.
    EXPECT_TRUE(Run([](TFormStencilTool& form) {
        // The tool itself is not edited here; the offset going from 3 to 4 is enough for OK to
        // return true.
        Box(form, "ComboBoxF")->setEditText("4");
        Ok(form);
    }));
    EXPECT_DOUBLE_EQ(ProgramMainSettings().stencilOffsetMil, 4);
}

TEST_F(StencilToolDialog, ADepthOfZeroIsComputedOnOpeningAndCountsAsAChange) {
    tool.PDZ = 0;
    ProgramMainSettings().stencilThicknessMil = 4;
    EXPECT_TRUE(Run([](TFormStencilTool& form) {
        // The computed depth already counts as one change, so OK returns true without any edit.
        EXPECT_EQ(form.Changes(), 1);
        Ok(form);
    }));
    // The 6 is the 8 mil diameter less the 2 mil tip from the settings, since the record's own tip
    // is 0. The result is again 0.0092 in.
    EXPECT_NEAR(tool.PDZ, 0.004 + 0.001 * (0.004 + 6 / (2 * std::tan(30 * M_PI / 180))), 1e-9);
}

TEST_F(StencilToolDialog, TheCaptionNamesTheLargestToolForTheSmallestFeatureAndWhereItIs) {
    // A feature of 0.2 mil leaves the plain title, while the 10.2 mil one below is announced with
    // a largest tool of 10.0 mil.
    TFormStencilTool plain(nullptr, tool, StencilFeature{0.0002, ""});
    EXPECT_EQ(plain.windowTitle().toStdString(), "Stencil tool");
    TFormStencilTool limited(nullptr, tool, StencilFeature{0.0102, ""});
    EXPECT_EQ(limited.windowTitle().toStdString(), "Stencil tool   (Max. stencil tool diameter: 10.0 mil / 0.254 mm)");
    ProgramMainSettings().unitsMm = 1;
    // With unitsMm set the millimetres come first, and the feature's description is appended to
    // the title as it stands.
    TFormStencilTool metric(nullptr, tool, StencilFeature{0.0102, "D12 RoundRect at X 1.000 mm, Y 2.000 mm of a.gbr"});
    EXPECT_EQ(
        metric.windowTitle().toStdString(),
        "Stencil tool   (Max. stencil tool diameter: 0.254 mm / 10.0 mil, D12 RoundRect at X 1.000 mm, Y 2.000 mm "
        "of a.gbr)");
}

TEST_F(StencilToolDialog, TheCrossSectionShowsSheetToolAndCutInTheirColours) {
    TFormStencilTool form(nullptr, tool);
    form.resize(900, 600);
    QWidget* box = form.findChild<QWidget*>("PaintBoxStencilTool");
    ASSERT_TRUE(box);
    // Grabbing the widget renders it without showing the form on screen.
    const QImage picture = box->grab().toImage();
    int sheet = 0, green = 0, navy = 0, red = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Each comparison adds 0 or 1. Only exact colours count, so blended edge pixels are
            // left out and the limits below are minimums, not exact areas.
            sheet += c == QColor(0x90, 0x78, 0x00);
            green += c == QColor(0, 255, 0);
            navy += c == QColor(0, 0, 128);
            red += c == QColor(255, 0, 0);
        }
    EXPECT_GT(sheet, 1000);
    EXPECT_GT(green, 10);
    EXPECT_GT(navy, 100);
    EXPECT_GT(red, 50);
    // Saves a picture of the whole form only if the environment variable names a directory; the
    // checks above do not depend on it. Events are processed first so that the shown form is laid
    // out before the grab.
    if (const char* dir = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        form.show();
        QApplication::processEvents();
        form.grab().save(QString::fromUtf8(dir) + "/stencil-tool.png");
    }
}

}  // namespace
