// The isolation and rub-out tools dialogs and the rub-out tool table editor,
// offscreen.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <string>

#include "app/core/RubOutToolList.h"
#include "app/core/ToolKey.h"
#include "app/core/ToolTableFiles.h"
#include "app/dialogs/TFormInsulation.h"
#include "app/dialogs/TFormRubout.h"
#include "app/dialogs/TFormRuboutToolTable2.h"
#include "app/dialogs/TFormToolTable.h"
#include "app/dialogs/TFrameSingleTool.h"
#include "app/dialogs/ToolSlotList.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// Drives the isolation and rub-out dialogs and the rub-out table editor through their widgets,
// then checks what reached the caller's slots, options and tool list. The dialogs edit the slot
// array they are given, so changes can be seen there while a form is open. The tool frame reports
// through queued messages, so a test must run the event loop before looking at the result. Modal
// dialogs block their caller; a timer set beforehand works them from inside their loop. The stores
// are global, and the fixture resets them around each of its tests.
ToolSlot Slot(double diameter, bool enabled, int32_t type = 0x10000) {
    ToolSlot slot;
    slot.tool.Diameter = diameter;
    slot.tool.Type = type;
    slot.tool.Operation = 2;
    slot.tool.PDZ = 0.002;
    slot.enabled = enabled;
    return slot;
}

// Resets on both sides: the constructor guards against what earlier tests left in the global
// stores, the destructor keeps this test's tools from later ones.
class ToolSlotDialogsTest : public DialogTest {
public:
    ToolSlotDialogsTest() {
        ResetToolStores();
        ResetRubOutToolListsForTesting();
        ResetRuboutDialogSlotsForTesting();
    }
    ~ToolSlotDialogsTest() override {
        ResetRubOutToolListsForTesting();
        ResetRuboutDialogSlotsForTesting();
        ResetToolStores();
    }
    // Clicks 10 px below the row's top and x px from its left edge. The x matters: a press near
    // the left edge toggles the tool, one further right just loads it.
    static void ClickRow(ToolSlotList* list, int row, int x) {
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + x, r.top() + 10));
    }
};

