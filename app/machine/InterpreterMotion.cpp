// Motion of group 1: straight moves, arcs in the selected plane, probing;
// canned cycles are in InterpreterCycles.cpp.  All coordinates here are
// program coordinates in the current length units.
#include <cmath>

#include "app/machine/Interpreter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Swept angle from a to b about the centre; a full turn when they are equal
// counter-clockwise.
double SweptAngle(double a, double b, bool counterClockwise) {
    // With a = 0 and b = pi/2 the counter-clockwise sweep is pi/2, while the clockwise one is
    // -3*pi/2. Clockwise results are negative and equal angles give -2*pi, so arc_move takes the
    // magnitude and passes the direction separately.
    if (counterClockwise) return b > a ? b - a : b + 2 * kPi - a;
    return b < a ? b - a : b - a - 2 * kPi;
}

}  // namespace

// Unit type 1 is inches. arc_move uses this slack twice: for a chord slightly longer than twice R,
// and for start and end radii that differ slightly.
double Interpreter::arc_tolerance() const {
    return s_->length_units == 1 ? 0.0005 : 0.005;
}

// Dispatches the motion that complete_block chose for the line. Codes are ten times the G number,
// as read_g stores them, so 10 is G1 and 382 is G38.2. G80 moves nothing and only changes the
// mode.
int Interpreter::execute_motion() {
    const int motion = s_->block.pending_motion;
    switch (motion) {
        case 0:
        case 10:
        case 330:
            return straight_move(motion);
        case 20:
        case 30:
            return arc_move(motion);
        case 382:
            return probe_move();
        case 800:
            s_->motion_mode = 800;
            return INTERP_OK;
        default:
            if (IsCannedCycle(motion)) return execute_cycle(motion);
            return Error(NCE_UNKNOWN_MOTION);
    }
}

void Interpreter::find_end_point(double* x, double* y, double* z) const {
    const InterpreterSettings& s = *s_;
    const GcodeBlock& b = s.block;
    // G53 words are machine coordinates, so the offsets in force are taken off to get program
    // coordinates: X100 with an origin offset of 30 and a G92 offset of 5 gives 65. Only Z also
    // loses the tool length. An axis without a word stays where it is.
    if (b.g_slots[0] == 530) {
        *x = b.x_flag ? b.x_value - (s.origin_offset_x + s.g92_offset_x) : s.current_x;
        *y = b.y_flag ? b.y_value - (s.origin_offset_y + s.g92_offset_y) : s.current_y;
        *z = b.z_flag ? b.z_value - (s.tool_length_offset + s.origin_offset_z + s.g92_offset_z) : s.current_z;
        return;
    }
    double referenceX = s.current_x, referenceY = s.current_y;
    // While compensation is on and its point is known, X and Y are counted from that point instead
    // of the current position. This matters for incremental words and for axes left out; Z has no
    // such substitute.
    if (s.comp_side != 0 && s.comp_point_x != kUnknownCompPoint) {
        referenceX = s.comp_point_x;
        referenceY = s.comp_point_y;
    }
    if (s.distance_mode == 1) {
        *x = referenceX + (b.x_flag ? b.x_value : 0);
        *y = referenceY + (b.y_flag ? b.y_value : 0);
        *z = s.current_z + (b.z_flag ? b.z_value : 0);
    } else {
        *x = b.x_flag ? b.x_value : referenceX;
        *y = b.y_flag ? b.y_value : referenceY;
        *z = b.z_flag ? b.z_value : s.current_z;
    }
}

// An inverse-time F counts moves per minute, so the speed is length times F: a move of 50 units
// with F2 runs at 100 units per minute. The floor of 0.1 keeps a move of zero length from setting
// a zero feed. The result also replaces feed_rate.
int Interpreter::inverse_time_rate(double length) {
    double rate = length * s_->block.f_value;
    if (rate < 0.1) rate = 0.1;
    canon_.SET_FEED_RATE(rate);
    s_->feed_rate = rate;
    return INTERP_OK;
}

