/*
 * Carries out canonical records one at a time as commands to the machine layer. Execute chooses by
 * record code: moves go through the fiducial transform and are converted from inches to steps,
 * while spindle, mist, dwell and stop records first wait for motion to end. With prePass set it
 * sends no moves or switching commands but collects the resulting position, spindle, coolant and
 * feed in skip_. The program position is kept untransformed between calls, because arcs need the
 * end of the previous move, so records must come in program order.
 */
#include "app/machine/CanonExecutor.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "app/machine/ArcPoints.h"
#include "app/machine/MachineCommand.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineSteps.h"

// Turns the point about the pivot, then shifts it. A positive sine turns clockwise: with sine 1,
// cosine 0 and no pivot or offset, (1, 0) becomes (0, -1).
void FiducialTransform::Forward(double* x, double* y) const {
    const double dx = *x - pivotX, dy = *y - pivotY;
    *x = dx * cosine + dy * sine + offsetX;
    *y = dy * cosine - dx * sine + offsetY;
}

// Removes offset and pivot first, leaving u = X * cosine + Y * sine and v = Y * cosine - X * sine
// for the program point X, Y. The sum for programY yields Y only while cosine and sine belong to
// one angle, their squares adding up to 1.
void FiducialTransform::Inverse(double* x, double* y) const {
    const double u = *x - offsetX + pivotX * cosine + pivotY * sine;
    const double v = *y - offsetY + pivotY * cosine - pivotX * sine;
    const double programY = u * sine + v * cosine;
    double programX;
    // X is solved from u or from v, whichever avoids dividing by almost zero; near a quarter turn
    // the cosine vanishes and the sine is close to 1 or -1.
    if (std::fabs(cosine) > 0.001) {
        programX = (u - programY * sine) / cosine;
    } else {
        programX = -(v - programY * cosine) / sine;
    }
    *x = programX;
    *y = programY;
}

CanonExecutor::CanonExecutor(MachineCommandLayer& machine, MachineStateFlags& flags)
    : machine_(machine), flags_(flags) {}

int32_t CanonExecutor::Steps(double inches) const {
    return InchesToMachineSteps(inches, machine_.Settings().resolutionDpi);
}

int32_t CanonExecutor::FeedSteps(double inchesPerSecond) const {
    double rate = inchesPerSecond;
    // Written as a negation so that NaN also becomes 0, which then ends as the lowest feed of 1
    // step per second.
    if (!(rate > 0)) rate = 0;
    if (rate > kMaxFeedInchesPerSecond) rate = kMaxFeedInchesPerSecond;
    const int32_t steps = Steps(rate);
    return steps < 1 ? 1 : steps;
}

// Keeps feed_, which later moves pass along, equal to the speed set in the machine.
void CanonExecutor::SetFeed(int32_t sps) {
    feed_ = sps < 1 ? 1 : sps;
    machine_.SetFeedSpeed(feed_);
}

// While a tool change is pending, coordinates pass through unchanged even with the transform
// enabled. Z is not part of the transform.
void CanonExecutor::MotionTransform(double* x, double* y) const {
    if (fiducial_.enabled && !toolChangePending()) fiducial_.Forward(x, y);
}

// Lets queued moves finish, through the hook if one is set, then refreshes the status. Execute
// calls it before switching commands, so that they do not act during earlier moves.
void CanonExecutor::Wait() {
    if (waitMotionEnd) {
        waitMotionEnd();
    } else {
        machine_.CNCMachineWaitMotionEnd(0);
    }
    machine_.CNCMachineReadStatus();
}

void CanonExecutor::Trace(const char* format, ...) {
    if (!flags_.debugInfo) return;
    // vsnprintf cuts longer texts to 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    machine_.Host().LogConsole(text);
}

double CanonExecutor::InchesPerMinute(int32_t sps) const {
    // At 1000 steps per inch, 500 steps per second give 30 inches per minute.
    return sps * 60.0 / machine_.Settings().resolutionDpi;
}

void CanonExecutor::Move(int32_t type, double x, double y, double z, int32_t speed, int32_t second,
                         const char* format) {
    MachineCommand command;
    command.Command = type;
    command.AxisX = Steps(x);
    command.AxisY = Steps(y);
    command.AxisZ = Steps(z);
    command.Speed = speed;
    command.Speed2 = second;
    const double f = InchesPerMinute(speed);
    // The feed is passed twice for formats that end in an EF field; the others ignore the surplus
    // argument. A new format must take a double, three ints and optionally a double, in that
    // order.
    Trace(format, f, command.AxisX, command.AxisY, command.AxisZ, f);
    machine_.CNCMachineCommand(command);
}

