/*
 * Checks the list of rub-out tools and the usable list built from it and the job's insulation
 * tools. Tests fill the job slots and the rub-out list, call the rebuild, and then read a
 * snapshot; changing a slot or the list alone does not alter the usable list. The remaining tests
 * cover the table file: reading, built-in defaults, duplicate sizes and failed writes. All of this
 * is shared program state, which the helpers below set directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/core/RubOutToolList.h"
#include "app/core/ToolTableEntry.h"
#include "platform/AtomicFileWrite.h"
#include "tests/core/ToolTablesFixture.h"

namespace {

class RubOutToolListTest : public ToolTablesTest {
public:
    static RubOutToolEntry Entry(double inch, const char* comment = "") {
        return {inch, Tool(inch, kEndMill, 0x2, comment)};
    }
    // Rounds to a tenth of a mil, so the results can be compared exactly with literals such as
    // 15.6.
    static std::vector<double> Mils(const std::vector<RubOutToolEntry>& entries) {
        std::vector<double> out;
        for (const RubOutToolEntry& e : entries) out.push_back(std::round(e.Diameter * 10000.0) / 10.0);
        return out;
    }
    static void SetInsulation(int slot, double inch, bool enabled, const char* comment = "") {
        JobToolSlots& slots = GetToolStores().job.slots;
        slots.tool[slot] = Tool(inch, kV60, 0x1, comment);
        slots.enabled[slot] = enabled ? 1 : 0;
    }
    // Insulation tools 6, 8, (10 disabled) and 12 mil; rub-out tools 8, 20, 40.
    static void SpecJob() {
        // Switches every slot off first, so that only the tools set below take part.
        for (int i = 0; i < 8; ++i) GetToolStores().job.slots.enabled[i] = 0;
        SetInsulation(0, 0.006, true);
        SetInsulation(1, 0.008, true, "insulation");
        SetInsulation(2, 0.010, false);
        SetInsulation(3, 0.012, true);
        ReplaceRubOutToolList({Entry(0.008, "rubout"), Entry(0.020), Entry(0.040)});
    }
};

TEST_F(RubOutToolListTest, UsableListPutsTheEnabledInsulationToolsBeforeTheLargerRubOutTools) {
    SpecJob();
    ASSERT_TRUE(RebuildUsableRuboutTools());
    // The 8 mil size is in both sources but appears once. Of the rub-out tools only 20 and 40 are
    // added, being larger than the largest insulation tool, 12.
    const auto usable = UsableRubOutSnapshot();
    EXPECT_EQ(Mils(usable->entries), (std::vector<double>{6, 8, 12, 20, 40}));
    EXPECT_EQ(usable->highestInsulationIndex, 2);
    EXPECT_STREQ(usable->entries[1].Tool.Comment, "insulation");  // the insulation tool's record wins
    // Position 2 is the 12 mil tool, the last insulation entry. Position 3 is in the list too, but
    // as a pure rub-out tool it does not count here.
    EXPECT_TRUE(IsUsableRuboutToolIndex(2));
    EXPECT_FALSE(IsUsableRuboutToolIndex(3));

    // Slots in descending order give the same index: the largest position of
    // an insulation entry in the finished list.
    for (int i = 0; i < 8; ++i) GetToolStores().job.slots.enabled[i] = 0;
    SetInsulation(0, 0.012, true);
    SetInsulation(1, 0.006, true);
    ASSERT_TRUE(RebuildUsableRuboutTools());
    // The 8 mil rub-out tool now matches no enabled insulation tool and is still left out, because
    // it is smaller than 12.
    EXPECT_EQ(Mils(UsableRubOutSnapshot()->entries), (std::vector<double>{6, 12, 20, 40}));
    EXPECT_EQ(UsableRubOutSnapshot()->highestInsulationIndex, 1);

    ResetRubOutToolListsForTesting();
    EXPECT_FALSE(RebuildUsableRuboutTools());
    // After a failed rebuild the snapshot is an empty list and not a null pointer, so callers can
    // read it without a check.
    EXPECT_TRUE(UsableRubOutSnapshot()->entries.empty());
}

TEST_F(RubOutToolListTest, ASnapshotOutlivesTheRebuildsAfterIt) {
    SpecJob();
    RebuildUsableRuboutTools();
    const auto held = UsableRubOutSnapshot();
    ReplaceRubOutToolList({Entry(0.062)});
    RebuildUsableRuboutTools();
    // The held list still has its old contents, while a new snapshot shows 62 in place of 20 and
    // 40.
    EXPECT_EQ(Mils(held->entries), (std::vector<double>{6, 8, 12, 20, 40}));
    EXPECT_EQ(Mils(UsableRubOutSnapshot()->entries), (std::vector<double>{6, 8, 12, 62}));
}

TEST_F(RubOutToolListTest, SyncTakesTheEditedRecordOnlyWhileTheToolIsStillTheSame) {
    SpecJob();
    RebuildUsableRuboutTools();
    // A new plunge rate: the same tool, so the entry takes the new record.
    GetToolStores().job.slots.tool[1].PlungeRate = 7.5;
    EXPECT_TRUE(SyncRuboutToolsWithJobTools());
    EXPECT_EQ(UsableRubOutSnapshot()->entries[1].Tool.PlungeRate, 7.5);
    // A new comment: no longer the same tool until the next rebuild.
    std::strcpy(GetToolStores().job.slots.tool[1].Comment, "edited");
    GetToolStores().job.slots.tool[1].PlungeRate = 9;
    SyncRuboutToolsWithJobTools();
    // The rate of 9 was not taken over, because the changed comment broke the match between slot
    // and entry.
    EXPECT_EQ(UsableRubOutSnapshot()->entries[1].Tool.PlungeRate, 7.5);
    RebuildUsableRuboutTools();
    EXPECT_STREQ(UsableRubOutSnapshot()->entries[1].Tool.Comment, "edited");

    ToolRecord a = Tool(0.01, kV60, 1), b = a;
    // A difference of 0.00002 inch in diameter is within the tolerance. It stays in place for the
    // second check, so there the changed tip alone makes the tools differ.
    b.Diameter += 0.00002;
    EXPECT_TRUE(SameJobTool(a, b));
    b.ToolTip = 0.0001;
    EXPECT_FALSE(SameJobTool(a, b));
}

TEST_F(RubOutToolListTest, ReadingTheFileStopsAtADisabledEntryAndDropsToolsBelowMtdi) {
    // Tool3 is disabled, so Tool4 and Tool5 are not reached although they are enabled. That leaves
    // 2 and 20 mil, and the limit decides about the 2: 2.95 drops it and 0.787 keeps it.
    Write("RuboutToolTable.tbl",
          "[Tool1]\r\nOperation=2\r\nDiameter=0.002\r\n[Tool2]\r\nOperation=2\r\nDiameter=0.02\r\n"
          "[Tool3]\r\nOperation=2\r\nDiameter=0.03\r\nEnabled=0\r\n[Tool4]\r\nOperation=2\r\nDiameter=0.04\r\n"
          "[Tool5]\r\nOperation=2\r\nDiameter=0.5\r\n");
    struct Case {
        double mtdiMil;
        std::vector<double> mils;
    };
    for (const Case& c : {Case{2.95, {20}}, Case{0.787, {2, 20}}}) {
        ASSERT_TRUE(ReadRuboutToolList({c.mtdiMil, false}));
        EXPECT_EQ(Mils(RubOutToolListEntries()), c.mils) << c.mtdiMil;
        EXPECT_FALSE(RubOutToolListModified());
    }
    // A diameter above 0.25 in is held there (the entry's diameter only).
    Write("RuboutToolTable.tbl", "[Tool1]\r\nOperation=2\r\nDiameter=0.5\r\n");
    ReadRuboutToolList({2.95, false});
    ASSERT_EQ(RubOutToolListEntries().size(), 1u);
    EXPECT_DOUBLE_EQ(RubOutToolListEntries()[0].Diameter, 0.250000001);
    EXPECT_DOUBLE_EQ(RubOutToolListEntries()[0].Tool.Diameter, 0.5);
}

TEST_F(RubOutToolListTest, AnEmptyFileGivesTheEightBuiltInToolsAndFirstStartItsOwnFour) {
    Write("RuboutToolTable.tbl", "");
    ASSERT_TRUE(ReadRuboutToolList({2.95, false}));
    const auto tools = RubOutToolListEntries();
    EXPECT_EQ(Mils(tools), (std::vector<double>{10, 15.6, 25, 31.3, 39.4, 62.5, 78.7, 125}));
    for (const RubOutToolEntry& e : tools) {
        EXPECT_EQ(e.Tool.Type, 0x10000);
        EXPECT_EQ(e.Tool.Operation, 0x2);
        EXPECT_DOUBLE_EQ(e.Tool.PDZ, 0.003);
    }
    // Replaces the eight tools with four of their sizes. The read that follows finds these four
    // again, so the file is no longer the empty one that led to the built-in set.
    ASSERT_TRUE(FillFirstStartRuboutTools());
    EXPECT_EQ(Mils(RubOutToolListEntries()), (std::vector<double>{15.6, 31.3, 62.5, 125}));
    // Bare entries are written with their diameter and read back as tools.
    ASSERT_TRUE(ReadRuboutToolList({2.95, false}));
    EXPECT_EQ(Mils(RubOutToolListEntries()), (std::vector<double>{15.6, 31.3, 62.5, 125}));
    EXPECT_EQ(RubOutEntryTool({0.02, ToolRecord{}}).Type, 0x10000);
}

TEST_F(RubOutToolListTest, EqualKeysKeepTheLaterEntryAndKeyZeroIsNeverHeld) {
    // In whole tenths of a mil these diameters are 100, 100 and 0. The first two therefore collide
    // and the last one written wins; the third is dropped.
    ReplaceRubOutToolList({Entry(0.0100, "upper"), Entry(0.01004, "lower"), Entry(0.00004, "zero")});
    const auto entries = RubOutToolListEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0].Tool.Comment, "lower");
    EXPECT_TRUE(RubOutToolListModified());
}

TEST_F(RubOutToolListTest, AFailedWriteKeepsTheOldFileAndTheModifiedList) {
    ReplaceRubOutToolList({Entry(0.02), Entry(0.04)});
    ASSERT_TRUE(WriteRuboutToolList());
    const std::string before = Read("RuboutToolTable.tbl");
    ReplaceRubOutToolList({Entry(0.06)});
    // Makes the replacement of the file fail after 10 bytes. The setting outlives the call, so it
    // is undone with -1 before anything else is written; the check in between is an EXPECT so that
    // the undo is reached even if it fails.
    mivra::platform::FailReplacementAfterBytesForTesting(10);
    std::string error;
    EXPECT_FALSE(WriteRuboutToolList(&error));
    mivra::platform::FailReplacementAfterBytesForTesting(-1);
    EXPECT_NE(error.find("RuboutToolTable.tbl"), std::string::npos) << error;
    EXPECT_EQ(Read("RuboutToolTable.tbl"), before);
    EXPECT_TRUE(RubOutToolListModified());
    // The failed write left the list marked as modified, which is why this call tries again. The
    // 60 read back below proves that it reached the file.
    FreeRuboutToolLists();  // writes the modified list at close
    EXPECT_FALSE(RubOutToolListExists());
    ASSERT_TRUE(ReadRuboutToolList({2.95, false}));
    EXPECT_EQ(Mils(RubOutToolListEntries()), (std::vector<double>{60}));
}

}  // namespace
