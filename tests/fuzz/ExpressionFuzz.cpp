// fuzz_expression: both expression evaluators on arbitrary text.  The first byte
// picks the evaluator and its angle unit; the rest is the expression, which
// the macro evaluator also sees as a variable assignment.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/gerber/TCalcClass.h"
#include "app/gerber/TCalcClassGerber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    double value = 1.5;
    if (flags & 1) {
        const double parameters[] = {1.5, -2.0, 0.25, 1e300};
        TCalcClassGerber calc(parameters, 4);
        calc.SetAngleUnit((flags & 2) != 0);
        calc.Evaluate(text.c_str(), &value);
        // Lines of one macro share the object.
        calc.Evaluate(text.c_str(), &value);
    } else {
        TCalcClass calc((flags & 2) != 0);
        calc.Evaluate(text.c_str(), &value);
    }
    return 0;
}