// Follows an arc with straight feed moves. The third axis starts from the stored program position,
// so that must still be the end of the previous move when this runs.
void CanonExecutor::ArcInPlane(const CanonRecord& r, bool prePass) {
    double first, second, third;
    XyzToArcPlane(r.Code, programX_, programY_, programZ_, &first, &second, &third);
    // The tolerance is half a machine step in inches, 0.0005 at 1000 steps per inch.
    const std::vector<ArcPoint> points = ArcPoints(r, third, 0.5 / machine_.Settings().resolutionDpi);
    for (const ArcPoint& p : points) {
        double x = p.x, y = p.y;
        MotionTransform(&x, &y);
        if (prePass) {
            // Each point overwrites the one before, so the arc's end remains.
            skip_.x = Steps(x), skip_.y = Steps(y), skip_.z = Steps(p.z);
            continue;
        }
        // One arc can fill many queue places, so room is awaited before each chord; a false answer
        // leaves the remaining chords unsent.
        if (waitQueueRoom && !waitQueueRoom()) return;
        Move(CNCCMD_MOVE_FEED, x, y, p.z, feed_, feed_, " ARC/LINE F%.1f X%i Y%i Z%i\r\n");
    }
}

void CanonExecutor::ArcInXy(const CanonRecord& r, bool prePass) {
    programX_ = r.D2, programY_ = r.D3, programZ_ = r.D6;
    double sx = r.D0, sy = r.D1, ex = r.D2, ey = r.D3, cx = r.D4, cy = r.D5;
    MotionTransform(&sx, &sy);
    MotionTransform(&ex, &ey);
    // The centre is transformed like the end points, which keeps the radius. The transform turns
    // and shifts but does not mirror, so the direction in I1 stays valid.
    MotionTransform(&cx, &cy);
    if (prePass) {
        skip_.x = Steps(ex), skip_.y = Steps(ey), skip_.z = Steps(r.D6);
    } else {
        machine_.CNCMachineArc(sx, sy, ex, ey, cx, cy, r.I1, r.D6);
    }
}

