// The single-tool editor and the tool frame, offscreen.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "app/core/ToolKey.h"
#include "app/core/ToolTableFiles.h"
#include "app/dialogs/SingleToolPanel.h"
#include "app/dialogs/TFormSingleTool.h"
#include "app/dialogs/TFormToolTable.h"
#include "app/dialogs/TFrameSingleTool.h"
#include "app/mainwindow/JobToolDialogHooks.h"
#include "app/writers/WriterGlobals.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// Builds a zeroed record with lengths in inches. The depth defaults to a nonzero value because a
// dialog opened on a zero PDZ computes one and reports a change.
ToolRecord Tool(double diameter, int32_t type, double pdz = 0.002) {
    ToolRecord tool{};
    tool.Diameter = diameter;
    tool.Type = type;
    tool.Operation = 1;
    tool.PDZ = pdz;
    tool.ToolID = -1;
    tool.TypeID = -1;
    return tool;
}

class SingleToolDialogTest : public DialogTest {
public:
    // The tool stores outlive a test, so they are reset on both sides of it; otherwise job values
    // written by one test would reach the next.
    SingleToolDialogTest() { ResetToolStores(); }
    ~SingleToolDialogTest() override { ResetToolStores(); }
};

TEST_F(SingleToolDialogTest, AZeroDepthOpensComputedAndCountsAsAChange) {
    TFormSingleTool fresh(nullptr, SingleToolKind::kInsulation, CutToolDialogStart::kCutTool, Tool(0.010, 0x10000, 0.0),
                          0);
    EXPECT_GT(fresh.Changes(), 0);
    EXPECT_GT(fresh.Record().PDZ, 0.0);
    // The same tool with a depth already set is the control: opening it must leave the change
    // count at 0.
    TFormSingleTool set(nullptr, SingleToolKind::kInsulation, CutToolDialogStart::kCutTool, Tool(0.010, 0x10000, 0.002),
                        0);
    EXPECT_EQ(set.Changes(), 0);
}

TEST_F(SingleToolDialogTest, TypeTipAndDiameterEntriesFollowTheirRules) {
    TFormSingleTool form(nullptr, SingleToolKind::kInsulation, CutToolDialogStart::kCutTool, Tool(0.010, 0x10000), 0);
    SingleToolPanel* panel = form.Panel();
    // The starting record has no tip, so switching to a V type fills in the default of 0.0045 in.
    // A tip that is already set survives a change of type, as the next form shows.
    panel->TypeCombo()->setCurrentText("V60");
    EXPECT_EQ(form.Record().Type, 0x8003C);
    EXPECT_DOUBLE_EQ(form.Record().ToolTip, 0.0045);  // the V tip default
    EXPECT_TRUE(panel->TipCombo()->isEnabled());

    ToolRecord tipped = Tool(0.010, 0x8003C);
    tipped.ToolTip = 0.002;
    TFormSingleTool kept(nullptr, SingleToolKind::kInsulation, CutToolDialogStart::kCutTool, tipped, 0);
    kept.Panel()->TypeCombo()->setCurrentText("V90");
    EXPECT_DOUBLE_EQ(kept.Record().ToolTip, 0.002);

    // A tip at or above the diameter is held just below it, the text rewritten.
    kept.Panel()->TipCombo()->setEditText("12");
    // The entry 12 exceeds the 0.010 in diameter, so the tip becomes 0.00995 in, which is 0.05 mil
    // less than the diameter.
    EXPECT_DOUBLE_EQ(kept.Record().ToolTip, 0.010 - 0.00005);
    EXPECT_NE(kept.Panel()->TipCombo()->currentText(), "12");

    struct Case {
        const char* text;
        double inch;
    };
    // A whole number is read as mils and a number with a decimal point as inches: 15 gives 0.015,
    // but 2.5 gives 2.5 in. Text in brackets after the number is ignored.
    for (const Case& c : {Case{"15", 0.015}, Case{"2.5", 2.5}, Case{"0.0197 (0.5mm)", 0.0197}}) {
        form.Panel()->DiameterCombo()->setEditText(c.text);
        EXPECT_DOUBLE_EQ(form.Record().Diameter, c.inch) << c.text;
    }
}

