// Executing a block that has been read and checked, in a fixed order:
// comment, feed mode, feed rate, spindle speed, tool, M codes, G codes,
// motion, and last the stopping codes.  The first error ends the block;
// what earlier steps changed stays changed.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

#include "app/core/AsciiText.h"
#include "app/core/Length.h"
#include "app/machine/Interpreter.h"

namespace {

// Must be asked before a double is cast to a 32-bit int, since an out-of-range cast is undefined.
// NaN fails both comparisons and so answers false.
bool FitsInt32(double value) {
    return value >= -2147483648.0 && value <= 2147483647.0;
}

// The coarse monotonic clock (a few milliseconds a tick, read in a few
// nanoseconds): a block takes far less than a tick, and the ticks that fall
// within blocks add up to the time the blocks took.
int64_t CoarseNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The processor time the calling thread has used: a system call, so it is
// read once a run and where the coarse clock says the budget is spent.
int64_t ThreadProcessorNanoseconds() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return int64_t{used.tv_sec} * 1'000'000'000 + used.tv_nsec;
}

// The clock is read for the time budget every this many blocks.
constexpr int64_t kBlocksPerTimeCheck = 256;

}  // namespace

// Busy spans may nest; only the outermost one takes the start time, so nested work is not counted
// twice.
void Interpreter::BeginBusy() {
    if (busyDepth_++ != 0) return;
    busySince_ = CoarseNanoseconds();
    // A negative processorSince_ means the run has no processor reading yet. The thread is kept
    // beside it because a thread's processor clock can't be compared with another thread's.
    if (processorSince_ < 0) {
        processorSince_ = ThreadProcessorNanoseconds();
        processorThread_ = std::this_thread::get_id();
    }
}

void Interpreter::EndBusy() {
    if (--busyDepth_ == 0) busyNanoseconds_ += CoarseNanoseconds() - busySince_;
}

// The busy time counts what the thread waited for a processor within the
// blocks too; once it is past the budget, the thread's own processor time
// since the run began decides (it holds the caller's work between blocks as
// well, so it is the smaller only where the thread waited).  A run whose
// blocks moved to another thread keeps the busy time.
bool Interpreter::OverTimeBudget() const {
    // Written as a negation so that zero, a negative number and NaN all mean no time limit.
    if (!(budget_.seconds > 0)) return false;
    const double limit = budget_.seconds * 1e9;
    // interp_execute asks from inside a busy span, whose time is not yet in busyNanoseconds_ and
    // has to be added here.
    const int64_t open = busyDepth_ > 0 ? CoarseNanoseconds() - busySince_ : 0;
    if (static_cast<double>(busyNanoseconds_ + open) <= limit) return false;
    if (processorSince_ < 0 || processorThread_ != std::this_thread::get_id()) return true;
    return static_cast<double>(ThreadProcessorNanoseconds() - processorSince_) > limit;
}

// The limit grows with DistinctLines(), by kRecordsPerLine for each; a budget of 0 records
// switches the test off.
bool Interpreter::OverRecordBudget() const {
    return budget_.records > 0 &&
           output_.RecordCount() > budget_.records + ExecutionBudget::kRecordsPerLine * DistinctLines();
}

// A refused move outranks the record budget, the same precedence interp_execute gives them.
int Interpreter::OutputLimit() const {
    if (canon_.Refused()) return NCE_BEYOND_TRAVEL;
    return OverRecordBudget() ? static_cast<int>(NCE_EXECUTION_BUDGET) : static_cast<int>(INTERP_OK);
}

