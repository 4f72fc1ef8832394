/*
 * Checks the progress window on a plain widget that stands in for the main window: the rows and
 * texts it shows, posts from many threads, the Stop button and the quiet depth. Progress calls
 * from any thread are queued as rows for the form's console, and the tests process events before
 * they read them. Showing the form disables its owner and clears the cancel flag, and hiding it
 * enables the owner again.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <thread>
#include <vector>

#include "app/consoles/TtyConsole.h"
#include "app/consoles/TtyConsoles.h"
#include "app/core/ComputationCancelled.h"
#include "app/core/ProgramClock.h"
#include "app/core/ProgressRowState.h"
#include "app/mainwindow/TFormProcess.h"

namespace {

// A main window stand-in that owns the progress window for one test.
struct Owner {
    QWidget window;
    Owner() {
        TTY_RegisterClassSpecial();  // the main window registers it at its start
        window.resize(600, 400);
        window.show();
    }
    ~Owner() {
        // The form goes first, while the widget that owns it and the console support it uses both
        // still exist.
        DestroyProcessForm();
        TTY_ShutdownSpecial();
    }
};

TEST(TFormProcess, RowsTextsAndTheirKinds) {
    Owner owner;
    EXPECT_EQ(ProgressPrint("lost %d\n", 1), 0) << "no window yet";
    EXPECT_FALSE(ProgressPercent(1, 0, 50));
    ShowProcessForm(&owner.window);
    ASSERT_TRUE(IsProcessFormVisible());
    EXPECT_FALSE(owner.window.isEnabled());
    EXPECT_GT(ProgressPrint("step %d\n", 1), 0);
    EXPECT_TRUE(ProgressPercent(7, 0, 100));
    EXPECT_TRUE(ProgressPercent(8, 0, 99));
    // The last argument is in milliseconds: 1250 is shown as 1.250s.
    EXPECT_TRUE(ProgressPercentTime(9, 1, 100, 1250));
    QCoreApplication::processEvents();
    const TtyText& text = GetProcessForm()->Console()->Text();
    ASSERT_NE(text.FindRow(7), nullptr);
    EXPECT_STREQ(text.FindRow(7)->Text, " 100% ");
    EXPECT_EQ(text.FindRow(7)->BackColour, 0x00FF00);
    EXPECT_STREQ(text.FindRow(8)->Text, " 99 % ");
    EXPECT_EQ(text.FindRow(8)->BackColour, 0x00F0FF);
    // A row's key holds the second argument in the upper 32 bits and the row number in the lower
    // ones, so row 9 with 1 is 4294967305. Rows 7 and 8 were posted with 0, so their keys are
    // plain numbers.
    ASSERT_NE(text.FindRow((1ull << 32) | 9), nullptr);
    EXPECT_STREQ(text.FindRow((1ull << 32) | 9)->Text, " 100% (1.250s)");
    // The bar is held to 0 through 100: 150 becomes 100 and -5 becomes 0.
    GetProcessForm()->SetPercent(150);
    EXPECT_EQ(GetProcessForm()->ProgressBarGlobal->value(), 100);
    GetProcessForm()->SetPercent(-5);
    EXPECT_EQ(GetProcessForm()->ProgressBarGlobal->value(), 0);
    HideProcessForm();
    EXPECT_TRUE(owner.window.isEnabled());
    // After the form's own close its console is gone for good.
    ShowProcessForm(&owner.window);
    GetProcessForm()->close();
    EXPECT_EQ(ProgressPrint("late\n"), 0);
    EXPECT_FALSE(ProgressText(1, 0, "late", ProgressRowState::kRunning));
}

TEST(TFormProcess, EightThreadsPostRowsAlsoWhileTheFormCloses) {
    Owner owner;
    ShowProcessForm(&owner.window);
    constexpr int kThreads = 8, kRows = 2000;
    auto post = [](int thread) {
        for (int row = 0; row < kRows; ++row)
            ProgressPercent(static_cast<uint32_t>(row), static_cast<uint32_t>(thread), row % 101);
        // The same rows are written again, so finding "done" below proves that each thread's later
        // post won over its earlier percentage.
        for (int row = 0; row < kRows; ++row)
            ProgressText(static_cast<uint32_t>(row), static_cast<uint32_t>(thread), "done",
                         ProgressRowState::kFinished);
    };
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(post, t);
        for (auto& thread : threads) thread.join();
    }
    QCoreApplication::processEvents();
    const TtyText& text = GetProcessForm()->Console()->Text();
    for (int t = 0; t < kThreads; ++t)
        for (int row = 0; row < kRows; row += 97) {
            // Steps of 97 check 21 rows per thread, from 0 to 1940, instead of all 2000.
            const ProgressRow* found = text.FindRow((static_cast<uint64_t>(t) << 32) | row);
            ASSERT_NE(found, nullptr) << t << " " << row;
            EXPECT_STREQ(found->Text, "done");
        }
    // Posting on while the form closes: what is queued goes with the console.
    std::atomic<bool> stop{false};
    std::vector<std::thread> late;
    for (int t = 0; t < kThreads; ++t)
        late.emplace_back([&stop, t] {
            for (int row = 0; !stop.load(); row = (row + 1) % kRows)
                ProgressText(row, t, "late", ProgressRowState::kRunning);
        });
    // The form closes at 20 ms and the writers stop at 60 ms, so they keep posting to a form that
    // has already closed.
    QTimer::singleShot(20, [] { GetProcessForm()->close(); });
    QTimer::singleShot(60, [&stop] { stop = true; });
    // The signed difference used in the loop stays right when the counter wraps: from 0xFFFFFFF0
    // the deadline is 84, and the difference starts at -100.
    const uint32_t until = GetTicks2ms() + 100;
    while (!stop.load() || static_cast<int32_t>(GetTicks2ms() - until) < 0) QCoreApplication::processEvents();
    // Joining any earlier would hang, because the stop flag is set by a timer that needs the event
    // loop above.
    for (auto& thread : late) thread.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(GetProcessForm()->Console(), nullptr);
}

TEST(TFormProcess, StopEndsAGuiThreadComputationAndTheNextShowClearsIt) {
    Owner owner;
    ShowProcessForm(&owner.window);
    QToolButton* stop = GetProcessForm()->TntSpeedButtonCancel;
    // This click can only arrive if the progress call in the loop below processes events itself,
    // since nothing else there does. The deadline ends the loop if it does not.
    QTimer::singleShot(50, stop, &QToolButton::click);
    // A long computation on the GUI thread that only reports its progress.
    int steps = 0;
    const uint32_t limit = GetTicks2ms() + 5000;
    while (!IsComputationCancelled() && static_cast<int32_t>(GetTicks2ms() - limit) < 0) {
        SetProcessFormPercent(steps++ % 100);
    }
    EXPECT_TRUE(IsComputationCancelled()) << "Stop was not handled during the computation";
    stop->click();  // a second press changes nothing more
    EXPECT_TRUE(IsComputationCancelled());
    HideProcessForm();
    ShowProcessForm(&owner.window);
    EXPECT_FALSE(IsComputationCancelled());
    HideProcessForm();
}

TEST(TFormProcess, QuietDepthKeepsItHiddenAndTheMainWindowEnabled) {
    Owner owner;
    RaiseProcessQuietDepth();
    // Set by hand to show that a show suppressed by the quiet depth still resets the flag.
    ComputationCancelled.store(1);
    ShowProcessForm(&owner.window);
    EXPECT_FALSE(IsProcessFormVisible());
    EXPECT_TRUE(owner.window.isEnabled());
    EXPECT_FALSE(IsComputationCancelled()) << "the show still clears the flag";
    HideProcessForm();
    // Once the depth is lowered again, the same call shows the form as usual.
    LowerProcessQuietDepth();
    ShowProcessForm(&owner.window);
    EXPECT_TRUE(IsProcessFormVisible());
    HideProcessForm();
}

}  // namespace
