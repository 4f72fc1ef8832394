/*
 * Runs the settings dialog on settings, profile and G-code template files written to a data
 * folder, and checks what closing it leaves in the main settings, the global writer profile and
 * those files. Most tests prepare files and globals, construct the dialog so that it fills its
 * fields from them, edit widgets found by object name, and close it, which is when entries are
 * checked and stored. The globals outlive a dialog, so loops put them back between rounds.
 * Blocking boxes are answered by timers queued before they open. Acceleration texts, the export
 * form and the about box are covered too.
 */
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <optional>

#include "app/core/GcodeBuffer.h"
#include "app/dialogs/ColorScheme.h"
#include "app/dialogs/SetupWidgets.h"
#include "app/dialogs/TFormAbout.h"
#include "app/dialogs/TFormOutput.h"
#include "app/dialogs/TFormSetup.h"
#include "app/mainwindow/MainSettings.h"
#include "app/writers/OperationSettings.h"
#include "app/writers/ProgramFrame.h"
#include "platform/IniFile.h"
#include "tests/dialogs/DialogFixture.h"
#include "tests/dialogs/FixtureDrillProgram.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

using SettingsDialog = DialogTest;

// A wrong object name fails the test with that name, but the null pointer is still returned. The
// message therefore stands in the output before a caller makes use of the result.
template <typename T>
T* Child(QWidget& dialog, const char* name) {
    T* child = dialog.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// The warning boxes of values the dialog replaced, gone.
void CloseCorrectionBoxes() {
    // These boxes are top-level windows that stay open after the settings dialog has closed, so
    // they are searched for in the whole application.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "SetupValuesCorrected") widget->close();
    // A deletion requested by closing waits for an event loop, which the tests do not run at this
    // point. Delivering those events now keeps a later search from finding an old box.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Answers the next message box and keeps its title and text.
struct MessageBoxAnswer {
    QString title, text;
    // Has to be called just before the step that opens the box, because the timer fires inside the
    // box's own event loop. It serves one box, so arm it again for the next. If something else is
    // active then, the title and text keep their earlier values.
    void Arm() {
        QTimer::singleShot(0, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            title = box->windowTitle();
            text = box->text();
            box->accept();
        });
    }
};

// Writes the file, loads it and saves it again, so the file on disk has the form the program
// itself writes and can be compared byte for byte later. The extra text lands in the section
// already open and needs no header of its own.
void SetUpSettingsFile(DialogTest& test, const std::string& extra) {
    test.Write("Mivra.INI", "[SettingsVRKE]\r\nOriginX[inch]=1.23456789\r\nScreen[DPI]=127.3\r\n" + extra);
    LoadMainSettings(ProgramMainSettings(), GetIniPath());
    ASSERT_TRUE(SaveMainSettings(ProgramMainSettings(), GetIniPath()));
}

TEST_F(SettingsDialog, PageListShowsEachPage) {
    TFormSetup dialog(nullptr);
    dialog.show();
    auto* list = Child<QListWidget>(dialog, "TntListBoxSetup");
    auto* pages = Child<QStackedWidget>(dialog, "PageControl");
    ASSERT_EQ(list->count(), 5);
    EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheetSysInfo");  // nothing chosen yet
    const char* const expected[5] = {"TabSheetDisplay", "TabSheetGCode_VRKE", "TabSheetPCBRoute", "TabSheetCNC_VRKE",
                                     "TabSheetSysInfo"};
    // The last step goes back to an earlier page, so moving down the list is not all that is
    // tried.
    for (int i : {0, 1, 2, 3, 4, 2}) {
        QRect rect = list->visualItemRect(list->item(i));
        // Item rectangles are in viewport coordinates, so the click goes to the viewport and not
        // to the list widget.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        EXPECT_EQ(pages->currentWidget()->objectName(), expected[i]) << i;
    }
    EXPECT_EQ(list->item(3)->text(), " Mivra VRKE ");
    dialog.close();
}

TEST_F(SettingsDialog, CommandBoxAnswersAQueryOnEnter) {
    Write("Mivra.INI", "[SettingsVRKE]\r\nDumpTTY=1\r\n");
    TFormSetup dialog(nullptr);
    dialog.show();
    auto* edit = Child<QLineEdit>(dialog, "EditSysCommand");
    // The blanks at both ends must not hinder the query. The answer comes without them, while the
    // edit box keeps the text as typed.
    QTest::keyClicks(edit, " [SettingsVRKE].DumpTTY=? ");
    MessageBoxAnswer answer;
    answer.Arm();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(answer.title, "Mivra -> Query");
    EXPECT_EQ(answer.text, "[SettingsVRKE].DumpTTY=1");
    EXPECT_EQ(edit->text(), " [SettingsVRKE].DumpTTY=? ");
    edit->setText("nonsense");
    answer.Arm();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(answer.title, "Mivra -> Unknown Command");
    EXPECT_EQ(answer.text, "nonsense");
    // The return value tells a known setting from an unknown one.
    EXPECT_FALSE(dialog.ExecuteSetupCommand("[SettingsVRKE].Nothing=?", nullptr, false));
    EXPECT_TRUE(dialog.ExecuteSetupCommand("[SettingsVRKE].DumpTTY=?", nullptr, false));
    dialog.close();
}

TEST_F(SettingsDialog, PeckDrillSwitchesTheDwell) {
    // The dwell is set before the dialog exists, as the constructor is what fills the box; it
    // appears with three decimals.
    WriterGlobals.Profile.G82Dwell = 0.3;
    {
        TFormSetup dialog(nullptr);
        dialog.show();
        auto* peck = Child<QCheckBox>(dialog, "TntCheckBoxPeckDrill");
        auto* dwell = Child<QComboBox>(dialog, "ComboBoxDrillDWELL");
        EXPECT_FALSE(peck->isChecked());
        EXPECT_TRUE(dwell->isEnabled());
        EXPECT_EQ(dwell->currentText(), "0.300");
        // The click aims at the left edge, where the check mark is: the widget can be wider than
        // its clickable part, and its centre might miss.
        QTest::mouseClick(peck, Qt::LeftButton, {}, QPoint(4, peck->height() / 2));
        EXPECT_TRUE(peck->isChecked());
        EXPECT_FALSE(dwell->isEnabled());
        EXPECT_TRUE(Child<QComboBox>(dialog, "ComboBoxPeckDrillMode")->isEnabled());
        dialog.close();
    }
    EXPECT_EQ(WriterGlobals.Profile.PeckDrill, 1);
    // The box still held 0.300 when it was disabled, yet peck drilling stores a dwell of 0.
    EXPECT_EQ(WriterGlobals.Profile.G82Dwell, 0.0);
    {
        TFormSetup dialog(nullptr);
        auto* peck = Child<QCheckBox>(dialog, "TntCheckBoxPeckDrill");
        EXPECT_TRUE(peck->isChecked());
        peck->click();
        EXPECT_TRUE(Child<QComboBox>(dialog, "ComboBoxDrillDWELL")->isEnabled());
        // 9 is above the longest dwell and is stored as 5.0. The value in force was 0, so this
        // entry is brought to the limit rather than dropped. The replacement opens a warning box,
        // which is closed below.
        Child<QComboBox>(dialog, "ComboBoxDrillDWELL")->setEditText("9");
        dialog.close();
        CloseCorrectionBoxes();
    }
    EXPECT_EQ(WriterGlobals.Profile.PeckDrill, 0);
    EXPECT_EQ(WriterGlobals.Profile.G82Dwell, 5.0);
}

TEST_F(SettingsDialog, EditedColourIsSavedIntoTheSettingsFile) {
    TFormSetup dialog(nullptr);
    // Colours are saved as decimal numbers: 0x123456 is 1193046. The colour that was not edited is
    // written along with it, as 16777215 or 0xFFFFFF.
    Child<ColorBox>(dialog, "ColorBoxC1")->SetColor(0x123456);
    dialog.close();
    EXPECT_NE(dialog.ColorChangeCount(), 0);
    const std::string ini = GetIniPath();
    EXPECT_EQ(mivra::platform::GetPrivateProfileText("DefColorMap", "Desktop", "", ini.c_str()), "1193046");
    EXPECT_EQ(mivra::platform::GetPrivateProfileText("DefColorMap", "Object", "", ini.c_str()), "16777215");
    EXPECT_TRUE(fs::exists(Data("Default.cpf")));
}

// What the dialog edits of the main settings and the writers, in one text.
std::string EditedState() {
    const MachineProfile& p = WriterGlobals.Profile;
    std::string text;
    // std::to_string keeps six decimals, so 0.00123456 reads "0.001235" and a change below about
    // half a millionth does not show in this text.
    auto add = [&](double v) { text += std::to_string(v) + " "; };
    for (int op = 0; op < 5; ++op)
        for (double v : {p.Depth[op], p.RapidHeight[op], p.SpindleRPM[op], p.FeedRate[op], p.PlungeRate[op],
                         p.DrillSpindleRPM[op], p.PenetrationDepth[op], p.PeckStep[op]})
            add(v);
    for (double v : {p.G82Dwell, double(p.PeckRoute), double(p.PeckDrill), double(p.PeckCut), double(p.PeckRubout),
                     double(p.PeckStencil), double(p.GlobalRapidHeightSteps), p.StencilThicknessMil})
        add(v);
    const GCodeFormat& f = WriterGlobals.Format;
    for (bool b : {f.ModalX, f.ModalY, f.ModalZ, f.ModalF, f.ModalG, f.IncludeN}) add(b);
    add(f.StepN);
    return text;
}

TEST_F(SettingsDialog, OpeningAndClosingChangesNothing) {
    // Millimetres matter here because field texts are converted on the way in and out, where
    // rounding could alter a value nobody touched.
    for (int units : {0, 1}) {
        SCOPED_TRACE(units);
        SetUpSettingsFile(*this, "Units[mm]=" + std::to_string(units) +
                                     "\r\nMachineResolution[DPI]=10000\r\nConfigProfile=Default.mpf\r\n");
        Write("HEADER.GC", "G17 G90\r\n");
        Write("FOOTER.GC", "M05\r\nM30\r\n");
        // These values have more digits than the boxes show. A dwell of 0.0015 does not fit three
        // decimals, so a dialog that stored its own displayed text would change it; an untouched
        // field must leave the stored number alone.
        WriterGlobals.Profile.Depth[0] = 0.00123456;
        WriterGlobals.Profile.FeedRate[2] = 7.33;
        WriterGlobals.Profile.StencilThicknessMil = 4.321;
        WriterGlobals.Profile.G82Dwell = 0.0015;
        // The profile file as the program writes it, through the installed writer.
        InstallWriterProfileFiles();
        ASSERT_TRUE(InstalledMachineProfileFiles().saveAs("Default.mpf"));
        const std::string ini = Read("Mivra.INI"), header = Read("HEADER.GC"), footer = Read("FOOTER.GC"),
                          profile = Read("Default.mpf");
        // The close writes the profile in force again: gone before, the same
        // bytes after.
        fs::remove(Data("Default.mpf"));
        const std::string state = EditedState();
        // A full copy, so any setting the comparison covers is checked, not just those with a
        // field in the dialog.
        const MainSettings before = ProgramMainSettings();
        {
            TFormSetup dialog(nullptr);
            dialog.show();
            dialog.close();
            EXPECT_FALSE(dialog.MachineChanged());
            EXPECT_EQ(dialog.ColorChangeCount(), 0);
        }
        EXPECT_EQ(EditedState(), state);
        EXPECT_TRUE(ProgramMainSettings() == before);
        ASSERT_TRUE(SaveMainSettings(ProgramMainSettings(), GetIniPath()));
        EXPECT_EQ(Read("Mivra.INI"), ini);
        EXPECT_EQ(Read("HEADER.GC"), header);
        EXPECT_EQ(Read("FOOTER.GC"), footer);
        EXPECT_EQ(Read("Default.mpf"), profile);
        // No colour was changed, so no colour file may appear either.
        EXPECT_FALSE(fs::exists(Data("Default.cpf")));
        // The second round has to begin like the first: no profile functions installed and the
        // writers at their defaults.
        SetMachineProfileFiles({});
        ResetWriterGlobals();
    }
}

// The profile name typed into the box is written as a profile file of the
// data folder when the dialog closes and becomes the profile in force; a
// name that makes no file leaves the one in force.
TEST_F(SettingsDialog, TheTypedProfileNameIsSavedAsAFileOfTheDataFolder) {
    struct Case {
        std::string typed;
        const char* file;  // null: nothing written
    };
    // A slash or colon becomes a hyphen and another extension gives way to .mpf, so "a/b:c.txt"
    // makes a-b-c.mpf, while a name already ending in .mpf gets no second one. An empty name and
    // one of 1100 characters make no file.
    const Case cases[] = {
        {"my board", "my board.mpf"},     {"a/b:c.txt", "a-b-c.mpf"}, {"fixture.mpf", "fixture.mpf"},
        {"", nullptr},                    {std::string(1100, 'x'), nullptr},
    };
    for (const Case& c : cases) {
        // The trace is cut to 20 characters for the sake of the very long name.
        SCOPED_TRACE(c.typed.substr(0, 20));
        SetUpSettingsFile(*this, "MachineResolution[DPI]=10000\r\nConfigProfile=Default.mpf\r\n");
        InstallWriterProfileFiles();
        WriterGlobals.Profile.ProfileName = "Default.mpf";
        // An unusual feed rate marks the profile, so the file can be recognised by its content as
        // well as its name.
        WriterGlobals.Profile.FeedRate[2] = 7.25;
        {
            TFormSetup dialog(nullptr);
            dialog.show();
            Child<QComboBox>(dialog, "ComboBoxConfigProfiles")->setEditText(QString::fromStdString(c.typed));
            dialog.close();
        }
        const std::string expected = c.file ? c.file : "Default.mpf";
        EXPECT_EQ(ProgramMainSettings().configProfile, expected);
        EXPECT_EQ(WriterGlobals.Profile.ProfileName, expected);
        if (c.file) {
            ASSERT_TRUE(fs::is_regular_file(Data(c.file)));
            // The value in memory is overwritten first, so the 7.25 found after loading can have
            // come from nowhere but the file.
            WriterGlobals.Profile.FeedRate[2] = 1;
            LoadOperationSettingsFrom(Data(c.file).string().c_str(), 10000);
            EXPECT_NEAR(WriterGlobals.Profile.FeedRate[2], 7.25, 1e-6);
            // Removed so that the scan below, which accepts Default.mpf alone, would catch a
            // second file written under some other name.
            fs::remove(Data(c.file));
        }
        for (const auto& entry : fs::directory_iterator(Data("")))
            EXPECT_TRUE(entry.path().extension() != ".mpf" || entry.path().filename() == "Default.mpf")
                << entry.path();
        SetMachineProfileFiles({});
        ResetWriterGlobals();
    }
}

TEST_F(SettingsDialog, OutOfRangeEntriesAreIgnored) {
    SetUpSettingsFile(*this, "");
    MainSettings& s = ProgramMainSettings();
    const double originY = s.originYInch;
    struct Case {
        const char* originX;
        double storedX;
        const char* dpi;
        double storedDpi;
        const char* sizeX;
        bool machineChanged;
    };
    // The first row is refused in all three fields and keeps the old values. The second has an
    // origin that is accepted, 100.01, next to a DPI and a size that are not, so one bad field
    // does not hold back a good one. The third is accepted throughout, negative origin included.
    const Case cases[] = {
        {"120", 1.23456789, "10", 127.3, "150", false},
        {"100.01", 100.01, "1000", 127.3, "0.05", false},
        {"-3", -3, "96", 96, "12.5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.originX);
        // Earlier rows store values, so both settings go back to the start that the stored columns
        // assume.
        s.originXInch = 1.23456789;
        s.screenDpi = 127.3;
        TFormSetup dialog(nullptr);
        // Taken before the edits: a refused size has to leave exactly this one.
        const TFormSetup::MachineSize size = dialog.MachineSizeResult();
        Child<QLineEdit>(dialog, "EditOriginX_VRKE")->setText(c.originX);
        Child<QLineEdit>(dialog, "EditScreenDPI")->setText(c.dpi);
        Child<QComboBox>(dialog, "TntComboBoxSizeX_VRKE")->setEditText(c.sizeX);
        dialog.close();
        EXPECT_DOUBLE_EQ(s.originXInch, c.storedX);
        // The Y field was not edited and must keep its stored number even when X is saved.
        EXPECT_DOUBLE_EQ(s.originYInch, originY);
        EXPECT_DOUBLE_EQ(s.screenDpi, c.storedDpi);
        EXPECT_EQ(dialog.MachineChanged(), c.machineChanged);
        EXPECT_DOUBLE_EQ(dialog.MachineSizeResult().xIn, c.machineChanged ? 12.5 : size.xIn);
    }
}

TEST_F(SettingsDialog, GlobalRapidHeightFillsEveryOperation) {
    for (int units : {0, 1}) {
        ProgramMainSettings().unitsMm = units;
        TFormSetup dialog(nullptr);
        // 5.08 mm and 0.2 inch are the same height, so both rounds expect the same stored result.
        Child<QComboBox>(dialog, "ComboBoxRapidHeight")->setEditText(units ? "5.08" : "0.2");
        // The five operation boxes are read before the close: they follow the global box as soon
        // as its text changes.
        for (const char* name : {"ComboBoxRouteRapidHeight", "ComboBoxDrillRapidHeight", "ComboBoxCutRapidHeight",
                                 "ComboBoxRuboutRapidHeight", "ComboBoxStencilRapidHeight"})
            EXPECT_EQ(Child<QComboBox>(dialog, name)->currentText(), units ? "5.0800" : "0.2000") << name;
        dialog.close();
        // 0.2 inch at 10000 steps per inch makes 2000 steps, whereas the operation heights are
        // kept in inches. Those are compared with a tolerance because of the conversion from
        // millimetres.
        EXPECT_EQ(WriterGlobals.Profile.GlobalRapidHeightSteps, 2000);
        for (double h : WriterGlobals.Profile.RapidHeight) EXPECT_NEAR(h, 0.2, 1e-9);
    }
}

TEST_F(SettingsDialog, OperationFieldsAreReplacedOnCloseAndTheOperatorIsTold) {
    // A box left by an earlier test has the same object name and could be mistaken for the one
    // looked up below.
    CloseCorrectionBoxes();
    TFormSetup dialog(nullptr);
    // Each entry tries another rule: zero, far too large, a number with letters after it, one
    // digit too many, far too small, and plain text. They are typed out of order on purpose of the
    // list compared below.
    Child<QComboBox>(dialog, "ComboBoxRouteDepth")->setEditText("0");
    Child<QComboBox>(dialog, "ComboBoxCutDepth")->setEditText("9");
    Child<QComboBox>(dialog, "ComboBoxRouteRapidHeight")->setEditText("9");
    Child<QComboBox>(dialog, "ComboBoxRuboutRapidHeight")->setEditText("0.12abc");
    Child<QComboBox>(dialog, "ComboBoxRouteFeedRate")->setEditText("12.34");
    Child<QComboBox>(dialog, "ComboBoxPeckDrillStep")->setEditText("0.000000001");
    Child<QComboBox>(dialog, "ComboBoxCutPenetrationDepth")->setEditText("0.0005");
    Child<QComboBox>(dialog, "ComboBoxDrillDWELL")->setEditText("nine");
    dialog.close();
    // A depth that is too small is raised to the least one, 0.0001.
    EXPECT_DOUBLE_EQ(WriterGlobals.Profile.Depth[0], 0.0001);
    EXPECT_DOUBLE_EQ(WriterGlobals.Profile.Depth[2], 0.1);  // never deeper than the depth in force
    // A height that is too large takes the value in force, 0.15, and not the upper limit of 0.94.
    EXPECT_DOUBLE_EQ(WriterGlobals.Profile.RapidHeight[0], 0.15);
    EXPECT_DOUBLE_EQ(WriterGlobals.Profile.RapidHeight[kOperationRubout], 0.15);
    // Feed rates keep one decimal, so 12.34 becomes 12.3. That is mere rounding, and it does not
    // appear among the corrections.
    EXPECT_NEAR(WriterGlobals.Profile.FeedRate[0], 12.3, 1e-12);
    EXPECT_DOUBLE_EQ(WriterGlobals.Profile.PeckStep[kOperationDrill], 0.001);
    EXPECT_DOUBLE_EQ(WriterGlobals.Profile.PenetrationDepth[kOperationCut], 0.001);
    // Every replaced value is named as typed with its range or as no
    // number, in a box that waits for nobody.
    const std::vector<std::string> expected = {
        "Route depth 0 in is outside 0.0001 to 0.9400 in: 0.0001 in used",
        "Route rapid height 9 in is outside 0.0500 to 0.9400 in: 0.1500 in used",
        "Drill peck step 0.000000001 in is outside 0.0010 to 0.5000 in: 0.0010 in used",
        "Cut depth 9 in is outside 0.0001 to 0.9400 in: 0.1000 in used",
        "Cut pass depth 0.0005 in is outside 0.0010 to 0.9400 in: 0.0010 in used",
        "Rubout rapid height 0.12abc is no number: 0.1500 in used",
        "Drill dwell nine is no number: 0.000 s used",
    };
    // The order is fixed by operation, route, drill, cut and rub-out, with the dwell last,
    // whatever order the fields were edited in.
    EXPECT_EQ(dialog.CorrectedValues(), expected);
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "SetupValuesCorrected") box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    // The close above returned although nobody answered the box, so the warning does not block the
    // program.
    EXPECT_TRUE(box->isVisible());
    for (const std::string& line : expected) EXPECT_TRUE(box->text().contains(QString::fromStdString(line))) << line;
    // A picture is saved only when the environment names a folder for it; an ordinary run skips
    // this.
    const QByteArray pictures = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!pictures.isEmpty()) box->grab().save(QString::fromLocal8Bit(pictures) + "/setup-values-corrected.png");
    box->close();
}

