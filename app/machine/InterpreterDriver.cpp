/*
 * Runs G-code through an Interpreter in two ways: InterpretProgram reads and executes a whole file
 * in one call, while the gcode_* functions leave the loop to their caller and share one
 * process-wide interpreter. Both rely on StartInterpreter and ShutDownInterpreter to bring the
 * motion model up and take it down around a run. Records collect in the interpreter's
 * MachineOutput; the gcode_* calls that execute lend it the caller's array for one call and take
 * it back. Errors are noted in the task status that start-up creates, so logging belongs between
 * start-up and shutdown.
 */
#include "app/machine/InterpreterDriver.h"

#include <cstring>

namespace {

void LogError(Interpreter& interpreter, int code) {
    // Codes up to INTERP_ENDFILE are regular outcomes and leave lastError alone, so it still holds
    // the last real error after later good calls.
    if (code <= INTERP_ENDFILE) return;
    interpreter.Model().Status().task.lastError = code;
    char text[80];
    Interpreter::interp_error_text(code, text, sizeof text);
}

// When no file is open but the task status remembers a name, that name is opened and the read
// retried once; a second failure is returned as it stands.
int ReadBlock(Interpreter& interpreter) {
    int code = interpreter.interp_read(nullptr);
    const char* remembered = interpreter.Model().Status().task.file;
    if (code == NCE_NO_TEXT_AND_NO_FILE && remembered[0] != '\0') {
        LogError(interpreter, interpreter.interp_open(remembered));
        code = interpreter.interp_read(nullptr);
    }
    LogError(interpreter, code);
    return code;
}

void CopyExtents(const MachineOutput& output, double* minX, double* maxX, double* minY, double* maxY, double* feedMinX,
                 double* feedMinY) {
    *minX = output.Extents().minX;
    *maxX = output.Extents().maxX;
    *minY = output.Extents().minY;
    *maxY = output.Extents().maxY;
    *feedMinX = output.Minimum().minX;
    *feedMinY = output.Minimum().minY;
}

}  // namespace

int StartInterpreter(Interpreter& interpreter, const char* fileName) {
    CanonLayer& canon = interpreter.Canon();
    MotionModel& model = interpreter.Model();
    // Each axis has a velocity limit before the model starts; through the sink below CreateStatus
    // can replace it.
    for (int axis = 0; axis < 3; ++axis) canon.SetVelocityLimit(axis, 1.0);
    model.Initialise();
    AxisLimitSink sink{[&](int axis, double velocity) { canon.SetVelocityLimit(axis, velocity); },
                       [&](int axis, double acceleration) { canon.SetAccelerationLimit(axis, acceleration); }};
    if (!model.CreateStatus(sink)) {
        ShutDownInterpreter(interpreter);
        return -1;
    }
    model.SwitchOn();
    interpreter.interp_sync_machine();
    int code = INTERP_OK;
    TaskStatus& task = model.Status().task;
    if (fileName) {
        // Remembered for ReadBlock, which reopens this name when a read finds no file open.
        std::strncpy(task.file, fileName, sizeof task.file - 1);
        code = interpreter.interp_open(fileName);
        LogError(interpreter, code);
    } else {
        // An empty name switches off the reopening in ReadBlock.
        task.file[0] = '\0';
    }
    interpreter.ResetRunCounters();
    return code;
}

void ShutDownInterpreter(Interpreter& interpreter) {
    if (!interpreter.Model().HasStatus()) return;
    interpreter.interp_exit();
    interpreter.Model().ShutDown();
}