// With null text it executes the block read last. With text it reads first, and any status other
// than INTERP_OK is returned without executing, INTERP_EXECUTE_FINISH included.
int Interpreter::interp_execute(const char* text) {
    InterpreterSettings& s = *s_;
    const BusyTime busy(*this);
    if (text) {
        if (int status = interp_read(text)) return status;
    }
    // Counted before the o-word and skip tests, so loop lines and passed-over blocks use up the
    // block budget as well.
    ++blocksExecuted_;
    // With a budget of 100 blocks and 20 distinct lines, block 120 still runs and block 121 is
    // refused.
    if (budget_.blocks > 0 && blocksExecuted_ > budget_.blocks + DistinctLines()) return Error(NCE_EXECUTION_BUDGET);
    // The clock is consulted only at blocks 256, 512 and so on, so a run can go past its time by
    // up to 255 blocks before this test sees it.
    if (blocksExecuted_ % kBlocksPerTimeCheck == 0 && OverTimeBudget()) return Error(NCE_EXECUTION_BUDGET);
    // O-word blocks come before the skip test so that they still reach execute_oword while other
    // blocks are being passed over.
    if (s.block.oword_number != 0) {
        const int status = execute_oword();
        return status > INTERP_EXECUTE_FINISH ? Pass(status) : status;
    }
    if (s.skip_to_oword != 0) return INTERP_OK;
    // Assignments reach the parameters only here, so a block passed over above changes none. They
    // are applied in order: if a number occurs twice, the later value stays.
    for (int i = 0; i < s.pending_count; ++i) s.parameters[s.pending_numbers[i]] = s.pending_values[i];
    s.pending_count = 0;
    if (s.text_length == 0) return INTERP_OK;
    // A word for an axis the machine lacks would be dropped without a move.
    if (s.block.a_flag || s.block.b_flag || s.block.c_flag) return Error(NCE_AXIS_NOT_ON_MACHINE);
    int status = execute_block();
    // Runs even when the block failed, because the steps before the error have already changed the
    // state being reported.
    write_reports();
    // A refused move comes first: what the block did after it built on it.
    if (canon_.TakeRefusal()) return Error(NCE_BEYOND_TRAVEL);
    if (status > INTERP_EXECUTE_FINISH) return Pass(status);
    // Tested after the block, so the records that went over the limit are already in the output.
    // The error also replaces an INTERP_EXIT.
    if (OverRecordBudget()) return Error(NCE_EXECUTION_BUDGET);
    return status;
}

// Fills the report arrays from the state after the block. G codes are given times ten, so 170 is
// G17 and 591 is G59.1; M codes are given as they are, and -1 stands for none.
void Interpreter::write_reports() {
    InterpreterSettings& s = *s_;
    const GcodeBlock& b = s.block;
    int32_t* g = s.report_g_codes;
    g[0] = s.line_number;
    g[1] = s.motion_mode;
    g[2] = b.g_slots[0];
    // The plane numbers are those execute_g_codes sets: 1 for G17, 3 for G18 and 2 for G19.
    g[3] = s.plane == 1 ? 170 : s.plane == 3 ? 180 : 190;
    g[4] = s.comp_side == 1 ? 420 : s.comp_side == 2 ? 410 : 400;
    g[5] = s.length_units == 1 ? 200 : 210;
    g[6] = s.distance_mode == 1 ? 910 : 900;
    g[7] = s.feed_mode == 1 ? 930 : 940;
    // Reverses the numbering in execute_g_codes: system 1 gives 540, 6 gives 590, 7 gives 591 and
    // 9 gives 593. A number below 1 reports 530.
    g[8] = s.coord_system >= 1 && s.coord_system <= 6 ? s.coord_system * 10 + 530
           : s.coord_system >= 7                      ? s.coord_system + 584
                                                      : 530;
    g[9] = s.tool_length_offset != 0 ? 430 : 490;
    g[10] = s.cycle_return_mode == 1 ? 980 : 990;
    g[11] = s.motion_control_mode == 3 ? 640 : s.motion_control_mode == 2 ? 610 : 611;
    int32_t* m = s.report_m_codes;
    m[0] = s.line_number;
    m[1] = b.m_slots[4];
    // Spindle state 1 is stopped (M5), 2 clockwise (M3) and 3 counterclockwise (M4).
    m[2] = s.spindle_state == 1 ? 5 : s.spindle_state == 2 ? 3 : 4;
    m[3] = b.m_slots[6];
    // Mist and flood can be on together, so they take two entries: both on gives 7 and 8, flood
    // alone -1 and 8, neither 9 and -1.
    m[4] = s.mist == 1 ? 7 : s.flood == 1 ? -1 : 9;
    m[5] = s.flood == 1 ? 8 : -1;
    m[6] = s.feed_override_on == 1 ? 48 : 49;
    s.report_values[0] = s.line_number;
    s.report_values[1] = s.feed_rate;
    s.report_values[2] = s.speed;
}

