#pragma once
// The interpreter's state record and the block one line is read into.  G codes
// are held as ten times their number (G38.2 = 382), M codes as their number;
// a code slot holding -1 is empty.  Every operation returns an int32 status:
// 0 done, 1 program end, 2 line skipped or probe issued, 3 closing "%" reached,
// 4 and above errors (InterpError).  Lengths are in the program's units.

#include <cstdint>
#include <cstdio>
#include <string>

struct GcodeBlock {
    int32_t a_flag;
    double a_value;
    int32_t b_flag;
    double b_value;
    int32_t c_flag;
    double c_value;
    char comment[256];
    int32_t d_value;
    double f_value;
    int32_t g_slots[14];
    int32_t h_value;
    int32_t i_flag;
    double i_value;
    int32_t j_flag;
    double j_value;
    int32_t k_flag;
    double k_value;
    int32_t l_value;
    int32_t line_number;
    int32_t pending_motion;
    int32_t m_word_count;
    int32_t m_slots[200];
    int32_t user_m_code;
    double p_value;
    double q_value;
    int32_t r_flag;
    double r_value;
    double s_value;
    int32_t t_value;
    int32_t x_flag;
    double x_value;
    int32_t y_flag;
    double y_value;
    int32_t z_flag;
    double z_value;
    int32_t e_flag;
    double e_value;
    int32_t u_flag;
    double u_value;
    int32_t line_start;
    int32_t oword_type;
    int32_t oword_number;
    double call_args[30];
};

// A tool as G10 L1 sets it: length and diameter in the machine's inches.
struct InterpToolEntry {
    int32_t number;
    double length;
    double diameter;
};

struct CallFrame {
    int32_t file_position;
    int32_t line_number;
    double saved_parameters[30];
};

struct OwordEntry {
    int32_t number;
    int32_t type;
    int32_t file_position;
    int32_t line_number;
};

inline constexpr int kParameterCount = 5400;
inline constexpr int kPendingCapacity = 50;
inline constexpr int kToolLimit = 128;
inline constexpr int kCallLevels = 10;
inline constexpr int kLineCapacity = 256;
// The longest text the interpreter reads as a line; a longer one is
// refused.  A program line, read with its line end, must stay two shorter.
inline constexpr int kLongestLine = kLineCapacity - 2;
inline constexpr int kLongestProgramLine = kLongestLine - 2;
inline constexpr int kErrorStackDepth = 50;
// Marks comp_point_x as unknown.
inline constexpr double kUnknownCompPoint = 1e-20;

struct InterpreterSettings {
    double g92_offset_a, g92_offset_b, g92_offset_c;
    int32_t report_g_codes[12];
    int32_t report_m_codes[7];
    double report_values[3];
    double g92_offset_x, g92_offset_y, g92_offset_z;
    GcodeBlock block;
    char block_text[kLineCapacity];
    int32_t motion_control_mode;
    int32_t tool_in_spindle;
    double current_x, current_y, current_z;
    double comp_radius;
    int32_t comp_side;
    double cycle_level;
    double g87_i, g87_j, g87_k;
    double cycle_dwell;
    double cycle_peck;
    double cycle_r_level;
    // Where the cycle axis stood when the canned cycle in force began: the
    // level G98 returns to on every line of it.
    double cycle_initial_level;
    uint8_t distance_mode;
    // How I, J and K place an arc's centre: 0 from the start (G91.1, the
    // default), 1 as a point in program coordinates (G90.1).
    uint8_t arc_distance_mode;
    int32_t feed_mode;
    int32_t feed_override_on;
    double feed_rate;
    char file_name[kLineCapacity];
    std::FILE* file;
    int32_t flood;
    int32_t length_units;
    int32_t text_length;
    char line_text[kLineCapacity];
    int32_t mist;
    int32_t motion_mode;
    int32_t coord_system;
    double origin_offset_x, origin_offset_y, origin_offset_z;
    double parameters[kParameterCount];
    int32_t pending_count;
    int32_t pending_numbers[kPendingCapacity];
    double pending_values[kPendingCapacity];
    int32_t percent_seen;
    int32_t plane;
    int32_t probe_pending;
    double comp_point_x, comp_point_y;
    uint8_t cycle_return_mode;
    int32_t selected_tool;
    int32_t line_number;
    double speed;
    int32_t speed_override_on;
    int32_t spindle_state;
    char error_stack[kErrorStackDepth][80];
    int32_t error_count;
    double tool_length_offset;
    int32_t tool_limit;
    InterpToolEntry tool_table[kToolLimit + 1];
    int32_t defining_sub;
    int32_t continue_pending;
    int32_t branch_taken;
    int32_t skip_to_oword;
    double condition_value;
    int32_t call_level;
    CallFrame call_frames[kCallLevels];
};

