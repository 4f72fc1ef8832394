// "Project Tools" over job fixtures: the rows per job state and the count,
// editing a row's values in place (mil display), the depth reaching equal
// rub-out tools with "Auto tool depth update", the final cut tool, the edit
// boxes following the list as it scrolls, and Continue and Cancel.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <cstring>

#include "app/core/ProjectToolHost.h"
#include "app/core/RubOutToolList.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/dialogs/TFormToolsATC.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// Fields not named here stay zero, so a speed or plunge rate read back later must have come from
// an edit. The feed rate of 15 is the text "15.0" the box checks below expect.
ToolRecord Tool(double diameter, int32_t type, double pdz) {
    ToolRecord tool{};
    tool.Diameter = diameter;
    tool.Type = type;
    tool.Operation = 1;
    tool.PDZ = pdz;
    tool.FeedRate = 15;
    return tool;
}

class ProjectToolsDialog : public DialogTest {
protected:
    // The two lists are built but not yet handed to the tool stores; a test that needs rub-out or
    // drill rows sets the pointer itself. Until then the rows are the two insulation tools and the
    // cut tool.
    ProjectToolsDialog() : rubout(kRuboutToolEntrySize, 1, 10), drill(kDrillToolEntrySize, 1, 40) {
        // The stores are global and outlive a test, so they are cleared before the slots are
        // filled; the other order would wipe the slots again.
        ResetToolStores();
        AutoToolDepthUpdate() = true;
        JobToolSettings& job = GetToolStores().job;
        // All eight slots go off before two go on, so the row list does not lean on the defaults
        // the reset leaves.
        for (int i = 0; i < 8; ++i) job.slots.enabled[i] = 0;
        job.slots.enabled[0] = job.slots.enabled[1] = 1;
        job.slots.tool[0] = Tool(0.008, kToolTypeEndMill, 0.001);
        job.slots.tool[1] = Tool(0.016, kToolTypeEndMill, 0.001);
        job.cut.finalCutEnabled = 0;
        job.cut.drillEnabled = 0;
        // A rub-out tool equal to insulation slot 0, and a V tool.
        AddRubout(0, job.slots.tool[0]);
        // It has the same 0.001 depth as slot 0 but another diameter and type, so it shows that
        // equal depth alone does not make a tool equal.
        AddRubout(1, Tool(0.04, kToolTypeV | 90, 0.001));
    }
    // The stores may still point at this fixture's lists. A destructor body runs before the
    // members are destroyed, so the reset happens while both lists exist.
    ~ProjectToolsDialog() override {
        ResetToolStores();
        AutoToolDepthUpdate() = true;
    }
    // Builds the raw entry as zero bytes with the tool record copied to its offset. The depth test
    // calls it again for index 0 to put that entry back between its two rounds.
    void AddRubout(int i, const ToolRecord& tool) {
        std::vector<unsigned char> entry(kRuboutToolEntrySize, 0);
        std::memcpy(entry.data() + kRuboutEntryToolOffset, &tool, sizeof tool);
        rubout.Put(entry.data(), uint64_t(i));
    }
    // The hole size goes in twice, as the entry's hole and as the diameter of its tool, so the
    // drill matches its hole exactly.
    void AddDrill(int i, double hole) {
        std::vector<unsigned char> entry(kDrillToolEntrySize, 0);
        const ToolRecord tool = Tool(hole, kToolTypeDrill, 0.07);
        std::memcpy(entry.data() + kDrillEntryHoleOffset, &hole, sizeof hole);
        std::memcpy(entry.data() + kDrillEntryToolOffset, &tool, sizeof tool);
        drill.Put(entry.data(), uint64_t(i));
    }
    // Reads back through the key lookup rather than from the slots. An unknown key fails the test
    // but does not stop it, and the caller then gets a zeroed record.
    ToolRecord Read(int32_t key) {
        ToolRecord tool{};
        int32_t holder = 0;
        EXPECT_TRUE(GetToolByKey(key, tool, holder));
        return tool;
    }
    static QComboBox* Box(QWidget* form, const char* name) { return form->findChild<QComboBox*>(name); }
    // Types into a box and presses Enter there.
    static void Type(QWidget* form, const char* name, const QString& text) {
        QComboBox* box = Box(form, name);
        // Setting the text only prepares the entry; the Return key, sent to the line edit inside
        // the combo box, is what commits it.
        box->setEditText(text);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }

