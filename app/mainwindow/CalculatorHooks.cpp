#include "app/mainwindow/CalculatorHooks.h"

#include "app/mainwindow/ServiceStandIns.h"

namespace {

CalculatorHooks StandIns() {
    CalculatorHooks hooks;
    hooks.show = [](QWidget*) {
        StandInCall("ShowCalculator");
        return false;
    };
    hooks.close = [] {
        StandInCall("CloseCalculator");
        return true;
    };
    hooks.refreshLook = [] { StandInCall("RefreshCalculatorLook"); };
    hooks.refreshLanguage = [] { StandInCall("RefreshCalculatorLanguage"); };
    return hooks;
}

CalculatorHooks& Installed() {
    static CalculatorHooks hooks = StandIns();
    return hooks;
}

}  // namespace

void SetCalculatorHooks(CalculatorHooks hooks) {
    const CalculatorHooks standIns = StandIns();
    Installed() = CalculatorHooks{hooks.show ? hooks.show : standIns.show, hooks.close ? hooks.close : standIns.close,
                                  hooks.refreshLook ? hooks.refreshLook : standIns.refreshLook,
                                  hooks.refreshLanguage ? hooks.refreshLanguage : standIns.refreshLanguage};
}

const CalculatorHooks& InstalledCalculatorHooks() {
    return Installed();
}
