// Canned cycles G73 and G81 to G89.  One routine serves the three planes: the holes
// lie in the plane's first and second axes and the cycle works along the
// third (the cycle axis).
#include <algorithm>
#include <cmath>

#include "app/machine/Interpreter.h"

namespace {

// The two error codes that differ by plane, so that cycle_routine can test for a missing
// cycle-axis word and for R below the bottom once for all planes.
struct PlaneRoles {
    int missingAxisError;
    int rBelowBottomError;
};

// Plane 1 takes the default branch; execute_cycle has already refused anything outside 1 to 3.
PlaneRoles RolesOf(int plane) {
    switch (plane) {
        case 2:
            return {NCE_YZ_CYCLE_WITHOUT_X, NCE_CYCLE_R_BELOW_BOTTOM_YZ};
        case 3:
            return {NCE_XZ_CYCLE_WITHOUT_Y, NCE_CYCLE_R_BELOW_BOTTOM_XZ};
        default:
            return {NCE_XY_CYCLE_WITHOUT_Z, NCE_CYCLE_R_BELOW_BOTTOM_XY};
    }
}

}  // namespace

// Puts (first, second, cycle axis) back into X, Y, Z order for the plane.
static void ToXyz(int plane, double first, double second, double level, double* x, double* y, double* z) {
    // Has to mirror the word assignment at the top of cycle_routine: plane 2 works in Y, Z along
    // X, plane 3 in Z, X along Y. In plane 3, first 1, second 2 and level 3 become X2 Y3 Z1.
    if (plane == 2)
        *x = level, *y = first, *z = second;
    else if (plane == 3)
        *x = second, *y = level, *z = first;
    else
        *x = first, *y = second, *z = level;
}

// Only sends the move to the canonical layer. The settings record keeps its old position until
// cycle_routine writes the new one after the last hole.
void Interpreter::cycle_traverse(int plane, double first, double second, double level) {
    double x, y, z;
    ToXyz(plane, first, second, level, &x, &y, &z);
    canon_.STRAIGHT_RAPID(x, y, z);
}

void Interpreter::cycle_feed(int plane, double first, double second, double level) {
    double x, y, z;
    ToXyz(plane, first, second, level, &x, &y, &z);
    canon_.STRAIGHT_FEED(x, y, z);
}

// Any state other than 2 starts the spindle counterclockwise, a stopped one included, so callers
// must refuse state 1 first. The cycles that stop the spindle leave spindle_state alone, which is
// how the direction is still known here.
void Interpreter::start_spindle_in_direction() {
    if (s_->spindle_state == 2)
        canon_.START_SPINDLE_CLOCKWISE();
    else
        canon_.START_SPINDLE_COUNTERCLOCKWISE();
}

// Settles R, checks L and the plane, and lets cycle_routine do the work. motion_mode must change
// only after that succeeds: cycle_routine compares it with the code to decide whether words left
// out may be taken from the line before.
int Interpreter::execute_cycle(int code) {
    InterpreterSettings& s = *s_;
    const GcodeBlock& b = s.block;
    double r;
    // R may be left out only when the same cycle is already running; going from G81 to G82 needs a
    // new R.
    if (b.r_flag)
        r = b.r_value;
    else if (code != s.motion_mode)
        return Error(NCE_CYCLE_WITHOUT_R);
    else
        r = s.cycle_r_level;
    // An l_value of -1 stands for a line without L and drills once, so only a written L0 is caught
    // here.
    if (b.l_value == 0) return Error(NCE_CYCLE_L0);
    if (s.plane < 1 || s.plane > 3) return Error(NCE_BAD_PLANE_IN_MOTION);
    if (int status = cycle_routine(code, r)) return Pass(status);
    // Keeps R as programmed, not the level computed from it. Under incremental distances
    // cycle_routine adds the starting level on every line, and a stored level would have it added
    // twice.
    s.cycle_r_level = r;
    s.motion_mode = code;
    return INTERP_OK;
}

