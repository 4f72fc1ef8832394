// The G-code output dialog, the Excellon import dialog and the drill tool
// table, offscreen.  With MIVRA_SCREENSHOT_DIR set each is kept as a picture
// there (run under Xvfb with QT_QPA_PLATFORM=xcb for screenshots to review).

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QToolButton>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/dialogs/DrillRowGrid.h"
#include "app/dialogs/TFormDrillToolTable.h"
#include "app/dialogs/TFormImportExcellon.h"
#include "app/dialogs/TFormOutput.h"
#include "app/gerber/Gerber.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// The tests build each dialog on tool stores that are reset for every test, call its click
// handlers or change its widgets, and then read the stores, the options or the rows it leaves.
// Questions and tool choices that would open further windows go through the DrillRowGridDialogs()
// hooks, which the fixture replaces with recorded, scripted answers. A test therefore sets picked
// and answer before it triggers an edit and checks questions and modes after it. Two helpers
// supply the Excellon tests with a board outline and with plain copies of a drill file's holes.
void Keep(QWidget& widget, const char* name) {
    // Takes at least 900 by 560 pixels, and more in a direction where the dialog asks for more.
    widget.resize(widget.sizeHint().expandedTo(QSize(900, 560)));
    widget.show();
    // Lets the pending show, layout and paint events run, so callers can test visibility and grab
    // pixels right after Keep returns.
    QApplication::processEvents();
    const QByteArray folder = qgetenv("MIVRA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) widget.grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}

class JobExportDialogs : public DialogTest {
public:
    // The stores and hooks are shared by the whole process, so each test starts by resetting the
    // stores and putting its own hooks in place. The old hooks are saved first.
    JobExportDialogs() {
        ResetToolStores();
        saved_ = DrillRowGridDialogs();
        // Records the text and replies with answer, so no message box waits for a user. The
        // lambdas capture this, which is why the destructor has to put the old hooks back.
        DrillRowGridDialogs().ask = [this](QWidget*, const std::string& text) {
            questions.push_back(text);
            return answer;
        };
        // Notes the mode it was asked with and hands over picked as if the user had confirmed it;
        // returning true means that a tool was chosen.
        DrillRowGridDialogs().pickTool = [this](QWidget*, int mode, ToolRecord& tool) {
            modes.push_back(mode);
            tool = picked;
            return true;
        };
    }
    ~JobExportDialogs() override {
        DrillRowGridDialogs() = saved_;
        // The pointer is cleared before the reset, so the stores do not keep referring to a list
        // that belonged to a test.
        GetToolStores().drillTools = nullptr;
        ResetToolStores();
    }
    std::vector<std::string> questions;
    std::vector<int> modes;
    // True means "continue" to a question; a test sets it to false to refuse.
    bool answer = true;
    ToolRecord picked{};

private:
    DrillRowGridHooks saved_;
};

// ---- G-code output dialog --------------------------------------------------

TEST_F(JobExportDialogs, OutputDialogRenumbersOnShowEditsRowsAndStoresItsSettings) {
    // Turns all eight slots off first, so the two enabled below are the only insulation tools in
    // the list.
    for (int slot = 0; slot < 8; ++slot) GetToolStores().job.slots.enabled[slot] = 0;
    for (int slot : {0, 1}) {
        ToolRecord& tool = GetToolStores().job.slots.tool[slot];
        tool.ToolID = 3;
        // The slots get 0.008 and 0.016 in. Being different tools, they may not share number 3,
        // which forces the renumbering when the dialog is shown.
        tool.Diameter = 0.008 * (slot + 1);
        tool.Type = kToolTypeEndMill;
        GetToolStores().job.slots.enabled[slot] = 1;
    }
    const std::string folder = (env.root() / "out").string();
    std::filesystem::create_directories(folder);
    ProgramMainSettings().gcodeExportPath = folder;
    // The trailing space is deliberate: the box must show ".nc" without it.
    ProgramMainSettings().gcodeExportExt = ".nc ";
    GCodeExportOptions options;
    options.projectPath = (env.root() / "Mivra.MVJ").string();
    TFormOutput form(nullptr, options);
    Keep(form, "output-dialog");
    auto* list = form.findChild<QListWidget*>("ListBoxProjectTools");
    ASSERT_NE(list, nullptr);
    // Two different tools on T3: the second moved above the highest.
    ToolRecord tool{};
    int32_t holder = 0;
    // The key combines the insulation group with the slot, so this reads slot 1, the second tool.
    GetToolByKey(kToolKeyInsulation | 1, tool, holder);
    EXPECT_GT(tool.ToolID, 3);
    EXPECT_EQ(form.findChild<QLineEdit*>("EditName")->text(), "") << "the project Mivra gives no prefix";
    EXPECT_EQ(form.findChild<QComboBox*>("ComboBoxExt")->currentText(), ".nc");
    // The format pages: "G Code" shown, the "HPGL" page's tab hidden.
    auto* pages = form.findChild<QTabWidget*>("TntPageControlFormat");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(pages->isTabVisible(0));
    EXPECT_FALSE(pages->isTabVisible(1));
    // Each row is drawn from its tool key as the project tools list draws
    // it: the values in maroon beside the name.
    ASSERT_GE(list->count(), 2);
    // The item text is the numeric tool key and not a caption, so rows are identified by it while
    // the visible name is painted.
    EXPECT_EQ(list->item(0)->text().toInt(), kToolKeyInsulation);
    const QImage rows = list->viewport()->grab().toImage();
    // visualItemRect() is in viewport coordinates, so the viewport is grabbed and not the whole
    // list; otherwise a frame would shift the rows.
    const QRect second = list->visualItemRect(list->item(1));
    int maroon = 0;
    for (int y = second.top(); y <= second.bottom(); ++y)
        for (int x = second.left(); x <= second.right(); ++x) maroon += rows.pixelColor(x, y) == QColor(0x80, 0, 0);
    EXPECT_GT(maroon, 20) << "the second row's values";

    // Selecting a row brings up its editors, filled from that tool.
    list->setCurrentRow(0);
    QApplication::processEvents();
    auto* toolId = form.findChild<QComboBox*>("ComboBoxToolID");
    EXPECT_TRUE(toolId->isVisible());
    EXPECT_EQ(toolId->currentText(), "T3");
    EXPECT_TRUE(form.findChild<QComboBox*>("ComboBoxPenetrationDepth")->isVisible());
    EXPECT_EQ(form.findChild<QPushButton*>("ButtonToolSetup")->text(), "Insulate Tool\n Setup");
    Keep(form, "output-dialog-row");
    // Changes the editor alone; the store takes the new number when the selection moves away on
    // the next line. Index 7 stands for tool number 7.
    toolId->setCurrentIndex(7);
    list->setCurrentRow(1);  // the row's edits are written back
    GetToolByKey(kToolKeyInsulation, tool, holder);
    EXPECT_EQ(tool.ToolID, 7);
    form.ButtonCheckToolsClick();
    Keep(form, "output-dialog-check");

    form.findChild<QLineEdit*>("EditOriginX")->setText("0.25");
    // Shown as ".nc" but stored as "nc": spaces and the leading dot are removed on export.
    form.findChild<QComboBox*>("ComboBoxExt")->setCurrentText(" .nc ");
    form.ButtonExportClick();
    EXPECT_TRUE(form.Result());
    EXPECT_EQ(options.offsetXInch, 0.25);
    EXPECT_EQ(ProgramMainSettings().gcodeExportExt, "nc");
}

// The extra offset is typed in the units the programs are written in, and
// follows the units box; a joined-copper warning stands in the dialog.
TEST_F(JobExportDialogs, OutputDialogOffsetsTakeTheProgramsUnits) {
    ProgramMainSettings().unitsMm = 1;
    // The display is metric but the program is in inches, so the two settings disagree and the
    // label shows which one the offset follows.
    ProgramMainSettings().gcodeUnitsMm = 0;
    ProgramMainSettings().originX = 0.5;
    GCodeExportOptions options;
    options.joinedCopper = "Copper stays joined at 2 places";
    TFormOutput form(nullptr, options);
    auto* x = form.findChild<QLineEdit*>("EditOriginX");
    auto* units = form.findChild<QComboBox*>("TntComboBoxUnits");
    // The label is looked up by its text, so the check covers the wording with its unit.
    auto shownLabel = [&](const char* text) {
        for (QLabel* l : form.findChildren<QLabel*>())
            if (l->text() == text) return true;
        return false;
    };
    EXPECT_TRUE(shownLabel("Offset X [inch]:")) << "a G20 export in a millimetre display";
    EXPECT_EQ(x->text().toStdString(), "0.50000");
    // Changing the units converts the value and not just the label: 0.5 in becomes 0.5 * 25.4 =
    // 12.7 mm.
    units->setCurrentIndex(1);
    EXPECT_TRUE(shownLabel("Offset X [mm]:"));
    EXPECT_EQ(x->text().toStdString(), "12.70000");
    x->setText("25.4");
    form.ButtonExportClick();
    // The option is kept in inches whatever the box shows, so 25.4 typed as millimetres comes back
    // as 1.0.
    EXPECT_DOUBLE_EQ(options.offsetXInch, 1.0);
    ASSERT_NE(form.findChild<QLabel*>("LabelJoinedCopper"), nullptr);
    EXPECT_EQ(form.findChild<QLabel*>("LabelJoinedCopper")->text().toStdString(), options.joinedCopper);
}

TEST_F(JobExportDialogs, OutputDialogToolAbove99ShowsNoNumberAndLosesIt) {
    for (int slot = 0; slot < 8; ++slot) GetToolStores().job.slots.enabled[slot] = 0;
    GetToolStores().job.slots.enabled[0] = 1;
    // 120 is beyond the numbers the box offers, so no entry can match and the index becomes -1.
    GetToolStores().job.slots.tool[0].ToolID = 120;
    GCodeExportOptions options;
    TFormOutput form(nullptr, options);
    auto* list = form.findChild<QListWidget*>("ListBoxProjectTools");
    list->setCurrentRow(0);
    EXPECT_EQ(form.findChild<QComboBox*>("ComboBoxToolID")->currentIndex(), -1);
    // Leaving the row writes its editors back. With nothing chosen in the box the stored number
    // becomes -1 and the old 120 is lost.
    list->setCurrentRow(1);
    ToolRecord tool{};
    int32_t holder = 0;
    GetToolByKey(kToolKeyInsulation, tool, holder);
    EXPECT_EQ(tool.ToolID, -1);
    list->setCurrentRow(0);  // selected again: the number its program calls it by
    GetToolByKey(kToolKeyInsulation, tool, holder);
    EXPECT_EQ(tool.ToolID, 1);
}

// ---- Excellon import dialog ------------------------------------------------

LayerExtents EdgeCuts() {
    // The layer's extents are in dots at this resolution. Dividing by it gives inches, so 15,000
    // dots would be 1.5 in.
    constexpr double kDpi = 10000.0;
    const std::string path = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A missing test file gives default extents instead of a crash in the parser.
    if (!file) return {};
    Gerber layer(file, kDpi, 0.0, false, false, false, 0, false);
    // The file can be closed here because the constructor has done the reading; the extents below
    // come from the object.
    std::fclose(file);
    // The last member tells whether the extents can be used, so a layer that failed to load does
    // not pass as a board outline.
    return LayerExtents{layer.minX / kDpi, layer.maxX / kDpi, layer.minY / kDpi, layer.maxY / kDpi, !layer.failed};
}

// Copies the reader's holes in their stored order, so two readers can be compared index by index.
std::vector<DrillHole> HolesOf(TDrill& drill) {
    std::vector<DrillHole> holes(static_cast<size_t>(drill.Holes()->Count()));
    for (size_t i = 0; i < holes.size(); ++i) drill.Holes()->GetAt(static_cast<int>(i), &holes[i]);
    return holes;
}

TEST_F(JobExportDialogs, AutoDetectFindsTheFormatOfAHeaderStrippedDrillAndConvertsItsRows) {
    // The same drill data twice: one file without its header, whose format has to be detected, and
    // one with the header as the reference.
    const std::string bare = mivra::test::TestDataPath("excellon/board-mm-decimal-bare.drl").string();
    const std::string original = mivra::test::TestDataPath("excellon/board-mm-decimal.drl").string();
    TFormImportExcellon form(nullptr, false, EdgeCuts(), nullptr, "", bare);
    Keep(form, "excellon-import-before");
    ASSERT_FALSE(form.Rows().empty());
    // Taken before detection, while the sizes in the file are still read as inches; it is the base
    // for the conversion check below.
    const double firstInches = form.Rows()[0].HoleDiameter;
    EXPECT_TRUE(form.findChild<QToolButton*>("TntSpeedButtonAutoDetect")->isEnabled());
    form.TntSpeedButtonAutoDetectClick();
    Keep(form, "excellon-import-detected");
    EXPECT_TRUE(form.findChild<QWidget*>("TntRadioButtonUnitsMetric")->property("checked").toBool());
    // The file's size numbers now mean millimetres.
    EXPECT_NEAR(form.Rows()[0].HoleDiameter, firstInches / 25.4, 1e-9);
    form.TntSpeedButtonOKClick();
    ASSERT_TRUE(form.Result());
    // The reader passes from the form to the caller as a unique_ptr, so it is taken after OK has
    // succeeded.
    std::unique_ptr<TDrill> read = form.TakeReader();
    TDrill reference(original.c_str(), 0);
    ASSERT_TRUE(reference.Read());
    const std::vector<DrillHole> got = HolesOf(*read), want = HolesOf(reference);
    // Stops the test on a different count, since the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].X, want[i].X, 1e-5);
        EXPECT_NEAR(got[i].Y, want[i].Y, 1e-5);
    }
}

TEST_F(JobExportDialogs, FileWithoutEndShowsItsRowsButOkFails) {
    const std::string path = (env.root() / "cut.drl").string();
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the dialog opens the file. M30 is left out to make the file incomplete.
    std::ofstream(path) << "M48\nINCH,LZ\nT1C0.0315\nT2C0.0400\n%\nT1\nX010000Y010000\nT2\nX020000Y010000\n";
    TFormImportExcellon form(nullptr, true, LayerExtents{}, nullptr, "", path);
    EXPECT_EQ(form.Rows().size(), 2u);
    form.TntSpeedButtonOKClick();
    EXPECT_FALSE(form.Result());
}

TEST_F(JobExportDialogs, LargerRouterIsQuestionedAndNoKeepsTheRow) {
    const std::string path = (env.root() / "r.drl").string();
    std::ofstream(path) << "M48\nINCH,LZ\nT1C0.0315\n%\nT1\nX010000Y010000\nM30\n";
    TFormImportExcellon form(nullptr, false, LayerExtents{}, nullptr, "", path);
    picked.Type = kToolTypeRouter;
    picked.Diameter = 0.0394;
    answer = false;
    // Grid row 1 is the first entry of Rows(), because the grid's own row 0 comes before the data.
    // The edit calls the picker hook, then the question.
    form.Grid().EditRow(1, 0, true);
    // Checked with ASSERT because the next statement reads questions[0].
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0],
              "For the hole with diameter 0.0315, you had chosen bigger router tool from the "
              "necessary (0.0394 > 0.0315)!\nDo you want to continue?");
    EXPECT_EQ(modes, std::vector<int>{12});
    EXPECT_EQ(form.Rows()[0].Tool.Type, kToolTypeDrill);
    answer = true;
    // Picks again for the row still being edited, this time with yes as the answer.
    form.Grid().SelectTool();
    EXPECT_EQ(form.Rows()[0].Tool.Type, kToolTypeRouter);
    // Accepting the larger router widens the hole to the router's 0.0394 in. This differs from the
    // drill tool table below, where the hole keeps its size.
    EXPECT_DOUBLE_EQ(form.Rows()[0].HoleDiameter, 0.0394);
}

