#pragma once
// The machine command layer's host while the main window exists: events are
// pumped on the GUI thread one dispatch at a time, the Control key and the
// wait cursor are the toolkit's, console lines go to the main window's log
// console, errors are posted to the main window as UM_MACHINE_ERROR, and
// reported positions go to the board view's position queue.  As the run
// thread's host it posts UM_RUN_FINISHED to the main window.

#include <cstdint>

#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineHost.h"

class TFormCNC;

class MainWindowMachineHost : public MachineHost, public RunHost {
public:
    explicit MainWindowMachineHost(TFormCNC& window) : window_(window) {}

    // Into the window's console backlog, which its timer shows.
    void LogConsole(std::string_view text) override;
    bool IsGCodeRunning() override;
    void PostMachineError(int code, int value) override;
    void QueueMachinePosition(int32_t x, int32_t y, int32_t z, int32_t a) override;
    bool IsGuiThread() override;
    bool DispatchOneEvent() override;
    bool IsControlKeyDown() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

    void PostRunFinished() override;

private:
    TFormCNC& window_;
};
