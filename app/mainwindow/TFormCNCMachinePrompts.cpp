// The machine-side prompts of the main window (the spindle failure the run
// thread waits on, the warm-up offer), and the programs rebuilt after a
// fiducial step is taken back in CNC mode.

#include "app/core/DebugLog.h"
#include "app/core/ModalBrackets.h"
#include "app/machine/MachineStateFlags.h"
#include "app/machine/SpindleFailWait.h"
#include "app/mainwindow/MachineDialogHooks.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"

namespace {

constexpr const char* kSpindleFailFatal = "Spindle Fail!\n\nPlease, check the spindle!";
constexpr const char* kSpindleFailAsk = "Spindle Fail!\n\nPlease, check the spindle!\n\nConfirm, when you are ready";

// Whether the operator lets the run go on: never for the fatal code.
bool SpindleFailPrompt(QWidget* owner, int32_t code) {
    if (code == SpindleFailWait::kFatal) {
        ProjectDialogs().showError(owner, "Mivra -> Fatal Error!", kSpindleFailFatal);
        return false;
    }
    return ProjectDialogs().ask(owner, "Mivra -> Spindle Fail!", kSpindleFailAsk, false) == ProjectDialogHooks::Yes;
}

// The spindle never needs warming up before a run here.
bool NeedsWarmUp() {
    return false;
}

}  // namespace

intptr_t TFormCNC::OnSpindleFail() {
    SpindleFailWait& wait = RunSpindleFailWait();
    const int32_t code = wait.Code();
    if (code == 0) return 0;  // the run stopped waiting meanwhile
    promptOpen_ = true;
    const bool goOn = SpindleFailPrompt(this, code);
    DebugPrintf("Spindle fail %i: %s\r\n", code, goOn ? "go on" : "stop");
    wait.Answer(goOn);
    promptOpen_ = false;
    return 0;
}

intptr_t TFormCNC::OnOfferWarmUp() {
    if (cncMode_ && !MachineFlags().emergencyStop && NeedsWarmUp()) {
        if (const auto& warmUp = InstalledMachineDialogRunners().warmUp)
            warmUp(this, true);
        else
            StandInCall("ShowWarmUpDialog");
    }
    return 0;
}

// ---- undo in CNC mode ----------------------------------------------------------------

// A fiducial step taken back: the programs follow the items again and the
// program to run is selected anew.
void TFormCNC::RefreshAfterUndoCnc() {
    if (!cncMode_) return;
    BuildProgramsForCncMode();
    ComboBoxCNCProcessChange();
}
