#pragma once
// The RS274/NGC interpreter: reads a line into the block of its settings
// record, checks it, and executes it as calls of the canonical layer, which
// records them as CanonRecords.  One Interpreter holds everything a run needs
// (settings record, canonical layer, motion model, output array); two
// interpreters share nothing.  Operations return the statuses and error
// codes of InterpreterSettings.h.
//
// The operations are spread over one source file per purpose: reading a line
// (InterpreterReading.cpp), values and expressions (InterpreterValues.cpp),
// parameters and synchronisation (InterpreterParameters.cpp), o-words
// (InterpreterOwords.cpp), block execution (InterpreterExecution.cpp), motion
// (InterpreterMotion.cpp) and canned cycles (InterpreterCycles.cpp).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/machine/CanonLayer.h"
#include "app/machine/InterpreterSettings.h"
#include "app/machine/MachineOutput.h"
#include "app/machine/MotionModel.h"

// Limits of one run, so that a program with an endless loop or a huge repeat
// count ends with NCE_EXECUTION_BUDGET instead of hanging its caller or
// filling the memory.  What a runaway costs is time: `seconds` bounds the
// time the interpreter itself spends reading and executing the run's
// blocks, not the time its caller takes between them, so a run paced by the
// machine is held only to the interpreter's own work ("ExecutionBudget[s]"
// of the settings), nor the time its thread waits for a processor, so a
// loaded computer does not refuse a program an idle one runs.  `records` bounds the memory the records of a run take;
// `blocks` bounds the blocks executed (a bound the machine's speed does not
// change, for tests and fuzzing).  A program's own text is never held
// against the counts: each line read (a program line the first time it is
// read, or a text given) adds one block and kRecordsPerLine records to
// them, so only what loops, calls and repeat counts add is limited.  Zero
// means no limit.
struct ExecutionBudget {
    static constexpr int64_t kRecordsPerLine = 16;
    int64_t blocks = 0;
    int64_t records = 2'500'000;
    double seconds = 5;
};

class Interpreter {
public:
    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Back to the state at process start: settings zeroed, file closed,
    // canonical layer and model reset, no output array.
    void Reset();

    // --- Program and lines ---
    int interp_open(const char* fileName);
    // Opens a program given as text, read as a file is (o-word jumps and
    // calls work); the text must stay as it is until the program is closed.
    int interp_open_text(const char* text, size_t length);
    int interp_read(const char* text);
    int interp_execute(const char* text);
    int interp_close();
    int interp_exit();
    int interp_sync_machine();
    int interp_store_parameters(const char* fileName, const double* parameters);

    // --- Reports ---
    int interp_line_number() const { return s_->line_number; }
    void interp_line_text(char* destination, size_t size) const;
    void interp_error_stack_entry(int index, char* destination, size_t size) const;
    static void interp_error_text(int code, char* destination, size_t size) {
        InterpErrorText(code, destination, size);
    }
    // What the operator reads of an error this interpreter returned last:
    // InterpErrorReason, with what the error found (a duplicate label's
    // first line).
    std::string interp_error_reason(int code) const;

    // --- Parts of the machine ---
    InterpreterSettings& Settings() { return *s_; }
    const InterpreterSettings& Settings() const { return *s_; }
    CanonLayer& Canon() { return canon_; }
    MachineOutput& Output() { return output_; }
    MotionModel& Model() { return model_; }

    // --- Side programs ---
    // Copies the whole settings record and the canonical layer's state (its
    // position, offsets and units) aside / back (once); a restore without a
    // valid copy changes nothing.
    void SaveState();
    void RestoreState();
    // No offsets (coordinate system, G92) for lines written in machine
    // coordinates, from SaveState until RestoreState brings them back.
    void ClearOffsets();
    // Takes over what another interpreter carries from one program to the
    // next (offsets, coordinate system, units, tool, modes, position: its
    // settings record and canonical layer's state), not its program, file
    // or output.  Both must be between programs.
    void TakeStateOf(const Interpreter& other);
    // Length units as G20 (inch) or G21 would set them, and the machine's
    // position in those units: the program's position is that less the
    // offsets in force, the canonical layer's that in millimetres.
    int SetUnitsAndPosition(double x, double y, double z, bool inch);

    void SetBudget(const ExecutionBudget& budget) { budget_ = budget; }
    const ExecutionBudget& Budget() const { return budget_; }
    // Counters of the budget; the driver resets them at each start-up.
    void ResetRunCounters() {
        blocksExecuted_ = 0, linesRead_ = 0, textsRead_ = 0, busyNanoseconds_ = 0, processorSince_ = -1;
    }

    // --- Values (public for tests and the fuzz target) ---
    // Reads at *position of the cleaned line; advances past what was read.
    int read_value(const char* line, int* position, double* result);
    int read_integer(const char* line, int* position, int* result);
    int read_expression(const char* line, int* position, double* result);

private:
    // Error stack: Error marks where an error is detected, Pass each caller
    // that hands it upwards.
    int Error(int code);
    // The same, with what the operator reads of it (interp_error_reason).
    int ErrorDetail(int code, const std::string& detail);
    int Pass(int code);