// Heights stay between the least rapid height and the Z travel: one below
// the floor takes the value in force, and a travel the dialog shortens
// replaces the heights in force beyond it, named in the same warning.
TEST_F(SettingsDialog, RapidHeightsStayWithinTheZTravelTheDialogLeaves) {
    // 0.8 fits the usual 0.94 but not the 0.5 typed below, and its own field is not edited.
    WriterGlobals.Profile.RapidHeight[kOperationRoute] = 0.8;
    TFormSetup dialog(nullptr);
    Child<QComboBox>(dialog, "ComboBoxDrillRapidHeight")->setEditText("-0.2");
    Child<QComboBox>(dialog, "ComboBoxDrillPlungeRate")->setEditText("0");
    // Typed last, yet the message for the drill height names 0.5000 as its upper limit: the
    // heights are checked on closing, against the new travel.
    Child<QComboBox>(dialog, "TntComboBoxSizeZ_VRKE")->setEditText("0.5");
    dialog.close();
    EXPECT_DOUBLE_EQ(WriterGlobals.Profile.RapidHeight[kOperationDrill], 0.15);
    EXPECT_DOUBLE_EQ(WriterGlobals.Profile.RapidHeight[kOperationRoute], 0.15);
    // A plunge rate of 0 is raised to the least rate, unlike the two heights, which take the 0.15
    // in force.
    EXPECT_DOUBLE_EQ(WriterGlobals.Profile.PlungeRate[kOperationDrill], 0.1);
    const std::vector<std::string> expected = {
        "Drill rapid height -0.2 in is outside 0.0500 to 0.5000 in: 0.1500 in used",
        "Drill plunge rate 0 in/min is outside 0.10 to 240.00 in/min: 0.10 in/min used",
        "[PCBRoute] RapidHeight=0.8 is outside 0.05 to 0.5 in: 0.15 in used",
    };
    // Typed entries are named by their field label, while the height replaced because of the
    // travel is named by its profile section and key.
    EXPECT_EQ(dialog.CorrectedValues(), expected);
    // What the programs will hear of: the replacement the travel made.
    EXPECT_EQ(WriterGlobals.Profile.LoadNotes, std::vector<std::string>{expected.back()});
    CloseCorrectionBoxes();
}

