// The tool table of a set of programs, generated: random tool lists (tools
// repeated, own numbers colliding, "T0" at 1 and at 10) numbered by
// SetToolTable and checked against what a tool table must be: one number
// per tool, two tools never one number, an own number kept unless an
// earlier tool keeps it, the other tools on the lowest free numbers in the
// set's order; a tool asked for later joins without disturbing any.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "app/core/ToolKey.h"
#include "app/writers/CalledToolNumber.h"
#include "app/writers/WriterGlobals.h"

namespace {

// A tool of the pool: `kind` picks one of a few diameters and types, so
// that the same tool comes again under other records (other numbers, feeds).
ToolRecord PoolTool(int kind, int32_t own, double feed) {
    ToolRecord tool{};
    tool.Diameter = 0.004 + 0.001 * (kind % 7);
    tool.Type = kind < 7 ? kToolTypeEndMill : kToolTypeDrill;
    tool.ToolID = own;
    tool.FeedRate = feed;
    return tool;
}

TEST(SetToolTable, GeneratedSetsCallEachToolByOneNumberAndKeepFreeOwnNumbers) {
    const int32_t savedFirst = WriterGlobals.Output.ToolNumberOffset;
    std::mt19937 random(120);
    for (int round = 0; round < 400; ++round) {
        const int32_t first = round % 2 == 0 ? 1 : 10;
        WriterGlobals.Output.ToolNumberOffset = first;
        std::vector<int> kinds;
        std::vector<ToolRecord> tools;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            const int kind = static_cast<int>(random() % 14);
            const int32_t own = random() % 3 == 0 ? -1 : static_cast<int32_t>(random() % 16);
            kinds.push_back(kind);
            tools.push_back(PoolTool(kind, own, static_cast<double>(random() % 30)));
        }
        SetToolTable table(tools);
        std::vector<int32_t> numbers;
        for (const ToolRecord& tool : tools) numbers.push_back(table.NumberOf(tool));

        // The model: the distinct tools in order of first appearance, each
        // with its first record's own number.
        std::vector<int> order;
        std::map<int, int32_t> ownOf;
        for (size_t i = 0; i < tools.size(); ++i)
            if (!ownOf.count(kinds[i])) {
                order.push_back(kinds[i]);
                ownOf[kinds[i]] = tools[i].ToolID;
            }
        std::map<int, int32_t> numberOf;
        for (size_t i = 0; i < tools.size(); ++i) {
            auto [at, added] = numberOf.emplace(kinds[i], numbers[i]);
            EXPECT_EQ(at->second, numbers[i]) << "round " << round << ": one tool, two numbers";
        }
        std::set<int32_t> kept, used;
        for (int kind : order) EXPECT_TRUE(used.insert(numberOf[kind]).second) << "round " << round << ": shared";
        for (int kind : order) {
            const int32_t own = ownOf[kind];
            if (own >= 1 && !kept.count(own)) {
                EXPECT_EQ(numberOf[kind], own) << "round " << round << ": a free own number not kept";
                kept.insert(own);
            }
        }
        // The others, in order, on the lowest numbers no kept one holds.
        int32_t next = first;
        for (int kind : order) {
            const int32_t own = ownOf[kind];
            if (own >= 1 && numberOf[kind] == own) continue;
            while (kept.count(next)) ++next;
            EXPECT_EQ(numberOf[kind], next) << "round " << round;
            ++next;
        }

        // A tool the table lacks joins with its own number when free, else
        // the lowest free one; the numbers of the others stay.
        ToolRecord late = PoolTool(0, static_cast<int32_t>(random() % 20), 0);
        late.Diameter = 0.1;  // no tool of the pool
        const int32_t lateNumber = table.NumberOf(late);
        EXPECT_FALSE(used.count(lateNumber)) << "round " << round;
        int32_t lowest = first;
        while (used.count(lowest)) ++lowest;
        EXPECT_EQ(lateNumber, late.ToolID >= 1 && !used.count(late.ToolID) ? late.ToolID : lowest) << "round " << round;
        for (size_t i = 0; i < tools.size(); ++i) EXPECT_EQ(table.NumberOf(tools[i]), numbers[i]);
        EXPECT_EQ(table.NumberOf(late), lateNumber);
    }
    WriterGlobals.Output.ToolNumberOffset = savedFirst;
}

// Outside a set a tool is called by its own number or its place, as a
// single program calls it; inside one the set's table holds, and the
// outer table comes back when the inner scope ends.
TEST(SetToolTable, ScopesOpenTheSetsTableAndNest) {
    const int32_t savedFirst = WriterGlobals.Output.ToolNumberOffset;
    WriterGlobals.Output.ToolNumberOffset = 1;
    const ToolRecord a = PoolTool(0, -1, 0), b = PoolTool(1, -1, 0), c = PoolTool(2, 1, 0);
    EXPECT_FALSE(SetToolsOpen());
    EXPECT_EQ(ToolNumberInSet(b, 4), 5);
    {
        const SetToolScope outer({a, b, c});
        EXPECT_EQ(ToolNumberInSet(c, 0), 1);
        EXPECT_EQ(ToolNumberInSet(a, 0), 2);
        EXPECT_EQ(ToolNumberInSet(b, 0), 3);
        EXPECT_EQ(ProgramToolNumbersOf({b, a}), (std::vector<int32_t>{3, 2}));
        {
            const SetToolScope inner({b});
            EXPECT_EQ(ToolNumberInSet(b, 7), 1);
        }
        EXPECT_EQ(ToolNumberInSet(b, 7), 3);
    }
    EXPECT_FALSE(SetToolsOpen());
    EXPECT_EQ(ProgramToolNumbersOf({b, c}), (std::vector<int32_t>{2, 1}));
    WriterGlobals.Output.ToolNumberOffset = savedFirst;
}

}  // namespace
