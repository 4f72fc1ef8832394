/*
 * Splits each timer tick into duties common to both modes and then either the CNC branch or the
 * idle branch. In CNC mode a prompt request from the runner becomes one posted message;
 * OnToolChangePrompt later shows the box and answers, which ends the run thread's wait in
 * WaitForPrompt. promptOpen_ stays set from post to answer, because the request itself stands that
 * long and would be posted again. A jog press only stores time and direction, and a later tick
 * starts the motion.
 */
#include "app/machine/CncTimerLoop.h"

#include <algorithm>

#include "app/core/Clock.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineStateFlags.h"

CncTimerLoop::CncTimerLoop(Clock& clock, GCodeRunner& runner, MachineCommandLayer& machine, MachineStateFlags& flags,
                           CncTimerHost& host)
    : clock_(clock), runner_(runner), machine_(machine), flags_(flags), host_(host) {}

void CncTimerLoop::PressJog(int32_t dx, int32_t dy, int32_t dz) {
    jogDx_ = dx, jogDy_ = dy, jogDz_ = dz;
    // 0 means "not pressed"; a press at clock 0 counts as 1.
    jogPressTime_ = std::max<uint32_t>(clock_.Ticks2ms(), 1);
}

void CncTimerLoop::ReleaseJog() {
    jogPressTime_ = 0;
}

void CncTimerLoop::Tick() {
    const uint32_t now = clock_.Ticks2ms();
    const bool cncMode = flags_.cncMode;
    // Due takes a signed difference, so clock wrap-around does no harm: due 0xFFFFFFFB and now 4
    // give 9, which is due.
    if (host_.MainHandlerDepth() == 0 && host_.ProgramGenerationDepth() == 0 && Due(now, nextMailslot_)) {
        // The due time moves on in CNC mode too; a bridge request waits.
        if (!cncMode && host_.MainWindowEnabled()) host_.PollBridgeMailslot();
        nextMailslot_ = now + kMailslotPeriod;
    }
    if (host_.CaptionUpdatePending()) host_.UpdateCaptions();
    if (cncMode) {
        TickCncMode(now);
    } else {
        TickIdleDuties(now);
    }
}

void CncTimerLoop::TickCncMode(uint32_t now) {
    host_.UpdatePositionLabels();
    if (!host_.BoardEditing()) host_.DrawNewSpindlePathPoints();
    if (runner_.PromptRequest() != PromptKind::None && !promptOpen_) {
        promptOpen_ = true;
        host_.PostToolChangePrompt();
    }
    if (jogPressTime_ != 0) {
        if (flags_.emergencyStop) {
            // Forgetting the press keeps a button still held from starting motion once the stop is
            // cleared.
            jogPressTime_ = 0;
        } else if (!machine_.MoveInProgress() && static_cast<int32_t>(now - jogPressTime_) > 400 &&
                   (jogDx_ != 0 || jogDy_ != 0 || jogDz_ != 0)) {
            // One press starts one continuous jog: pressed at 1000, it starts at 1401 at the
            // earliest, or at the first tick after a move in progress ends.
            jogPressTime_ = 0;
            host_.StartContinuousJog(jogDx_, jogDy_, jogDz_);
        }
    }
    const bool running = runner_.IsGCodeRunning();
    if (running) host_.SetProgressBar(runner_.Progress());
    // RunProcedureLines returns on an emergency stop without clearing this state, and while it is
    // not 0 RequestToolChangeButton refuses.
    if (flags_.emergencyStop && runner_.ToolChangeState() != 0) runner_.DropToolChange();
    // Called ahead of the test, since || would skip it whenever the flag was set.
    const bool runnerRefresh = runner_.TakePanelRefreshRequest();
    if (flags_.panelRefresh.exchange(false) || runnerRefresh) host_.RefreshSpindleAndOverride();
    if (host_.ScrollInViewDown() && Due(now, nextScroll_)) {
        nextScroll_ = now + (host_.ScrollMachineInView() ? kScrollAfterScroll : kScrollIdle);
    }
    if (Due(now, nextStatus_)) {
        nextStatus_ = now + kStatusPeriod;
        host_.SetQueueBar(std::min(flags_.panelQueueLevel.load(), 200));
        PollControllerInputs();
        // Bit 0x10 counts when clear: inputs 0x10 without a limit give 0, inputs 0 give 1, as
        // before the first read.
        const int32_t state = machine_.LimitFlag() != 0 || (inputs_ & 0x10) == 0 ? 1 : 0;
        if (state != limitOrFault_) {
            limitOrFault_ = state;
            host_.RefreshControlPanel();
            host_.RepaintStatusBar();
        }
    }
    if (running != wasRunning_) {
        wasRunning_ = running;
        if (!running) host_.SetScrollInView(false);
    }
    // Bits set while nothing runs are posted at the next CNC tick, not only when a run ends.
    if (!running && afterProgramActions_ != 0) {
        host_.PostAfterProgram();
        afterProgramActions_ = 0;
    }
    host_.UpdateControlPanelIfPending();
}

void CncTimerLoop::TickIdleDuties(uint32_t now) {
    if (host_.VirtualPrinterActive() && Due(now, nextSpool_)) {
        host_.CheckPrinterSpool();
        nextSpool_ = now + kSpoolPeriod;
    }
    const bool calm = host_.MainHandlerDepth() == 0 && host_.ProgramGenerationDepth() == 0;
    if (calm && !openingHandOff_ && host_.HandOffPending()) {
        // Keeps a tick nested inside the call from opening the hand-off again.
        openingHandOff_ = true;
        host_.OpenPendingHandOff();
        openingHandOff_ = false;
    }
    if (calm && !importingBridgeJob_ && host_.BridgeJobPending()) {
        importingBridgeJob_ = true;
        host_.ImportPendingBridgeJob();
        importingBridgeJob_ = false;
    }
}

int32_t CncTimerLoop::PollControllerInputs() {
    if (runner_.IsGCodeRunning()) {
        inputs_ = machine_.CNCMachineCheckInputs();
    } else if (!host_.MachinePanelBusy()) {
        inputs_ = machine_.CNCMachineReadInputs();
    }
    return inputs_;
}

void CncTimerLoop::OnToolChangePrompt() {
    promptOpen_ = true;
    const int32_t tool = runner_.NewTool();
    if (!flags_.emergencyStop && machine_.LinkActive() && machine_.Initialised() && !machine_.CNCMachineIsHalted()) {
        const std::string text = runner_.PromptText();
        host_.ShowMachineMessageBox(text, runner_.PromptRequest() == PromptKind::ProgramStop ? "Mivra -> Program Stop!"
                                                                                             : "Mivra -> Change Tool!");
    }
    // Read before AnswerPrompt, which resets the request to 0 and lets the run thread go on.
    const bool toolChange = runner_.PromptRequest() == PromptKind::ToolChange;
    runner_.AnswerPrompt();
    if (toolChange && tool >= 0) host_.ShowCurrentTool(tool);
    if (!runner_.IsGCodeRunning() && !runner_.MdiRun()) host_.EnableToolChangeButton();
    promptOpen_ = false;
}
