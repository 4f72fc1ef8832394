#include "app/machine/RunPreCheck.h"

#include "app/machine/InterpreterDriver.h"

namespace {

// A runaway program, and commands this machine cannot carry out, refuse the
// whole run: none of the program moves.  Other errors are met at their line.
bool RefusedBeforeTheRun(int code) {
    return code == NCE_EXECUTION_BUDGET || code == NCE_PROBE_NOT_ON_MACHINE || code == NCE_AXIS_NOT_ON_MACHINE ||
           code == NCE_G10_WITHOUT_L2 || code == NCE_DUPLICATE_OWORD;
}

// How a program's text may end without an error (as the run ends it).
bool EndsTheProgram(int code) {
    return code <= INTERP_ENDFILE || code == NCE_FILE_ENDS_WITHOUT_END || code == NCE_FILE_ENDS_WITHOUT_PERCENT;
}

}  // namespace

RunPreCheckResult PreCheckRun(const std::string& program, const RunPreCheckSetup& setup, const MachineTravel& travel) {
    RunPreCheckResult result;
    Interpreter interpreter;
    interpreter.SetBudget(setup.budget);
    MachineOutput& output = interpreter.Output();
    output.CanonBeginOutput(0);
    if (StartInterpreter(interpreter, nullptr) != INTERP_OK) return result;
    if (setup.startState) {
        interpreter.TakeStateOf(*setup.startState);
    } else {
        interpreter.SetUnitsAndPosition(setup.inch ? setup.x : setup.x * 25.4, setup.inch ? setup.y : setup.y * 25.4,
                                        setup.inch ? setup.z : setup.z * 25.4, setup.inch);
    }
    TravelCheck check(travel);
    check.SetPosition(setup.x, setup.y, setup.z);
    bool reached = setup.runFrom <= 0;
    if (interpreter.interp_open_text(program.data(), program.size()) == INTERP_OK) {
        for (;;) {
            const int read = interpreter.interp_read(nullptr);
            if (read == INTERP_EXECUTE_FINISH) continue;
            const int32_t line = interpreter.interp_line_number() - 1;
            if (setup.runTo > 0 && line >= setup.runTo) break;
            if (read != INTERP_OK) {
                if (!EndsTheProgram(read)) {
                    result.line = line;
                    result.code = read;
                    result.reason = interpreter.interp_error_reason(read);
                }
                break;
            }
            reached = reached || line >= setup.runFrom;
            const int first = output.RecordCount();
            const int code = interpreter.interp_execute(nullptr);
            if (RefusedBeforeTheRun(code)) {
                result.line = line;
                result.code = code;
                result.reason = interpreter.interp_error_reason(code);
                break;
            }
            if (code > INTERP_ENDFILE) break;
            const CanonRecordList* records = output.Current();
            for (int k = first; records && k < records->Count(); ++k) {
                CanonRecord record;
                if (!records->GetAt(k, &record)) continue;
                const TravelBreach breach = check.Check(record, setup.fiducial);
                if (breach && reached) {
                    result.line = line;
                    result.breach = breach;
                    break;
                }
            }
            if (result.line >= 0 || code == INTERP_EXIT) break;
        }
        interpreter.interp_close();
    }
    ShutDownInterpreter(interpreter);
    output.CanonFreeOutput();
    return result;
}
