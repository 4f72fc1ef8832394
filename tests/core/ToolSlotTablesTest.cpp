/*
 * Checks the eight-slot tool tables of the insulation job and the rub-out dialog, together with
 * the rub-out list and the tool library that are saved beside them. Dialog slots are filled from
 * the list, edited in place through a reference, and stored back as a new list. The save tests
 * fill the global stores, write the files, compare them with golden copies, then clear the stores
 * and load again. A last test makes the replacement of a file fail halfway and expects the old one
 * to survive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/core/RubOutToolList.h"
#include "app/core/ToolSlotTables.h"
#include "app/core/ToolTableRows.h"
#include "platform/AtomicFileWrite.h"
#include "tests/core/ToolTablesFixture.h"
#include "tests/support/CommaLocale.h"

namespace {

class ToolSlotTablesTest : public ToolTablesTest {
public:
    static ToolSlot Slot(double inch, bool enabled) { return {Tool(inch, kEndMill, 0x2), uint8_t(enabled)}; }
    // Puts the enabled flag into the sign, so one list shows order and state together. An empty
    // slot gives -0.0, which compares equal to 0.0, so its flag does not show.
    static std::vector<double> Diameters(const ToolSlotArray& slots) {
        std::vector<double> out;
        for (const ToolSlot& s : slots) out.push_back(s.enabled ? s.tool.Diameter : -s.tool.Diameter);
        return out;
    }
    // A full tool, every stored field set.
    static ToolRecord FullTool(double inch, int32_t type, int32_t operation, const char* comment) {
        ToolRecord tool = Tool(inch, type, operation, comment);
        tool.FeedRate = 12.5;
        tool.PlungeRate = 4.25;
        tool.speed = 24000;
        // Only types with the 0x80000 bit, the V tools, get a tip here; the others store 0.
        tool.ToolTip = (type & 0x80000) ? 0.0045 : 0;
        tool.PDZ = 0.003;
        tool.PeckStep = 0.01;
        tool.Z = 0.002;
        return tool;
    }
};

TEST_F(ToolSlotTablesTest, SortingDisablesTheSecondOfTwoNearDiametersAndMovesItBehind) {
    ToolSlotArray slots{};
    slots[0] = Slot(0.0400, true);
    slots[1] = Slot(0.0100, false);
    slots[2] = Slot(0.0394, true);
    slots[3] = Slot(0.0200, true);
    SortRuboutDialogSlots(slots);
    // Enabled slots come first and disabled ones behind, both by rising diameter, so the four
    // empty slots stand before 0.0100. 0.0400 lies 0.0006 from 0.0394 and is second once sorted,
    // although it came first in the array, so it is the one switched off.
    EXPECT_EQ(Diameters(slots), (std::vector<double>{0.0200, 0.0394, -0.0, -0.0, -0.0, -0.0, -0.0100, -0.0400}));
}

TEST_F(ToolSlotTablesTest, TheDialogSlotsComeFromTheListAndGoBackIntoIt) {
    std::vector<RubOutToolEntry> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back({0.01 * i, ToolRecord{}});  // bare entries
    ReplaceRubOutToolList(ten);
    EXPECT_FALSE(RuboutDialogSlotsPrepared());
    PrepareRuboutDialog();
    EXPECT_TRUE(RuboutDialogSlotsPrepared());
    ToolSlotArray& slots = RuboutDialogSlots();
    // The dialog has eight slots, so the entries of 0.09 and 0.10 are not shown. A bare entry gets
    // its diameter from the list entry and becomes an enabled end mill.
    for (int i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(slots[i].tool.Diameter, 0.01 * (i + 1));
        EXPECT_EQ(slots[i].tool.Type, kEndMill);
        EXPECT_EQ(slots[i].enabled, 1);
    }
    slots[2].enabled = 0;
    slots[5].tool.Diameter = 0.07;  // the same key as slot 6: the later slot wins
    std::strcpy(slots[6].tool.Comment, "later");
    StoreRuboutDialogTools();
    const auto entries = RubOutToolListEntries();
    std::vector<double> mils;
    // Rounded to whole mils, so the comparison does not hang on the last bits of products such as
    // 0.01 * 3.
    for (const auto& e : entries) mils.push_back(std::round(e.Diameter * 1000));
    // 30 is missing because its slot is off, and the two slots of 70 become one entry. 90 and 100
    // are gone too: storing replaces the whole list and does not merge into it.
    EXPECT_EQ(mils, (std::vector<double>{10, 20, 40, 50, 70, 80}));
    EXPECT_STREQ(entries[4].Tool.Comment, "later");
    EXPECT_TRUE(RubOutToolListModified());
    EXPECT_GE(UsableRubOutSnapshot()->entries.size(), 6u);  // rebuilt
}

// The four tool tables written under a comma-decimal locale, byte for byte
// as the fixtures, and read back.
TEST_F(ToolSlotTablesTest, TheFourTablesRoundTripThroughTheirGoldenFiles) {
    mivra::test::CommaLocale locale;
    JobToolSlots& job = GetToolStores().job.slots;
    const double inches[8] = {0.006, 0.008, 0.010, 0.012, 0.014, 0.016, 0.018, 0.020};
    // Slots 2 and 5 are disabled, with four V tools followed by four end mills, so the file holds
    // both flags and both kinds of type.
    for (int i = 0; i < 8; ++i) {
        job.tool[i] = FullTool(inches[i], i < 4 ? kV45 : kEndMill, 0x1, i == 2 ? "V45 0.1mm tip" : "");
        job.enabled[i] = i % 3 != 2;
    }
    ASSERT_TRUE(SaveInsulationToolTable());

    ToolSlotArray& slots = RuboutDialogSlots();
    const double rubout[8] = {0.02, 0.04, 0.06, 0.08, 0.10, 0.12, 0.14, 0.16};
    for (int i = 0; i < 8; ++i) slots[i] = {FullTool(rubout[i], kEndMill, 0x2, "rub"), uint8_t(i < 5)};
    ASSERT_TRUE(SaveRuboutToolTable());

    ReplaceRubOutToolList({{0.0625, FullTool(0.0625, kEndMill, 0x2, "1/16 end mill")}, {0.125, ToolRecord{}}});
    ASSERT_TRUE(WriteRuboutToolList());

    ToolTableRows library;
    library.rows = {FullTool(0.0315, kRouter, 0x8, "0.8mm router"), FullTool(0.01, kV45, 0x21, "engraver")};
    library.hidden = {FullTool(0.0394, 0x20000, 0x4, "1.0mm drill")};
    std::string error;
    ASSERT_TRUE(library.Save(Data("ToolTable.tbl").string().c_str(), &error)) << error;

    for (const char* name :
         {"InsulationToolTable2.tbl", "RuboutToolTable2.tbl", "RuboutToolTable.tbl", "ToolTable.tbl"})
        EXPECT_EQ(Read(name), mivra::test::ReadFileBytes(mivra::test::TestDataPath(std::string("tooltables/") + name)))
            << name;

    // Read back: the insulation slots keep their enabled flags, the dialog
    // slots too, the list and the library whole.
    const JobToolSlots written = job;
    // job and slots are references into live state, so the expected values have to be copies taken
    // before each reset.
    ResetToolStores();
    ASSERT_TRUE(LoadInsulationToolTable());
    for (int i = 0; i < 8; ++i) {
        // Comparing all bytes also covers the part of the comment buffer behind its terminator.
        // Disabled slots are compared as well, since their tools are stored too.
        EXPECT_EQ(std::memcmp(&job.tool[i], &written.tool[i], sizeof(ToolRecord)), 0) << i;
        EXPECT_EQ(job.enabled[i], written.enabled[i]) << i;
    }
    const ToolSlotArray savedSlots = slots;
    ResetRuboutDialogSlotsForTesting();
    ASSERT_TRUE(LoadRuboutToolTable());
    EXPECT_TRUE(RuboutDialogSlotsPrepared());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(std::memcmp(&slots[i].tool, &savedSlots[i].tool, sizeof(ToolRecord)), 0) << i;
        EXPECT_EQ(slots[i].enabled, savedSlots[i].enabled) << i;
    }
    ASSERT_TRUE(ReadRuboutToolList({2.95, false}));
    ASSERT_EQ(RubOutToolListEntries().size(), 2u);
    EXPECT_STREQ(RubOutToolListEntries()[0].Tool.Comment, "1/16 end mill");
    EXPECT_DOUBLE_EQ(RubOutToolListEntries()[1].Diameter, 0.125);
    ToolTableRows back;
    back.Load(Data("ToolTable.tbl").string().c_str(), 0, 0, 0, false);
    // Saving puts the hidden row behind the two shown ones; loading with mode 0 filters nothing,
    // so it returns as the third row.
    ASSERT_EQ(back.rows.size(), 3u);
    EXPECT_STREQ(back.rows[2].Comment, "1.0mm drill");
    EXPECT_EQ(std::memcmp(&back.rows[0], &library.rows[0], sizeof(ToolRecord)), 0);
}

TEST_F(ToolSlotTablesTest, AFailedSlotTableSaveKeepsTheOldFileAndSaysSo) {
    ASSERT_TRUE(SaveInsulationToolTable());
    ASSERT_TRUE(SaveRuboutToolTable());
    const std::string insulation = Read("InsulationToolTable2.tbl"), rubout = Read("RuboutToolTable2.tbl");
    // Both stores now differ from the files, so a save that got through would show in the
    // comparison below.
    GetToolStores().job.slots.tool[0].Diameter = 0.5;
    RuboutDialogSlots()[0].tool.Diameter = 0.5;
    for (auto save : {&SaveInsulationToolTable, &SaveRuboutToolTable}) {
        mivra::platform::FailReplacementAfterBytesForTesting(10);
        std::string error;
        EXPECT_FALSE(save(&error));
        mivra::platform::FailReplacementAfterBytesForTesting(-1);
        EXPECT_NE(error.find("cannot save the tool table"), std::string::npos) << error;
    }
    EXPECT_EQ(Read("InsulationToolTable2.tbl"), insulation);
    EXPECT_EQ(Read("RuboutToolTable2.tbl"), rubout);
}

}  // namespace