// Turns the words into plane roles, works out the levels, gathers the code's own values, then
// moves to each hole and calls cycle_hole there. Errors from the switch are held in status, which
// keeps the hole loop from starting.
int Interpreter::cycle_routine(int code, double rWord) {
    InterpreterSettings& s = *s_;
    GcodeBlock& b = s.block;
    const int plane = s.plane;
    const PlaneRoles roles = RolesOf(plane);
    // Words and current position by role.
    int firstFlag, secondFlag, levelFlag;
    double firstWord, secondWord, levelWord, current1, current2, old;
    if (plane == 2) {
        firstFlag = b.y_flag, firstWord = b.y_value, secondFlag = b.z_flag, secondWord = b.z_value;
        levelFlag = b.x_flag, levelWord = b.x_value;
        current1 = s.current_y, current2 = s.current_z, old = s.current_x;
    } else if (plane == 3) {
        firstFlag = b.z_flag, firstWord = b.z_value, secondFlag = b.x_flag, secondWord = b.x_value;
        levelFlag = b.y_flag, levelWord = b.y_value;
        current1 = s.current_z, current2 = s.current_x, old = s.current_y;
    } else {
        firstFlag = b.x_flag, firstWord = b.x_value, secondFlag = b.y_flag, secondWord = b.y_value;
        levelFlag = b.z_flag, levelWord = b.z_value;
        current1 = s.current_x, current2 = s.current_y, old = s.current_z;
    }
    if (code != s.motion_mode && !levelFlag) return Error(roles.missingAxisError);
    // The level the cycles began at holds while one cycle follows another.
    const bool inCycle = IsCannedCycle(s.motion_mode);
    // The cycle-axis word as programmed: the bottom itself in absolute mode, a distance from R in
    // incremental mode.
    const double level = levelFlag ? levelWord : s.cycle_level;

    double first, second, r, bottom, increment1 = 0, increment2 = 0;
    if (s.distance_mode == 0) {
        first = firstFlag ? firstWord : current1;
        second = secondFlag ? secondWord : current2;
        r = rWord;
        bottom = level;
    } else if (s.distance_mode == 1) {
        // Incremental example: begun at Z10, R-8 gives r = 2 and Z-5 gives bottom = -3. A
        // following line of the cycle with the same R again counts from 10, wherever the tool has
        // ended up.
        increment1 = firstFlag ? firstWord : 0;
        increment2 = secondFlag ? secondWord : 0;
        first = current1;
        second = current2;
        // R counts from the level the cycles began at, on every line of them.
        r = rWord + (inCycle ? s.cycle_initial_level : old);
        bottom = r + level;
    } else {
        return Error(NCE_CYCLE_BAD_DISTANCE_MODE);
    }
    // R equal to the bottom passes; only an R below it is refused.
    if (r < bottom) return Error(roles.rBelowBottomError);
    // The level a line moves to its holes at.  An R above the level the
    // cycles began at is reached first, where the tool stands.  Otherwise
    // the tool moves over at its own level when that lies above R, else at
    // R (under G99) or at the level the cycles began at (under G98).  G99
    // returns to R; G98 to the level the cycles began at, or to R where that
    // lies higher.
    if (!inCycle) s.cycle_initial_level = old;
    const double initial = s.cycle_initial_level;
    const bool toInitial = s.cycle_return_mode == 1;
    // Begun at 2 with R at 5, the tool rises to 5 in place, and setting old to 5 makes the loop
    // skip its separate move to R. Begun at 10 with R at 2, old stays 10 on the first line: the
    // tool moves over at 10, then drops to 2.
    if (r > initial) {
        cycle_traverse(plane, current1, current2, r);
        old = r;
    } else if (old <= r) {
        old = toInitial ? initial : r;
    }
    // Begun at 10 with R at 2, G98 clears to 10 and G99 to 2. Begun at 2 with R at 5, both give 5.
    const double clear = toInitial ? std::max(initial, r) : r;

    const int oldMode = canon_.GET_EXTERNAL_MOTION_CONTROL_MODE();
    const double oldTolerance = canon_.GET_EXTERNAL_MOTION_CONTROL_TOLERANCE();
    // Mode 2 is in force while the holes are made; the mode and tolerance read just before are put
    // back after the last one.
    if (oldMode != 2) canon_.SET_MOTION_CONTROL_MODE(2, 0);

    // The code's own values, taken before the loop.
    double dwell = 0, peck = 0, middle = 0, offset1 = 0, offset2 = 0;
    int status = INTERP_OK;
    const int pRequiredError = code == 820   ? NCE_G82_WITHOUT_P
                               : code == 860 ? NCE_G86_WITHOUT_P
                               : code == 880 ? NCE_G88_WITHOUT_P
                                             : NCE_G89_WITHOUT_P;
    switch (code) {
        case 810:
        case 840:
        case 850:
            break;
        case 820:
        case 860:
        case 880:
        case 890:
            // A p_value of -1 means no P word. The remembered dwell is one field for all four
            // codes, so a change of code needs its own P.
            if (s.motion_mode != code && b.p_value == -1.0)
                status = Error(pRequiredError);
            else {
                dwell = b.p_value == -1.0 ? s.cycle_dwell : b.p_value;
                s.cycle_dwell = dwell;
            }
            break;
        case 730:
        case 830:
            // G73 and G83 share the remembered peck in the same way, so changing between them
            // needs a new Q.
            if (s.motion_mode != code && b.q_value == -1.0)
                status = Error(NCE_G83_WITHOUT_Q);
            else {
                peck = b.q_value == -1.0 ? s.cycle_peck : b.q_value;
                s.cycle_peck = peck;
            }
            break;
        case 870: {
            // Offsets of the first and second axes and the middle level, by plane.
            int flags[3];
            // Pointing at the fields lets one loop serve every plane, while each value stays
            // stored under its own letter rather than under its role.
            double* remembered[3];
            double words[3];
            if (plane == 2) {
                flags[0] = b.j_flag, words[0] = b.j_value, remembered[0] = &s.g87_j;
                flags[1] = b.k_flag, words[1] = b.k_value, remembered[1] = &s.g87_k;
                flags[2] = b.i_flag, words[2] = b.i_value, remembered[2] = &s.g87_i;
            } else if (plane == 3) {
                flags[0] = b.k_flag, words[0] = b.k_value, remembered[0] = &s.g87_k;
                flags[1] = b.i_flag, words[1] = b.i_value, remembered[1] = &s.g87_i;
                flags[2] = b.j_flag, words[2] = b.j_value, remembered[2] = &s.g87_j;
            } else {
                flags[0] = b.i_flag, words[0] = b.i_value, remembered[0] = &s.g87_i;
                flags[1] = b.j_flag, words[1] = b.j_value, remembered[1] = &s.g87_j;
                flags[2] = b.k_flag, words[2] = b.k_value, remembered[2] = &s.g87_k;
            }
            // The first G87 needs I, J and K together; later ones may leave out any of them and
            // reuse the last value.
            if (s.motion_mode != 870) {
                if (!b.i_flag)
                    status = Error(NCE_G87_WITHOUT_I);
                else if (!b.j_flag)
                    status = Error(NCE_G87_WITHOUT_J);
                else if (!b.k_flag)
                    status = Error(NCE_G87_WITHOUT_K);
            }
            if (status == INTERP_OK) {
                double values[3];
                for (int role = 0; role < 3; ++role) {
                    values[role] = flags[role] ? words[role] : *remembered[role];
                    *remembered[role] = values[role];
                }
                offset1 = values[0];
                offset2 = values[1];
                // Incremental mode measures the middle level from the bottom: bottom -3 and a word
                // of 1 give -2. The two offsets are distances from the hole in both modes.
                middle = s.distance_mode == 1 ? bottom + values[2] : values[2];
            }
            break;
        }
        default:
            status = Error(NCE_WRONG_READER_OR_CYCLE);
            break;
    }

    const int repeats = b.l_value == -1 ? 1 : b.l_value;
    // The increments are added before each hole, so incremental X5 L3 from X0 drills at 5, 10 and
    // 15. In absolute mode they are zero and L3 repeats the same hole.
    for (int hole = 0; hole < repeats && status == INTERP_OK; ++hole) {
        first += increment1;
        second += increment2;
        cycle_traverse(plane, first, second, old);
        if (r != old) cycle_traverse(plane, first, second, r);
        status = cycle_hole(code, plane, first, second, r, bottom, clear, middle, offset1, offset2, dwell, peck);
        // Later holes are approached at the clearance level: under G99 with R at 2, the tool moves
        // over at 2 and needs no further drop.
        old = clear;
        // Checked after every hole so that a large L count ends at the record budget, or at a
        // refused move, instead of running on.
        if (status == INTERP_OK && OutputLimit() != INTERP_OK) status = Error(OutputLimit());
    }
    if (status != INTERP_OK) return Pass(status);

    double x, y, z;
    ToXyz(plane, first, second, clear, &x, &y, &z);
    // The next line takes its current position and old level from here.
    s.current_x = x;
    s.current_y = y;
    s.current_z = z;
    s.cycle_level = level;
    if (oldMode != 2) canon_.SET_MOTION_CONTROL_MODE(oldMode, oldTolerance);
    return INTERP_OK;
}