    Tarray rubout, drill;
};

TEST_F(ProjectToolsDialog, RowsFollowTheJobAndTheCountLeavesOutSingleToolsWithoutDrills) {
    using Keys = std::vector<int32_t>;
    // The low bits of a key carry the index within its kind, so the second insulation slot is the
    // insulation key with 1 set.
    const Keys base = {kToolKeyInsulation, kToolKeyInsulation | 1, kToolKeyCut};
    ProjectToolsJob job;
    EXPECT_EQ(ProjectToolKeys(job), base) << "enabled insulation tools and the cut tool only";
    job.stencilItems = true;
    EXPECT_EQ(ProjectToolKeys(job).back(), kToolKeyStencil);
    // Starting from a fresh job drops the stencil flag, which would otherwise add its row to the
    // lists compared below.
    job = {};
    job.ruboutRegions = true;
    EXPECT_EQ(ProjectToolKeys(job), base) << "regions, but no rub-out list";
    // Rub-out rows need both the job's regions and a list in the stores; with the list in place
    // its two entries follow the cut tool.
    GetToolStores().ruboutTools = &rubout;
    EXPECT_EQ(ProjectToolKeys(job),
              (Keys{kToolKeyInsulation, kToolKeyInsulation | 1, kToolKeyCut, kToolKeyRubout, kToolKeyRubout | 1}));
    job = {};
    GetToolStores().job.cut.finalCutEnabled = 1;
    EXPECT_EQ(ProjectToolKeys(job).back(), kToolKeyFinalCut) << "outside CNC mode";
    job.cncMode = true;
    EXPECT_EQ(ProjectToolKeys(job), base) << "in CNC mode only with a cut program";
    job.cutProgram = true;
    EXPECT_EQ(ProjectToolKeys(job).back(), kToolKeyFinalCut);

    // The fresh job has no regions, so the rub-out list still in the stores adds nothing: two
    // insulation tools, the cut tool and the final cut tool make 4 rows, of which 3 are counted.
    job = {};
    TFormToolsATC form(nullptr, nullptr, job);
    EXPECT_EQ(form.List()->count(), 4);
    EXPECT_EQ(form.findChild<QLabel*>("TntLabelProjectTools")->text(),
              "Project tools: 0 in ATC tool holders, 3 in undefined location")
        << "the final cut tool is listed but not counted without a drill list";
    // This form was given no cancel flag to write to, so it offers neither button.
    EXPECT_TRUE(form.findChild<QToolButton*>("TntSpeedButtonContinue")->isHidden());
    EXPECT_TRUE(form.findChild<QToolButton*>("TntSpeedButtonCancel")->isHidden());

    AddDrill(0, 0.03);
    GetToolStores().drillTools = &drill;
    job.markingDrillEnabled = true;
    // The first three keys are the base rows; the comparison starts after them. With a drill list
    // present the final cut tool counts as well, which gives 3 + 3 = 6 below.
    const Keys keys = ProjectToolKeys(job);
    EXPECT_EQ(Keys(keys.begin() + 3, keys.end()), (Keys{kToolKeyDrill, kToolKeyMarkingDrill, kToolKeyFinalCut}));
    // No count can be -1, so an output left untouched would fail.
    int32_t held = -1, unheld = -1;
    EXPECT_FALSE(CountProjectTools(job, &held, &unheld));
    EXPECT_EQ(held, 0);
    EXPECT_EQ(unheld, 6);
}