TEST(InsulationOptions, PrecisionRowsAndSpikeValuesFollowTheirThresholds) {
    struct Row {
        double value;
        int arc, corner;
    };
    // Both ends of the middle band belong to row 1: for arcs 0.1695 and 0.1795, for corners 0.345
    // and 0.355. The smallest step above the band, 0.17951 or 0.3551, is row 2, and 0 falls in row
    // 0.
    const Row rows[] = {{0.1, 0, 0},   {0.1695, 1, 0}, {0.1795, 1, 0}, {0.17951, 2, 0}, {0.3, 2, 0},
                        {0.345, 2, 1}, {0.355, 2, 1},  {0.3551, 2, 2}, {0.0, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(ArcPrecisionRow(r.value), r.arc) << r.value;
        EXPECT_EQ(CornerPrecisionRow(r.value), r.corner) << r.value;
    }
    // The result is in mils whatever the display unit: 0.01 mm / 0.0254 = 0.3937 mil. The last
    // argument is the upper limit, so 3 comes back as 2.5, and a negative entry becomes 0.
    EXPECT_NEAR(ReadSpikeMil("0.01", true, 2.5), 0.3937, 0.00001);
    EXPECT_EQ(ReadSpikeMil("3", false, 2.5), 2.5);
    EXPECT_EQ(ReadSpikeMil("-1", false, 4), 0.0);
    // Widths come back in inches: 5 is held to 0.15, 0.0005 becomes 0, and 0.5 mm / 25.4 =
    // 0.019685.
    EXPECT_EQ(ReadInsulationRubOutWidth("5", false), 0.15);
    EXPECT_EQ(ReadInsulationRubOutWidth("0.0005", false), 0.0);
    EXPECT_NEAR(ReadInsulationRubOutWidth("0.5", true), 0.019685, 0.000001);
}

TEST_F(ToolSlotDialogsTest, InsulationRowsToggleLoadAndTheFrameConfirms) {
    ToolSlotArray slots{};
    for (int i = 0; i < 8; ++i) slots[i] = Slot(0.006 + 0.001 * i, i < 2, 0x8003C);
    InsulationDialogOptions options;
    options.arcPrecision = 0.3;
    TFormInsulation form(nullptr, slots, options);
    form.show();
    EXPECT_EQ(form.LoadedRow(), 0);
    auto* arc = form.findChild<QComboBox*>("TntComboBoxArcprecision");
    // The arc value 0.3 lies above 0.1795, so it selects row 2.
    EXPECT_EQ(arc->currentText(), "Low");

    // A press at x 10 on row 3 loads and toggles it; x 30 only loads.
    ClickRow(form.List(), 3, 10);
    EXPECT_EQ(form.LoadedRow(), 3);
    EXPECT_EQ(slots[3].enabled, 1);
    // Row 3 holds 0.006 + 3 * 0.001 in, so the frame really shows the clicked slot.
    EXPECT_DOUBLE_EQ(form.Frame()->Record().Diameter, 0.009);
    ClickRow(form.List(), 5, 30);
    EXPECT_EQ(form.LoadedRow(), 5);
    EXPECT_EQ(slots[5].enabled, 0);

    // A diameter typed into the frame reaches the slot and its row.
    form.Frame()->DiameterCombo()->setEditText("20");
    // The frame's change arrives as a queued message; without this the slot would still hold its
    // old diameter.
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(slots[5].tool.Diameter, 0.020);

    // Unchecking the design-rule violations unchecks forced insulation.
    auto* drv = form.findChild<QCheckBox*>("TntCheckBoxDRV");
    auto* fi = form.findChild<QCheckBox*>("TntCheckBoxFI");
    fi->setChecked(true);
    drv->setChecked(false);
    EXPECT_FALSE(fi->isChecked());
    EXPECT_FALSE(fi->isEnabled());

    form.Frame()->OkButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(form.Confirmed());
    // The combo stores its row's own value, not the 0.3 passed in. 0.249 is still above 0.1795, so
    // the same row is selected when the dialog opens again.
    EXPECT_EQ(options.arcPrecision, 0.249);
    EXPECT_FALSE(options.designRuleViolations);
    EXPECT_FALSE(options.forcedInsulation);
    EXPECT_EQ(form.SpikeChanges(), 0);
}

// A comment that describes the tool in the shipped tables' words follows an
// edit of the tool's type or diameter in the frame; the user's own comment
// stays.  The comment shown, the slot confirmed and the record the frame
// holds agree.
TEST_F(ToolSlotDialogsTest, ADescribingCommentFollowsTheToolsTypeAndDiameter) {
    // Each case opens a fresh form on slot 0, makes its edits through the frame and compares the
    // comment twice: in the edit field before OK and in the slot after it. Sizes in comments are
    // millimetres even under an inch display, so a typed 12 mil is 0.3048 mm and reads 0.3 mm, and
    // 10 mil is 0.254 mm and reads 0.25 mm.
    struct Edit {
        const char* what;
        const char* comment;   // the slot's comment before
        const char* type;      // the type row chosen, or null
        const char* diameter;  // the diameter typed (inch display: "20" is 0.020 in), or null
        const char* expected;  // the comment after OK
        bool diameterFirst = false;
        bool metric = false;  // the display unit millimetres ("0.25" is 0.25 mm)
    };
    const Edit edits[] = {
        {"a V-bit made an end mill", "V-bit 60 deg 0.2 mm", "Stub End Mill", nullptr, "End mill 0.2 mm"},
        {"another angle", "V-bit 60 deg 0.2 mm", "V90", nullptr, "V-bit 90 deg 0.2 mm"},
        {"a wider V-bit", "V-bit 60 deg 0.2 mm", nullptr, "12", "V-bit 60 deg 0.3 mm"},
        {"an end mill of another size and kind", "End mill 0.8 mm", "V30", "10", "V-bit 30 deg 0.25 mm"},
        {"the same size typed again", "V-bit 60 deg 0.2 mm", nullptr, "8", "V-bit 60 deg 0.2 mm"},
        {"the user's own words", "my sharpest bit", "Stub End Mill", "12", "my sharpest bit"},
        {"words around a description", "V-bit 60 deg 0.2 mm, new", "Stub End Mill", nullptr,
         "V-bit 60 deg 0.2 mm, new"},
        {"no comment", "", "Stub End Mill", nullptr, ""},
        // Each edit in turn, the size within half a digit of the text's.
        {"an end mill, then 0.25 mm", "V-bit 60 deg 0.2 mm", "Stub End Mill", "0.25", "End mill 0.25 mm", false, true},
        {"0.25 mm, then an end mill", "V-bit 60 deg 0.2 mm", "Stub End Mill", "0.25", "End mill 0.25 mm", true, true},
        {"0.24 mm", "V-bit 60 deg 0.2 mm", nullptr, "9.4488", "V-bit 60 deg 0.24 mm"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        // The unit is a global setting, so it is set for every case, before the form is built;
        // otherwise a metric case would carry over into the next.
        ProgramMainSettings().unitsMm = e.metric ? 1 : 0;
        ToolSlotArray slots{};
        // 0.008 in is 0.2032 mm, which agrees with the 0.2 mm of the V-bit comments.
        for (int i = 0; i < 8; ++i) slots[i] = Slot(0.008, i == 0, 0x8003C);
        slots[0].tool.ToolTip = 0.004;
        std::strcpy(slots[0].tool.Comment, e.comment);
        // This comment describes another tool, so the slot is made to match it: an end mill of
        // 0.0315 in, or 0.8001 mm. The case is about a comment that fits its tool before the edit.
        if (std::strcmp(e.comment, "End mill 0.8 mm") == 0) {
            slots[0].tool.Type = 0x10000;
            slots[0].tool.Diameter = 0.0315;
        }
        InsulationDialogOptions options;
        TFormInsulation form(nullptr, slots, options);
        form.show();
        ASSERT_EQ(form.LoadedRow(), 0);
        // Events are run after each edit, not once after both, so that the second edit starts from
        // a comment already rewritten by the first.
        auto type = [&] {
            if (e.type) form.Frame()->TypeCombo()->setCurrentText(e.type);
            QApplication::processEvents();
        };
        auto diameter = [&] {
            if (e.diameter) form.Frame()->DiameterCombo()->setEditText(e.diameter);
            QApplication::processEvents();
        };
        // Both orders must end in the same comment, since type and diameter arrive as separate
        // messages.
        if (e.diameterFirst) {
            diameter();
            type();
        } else {
            type();
            diameter();
        }
        EXPECT_EQ(form.findChild<QLineEdit*>("EditComment")->text().toStdString(), e.expected);
        form.Frame()->OkButton()->click();
        QApplication::processEvents();
        ASSERT_TRUE(form.Confirmed());
        EXPECT_STREQ(slots[0].tool.Comment, e.expected);
    }
}

TEST_F(ToolSlotDialogsTest, RubOutCancelKeepsToolEditsButNotOptionsOrOrder) {
    ToolSlotArray slots{};
    slots[0] = Slot(0.040, true);
    slots[1] = Slot(0.020, true);
    RubOutDialogOptions options;
    // RunRuboutToolsDialog does not return until the form closes. The zero timer is queued first
    // and fires inside the modal loop, where the form is the active modal widget.
    QTimer::singleShot(0, [] {
        auto* form = dynamic_cast<TFormRubout*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->Frame()->DiameterCombo()->setEditText("50");
        QApplication::processEvents();
        // Row 1 would turn fullRubOut off if confirmed, as the next test shows; after reject the
        // option must still be true.
        form->findChild<QComboBox*>("ComboBoxRuboutType")->setCurrentIndex(1);
        form->reject();
    });
    // Starts as true so that the check below proves the dialog wrote false.
    bool confirmed = true;
    EXPECT_FALSE(RunRuboutToolsDialog(nullptr, 2, slots, options, &confirmed));
    EXPECT_FALSE(confirmed);
    EXPECT_DOUBLE_EQ(slots[0].tool.Diameter, 0.050);  // the edit is kept
    EXPECT_DOUBLE_EQ(slots[1].tool.Diameter, 0.020);  // not sorted
    EXPECT_TRUE(options.fullRubOut);
    EXPECT_EQ(options.revision, 0);
}

TEST_F(ToolSlotDialogsTest, RubOutOkSortsDisablesNearToolsAndStoresOptions) {
    ToolSlotArray slots{};
    // The tools are entered from largest to smallest, so leaving the order alone would fail the
    // checks after OK.
    slots[0] = Slot(0.0400, true);
    slots[1] = Slot(0.0394, true);
    slots[2] = Slot(0.0200, true);
    RubOutDialogOptions options;
    QTimer::singleShot(0, [] {
        auto* form = dynamic_cast<TFormRubout*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->findChild<QComboBox*>("ComboBoxRuboutType")->setCurrentIndex(1);
        form->findChild<QComboBox*>("ComboBoxInsulationRuboutWidth")->setEditText("5");
        form->findChild<QCheckBox*>("TntCheckBoxMechRubout")->setChecked(false);
        // Excluding regions depends on the mechanical limit, so clearing that box must disable
        // this one at once.
        EXPECT_FALSE(form->findChild<QCheckBox*>("TntCheckBoxMechRuboutExcludeRegions")->isEnabled());
        form->Frame()->OkButton()->click();
    });
    bool confirmed = false;
    EXPECT_TRUE(RunRuboutToolsDialog(nullptr, 2, slots, options, &confirmed));
    EXPECT_TRUE(confirmed);
    // Enabled tools come first, by rising diameter. 0.0400 is just 0.0006 in above 0.0394, so it
    // is disabled and ends up in slot 7, behind the five unused slots.
    EXPECT_DOUBLE_EQ(slots[0].tool.Diameter, 0.0200);
    EXPECT_DOUBLE_EQ(slots[1].tool.Diameter, 0.0394);
    EXPECT_EQ(slots[1].enabled, 1);
    EXPECT_EQ(slots[2].enabled, 0);  // 0.0400 is too near 0.0394
    EXPECT_EQ(slots[7].tool.Diameter, 0.0400);
    EXPECT_FALSE(options.fullRubOut);
    // The typed width of 5 in is held to 0.15, as ReadInsulationRubOutWidth does.
    EXPECT_EQ(options.insulationWidthInch, 0.15);
    EXPECT_FALSE(options.limitToMechanical);
    // Three option controls were changed, so a rise of at least 3 is expected; a cancelled dialog
    // leaves the count at 0.
    EXPECT_GE(options.revision, 3);
}

// An enabled V tool asked for a width at or under its tip would rub out at
// the surface: OK shows a box naming it and the dialog stays open with
// nothing stored; under a width over the tip, or disabled, OK confirms.
TEST_F(ToolSlotDialogsTest, RubOutOkRefusesAVToolThatCannotCutItsWidth) {
    const struct {
        const char* what;
        double widthInch;
        bool enabled;
        const char* box;  // nullptr: confirmed
    } cases[] = {
        {"under the tip", 0.003, true, "The rub-out tool T1 (V30, tip 4.50 mil) cannot cut a width of 3.00 mil"},
        {"at the tip", 0.0045, true, "The rub-out tool T1 (V30, tip 4.50 mil) cannot cut a width of 4.50 mil"},
        {"over the tip", 0.008, true, nullptr},
        {"under the tip, disabled", 0.003, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ToolSlotArray slots{};
        slots[0] = Slot(0.040, true);
        // The diameter doubles as the width asked for, so 0.003 in is the 3.00 mil named in the
        // box.
        slots[1] = Slot(c.widthInch, c.enabled, kToolTypeV | 30);
        slots[1].tool.ToolTip = 0.0045;
        // Replaces the 0.002 that Slot sets; a fixed depth would take the place of the one worked
        // out from the width.
        slots[1].tool.PDZ = 0;  // the depth follows from the width
        // The copy is taken while the larger tool still stands first, so the comparison at the end
        // would catch a sort as well as an edit.
        const ToolSlotArray before = slots;
        RubOutDialogOptions options;
        std::string shown;
        // OK goes through the frame's queued message: a box is looked for
        // until one came or some rounds passed, then a form still open is
        // closed.
        QTimer watch;
        int rounds = 0;
        // A repeating timer is needed because the message box opens some time after the click. The
        // box, when there is one, is the active modal widget and is answered first; the form is
        // reached again on a later round.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shown = box->text().toStdString();
                box->accept();
            } else if (auto* form = dynamic_cast<TFormRubout*>(modal)) {
                // The first round presses OK. Later rounds reject the form once a box has been
                // seen, or after ten more rounds without one, so a form that stays open cannot
                // hang the test.
                if (rounds++ == 0)
                    form->Frame()->OkButton()->click();
                else if (rounds > 10 || !shown.empty())
                    form->reject();
            }
        });
        watch.start(10);
        bool confirmed = false;
        RunRuboutToolsDialog(nullptr, 2, slots, options, &confirmed);
        if (c.box) {
            // Compares the beginning of the text, so the box may go on with further advice.
            EXPECT_EQ(shown.rfind(c.box, 0), 0u) << shown;
            EXPECT_FALSE(confirmed);
            EXPECT_EQ(std::memcmp(&slots, &before, sizeof slots), 0) << "nothing stored";
        } else {
            EXPECT_EQ(shown, "");
            EXPECT_TRUE(confirmed);
        }
    }
}