int Interpreter::execute_block() {
    InterpreterSettings& s = *s_;
    GcodeBlock& b = s.block;
    if (b.comment[0] != '\0') {
        const char* comment = b.comment;
        while (*comment == ' ') ++comment;
        // Only a comment starting with "msg," is passed on, without those four characters: "
        // MSG,hello" sends "hello". Other comments have no effect here.
        if (StartsWithNoCase(comment, "msg,")) canon_.MESSAGE_MSG(comment + 4);
    }
    if (b.g_slots[5] == 930)
        s.feed_mode = 1;
    else if (b.g_slots[5] == 940)
        s.feed_mode = 0;
    // The feed mode is settled first because it decides what F means. After G93 on the same line F
    // is an inverse time for the move, not a rate, and must not reach SET_FEED_RATE; after G94 it
    // does. An f_value of -1 means no F word.
    if (b.f_value > -1.0 && s.feed_mode == 0) {
        canon_.SET_FEED_RATE(b.f_value);
        s.feed_rate = b.f_value;
    }
    if (b.s_value > -1.0) {
        canon_.SET_SPINDLE_SPEED(b.s_value);
        s.speed = b.s_value;
    }
    if (b.t_value != -1) {
        if (b.t_value > s.tool_limit) return Error(NCE_T_TOO_LARGE);
        canon_.SELECT_TOOL(b.t_value);
        s.selected_tool = b.t_value;
    }
    if (int status = execute_m_codes()) return Pass(status);
    if (int status = execute_g_codes()) return Pass(status);
    if (b.m_slots[4] != -1) return execute_stop();
    return s.probe_pending == 1 ? INTERP_EXECUTE_FINISH : INTERP_OK;
}

// Works in the order output bits, tool change, spindle, coolant, overrides. With M6 and M3 on one
// line the tool is therefore changed first and the spindle started afterwards.
int Interpreter::execute_m_codes() {
    InterpreterSettings& s = *s_;
    const GcodeBlock& b = s.block;
    if (b.m_slots[5] != -1) {
        // Rounds to the nearest whole number with halves away from zero: 2.5 becomes 3 and -2.5
        // becomes -3. The range is tested before the cast.
        const double rounded = b.p_value < 0 ? std::ceil(b.p_value - 0.5) : std::floor(b.p_value + 0.5);
        if (!FitsInt32(rounded)) return Error(NCE_BAD_NUMBER_TEXT);
        const int bit = static_cast<int>(rounded);
        switch (b.m_slots[5]) {
            case 62:
                canon_.SET_MOTION_OUTPUT_BIT(bit);
                break;
            case 63:
                canon_.CLEAR_MOTION_OUTPUT_BIT(bit);
                break;
            case 64:
                canon_.SET_AUX_OUTPUT_BIT(bit);
                break;
            default:
                canon_.CLEAR_AUX_OUTPUT_BIT(bit);
                break;
        }
    }
    if (b.m_slots[6] == 6) {
        // Negative means no tool has been selected. A T word on the same line is enough, since
        // execute_block handles it before the M codes.
        if (s.selected_tool < 0) return Error(NCE_M6_WITHOUT_TOOL);
        canon_.CHANGE_TOOL(s.selected_tool);
        s.tool_in_spindle = s.selected_tool;
        // Only the recorded state becomes stopped; STOP_SPINDLE_TURNING is not called. A spindle
        // code on the same line then sets the state anew.
        s.spindle_state = 1;
    }
    switch (b.m_slots[7]) {
        case 3:
            canon_.START_SPINDLE_CLOCKWISE();
            s.spindle_state = 2;
            break;
        case 4:
            canon_.START_SPINDLE_COUNTERCLOCKWISE();
            s.spindle_state = 3;
            break;
        case 5:
            canon_.STOP_SPINDLE_TURNING();
            s.spindle_state = 1;
            break;
        default:
            break;
    }
    switch (b.m_slots[8]) {
        case 7:
            canon_.MIST_ON();
            s.mist = 1;
            break;
        case 8:
            canon_.FLOOD_ON();
            s.flood = 1;
            break;
        case 9:
            // M9 ends both coolants, whereas M7 and M8 each leave the other one as it was.
            canon_.MIST_OFF();
            s.mist = 0;
            canon_.FLOOD_OFF();
            s.flood = 0;
            break;
        default:
            break;
    }
    if (b.m_slots[9] == 48)
        s.feed_override_on = s.speed_override_on = 1;
    else if (b.m_slots[9] == 49)
        s.feed_override_on = s.speed_override_on = 0;
    // Reported last, so the other M codes on the line have already taken effect when the block
    // fails.
    if (b.user_m_code) return Error(NCE_UNKNOWN_M_CODE);
    return INTERP_OK;
}