TEST_F(ProjectToolsDialog, TwoMilAndEnterStoresTheDepthAndReachesEqualRuboutToolsOnlyWithAutoUpdate) {
    GetToolStores().ruboutTools = &rubout;
    for (bool autoUpdate : {true, false}) {
        // The first round leaves 0.002 in the slot and in the rub-out entry. Both go back to 0.001
        // and equal each other again, since the depth carries over to equal tools.
        GetToolStores().job.slots.tool[0].PDZ = 0.001;
        AddRubout(0, GetToolStores().job.slots.tool[0]);
        TFormToolsATC form(nullptr, nullptr, ProjectToolsJob{});
        form.show();
        auto* check = form.findChild<QCheckBox*>("TntCheckBoxAutoSetupPenetrationDepth");
        // The fixture turned the option on, so the first round must find the box checked; the
        // second accepts either state and sets it with the click below.
        EXPECT_TRUE(check->isChecked() || !autoUpdate);
        if (check->isChecked() != autoUpdate) check->click();
        EXPECT_EQ(AutoToolDepthUpdate(), autoUpdate);
        ASSERT_EQ(form.EditedKey(), kToolKeyInsulation);
        // The box works in mil: 2.0 / 1000 gives the 0.002 inch read back.
        Type(&form, "ComboBoxPenetrationDepth", "2.0");
        EXPECT_DOUBLE_EQ(Read(kToolKeyInsulation).PDZ, 0.002);
        EXPECT_FALSE(Box(&form, "ComboBoxPenetrationDepth")->isVisible()) << "Enter hides the box";
        EXPECT_DOUBLE_EQ(Read(kToolKeyRubout).PDZ, autoUpdate ? 0.002 : 0.001) << autoUpdate;
        EXPECT_DOUBLE_EQ(Read(kToolKeyRubout | 1).PDZ, 0.001) << "a different tool";
        EXPECT_DOUBLE_EQ(Read(kToolKeyInsulation | 1).PDZ, 0.001);
    }
}

