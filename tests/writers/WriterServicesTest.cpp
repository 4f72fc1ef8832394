/*
 * Checks lookups and small calculations used around the writers against fixed values: tool and
 * operation names, tool numbers, drill entries, area tests, surface correction, component
 * positions and the standard diameters. Some of them read shared state, namely the tool number
 * offset in WriterGlobals and the tool stores. The tests that set it put the offset back or reset
 * the stores afterwards, so that later tests do not depend on the order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/StandardToolDiameters.h"
#include "app/core/ToolKey.h"
#include "app/writers/DrillData.h"
#include "app/writers/PickAndPlaceList.h"
#include "app/writers/ToolNames.h"
#include "app/writers/WorkAreaSelection.h"
#include "app/writers/WriterGlobals.h"

namespace {

TEST(ToolNames, TypesAndOperations) {
    struct TypeCase {
        int32_t type;
        const char* name;
    };
    // A V tool is 0x80000 plus its number, so 0x5A reads as V90 and 0x19 as V25. Only listed
    // numbers have a name: 35 and 5 give "unknown".
    const TypeCase types[] = {
        {0, "undefined"},        {0x20000, "Drill bit"},    {0x100000, "Router bit"},       {0x10000, "Stub End Mill"},
        {0x80000 + 108, "V108"}, {0x80000 + 35, "unknown"}, {0x80001 + 0x10000, "unknown"}, {7, "unknown"}};
    for (const TypeCase& c : types) EXPECT_STREQ(ToolTypeName(c.type), c.name) << std::hex << c.type;
    EXPECT_STREQ(OperationName(43), "Stencil");
    EXPECT_STREQ(OperationName(512), "Final Cut");
    EXPECT_EQ(OperationName(3), nullptr);
    // The names follow the bits from the lowest up, joined by commas without a space: 1, 2, 8 and
    // 128 give four names.
    EXPECT_EQ(OperationList(1 + 2 + 8 + 128), "Insulate,Rubout,Cut,Marking Drill");
    EXPECT_EQ(OperationList(0), "");
    EXPECT_EQ(OperationList(0x3), "Insulate,Rubout");
    EXPECT_EQ(OperationList(0x2F), "Insulate,Rubout,Drill,Cut,Stencil");
    EXPECT_EQ(OperationList(0x20), "Stencil");
    EXPECT_EQ(OperationList(0x4), "Drill");
    EXPECT_STREQ(ToolTypeName(0x8005A), "V90");
    EXPECT_STREQ(ToolTypeName(0x80019), "V25");
    EXPECT_STREQ(ToolTypeName(0x80005), "unknown");
    EXPECT_EQ(TypeOperationMask(0x20000), 0x4);
    EXPECT_EQ(TypeOperationMask(0x100000), 0x2C);
    EXPECT_EQ(TypeOperationMask(0x8005A), 0x21);
    EXPECT_EQ(TypeOperationMask(0x10000), 0x23);
    // The inverse question, which types can do an operation: 0x4 is in the masks of 0x20000 and
    // 0x100000 but not in 0x21 or 0x23, so the answer is 0x120000.
    EXPECT_EQ(OperationTypeMask(0x4), 0x120000);
}

// A tool without a number of its own is shown by the number the programs
// call it (CalledToolNumber at its place): with "T0" at 10 and at 0, which
// never calls a tool T0.
TEST(ToolNames, ToolNumbersAreTheNumbersTheProgramsCall) {
    const int32_t savedOffset = WriterGlobals.Output.ToolNumberOffset;
    struct Case {
        int32_t key;
        bool resolved;
        int32_t operation, numberFrom10, numberFrom0;
    };
    // The low part of the key is the place in the list. Place 3 becomes 10 + 3 = 13 with the
    // offset 10 and 3 + 1 = 4 with the offset 0, where the numbers begin at 1.
    const Case cases[] = {{0x10003, true, 0, 13, 4}, {0x100002, true, 1, 12, 3}, {0x80000, true, 3, 10, 1},
                          {0x20000, true, 2, 10, 1}, {0x400000, true, 1, 10, 1}, {0x800000, false, 7, 7, 7}};
    for (const int32_t offset : {10, 0}) {
        WriterGlobals.Output.ToolNumberOffset = offset;
        for (const Case& c : cases) {
            // The sevens are markers: a key that cannot be resolved must leave both variables
            // untouched.
            int32_t operation = 7, number = 7;
            EXPECT_EQ(ResolveToolNumber(c.key, &operation, &number), c.resolved) << std::hex << c.key;
            EXPECT_EQ(operation, c.operation);
            EXPECT_EQ(number, offset == 10 ? c.numberFrom10 : c.numberFrom0) << std::hex << c.key;
        }
    }
    WriterGlobals.Output.ToolNumberOffset = savedOffset;
}

TEST(DrillData, StoredToolEntryIsReadByToolKey) {
    DrillToolEntry entry{};
    entry.HoleDiameter = 0.0315;
    entry.ToolIndex = 3;
    std::strcpy(entry.Name, "T3");
    entry.HoleCount = 12;
    entry.Tool.Type = kToolTypeDrill;
    entry.Tool.ToolID = 5;
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    StoreDrillToolEntry(entry, bytes.data());
    DrillToolEntry back = LoadDrillToolEntry(bytes.data());
    EXPECT_EQ(back.HoleDiameter, 0.0315);
    EXPECT_EQ(back.ToolIndex, 3);
    EXPECT_STREQ(back.Name, "T3");
    EXPECT_EQ(back.HoleCount, 12);
    EXPECT_EQ(back.Tool.ToolID, 5);

    TDrill drill;
    drill.Tools()->Put(bytes.data(), 4);
    ResetToolStores();
    // The stores point at the list inside drill, so they are reset below before drill goes out of
    // scope.
    GetToolStores().drillTools = drill.Tools();
    ToolRecord tool{};
    int32_t holder = 0;
    ASSERT_TRUE(GetToolByKey(kToolKeyDrill, tool, holder));
    // The tool's own diameter was left at zero, so this value can have come only from
    // HoleDiameter.
    EXPECT_EQ(tool.Diameter, 0.0315);  // taken from the hole
    EXPECT_EQ(tool.ToolID, 5);
    ResetToolStores();
}

TEST(WorkArea, SelectionsAndSurfaceCorrection) {
    TCNCSelect select;
    select.AddRect(0, 0, 4, 4);
    EXPECT_TRUE(select.Contains({3, 3}));
    EXPECT_TRUE(select.Contains({1.5, 1.5}));
    EXPECT_FALSE(select.Contains({5, 1}));

    TRectSelect rectangles;
    // Stored directly with descending corners, so Contains itself has to cope with either order.
    rectangles.Rectangles = {{{2, 2}, {1, 1}}};
    EXPECT_TRUE(rectangles.Contains({1, 2}));
    EXPECT_TRUE(rectangles.Contains({1.5, 1.5}));
    EXPECT_FALSE(rectangles.Contains({2.01, 1.5}));

    TSurfaceTrans surface;
    surface.AddPair(0, 0, 0.01, 0);
    // The pairs shift by (0.01, 0) and (0.03, 0.02). Halfway both weigh the same, and the mean
    // (0.02, 0.01) takes (1, 0) to (1.02, 0.01).
    surface.AddPair(2, 0, 2.03, 0.02);
    double x = 1, y = 0;  // halfway: the plain mean
    surface.Correct(x, y);
    EXPECT_DOUBLE_EQ(x, 1.02);
    EXPECT_DOUBLE_EQ(y, 0.01);
    x = 2, y = 0;  // on a fiducial: (almost) its own delta
    surface.Correct(x, y);
    EXPECT_NEAR(x, 2.03, 1e-9);
    EXPECT_NEAR(y, 0.02, 1e-9);
}

TEST(PickAndPlace, PositionPrefersReferenceThenMiddle) {
    PNP_COMPONENT_STRUCT part{};
    part.MidX = 1, part.MidY = 2, part.RefX = 3, part.RefY = 4;
    struct Case {
        uint32_t flags;
        bool found;
        double x, y;
    };
    // 0x003C selects the reference; without 0x0020 the middle is taken. When nothing is found, x
    // and y keep their zeros.
    const Case cases[] = {{0x003C, true, 3, 4}, {0x001C, true, 1, 2}, {0x0010 | 0x0004, false, 0, 0}, {0, false, 0, 0}};
    for (const Case& c : cases) {
        double x = 0, y = 0;
        EXPECT_EQ(SelectComponentPosition(part, c.flags, x, y), c.found) << std::hex << c.flags;
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

}  // namespace

TEST(StandardDiameters, ListsOfBothUnits) {
    const auto inch = StandardDiameters(false);
    const auto mm = StandardDiameters(true);
    ASSERT_EQ(inch.size(), 59u);
    ASSERT_EQ(mm.size(), 86u);
    EXPECT_STREQ(inch[0].name, "undef");
    EXPECT_EQ(mm[0].value, 0.0);
    EXPECT_STREQ(inch[58].name, "0.125  (1/8\")");
    EXPECT_EQ(inch[58].value, 0.125);
    for (const auto& d : inch) {
        if (std::string(d.name) == "0.0394 (1.0mm)") {
            EXPECT_EQ(d.value, 0.03937);
        }
    }
    EXPECT_STREQ(mm[85].name, "3.175 mm (125)");
    // Starts at 2, so the first comparison is between entries 1 and 2, and entry 0 stays out of
    // the ascending order.
    for (size_t i = 2; i < inch.size(); ++i) EXPECT_GT(inch[i].value, inch[i - 1].value) << inch[i].name;
    for (size_t i = 2; i < mm.size(); ++i) EXPECT_GT(mm[i].value, mm[i - 1].value) << mm[i].name;
}
