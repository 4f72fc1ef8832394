#include "app/ProgramEntry.h"

#include <QMessageBox>
#include <QTimer>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "app/ProgramApplication.h"
#include "app/bridges/ExternalCommandLineHandOff.h"
#include "app/core/DebugLog.h"
#include "app/core/ProgramVersion.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utf8Text.h"
#include "app/core/Utilities.h"
#include "app/mainwindow/OpenFileHandOff.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TerminationSignalWatcher.h"
#include "platform/Beep.h"
#include "platform/CommandLine.h"
#include "platform/FloatingPoint.h"
#include "platform/TerminationSignals.h"

namespace {

void ScheduleAutoClose(TFormCNC* window) {
    const char* text = std::getenv(kAutoCloseVariable);
    if (!text || !*text) return;
    int milliseconds = 0;
    auto [end, error] = std::from_chars(text, text + std::strlen(text), milliseconds);
    if (error != std::errc() || *end != '\0' || milliseconds <= 0) {
        DebugPrintf("%s=%s ignored: not a positive number\r\n", kAutoCloseVariable, text);
        return;
    }
    QTimer::singleShot(milliseconds, window, &QWidget::close);
}

void TellAboutRefusedFileName(TFormCNC* window) {
    if (!GetPendingOpenFile().refusedTooLong) return;
    auto* box = new QMessageBox(QMessageBox::Warning, "Mivra",
                                "The file name on the command line is too long. Mivra starts without opening it.",
                                QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Picks the window system unless the user chose one: X11 where there is a
// display (through XWayland on Wayland desktops), so that window activation
// and placed pop-ups behave the same everywhere.  False when there is nowhere
// to show a window.
bool ChooseWindowSystem() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The application object exists only here: from its creation to the end of
// the message loop.
void RunApplication(int& argc, char** argv) {
    if (!ChooseWindowSystem()) {
        const char* message =
            "Mivra needs a display: none is set (DISPLAY, WAYLAND_DISPLAY). "
            "QT_QPA_PLATFORM=offscreen runs it without one.";
        DebugPrintf("%s\r\n", message);
        std::fprintf(stderr, "%s\n", message);
        return;
    }
    ProgramApplication app(argc, argv);
    // The toolkit set the C locale from the environment; numbers are always
    // read and written with a '.'.
    std::setlocale(LC_NUMERIC, "C");
    mivra::platform::SetBeepSounder([](unsigned) {
        QMetaObject::invokeMethod(
            qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
    });
    try {
        auto window = std::make_unique<TFormCNC>();
        window->show();
        DebugPrintf("Main window opened\r\n");
        TerminationSignalWatcher watcher(window.get());
        ScheduleAutoClose(window.get());
        TellAboutRefusedFileName(window.get());
        ProgramApplication::exec();
        DebugPrintf("Main window closed\r\n");
    } catch (const std::exception& error) {
        ProgramApplication::ShowException(error.what());
    } catch (...) {
        ProgramApplication::ShowException("");
    }
    mivra::platform::SetBeepSounder(nullptr);
}

}  // namespace

int RunMivra(int argc, char** argv) {
    std::string commandLine = mivra::platform::BuildWindowsCommandLine(argc, argv);
    std::string arguments(mivra::platform::SkipProgramName(commandLine));
    if (!IsValidUtf8(arguments.c_str())) return 1;

    mivra::platform::SetUpFloatingPoint();
    // From here a termination signal waits for the message loop instead of
    // ending the process half-way through start-up.
    mivra::platform::InstallTerminationSignalPipe();
    const char* version = GetFileVersionText();
    DebugPrintf("Mivra %s: start\r\n", version ? version : kDefaultVersionText);

    InitUtilities();
    HandOffOpenFile(arguments.c_str(), false);
    HandOffExternalCommandLine(arguments.c_str(), false);

    RunApplication(argc, argv);

    ShutdownUtilities();
    WriteMemoryReport();
    return 0;
}