// Settings come before motion, so a move uses the plane, units, offsets and distance mode given on
// its own line. Units come before the tool length and coordinate system because those convert
// stored values into program units; the other way round they would convert to the old units and
// then be rescaled.
int Interpreter::execute_g_codes() {
    InterpreterSettings& s = *s_;
    const GcodeBlock& b = s.block;
    if (b.g_slots[0] == 40) canon_.DWELL(b.p_value);
    if (b.g_slots[2] != -1) {
        int plane;
        switch (b.g_slots[2]) {
            case 170:
                plane = 1;
                break;
            case 180:
                // Compensation exists only in the XY plane. set_compensation refuses to start in
                // another plane, and this keeps the plane from changing while it is on; G17 needs
                // no test.
                if (s.comp_side != 0) return Error(NCE_G18_WITH_COMPENSATION);
                plane = 3;
                break;
            case 190:
                if (s.comp_side != 0) return Error(NCE_G19_WITH_COMPENSATION);
                plane = 2;
                break;
            default:
                return Error(NCE_BAD_PLANE);
        }
        canon_.SELECT_PLANE(plane);
        s.plane = plane;
    }
    if (b.g_slots[6] != -1) {
        if (int status = set_length_units(b.g_slots[6])) return Pass(status);
    }
    if (b.g_slots[7] != -1) {
        if (int status = set_compensation(b.g_slots[7])) return Pass(status);
    }
    if (b.g_slots[8] != -1) {
        if (int status = set_tool_length_offset(b.g_slots[8])) return Pass(status);
    }
    if (b.g_slots[12] != -1) {
        const int code = b.g_slots[12];
        // 540 to 590 give 1 to 6, and 591 to 593 give 7 to 9: (550 - 530) / 10 is 2, 592 - 584 is
        // 8.
        const int number = code >= 540 && code <= 590 ? (code - 530) / 10 : code - 584;
        if (number < 1 || number > 9) return Error(NCE_BAD_COORD_SYSTEM);
        select_coordinate_system(number);
    }
    switch (b.g_slots[13]) {
        case -1:
            break;
        case 610:
            canon_.SET_MOTION_CONTROL_MODE(2, 0);
            s.motion_control_mode = 2;
            break;
        case 611:
            canon_.SET_MOTION_CONTROL_MODE(1, 0);
            s.motion_control_mode = 1;
            break;
        case 640:
            canon_.SET_MOTION_CONTROL_MODE(3, b.p_value >= 0 ? b.p_value : 0);
            s.motion_control_mode = 3;
            break;
        default:
            return Error(NCE_BAD_PATH_CONTROL);
    }
    if (b.g_slots[3] == 900)
        s.distance_mode = 0;
    else if (b.g_slots[3] == 910)
        s.distance_mode = 1;
    else if (b.g_slots[3] != -1)
        return Error(NCE_BAD_DISTANCE_MODE);
    // Numbered the opposite way to distance_mode: here 1 is absolute (G90.1) and 0 incremental
    // (G91.1).
    if (b.g_slots[4] == 901)
        s.arc_distance_mode = 1;
    else if (b.g_slots[4] == 911)
        s.arc_distance_mode = 0;
    if (b.g_slots[10] == 980)
        s.cycle_return_mode = 1;
    else if (b.g_slots[10] == 990)
        s.cycle_return_mode = 0;
    else if (b.g_slots[10] != -1)
        return Error(NCE_BAD_RETURN_LEVEL);
    // These act before the line's motion, so offsets changed by G10 or G92 already apply to a move
    // executed below.
    switch (b.g_slots[0]) {
        case 100:
            if (int status = execute_g10()) return Pass(status);
            break;
        case 280:
        case 300:
            if (int status = execute_reference_return(b.g_slots[0])) return Pass(status);
            break;
        case 281:
        case 301:
            store_reference_point(b.g_slots[0]);
            break;
        case 920:
        case 921:
        case 922:
        case 923:
            if (int status = execute_g92_family(b.g_slots[0])) return Pass(status);
            break;
        default:
            break;
    }
    if (b.pending_motion != -1) {
        if (int status = execute_motion()) return Pass(status);
    }
    return INTERP_OK;
}

