/*
 * Executes a program with an interpreter of its own and looks for a reason to refuse the run. Each
 * block is read and executed, and the output records it added are tested by TravelCheck; an
 * interpreter error ends the loop, while a travel breach is kept and the reading goes on in search
 * of a worse one. The interpreter is started before its state is set and closed before it is shut
 * down.
 */
#include "app/machine/RunPreCheck.h"

#include "app/machine/InterpreterDriver.h"

namespace {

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
        // The setup is in inches; a metric program gets millimetres, so 2 becomes 50.8.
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
            // Tested before the read code, so an unreadable line at or past runTo refuses nothing.
            // A runTo of 0 or less sets no end.
            if (setup.runTo > 0 && line >= setup.runTo) break;
            if (read != INTERP_OK) {
                if (!EndsTheProgram(read) && !result.breach) {
                    result.line = line;
                    result.code = read;
                    result.reason = interpreter.interp_error_reason(read);
                }
                break;
            }
            // Once set it stays set, so a jump back to an earlier line is still checked. Blocks
            // before runFrom are executed too, and an error in them refuses the run.
            reached = reached || line >= setup.runFrom;
            // Records from this index on belong to the block executed next.
            const int first = output.RecordCount();
            const int code = interpreter.interp_execute(nullptr);
            // An error after a motion beyond the travel leaves that motion
            // the refusal: it is what the operator must mend first.
            if (code > INTERP_ENDFILE && !result.breach) {
                result.line = line;
                result.code = code;
                result.reason = interpreter.interp_error_reason(code);
            }
            if (code > INTERP_ENDFILE) break;
            // The program is read to its end: the refusal names the point
            // farthest beyond the travel, and its line.
            const CanonRecordList* records = output.Current();
            for (int k = first; records && k < records->Count(); ++k) {
                CanonRecord record;
                if (!records->GetAt(k, &record)) continue;
                const TravelBreach breach = check.Check(record, setup.fiducial);
                // Strictly greater, so of two equal breaches the earlier is kept.
                if (breach && reached && check.Excess(breach) > check.Excess(result.breach)) {
                    result.line = line;
                    result.breach = breach;
                }
            }
            if (code == INTERP_EXIT) break;
        }
        interpreter.interp_close();
    }
    ShutDownInterpreter(interpreter);
    output.CanonFreeOutput();
    return result;
}
