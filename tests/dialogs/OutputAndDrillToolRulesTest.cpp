// The G-code output dialog's tool numbering rules and the drill tool
// table's rows, without their windows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/dialogs/DrillToolRows.h"
#include "app/dialogs/OutputToolNumbers.h"
#include "tests/dialogs/DialogFixture.h"

namespace {

// Tests the tool rules behind two dialogs as plain functions on the global tool stores. The
// fixture owns a drill and a rubout table; a test points the stores at them, or leaves them null,
// to decide which tool keys can be resolved. AddDrill and Slot fill in tools, and Number reads a
// tool's number back through its key. The destructor clears the pointers before the tables they
// lead to are destroyed, then resets the stores.
class ToolRulesTest : public DialogTest {
public:
    ToolRulesTest() { ResetToolStores(); }
    ~ToolRulesTest() override {
        GetToolStores().drillTools = nullptr;
        GetToolStores().ruboutTools = nullptr;
        ResetToolStores();
    }

    Tarray drills{kDrillToolEntrySize, 1, 8};
    Tarray rubouts{kRuboutToolEntrySize, 1, 8};

    void AddDrill(double hole, double tool, int32_t type) {
        DrillToolEntry entry{};
        entry.HoleDiameter = hole;
        entry.Tool.Diameter = tool;
        entry.Tool.Type = type;
        std::vector<unsigned char> bytes(kDrillToolEntrySize);
        StoreDrillToolEntry(entry, bytes.data());
        // The second argument is the hole in ten-thousandths, so 0.0315 gives 315. Rounding
        // matters because the product can fall just below the whole number.
        drills.Put(bytes.data(), static_cast<uint64_t>(std::llround(hole * 10000)));
    }
    // Insulation slot `slot` as a tool of that number and diameter.
    static void Slot(int slot, int32_t number, double diameter, const char* comment = "") {
        ToolRecord& tool = GetToolStores().job.slots.tool[slot];
        tool.ToolID = number;
        tool.Diameter = diameter;
        tool.Type = kToolTypeEndMill;
        tool.Operation = 1;
        // Copies at most one byte less than the field holds and pads with zeros, leaving the last
        // byte as it was.
        std::strncpy(tool.Comment, comment, sizeof tool.Comment - 1);
        GetToolStores().job.slots.enabled[slot] = 1;
    }
    static int32_t Number(int32_t key) {
        // Starts zeroed, so 0 comes back when the lookup fills in nothing.
        ToolRecord tool{};
        int32_t holder = 0;
        GetToolByKey(key, tool, holder);
        return tool.ToolID;
    }
};

TEST_F(ToolRulesTest, ResolveToolNumberFollowsTheKeyKind) {
    WriterGlobals.Output.ToolNumberOffset = 10;
    AddDrill(0.04, 0.04, kToolTypeDrill);
    // A single zeroed rubout row is enough, since the cases look at the class and number and not
    // at the tool's data.
    rubouts.Put(std::vector<unsigned char>(kRuboutToolEntrySize).data(), 1);
    struct Case {
        int32_t key;
        bool withLists;
        bool resolves;
        int32_t toolClass, number;
    };
    // With the offset 10, insulation slot 3 gives 13, but kToolKeyStencil | 7 gives 10, so its low
    // bits are not added. Row 1 of the drill table fails because the table has one row, while
    // rubout row 5 still resolves.
    const Case cases[] = {
        {kToolKeyInsulation | 3, false, true, 0, 13}, {kToolKeyCut, false, true, 2, 10},
        {kToolKeyStencil | 7, false, true, 4, 10},    {kToolKeyRubout | 0, true, true, 3, 10},
        {kToolKeyRubout | 5, true, true, 3, 10},      {kToolKeyRubout | 0, false, false, 0, 0},
        {kToolKeyDrill | 0, true, true, 1, 10},       {kToolKeyDrill | 1, true, false, 0, 0},
        {kToolKeyDrill | 0, false, false, 0, 0},      {kToolKeyMarkingDrill, false, true, 1, 10},
        {kToolKeyDrillEp, false, true, 1, 10},        {0x1000000, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        GetToolStores().drillTools = c.withLists ? &drills : nullptr;
        GetToolStores().ruboutTools = c.withLists ? &rubouts : nullptr;
        int32_t toolClass = -1, number = -1;
        ASSERT_EQ(ResolveToolNumber(c.key, toolClass, number), c.resolves) << std::hex << c.key;
        // After a failed lookup the two outputs are not looked at.
        if (!c.resolves) continue;
        EXPECT_EQ(toolClass, c.toolClass) << std::hex << c.key;
        EXPECT_EQ(number, c.number) << std::hex << c.key;
    }
}

TEST_F(ToolRulesTest, RenumberingGivesFreeNumbersAndTheCheckReportsWhatIsLeft) {
    // Switches off what the reset left enabled, so that Slot alone decides which tools are in use.
    for (int slot = 0; slot < 8; ++slot) GetToolStores().job.slots.enabled[slot] = 0;
    Slot(0, 3, 0.010);
    Slot(1, 3, 0.020);  // another tool on T3
    Slot(2, 0, 0.030);  // below the first valid number
    Slot(3, 200, 0.040);
    const std::vector<int32_t> rows = {kToolKeyInsulation | 0, kToolKeyInsulation | 1, kToolKeyInsulation | 2,
                                       kToolKeyInsulation | 3};
    int count = 0;
    std::string text;
    ASSERT_TRUE(RenumberTools(rows, 1, count, text));
    EXPECT_EQ(count, 2);
    // Slot 0 keeps T3 as its first user. New numbers start above the highest one in use, 200, and
    // the invalid T0 gets 201 before the duplicate T3 gets 202, though the duplicate comes earlier
    // in the rows.
    EXPECT_EQ(text, "\r\n T0 -> T201 T3 -> T202\r\n");
    EXPECT_EQ(Number(kToolKeyInsulation | 1), 202);
    EXPECT_EQ(Number(kToolKeyInsulation | 2), 201);
    // Starts at -2 so that the -1 for "no bad row" is seen to be written.
    int first = -2;
    text.clear();
    ASSERT_TRUE(CheckToolNumbers(rows, 1, count, text, first));
    EXPECT_EQ(count, 0) << text;
    EXPECT_EQ(first, -1);

    // Set back to T0, and two equal tools (diameters 0.0100 and 0.01002) on
    // T1 and T2.
    Slot(2, 0, 0.030);
    Slot(4, 1, 0.0100, "same");
    Slot(5, 2, 0.01002, "same");
    const std::vector<int32_t> more = {kToolKeyInsulation | 2, kToolKeyInsulation | 4, kToolKeyInsulation | 5};
    text.clear();
    ASSERT_TRUE(CheckToolNumbers(more, 1, count, text, first));
    EXPECT_EQ(text, "Invalid tool numbers:\r\n\r\n T0 Same tools with different numbers:\r\n T1 == T2\r\n");
    // One invalid number and one pair of equal tools make two findings.
    EXPECT_EQ(count, 2);
    // The index counts within the rows passed in, where the T0 tool comes first.
    EXPECT_EQ(first, 0);
    // An unreadable row stops both.
    EXPECT_FALSE(CheckToolNumbers({kToolKeyDrill | 4}, 1, count, text, first));
    EXPECT_FALSE(RenumberTools({kToolKeyDrill | 4}, 1, count, text));
}

TEST_F(ToolRulesTest, SameToolComparesDiametersOrVTipWidths) {
    ToolRecord a{}, b{};
    a.Type = b.Type = kToolTypeEndMill;
    a.Diameter = 0.0100;
    b.Diameter = 0.01002;
    EXPECT_TRUE(SameTool(a, b));
    // A difference of 0.00002 still counts as equal and 0.000025 does not.
    b.Diameter = 0.010025;
    EXPECT_FALSE(SameTool(a, b));
    // The diameters still differ by the amount that just failed, so only the equal tips can make
    // these the same.
    a.Type = b.Type = kToolTypeV + 90;
    a.ToolTip = b.ToolTip = 0.004;
    EXPECT_TRUE(SameTool(a, b)) << "V tools compare their tips";
    std::strcpy(b.Comment, "x");
    EXPECT_FALSE(SameTool(a, b));
}

TEST_F(ToolRulesTest, ExtensionAndPrefixAsStored) {
    // Blanks and the leading dot go, a slash becomes a tilde, and 40 characters are cut to 31.
    EXPECT_EQ(StoredExtension(" .nc "), "nc");
    EXPECT_EQ(StoredExtension(".GNC"), "GNC");
    EXPECT_EQ(StoredExtension("a/b"), "a~b");
    EXPECT_EQ(StoredExtension(std::string(40, 'e')).size(), 31u);
    // A project called Mivra gets no prefix, while other names lose their folder and extension,
    // with backslash paths accepted too.
    EXPECT_EQ(ProjectNamePrefix("/boards/Mivra.MVJ"), "");
    EXPECT_EQ(ProjectNamePrefix("C:\\boards\\Board1.MVJ"), "Board1");
    EXPECT_EQ(ProjectNamePrefix(""), "");
}

TEST_F(ToolRulesTest, DefaultRouterGoesOnHolesFromItsDiameterUp) {
    for (double hole : {0.0315, 0.0394, 0.0472}) AddDrill(hole, 0, 0);
    int changes = 0;
    std::vector<DrillToolEntry> rows = LoadDrillToolRows(drills, changes);
    EXPECT_EQ(changes, 3) << "rows without a tool get drills of their size";
    EXPECT_EQ(rows[0].Tool.Type, kToolTypeDrill);
    ToolRecord router{};
    EXPECT_EQ(ApplyDefaultRouter(rows, router), 0) << "not set";
    EXPECT_EQ(DefaultRouterText(router), "not defined!");
    router.Type = kToolTypeRouter;
    // Equal to the middle hole, which shows that the limit itself is included: 0.0394 and 0.0472
    // change and 0.0315 does not.
    router.Diameter = 0.0394;
    EXPECT_EQ(ApplyDefaultRouter(rows, router), 2);
    EXPECT_EQ(rows[0].Tool.Type, kToolTypeDrill);
    EXPECT_EQ(rows[1].Tool.Type, kToolTypeRouter);
    EXPECT_EQ(rows[2].Tool.Type, kToolTypeRouter);
    // rfind with position 0 tests only the start of the text; 0.0394 x 25.4 = 1.00076, shown as
    // 1.001.
    EXPECT_EQ(DefaultRouterText(router).rfind("0.0394\"/1.001mm Router bit S", 0), 0u);

    // Makes row 2 a countersink with a V tool, so the reset meets one row to keep and one router
    // to turn back into a drill.
    rows[2].Tool.CounterSink = 1;
    rows[2].Tool.Type = kToolTypeV + 90;
    std::strcpy(rows[2].Tool.Comment, "keep");
    std::strcpy(rows[1].Tool.Comment, "drop");
    ResetDrillTools(rows);
    EXPECT_EQ(rows[1].Tool.Type, kToolTypeDrill);
    EXPECT_STREQ(rows[1].Tool.Comment, "");
    EXPECT_EQ(rows[2].Tool.Type, kToolTypeV + 90) << "countersink rows keep their V tool";
    EXPECT_STREQ(rows[2].Tool.Comment, "keep");
    StoreDrillToolRows(rows, drills);
    EXPECT_EQ(LoadDrillToolRows(drills, changes)[2].Tool.Type, kToolTypeV + 90);
}

TEST_F(ToolRulesTest, LargerToolsAreQuestionedAndShownRed) {
    struct Case {
        double excess;
        int32_t type;
        bool question;
    };
    // The question and the red cell have different limits. A router 0.0001 too large is questioned
    // but not red, while a drill 0.0002 too large is both.
    const Case cases[] = {{0.0002, kToolTypeDrill, true},
                          {0.00005, kToolTypeDrill, false},
                          {0.0001, kToolTypeRouter, true},
                          {0, kToolTypeRouter, false}};
    for (const Case& c : cases) {
        DrillToolEntry row{};
        row.HoleDiameter = 0.0315;
        row.Tool.Diameter = 0.0315 + c.excess;
        row.Tool.Type = c.type;
        const std::string question = LargerToolQuestion(row.HoleDiameter, row.Tool);
        EXPECT_EQ(!question.empty(), c.question) << c.excess;
        EXPECT_EQ(HoleCellRed(row), c.excess > 0.00019) << c.excess;
        if (c.question && c.type == kToolTypeDrill) {
            EXPECT_EQ(question,
                      "For the hole with diameter 0.0315\", you had chosen bigger drill tool (0.0317\" > "
                      "0.0315\")!\n\nDo you want to continue?");
        }
    }
}

}  // namespace