int Interpreter::straight_move(int code) {
    InterpreterSettings& s = *s_;
    const GcodeBlock& b = s.block;
    if (code == 10) {
        // f_value is -1.0 when the line has no F word, as parse_block sets it. Inverse time needs
        // an F on the G1 line itself, whereas units-per-minute mode can use the rate left by
        // earlier lines.
        if (s.feed_mode == 1 && b.f_value <= -1.0) return Error(NCE_G1_INVERSE_TIME_WITHOUT_F);
        if (s.feed_mode == 0 && s.feed_rate == 0) return Error(NCE_G1_ZERO_FEED);
    }
    s.motion_mode = code;
    double x, y, z;
    find_end_point(&x, &y, &z);
    if (code == 0) {
        canon_.STRAIGHT_RAPID(x, y, z);
    } else if (code == 10) {
        if (s.feed_mode == 1) {
            // The length runs from the current position, so this must come before current_x,
            // current_y and current_z are updated, and before the feed call so that the new rate
            // applies to this move.
            inverse_time_rate(std::sqrt((x - s.current_x) * (x - s.current_x) + (y - s.current_y) * (y - s.current_y) +
                                        (z - s.current_z) * (z - s.current_z)));
        }
        canon_.STRAIGHT_FEED(x, y, z);
    } else if (code == 330) {
        // The synchronised feed is switched on for this single move and off straight after it. K
        // is present here because check_block refuses G33 without it.
        canon_.START_SPEED_FEED_SYNCH(b.k_value);
        canon_.STRAIGHT_FEED(x, y, z);
        canon_.STOP_SPEED_FEED();
    } else {
        return Error(NCE_BAD_STRAIGHT_MOTION);
    }
    s.current_x = x;
    s.current_y = y;
    s.current_z = z;
    return INTERP_OK;
}

// Checks the words, puts the selected plane's axes into first, second and third order, finds the
// centre from R or from the centre words, then sends one ARC_FEED per turn. The current position
// changes only after the last arc has been sent.
int Interpreter::arc_move(int code) {
    InterpreterSettings& s = *s_;
    const GcodeBlock& b = s.block;
    if (code != 20 && code != 30) return Error(NCE_BAD_ARC_MOTION);
    const bool centreWords = b.i_flag || b.j_flag || b.k_flag;
    if (b.r_flag && centreWords) return Error(NCE_ARC_R_AND_IJK);
    if (!b.r_flag && !centreWords) return Error(NCE_ARC_WITHOUT_R_OR_IJK);
    if (s.feed_mode == 1 && b.f_value <= -1.0) return Error(NCE_ARC_INVERSE_TIME_WITHOUT_F);
    if (s.feed_mode == 0 && s.feed_rate == 0) return Error(NCE_ARC_ZERO_FEED);
    // P turns: the arc goes round its centre P - 1 more times.
    int turns = 1;
    if (b.p_value != -1.0) {
        const double p = b.p_value;
        // The range test is negated so that a NaN is refused too, and the upper bound keeps the
        // cast to int in range. P3 gives three turns; P2.5 is refused because it is too far from a
        // whole number.
        if (!(p >= 0.9999 && p < 1e6) || std::fabs(p - std::round(p)) > 0.0001) return Error(NCE_ARC_BAD_TURNS);
        turns = static_cast<int>(std::round(p));
    }
    double firstOffset, secondOffset;
    bool bothCentreWords;
    switch (s.plane) {
        case 1:
            if (b.k_flag) return Error(NCE_K_IN_XY_ARC);
            firstOffset = b.i_flag ? b.i_value : 0, secondOffset = b.j_flag ? b.j_value : 0;
            bothCentreWords = b.i_flag && b.j_flag;
            break;
        case 2:
            if (b.i_flag) return Error(NCE_I_IN_YZ_ARC);
            firstOffset = b.j_flag ? b.j_value : 0, secondOffset = b.k_flag ? b.k_value : 0;
            bothCentreWords = b.j_flag && b.k_flag;
            break;
        case 3:
            if (b.j_flag) return Error(NCE_J_IN_XZ_ARC);
            firstOffset = b.k_flag ? b.k_value : 0, secondOffset = b.i_flag ? b.i_value : 0;
            bothCentreWords = b.k_flag && b.i_flag;
            break;
        default:
            return Error(NCE_BAD_PLANE_IN_MOTION);
    }
    // In absolute arc-centre mode (G90.1) the centre words are the centre
    // itself, in program coordinates as X, Y and Z are, whatever the
    // distance mode; a missing one has no start to default to.
    const bool absoluteCentre = !b.r_flag && s.arc_distance_mode == 1;
    if (absoluteCentre && !bothCentreWords) return Error(NCE_ABSOLUTE_ARC_WITHOUT_CENTRE_WORD);
    double x, y, z;
    find_end_point(&x, &y, &z);
    s.motion_mode = code;
    // The plane's first, second and third axes, start and end.
    double start1, start2, start3, end1, end2, end3;
    if (s.plane == 1)
        start1 = s.current_x, start2 = s.current_y, start3 = s.current_z, end1 = x, end2 = y, end3 = z;
    else if (s.plane == 2)
        start1 = s.current_y, start2 = s.current_z, start3 = s.current_x, end1 = y, end2 = z, end3 = x;
    else
        start1 = s.current_z, start2 = s.current_x, start3 = s.current_y, end1 = z, end2 = x, end3 = y;
    const double tolerance = arc_tolerance();
    double centre1, centre2;
    if (b.r_flag) {
        // With R alone, equal end points fit endlessly many circles, so no centre can be chosen.
        // The centre-word form accepts them and makes a full turn.
        if (start1 == end1 && start2 == end2) return Error(NCE_ARC_START_EQUALS_END);
        const double r = std::fabs(b.r_value);
        const double mid1 = (start1 + end1) / 2, mid2 = (start2 + end2) / 2;
        double h = std::hypot(mid1 - start1, mid2 - start2);
        if (h - r > tolerance) return Error(NCE_ARC_RADIUS_TOO_SMALL);
        // For a half circle h and r are nearly equal, and rounding or the tolerance may leave h
        // the larger. Asin of a ratio above 1 would be NaN, so h is set to r, which puts the
        // centre at the chord's middle.
        if (h / r > 0.999999999999) h = r;
        // The centre lies at right angles to the chord, and the sign of R picks the side. G2 from
        // (0,0) to (10,0) with R10 has h = 5 and offset 8.66, so the centre is (5,-8.66) and the
        // arc spans 60 degrees; R-10 puts it at (5,8.66) and spans 300.
        const bool clockwiseSide = (code == 20 && b.r_value > 0) || (code == 30 && b.r_value < 0);
        const double d = std::atan2(end2 - start2, end1 - start1) + (clockwiseSide ? -kPi / 2 : kPi / 2);
        const double offset = r * std::cos(std::asin(h / r));
        centre1 = mid1 + offset * std::cos(d);
        centre2 = mid2 + offset * std::sin(d);
    } else {
        centre1 = absoluteCentre ? firstOffset : start1 + firstOffset;
        centre2 = absoluteCentre ? secondOffset : start2 + secondOffset;
        const double startRadius = std::hypot(start1 - centre1, start2 - centre2);
        const double endRadius = std::hypot(end1 - centre1, end2 - centre2);
        if (startRadius == 0 || endRadius == 0) return Error(NCE_ARC_ZERO_RADIUS);
        if (std::fabs(startRadius - endRadius) > tolerance) return Error(NCE_ARC_RADII_DIFFER);
    }
    const double a = std::atan2(start2 - centre2, start1 - centre1);
    const double bAngle = std::atan2(end2 - centre2, end1 - centre1);
    const double lastSweep = std::fabs(SweptAngle(a, bAngle, code == 30));
    // A quarter arc with P3 sweeps pi/2 + 4*pi in all. Both the inverse-time length and the third
    // axis's share per turn are taken from this total.
    const double sweep = lastSweep + 2 * kPi * (turns - 1);
    if (s.feed_mode == 1) {
        const double radius = std::hypot(start1 - centre1, start2 - centre2);
        const double along = radius * sweep;
        inverse_time_rate(end3 == start3 ? along : std::hypot(along, end3 - start3));
    }
    // Each further turn is a full circle from the start, the third axis
    // going evenly over the whole sweep; the last one ends the arc.
    const int rotation = code == 20 ? -1 : 1;
    // Three full circles with the third axis going from 0 to 6 stop at 2 and 4 here, and the final
    // call below reaches 6. The limit is asked about after each turn because one line can demand
    // nearly a million of them.
    for (int turn = 1; turn < turns; ++turn) {
        canon_.ARC_FEED(start1, start2, centre1, centre2, rotation,
                        start3 + (end3 - start3) * (2 * kPi * turn) / sweep);
        if (int limit = OutputLimit()) return Error(limit);
    }
    canon_.ARC_FEED(end1, end2, centre1, centre2, rotation, end3);
    s.current_x = x;
    s.current_y = y;
    s.current_z = z;
    return INTERP_OK;
}

