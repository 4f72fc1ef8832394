/*
 * Drives a real TFormCNC through its message loop and checks what its start sets up and what its
 * close tears down: settings, log console, simulated controller and signal handling. The later
 * tests pass messages to the window from the GUI thread and from workers, including one whose
 * window disappears while it waits. Tests that need the loop run it through one helper with a time
 * limit, so a close that fails to end it shows up as a failure instead of a hang.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/consoles/TtyConsole.h"
#include "app/consoles/TtyConsoles.h"
#include "app/machine/MachineResults.h"
#include "app/machine/SimulatedController.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TerminationSignalWatcher.h"
#include "platform/IniFile.h"
#include "platform/TerminationSignals.h"
#include "tests/mainwindow/PrivateProgram.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::platform::GetPrivateProfileText;

// The next number, kTestMessage + 1, is left without a handler on purpose and serves as the
// unhandled case.
constexpr uint32_t kTestMessage = 3300;

// Runs the message loop until it ends; fails (and ends it) after 20 s.
bool RunLoopUntilItEnds() {
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        // The exit code is not looked at; the flag alone tells a timeout from a normal end. The
        // guard is a local, so it cannot fire into a later loop.
        QCoreApplication::exit(1);
    });
    guard.start(20000);
    QCoreApplication::exec();
    return !timedOut;
}

TEST(TFormCNC, ClosingEndsTheMessageLoopEvenWithAnotherWindowOpen) {
    mivra::test::PrivateProgram program;  // the window registers itself and keeps its settings
    TFormCNC window;
    EXPECT_EQ(window.objectName(), "FormCNC");
    window.show();
    // A second top-level window of its own would keep the loop running.
    QWidget other;
    other.show();
    // The close has to come from inside the running loop, because an exit requested before exec()
    // has no loop to end.
    QTimer::singleShot(50, &window, &QWidget::close);
    EXPECT_TRUE(RunLoopUntilItEnds());
    EXPECT_TRUE(IsProgramClosing());
}

TEST(TFormCNC, MainSettingsAreReadAtTheStartAndWrittenAtTheClose) {
    mivra::test::PrivateProgram program;
    const fs::path ini = program.settingsFile();
    mivra::test::WriteFileBytes(ini, "[SettingsVRKE]\r\nGerberBorder[in]=0.35\r\n");
    {
        TFormCNC window;
        EXPECT_DOUBLE_EQ(ProgramMainSettings().gerberBorderIn, 0.35);
        // Getting the default back proves that the start only reads the settings; the key appears
        // with the close.
        EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "FirstStart", "(missing)", ini.c_str()), "(missing)");
        window.show();
        QTimer::singleShot(0, &window, &QWidget::close);
        EXPECT_TRUE(RunLoopUntilItEnds());
    }
    EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "FirstStart", "", ini.c_str()), "0");
    // The value makes the full round trip: 0.35 is read from the file and written back with six
    // decimals as 0.350000.
    EXPECT_EQ(GetPrivateProfileText("SettingsVRKE", "GerberBorder[in]", "", ini.c_str()), "0.350000");
}

TEST(TFormCNC, TheLogConsoleAndTheSimulatedControllerLiveUntilTheClose) {
    mivra::test::PrivateProgram program;
    SetProgramClosing(false);
    TFormCNC window;
    TtyConsole* console = window.LogConsole();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->Text().Capacity(), 32000);
    EXPECT_TRUE(Simulator().Running());
    EXPECT_EQ(Simulator().SimGetStatus(nullptr, nullptr, nullptr, nullptr), CNCRES_MOTION_DONE);
    std::thread writer([console] { TTY_Printf(console, "homing %s\n", "X"); });
    // Joining first makes sure the print has been issued before the events that bring it to the
    // console are processed.
    writer.join();
    QCoreApplication::processEvents();
    // Building the string from a char pointer stops at the first NUL, which ends the line in the
    // console's buffer, so no newline is expected.
    EXPECT_EQ(std::string(console->Text().Data()), "homing X");
    window.close();
    // From the close on, the old pointer no longer counts as a console: a print through it writes
    // nothing and returns 0. Its text must not be read any more.
    EXPECT_FALSE(TTY_WindowExists(console));
    EXPECT_EQ(TTY_Printf(console, "late\n"), 0);
    EXPECT_FALSE(Simulator().Running() && Simulator().QueuedMoves() > 0);
    EXPECT_EQ(Simulator().SimMoveFeed(1, 0, 0, 0, 1000, 0, nullptr, nullptr, nullptr, nullptr), CNCRES_BUSY)
        << "the queue is gone";
}

TEST(TFormCNC, TerminationSignalClosesTheWindow) {
    mivra::test::PrivateProgram program;  // the window registers itself and keeps its settings
    TFormCNC window;
    window.show();
    // Declared after the window, so it is destroyed first and never outlives the window it points
    // to. It must also exist before the signal is raised, since SIGTERM ends the process by
    // default.
    TerminationSignalWatcher watcher(&window);
    QTimer::singleShot(50, [] { raise(SIGTERM); });
    EXPECT_TRUE(RunLoopUntilItEnds());
    EXPECT_FALSE(window.isVisible());
    mivra::platform::RemoveTerminationSignalPipe();
}

// A signal that arrives while a long operation refuses the close (a pending
// file still loading) closes the window once the operation has ended.
TEST(TFormCNC, TerminationSignalDuringALongOperationClosesAfterIt) {
    mivra::test::PrivateProgram program;
    TFormCNC window;
    window.show();
    TerminationSignalWatcher watcher(&window);
    window.BeginLongOperation();
    QTimer::singleShot(50, [] { raise(SIGTERM); });
    // The signal comes at 50 ms and is not sent again, so the window must remember the refused
    // close and carry it out when the operation ends at 400 ms.
    QTimer::singleShot(400, [&window] {
        EXPECT_TRUE(window.isVisible()) << "the close waits for the operation";
        window.EndLongOperation();
    });
    EXPECT_TRUE(RunLoopUntilItEnds());
    EXPECT_FALSE(window.isVisible());
    mivra::platform::RemoveTerminationSignalPipe();
}

TEST(MainWindowMessage, PostedAndSentMessagesReachTheirHandler) {
    mivra::test::PrivateProgram program;  // the window registers itself and keeps its settings
    // With no window, a post reports false and a send returns 0 instead of waiting.
    EXPECT_FALSE(PostToMainWindow(kTestMessage, 1, 2));
    EXPECT_EQ(SendToMainWindow(kTestMessage, 1, 2), 0);

    auto window = std::make_unique<TFormCNC>();
    std::vector<std::pair<uintptr_t, intptr_t>> seen;
    window->RegisterMessageHandler(kTestMessage, [&](uintptr_t w, intptr_t l) {
        seen.emplace_back(w, l);
        // The sum makes each answer traceable to its arguments: 40 + 2 gives 42, and 7 + 3 gives
        // 10.
        return static_cast<intptr_t>(w) + l;
    });
    // On the GUI thread a send is handled at once.
    EXPECT_EQ(SendToMainWindow(kTestMessage, 40, 2), 42);
    EXPECT_EQ(SendToMainWindow(kTestMessage + 1, 40, 2), 0);  // no handler

    // From another thread: posts queue, a send waits for the answer.
    std::atomic<intptr_t> sentResult{-1};
    std::thread worker([&] {
        EXPECT_TRUE(PostToMainWindow(kTestMessage, 5, -1));
        // Blocks the worker until the GUI thread has run the handler. The exit is queued only
        // after that, so the loop cannot end before both messages are handled.
        sentResult = SendToMainWindow(kTestMessage, 7, 3);
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    EXPECT_TRUE(RunLoopUntilItEnds());
    worker.join();
    EXPECT_EQ(sentResult.load(), 10);
    // One entry from the direct send above, then the worker's two; the post must come before the
    // send that followed it.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], (std::pair<uintptr_t, intptr_t>{5, -1}));
    EXPECT_EQ(seen[2], (std::pair<uintptr_t, intptr_t>{7, 3}));

    // A null handler takes the registration away, so the number is answered with 0 again.
    window->RegisterMessageHandler(kTestMessage, nullptr);
    EXPECT_EQ(SendToMainWindow(kTestMessage, 1, 1), 0);
    window.reset();
    EXPECT_FALSE(PostToMainWindow(kTestMessage, 1, 2));
}

TEST(MainWindowMessage, SenderIsReleasedWhenTheWindowGoesAwayUnhandled) {
    mivra::test::PrivateProgram program;  // the window registers itself and keeps its settings
    auto window = std::make_unique<TFormCNC>();
    // Would answer 99 if it ever ran, so a result of 0 shows that the sender was released without
    // it.
    window->RegisterMessageHandler(kTestMessage, [](uintptr_t, intptr_t) { return intptr_t{99}; });
    std::atomic<bool> posted{false};
    std::atomic<intptr_t> result{-1};
    std::thread worker([&] {
        posted = true;
        result = SendToMainWindow(kTestMessage, 0, 0);
    });
    // The window is destroyed without the loop ever delivering the message.
    while (!posted) std::this_thread::yield();
    // The flag is set just before the send, not after it, so it does not prove that the message is
    // queued. The pause gives the worker time to block in the send.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Destroying the window has to wake the blocked sender; otherwise the join below would never
    // return.
    window.reset();
    worker.join();
    EXPECT_EQ(result.load(), 0);
}

}  // namespace