bool InterpretProgram(Interpreter& interpreter, const char* fileName, ProgramRun* run) {
    MachineOutput& output = interpreter.Output();
    // Output starts before StartInterpreter, so records made during start-up land in the same
    // array as the program's.
    output.ArmExtents();
    output.CanonBeginOutput(0);
    const int opened = StartInterpreter(interpreter, fileName);
    if (opened < 0 || opened > INTERP_ENDFILE) {
        ShutDownInterpreter(interpreter);
        return false;
    }
    int code;
    for (;;) {
        code = ReadBlock(interpreter);
        // A block-delete line ("/") is read and passed over; ending the load
        // there would drop the rest of the program and still report success.
        if (code == INTERP_EXECUTE_FINISH) continue;
        if (code != INTERP_OK) break;
        TaskStatus& task = interpreter.Model().Status().task;
        task.currentLine = interpreter.interp_line_number();
        interpreter.interp_line_text(task.command, sizeof task.command);
        code = interpreter.interp_execute(nullptr);
        LogError(interpreter, code);
        // Not only errors leave the loop here: INTERP_EXIT, the answer to M2 or M30, ends the run
        // even if more lines follow.
        if (code != INTERP_OK) break;
    }
    run->lineNumber = interpreter.interp_line_number();
    interpreter.interp_close();
    ShutDownInterpreter(interpreter);
    // Taken after the shutdown, so that whatever closing and exiting put out is still included.
    run->records = output.CanonTakeOutput();
    run->lastCode = code;
    CopyExtents(output, &run->minX, &run->maxX, &run->minY, &run->maxY, &run->feedMinX, &run->feedMinY);
    return code >= 0 && code <= INTERP_ENDFILE;
}

Interpreter& ProcessInterpreter() {
    // Constructed on the first call and kept until the process ends, so state carries over from
    // one gcode_* call to the next.
    static Interpreter interpreter;
    return interpreter;
}

bool gcode_begin(CanonRecordList** records) {
    Interpreter& interpreter = ProcessInterpreter();
    interpreter.Output().ArmExtents();
    interpreter.Output().CanonBeginOutput(0);
    StartInterpreter(interpreter, nullptr);
    *records = interpreter.Output().CanonTakeOutput();
    return true;
}

int gcode_interpret_text(const char* text, int, CanonRecordList** records, double* minX, double* maxX, double* minY,
                         double* maxY, double* feedMinX, double* feedMinY) {
    Interpreter& interpreter = ProcessInterpreter();
    MachineOutput& output = interpreter.Output();
    output.CanonSetOutput(*records);
    const int code = interpreter.interp_execute(text);
    *records = output.CanonTakeOutput();
    // A null minX means no extents are wanted; when it is given, the other five pointers must be
    // valid too.
    if (minX) CopyExtents(output, minX, maxX, minY, maxY, feedMinX, feedMinY);
    return code;
}

int gcode_interpret_text_simple(const char* text, int lineIndex, CanonRecordList** records) {
    return gcode_interpret_text(text, lineIndex, records, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool gcode_end() {
    Interpreter& interpreter = ProcessInterpreter();
    // The close is logged before the shutdown because LogError writes to the status record.
    LogError(interpreter, interpreter.interp_close());
    ShutDownInterpreter(interpreter);
    return true;
}

int gcode_open_text(const char* text, size_t length) {
    Interpreter& interpreter = ProcessInterpreter();
    const int code = interpreter.interp_open_text(text, length);
    LogError(interpreter, code);
    return code;
}

int gcode_read_block() {
    Interpreter& interpreter = ProcessInterpreter();
    // Calls interp_read directly instead of ReadBlock, so a missing program is reported and no
    // remembered file is opened.
    const int code = interpreter.interp_read(nullptr);
    LogError(interpreter, code);
    return code;
}

int gcode_execute_block(CanonRecordList** records) {
    Interpreter& interpreter = ProcessInterpreter();
    MachineOutput& output = interpreter.Output();
    output.CanonSetOutput(*records);
    const int code = interpreter.interp_execute(nullptr);
    *records = output.CanonTakeOutput();
    LogError(interpreter, code);
    return code;
}

int gcode_line_number() {
    return ProcessInterpreter().interp_line_number();
}

void gcode_feed_extents(double* minX, double* maxX, double* minY, double* maxY, double* feedMinX, double* feedMinY) {
    CopyExtents(ProcessInterpreter().Output(), minX, maxX, minY, maxY, feedMinX, feedMinY);
}

void gcode_save_state() {
    ProcessInterpreter().SaveState();
}
void gcode_restore_state() {
    ProcessInterpreter().RestoreState();
}
void gcode_clear_offsets() {
    ProcessInterpreter().ClearOffsets();
}

int gcode_set_units_and_position(double x, double y, double z, bool inch) {
    Interpreter& interpreter = ProcessInterpreter();
    return interpreter.SetUnitsAndPosition(x, y, z, inch);
}
