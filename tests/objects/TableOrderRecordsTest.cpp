// A save and a load keep the object table's order and every group's members
// whatever the layout: groups whose members stand among ungrouped items and
// among each other's, nested groups, empty and one-member groups, groups made
// in another order than the table's, a saved selection loaded behind items
// already there.  Each generated layout is checked against the test's own
// model of it, never against what the code under test reports.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/core/CNCProjectClass.h"
#include "app/objects/ObjectRecords.h"
#include "tests/objects/ObjectsFixture.h"
#include "tests/objects/RecordPathMap.h"

using namespace objects_test;

namespace {

// A layout of items 0..n-1 and groups 0..g-1.  A group's parent is a group
// of a lower number or none; its members are its items and child groups in
// a shuffled order.
struct Layout {
    struct Member {
        bool group = false;
        int number = 0;
    };
    int items = 0;
    std::vector<int> table;                    // item numbers in table order
    std::vector<int> groupOf;                  // each item's group, -1 for none
    std::vector<int> parent;                   // each group's parent, -1 for none
    std::vector<std::vector<Member>> members;  // each group's, in member order
    std::vector<int> made;                     // the groups in the order they are made
    std::vector<bool> selected;                // each item's selection
    bool selectedOnly = false;
    int itemsBefore = 0;  // items already in the table when the records are read
};

Layout RandomLayout(std::mt19937& random) {
    const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Layout l;
    l.items = 2 + below(12);
    const int groups = below(6);
    for (int g = 0; g < groups; ++g) l.parent.push_back(g == 0 || below(3) == 0 ? -1 : below(g));
    l.members.resize(static_cast<size_t>(groups));
    for (int g = 0; g < groups; ++g)
        if (l.parent[g] >= 0) l.members[l.parent[g]].push_back({true, g});
    for (int i = 0; i < l.items; ++i) {
        l.groupOf.push_back(groups == 0 || below(3) == 0 ? -1 : below(groups));
        if (l.groupOf[i] >= 0) l.members[l.groupOf[i]].push_back({false, i});
    }
    for (auto& list : l.members) std::shuffle(list.begin(), list.end(), random);
    l.table.resize(static_cast<size_t>(l.items));
    std::iota(l.table.begin(), l.table.end(), 0);
    std::shuffle(l.table.begin(), l.table.end(), random);
    l.made.resize(static_cast<size_t>(groups));
    std::iota(l.made.begin(), l.made.end(), 0);
    std::shuffle(l.made.begin(), l.made.end(), random);
    // A selection is of whole top-level groups and of items in none.
    l.selectedOnly = below(3) == 0;
    std::vector<bool> topChosen(static_cast<size_t>(groups));
    for (int g = 0; g < groups; ++g) topChosen[g] = below(2) == 0;
    for (int i = 0; i < l.items; ++i) {
        int top = l.groupOf[i];
        while (top >= 0 && l.parent[top] >= 0) top = l.parent[top];
        l.selected.push_back(top >= 0 ? topChosen[top] : below(2) == 0);
    }
    l.itemsBefore = below(3);
    return l;
}

// ---- the model's side ---------------------------------------------------------------

// A saved selection filters the items in no group and the direct members of
// top-level groups; a nested group is written whole.
bool Written(const Layout& l, int item) {
    const int group = l.groupOf[item];
    return !l.selectedOnly || l.selected[item] || (group >= 0 && l.parent[group] >= 0);
}

// A group's tree as the records hold it: items written, groups that hold
// none left out.  Empty when nothing of it is written.
std::string ModelTree(const Layout& l, int group) {
    std::string inside;
    for (const Layout::Member& m : l.members[group]) {
        if (m.group)
            inside += ModelTree(l, m.number);
        else if (Written(l, m.number))
            inside += std::to_string(m.number) + " ";
    }
    return inside.empty() ? "" : "(" + inside + ") ";
}

int ModelDepth(const Layout& l, int item) {
    int depth = 0;
    for (int g = l.groupOf[item]; g >= 0; g = l.parent[g]) ++depth;
    return depth;
}

// The table after the load: the items there before (numbered from 100),
// then the written items in their table order, each with its depth.
std::string ModelTable(const Layout& l) {
    std::string text;
    for (int k = 0; k < l.itemsBefore; ++k) text += std::to_string(100 + k) + "@0 ";
    for (int item : l.table)
        if (Written(l, item)) text += std::to_string(item) + "@" + std::to_string(ModelDepth(l, item)) + " ";
    return text;
}

// The top-level groups in the order they were made.
std::string ModelGroups(const Layout& l) {
    std::string text;
    for (int g : l.made)
        if (l.parent[g] < 0) text += ModelTree(l, g);
    return text;
}

// ---- the table's side ---------------------------------------------------------------

// The number an item's place carries.
int ItemNumber(const CNCObj& item) {
    return static_cast<int>(std::lround((item.x - 1000) / 100));
}

void PlaceAs(CNCObj& item, int number) {
    item.SetPosition(false, 500, 1000 + 100 * number);
}

std::string TableNow() {
    std::string text;
    for (int i = 0; i < ObjectCount; ++i)
        text += std::to_string(ItemNumber(*ObjectTable[i])) + "@" + std::to_string(ObjectTable[i]->depth) + " ";
    return text;
}

std::string TreeNow(const CNCObjGroup& group) {
    std::string inside;
    for (const CNCObjGroup::Member& member : group.Members()) {
        if (const CNCObjGroup* nested = member.Group())
            inside += TreeNow(*nested);
        else if (const CNCObj* item = member.Item())
            inside += std::to_string(ItemNumber(*item)) + " ";
    }
    return inside.empty() ? "" : "(" + inside + ") ";
}

std::string GroupsNow() {
    std::string text;
    for (const CNCObjGroup* group : RegisteredGroups())
        if (group->depth == 0) text += TreeNow(*group);
    return text;
}

// The layout made in the table over clones of one Gerber item.
void Make(const Layout& l, const std::string& board) {
    LoadGeneration.fetch_add(1);
    auto* first = new CNCObj;
    ASSERT_TRUE(AddObjectToTable(first));
    ASSERT_TRUE(first->LoadGerber(board, 0, 0, 0, 0, 0, false, LayerKind::kCopper));
    for (int k = 1; k < l.items; ++k) ASSERT_NE(CloneObject(first), nullptr);
    std::vector<CNCObj*> byNumber(static_cast<size_t>(l.items));
    for (int k = 0; k < l.items; ++k) {
        PlaceAs(*ObjectTable[k], l.table[k]);
        byNumber[l.table[k]] = ObjectTable[k];
    }
    std::vector<CNCObjGroup*> groups(l.members.size());
    for (int g : l.made) groups[g] = new CNCObjGroup(0);
    for (size_t g = 0; g < groups.size(); ++g)
        for (const Layout::Member& m : l.members[g]) {
            if (m.group)
                groups[g]->AddGroup(groups[m.number]);
            else
                groups[g]->AddObject(byNumber[m.number]);
        }
    for (int k = 0; k < l.items; ++k) byNumber[k]->selected = l.selected[k];
}

std::string Describe(const Layout& l) {
    std::string text = "table " + ModelTable(l) + "| groups made";
    for (int g : l.made) text += " " + std::to_string(g) + "<" + std::to_string(l.parent[g]);
    return text + (l.selectedOnly ? " | the selection saved" : "");
}

class TableOrderRecordsTest : public ObjectsTest {};

TEST_F(TableOrderRecordsTest, EveryLayoutOfGroupsAndItemsComesBackInItsTableOrder) {
    const std::string board = SmallBoard();
    std::mt19937 random(20261219);
    int interleaved = 0;
    for (int trial = 0; trial < 80; ++trial) {
        const Layout l = RandomLayout(random);
        SCOPED_TRACE(Describe(l));
        Make(l, board);
        ASSERT_EQ(ObjectCount, l.items);
        // The layouts the records' order alone would lose: an item in no
        // group standing after a grouped one.
        bool grouped = false;
        for (int item : l.table) {
            if (l.groupOf[item] >= 0) grouped = true;
            if (l.groupOf[item] < 0 && grouped && Written(l, item)) {
                ++interleaved;
                break;
            }
        }

        CNCProjectClass project;
        const int written = SaveProjectObjects(project, l.selectedOnly);
        FreeObjectTable();
        ClearObjectTable();
        for (int k = 0; k < l.itemsBefore; ++k) {
            auto* there = new CNCObj;
            ASSERT_TRUE(AddObjectToTable(there));
            PlaceAs(*there, 100 + k);
        }
        PathMap paths({board});
        int loaded = 0;
        ASSERT_EQ(LoadProjectObjects(project, paths.get(), loaded), kObjectsLoaded);
        EXPECT_EQ(ObjectCount, l.itemsBefore + written);
        EXPECT_EQ(TableNow(), ModelTable(l));
        EXPECT_EQ(GroupsNow(), ModelGroups(l));
        FreeObjectTable();
        ClearObjectTable();
    }
    EXPECT_GT(interleaved, 20) << "the generator makes the layouts that matter";
}

}  // namespace
