// The vector-text dialog: the step buttons at their limits, "OK" only while
// a laid-out text fits the machine table, the font size box, the typed text
// redrawn by the timer, and "OK" writing a program that reads back with the
// text and settings.  With MIVRA_SCREENSHOT_DIR set the dialog's picture is
// kept there.

#include <QComboBox>
#include <QImage>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <filesystem>

#include "app/core/Tarray.h"
#include "app/dialogs/TFormVectorText.h"
#include "app/geometry/PncProgram.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// Drives TFormVectorText through widgets found by their object names and reads the outcome from
// the program-wide vector-text settings, the form's layout or the written program file. Form and
// tests share those settings: a click or an edit in the form changes them, and a test that changes
// them or the table size directly calls UpdateButtons() so that the buttons follow. The fixture
// swaps in default settings for the test and puts the previous ones back afterwards.
class VectorTextDialog : public DialogTest {
protected:
    // The old settings are copied before the defaults overwrite them, or the destructor would have
    // nothing to restore. The table of 10 by 8 inches gives the fit test a known limit.
    VectorTextDialog() {
        saved = ProgramVectorTextSettings();
        ProgramVectorTextSettings() = VectorTextSettings{};
        ProgramMainSettings().deskWidthIn = 10;
        ProgramMainSettings().deskHeightIn = 8;
    }
    ~VectorTextDialog() override { ProgramVectorTextSettings() = saved; }
    // A missing button fails the test without stopping it and comes back as null, hence the
    // ASSERT_TRUE where several widgets are fetched together.
    QToolButton* Button(TFormVectorText& form, const char* name) {
        auto* button = form.findChild<QToolButton*>(name);
        EXPECT_NE(button, nullptr) << name;
        return button;
    }
    // A path only, nothing is created here. The base class's env is constructed before this
    // initializer runs.
    std::string file = (env.root() / "VTxt1.PNC").string();
    VectorTextSettings saved;
};

// Starts one step inside a limit, so that a single click must land exactly on it and disable the
// button. Spacing, for example, goes from -29 to -30 at the low end and from 59 to 60 at the high
// end.
TEST_F(VectorTextDialog, StepButtonsStopAtTheirLimits) {
    // In the italic row the "Plus" button is the one that lowers the value, so it stands in the
    // `down` column.
    struct Case {
        const char* down;
        const char* up;
        // A pointer to the member lets one loop body check four different settings.
        int32_t VectorTextSettings::*field;
        int low, high, step;
    } cases[] = {
        {"SpeedButtonItalicPlus", "SpeedButtonItalicMinus", &VectorTextSettings::italic, -80, 80, 2},
        {"SpeedButtonWidthMinus", "SpeedButtonWidthPlus", &VectorTextSettings::width, 40, 200, 2},
        {"SpeedButtonSpaceMinus", "SpeedButtonSpacePlus", &VectorTextSettings::spacing, -30, 60, 1},
        {"SpeedButtonLineSpaceMinus", "SpeedButtonLineSpacePlus", &VectorTextSettings::lineSpacing, -30, 50, 2},
    };
    for (const Case& c : cases) {
        VectorTextSettings given;
        given.*c.field = c.low + c.step;
        TFormVectorText form(nullptr, u"Ab", &given, file.c_str());
        QToolButton* down = Button(form, c.down);
        QToolButton* up = Button(form, c.up);
        ASSERT_TRUE(down && up);
        EXPECT_TRUE(down->isEnabled()) << c.down;
        down->click();
        EXPECT_EQ(ProgramVectorTextSettings().*c.field, c.low) << c.down;
        EXPECT_FALSE(down->isEnabled()) << c.down;
        EXPECT_TRUE(form.LaidOut()) << c.down;  // a step redraws at once
        // Written past the form, which still shows the low limit. UpdateButtons() brings the
        // buttons in line with the new value before the click.
        ProgramVectorTextSettings().*c.field = c.high - c.step;
        form.UpdateButtons();
        up->click();
        EXPECT_EQ(ProgramVectorTextSettings().*c.field, c.high) << c.up;
        EXPECT_FALSE(up->isEnabled()) << c.up;
    }
}

