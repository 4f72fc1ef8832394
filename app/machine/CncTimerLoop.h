#pragma once
// The main window's 50 ms timer loop without the window: what each tick
// decides, on the 2-ms program clock, from the run thread's flags and the
// machine state.  The window-bound work (labels, drawing, bars, posting
// messages, the prompt box) goes through CncTimerHost, which the main window
// fills.  Every sub-period is a due time compared with the clock, so a
// missed tick only delays a duty.  GUI thread only.

#include <cstdint>
#include <string>

class Clock;
class GCodeRunner;
class MachineCommandLayer;
struct MachineStateFlags;

class CncTimerHost {
public:
    virtual ~CncTimerHost() = default;

    // --- The idle duties outside CNC mode ---
    virtual int32_t MainHandlerDepth() { return 0; }
    virtual int32_t ProgramGenerationDepth() { return 0; }
    virtual bool MainWindowEnabled() { return true; }
    virtual void PollBridgeMailslot() {}
    virtual bool VirtualPrinterActive() { return false; }
    virtual void CheckPrinterSpool() {}
    virtual bool HandOffPending() { return false; }
    virtual void OpenPendingHandOff() {}
    virtual bool BridgeJobPending() { return false; }
    virtual void ImportPendingBridgeJob() {}
    // The caption-update counter is not 0: update the captions (clears it).
    virtual bool CaptionUpdatePending() { return false; }
    virtual void UpdateCaptions() {}

    // --- CNC mode ---
    virtual void UpdatePositionLabels() {}
    // A board editing operation is in progress: no path drawing now.
    virtual bool BoardEditing() { return false; }
    // Moves the queued positions into the raw spindle path and draws the
    // new points (DrainPositionQueue, DrawNewSpindlePathPoints).
    virtual void DrawNewSpindlePathPoints() {}
    // UM_TOOL_CHANGE_PROMPT (3031, 0, 0) to the main window.
    virtual void PostToolChangePrompt() {}
    virtual void StartContinuousJog(int32_t /*dx*/, int32_t /*dy*/, int32_t /*dz*/) {}
    virtual void SetProgressBar(int32_t /*percent*/) {}
    virtual void RefreshSpindleAndOverride() {}
    // "Scroll In View" is down; ScrollMachineInView scrolls the board view
    // so that the spindle stays visible (true when it scrolled).
    virtual bool ScrollInViewDown() { return false; }
    virtual bool ScrollMachineInView() { return false; }
    virtual void SetScrollInView(bool /*down*/) {}
    virtual void SetQueueBar(int32_t /*level*/) {}
    // The machine panel is busy (a jog or manual move): no plain input read.
    virtual bool MachinePanelBusy() { return false; }
    virtual void RefreshControlPanel() {}
    virtual void RepaintStatusBar() {}
    // UM_AFTER_PROGRAM (3347, 0, 0) to the main window.
    virtual void PostAfterProgram() {}
    // TFormCNC::UpdateControlPanel when a refresh is marked pending.
    virtual void UpdateControlPanelIfPending() {}
    // The machine message box of the tool-change prompt (an OK button and
    // the information icon).
    virtual void ShowMachineMessageBox(const std::string& /*text*/, const std::string& /*caption*/) {}
    // "Tool Change" enabled again.
    virtual void EnableToolChangeButton() {}
    // "Tool: T%i".
    virtual void ShowCurrentTool(int32_t /*tool*/) {}
};

class CncTimerLoop {
public:
    static constexpr uint32_t kMailslotPeriod = 500;     // 1 s in 2-ms units
    static constexpr uint32_t kSpoolPeriod = 125;        // 250 ms
    static constexpr uint32_t kStatusPeriod = 100;       // 200 ms
    static constexpr uint32_t kJogRepeatDelay = 400;     // 800 ms
    static constexpr uint32_t kScrollAfterScroll = 200;  // 400 ms
    static constexpr uint32_t kScrollIdle = 100;         // 200 ms

    CncTimerLoop(Clock& clock, GCodeRunner& runner, MachineCommandLayer& machine, MachineStateFlags& flags,
                 CncTimerHost& host);

    // Timer1Timer: one tick.
    void Tick();

    // The jog buttons: a press remembers the time and the directions; the
    // release forgets them.
    void PressJog(int32_t dx, int32_t dy, int32_t dz);
    void ReleaseJog();
    bool JogPressed() const { return jogPressTime_ != 0; }

    // After-program actions (bit 0 park).
    void SetAfterProgramActions(uint32_t bits) { afterProgramActions_ |= bits; }
    void ClearAfterProgramActions() { afterProgramActions_ = 0; }
    uint32_t AfterProgramActions() const { return afterProgramActions_; }

    // TFormCNC::OnToolChangePrompt, the handler of UM_TOOL_CHANGE_PROMPT:
    // shows the prompt (unless the emergency stop is latched, or the
    // controller is not connected or halted) and releases the run thread.
    void OnToolChangePrompt();
    bool PromptOpen() const { return promptOpen_; }

    // PollControllerInputs: during a run with the safety check, otherwise
    // plainly unless the machine panel is busy; the inputs last read.
    int32_t PollControllerInputs();

private:
    void TickCncMode(uint32_t now);
    void TickIdleDuties(uint32_t now);
    static bool Due(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }

    Clock& clock_;
    GCodeRunner& runner_;
    MachineCommandLayer& machine_;
    MachineStateFlags& flags_;
    CncTimerHost& host_;

    uint32_t nextMailslot_ = 0, nextSpool_ = 0, nextStatus_ = 0, nextScroll_ = 0;
    uint32_t jogPressTime_ = 0;
    int32_t jogDx_ = 0, jogDy_ = 0, jogDz_ = 0;
    bool promptOpen_ = false;
    bool wasRunning_ = false;
    int32_t limitOrFault_ = 0;
    int32_t inputs_ = 0;
    uint32_t afterProgramActions_ = 0;
    bool openingHandOff_ = false, importingBridgeJob_ = false;
};
