/*
 * Exercises the core services that touch the desktop: posted window messages, opening documents,
 * wait cursor, clipboard, resources, window placement and power requests. Where a service would
 * reach outside the process, the test replaces the outer end with a recording lambda or a bus
 * address that leads nowhere, then checks what arrived there. Those replacements are process-wide,
 * so a test that installs one puts the default back before it returns.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/IniSettings.h"
#include "app/core/PathParts.h"
#include "app/core/ProcessEnvironment.h"
#include "app/core/TrackedHeap.h"
#include "app/core/WindowPlacement.h"
#include "app/core/qt/Clipboard.h"
#include "app/core/qt/DesktopOpen.h"
#include "app/core/qt/DesktopPowerHooks.h"
#include "app/core/qt/FormPlacement.h"
#include "app/core/qt/ProgramResources.h"
#include "app/core/qt/WaitCursor.h"
#include "app/core/qt/WindowMessageServer.h"
#include "platform/WindowMessages.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(WindowMessageServer, PostedMessagesReachTheReceiverOnTheGuiThread) {
    mivra::test::TestEnvironment env;
    std::vector<std::tuple<uint32_t, int64_t, int64_t>> received;
    WindowMessageServer server(
        "TFormCNC", [] { return QString("Mivra test"); },
        [&](uint32_t m, int64_t w, int64_t l) { received.emplace_back(m, w, l); });
    ASSERT_TRUE(server.Listen());
    std::atomic<bool> posted{false}, done{false};
    // Posting from a second thread leaves this one free to run the event loop that delivers the
    // message. The vector has no lock, which holds only as long as the receiver runs on this
    // thread.
    std::thread client([&] {
        posted = mivra::platform::PostWindowMessage(server.Endpoint(), 3234, 7, 0xABCDEF);
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The loop above gives up after 3 seconds, but the thread must still be joined before its
    // results are read and the locals it refers to go away.
    client.join();
    EXPECT_TRUE(posted);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::make_tuple(3234u, int64_t{7}, int64_t{0xABCDEF}));
}

TEST(DesktopOpen, PathsBecomeFileUrlsAndNothingIsExecuted) {
    struct Case {
        const char* input;
        const char* url;
    } cases[] = {
        {"/home/u/board.MVJ", "file:///home/u/board.MVJ"},
        {"/opt/x/Setup.exe", "file:///opt/x/Setup.exe"},
        {"/home/u\\sub\\readme", "file:///home/u/sub/readme"},
        {"FILE:///tmp/a b.pdf", "file:///tmp/a b.pdf"},
        {"https://www.mivra.example/x?y=1", "https://www.mivra.example/x?y=1"},
        {"HTTP://example.com", "http://example.com"},
    };
    // Backslashes turn into slashes and an upper-case scheme is recognised, while a program's path
    // becomes a file URL like that of a document.
    for (const Case& c : cases) EXPECT_EQ(DocumentUrl(c.input).toString().toStdString(), c.url) << c.input;
    EXPECT_FALSE(DocumentUrl("").isValid());
    // A lone FF byte is not valid UTF-8, so this path yields no URL at all.
    EXPECT_FALSE(DocumentUrl("/bad/\xFF").isValid());

    std::vector<QUrl> opened;
    SetDesktopOpenerForTesting([&](const QUrl& url) { return opened.push_back(url), url.isLocalFile(); });
    EXPECT_TRUE(OpenDocument("/tmp/x.txt"));
    EXPECT_FALSE(OpenDocument("https://refused.example"));
    EXPECT_FALSE(OpenDocumentWaitCursor(""));
    EXPECT_EQ(WaitCursorDepth(), 0);
    // Only the file and the web address got this far; the empty document was turned down before
    // the opener was called.
    EXPECT_EQ(opened.size(), 2u);
    SetDesktopOpenerForTesting(nullptr);
}

TEST(WaitCursor, DepthNeverGoesBelowZero) {
    BeginWaitCursor();
    BeginWaitCursor();
    EXPECT_EQ(WaitCursorDepth(), 2);
    EndWaitCursor();
    EndWaitCursor();
    // One end more than there were begins: the depth has to stay at 0, or the next begin would
    // only bring it back from -1 to 0.
    EndWaitCursor();
    EXPECT_EQ(WaitCursorDepth(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(CoreQt, ClipboardRefusesANullPicture) {
    EXPECT_FALSE(CopyBitmapToClipboard(nullptr, QImage()));
}

TEST(CoreQt, ResourcesAreCopiedWithTerminators) {
    char* block = nullptr;
    int size = 0;
    ASSERT_TRUE(LoadResourceCopy("SAMPLE", "BIN_DATA", &block, &size));
    // The size counts the 9 letters, the zero and the 01 byte, 11 in all. The comparison below
    // covers 14 bytes, because the copy carries three more zero bytes behind the counted data.
    EXPECT_EQ(size, 11);
    EXPECT_EQ(std::memcmp(block, "LANG_TEST\0\x01\0\0\0", 14), 0);
    // The copy belongs to the caller and comes from the tracked heap, so it is released there.
    TrackedFree(&block);
    EXPECT_FALSE(LoadResourceCopy("MISSING", "BIN_DATA", &block, &size));
}

TEST(CoreQt, StoredPlacementIsAppliedUnlessTooSmall) {
    mivra::test::TestEnvironment env;
    SetProgramFolderForTesting(env.root().string());
    ResetIniPathForTesting();
    // A fixed work area of 1600 x 900 makes the expected geometry independent of the real screen.
    SetScreenWorkSizeProvider([](int* w, int* h) { *w = 1600, *h = 900; });
    QWidget form;
    EXPECT_FALSE(RestoreFormPlacement(&form, "Tool Table", false));  // nothing stored
    // The last two numbers are height and width, in that order: this form would be 400 high but
    // only 60 wide, and is refused as too small.
    SaveWindowPlacement("Tool Table", 100, 50, 400, 60);
    EXPECT_FALSE(RestoreFormPlacement(&form, "Tool Table", false));
    SaveWindowPlacement("Tool Table", 1500, 50, 400, 300);
    ASSERT_TRUE(RestoreFormPlacement(&form, "Tool Table", false));
    // At left 1500 a width of 300 would end at 1800, past 1600, so the form is centred instead:
    // (1600 - 300) / 2 = 650. The top stays at 50, as 50 + 400 fits into 900.
    EXPECT_EQ(form.geometry(), QRect(650, 50, 300, 400));
    SetScreenWorkSizeProvider(nullptr);
    ResetIniPathForTesting();
    SetProgramFolderForTesting("");
}

}  // namespace

namespace {

TEST(DesktopPowerHooks, WithoutABusRequestsAnswerFalseAndChangeNothing) {
    // Both addresses name sockets that do not exist and are set before the hooks are installed, so
    // that no real bus of the machine can answer.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mivra-session-bus", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/mivra-system-bus", 1);
    InstallDesktopPowerHooks();
    const SystemPowerHooks desktop = GetSystemPowerHooks();
    ASSERT_TRUE(desktop.setExecutionState && desktop.screenSaverActive && desktop.setScreenSaverActive);
    EXPECT_FALSE(desktop.setPowerThrottling);  // no counterpart on the desktop
    // Wrapped, so that every request reaching the desktop and its answer are seen.
    std::vector<std::pair<uint32_t, bool>> states;
    int screenSaverSwitches = 0;
    // The wrappers call the untouched copy in desktop; calling the installed hooks instead would
    // lead back into themselves.
    SystemPowerHooks seen = desktop;
    seen.setExecutionState = [&](uint32_t flags) {
        bool ok = desktop.setExecutionState(flags);
        states.emplace_back(flags, ok);
        return ok;
    };
    seen.setScreenSaverActive = [&](bool active) {
        ++screenSaverSwitches;
        desktop.setScreenSaverActive(active);
    };
    SetSystemPowerHooks(seen);
    SetPowerOptions(true, true);
    KeepSystemAwake();
    SuspendScreenSaver();
    RestoreScreenSaver();
    AllowSystemSleep();
    // Staying awake is refused; letting go holds nothing and succeeds.
    const std::vector<std::pair<uint32_t, bool>> expected = {
        {ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED, false}, {ES_CONTINUOUS, true}};
    EXPECT_EQ(states, expected);
    EXPECT_EQ(desktop.screenSaverActive(), 0);
    EXPECT_EQ(screenSaverSwitches, 0);  // no screen saver, so none is switched off or on
    // The installed set still has an empty throttling hook, so loading fails, the request is
    // refused and the count stays at 0.
    EXPECT_FALSE(LoadSetProcessInformation());
    EXPECT_FALSE(SetPowerThrottlingOff(true));
    EXPECT_EQ(PowerThrottlingOffCount(), 0);
    // The wrappers refer to locals of this test and must be gone before it returns. They are
    // removed before the options change, so that change cannot reach them.
    SetSystemPowerHooks({});
    SetPowerOptions(false, false);
}

}  // namespace