// A profile whose file held values that could not be used: the settings
// and export dialogs show what was used in their place, and no longer
// once a profile is chosen whose values are all used, or a field is typed
// anew.
TEST_F(SettingsDialog, TheProfilesReplacedValuesAreShownWhereAProfileIsChosen) {
    SetUpSettingsFile(*this, "MachineResolution[DPI]=10000\r\nConfigProfile=Shop.mpf\r\n");
    InstallWriterProfileFiles();
    // One value of each kind: a text that is no number and a number beyond the range.
    Write("Shop.mpf", "[PCBDrill]\r\nRapidHeight=abc\r\n[PCBRoute]\r\nRapidHeight=50\r\n");
    Write("Good.mpf", "[PCBDrill]\r\nRapidHeight=0.2\r\n");
    ProgramMainSettings().configProfile = "Shop.mpf";
    ASSERT_TRUE(SwitchMachineProfile("Shop.mpf", 10000));
    // The text that is no number takes the height in force: that of the
    // profile chosen before.
    const QStringList notes = {"[PCBRoute] RapidHeight=50 is outside 0.05 to 0.94 in: 0.15 in used",
                               "[PCBDrill] RapidHeight=abc is no number: "};
    // Asks whether the label itself was hidden. isVisible would also be false when the label
    // merely sits on a page that is not the current one.
    auto shows = [&](QWidget& dialog, bool shown) {
        auto* label = Child<QLabel>(dialog, "LabelProfileNotes");
        if (!label) return;
        EXPECT_EQ(!label->isHidden(), shown);
        for (const QString& note : notes) EXPECT_EQ(label->text().contains(note), shown) << note.toStdString();
    };
    {
        GCodeExportOptions options;
        TFormOutput form(nullptr, options);
        form.show();
        shows(form, true);
        const QByteArray pictures = qgetenv("MIVRA_SCREENSHOT_DIR");
        if (!pictures.isEmpty()) form.grab().save(QString::fromLocal8Bit(pictures) + "/output-profile-notes.png");
        auto* profiles = Child<QComboBox>(form, "ComboBoxProfile");
        // Choosing an entry switches the profile at once, so the notes must go without the form
        // being closed.
        profiles->setCurrentIndex(profiles->findText("Good.mpf"));
        shows(form, false);
        // This order decides the last check: Good.mpf has put the drill height at 0.2, and that is
        // the height in force when Shop.mpf is read again and "abc" cannot be used.
        profiles->setCurrentIndex(profiles->findText("Shop.mpf"));
        shows(form, true);
        // Cancelling does not undo the switch of profile made in the form; the settings dialog
        // opened next still shows the notes of Shop.mpf.
        form.ButtonCancelClick();
    }
    TFormSetup dialog(nullptr);
    dialog.show();
    shows(dialog, true);
    const QByteArray pictures = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!pictures.isEmpty()) {
        // Row 2 is the page with the route fields, brought to the front for the picture.
        Child<QListWidget>(dialog, "TntListBoxSetup")->setCurrentRow(2);
        dialog.grab().save(QString::fromLocal8Bit(pictures) + "/setup-profile-notes.png");
    }
    // The route's height typed anew: only the drill's note is left.
    Child<QComboBox>(dialog, "ComboBoxRouteRapidHeight")->setEditText("0.3");
    dialog.close();
    // The note for the route height went when that field got a good value. The drill's stays, and
    // names the 0.2 taken from Good.mpf.
    EXPECT_EQ(WriterGlobals.Profile.LoadNotes,
              std::vector<std::string>{"[PCBDrill] RapidHeight=abc is no number: 0.2 in used"});
    EXPECT_DOUBLE_EQ(WriterGlobals.Profile.RapidHeight[kOperationRoute], 0.3);
}