TEST_F(SingleToolDialogTest, AToolFromTheTableBelowMtdiKeepsTheDiameter) {
    // At 0.5 mil this table tool lies below the mtdiMil limit of 2.95 set further down.
    ToolRecord tiny = Tool(0.0005, 0x8003C);
    std::strcpy(tiny.Comment, "from the table");
    std::string error;
    ASSERT_TRUE(SaveListToolTable(Data("ToolTable.tbl").string().c_str(), {{tiny, -1.0}}, &error)) << error;
    ProgramMainSettings().mtdiMil = 2.95;
    TFormSingleTool form(nullptr, SingleToolKind::kInsulation, CutToolDialogStart::kCutTool, Tool(0.008, 0x8003C), 0);
    // The timer must be armed before the click, because the click runs the picker and returns only
    // when it is closed. The queued lambda then fires inside the picker's event loop and makes the
    // selection.
    QTimer::singleShot(0, [] {
        TFormToolTable* picker = OpenToolTableForm();
        ASSERT_NE(picker, nullptr);
        picker->SpeedButtonSelectClick();
    });
    form.Panel()->SelectToolButton()->click();
    // The comment proves that the table record was taken over, while the diameter stays at the
    // form's own 0.008 in.
    EXPECT_STREQ(form.Record().Comment, "from the table");
    EXPECT_DOUBLE_EQ(form.Record().Diameter, 0.008);
}

TEST_F(SingleToolDialogTest, TheCutToolKeepsItsJobValuesWithoutOkAndDropsTooWideEntryPoints) {
    ProgramMainSettings().finalCutTool = true;
    JobToolSettings& job = GetToolStores().job;
    job.cut.drillEnabled = 1;
    job.tools.drillEpTool.Diameter = 0.0394;
    job.tools.finalCutTool = Tool(0.031, 0x100000);
    job.cut.finalCutPasses = 0;
    ToolRecord cut = Tool(0.030, 0x100000);
    cut.PeckStep = 0.01;
    {
        // The inner scope destroys the form before the job's values are checked below.
        TFormSingleTool form(nullptr, SingleToolKind::kCut, CutToolDialogStart::kCutTool, cut, 0);
        EXPECT_EQ(job.cut.drillEnabled, 0);  // a 0.030 in cut tool cannot follow 0.0394 in entry points
        auto* finalCut = form.findChild<QCheckBox*>("TntCheckBoxFinalCut");
        auto* passes = form.findChild<QComboBox*>("ComboBoxPasses");
        ASSERT_TRUE(finalCut && passes);
        EXPECT_EQ(passes->currentIndex(), 0);  // passes 0 open as 1
        finalCut->click();
        // The list index is one less than the number of passes, so index 4 is stored as 5.
        passes->setCurrentIndex(4);
        // Leaving by reject instead of OK still keeps the final cut choices in the job.
        form.reject();
    }
    EXPECT_EQ(job.cut.finalCutPasses, 5);
    EXPECT_EQ(job.cut.finalCutEnabled, 1);
}

TEST_F(SingleToolDialogTest, ThePeckListsDefaultEntryShowsTheOperationsStep) {
    TFrameSingleTool frame(nullptr);
    frame.SetKind(SingleToolKind::kRubOut);
    EXPECT_EQ(frame.PeckCombo()->itemText(1), "(none)");
    WriterGlobals.Profile.PeckRubout = 1;
    WriterGlobals.Profile.PeckStep[3] = 0.005;
    // Setting the same kind again rebuilds the list, which picks up the changed profile: a step of
    // 0.005 in is shown as 5.0 mil in brackets.
    frame.SetKind(SingleToolKind::kRubOut);
    EXPECT_EQ(frame.PeckCombo()->itemText(1), "(5.0) mil");
    frame.PeckCombo()->setCurrentIndex(1);
    // Choosing the default entry stores 0, not the 0.005 it displays, so a zero PeckStep means the
    // operation's own step.
    EXPECT_EQ(frame.Record().PeckStep, 0.0);  // the default
}

}  // namespace
