#pragma once
// The machine command layer's host while the main window exists: events are
// pumped on the GUI thread one dispatch at a time, the Control key and the
// wait cursor are the toolkit's, console lines go to the main window's log
// console, errors are posted to the main window as UM_MACHINE_ERROR, and
// reported positions go to the board view's position queue.

#include <atomic>
#include <cstdint>
#include <functional>

#include "app/machine/MachineHost.h"

class TFormCNC;

class MainWindowMachineHost : public MachineHost {
public:
    explicit MainWindowMachineHost(TFormCNC& window) : window_(window) {}

    void LogConsole(const std::string& text) override;
    bool IsGCodeRunning() override;
    void PostMachineError(int code, int value) override;
    void QueueMachinePosition(int32_t x, int32_t y, int32_t z, int32_t a) override;
    bool IsGuiThread() override;
    bool DispatchOneEvent() override;
    bool IsControlKeyDown() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

    // Where reported positions go (the position queue); any thread calls it.
    using PositionSink = std::function<void(int32_t x, int32_t y, int32_t z, int32_t a)>;
    void SetPositionSink(PositionSink sink) { sink_ = std::move(sink); }

private:
    TFormCNC& window_;
    PositionSink sink_;
};
