// mvtool gcode-estimate FILE: loads a G-code program as text, read as the
// run reads it (loops and subroutines run), estimates its run time with the
// default kinematics and prints
//   lines N, records N, seconds S, traverse-in L, feed-in L, plunge-in L,
//   plunges N, tool-selections N
// "error TEXT" (exit 1) when the file cannot be read, gives no record, has a
// line the run refuses, or the execution budget ends the load.

#include <fstream>
#include <sstream>
#include <string>

#include "app/machine/TGCode.h"
#include "tools/mvtool/Commands.h"

int GcodeEstimateCommand(const CommandArguments& arguments, std::FILE* out) {
    if (arguments.size() != 1 || arguments[0].empty() || arguments[0][0] == '-')
        return CommandError(out, "usage: mvtool gcode-estimate FILE");
    const std::string& file = arguments[0];
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (!in.is_open()) return CommandError(out, "cannot read " + file);
    text << in.rdbuf();
    if (in.bad()) return CommandError(out, "cannot read " + file);
    GCodeLoadSettings() = TGCodeSettings{};
    GCodeLoadSettings().runTimeInfo = false;  // one estimate, from the constructor's state
    TGCode program(file.c_str());
    const bool loaded = program.InterpretText(text.str());
    if (program.BudgetEnded()) return CommandError(out, "execution budget exceeded in " + file);
    if (program.RefusedLine() >= 0)
        return CommandError(
            out, "line " + std::to_string(program.RefusedLine() + 1) + " refused: " + program.RefusalReason());
    if (!loaded) return CommandError(out, "no canonical record in " + file);
    program.EstimateTime();
    const RunTimeTotals& t = program.Totals();
    std::fprintf(out, "lines %d\nrecords %d\n", program.LineMap()->Count(), program.RecordCount());
    std::fprintf(out, "seconds %.6f\ntraverse-in %.6f\nfeed-in %.6f\nplunge-in %.6f\n", t.seconds, t.traverseLength,
                 t.feedLength, t.plungeLength);
    std::fprintf(out, "plunges %d\ntool-selections %d\n", t.plungeCount, t.toolSelections);
    return 0;
}