    // Reading
    int read_line_text(const char* text);
    int read_file_line(char* buffer, bool* tooLong);
    // Takes over an opened program file: the leading "%" line, the name.
    int open_program(std::FILE* file, const char* name);
    int lower_and_strip();
    int parse_block();
    int read_words();
    int read_one_word(int* position);
    int read_real_word(int* position, int* flag, double* value, int duplicateError);
    int read_g(int* position);
    int read_m(int* position);
    int read_comment(int* position);
    int read_parameter_setting(int* position);
    int complete_block();
    int check_block();
    int check_g10();
    void reset_line_state();
    // Only "%" and blanks.
    static bool IsPercentLine(const char* text);
    bool HasAxisWords() const;

    // Values
    int read_plain_number(const char* line, int* position, double* result);
    int read_parameter(const char* line, int* position, double* result);
    int read_function(const char* line, int* position, double* result);
    int read_operator(const char* line, int* position, int* op);
    int apply_operator(double* left, int op, double right);

    // Parameters
    double ToProgramUnits(double parameterValue) const;
    double ToParameterUnits(double programValue) const;
    // The machine's inches (reference points, tool table) and the program's
    // units.
    double InchesToProgramUnits(double inches) const;
    double ProgramUnitsToInches(double programValue) const;

    // O-words
    int read_oword(int* position);
    int execute_oword();
    int record_oword(int number);
    // To a subroutine's line (sub), or to a loop's line in the call running.
    int jump_to_oword(int number, bool sub);
    int return_from_call();
    // Whether the label is a repeat loop's, in the call running.
    bool IsRepeatLabel(int number) const;
    // The label of a line passed: subroutines at level -1, loops and
    // conditions at the call level they run in.
    struct OwordKey {
        int32_t level;
        int32_t number;
        auto operator<=>(const OwordKey&) const = default;
    };
    OwordKey KeyOf(int number, bool sub) const { return OwordKey{sub ? -1 : s_->call_level, number}; }

    // Execution
    int execute_block();
    void write_reports();
    int execute_m_codes();
    int execute_g_codes();
    int set_length_units(int code);
    int set_compensation(int code);
    int set_tool_length_offset(int code);
    int select_coordinate_system(int number);
    int execute_g10();
    int execute_reference_return(int code);
    // G28.1 / G30.1: the current point as G28's / G30's reference point.
    void store_reference_point(int code);
    int execute_g92_family(int code);
    int execute_stop();
    void move_to_new_origin(double newX, double newY, double newZ);

    // Motion
    int execute_motion();
    void find_end_point(double* x, double* y, double* z) const;
    int straight_move(int code);
    int arc_move(int code);
    int probe_move();
    int inverse_time_rate(double length);
    double arc_tolerance() const;

    // Cycles
    int execute_cycle(int code);
    int cycle_routine(int code, double r);
    int cycle_hole(int code, int plane, double x, double y, double r, double bottom, double clear, double middle,
                   double firstOffset, double secondOffset, double dwell, double peck);
    void cycle_traverse(int plane, double first, double second, double level);
    void cycle_feed(int plane, double first, double second, double level);
    void start_spindle_in_direction();
    bool OverRecordBudget() const;
    bool OverTimeBudget() const;
    // The interpreter's own time: from its making to its end a BusyTime adds
    // to the run's busy time (the outermost of nested ones).
    void BeginBusy();
    void EndBusy();
    class BusyTime {
    public:
        explicit BusyTime(Interpreter& interpreter) : interpreter_(interpreter) { interpreter_.BeginBusy(); }
        ~BusyTime() { interpreter_.EndBusy(); }
        BusyTime(const BusyTime&) = delete;
        BusyTime& operator=(const BusyTime&) = delete;

    private:
        Interpreter& interpreter_;
    };
    // The error that ends a block's output early: a move the canonical
    // layer refused, or the record budget; INTERP_OK otherwise.
    int OutputLimit() const;
    // The lines read so far: the furthest program line and the texts given.
    int64_t DistinctLines() const { return linesRead_ + textsRead_; }

    std::unique_ptr<InterpreterSettings> s_;
    // The o-word labels passed, as many as the program has (each is a line
    // of it); a call's own labels end with its return.  Saved and restored
    // with the settings.
    std::map<OwordKey, OwordEntry> owords_, savedOwords_;
    // The passes of each repeat loop running: how many follow the current
    // one, and whether its end just jumped back to it.
    struct RepeatPasses {
        int64_t left = 0;
        bool jumpedBack = false;
    };
    std::map<OwordKey, RepeatPasses> repeats_, savedRepeats_;
    // What the last error found, for interp_error_reason; empty for most.
    int errorDetailCode_ = 0;
    std::string errorDetail_;
    MachineOutput output_;
    MotionModel model_;
    CanonLayer canon_;
    std::unique_ptr<InterpreterSettings> saved_;
    CanonLayer savedCanon_;
    bool savedValid_ = false;
    ExecutionBudget budget_;
    int64_t blocksExecuted_ = 0;
    int64_t linesRead_ = 0;
    int64_t textsRead_ = 0;
    int busyDepth_ = 0;
    int64_t busySince_ = 0;  // nanoseconds of the coarse monotonic clock
    int64_t busyNanoseconds_ = 0;
    // The processor time the busy thread had used when the run's first busy
    // time began; -1 before.  Only that thread's clock is compared with it.
    int64_t processorSince_ = -1;
    std::thread::id processorThread_;
    // The text of the program opened from a file (interp_open), which the
    // interpreter reads from memory.
    std::string programText_;
};