// Follows one list through the editor: 0.020 and 0.040 at the start, 0.030 added, 0.020 deleted,
// and 0.040 replaced by the tool picked from the milling table. What remains is 0.030 and 0.0625.
TEST_F(ToolSlotDialogsTest, RubOutTableEditorAddsDeletesAndSelects) {
    ToolRecord picked{};
    picked.Diameter = 0.0625;
    picked.Type = 0x10000;
    picked.Operation = 2;
    std::strcpy(picked.Comment, "picked");
    std::string error;
    ASSERT_TRUE(SaveListToolTable(Data("ToolTable.tbl").string().c_str(), {{picked, -1.0}}, &error)) << error;
    ReplaceRubOutToolList({{0.020, ToolRecord{}}, {0.040, ToolRecord{}}});
    double width = 0;
    {
        TFormRuboutToolTable2 form(nullptr, &width);
        form.show();
        ASSERT_EQ(form.Rows().size(), 2u);
        EXPECT_EQ(form.Rows()[0].Type, 0x10000);  // a bare entry shows as an end mill
        form.findChild<QToolButton*>("SpeedButtonAdd")->click();
        ASSERT_EQ(form.Rows().size(), 3u);
        // CurrentRow counts from 1, so row 3 is Rows()[2].
        EXPECT_EQ(form.CurrentRow(), 3);
        form.findChild<QComboBox*>("ComboBoxDiameter")->setEditText("30");
        EXPECT_DOUBLE_EQ(form.Rows()[2].Diameter, 0.030);
        // Makes the 0.020 tool current, so Delete removes that one and 0.040 moves up to index 0.
        form.GridClick(1);
        form.findChild<QToolButton*>("SpeedButtonDelete")->click();
        ASSERT_EQ(form.Rows().size(), 2u);
        EXPECT_DOUBLE_EQ(form.Rows()[0].Diameter, 0.040);
        // The Select button opens the milling table and waits for it. The choice must be queued
        // before the click; it takes the table's one tool, saved at the start of the test.
        QTimer::singleShot(0, [] { OpenToolTableForm()->SpeedButtonSelectClick(); });
        form.findChild<QToolButton*>("SpeedButtonSelect")->click();
        EXPECT_STREQ(form.Rows()[0].Comment, "picked");
        form.accept();
    }
    std::vector<double> mils;
    // Converts to mils rounded to one decimal, so the vectors can be compared exactly. The result
    // is in rising order although the picked tool replaced the first row.
    for (const RubOutToolEntry& e : RubOutToolListEntries()) mils.push_back(std::round(e.Diameter * 10000) / 10);
    EXPECT_EQ(mils, (std::vector<double>{30, 62.5}));
    EXPECT_TRUE(RubOutToolListModified());
    EXPECT_FALSE(UsableRubOutSnapshot()->entries.empty());
}

}  // namespace
