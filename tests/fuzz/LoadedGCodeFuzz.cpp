// fuzz_loaded_gcode: a program text loaded line by line (line map, depth
// tags), estimated, mirrored and written back in a placement, on either
// board side, rotated or not.  The first byte picks the side, rotation and
// arc form; the budget keeps huge repeat counts short.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/core/GcodeBuffer.h"
#include "app/geometry/CNCVector.h"
#include "app/machine/InterpreterDriver.h"
#include "app/machine/TGCode.h"
#include "app/writers/WriterGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t switches = data[0];
    ProcessInterpreter().Reset();
    ProcessInterpreter().SetBudget(ExecutionBudget{10000, 20000});
    GCodeLoadSettings() = TGCodeSettings{};
    GCodeLoadSettings().depthLimiter = switches & 1;
    ResetWriterGlobals();
    WriterGlobals.Output.ArcIJ = switches & 2;
    ClearGcodeBuffer();

    TGCode program;
    program.InterpretText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    program.EstimateTime();
    program.MirrorY(3.5);
    CNCVector layer(0, nullptr, nullptr, nullptr, "fuzz.nc", nullptr, 0, 0, 0, 0);
    layer.Resolution = 1000;
    layer.LayerHeight = 3.5;
    layer.PositionX = 120;
    layer.PositionY = -40;
    layer.ProgramLoaded = 1;
    layer.LoadedProgram = &program;
    if (switches & 4) layer.UpdateRotation(0.5, 700, 300);
    layer.WriteLoadedGCode(switches & 8);
    ClearGcodeBuffer();
    return 0;
}
