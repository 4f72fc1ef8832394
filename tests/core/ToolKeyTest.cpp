/*
 * Checks how a tool key names one record among the job's stores, and how GetToolByKey and
 * SetToolByKey read and write through it. The high bits pick the store and the low digits an
 * entry, as in 0x80001 for the second rub-out tool. The fixture hangs two small lists into the
 * global stores, so the tests share state that is reset around each one. Storing with the last
 * argument true also hands the depth PDZ on to related tools.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"

namespace {

ToolRecord Tool(double diameter, int32_t type, double pdz, double tip = 0) {
    ToolRecord tool{};
    tool.Diameter = diameter;
    tool.Type = type;
    tool.Operation = 2;
    tool.PDZ = pdz;
    tool.ToolTip = tip;
    return tool;
}

// The job's stores with a rub-out list of two and a drill list of two.
class ToolKeyTest : public testing::Test {
protected:
    ToolKeyTest() : rubout(kRuboutToolEntrySize, 1, 10), drill(kDrillToolEntrySize, 1, 10) {
        ResetToolStores();
        AddRubout(0, Tool(0.03, kToolTypeEndMill, 0.001));
        AddRubout(1, Tool(0.06, kToolTypeEndMill, 0.001));
        // The first drill has no diameter of its own, so key 0x100000 reads as its hole size,
        // 0.0315; the second has one, so 0x100001 reads 0.05 and not the hole's 0.04.
        AddDrill(0, 0.0315, Tool(0, kToolTypeDrill, 0.07));
        AddDrill(1, 0.04, Tool(0.05, kToolTypeDrill, 0.07));
        GetToolStores().ruboutTools = &rubout;
        GetToolStores().drillTools = &drill;
    }
    // The stores hold plain pointers to the two lists, so the reset has to run while the lists
    // exist: a destructor body runs before the members go.
    ~ToolKeyTest() override { ResetToolStores(); }

    void AddRubout(int i, const ToolRecord& tool) {
        // The list takes raw bytes, so the record is copied to its offset in a zeroed entry. The
        // index is also the sort key, which keeps list positions equal to the low digits of the
        // tool keys.
        std::vector<unsigned char> entry(kRuboutToolEntrySize, 0);
        std::memcpy(entry.data() + kRuboutEntryToolOffset, &tool, sizeof tool);
        rubout.Put(entry.data(), uint64_t(i));
    }
    void AddDrill(int i, double hole, const ToolRecord& tool) {
        std::vector<unsigned char> entry(kDrillToolEntrySize, 0);
        std::memcpy(entry.data() + kDrillEntryHoleOffset, &hole, sizeof hole);
        std::memcpy(entry.data() + kDrillEntryToolOffset, &tool, sizeof tool);
        drill.Put(entry.data(), uint64_t(i));
    }
    ToolRecord Read(int32_t key) {
        ToolRecord tool{};
        int32_t holder = -1;
        EXPECT_TRUE(GetToolByKey(key, tool, holder)) << std::hex << key;
        EXPECT_EQ(holder, 0);
        return tool;
    }

    Tarray rubout;
    Tarray drill;
};

TEST_F(ToolKeyTest, ReadsEveryStoreAndMarksTheKey) {
    struct Case {
        int32_t key;
        bool found;
        int32_t operation;
        double diameter;
    };
    // A refused key still reports something: 0x10008 gives its store's operation 0 but no record,
    // 0x20003 even fills in the cut tool, and 0x80002 gives operation -1. The start values -1 and
    // 99 show what was written.
    const Case cases[] = {
        {0x10000, true, 0, 0.006},  {0x10007, true, 0, 0.03125}, {0x10008, false, 0, -1},
        {0x20000, true, 2, 0.0394}, {0x20003, false, 2, 0.0394}, {0x40000, true, 4, 0.008},
        {0x200000, true, 1, 0.008}, {0x400000, true, 1, 0.0394}, {0x800000, true, 2, 0},
        {0x80001, true, 3, 0.06},   {0x80002, false, -1, -1},    {0x100000, true, 1, 0.0315},
        {0x100001, true, 1, 0.05},  {0x1000000, false, -1, -1},  {0x30000, false, -1, -1},
    };
    for (const Case& c : cases) {
        ToolRecord tool{};
        tool.Diameter = -1;
        int32_t holder = -1, operation = 99;
        EXPECT_EQ(GetToolByKey(c.key, tool, holder, &operation), c.found) << std::hex << c.key;
        EXPECT_EQ(operation, c.operation) << std::hex << c.key;
        EXPECT_EQ(tool.Diameter, c.diameter) << std::hex << c.key;
        EXPECT_EQ(tool.TypeID, c.key);
        EXPECT_EQ(holder, 0);
    }
}

TEST_F(ToolKeyTest, InitialJobTools) {
    ToolRecord slot0 = Read(0x10000), slot4 = Read(0x10004), marking = Read(0x200000), ep = Read(0x400000);
    EXPECT_EQ(slot0.Type, kToolTypeV + 30);
    EXPECT_EQ(slot0.ToolTip, 0.0045);
    EXPECT_EQ(slot4.Type, kToolTypeEndMill);
    EXPECT_EQ(marking.Type, kToolTypeV + 90);
    EXPECT_EQ(marking.PDZ, 0.003);
    EXPECT_EQ(ep.Type, kToolTypeDrill);
    EXPECT_EQ(ep.Operation, 4);
}

TEST_F(ToolKeyTest, StoringRefusesWhatReadingRefuses) {
    ToolRecord tool = Tool(0.1, kToolTypeRouter, 0.02);
    EXPECT_FALSE(SetToolByKey(0x10008, tool, false));
    EXPECT_FALSE(SetToolByKey(0x80002, tool, false));
    EXPECT_FALSE(SetToolByKey(0x100005, tool, false));
    EXPECT_FALSE(SetToolByKey(0x30000, tool, false));
    EXPECT_TRUE(SetToolByKey(0x200005, tool, false));  // single records take any number
    EXPECT_EQ(Read(0x200000).Diameter, 0.1);
    // Without a list behind the key both directions refuse, yet holder is still set, from 5 to 0.
    GetToolStores().ruboutTools = nullptr;
    EXPECT_FALSE(SetToolByKey(0x80000, tool, false));
    ToolRecord out{};
    int32_t holder = 5;
    EXPECT_FALSE(GetToolByKey(0x80000, out, holder));
    EXPECT_EQ(holder, 0);
}

TEST_F(ToolKeyTest, DepthPropagation) {
    // An insulation slot reaches equal rub-out tools only.
    ToolRecord slot = Tool(0.5, kToolTypeEndMill, 0.004);
    GetToolStores().job.slots.tool[6] = Tool(0.9, kToolTypeEndMill, 0.001);
    ASSERT_TRUE(SetToolByKey(0x10005, slot, true));
    EXPECT_EQ(Read(0x80000).PDZ, 0.004);
    EXPECT_EQ(Read(0x80001).PDZ, 0.004);
    EXPECT_EQ(Read(0x10006).PDZ, 0.001);
    // A rub-out tool reaches equal rub-out tools and equal slots.
    ASSERT_TRUE(SetToolByKey(0x80001, Tool(0.06, kToolTypeEndMill, 0.008), true));
    EXPECT_EQ(Read(0x80000).PDZ, 0.008);
    EXPECT_EQ(Read(0x10005).PDZ, 0.008);
    EXPECT_EQ(Read(0x10006).PDZ, 0.008);
    // A drill tool reaches every drill tool.
    ASSERT_TRUE(SetToolByKey(0x100000, Tool(0, kToolTypeDrill, 0.09), true));
    EXPECT_EQ(Read(0x100001).PDZ, 0.09);
    // The cut tool reaches equal drill tools.
    ASSERT_TRUE(SetToolByKey(0x20000, Tool(0.05, kToolTypeDrill, 0.06), true));
    // Here the diameter counts: the cut tool of 0.05 reaches the drill of 0.05, while the other
    // one keeps the 0.09 set before.
    EXPECT_EQ(Read(0x100001).PDZ, 0.06);
    EXPECT_EQ(Read(0x100000).PDZ, 0.09);
}

TEST(ToolsEqual, VToolsCompareTheirTips) {
    ToolRecord a = Tool(0.01, kToolTypeV + 60, 0, 0.004), b = a;
    b.ToolTip = 0.005;
    EXPECT_FALSE(ToolsEqual(a, b));
    a.Type = b.Type = kToolTypeEndMill;
    EXPECT_TRUE(ToolsEqual(a, b));
    b.Diameter = 0.02;
    EXPECT_FALSE(ToolsEqual(a, b));
    EXPECT_TRUE(ToolsEqualExceptDiameter(a, b));
    // Z still counts when the diameter is left out.
    b.Z = 0.1;
    EXPECT_FALSE(ToolsEqualExceptDiameter(a, b));
}

}  // namespace
