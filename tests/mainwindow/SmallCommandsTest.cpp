#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/mainwindow/SelectedFirstOrder.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "tests/mainwindow/PrivateProgram.h"

namespace {

TEST(SmallCommands, SelectedItemsGoFirstAlsoWithAnEmptySlot) {
    std::vector<std::unique_ptr<CNCObj>> items;
    for (int i = 0; i < 4; ++i) items.push_back(std::make_unique<CNCObj>());
    CNCObj *a = items[0].get(), *b = items[1].get(), *c = items[2].get(), *d = items[3].get();
    auto selected = [&](std::vector<CNCObj*> chosen) {
        return [chosen](const CNCObj& item) {
            for (CNCObj* p : chosen)
                if (p == &item) return true;
            return false;
        };
    };
    struct Case {
        const char* name;
        std::vector<CNCObj*> table;
        std::vector<CNCObj*> chosen;
        bool changed;
        std::vector<CNCObj*> order;
    } cases[] = {
        {"selection at the back", {a, b, c}, {c}, true, {c, a, b}},
        {"already at the front", {a, b, c}, {a, b}, false, {a, b, c}},
        {"empty slot, item moves", {a, nullptr, b, c}, {c}, true, {c, a, b}},
        {"empty slot, nothing moves", {a, nullptr, b}, {a}, false, {a, b}},
        {"order kept within both parts", {d, c, b, a}, {b, d}, true, {d, b, c, a}},
        {"nothing selected", {a, b}, {}, false, {a, b}},
    };
    for (const Case& c0 : cases) {
        std::vector<CNCObj*> order;
        EXPECT_EQ(SelectedFirstOrder(c0.table, selected(c0.chosen), order), c0.changed) << c0.name;
        EXPECT_EQ(order, c0.order) << c0.name;
    }
}

TEST(SmallCommands, BusyDepthNestsAndRestoresTheWindowOnce) {
    mivra::test::PrivateProgram program;
    SetProgramClosing(false);
    {
        TFormCNC window;
        window.show();
        window.BeginLongOperation();
        window.BeginLongOperation();
        EXPECT_FALSE(window.isEnabled());
        EXPECT_TRUE(window.IsLongOperationRunning());
        window.EndLongOperation();
        EXPECT_FALSE(window.isEnabled()) << "one level is still open";
        window.EndLongOperation();
        EXPECT_TRUE(window.isEnabled());
        EXPECT_FALSE(window.IsLongOperationRunning());
        window.EndLongOperation();  // unbalanced: ignored
        EXPECT_EQ(window.BusyDepth(), 0);
        window.close();
    }
    SetProgramClosing(false);
}

}  // namespace
