/*
 * Checks small commands of the main window at two levels: ordering, caption and list-move rules
 * are called directly with tables of cases, while the rest drives a real TFormCNC inside a private
 * program. Dialogs are replaced by lambdas installed through SetMachineDialogRunners, which count
 * calls and feed results back through captured locals. That registration lives outside the window,
 * so a test installs its runners before creating the window and puts empty ones back after the
 * window is gone.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <vector>

#include "app/core/ModalBrackets.h"
#include "app/core/ToolKey.h"
#include "app/core/qt/TFormNotepad.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/SelectedFirstOrder.h"
#include "app/mainwindow/SmallCommandRules.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/writers/ProgramAssembly.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

TEST(SmallCommands, SelectedItemsGoFirstAlsoWithAnEmptySlot) {
    std::vector<std::unique_ptr<CNCObj>> items;
    for (int i = 0; i < 4; ++i) items.push_back(std::make_unique<CNCObj>());
    CNCObj *a = items[0].get(), *b = items[1].get(), *c = items[2].get(), *d = items[3].get();
    // Builds the predicate from a copy of the chosen list, because the returned lambda outlives
    // this call. Items are matched by address, so default-constructed objects need no
    // distinguishing content.
    auto selected = [&](std::vector<CNCObj*> chosen) {
        return [chosen](const CNCObj& item) {
            for (CNCObj* p : chosen)
                if (p == &item) return true;
            return false;
        };
    };
    // `changed` reports whether items had to trade places, not whether the output equals the
    // table: {a, null, b} with a chosen gives {a, b} and still counts as unchanged. Empty slots
    // are left out of `order`.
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
    // Table order decides within the chosen part, not the order of choosing: {d, c, b, a} with {b,
    // d} chosen gives {d, b, c, a}.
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
        // Two levels are opened, so the first end leaves depth 1 and the window disabled, and the
        // second reaches 0 and enables it. The extra third end must stop at 0, or later begins and
        // ends would no longer pair up.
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
    // The closing flag is global to the process, so it is cleared again once the window is gone
    // and cannot carry over into the next test.
    SetProgramClosing(false);
}

TEST(SmallCommands, CaptionsAndListMoves) {
    // The colour value keeps red in its low byte: 0xFF0000 is the blue of a complete tool set and
    // 0x0000FF the red of a lacking one, as the button test below sees them.
    EXPECT_EQ(MakeProjectToolsCaption(0).text, "Project Tools");
    EXPECT_EQ(MakeProjectToolsCaption(0).color, 0xFF0000u);
    EXPECT_EQ(MakeProjectToolsCaption(3).text, "Project Tools (3!)");
    EXPECT_EQ(MakeProjectToolsCaption(3).color, 0x0000FFu);
    // `to` is the entry's index after the move: taking 1 out of {1, 2, 3} leaves {2, 3}, and
    // putting it at 2 gives {2, 3, 1}. An index of -1 or 3, or equal positions, returns false and
    // leaves the list untouched.
    const struct {
        int from, to;
        bool moved;
        std::vector<int32_t> after;
    } moves[] = {{0, 2, true, {2, 3, 1}},
                 {2, 0, true, {3, 1, 2}},
                 {1, 1, false, {1, 2, 3}},
                 {0, 3, false, {1, 2, 3}},
                 {-1, 0, false, {1, 2, 3}}};
    for (const auto& m : moves) {
        std::vector<int32_t> entries = {1, 2, 3};
        EXPECT_EQ(MoveListEntry(entries, m.from, m.to), m.moved) << m.from << "->" << m.to;
        EXPECT_EQ(entries, m.after) << m.from << "->" << m.to;
    }
    EXPECT_EQ(AutoAtcItemText(2, kProcessDrillTop).substr(0, 2), "2 ");
    // A code without an item text yields an empty string, without even the leading number.
    EXPECT_EQ(AutoAtcItemText(1, 64), "");
}

// The button counts the tools without a holder through the installed count,
// opens the dialog forced only outside CNC mode, and the timer is held
// while the dialog shows.
TEST(SmallCommands, ProjectToolsButtonCountsAndOpensTheDialogOutsideCncMode) {
    // `unheld` is what the count reports now, and `afterDialog` what it reports once the fake
    // dialog has run; together they decide whether the dialog solves the problem.
    int32_t unheld = 2, afterDialog = 0;
    int shown = 0;
    int32_t holdDuringDialog = -1;
    MachineDialogRunners runners;
    runners.countProjectTools = [&](const ProjectToolsJob&, int32_t* held, int32_t* lacking) {
        *held = 1;
        *lacking = unheld;
    };
    runners.projectTools = [&](QWidget*, uint8_t* cancel, const ProjectToolsJob& job) {
        EXPECT_EQ(cancel, nullptr);
        EXPECT_FALSE(job.cncMode);
        holdDuringDialog = MainHandlerDepth;
        ++shown;
        unheld = afterDialog;  // the holders the dialog left
    };
    SetMachineDialogRunners(runners);
    {
        mivra::test::ShownWindow window;
        TFormCNC& w = *window.window;
        auto* button = w.findChild<QToolButton*>("TntSpeedButtonToolsATC");
        ASSERT_NE(button, nullptr);
        w.UpdateProjectToolsButton();
        EXPECT_EQ(button->text(), "Project Tools (2!)");
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::red));
        // The depth is compared with its value before the click, so the test does not depend on it
        // starting at zero.
        const int32_t before = MainHandlerDepth;
        button->click();
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(holdDuringDialog, before + 1);
        EXPECT_EQ(MainHandlerDepth, before);
        // The dialog set `unheld` to 0, so the plain caption shows that the tools were counted
        // again after it closed.
        EXPECT_EQ(button->text(), "Project Tools");
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::blue));
        // Without a lacking tool and without force, no dialog.
        EXPECT_FALSE(w.CheckProjectTools(&w, nullptr, false));
        EXPECT_EQ(shown, 1);
        // With both at 1 the dialog leaves a tool without a holder, so the call opens it and still
        // returns true.
        unheld = afterDialog = 1;
        EXPECT_TRUE(w.CheckProjectTools(&w, nullptr, false)) << "a tool still lacks a holder";
        EXPECT_EQ(shown, 2);
        // CNC mode suppresses the dialog even when forced. The false returned here does not mean
        // that the holders are complete, since one tool is still lacking.
        w.SetCncMode(true, true);
        EXPECT_FALSE(w.CheckProjectTools(&w, nullptr, true));
        EXPECT_EQ(shown, 2);
        w.SetCncMode(false, true);
    }
    SetMachineDialogRunners({});
}

TEST(SmallCommands, AutoToolChangeListMovesTheDraggedEntryAndSelectsIt) {
    mivra::test::ShownWindow window;
    TFormCNC& w = *window.window;
    ASSERT_NE(w.ListBoxAutoATC, nullptr);
    EXPECT_FALSE(w.PanelAutoATC->isVisible());
    w.FillAutoAtcList({kProcessInsulationTop, kProcessDrillTop, kProcessCutTop});
    EXPECT_TRUE(w.ListBoxAutoATCDragDrop(0, 2));
    EXPECT_EQ(w.AutoAtcEntries(), (std::vector<int32_t>{kProcessDrillTop, kProcessCutTop, kProcessInsulationTop}));
    // The selection follows the dragged entry to its new row instead of staying on row 0.
    EXPECT_EQ(w.ListBoxAutoATC->currentRow(), 2);
    EXPECT_FALSE(w.ListBoxAutoATCDragDrop(1, 1));
    EXPECT_FALSE(w.ListBoxAutoATCDragDrop(0, 5));
    EXPECT_EQ(w.AutoAtcEntries(), (std::vector<int32_t>{kProcessDrillTop, kProcessCutTop, kProcessInsulationTop}));
}

// Waiting events run when a long operation begins with the window disabled,
// not while the quiet depth keeps it enabled.
TEST(SmallCommands, LongOperationLetsWaitingEventsRunWhileTheWindowIsDisabled) {
    mivra::test::ShownWindow window;
    TFormCNC& w = *window.window;
    bool ran = false;
    // A zero timer fires only when events are processed, so `ran` being true right after the begin
    // proves that the call itself processed them.
    QTimer::singleShot(0, &w, [&] { ran = true; });
    w.BeginLongOperation();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(w.isEnabled());
    // The flag is cleared and a second timer queued, so the end of the operation has to process
    // events on its own to set it again.
    ran = false;
    QTimer::singleShot(0, &w, [&] { ran = true; });
    w.EndLongOperation();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(w.isEnabled());
}

TEST(SmallCommands, MenuCommandsSetThePrinterInputShowTheAboutBoxAndF1ShowsTheInfo) {
    int about = 0;
    MachineDialogRunners runners;
    runners.about = [&](QWidget*) { return ++about, true; };
    SetMachineDialogRunners(runners);
    {
        mivra::test::ShownWindow window;
        TFormCNC& w = *window.window;
        // Neighbouring modes differ, so a menu item that did nothing would leave the previous
        // value and fail its check.
        const struct {
            const char* name;
            int mode;
        } modes[] = {{"GerberNegative1", 2}, {"Engraving1", 0}, {"GerberPositive1", 1}};
        for (const auto& m : modes) {
            auto* action = w.findChild<QAction*>(m.name);
            ASSERT_NE(action, nullptr) << m.name;
            action->trigger();
            EXPECT_EQ(ProgramMainSettings().pdi, m.mode) << m.name;
        }
        w.findChild<QAction*>("About1")->trigger();
        EXPECT_EQ(about, 1);
        // Fahrenheit goes first so that the 'C' checked afterwards comes from its own menu item
        // and not from the starting state.
        w.findChild<QAction*>("Fahrenheit1")->trigger();
        EXPECT_EQ(TemperatureUnit(), 'F');
        w.findChild<QAction*>("Celsius1")->trigger();
        EXPECT_EQ(TemperatureUnit(), 'C');
        auto* memo = w.findChild<QPlainTextEdit*>("MemoInfo");
        QTest::keyClick(memo, Qt::Key_F1);
        TFormNotepad* notepad = nullptr;
        // The key press hands back no pointer to the form it opens, so the notepad is looked up
        // among the top-level widgets by type and title.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<TFormNotepad*>(top); form && form->windowTitle() == "Info") notepad = form;
        ASSERT_NE(notepad, nullptr);
        EXPECT_EQ(notepad->Memo->toPlainText(), memo->toPlainText());
        notepad->close();
    }
    SetMachineDialogRunners({});
}

}  // namespace
