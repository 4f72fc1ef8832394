#include "app/ProgramEntry.h"

#include <QMessageBox>
#include <QTimer>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "app/ProgramApplication.h"
#include "app/ProgramDialogs.h"
#include "app/bridges/ExternalCommandLineHandOff.h"
#include "app/bridges/PendingBridgeRequest.h"
#include "app/core/ColorMap.h"
#include "app/core/DebugLog.h"
#include "app/core/FirstStart.h"
#include "app/core/HeapSettings.h"
#include "app/core/IniSettings.h"
#include "app/core/ProcessEnvironment.h"
#include "app/core/ProgramVersion.h"
#include "app/core/SingleInstance.h"
#include "app/core/TimerResolution.h"
#include "app/core/TrackedHeap.h"
#include "app/core/Utilities.h"
#include "app/core/qt/FormLookHook.h"
#include "app/core/qt/LanguageTables.h"
#include "app/core/qt/TFormLogo.h"
#include "app/mainwindow/FormLook.h"
#include "app/mainwindow/OpenFileHandOff.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TerminationSignalWatcher.h"
#include "platform/AnsiCodePage.h"
#include "platform/Beep.h"
#include "platform/CommandLine.h"
#include "platform/Environment.h"
#include "platform/TerminationSignals.h"
#include "platform/TestSeams.h"