// ---- Drill tool table ------------------------------------------------------

TEST_F(JobExportDialogs, DrillToolTableAppliesTheDefaultRouterAndMarksLargerTools) {
    // The list holds fixed-size byte records, so each entry is packed into the buffer before Put.
    Tarray list(kDrillToolEntrySize, 1, 8);
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    for (double hole : {0.0315, 0.0394, 0.0472}) {
        DrillToolEntry entry{};
        entry.HoleDiameter = hole;
        StoreDrillToolEntry(entry, bytes.data());
        // The key is the diameter in ten-thousandths of an inch, 0.0315 giving 315. Rounding
        // matters because a product just below 315 would be cut to 314.
        list.Put(bytes.data(), static_cast<uint64_t>(std::llround(hole * 10000)));
    }
    // An empty router record counts as not defined, which is the state the first checks of the
    // form expect.
    ToolRecord router{}, marking{};
    marking.Type = kToolTypeV + 90;
    marking.Diameter = 0.008;
    bool enabled = false;
    int renumbered = 0;
    DrillToolTableOptions options;
    // The options hold pointers to these locals, and the dialog writes its results through them,
    // so they must outlive both forms.
    options.list = &list;
    options.defaultRouter = &router;
    options.markingTool = &marking;
    options.markingEnabled = &enabled;
    options.renumber = [&] { ++renumbered; };
    {
        TFormDrillToolTable form(nullptr, options);
        auto* apply = form.findChild<QToolButton*>("TntSpeedButtonApply");
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_EQ(form.findChild<QLabel*>("TntLabelDefaultRouter")->text(), "not defined!");
        picked.Type = kToolTypeRouter;
        picked.Diameter = 0.0394;
        // Opens the picker hook, which returns the 0.0394 in router set just above; with a default
        // router defined, Apply becomes available.
        form.TntSpeedButtonDefaultDrillRouterClick();
        EXPECT_EQ(modes, std::vector<int>{64});
        EXPECT_TRUE(apply->isEnabled());
        form.TntSpeedButtonApplyClick();
        // The router cannot cut a hole smaller than itself, so 0.0315 keeps its drill while 0.0394
        // (equal) and 0.0472 (larger) take the router.
        EXPECT_EQ(form.Rows()[0].Tool.Type, kToolTypeDrill);
        EXPECT_EQ(form.Rows()[1].Tool.Type, kToolTypeRouter);
        EXPECT_EQ(form.Rows()[2].Tool.Type, kToolTypeRouter);

        // A drill 0.0002 in larger than its hole is questioned and red; one
        // 0.00005 in larger is not.
        picked = ToolRecord{};
        picked.Type = kToolTypeDrill;
        picked.Diameter = 0.0315 + 0.00005;
        // Stays within the tolerance: the drill is larger by 0.00005 in, so it is accepted without
        // a question.
        form.Grid().EditRow(1, 0, true);
        EXPECT_TRUE(questions.empty());
        EXPECT_NE(form.Grid().Grid()->item(1, 1)->foreground().color(), QColor(Qt::red));
        picked.Diameter = 0.0317;
        // Repeats the choice on the same row with a drill 0.0002 in too large. The answer is yes,
        // so the drill is taken, and the red text remains as the mark.
        form.Grid().SelectTool();
        EXPECT_EQ(questions.size(), 1u);
        EXPECT_EQ(form.Grid().Grid()->item(1, 1)->foreground().color(), QColor(Qt::red));
        EXPECT_DOUBLE_EQ(form.Rows()[0].HoleDiameter, 0.0315) << "the hole never changes here";
        // Turns the spot drill option on; the caller's enabled flag is checked for it after the
        // form has closed.
        form.findChild<QCheckBox*>("TntCheckBoxSpotDrill")->click();
        Keep(form, "drill-tool-table");
        EXPECT_EQ(form.minimumWidth(), form.maximumWidth()) << "the width follows the grid and stays";
        // Sets a position and a height that the second form must find again; the width is fixed
        // and is passed through unchanged.
        form.setGeometry(40, 30, form.width(), 420);
        // Closing stores the placement, so it has to run before the second form is built.
        form.FormClose();
    }
    {
        // The placement comes back under "Drill Tool Table".
        TFormDrillToolTable again(nullptr, options);
        EXPECT_EQ(again.geometry().topLeft(), QPoint(40, 30));
        EXPECT_EQ(again.height(), 420);
    }
    EXPECT_TRUE(enabled);
    // One closed form means one renumbering; the second form is built and destroyed without
    // changing the count.
    EXPECT_EQ(renumbered, 1);
    int changes = 0;
    // GetAt fills the buffer first and the comma expression then passes it on for unpacking. Index
    // 2 is the 0.0472 in hole, so this checks that the applied router reached the caller's list.
    DrillToolEntry stored = LoadDrillToolEntry((list.GetAt(2, bytes.data()), bytes.data()));
    EXPECT_EQ(stored.Tool.Type, kToolTypeRouter);
    (void)changes;
}

}  // namespace
