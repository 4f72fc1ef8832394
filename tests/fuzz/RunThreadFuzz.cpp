// fuzz_run_thread: a program text run through the G-code run thread into a
// fake controller that runs every move at once, on a virtual clock (dwells,
// waits and sleeps take no wall time; the run thread is the clock's only
// participant, so its time never waits for the GUI).  The fuzzer's thread
// plays the GUI, polling every 100 microseconds:
// it answers every prompt (program stops, tool changes) and, on some
// inputs, presses Pause, Continue or Stop.  The first byte picks the
// settings (tool-change mode, millimetres, no return, run from or to a
// line, the GUI's action); the budget keeps endless programs short.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "app/core/Clock.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/InterpreterDriver.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineStateFlags.h"
#include "tests/machine/QueueModelBackEnd.h"

namespace {

class FuzzHost : public MachineHost {
public:
    void DebugLog(const std::string&) override {}
    bool IsGCodeRunning() override { return runner && runner->IsGCodeRunning(); }
    GCodeRunner* runner = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    const uint8_t switches = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ProcessInterpreter().Reset();
    ProcessInterpreter().SetBudget(ExecutionBudget{5000, 20000});

    VirtualClock clock;
    MachineStateFlags flags;
    QueueModelBackEnd backEnd;
    FuzzHost host;
    MachineCommandLayer layer(backEnd, clock, flags, host);
    layer.CNCMachineInitialize(false);
    GCodeRunner runner(layer, flags);
    host.runner = &runner;
    RunSettings settings;
    settings.toolChangeMode = switches & 1;
    settings.gcodeMillimetres = switches & 2;
    settings.doNotReturn = switches & 4;
    runner.SetSettings(settings);

    bool started;
    switch ((switches >> 3) & 3) {
        case 1:
            started = runner.RunFromLine(text, switches >> 5);
            break;
        case 2:
            started = runner.RunToLine(text, switches >> 5);
            break;
        default:
            started = runner.RunProgram(text);
            break;
    }
    if (!started) return 0;
    const int action = (switches >> 5) & 3;
    for (int tick = 0; !runner.Finished(); ++tick) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (runner.PromptRequest() != PromptKind::None) runner.AnswerPrompt();
        if (tick == 30 && action == 1) runner.Pause();
        if (tick == 60 && action == 1) runner.Continue();
        if (tick == 40 && action == 2) runner.Stop();
    }
    runner.WaitUntilFinished();
    return 0;
}