// Rescales the stored position and offsets so that they describe the same place in the new units:
// X 2 under G20 becomes 50.8 on G21. Parameters are not touched, since they are converted whenever
// they are read or written.
int Interpreter::set_length_units(int code) {
    InterpreterSettings& s = *s_;
    // comp_radius is held in program units and is not among the values rescaled below.
    if (s.comp_side != 0) return Error(NCE_UNITS_WITH_COMPENSATION);
    int units;
    double factor;
    if (code == 200)
        units = 1, factor = Length::kInchPerMm;
    else if (code == 210)
        units = 2, factor = 25.4;
    else
        return Error(NCE_BAD_UNITS);
    canon_.SELECT_LENGTH_UNITS(units);
    // The canon layer is told every time, but scaling must happen only on a real change: a second
    // G21 would turn 25.4 into 645.16.
    if (s.length_units == units) return INTERP_OK;
    s.length_units = units;
    for (double* value : {&s.current_x, &s.current_y, &s.current_z, &s.g92_offset_x, &s.g92_offset_y, &s.g92_offset_z,
                          &s.origin_offset_x, &s.origin_offset_y, &s.origin_offset_z, &s.tool_length_offset}) {
        *value *= factor;
    }
    // Asked of the canon layer after its own unit change instead of being scaled here, so the
    // order of the two calls matters.
    s.feed_rate = canon_.GET_EXTERNAL_FEED_RATE();
    return INTERP_OK;
}

int Interpreter::set_compensation(int code) {
    InterpreterSettings& s = *s_;
    // G40 also forgets the compensation point, so a later G41 or G42 does not start from a stale
    // one.
    if (code == 400) {
        s.comp_side = 0;
        s.comp_point_x = kUnknownCompPoint;
        return INTERP_OK;
    }
    if (code != 410 && code != 420) return Error(NCE_BAD_COMPENSATION);
    if (s.plane != 1) return Error(NCE_COMPENSATION_OUTSIDE_XY);
    if (s.comp_side != 0) return Error(NCE_COMPENSATION_ALREADY_ON);
    // The D word chooses the tool; without it the tool in the spindle counts. A tool number
    // outside the table gives radius 0 and so passes the test below.
    const int tool = s.block.d_value != -1 ? s.block.d_value : s.tool_in_spindle;
    const double radius = tool >= 0 && tool <= kToolLimit ? InchesToProgramUnits(s.tool_table[tool].diameter) / 2 : 0;
    // The path is never offset: with a radius the tool would cut off it.
    if (radius != 0) return Error(NCE_COMPENSATION_WITH_RADIUS);
    s.comp_radius = radius;
    // Side 2 is G41 and side 1 is G42, which write_reports turns back into 410 and 420.
    s.comp_side = code == 410 ? 2 : 1;
    return INTERP_OK;
}

// The machine does not move when the offset changes, so current_z plus the offset must stay the
// same. At Z 5 with no offset, G43 with a length of 2 makes Z 3, and G49 brings back 5.
int Interpreter::set_tool_length_offset(int code) {
    InterpreterSettings& s = *s_;
    if (code == 490) {
        canon_.USE_TOOL_LENGTH_OFFSET(0);
        s.current_z += s.tool_length_offset;
        s.tool_length_offset = 0;
        return INTERP_OK;
    }
    if (code != 430) return Error(NCE_BAD_TOOL_LENGTH);
    if (s.block.h_value == -1) return Error(NCE_G43_WITHOUT_H);
    const double offset = InchesToProgramUnits(s.tool_table[s.block.h_value].length);
    canon_.USE_TOOL_LENGTH_OFFSET(offset);
    s.current_z = s.current_z + s.tool_length_offset - offset;
    s.tool_length_offset = offset;
    return INTERP_OK;
}

