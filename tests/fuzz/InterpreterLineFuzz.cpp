// fuzz_interpreter_line: G-code lines read and executed one after the other
// by one interpreter (values, expressions, parameter settings, words, block
// checks, execution).  Lines are separated by newlines; the first byte picks
// the length units.  The budget keeps cycles with huge repeat counts short.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/machine/InterpreterDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static std::unique_ptr<Interpreter> interpreter;
    if (!interpreter) interpreter = std::make_unique<Interpreter>();
    interpreter->Reset();
    interpreter->SetBudget(ExecutionBudget{10000, 20000});
    interpreter->Output().CanonBeginOutput(0);
    StartInterpreter(*interpreter, nullptr);
    interpreter->interp_execute((data[0] & 1) ? "G21" : "G20");
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t start = 0;
    for (int lines = 0; start <= text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        interpreter->interp_execute(text.substr(start, end - start).c_str());
        start = end + 1;
    }
    ShutDownInterpreter(*interpreter);
    return 0;
}