// The shown number is the stored one divided by the factor 10. At 10000 steps per inch, 380000 is
// 38 inches per second squared, or about 0.098 g, shown as 0.10g. At 100 steps per inch the same
// number would be about 9.8 g, and the part in g is left out.
TEST(Acceleration, ShownAndParsed) {
    EXPECT_EQ(ShowAcceleration(3800000, 10, 10000), "380000 (0.10g)");
    EXPECT_EQ(ShowAcceleration(3800000, 10, 100), "380000");
    struct Case {
        const char* text;
        bool ok;
        int acceleration;
    };
    // For 0.5g, 0.5 * 9.81 / 0.0254 is 193.1102 inches per second squared; times 10000 that is
    // 1931102 whole steps, and times the factor 10 it is 19311020. The fraction is cut before the
    // factor is applied, hence the final zero. 2g is still accepted and 2.5g is not.
    const Case cases[] = {
        {"380000", true, 3800000}, {"380000 (0.10g)", true, 3800000},  // a "(" before the "g": a plain number
        {"0.5g", true, 19311020},  {"2g", true, 77244090},
        {"2.5g", false, 0},        {"fast", false, 0},
    };
    for (const Case& c : cases) {
        int acceleration = 0;
        EXPECT_EQ(ParseAcceleration(c.text, 10, 10000, &acceleration), c.ok) << c.text;
        // The output is compared for accepted texts alone; for a refused one its content is left
        // open.
        if (c.ok) {
            EXPECT_EQ(acceleration, c.acceleration) << c.text;
        }
    }
}

