// The main window's message map: every program message to the main window
// has a handler here.

#include <QFrame>

#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

// Numbers the map accepts and ignores.
constexpr uint32_t kIgnoredMessages[] = {3235, 3236, 3237, 3238, 3254, 3274, 3294, 3295, 3296, 3297,
                                         3298, 3299, 3301, 3302, 3303, 3325, 3326, 3327, 3333, 3338,
                                         3339, 3341, 3345, 3346, 3351, 3357, 3358, 3359, 3360, 3363};

}  // namespace

// The handlers keep a plain pointer to the window, so they must not be called after it is gone.
// Those around a method without a result answer 0, the others pass the method's own answer back to
// the sender.
void TFormCNC::RegisterMessageMap() {
    RegisterMessageHandler(UM_OPEN_BRIDGE_HANDOFF, [this](uintptr_t wParam, intptr_t lParam) {
        return OpenHandedOverBridgeRequest(wParam, lParam);
    });
    for (uint32_t number : kIgnoredMessages)
        RegisterMessageHandler(number, [](uintptr_t, intptr_t) -> intptr_t { return 0; });
    RegisterMessageHandler(UM_REDRAW_BOARD, [this](uintptr_t, intptr_t) -> intptr_t {
        InvalidateBoardView();
        return 0;
    });
    RegisterMessageHandler(UM_APPLY_SURFACE_TRANSFORM, [this](uintptr_t wParam, intptr_t lParam) -> intptr_t {
        // Both parameters must carry the guard value, or the message does nothing. lParam is cut
        // to 32 unsigned bits first, so a guard that was sign-extended on its way still matches.
        if (wParam == kSurfaceTransformGuard && static_cast<uint32_t>(lParam) == kSurfaceTransformGuard)
            ApplyFiducialTransformation();
        return 0;
    });
    RegisterMessageHandler(UM_REFRESH_TEMPERATURE_PANEL, [this](uintptr_t, intptr_t) -> intptr_t {
        UpdateTemperaturePanel();
        return 0;
    });
    RegisterMessageHandler(UM_REBUILD_PROGRAMS, [this](uintptr_t, intptr_t) -> intptr_t {
        // Programs exist for the machine panel, so in CAM mode the message is dropped and still
        // answered with 0.
        if (cncMode_) RebuildProgramsKeepingSelection();
        return 0;
    });
    // The axis code goes through unchecked, as OnHomeAxes treats every value other than 1 and 2 as
    // X.
    RegisterMessageHandler(UM_HOME_AXES, [this](uintptr_t axes, intptr_t) { return OnHomeAxes(axes); });
    RegisterMessageHandler(UM_SET_SERVICE_LIGHTS, [this](uintptr_t state, intptr_t) -> intptr_t {
        // The unsigned parameter is read back as a signed 32-bit number, so 0xFFFFFFFF arrives as
        // -1.
        SetServiceLights(static_cast<int32_t>(state));
        return 0;
    });
    RegisterMessageHandler(UM_REFRESH_CNC_PANEL, [this](uintptr_t, intptr_t) -> intptr_t {
        UpdateControlPanel();
        return 0;
    });
    RegisterMessageHandler(UM_MACHINE_ERROR,
                           [this](uintptr_t code, intptr_t value) { return OnMachineError(code, value); });
    // This handler and the four after it use nothing from the message; what happened has to be
    // read from the window's and the machine's state.
    RegisterMessageHandler(UM_SPINDLE_FAIL, [this](uintptr_t, intptr_t) { return OnSpindleFail(); });
    RegisterMessageHandler(UM_OFFER_WARM_UP, [this](uintptr_t, intptr_t) { return OnOfferWarmUp(); });
    RegisterMessageHandler(UM_RUN_FINISHED, [this](uintptr_t, intptr_t) { return OnRunFinished(); });
    RegisterMessageHandler(UM_TOOL_CHANGE_PROMPT, [this](uintptr_t, intptr_t) { return OnToolChangePrompt(); });
    RegisterMessageHandler(UM_AFTER_PROGRAM, [this](uintptr_t, intptr_t) { return OnAfterProgram(); });
    RegisterMessageHandler(UM_JOG, [this](uintptr_t code, intptr_t steps) { return OnJog(code, steps); });
    RegisterMessageHandler(UM_MAIN_COMMAND,
                           [this](uintptr_t code, intptr_t argument) { return OnMainCommand(code, argument); });
}
