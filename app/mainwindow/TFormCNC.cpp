#include "app/mainwindow/TFormCNC.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include "app/core/ProcessEnvironment.h"
#include "app/core/ProgramClock.h"
#include "app/core/SingleInstance.h"
#include "app/core/qt/DesktopPowerHooks.h"
#include "app/core/qt/FormPlacement.h"
#include "app/gerber/CircleFootprintCache.h"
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
    SaveProgramMainSettings();
    FreeFootprintCache();
    UnloadSetProcessInformation();
}