TEST_F(ProjectToolsDialog, TheParenthesisedDefaultStoresZeroAndAnotherRowStoresThePreviousFirst) {
    TFormToolsATC form(nullptr, nullptr, ProjectToolsJob{});
    form.show();
    QComboBox* depth = Box(&form, "ComboBoxPenetrationDepth");
    ASSERT_GT(depth->count(), 0);
    EXPECT_TRUE(depth->itemText(0).startsWith("(")) << depth->itemText(0).toStdString();
    EXPECT_EQ(depth->currentText(), "1.0mil");
    EXPECT_EQ(Box(&form, "ComboBoxFeedRate")->currentText(), "15.0");
    // Entry 0 shows a number in parentheses, yet choosing it must store 0, which stands for the
    // default, and not the number shown.
    depth->setCurrentIndex(0);
    QTest::keyClick(depth->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(Read(kToolKeyInsulation).PDZ, 0) << "the operation's default again";

    // No Return follows these two entries: the change of row has to store them, and under the key
    // of the row being left.
    Box(&form, "ComboBoxSpeedRPM")->setEditText("12000");
    Box(&form, "ComboBoxFeedRate")->setEditText("20");
    form.List()->setCurrentRow(1);
    EXPECT_EQ(Read(kToolKeyInsulation).speed, 12000);
    EXPECT_EQ(Read(kToolKeyInsulation).FeedRate, 20);
    EXPECT_EQ(form.EditedKey(), kToolKeyInsulation | 1);
    // Row 1 shows its own 15, not the 20 just typed for row 0.
    EXPECT_EQ(Box(&form, "ComboBoxFeedRate")->currentText(), "15.0");
    EXPECT_EQ(form.findChild<QToolButton*>("TntSpeedButtonToolSetup")->text(), "Insulation Tool\n Setup");
}

TEST_F(ProjectToolsDialog, TheFinalCutToolEditsSpeedFeedAndPlungeOnly) {
    JobToolSettings& job = GetToolStores().job;
    job.cut.finalCutEnabled = 1;
    job.tools.finalCutTool = Tool(0.0625, kToolTypeRouter, 0.01);
    TFormToolsATC form(nullptr, nullptr, ProjectToolsJob{});
    form.show();
    // The final cut tool is the last row, so its index follows from the count.
    form.List()->setCurrentRow(form.List()->count() - 1);
    ASSERT_EQ(form.EditedKey(), kToolKeyFinalCut);
    for (const char* name : {"ComboBoxSpeedRPM", "ComboBoxFeedRate", "ComboBoxPlungeRate"})
        EXPECT_TRUE(Box(&form, name)->isVisible()) << name;
    for (const char* name : {"ComboBoxPeckStep", "ComboBoxPenetrationDepth"})
        EXPECT_FALSE(Box(&form, name)->isVisible()) << name;
    // This text goes into a hidden box. Committing the plunge rate must not take it along: 50 mil
    // would turn the depth of 0.01 into 0.05.
    Box(&form, "ComboBoxPenetrationDepth")->setEditText("50");
    Type(&form, "ComboBoxPlungeRate", "3");
    EXPECT_EQ(Read(kToolKeyFinalCut).PlungeRate, 3);
    EXPECT_EQ(Read(kToolKeyFinalCut).PDZ, 0.01);
    EXPECT_EQ(form.findChild<QToolButton*>("TntSpeedButtonToolSetup")->text(), "Finish Cut Tool\n Setup");
}

TEST_F(ProjectToolsDialog, ScrollingReplacesOrHidesTheEditBoxes) {
    // Thirty drills after the three base rows give 33 rows, enough to push row 4 out of a window
    // 400 pixels high.
    for (int i = 0; i < 30; ++i) AddDrill(i, 0.02 + 0.001 * i);
    GetToolStores().drillTools = &drill;
    TFormToolsATC form(nullptr, nullptr, ProjectToolsJob{});
    form.resize(980, 400);
    form.show();
    // Layout and show events have to be handled before positions are read.
    QApplication::processEvents();
    QComboBox* speed = Box(&form, "ComboBoxSpeedRPM");
    QListWidget* list = form.List();
    list->setCurrentRow(4);
    EXPECT_TRUE(speed->isVisible());
    // The box belongs 3 pixels below the top of its row, and the same offset must hold after a
    // small scroll.
    EXPECT_EQ(speed->y(), list->visualItemRect(list->item(4)).top() + 3);
    list->verticalScrollBar()->setValue(2);
    QApplication::processEvents();
    EXPECT_TRUE(speed->isVisible());
    EXPECT_EQ(speed->y(), list->visualItemRect(list->item(4)).top() + 3);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_FALSE(speed->isVisible()) << "the row left the list";
    // Scrolling back brings the boxes out again with no new selection, so the edited row was
    // remembered while they were hidden.
    list->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    EXPECT_TRUE(speed->isVisible());
}

TEST_F(ProjectToolsDialog, ContinueAndCancelSetTheFlag) {
    for (const auto& [button, flag] : {std::pair{"TntSpeedButtonContinue", 0}, std::pair{"TntSpeedButtonCancel", 1}}) {
        // 7 is neither outcome, so a button that closes the form without writing the flag is
        // caught.
        uint8_t cancel = 7;
        TFormToolsATC form(nullptr, &cancel, ProjectToolsJob{});
        form.show();
        auto* b = form.findChild<QToolButton*>(button);
        ASSERT_FALSE(b->isHidden());
        b->click();
        EXPECT_EQ(cancel, flag) << button;
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(ProjectToolsDialog, ToolSetupReportsAChangeAndTheBoxesShowTheNewValues) {
    ProjectToolsJob job;
    int32_t setupKey = 0;
    // Stands in for the tool setup dialog: it changes the stored tool behind the form's back and
    // returns true, upon which the form has to reload its boxes.
    job.toolSetup = [&](QWidget*, int32_t key) {
        setupKey = key;
        ToolRecord tool{};
        int32_t holder = 0;
        GetToolByKey(key, tool, holder);
        tool.FeedRate = 33;
        SetToolByKey(key, tool, false);
        return true;
    };
    TFormToolsATC form(nullptr, nullptr, job);
    form.show();
    form.findChild<QToolButton*>("TntSpeedButtonToolSetup")->click();
    EXPECT_EQ(setupKey, kToolKeyInsulation);
    EXPECT_EQ(Box(&form, "ComboBoxFeedRate")->currentText(), "33.0");
    // The form has to accept input again once the callback has returned.
    EXPECT_TRUE(form.isEnabled());
}

}  // namespace