// Changes the work origin without moving the tool, by keeping position plus origin constant: X 10
// with origin 2 becomes X 7 with origin 5, both 12. The arguments are in program units and exclude
// G92, which is added only for the canon layer.
void Interpreter::move_to_new_origin(double newX, double newY, double newZ) {
    InterpreterSettings& s = *s_;
    s.current_x += s.origin_offset_x - newX;
    s.current_y += s.origin_offset_y - newY;
    s.current_z += s.origin_offset_z - newZ;
    s.origin_offset_x = newX;
    s.origin_offset_y = newY;
    s.origin_offset_z = newZ;
    canon_.SET_ORIGIN_OFFSETS(newX + s.g92_offset_x, newY + s.g92_offset_y, newZ + s.g92_offset_z);
}

int Interpreter::select_coordinate_system(int number) {
    InterpreterSettings& s = *s_;
    // Choosing the active system again does nothing, so its parameters are not reread either.
    if (number == s.coord_system) return INTERP_OK;
    s.coord_system = number;
    s.parameters[5220] = number;
    // Each system has a block of 20 parameters: system 1 starts at 5221, system 2 at 5241 and
    // system 9 at 5381. The first three are X, Y and Z.
    const int base = 5201 + 20 * number;
    move_to_new_origin(ToProgramUnits(s.parameters[base]), ToProgramUnits(s.parameters[base + 1]),
                       ToProgramUnits(s.parameters[base + 2]));
    return INTERP_OK;
}

int Interpreter::execute_g10() {
    InterpreterSettings& s = *s_;
    const GcodeBlock& b = s.block;
    // The small addition keeps a computed P just below a whole number from dropping to the one
    // before: 2.99995 gives 3, while 2.5 gives 2.
    const int p = static_cast<int>(std::floor(b.p_value + 0.0001));
    if (b.l_value == 1) {
        // Only the words given change the tool's entry.
        InterpToolEntry& tool = s.tool_table[p];
        tool.number = p;
        if (b.z_flag) tool.length = ProgramUnitsToInches(b.z_value);
        // R is a radius but the table holds a diameter, in inches. The tool length offset in force
        // is not changed by this; it takes the new entry at the next G43.
        if (b.r_flag) tool.diameter = 2 * ProgramUnitsToInches(b.r_value);
        return INTERP_OK;
    }
    // P0 means the active system, and at least 1, so that base never falls below 5221.
    const int n = p == 0 ? std::max(s.coord_system, 1) : p;
    const int base = 5201 + 20 * n;
    // L2 gives the offsets; L20 the coordinates the current point takes in
    // that system, so its offsets are where the point lies (without G92 and
    // the tool length) less those coordinates.
    const bool here = b.l_value == 20;
    const int flags[3] = {b.x_flag, b.y_flag, b.z_flag};
    const double words[3] = {b.x_value, b.y_value, b.z_value};
    const double current[3] = {s.current_x + s.origin_offset_x, s.current_y + s.origin_offset_y,
                               s.current_z + s.origin_offset_z};
    double offsets[3];
    for (int axis = 0; axis < 3; ++axis) {
        if (flags[axis]) {
            // With X 10 and origin 2 the point lies at 12. L20 X0 stores 12, and
            // move_to_new_origin then makes the current X 0; L2 X0 would store 0 and leave X at
            // 12.
            offsets[axis] = here ? current[axis] - words[axis] : words[axis];
            s.parameters[base + axis] = ToParameterUnits(offsets[axis]);
        } else {
            // An axis without a word keeps its parameter; its value is only read because
            // move_to_new_origin needs all three.
            offsets[axis] = ToProgramUnits(s.parameters[base + axis]);
        }
    }
    // Another system's offsets are only stored, and take effect when that system is selected.
    if (n == s.coord_system) move_to_new_origin(offsets[0], offsets[1], offsets[2]);
    return INTERP_OK;
}

