#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/ToolTableEntry.h"
#include "app/core/ToolTableFiles.h"
#include "app/core/ToolTableRows.h"
#include "tests/core/ToolTablesFixture.h"

namespace {

class ToolTableRowsTest : public ToolTablesTest {
public:
    std::string path = Data("ToolTable.tbl").string();

    void WriteLibrary(const std::vector<ToolRecord>& tools) {
        std::vector<ListToolEntry> entries;
        for (const ToolRecord& tool : tools) entries.push_back({tool, -1.0});
        std::string error;
        ASSERT_TRUE(SaveListToolTable(path.c_str(), entries, &error)) << error;
    }
    static std::vector<double> Diameters(const std::vector<ToolRecord>& rows) {
        std::vector<double> out;
        for (const ToolRecord& row : rows) out.push_back(row.Diameter);
        return out;
    }
};

TEST_F(ToolTableRowsTest, FilterModesShowTheToolsThatSuitTheCaller) {
    WriteLibrary({Tool(0.010, kEndMill, 0x2), Tool(0.020, kV60, 0x1), Tool(0.030, kDrill, 0x4),
                  Tool(0.040, kRouter, 0x8), Tool(0.050, kRouter, 0x4), Tool(0.070, kDrill, 0x4),
                  Tool(0.080, kEndMill, 0x80)});
    struct Case {
        int mode;
        double largest;
        std::vector<double> shown;
    };
    const Case cases[] = {
        {0, 0, {0.010, 0.020, 0.030, 0.040, 0.050, 0.070, 0.080}},
        {16, 0, {0.020}},                       // V tools
        {32, 0, {0.010, 0.020, 0.040}},         // insulate, rub-out, cut, stencil
        {64, 0, {0.040}},                       // routers of the cut
        {256, 0.0299, {0.010, 0.030}},          // drills and end mills up to largest + 0.0001
        {12, 0, {0.030, 0.040, 0.050, 0.070}},  // drill or cut operation
        {16 | 0x4000000, 0, {0.020}},           // the changer bit is not part of the filter
    };
    for (const Case& c : cases) {
        ToolTableRows table;
        table.Load(path.c_str(), c.mode, c.largest, 0, false);
        EXPECT_EQ(Diameters(table.rows), c.shown) << "mode " << c.mode;
        EXPECT_EQ(table.rows.size() + table.hidden.size(), 7u);
    }
}

TEST_F(ToolTableRowsTest, ModeSixtyFourSavesTheShownRouterFirstAndTheHiddenOneBehind) {
    WriteLibrary({Tool(0.050, kRouter, 0x4, "drilling router"), Tool(0.040, kRouter, 0x8, "cutting router")});
    ToolTableRows table;
    table.Load(path.c_str(), 64, 0, 0, false);
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_STREQ(table.rows[0].Comment, "cutting router");
    std::string error;
    ASSERT_TRUE(table.Save(path.c_str(), &error)) << error;
    ToolRecord first{}, second{};
    ASSERT_TRUE(ReadToolTableEntry(path.c_str(), 1, first));
    ASSERT_TRUE(ReadToolTableEntry(path.c_str(), 2, second));
    EXPECT_STREQ(first.Comment, "cutting router");
    EXPECT_STREQ(second.Comment, "drilling router");
    EXPECT_EQ(Read("ToolTable.tbl").find("[Tool3]"), std::string::npos);
}

TEST_F(ToolTableRowsTest, FindToolRowTriesItsFivePassesInOrder) {
    ToolTableRows table;
    table.rows = {Tool(0.0316, kDrill, 0x4, "other"),  Tool(0.0314, kDrill, 0x4, "other"),
                  Tool(0.0315, kDrill, 0x8, "start"),  Tool(0.0500, kDrill, 0x4, "start"),
                  Tool(0.0315, kRouter, 0x4, "start"), Tool(0.0200, kV60, 0x1, "v"),
                  Tool(0.0260, kV60, 0x1, "v"),        Tool(0.0150, kV60, 0x1, "v")};
    struct Case {
        ToolRecord start;
        int row;
    };
    const Case cases[] = {
        {Tool(0.0315, kRouter, 0x4, "start"), 4},  // pass 1: within 0.00005 with comment
        {Tool(0.0317, kDrill, 0x4, "other"), 0},   // pass 2: within 0.0002 with comment
        {Tool(0.0315, kDrill, 0x4, "new"), 0},     // pass 3: the first within 0.0002 of type and operation
        {Tool(0.0315, kDrill, 0x2, "new"), 0},     // pass 4: type alone
        {Tool(0.0240, kV60, 0x1, "v"), 6},         // pass 5: nearest diameter of the type
        {Tool(0.0100, kV60, 0x1, "v"), 7},
        {Tool(0.0315, kEndMill, 0x4, "start"), -1},  // no row of the type
    };
    for (const Case& c : cases) EXPECT_EQ(table.FindToolRow(c.start), c.row) << c.start.Diameter;
    // 0.0315 in, drill, operation 4, another comment: the row of 0.0314 in
    // with the same type and operation (pass 3).
    ToolTableRows nearby;
    nearby.rows = {Tool(0.0500, kDrill, 0x4), Tool(0.0314, kDrill, 0x4, "x"), Tool(0.0315, kDrill, 0x8)};
    EXPECT_EQ(nearby.FindToolRow(Tool(0.0315, kDrill, 0x4, "y")), 1);
}

TEST_F(ToolTableRowsTest, SortingComparesTheKeyFieldsInOrderAndReverses) {
    ToolTableRows table;
    // A router (type 2^20) of 0.0101 in and an end mill of 0.0102 in: packed
    // into one 64-bit key, the router's type spilled into the diameter bits
    // and put it behind the larger end mill.
    table.rows = {Tool(0.0102, kEndMill, 0x2), Tool(0.0300, kDrill, 0x4), Tool(0.0101, kRouter, 0x8),
                  Tool(0.0300, kDrill, 0x4, "second"), Tool(0.0050, kV60, 0x1)};
    table.Sort(1, false);
    EXPECT_EQ(Diameters(table.rows), (std::vector<double>{0.0050, 0.0101, 0.0102, 0.0300, 0.0300}));
    EXPECT_STREQ(table.rows[4].Comment, "second");  // equal keys keep the row order
    EXPECT_EQ(table.changes, 5);
    table.Sort(1, true);
    EXPECT_EQ(Diameters(table.rows), (std::vector<double>{0.0300, 0.0300, 0.0102, 0.0101, 0.0050}));
    table.Sort(2, false);  // type, then diameter
    EXPECT_EQ(table.rows.front().Type, kEndMill);
    EXPECT_EQ(table.rows.back().Type, kRouter);
    EXPECT_LT(ToolTableSortKey(Tool(0.03, kDrill, 4), 4), ToolTableSortKey(
                                                              [] {
                                                                  ToolRecord t{};
                                                                  t.speed = 1;
                                                                  return t;
                                                              }(),
                                                              4));
}

TEST_F(ToolTableRowsTest, TypedDiametersFollowTheThousandthsRule) {
    struct Case {
        const char* text;
        bool metric;
        double inch;
    };
    const Case cases[] = {
        {"12", false, 0.012},
        {"2.5", false, 2.5},
        {"15", false, 0.015},
        {"-1", false, 0.0},
        {"3", false, 0.003},
        {"0.5", true, 0.5 * 0.03937007874015748},
        {"100", true, 100 * 0.03937007874015748 * 0.001},
        {"0.0394 (1.0mm)", false, 0.03937},
        {"0.254 mm (10)", true, 0.01},
        {"abc", false, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ReadTypedDiameter(c.text, c.metric, StandardDiameters(c.metric)), c.inch) << c.text;
}

}  // namespace
