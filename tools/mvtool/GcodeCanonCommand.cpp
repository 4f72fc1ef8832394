// mvtool gcode-canon FILE [--mm]: interprets a G-code program from the start
// and prints one line per motion record (inches, or millimetres with --mm,
// 5 decimals):
//   TRAVERSE X Y Z / FEED X Y Z / ARC X Y Z CX CY TURNS / DWELL S
//   ARC-ZX X Y Z CZ CX TURNS / ARC-YZ X Y Z CY CZ TURNS (arcs in the XZ
//   and YZ planes: the end, the centre in the plane's axes)
// then "lines N", "records N", and "error CODE TEXT" (exit 1) when the
// interpreter stopped on an error.

#include <memory>

#include "app/machine/InterpreterDriver.h"
#include "tools/mvtool/Commands.h"

int GcodeCanonCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string file;
    double scale = 1.0;
    for (const std::string& argument : arguments) {
        if (argument == "--mm")
            scale = 25.4;
        else if (file.empty())
            file = argument;
        else
            return CommandError(out, "usage: mvtool gcode-canon FILE [--mm]");
    }
    if (file.empty()) return CommandError(out, "usage: mvtool gcode-canon FILE [--mm]");

    auto interpreter = std::make_unique<Interpreter>();
    ProgramRun run;
    const bool done = InterpretProgram(*interpreter, file.c_str(), &run);
    std::unique_ptr<CanonRecordList> records(run.records);
    const int count = records ? records->Count() : 0;
    for (int i = 0; i < count; ++i) {
        CanonRecord r;
        records->GetAt(i, &r);
        switch (r.Code) {
            case CANON_STRAIGHT_RAPID:
                std::fprintf(out, "TRAVERSE %.5f %.5f %.5f\n", r.D0 * scale, r.D1 * scale, r.D2 * scale);
                break;
            case CANON_STRAIGHT_FEED:
                std::fprintf(out, "FEED %.5f %.5f %.5f\n", r.D0 * scale, r.D1 * scale, r.D2 * scale);
                break;
            case CANON_ARC_FEED_LINE:
                std::fprintf(out, "FEED %.5f %.5f %.5f\n", r.D2 * scale, r.D3 * scale, r.D4 * scale);
                break;
            case CANON_ARC_FEED:
                std::fprintf(out, "ARC %.5f %.5f %.5f %.5f %.5f %d\n", r.D2 * scale, r.D3 * scale, r.D6 * scale,
                             r.D4 * scale, r.D5 * scale, r.I1);
                break;
            case CANON_ARC_FEED_ZX:
            case CANON_ARC_FEED_YZ: {
                double x, y, z;
                ArcPlaneToXyz(r.Code, r.D2, r.D3, r.D6, &x, &y, &z);
                std::fprintf(out, "%s %.5f %.5f %.5f %.5f %.5f %d\n", r.Code == CANON_ARC_FEED_ZX ? "ARC-ZX" : "ARC-YZ",
                             x * scale, y * scale, z * scale, r.D4 * scale, r.D5 * scale, r.I1);
                break;
            }
            case CANON_DWELL:
                std::fprintf(out, "DWELL %.5f\n", r.D0);
                break;
            default:
                break;
        }
    }
    std::fprintf(out, "lines %d\nrecords %d\n", run.lineNumber, count);
    if (done) return 0;
    const int code = records ? run.lastCode : NCE_CANNOT_OPEN_FILE;
    std::fprintf(out, "error %d %s\n", code, interpreter->interp_error_reason(code).c_str());
    return 1;
}
