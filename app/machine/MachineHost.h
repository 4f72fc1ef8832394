#pragma once
// What the machine command layer needs of the program around it: the debug
// log and the log console, the G-code run state, the error report to the
// main window, the board view's position queue, and the user interface
// (event pumping on the GUI thread, the Control key, the wait cursor).  The
// defaults do without a user interface: debug lines go to the debug log,
// nothing else happens.  The main window fills it in (MainWindowMachineHost)
// and tests script it.

#include <cstdint>
#include <string>
#include <string_view>

class MachineHost {
public:
    virtual ~MachineHost() = default;

    // A text for the debug log (seen only while "DumpTTY" is on).
    virtual void DebugLog(const std::string& text);
    // A text for the log console; busy writers call it for every line, so
    // it takes the text as it stands.
    virtual void LogConsole(std::string_view) {}

    // A G-code program runs (run flag set, not stopped, lines left).
    virtual bool IsGCodeRunning() { return false; }
    // UM_MACHINE_ERROR to the main window: code in the first parameter.
    virtual void PostMachineError(int /*code*/, int /*value*/) {}
    // Hands a reported position to the board view's queue (its own lock,
    // taken inside the command lock, never the other way round).
    virtual void QueueMachinePosition(int32_t /*x*/, int32_t /*y*/, int32_t /*z*/, int32_t /*a*/) {}

    // True on the thread that runs the user interface.
    virtual bool IsGuiThread() { return false; }
    // Handles one pending event of the user interface; true when there was
    // one.  Called on the GUI thread only, and never while it already runs.
    virtual bool DispatchOneEvent() { return false; }
    virtual bool IsControlKeyDown() { return false; }
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
};

// A host that does nothing beyond the defaults.
MachineHost& DefaultMachineHost();