// Follows one form from an empty text to a fitting one, then to one that is too large, and back to
// fitting by enlarging the table.
TEST_F(VectorTextDialog, OkOnlyWhileTheTextFitsTheTable) {
    TFormVectorText form(nullptr, nullptr, nullptr, file.c_str());
    QToolButton* ok = Button(form, "TntSpeedButtonOK");
    auto* edit = form.findChild<QTextEdit*>("TntRichEditText");
    auto* size = form.findChild<QComboBox*>("ComboBoxFontSize");
    ASSERT_TRUE(ok && edit && size);
    EXPECT_EQ(size->currentText(), "5.0");
    EXPECT_FALSE(form.RenderText(false));  // no text
    EXPECT_FALSE(ok->isEnabled());
    edit->setPlainText("Mivra");
    EXPECT_GT(form.PendingRedraws(), 0);
    form.Timer1Timer();  // typing waits 500 ms before the redraw
    EXPECT_FALSE(form.LaidOut());
    // 150 ms more than the delay, so the next tick finds the redraw due.
    QTest::qWait(650);
    form.Timer1Timer();
    EXPECT_TRUE(form.LaidOut());
    EXPECT_TRUE(ok->isEnabled());
    const double width = form.Layout().widthIn;
    size->setEditText("0.5");  // used as 1.0
    EXPECT_EQ(ProgramVectorTextSettings().fontSize, 1.0);
    // The layout scales with the font size: at 1.0 the text is one fifth as wide as at 5.0. A size
    // of 0.5 taken literally would give one tenth.
    EXPECT_NEAR(form.Layout().widthIn, width / 5, 1e-9);
    size->setEditText("1000");  // about 25 inches wide: larger than the table
    EXPECT_GT(form.Layout().widthIn, 10);
    EXPECT_FALSE(ok->isEnabled());
    // Text and font size stay as they are. Only the table grows, so OK comes back because of the
    // fit check alone.
    ProgramMainSettings().deskWidthIn = 100;
    ProgramMainSettings().deskHeightIn = 100;
    form.UpdateButtons();
    EXPECT_TRUE(ok->isEnabled());
}

TEST_F(VectorTextDialog, OkWritesAProgramThatReadsBackForEditing) {
    VectorTextSettings given;
    given.italic = -3, given.width = 101, given.fontSize = 7.5;
    {
        TFormVectorText form(nullptr, u"Line 1\r\nLine 2", &given, file.c_str());
        // Italic and width move in steps of 2, and odd values are brought onto that grid when the
        // form opens: -3 becomes -2 and 101 becomes 100.
        EXPECT_EQ(ProgramVectorTextSettings().italic, -2);
        EXPECT_EQ(ProgramVectorTextSettings().width, 100);
        form.resize(700, 420);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        const QImage picture = form.grab().toImage();
        const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
        if (!folder.isEmpty()) picture.save(QString::fromLocal8Bit(folder) + "/vector-text-dialog.png");
        // The line break must come back as CR LF, the form it was given in, because the same text
        // is compared again after reading the file.
        EXPECT_EQ(form.EditorText(), u"Line 1\r\nLine 2");
        Button(form, "TntSpeedButtonOK")->click();
        EXPECT_TRUE(form.Accepted());
    }
    // The form is gone by now and a fresh object reads the file, so the values below can only come
    // from what OK wrote.
    TPNCClass program(file.c_str());
    ASSERT_TRUE(program.Load());
    EXPECT_EQ(program.Text(), u"Line 1\r\nLine 2");
    EXPECT_EQ(program.Settings().italic, -2);
    EXPECT_EQ(program.Settings().width, 100);
    EXPECT_DOUBLE_EQ(program.Settings().fontSize, 7.5);

    // A file that cannot be created: not accepted, nothing written.
    const std::string nowhere = (env.root() / "missing" / "VTxt2.PNC").string();
    TFormVectorText form(nullptr, u"x", nullptr, nowhere.c_str());
    // Lays the text out now, as this form is neither shown nor edited. A disabled button ignores
    // click(), and the checks below would then pass without a write having been tried.
    form.RenderText(false);
    Button(form, "TntSpeedButtonOK")->click();
    EXPECT_FALSE(form.Accepted());
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

}  // namespace
