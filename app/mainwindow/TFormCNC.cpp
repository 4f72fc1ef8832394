#include "app/mainwindow/TFormCNC.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include "app/consoles/TtyConsole.h"
#include "app/consoles/TtyConsoles.h"
#include "app/core/ProcessEnvironment.h"
#include "app/core/ProgramClock.h"
#include "app/core/SingleInstance.h"
#include "app/core/qt/DesktopPowerHooks.h"
#include "app/core/qt/FormPlacement.h"
#include "app/gerber/CircleFootprintCache.h"
#include "app/machine/SimulatedController.h"
#include "app/mainwindow/InstanceHandOver.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/ProgramMainSettings.h"

// The steps keep the order of the start-up: later steps read what earlier
// ones loaded.
TFormCNC::TFormCNC(QWidget* parent) : QMainWindow(parent), constructionTicks_(GetTicks2ms()) {
    SetMainWindowMessageTarget(this);
    setObjectName("FormCNC");
    setWindowTitle("Mivra");
    resize(1024, 768);
    InstallScreenWorkSizeProvider();
    InstallDesktopPowerHooks();
    ReadComputerName();
    LoadProgramMainSettings();
    RegisterProjectFileType();
    LoadSetProcessInformation();
    InstallInstanceHandOver(this);
    TTY_SetMouseWheel(ProgramMainSettings().mouseWheel);
    TTY_RegisterClass();
    TTY_RegisterClassSpecial();
    logConsole_ = TTY_CreateWindow(this, 32000);
    StartMachine();
}

// The simulated controller runs from the start: its soft limits come from
// the desk of the settings, its speeds from the machine kinematics.
void TFormCNC::StartMachine() {
    const MainSettings& settings = ProgramMainSettings();
    SimulatorDesk desk;
    desk.usableWidthIn = settings.deskWidthIn - settings.deskMarginLeftIn - settings.deskMarginRightIn;
    desk.usableHeightIn = settings.deskHeightIn - settings.deskMarginBottomIn - settings.deskMarginTopIn;
    desk.resolutionDpi = settings.machineResolutionDpi;
    desk.homeOffsetXIn = settings.kinematics.homeXIn;
    desk.homeOffsetYIn = settings.kinematics.homeYIn;
    Simulator().SetDesk(desk);
    Simulator().SimStart();
    const MachineKinematics& k = settings.kinematics;
    Simulator().SimApplySettings(k.accel, k.maxSps, k.startSps, k.accScale);
}

TFormCNC::~TFormCNC() {
    ClearMainWindowMessageTarget(this);
}

void TFormCNC::RegisterMessageHandler(uint32_t message, MessageHandler handler) {
    if (handler)
        handlers_[message] = std::move(handler);
    else
        handlers_.erase(message);
}

intptr_t TFormCNC::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto found = handlers_.find(message);
    if (found == handlers_.end()) return 0;
    // A copy: the handler may register or remove handlers, its own included.
    MessageHandler handler = found->second;
    return handler(wParam, lParam);
}

bool TFormCNC::event(QEvent* event) {
    if (event->type() == MainWindowMessage::EventType()) {
        auto* message = static_cast<MainWindowMessage*>(event);
        message->SetResult(HandleMessage(message->message(), message->wParam(), message->lParam()));
        return true;
    }
    return QMainWindow::event(event);
}

void TFormCNC::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    // Other top-level windows (an open message box) must not keep the loop alive.
    QCoreApplication::quit();
}

// Settings are saved only after every part that owns one has stopped.
void TFormCNC::FormClose() {
    SetProgramClosing(true);
    Simulator().SimStop();
    delete logConsole_;
    logConsole_ = nullptr;
    TTY_Shutdown();
    TTY_ShutdownSpecial();
    SaveProgramMainSettings();
    FreeFootprintCache();
    UnloadSetProcessInformation();
}