// Expects the tool over the hole at R, where the loop has just put it. x and y are the plane's
// first and second axes, not always X and Y.
int Interpreter::cycle_hole(int code, int plane, double x, double y, double r, double bottom, double clear,
                            double middle, double firstOffset, double secondOffset, double dwell, double peck) {
    const InterpreterSettings& s = *s_;
    switch (code) {
        case 810:
            cycle_feed(plane, x, y, bottom);
            cycle_traverse(plane, x, y, clear);
            return INTERP_OK;
        case 820:
            cycle_feed(plane, x, y, bottom);
            canon_.DWELL(dwell);
            cycle_traverse(plane, x, y, clear);
            return INTERP_OK;
        case 730:
        case 830: {
            // A peck of zero or less would never bring the loop below down to the bottom.
            if (!(peck > 0)) return Error(NCE_G83_BAD_PECK);
            // The same distance in either unit: 0.01 inch is 0.254 mm.
            const double backOff = s.length_units == 2 ? 0.254 : 0.01;
            // Between pecks G83 clears the chips at R, whatever the return
            // mode, and G73 breaks them with the back-off alone; both go to
            // the clearance level at the end.
            for (double level = r - peck; level > bottom; level -= peck) {
                cycle_feed(plane, x, y, level);
                if (code == 830) cycle_traverse(plane, x, y, r);
                cycle_traverse(plane, x, y, level + backOff);
                // A small peck can make very many moves in one hole, so the limit is tested here
                // as well as between holes.
                if (int limit = OutputLimit()) return Error(limit);
            }
            cycle_feed(plane, x, y, bottom);
            cycle_traverse(plane, x, y, clear);
            return INTERP_OK;
        }
        case 840:
            if (s.spindle_state != 2) return Error(NCE_G84_SPINDLE_NOT_CW);
            return INTERP_OK;
        case 850:
            // Out of the bore at the feed as far as R, then at the rapid.
            cycle_feed(plane, x, y, bottom);
            cycle_feed(plane, x, y, r);
            cycle_traverse(plane, x, y, clear);
            return INTERP_OK;
        case 860:
            if (s.spindle_state == 1) return Error(NCE_G86_SPINDLE_STOPPED);
            cycle_feed(plane, x, y, bottom);
            canon_.DWELL(dwell);
            // The spindle stands still while the tool is drawn out at the rapid, and starts again
            // only at the clearance level.
            canon_.STOP_SPINDLE_TURNING();
            cycle_traverse(plane, x, y, clear);
            start_spindle_in_direction();
            return INTERP_OK;
        case 870: {
            if (s.spindle_state == 1) return Error(NCE_G87_SPINDLE_STOPPED);
            // The tool passes down and up beside the hole's centre with the spindle stopped. It
            // turns only on the centre line, feeding from the bottom to the middle level and back.
            // For a hole at 5, 5 with offsets 0.5 and 0, the way in and out is at 5.5, 5.
            const double ox = x + firstOffset, oy = y + secondOffset;
            cycle_traverse(plane, ox, oy, r);
            canon_.STOP_SPINDLE_TURNING();
            cycle_traverse(plane, ox, oy, bottom);
            cycle_traverse(plane, x, y, bottom);
            start_spindle_in_direction();
            cycle_feed(plane, x, y, middle);
            cycle_feed(plane, x, y, bottom);
            canon_.STOP_SPINDLE_TURNING();
            cycle_traverse(plane, ox, oy, bottom);
            cycle_traverse(plane, ox, oy, clear);
            cycle_traverse(plane, x, y, clear);
            start_spindle_in_direction();
            return INTERP_OK;
        }
        case 880:
            if (s.spindle_state == 1) return Error(NCE_G88_SPINDLE_STOPPED);
            cycle_feed(plane, x, y, bottom);
            canon_.DWELL(dwell);
            canon_.STOP_SPINDLE_TURNING();
            canon_.PROGRAM_STOP();
            start_spindle_in_direction();
            return INTERP_OK;
        case 890:
            cycle_feed(plane, x, y, bottom);
            canon_.DWELL(dwell);
            // Leaves at the feed all the way to the clearance level, where G85 changes to the
            // rapid at R.
            cycle_feed(plane, x, y, clear);
            return INTERP_OK;
        default:
            return Error(NCE_WRONG_READER_OR_CYCLE);
    }
}