// Checks a probing line in full so that a faulty one gets its specific error; a line that passes
// ends in an error as well. The position and the motion mode are left untouched.
int Interpreter::probe_move() {
    InterpreterSettings& s = *s_;
    const GcodeBlock& b = s.block;
    if (!b.x_flag && !b.y_flag && !b.z_flag) return Error(NCE_PROBE_WITHOUT_AXIS);
    if (s.feed_mode == 1) return Error(NCE_PROBE_INVERSE_TIME);
    if (s.comp_side != 0) return Error(NCE_PROBE_WITH_COMPENSATION);
    if (s.feed_rate == 0) return Error(NCE_PROBE_ZERO_FEED);
    double x, y, z;
    find_end_point(&x, &y, &z);
    const double distance = std::sqrt((x - s.current_x) * (x - s.current_x) + (y - s.current_y) * (y - s.current_y) +
                                      (z - s.current_z) * (z - s.current_z));
    // The shortest distance accepted in millimetres, 0.254, is the same length as 0.01 inch.
    if (distance < (s.length_units == 2 ? 0.254 : 0.01)) return Error(NCE_PROBE_TOO_SHORT);
    // Refused once checked: the machine would stand still while the program
    // took the probe's point for the tool's.
    return Error(NCE_PROBE_NOT_ON_MACHINE);
}
