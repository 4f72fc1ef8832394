/*
 * Reads a drill file with the default Excellon format and builds its drill program into the shared
 * G-code buffer, returning false when the file cannot be opened or read.
 */
#include "tests/dialogs/FixtureDrillProgram.h"

#include "app/core/GcodeBuffer.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/DrillData.h"
#include "app/writers/DrillProgramBuilder.h"

bool BuildFixtureDrillProgram(const std::string& drillFile) {
    TDrill drill(drillFile.c_str(), 0);
    drill.SetFormat(ExcellonDefaults());
    if (!drill.OpenInput()) return false;
    drill.CloseInput();
    if (!drill.Read()) return false;
    // Hole coordinates are layer inches: one dot per inch, no layer height.
    CNCVector layer(0, nullptr, nullptr, nullptr, drillFile.c_str(), nullptr, 0, 0, 0, 0);
    layer.Resolution = 1;
    layer.LayerHeight = 0;
    // Starts from an empty buffer, so nothing of an earlier build remains.
    ClearGcodeBuffer();
    return BuildDrillProgram({{&layer, &drill, 0, true}}, 0);
}