int Interpreter::execute_reference_return(int code) {
    InterpreterSettings& s = *s_;
    if (s.comp_side != 0) return Error(NCE_REFERENCE_WITH_COMPENSATION);
    const GcodeBlock& b = s.block;
    // Through the point the axis words give (absolute or incremental, as
    // a move's end), then on to the reference point: only the axes the line
    // names, or every axis when it names none.
    double x, y, z;
    find_end_point(&x, &y, &z);
    canon_.STRAIGHT_RAPID(x, y, z);
    const bool every = !b.x_flag && !b.y_flag && !b.z_flag;
    // The reference point is a place on the machine, kept in the machine's
    // inches: G20 and G21 never move it.
    const int base = code == 280 ? 5161 : 5181;
    // The canon layer takes program coordinates, so the offsets come off the machine position: a
    // reference at 10 with origin 2 and G92 offset 1 gives X 7. An axis not named keeps the
    // intermediate point's value.
    if (every || b.x_flag) x = InchesToProgramUnits(s.parameters[base]) - (s.origin_offset_x + s.g92_offset_x);
    if (every || b.y_flag) y = InchesToProgramUnits(s.parameters[base + 1]) - (s.origin_offset_y + s.g92_offset_y);
    if (every || b.z_flag)
        z = InchesToProgramUnits(s.parameters[base + 2]) - (s.origin_offset_z + s.g92_offset_z) - s.tool_length_offset;
    canon_.STRAIGHT_RAPID(x, y, z);
    s.current_x = x;
    s.current_y = y;
    s.current_z = z;
    return INTERP_OK;
}

// The inverse of the conversion in execute_reference_return: X 7 with origin 2 and G92 offset 1 is
// stored as 10. Z also adds the tool length offset. No move is made.
void Interpreter::store_reference_point(int code) {
    InterpreterSettings& s = *s_;
    const int base = code == 281 ? 5161 : 5181;
    s.parameters[base] = ProgramUnitsToInches(s.current_x + s.origin_offset_x + s.g92_offset_x);
    s.parameters[base + 1] = ProgramUnitsToInches(s.current_y + s.origin_offset_y + s.g92_offset_y);
    s.parameters[base + 2] =
        ProgramUnitsToInches(s.current_z + s.origin_offset_z + s.g92_offset_z + s.tool_length_offset);
}

int Interpreter::execute_g92_family(int code) {
    InterpreterSettings& s = *s_;
    const GcodeBlock& b = s.block;
    if (s.comp_side != 0) return Error(NCE_G92_WITH_COMPENSATION);
    switch (code) {
        case 920:
            // Position plus G92 offset stays constant: at X 10 with offset 0, G92 X4 gives offset
            // 6 and X 4. The offset must be worked out before current_x is overwritten.
            if (b.x_flag) s.g92_offset_x = s.current_x + s.g92_offset_x - b.x_value, s.current_x = b.x_value;
            if (b.y_flag) s.g92_offset_y = s.current_y + s.g92_offset_y - b.y_value, s.current_y = b.y_value;
            if (b.z_flag) s.g92_offset_z = s.current_z + s.g92_offset_z - b.z_value, s.current_z = b.z_value;
            canon_.SET_ORIGIN_OFFSETS(s.origin_offset_x + s.g92_offset_x, s.origin_offset_y + s.g92_offset_y,
                                      s.origin_offset_z + s.g92_offset_z);
            s.parameters[5211] = ToParameterUnits(s.g92_offset_x);
            s.parameters[5212] = ToParameterUnits(s.g92_offset_y);
            s.parameters[5213] = ToParameterUnits(s.g92_offset_z);
            s.parameters[5214] = s.g92_offset_a * canon_.GET_EXTERNAL_ANGLE_UNITS();
            s.parameters[5215] = s.g92_offset_b * canon_.GET_EXTERNAL_ANGLE_UNITS();
            s.parameters[5216] = s.g92_offset_c * canon_.GET_EXTERNAL_ANGLE_UNITS();
            return INTERP_OK;
        case 921:
        case 922:
            // Removing the offsets returns their amount to the position, so the point on the
            // machine stays the same: X 4 with offset 6 becomes 10 again.
            s.current_x += s.g92_offset_x;
            s.current_y += s.g92_offset_y;
            s.current_z += s.g92_offset_z;
            canon_.SET_ORIGIN_OFFSETS(s.origin_offset_x, s.origin_offset_y, s.origin_offset_z);
            s.g92_offset_x = s.g92_offset_y = s.g92_offset_z = 0;
            // G92.2 keeps the saved offsets for a later G92.3 to bring back; after G92.1 there are
            // only zeros to restore.
            if (code == 921) {
                for (int number = 5211; number <= 5216; ++number) s.parameters[number] = 0;
            }
            return INTERP_OK;
        case 923: {
            const double x = ToProgramUnits(s.parameters[5211]);
            const double y = ToProgramUnits(s.parameters[5212]);
            const double z = ToProgramUnits(s.parameters[5213]);
            // The old offset goes back into the position and the saved one comes out: X 10 with
            // offset 0 and a saved 6 becomes X 4.
            s.current_x += s.g92_offset_x - x;
            s.current_y += s.g92_offset_y - y;
            s.current_z += s.g92_offset_z - z;
            s.g92_offset_x = x;
            s.g92_offset_y = y;
            s.g92_offset_z = z;
            canon_.SET_ORIGIN_OFFSETS(s.origin_offset_x + x, s.origin_offset_y + y, s.origin_offset_z + z);
            return INTERP_OK;
        }
        default:
            return Error(NCE_BAD_G92_CODE);
    }
}