// Statuses and error codes.  Only the codes the interpreter produces have
// names; the condition of each is told where it is detected.
enum InterpStatus : int32_t {
    INTERP_OK = 0,
    INTERP_EXIT = 1,
    INTERP_EXECUTE_FINISH = 2,
    INTERP_ENDFILE = 3,
    INTERP_FIRST_ERROR = 4,
};

enum InterpError : int32_t {
    NCE_NO_TEXT_AND_NO_FILE = 4,
    NCE_FILE_ALREADY_OPEN = 5,
    NCE_G92_WITHOUT_AXIS = 6,
    NCE_MOTION_WITHOUT_AXIS = 7,
    NCE_ARC_RADIUS_TOO_SMALL = 8,
    NCE_ACOS_RANGE = 9,
    NCE_ASIN_RANGE = 10,
    NCE_DIVISION_BY_ZERO = 11,
    NCE_NEGATIVE_BASE_POWER = 12,
    NCE_BAD_CHARACTER = 13,
    NCE_N_WITHOUT_DIGIT = 14,
    NCE_BAD_NUMBER_START = 15,
    NCE_BAD_GROUP_ZERO_CHECK = 16,
    NCE_BAD_STRAIGHT_MOTION = 17,
    NCE_BAD_PLANE = 18,
    NCE_BAD_UNITS = 19,
    NCE_BAD_REFERENCE_RETURN = 20,
    NCE_BAD_ARC_MOTION = 21,
    NCE_BAD_COMPENSATION = 22,
    NCE_BAD_TOOL_LENGTH = 23,
    NCE_BAD_GROUP_ZERO = 24,
    NCE_BAD_PATH_CONTROL = 25,
    NCE_BAD_DISTANCE_MODE = 26,
    NCE_BAD_FEED_MODE = 27,
    NCE_BAD_RETURN_LEVEL = 28,
    NCE_BAD_G92_CODE = 29,
    NCE_BAD_COORD_SYSTEM = 30,
    NCE_BAD_STOP_CODE = 31,
    NCE_CYCLE_BAD_DISTANCE_MODE = 32,
    NCE_WRONG_READER_OR_CYCLE = 33,
    NCE_BAD_PLANE_IN_MOTION = 35,
    NCE_UNKNOWN_MOTION = 37,
    NCE_UNKNOWN_OPERATION = 38,
    NCE_G92_WITH_COMPENSATION = 39,
    NCE_UNITS_WITH_COMPENSATION = 40,
    NCE_G1_ZERO_FEED = 42,
    NCE_CYCLE_L0 = 43,
    NCE_ARC_ZERO_FEED = 44,
    NCE_PROBE_INVERSE_TIME = 48,
    NCE_PROBE_WITH_COMPENSATION = 49,
    NCE_PROBE_ZERO_FEED = 50,
    NCE_B_IN_CYCLE = 51,
    NCE_C_IN_CYCLE = 52,
    NCE_A_IN_CYCLE = 53,
    NCE_COMPENSATION_OUTSIDE_XY = 54,
    NCE_COMPENSATION_ALREADY_ON = 55,
    NCE_AXIS_WORDS_WITH_G80 = 57,
    NCE_AXIS_WORDS_IN_G80_MODE = 58,
    NCE_REFERENCE_WITH_COMPENSATION = 61,
    NCE_G53_INCREMENTAL = 62,
    NCE_MOTION_WITH_AXIS_USER = 64,
    NCE_G18_WITH_COMPENSATION = 65,
    NCE_G19_WITH_COMPENSATION = 66,
    NCE_LINE_TOO_LONG = 67,
    NCE_ARC_START_EQUALS_END = 70,
    NCE_D_WITHOUT_COMPENSATION = 72,
    NCE_G4_WITHOUT_P = 73,
    NCE_G82_WITHOUT_P = 74,
    NCE_G86_WITHOUT_P = 75,
    NCE_G88_WITHOUT_P = 76,
    NCE_G89_WITHOUT_P = 77,
    NCE_PARAMETER_WITHOUT_EQUALS = 78,
    NCE_ARC_INVERSE_TIME_WITHOUT_F = 79,
    NCE_G1_INVERSE_TIME_WITHOUT_F = 80,
    NCE_FILE_ENDS_WITHOUT_PERCENT = 81,
    NCE_FILE_ENDS_WITHOUT_END = 82,
    NCE_FILE_NAME_TOO_LONG = 83,
    NCE_BAD_G_NUMBER = 84,
    NCE_H_WITHOUT_G43 = 85,
    NCE_I_IN_YZ_ARC = 86,
    NCE_G87_WITHOUT_I = 87,
    NCE_I_WITHOUT_ARC = 88,
    NCE_J_IN_XZ_ARC = 89,
    NCE_G87_WITHOUT_J = 90,
    NCE_J_WITHOUT_ARC = 91,
    NCE_K_IN_XY_ARC = 92,
    NCE_G87_WITHOUT_K = 93,
    NCE_K_WITHOUT_ARC = 94,
    NCE_L_WITHOUT_CYCLE = 95,
    NCE_ATAN_WITHOUT_BRACKET = 96,
    NCE_FUNCTION_WITHOUT_BRACKET = 97,
    NCE_G10_FORM_NOT_CARRIED_OUT = 99,
    NCE_M_NUMBER_TOO_LARGE = 100,
    NCE_ARC_R_AND_IJK = 101,
    NCE_TWO_A_WORDS = 102,  // ... 119 for Z, in the order A B C D F H I J K L P Q R S T X Y Z
    NCE_TWO_X_WORDS = 117,
    NCE_G53_BAD_MOTION = 120,
    NCE_SQRT_NEGATIVE = 121,
    NCE_NEGATIVE_D = 122,
    NCE_NEGATIVE_F = 123,
    NCE_NEGATIVE_G = 124,
    NCE_NEGATIVE_H = 125,
    NCE_NEGATIVE_L = 126,
    NCE_NEGATIVE_M = 127,
    NCE_G83_BAD_PECK = 128,
    NCE_NEGATIVE_S = 130,
    NCE_NEGATIVE_T = 131,
    NCE_NESTED_COMMENT = 132,
    NCE_LINE_ENDS_BEFORE_VALUE = 133,
    NCE_NUMBER_WITHOUT_DIGITS = 134,
    NCE_NOT_AN_INTEGER = 135,
    NCE_NEWLINE_IN_LINE = 136,
    NCE_G43_WITHOUT_H = 137,
    NCE_G10_P_NOT_INTEGER = 138,
    NCE_G10_P_RANGE = 139,
    NCE_UNUSED_P = 140,
    NCE_PARAMETER_RANGE = 142,
    NCE_G83_WITHOUT_Q = 143,
    NCE_UNUSED_Q = 144,
    NCE_PROBE_UNFINISHED = 145,
    NCE_CYCLE_WITHOUT_R = 146,
    NCE_ARC_WITHOUT_R_OR_IJK = 147,
    NCE_CYCLE_R_BELOW_BOTTOM_YZ = 148,
    NCE_CYCLE_R_BELOW_BOTTOM_XZ = 149,
    NCE_CYCLE_R_BELOW_BOTTOM_XY = 150,
    NCE_UNUSED_R = 151,
    NCE_ARC_RADII_DIFFER = 152,
    NCE_T_TOO_LARGE = 155,
    NCE_ATAN_WITHOUT_SLASH = 156,
    NCE_G84_SPINDLE_NOT_CW = 157,
    NCE_G86_SPINDLE_STOPPED = 158,
    NCE_G87_SPINDLE_STOPPED = 159,
    NCE_G88_SPINDLE_STOPPED = 160,
    NCE_BAD_NUMBER_TEXT = 161,
    NCE_PROBE_TOO_SHORT = 162,
    NCE_TOO_MANY_M_WORDS = 163,
    NCE_H_TOO_LARGE = 164,
    NCE_D_TOO_LARGE = 166,
    NCE_TWO_G_IN_GROUP = 168,
    NCE_TWO_M_IN_GROUP = 169,
    NCE_CANNOT_OPEN_FILE = 170,
    NCE_UNCLOSED_COMMENT = 171,
    NCE_LINE_ENDS_BEFORE_OPERATOR = 172,
    NCE_UNKNOWN_G_CODE = 173,
    NCE_UNKNOWN_M_CODE = 174,
    NCE_UNKNOWN_OPERATOR = 175,
    NCE_BAD_OPERATOR_A = 176,
    NCE_BAD_OPERATOR_M = 177,
    NCE_BAD_OPERATOR_O = 178,
    NCE_BAD_OPERATOR_X = 179,
    NCE_UNKNOWN_FUNCTION_A = 180,  // ... 188 for other first letters
    NCE_UNKNOWN_FUNCTION_OTHER = 188,
    NCE_YZ_CYCLE_WITHOUT_X = 191,
    NCE_PROBE_WITHOUT_AXIS = 192,
    NCE_XZ_CYCLE_WITHOUT_Y = 194,
    NCE_XY_CYCLE_WITHOUT_Z = 195,
    NCE_LN_NOT_POSITIVE = 196,
    NCE_ARC_ZERO_RADIUS = 197,
    NCE_G33_WITHOUT_K = 198,
    NCE_G33_WITH_F = 199,
    NCE_BAD_OPERATOR_E = 202,
    NCE_BAD_OPERATOR_N = 203,
    NCE_BAD_OPERATOR_G = 204,
    NCE_BAD_OPERATOR_L = 205,
    NCE_TOO_MANY_CALL_ARGUMENTS = 206,
    NCE_CALLS_TOO_DEEP = 207,
    NCE_UNKNOWN_OWORD = 208,
    NCE_OWORD_NOT_RECORDED = 210,
    NCE_SUB_INSIDE_DEFINITION = 211,
    NCE_ENDSUB_OUTSIDE = 212,
    NCE_JUMP_WITHOUT_FILE = 214,
    NCE_M6_WITHOUT_TOOL = 215,
    // Our own: a load ran past its execution budget (blocks or records).
    NCE_EXECUTION_BUDGET = 217,
    // Our own: a value that is not a finite number (an overflow such as
    // exp[1000], or infinity times zero).
    NCE_VALUE_NOT_FINITE = 218,
    // Our own: an end point or arc centre beyond the machine's travel by
    // orders of magnitude (kTravelBoundInches).
    NCE_BEYOND_TRAVEL = 219,
    // Our own: an E or U word; a three-axis machine has no use for either.
    NCE_UNUSED_E_OR_U = 220,
    // Our own: an arc in absolute arc-centre mode (G90.1) without one of the
    // two centre words of its plane; the centre cannot default to the start.
    NCE_ABSOLUTE_ARC_WITHOUT_CENTRE_WORD = 221,
    // Our own: a probing move (G38.2); the machine does not probe within a
    // program, and the position the probe would report is unknown.
    NCE_PROBE_NOT_ON_MACHINE = 222,
    // Our own: an A, B or C word; the machine moves X, Y and Z only.
    NCE_AXIS_NOT_ON_MACHINE = 223,
    // Our own: an o-word label defined a second time on another line (a
    // subroutine, or a loop or condition within the same call).
    NCE_DUPLICATE_OWORD = 224,
    // Our own: G10 L1 for a tool beyond the tool table (0 to tool_limit).
    NCE_G10_TOOL_BEYOND_TABLE = 225,
    // Our own: G10 L1 with an X or Y word, a tool's sideways offset; the
    // machine offsets tools along Z only.
    NCE_G10_TOOL_SIDEWAYS_OFFSET = 226,
    // Our own: G10 L2 or L20 with an R word, a rotation of the coordinate
    // system; the machine's coordinate systems are shifted, never turned.
    NCE_COORDINATE_ROTATION = 227,
    // Our own: G41 or G42 with a tool whose radius is not 0 (set by G10
    // L1 R); the path would be cut uncompensated.
    NCE_COMPENSATION_WITH_RADIUS = 228,
    // Our own: an arc's P word (its turns) that is not a whole number of at
    // least 1.
    NCE_ARC_BAD_TURNS = 229,
    // Our own: a break or continue of a repeat loop; only while and do
    // loops take them.
    NCE_REPEAT_BREAK = 230,
    // Our own: G10 without a P word; P0 names the coordinate system in
    // force, so a missing P cannot default to it.
    NCE_G10_WITHOUT_P = 231,
};

// No move reaches beyond this many inches from the origin, in either
// direction on any axis: three orders of magnitude beyond any desk, and
// within 32-bit machine steps at every resolution up to 200,000 per inch.
inline constexpr double kTravelBoundInches = 10000;

// Whether a motion code (ten times the G number) is a canned cycle: G73,
// G81 to G89.
inline bool IsCannedCycle(int motion) {
    return motion == 730 || (motion > 800 && motion < 900);
}

// Modal group of a G code (ten times its number, 0..999), or -1.
int GCodeGroup(int code);
// Modal group of an M code (0..199), or -1.
int MCodeGroup(int code);

// "Error G%i" with code + 432 for codes 3..216; empty otherwise.
void InterpErrorText(int code, char* destination, size_t size);
// Why a line was refused, for the operator: the form or value the line
// holds and what is wrong with it, in words, for every code the
// interpreter returns (InterpreterErrorTexts.cpp); "error N" only for a
// code it never returns.
std::string InterpErrorReason(int code);