TEST_F(SettingsDialog, SecondAboutBoxIsRefused) {
    // An empty optional means the second call was not made at all, which a plain bool could not
    // tell from a refusal.
    std::optional<bool> second;
    // The first box blocks, so the second call is made from a timer inside its event loop. It has
    // to return false at once, and closing the first box then lets the outer call return true.
    QTimer::singleShot(0, [&] {
        EXPECT_NE(OpenAboutDialog(), nullptr);
        second = ShowAboutDialog(nullptr);
        auto* label = OpenAboutDialog()->findChild<QLabel*>("LabelVersion");
        EXPECT_TRUE(label && label->text().startsWith("Mivra VRKE Pro v"));
        CloseAboutDialog();
    });
    EXPECT_TRUE(ShowAboutDialog(nullptr));
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second);
    EXPECT_EQ(OpenAboutDialog(), nullptr);
    CloseAboutDialog();  // nothing open: nothing happens
}

// Searches the folders of PATH in order and takes the first executable match. Without a PATH, or
// without a match, the result is empty, and the caller skips its last part.
std::optional<fs::path> FindRs274() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string entry;
    while (std::getline(folders, entry, ':')) {
        // An empty entry in PATH stands for the current folder.
        fs::path candidate = fs::path(entry.empty() ? "." : entry) / "rs274";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

TEST_F(SettingsDialog, HeaderSetInTheDialogHeadsTheNextProgram) {
    {
        TFormSetup dialog(nullptr);
        // The blank line and the trailing spaces are there to be dropped, and the line ends are
        // saved as CR LF.
        Child<QPlainTextEdit>(dialog, "MemoHeaderG_VRKE")->setPlainText("G21\n\nG90   \n");
        dialog.close();
    }
    EXPECT_EQ(Read("HEADER.GC"), "G21\r\nG90\r\n");
    // The drill program of a KiCad-layout drill file, as the CNC panel builds it.
    ASSERT_TRUE(BuildFixtureDrillProgram(mivra::test::TestDataPath("excellon/board-in-decimal.drl").string()));
    const fs::path program = Data("drill.GNC");
    ASSERT_TRUE(SaveGcodeBuffer(program.string().c_str()));
    // The program buffer is global, so it is emptied as soon as the file is written; the rest of
    // the test works from the file.
    ClearGcodeBuffer();
    const std::string text = Read("drill.GNC");
    // The program opens with a comment line. The first closing bracket with its line end marks
    // where it stops, and the 3 steps over those characters. The header must follow directly: two
    // lines of 3 characters and 2 line end characters each, 10 in all.
    const size_t afterVersion = text.find(")\r\n") + 3;
    EXPECT_EQ(text.substr(afterVersion, 10), "G21\r\nG90\r\n");
    std::optional<fs::path> rs274 = FindRs274();
    // The checks above have already run by now; what is skipped without the interpreter is just
    // its pass over the program.
    if (!rs274) GTEST_SKIP() << "LinuxCNC's rs274 is not installed (package linuxcnc-uspace)";
    // A tool table with every tool the program calls (rs274's default one has few).
    std::string tools;
    for (int t = 1; t <= 20; ++t) tools += "T" + std::to_string(t) + " P" + std::to_string(t) + " D0.1\n";
    Write("tools.tbl", tools);
    const auto run = mivra::test::RunRs274Output(rs274->string(), program.string(), Data("tools.tbl").string());
    EXPECT_EQ(run.exitCode, 0) << run.text;
    // Leaving out the first letter matches both "Error" and "error".
    EXPECT_EQ(run.text.find("rror"), std::string::npos) << run.text;
}

TEST_F(SettingsDialog, ResetAndEmptiedTemplates) {
    Write("HEADER.GC", "G21\r\n");
    Write("FOOTER.GC", "M30\r\n");
    {
        TFormSetup dialog(nullptr);
        EXPECT_EQ(Child<QPlainTextEdit>(dialog, "MemoHeaderG_VRKE")->toPlainText(), "G21");
        // The button puts the built-in header into the box in place of the G21 read from the file,
        // and closing then writes it out.
        Child<QToolButton>(dialog, "TntSpeedButtonDefaultHeaderG_VRKE")->click();
        // Blank lines alone count as an empty template: the file is deleted instead of being
        // written empty.
        Child<QPlainTextEdit>(dialog, "MemoFooterG_VRKE")->setPlainText("\n  \n");
        dialog.close();
    }
    EXPECT_EQ(Read("HEADER.GC"), "G17 G94 G40 G49 G80 G91.1\r\n");
    EXPECT_FALSE(fs::exists(Data("FOOTER.GC")));
    // With no footer file, a new dialog falls back to the built-in footer, so emptying the box
    // amounts to a reset.
    TFormSetup again(nullptr);
    EXPECT_EQ(Child<QPlainTextEdit>(again, "MemoFooterG_VRKE")->toPlainText(), "M09\nM05\nM02");
}

TEST_F(SettingsDialog, ToolChangeModeFollowsTheRadioButtons) {
    TFormSetup dialog(nullptr);
    auto* label = Child<QLabel>(dialog, "TntLabelToolChangeCommands");
    EXPECT_TRUE(label->text().startsWith("M05\nT{ToolNumber} M06"));
    // The label changes on the click, while the choice reaches the settings on closing, where both
    // the saved settings and the writers' copy must carry it.
    Child<QRadioButton>(dialog, "TntRadioButtonGRBLManualPause_VRKE")->click();
    EXPECT_TRUE(label->text().contains("M00 ( Tool {ToolNumber}"));
    dialog.close();
    EXPECT_EQ(ProgramMainSettings().toolChangeModeVRKE, 1);
    EXPECT_EQ(WriterGlobals.Output.ToolChangeMode, 1);
}

// "Enable Cutouts History" keeps "COH" both ways.
TEST_F(SettingsDialog, CutoutsHistoryBoxKeepsItsSetting) {
    for (const bool on : {true, false}) {
        // Starting from the opposite value means that the box really has to change the setting in
        // both rounds.
        ProgramMainSettings().coh = !on;
        TFormSetup dialog(nullptr);
        auto* box = Child<QCheckBox>(dialog, "TntCheckBox9");
        EXPECT_EQ(box->isChecked(), !on);
        box->setChecked(on);
        dialog.close();
        EXPECT_EQ(ProgramMainSettings().coh, on);
    }
}

}  // namespace
