// Machine error reports in the main window: the numbered texts, the open
// machine dialogs closed by a report from another thread, one fatal box,
// CNC mode left, a second report dropped and nothing while the window
// closes.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <thread>

#include "app/core/ProgramClosing.h"
#include "app/dialogs/TFormMsgBoxNC.h"
#include "app/dialogs/TFormWarmUp.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/MachineErrorTexts.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/TFormCNC.h"
#include "tests/dialogs/MachineDialogFixture.h"

namespace {

// Checks how a machine error code becomes a message for the user, first as plain text and then
// through a live main window. The window tests post UM_MACHINE_ERROR with PostToMainWindow and let
// the event loop deliver it. Modal dialogs block the test body, so repeating timers act as
// observer and user: they look at the active modal widget, note what they see and press its
// button.
TEST(MachineErrorTexts, EveryCodeHasItsNumberedText) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {212, "Error #504: Command syntax error"},
        {238, "Error #505: Command timeout"},
        {239, "Error #506: Controller failed to reset"},
        {240, "Error #507: Controller not initialized"},
        {246, "Error #501: Command syntax error"},
        {248, "Error #502: Invalid checksum"},
        {249, "Error #503: Unknown command"},
        {0, "Error #500: Uknown error"},
        {247, "Error #500: Uknown error"},
        {-1, "Error #500: Uknown error"},
    };
    // Codes without a text of their own share the #500 line, even 247, which lies between the
    // listed 246 and 248.
    for (const Case& c : cases) EXPECT_STREQ(MachineErrorText(c.code), c.text) << c.code;
}

class MachineErrorReport : public MachineDialogTest {
protected:
    MachineErrorReport() {
        // The closing flag is global and suppresses reports, so it must be off before a window is
        // built and again after each test.
        SetProgramClosing(false);
        window = std::make_unique<TFormCNC>();
        window->resize(1000, 800);
        window->show();
        QCoreApplication::processEvents();
    }
    ~MachineErrorReport() override {
        window->close();
        window.reset();
        SetProgramClosing(false);
    }
    QToolButton* CncButton() { return window->findChild<QToolButton*>("TntSpeedButtonCNCMachine"); }
    std::unique_ptr<TFormCNC> window;
};

TEST_F(MachineErrorReport, AReportFromAnotherThreadClosesTheMachineDialogsAndLeavesCncMode) {
    CncButton()->click();
    QCoreApplication::processEvents();
    // Stops here if the click did not enter CNC mode, as the check that the mode was left would
    // then prove nothing.
    ASSERT_TRUE(window->CncMode());

    int errorBoxes = 0;
    QString shownText;
    bool warmUpWasOpen = false, boxWasOpen = false;
    int32_t boxResult = -1;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The warm-up or the message box can be the active modal widget too, so the object name
        // decides.
        if (!box || box->objectName() != "MachineErrorBox") return;
        ++errorBoxes;
        shownText = box->text();
        EXPECT_EQ(box->windowTitle(), "Mivra -> Fatal Error");
        // Closed before the box shows; their own loops end after it.
        for (QWidget* open : {OpenWarmUpForm(), OpenMachineMessageBox()}) EXPECT_TRUE(!open || !open->isVisible());
        // A second report while the box is open is dropped.
        PostToMainWindow(UM_MACHINE_ERROR, 249, 0);
        // Delivers code 249 while this box is still open; after the click it would be an ordinary
        // later report.
        QCoreApplication::processEvents();
        box->button(QMessageBox::Ok)->click();
    });
    watcher.start(20);

    // The warm-up opens, then a message box over it; a run-thread report
    // arrives while both are open.
    QTimer::singleShot(0, [&] {
        warmUpWasOpen = OpenWarmUpForm() != nullptr;
        // Queued before the blocking call below, so it runs inside that message box's own loop.
        QTimer::singleShot(0, [&] {
            boxWasOpen = OpenMachineMessageBox() != nullptr;
            std::thread([] { PostToMainWindow(UM_MACHINE_ERROR, 238, 0); }).join();
        });
        boxResult = ShowMachineMessageBox(window.get(), u"Continue?", u"Mivra", 0, 0, 4);
    });
    EXPECT_TRUE(ShowWarmUpDialog(window.get(), true));
    // Waits up to 50 x 20 ms for the box, then 100 ms more so that a second one would be counted.
    for (int i = 0; i < 50 && errorBoxes == 0; ++i) QTest::qWait(20);
    QTest::qWait(100);

    EXPECT_TRUE(warmUpWasOpen);
    EXPECT_TRUE(boxWasOpen);
    EXPECT_EQ(boxResult, 2);
    EXPECT_EQ(errorBoxes, 1);
    EXPECT_EQ(shownText, "Error #505: Command timeout");
    EXPECT_FALSE(window->CncMode());
    EXPECT_FALSE(CncButton()->isChecked());
    EXPECT_FALSE(layer.SpindleOn()) << "the warm-up switched the spindle off as it closed";
}

TEST_F(MachineErrorReport, NothingShowsWhileTheMainWindowCloses) {
    bool boxSeen = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Matches a message box of whatever name, and the click keeps an unexpected one from
        // blocking the test.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxSeen = true;
            box->button(QMessageBox::Ok)->click();
        }
    });
    watcher.start(20);
    SetProgramClosing(true);
    PostToMainWindow(UM_MACHINE_ERROR, 240, 0);
    QTest::qWait(100);
    EXPECT_FALSE(boxSeen);
}

}  // namespace