// M0, M1 and M60 only pass a stop on and keep the state. M2 and M30 end the program: they return
// to the first coordinate system and the default modes, then answer INTERP_EXIT.
int Interpreter::execute_stop() {
    InterpreterSettings& s = *s_;
    const int code = s.block.m_slots[4];
    const int regular = s.probe_pending == 1 ? INTERP_EXECUTE_FINISH : INTERP_OK;
    switch (code) {
        case 0:
            canon_.PROGRAM_STOP();
            return regular;
        case 1:
            canon_.OPTIONAL_PROGRAM_STOP();
            return regular;
        case 60:
            canon_.PROGRAM_STOP();
            return regular;
        case 2:
        case 30:
            break;
        default:
            return Error(NCE_BAD_STOP_CODE);
    }
    // The position is first freed of both old offsets, then expressed in system 1: X 10 with
    // origin 2 and G92 offset 1 is 13, and a system 1 offset of 5 makes it 8. The saved G92
    // parameters are left alone.
    s.current_x += s.origin_offset_x + s.g92_offset_x;
    s.current_y += s.origin_offset_y + s.g92_offset_y;
    s.current_z += s.origin_offset_z + s.g92_offset_z;
    s.coord_system = 1;
    s.parameters[5220] = 1.0;
    s.origin_offset_x = ToProgramUnits(s.parameters[5221]);
    s.origin_offset_y = ToProgramUnits(s.parameters[5222]);
    s.origin_offset_z = ToProgramUnits(s.parameters[5223]);
    s.g92_offset_x = s.g92_offset_y = s.g92_offset_z = 0;
    s.current_x -= s.origin_offset_x;
    s.current_y -= s.origin_offset_y;
    s.current_z -= s.origin_offset_z;
    canon_.SET_ORIGIN_OFFSETS(s.origin_offset_x, s.origin_offset_y, s.origin_offset_z);
    if (s.plane != 1) {
        canon_.SELECT_PLANE(1);
        s.plane = 1;
    }
    // Back to G90, G94, both overrides on, compensation off and, as motion mode, G1 (10).
    s.distance_mode = 0;
    s.feed_mode = 0;
    s.feed_override_on = 1;
    s.speed_override_on = 1;
    s.comp_side = 0;
    s.comp_point_x = kUnknownCompPoint;
    s.motion_mode = 10;
    canon_.PROGRAM_END();
    // A program that opened with a percent line is read on to its closing one, or to the end of
    // the file, so that the rest of it is not taken for further blocks.
    if (s.percent_seen == 1) {
        if (!s.file) return Error(NCE_CANNOT_OPEN_FILE);
        char line[256];
        bool tooLong;
        while (read_file_line(line, &tooLong)) {
            // A line too long for the buffer is passed over without being tested as a percent
            // line.
            if (!tooLong && IsPercentLine(line)) break;
        }
    }
    return INTERP_EXIT;
}
