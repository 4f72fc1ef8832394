#pragma once
// Entry points of the interpreter for the rest of the program: a whole
// program file, or an interactive run of single lines, each turned into
// CanonRecords in an output array that the caller takes over, with the
// extents of the feed motion in inches.
//
// The gcode_* functions work on one process interpreter (ProcessInterpreter);
// callers must not let two runs overlap.  The functions taking an
// Interpreter& do the same work on any interpreter (tests, tools).

#include <cstddef>
#include <cstdint>

#include "app/core/Tarray.h"
#include "app/machine/CanonRecordList.h"
#include "app/machine/Interpreter.h"

// The outcome of one program run.
struct ProgramRun {
    CanonRecordList* records = nullptr;  // owned by the caller
    int lastCode = 0;                    // 0..3 regular, above 3 the error that ended it
    int lineNumber = 0;                  // lines read from the file
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    double feedMinX = 0, feedMinY = 0;
};

// Start-up for a program file (or none): velocity limits, motion model,
// status record, synchronisation, opening.  Returns the open code (0
// without a program); below 0 when the start-up itself failed.
int StartInterpreter(Interpreter& interpreter, const char* fileName);
// Closes nothing; exits the interpreter and switches the model off.
void ShutDownInterpreter(Interpreter& interpreter);
// Interprets a whole program file.  False when the file cannot be opened
// (run untouched) or when a block ended with an error (run filled).
bool InterpretProgram(Interpreter& interpreter, const char* fileName, ProgramRun* run);

// The interpreter of the gcode_* functions.
Interpreter& ProcessInterpreter();

bool gcode_begin(CanonRecordList** records);
int gcode_interpret_text(const char* text, int lineIndex, CanonRecordList** records, double* minX, double* maxX,
                         double* minY, double* maxY, double* feedMinX, double* feedMinY);
int gcode_interpret_text_simple(const char* text, int lineIndex, CanonRecordList** records);
bool gcode_end();
// A program text run as a whole, block by block, between gcode_begin and
// gcode_end: the text becomes the process interpreter's program (it must
// stay unchanged until gcode_end), so o-word subroutines and loops run as
// in a program file.  Each block is read (gcode_read_block) and then
// executed into the caller's records (gcode_execute_block); both answer
// the interpreter's status.  gcode_line_number is the program line (from 1)
// of the block read last.
int gcode_open_text(const char* text, size_t length);
int gcode_read_block();
int gcode_execute_block(CanonRecordList** records);
int gcode_line_number();
// The feed extents and feed minimum of the process interpreter's output
// since gcode_begin (inches).
void gcode_feed_extents(double* minX, double* maxX, double* minY, double* maxY, double* feedMinX, double* feedMinY);
void gcode_save_state();
void gcode_restore_state();
// Interpreter::ClearOffsets of the process interpreter.
void gcode_clear_offsets();
int gcode_set_units_and_position(double x, double y, double z, bool inch);