namespace {

// The milliseconds of MIVRA_AUTOCLOSE_MS, or 0 when it is not set.
int AutoCloseMilliseconds() {
    const char* text = mivra::platform::TestSeamValue(kAutoCloseVariable);
    if (!text || !*text) return 0;
    int milliseconds = 0;
    auto [end, error] = std::from_chars(text, text + std::strlen(text), milliseconds);
    if (error != std::errc() || *end != '\0' || milliseconds <= 0) {
        DebugPrintf("%s=%s ignored: not a positive number\r\n", kAutoCloseVariable, text);
        return 0;
    }
    return milliseconds;
}

void ScheduleAutoClose(TFormCNC* window) {
    if (int milliseconds = AutoCloseMilliseconds()) QTimer::singleShot(milliseconds, window, &QWidget::close);
}

// The command line held bytes that are neither UTF-8 nor Windows-1252.
bool commandLineNotText = false;

void TellAboutRefusedFileName(TFormCNC* window) {
    const char* text = nullptr;
    // A bridge request whose path exists as given is taken, and a refused
    // one is told by the window.
    const PendingBridgeState& bridge = PendingBridge();
    if (commandLineNotText && !bridge.pending && bridge.refusal.empty())
        text = "The command line is not readable text. Mivra starts without its request.";
    else if (GetPendingOpenFile().refusedTooLong)
        text = "The file name on the command line is too long. Mivra starts without opening it.";
    if (!text) return;
    auto* box = new QMessageBox(QMessageBox::Warning, "Mivra", text, QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Picks the window system unless the user chose one: X11 where there is a
// display (through XWayland on Wayland desktops), so that window activation
// and placed pop-ups behave the same everywhere.  False when there is nowhere
// to show a window.
bool ChooseWindowSystem() {
    const auto given = [](mivra::platform::EnvironmentName name) {
        const char* value = mivra::platform::EnvironmentValue(name);
        return value && *value;
    };
    if (given("QT_QPA_PLATFORM")) return true;
    if (given("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    return given("WAYLAND_DISPLAY");
}

// How often a box of the start-up looks whether a termination signal came.
constexpr int kTerminationPollMs = 50;

// A message box of the start-up, before or without the main window; an
// application object is made for it when none exists.  Automated runs close
// it after MIVRA_AUTOCLOSE_MS; a termination signal closes it, and none is
// shown once one came.
void ShowStartupMessage(int& argc, char** argv, QMessageBox::Icon icon, const char* text, const char* title) {
    DebugPrintf("%s: %s\r\n", title, text);
    if (mivra::platform::TerminationRequested() || !ChooseWindowSystem()) return;
    std::unique_ptr<ProgramApplication> app;
    if (!qApp) app = std::make_unique<ProgramApplication>(argc, argv);
    QMessageBox box(icon, QString::fromUtf8(title), QString::fromUtf8(text), QMessageBox::Ok);
    if (int milliseconds = AutoCloseMilliseconds()) QTimer::singleShot(milliseconds, &box, &QDialog::accept);
    QTimer termination;
    QObject::connect(&termination, &QTimer::timeout, &box, [&box] {
        if (mivra::platform::TerminationRequested()) box.reject();
    });
    termination.start(kTerminationPollMs);
    box.exec();
}

// Settings that lower layers read through hooks.
void ConnectSettings() {
    SetTimerResolutionSettingIo(
        [](const char* section, const char* key, int value) { return IniReadInt(section, key, value); },
        [](const char* section, const char* key, int value) { IniWriteInt(section, key, value); });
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
    LoadLanguageTables();
    SetFormLookHook(ApplyFormLook);
    try {
        // The splash shows in the colours of the settings while the main
        // window is built; the main window's timer closes it.
        ResetColorMap();
        LoadColorMapFromSettings();
        ShowSplash();
        // A termination signal before the window is made leaves it unmade.
        if (!mivra::platform::TerminationRequested()) {
            auto window = std::make_unique<TFormCNC>();
            window->show();
            DebugPrintf("Main window opened\r\n");
            TFormCNC* shown = window.get();
            TerminationSignalWatcher watcher(shown, [shown] { shown->SetSilentClose(true); });
            ScheduleAutoClose(shown);
            TellAboutRefusedFileName(shown);
            ProgramApplication::exec();
            DebugPrintf("Main window closed\r\n");
        }
    } catch (const std::exception& error) {
        ProgramApplication::ShowException(error.what());
    } catch (...) {
        ProgramApplication::ShowException("");
    }
    DestroySplash();
    SetFormLookHook(nullptr);
    FreeLanguageTables();
    mivra::platform::SetBeepSounder(nullptr);
}

}  // namespace

int RunMivra(int argc, char** argv) {
    std::string commandLine = mivra::platform::BuildWindowsCommandLine(argc, argv);
    const std::string_view raw = mivra::platform::SkipProgramName(commandLine);
    // Any bytes may stand on a command line: what is not UTF-8 is read as
    // a bridge request datagram is, else the request is dropped alone.
    std::string arguments;
    commandLineNotText = !mivra::platform::RequestBytesToUtf8(raw, arguments);

    mivra::SetHeapForWorkerThreads();
    InitFpuControlWord();
    // From here a termination signal waits for the message loop instead of
    // ending the process half-way through start-up.
    mivra::platform::InstallTerminationSignalPipe();
    const char* version = GetFileVersionText();
    DebugPrintf("Mivra %s: start\r\n", version ? version : kDefaultVersionText);
    if (commandLineNotText)
        DebugPrintf(
            "Command line is neither UTF-8 nor Windows-1252 text; only a path that exists as given is taken\r\n");
    else if (arguments != raw)
        DebugPrintf("Command line is not UTF-8, read as Windows-1252: %s\r\n", arguments.c_str());

    // The first start decides where the settings live; from here the data
    // folder, the work folder and the settings file can be found.
    CopySettingsOnFirstStart();
    ConnectSettings();
    SetInstanceWarningHandler([&argc, argv](const char* text, const char* title) {
        ShowStartupMessage(argc, argv, QMessageBox::Critical, text, title);
    });
    // A bridge request is read from the bytes as given: its path may be a
    // file name that is not UTF-8.
    const std::string given(raw);
    if (CheckSingleInstance() == 1) {
        HandOffOpenFile(arguments.c_str(), true);
        // The running window never sees a request refused here: this start
        // tells the user itself.
        if (!HandOffExternalCommandLine(given.c_str(), true) && !PendingBridge().refusal.empty())
            ShowStartupMessage(argc, argv, QMessageBox::Warning, PendingBridge().refusal.c_str(), "Mivra");
    } else {
        InitUtilities();
        InstallProgramServices();
        HandOffOpenFile(arguments.c_str(), false);
        HandOffExternalCommandLine(given.c_str(), false);
        if (SetupProgramPresent())
            ShowStartupMessage(argc, argv, QMessageBox::Critical, "Please, install Mivra by starting Setup.exe!",
                               "Mivra->FATAL ERROR");
        else if (!mivra::platform::TerminationRequested())
            RunApplication(argc, argv);
        ShutdownUtilities();
        WriteMemoryReport();
    }
    ReleaseInstanceMutex();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}
