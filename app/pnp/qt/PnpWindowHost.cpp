/*
 * Connects the pick-and-place windows to the main window: each method passes its call on to a
 * program-wide function or reads a global. Callers get the host from PnpHost, which prefers one
 * set through SetPnpWindowHost.
 */
#include "app/pnp/qt/PnpWindowHost.h"

#include "app/mainwindow/MainWindowForwarders.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/objects/ObjectGlobals.h"

namespace {

std::unique_ptr<PnpWindowHost>& InstalledHost() {
    static std::unique_ptr<PnpWindowHost> host;
    return host;
}

}  // namespace

void PnpWindowHost::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PostToMainWindow(message, wParam, lParam);
}

intptr_t PnpWindowHost::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return SendToMainWindow(message, wParam, lParam);
}

char PnpWindowHost::QueryMainPnpSetting(char side) {
    // The leading :: selects the global function; without it the method would call itself without
    // end.
    return ::QueryMainPnpSetting(side);
}

ViewRecord PnpWindowHost::CurrentView() {
    // The global record is refreshed first, or the caller could receive an outdated view.
    RefreshMainViewRecord();
    return CurrentViewRecord;
}

QSize PnpWindowHost::BoardViewSize() {
    return MainBoardViewSize();
}

bool PnpWindowHost::ScrollMainView(int dx, int dy) {
    return ::ScrollMainView(dx, dy) != 0;
}

double PnpWindowHost::GetMainViewScale() {
    return ::GetMainViewScale();
}

void PnpWindowHost::SetMainViewScale(int mode, double zoom) {
    ::SetMainViewScale(mode, zoom);
}

bool PnpWindowHost::DisplayUnitIsMm() {
    return ProgramMainSettings().unitsMm == 1;
}

bool PnpWindowHost::CncModeActive() {
    return BoardView.CncModeActive;
}

void PnpWindowHost::RaiseRefreshRequest() {
    RaiseMainRefreshRequest();
}

PnpWindowHost& PnpHost() {
    static PnpWindowHost programHost;
    return InstalledHost() ? *InstalledHost() : programHost;
}

void SetPnpWindowHost(std::unique_ptr<PnpWindowHost> host) {
    // Passing null brings back the built-in host. Replacing a host destroys it, so references from
    // PnpHost must not be kept across this call.
    InstalledHost() = std::move(host);
}