// Runs one record, or with prePass only notes its effect in skip_. Codes without a case are
// ignored, and the result is true for every record.
bool CanonExecutor::Execute(const CanonRecord& r, bool prePass) {
    double x, y;
    switch (r.Code) {
        case CANON_STRAIGHT_RAPID:
        case CANON_STRAIGHT_FEED:
            // Stored before the transform: a following arc compares its Z with this position and
            // starts its third axis from it, both in program inches.
            programX_ = r.D0, programY_ = r.D1, programZ_ = r.D2;
            x = r.D0, y = r.D1;
            MotionTransform(&x, &y);
            if (prePass) {
                skip_.x = Steps(x), skip_.y = Steps(y), skip_.z = Steps(r.D2);
            } else if (r.Code == CANON_STRAIGHT_RAPID) {
                Move(CNCCMD_MOVE_RAPID, x, y, r.D2, machine_.Settings().maxSps, 0, " FAST F%.1f X%i Y%i Z%i\r\n");
            } else {
                Move(CNCCMD_MOVE_FEED, x, y, r.D2, feed_, feed_, " SLOW F%.1f X%i Y%i Z%i EF%.1f\r\n");
            }
            break;
        case CANON_ARC_FEED_LINE:
            programX_ = r.D2, programY_ = r.D3, programZ_ = r.D4;
            x = r.D2, y = r.D3;
            MotionTransform(&x, &y);
            if (prePass) {
                skip_.x = Steps(x), skip_.y = Steps(y), skip_.z = Steps(r.D4);
            } else {
                Move(CNCCMD_MOVE_FEED, x, y, r.D4, feed_, 0, " ARC/LINE F%.1f X%i Y%i Z%i\r\n");
            }
            break;
        case CANON_ARC_FEED:
            // The controller's arc turns X and Y only: an arc that also
            // moves Z (a helix) is followed with straight moves.
            if (Steps(r.D6) == Steps(programZ_)) {
                // Z is compared in whole steps, so a difference too small to move the axis still
                // counts as a flat arc.
                ArcInXy(r, prePass);
                break;
            }
            [[fallthrough]];
        case CANON_ARC_FEED_ZX:
        case CANON_ARC_FEED_YZ:
            ArcInPlane(r, prePass);
            // Updated only after the chords are made, because ArcInPlane reads the arc's start
            // from these fields.
            ArcPlaneToXyz(r.Code, r.D2, r.D3, r.D6, &programX_, &programY_, &programZ_);
            break;
        case CANON_DWELL:
            if (prePass) break;
            Wait();
            Trace(" WAIT %5.2f sec\r\n", r.D0);
            machine_.CNCMachineDwell(r.D0);
            break;
        case CANON_SPINDLE_CW:
        case CANON_SPINDLE_CCW:
            if (prePass) {
                // The record code itself is kept as the direction, with 0 for a stopped spindle;
                // the speed is kept without its sign.
                skip_.spindle = r.Code;
                skip_.spindleSpeed = std::fabs(r.D0);
                break;
            }
            Wait();
            Trace(r.Code == CANON_SPINDLE_CW ? " SPINDLE CW ON S%6.1f\r\n" : " SPINDLE CCW ON S%6.1f\r\n",
                  std::fabs(r.D0));
            // The speed is set before the spindle is switched on, so it does not start with the
            // previous one.
            machine_.CNCMachineSetSpindleRpm(std::fabs(r.D0));
            if (r.Code == CANON_SPINDLE_CW) {
                machine_.CNCMachineSpindleOnCW();
            } else {
                machine_.CNCMachineSpindleOnCCW();
            }
            break;
        case CANON_SPINDLE_STOP:
            if (prePass) {
                skip_.spindle = 0;
                break;
            }
            Wait();
            Trace(" SPINDLE OFF\r\n");
            machine_.CNCMachineSpindleOff();
            break;
        case CANON_CHANGE_TOOL:
            if (prePass) {
                // A tool change passed over in the pre-pass counts as leaving the spindle
                // clockwise and the mist on; the noted spindle speed stays.
                skip_.spindle = CANON_SPINDLE_CW;
                skip_.mist = true;
                break;
            }
            Wait();
            Trace(" TOOL CHANGE T%i\r\n", r.I0);
            // A change already pending is not requested a second time.
            if (!toolChangePending()) requestToolChange(r.I0, 1);
            break;
        case CANON_SELECT_TOOL:
            // T selects the next tool; only M6 changes it.
            if (!prePass) Trace(" TOOL SELECT T%i\r\n", r.I0);
            break;
        case CANON_FLOOD_OFF:
        case CANON_FLOOD_ON:
            if (prePass) skip_.flood = r.Code == CANON_FLOOD_ON;
            break;
        case CANON_MIST_OFF:
        case CANON_MIST_ON:
            if (prePass) {
                skip_.mist = r.Code == CANON_MIST_ON;
                break;
            }
            Wait();
            Trace(r.Code == CANON_MIST_ON ? " MIST ON\r\n" : " MIST OFF\r\n");
            machine_.CNCMachineRequestMist(r.Code == CANON_MIST_ON);
            break;
        case CANON_STOP:
            if (prePass) break;
            Wait();
            Trace(" STOP\r\n");
            break;
        case CANON_PROGRAM_STOP:
            if (prePass) break;
            Wait();
            Trace(" PROGRAM STOP\r\n");
            // Set after the wait, so whoever sees the flag finds the earlier moves ended.
            programStopSeen = true;
            break;
        case CANON_PROGRAM_END:
            if (prePass) break;
            Wait();
            Trace(" PROGRAM END\r\n");
            break;
        case CANON_SET_ORIGIN_OFFSETS:
            if (!prePass) Trace(" SET ORIGIN X%i Y%i Z%i\r\n", Steps(r.D0), Steps(r.D1), Steps(r.D2));
            break;
        case CANON_SET_RAPID_SPEED:
            // Only traced, as rapid moves take maxSps from the settings. The record holds inches
            // per second, so 0.5 is shown as 30.0.
            if (!prePass) Trace(" SET RAPID F%.1f\r\n", r.D0 * 60);
            break;
        case CANON_SET_FEED_RATE:
            // Done in the pre-pass too, so that feed_ and the machine hold the right feed when
            // real moves begin. At 1000 steps per inch, 0.5 inch per second becomes 500.
            SetFeed(FeedSteps(r.D0));
            skip_.feed = feed_;
            if (!prePass) Trace(" SET FEED F%.1f\r\n", InchesPerMinute(feed_));
            break;
        case CANON_SET_MOTION_CONTROL_MODE:
            if (!prePass) Trace(" DRILL CYCLE %s\r\n", r.I0 == 2 ? "BEGIN" : "END");
            break;
        case CANON_SET_SPINDLE_SPEED:
            if (prePass) {
                skip_.spindleSpeed = std::fabs(r.D0);
                break;
            }
            Wait();
            // Changes the speed alone; whether and which way the spindle turns is left to the
            // spindle records.
            machine_.CNCMachineSetSpindleRpm(std::fabs(r.D0));
            break;
        default:
            break;
    }
    return true;
}
