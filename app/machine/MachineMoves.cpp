// Moves, jogs, arcs, position registers, homing, probing and the dwell of
// the machine command layer.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/core/SmallRoutines.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineResults.h"
#include "app/machine/MachineSteps.h"

namespace {

// Turns requests for moves, arcs, register changes, homing, probing and dwelling into
// MachineCommands that go out through CNCMachineCommand. A move takes the moveInProgress_ guard,
// reads the status so that the stored position is fresh, works out an absolute step target, and
// lets SendMoveAndWait send it, wait for the end and release the guard. Arcs bypass that guard and
// the wait: they are cut at the quadrant borders and sent piece by piece. Register changes meet in
// SendSetPosition, which keeps programZero_ in step with the registers, so that Travel stays fixed
// on the desk. Homing and probing combine these parts: search for the switch, back off a step at a
// time, then set the register.
constexpr double kHalfPi = std::numbers::pi / 2;
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
// The most an arc's walked end may miss its true end for a straight step
// to take it up (rounding of a few pieces; more means the arc did not start
// where the machine stands, and a straight cut there would be wrong).
constexpr int64_t kArcEndSlackSteps = 3;

// Directions that free the limit switches, (X, Y).
constexpr int kFreeDirections[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, 1}};

// Range check for sums already made in 64 bits, so an overflow of the 32-bit step range is seen
// before the value is narrowed.
bool FitsSteps(int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

// Same check for computed coordinates. Both bounds are exact as doubles, and infinity and NaN
// fail, so a cast to int32_t after a true result is well defined.
bool FitsSteps(double value) {
    return std::isfinite(value) && value >= -2147483648.0 && value <= 2147483647.0;
}

// Reduces a delta to a single step in its direction, with 0 for an axis that does not move; the
// limit switch search negates it to back off.
int32_t Sign(int32_t value) {
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

}  // namespace

// --- Moves ---

bool MachineCommandLayer::OffsetTarget(const int32_t delta[3], bool absolute, int32_t target[3]) {
    // The sum is made in 64 bits: from 2147483000 a delta of 1000 gives 2147484000, which is
    // caught here instead of wrapping to a negative target. On failure the axes before the bad one
    // are already written, so target must not be used then.
    const Position at = MachinePosition();
    const int32_t from[3] = {at.x, at.y, at.z};
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t value = absolute ? delta[axis] : int64_t{from[axis]} + delta[axis];
        if (!FitsSteps(value)) {
            Debug("Move target out of range: axis %i at %lld", axis, static_cast<long long>(value));
            return false;
        }
        target[axis] = static_cast<int32_t>(value);
    }
    return true;
}

// Expects the caller to have taken moveInProgress_ and releases it once the motion has ended. The
// verdict returned is that of the move command, not of the wait that follows it.
int MachineCommandLayer::SendMoveAndWait(int32_t type, const int32_t target[3], int32_t a, int32_t speed, int wait) {
    // Must be read before the move is sent: it tells whether a later "limit" answer may be left
    // over from the switch the machine already stands on. The same read refreshes the position
    // that the first step is measured against.
    const bool fromTrippedSwitch = CNCMachineReadStatus() == CNCRES_LIMIT;
    const Position at = MachinePosition();
    MachineCommand command;
    command.Command = type;
    command.AxisX = target[0];
    command.AxisY = target[1];
    command.AxisZ = target[2];
    command.AxisA = a;
    command.Speed = speed;
    // The distances are taken in double because two 32-bit positions can lie further apart than 32
    // bits hold.
    if (MoveDuration(static_cast<double>(target[0]) - at.x, static_cast<double>(target[1]) - at.y,
                     static_cast<double>(target[2]) - at.z, speed) > 0.65) {
        RequestRefresh();
    }
    const int verdict = CNCMachineCommand(command);
    // A target equal to the present position makes no first step, so waiting for one would use up
    // the whole kFirstStepWaitMs.
    const bool moves = target[0] != at.x || target[1] != at.y || target[2] != at.z;
    if (fromTrippedSwitch && verdict != 0 && moves) WaitForFirstStep(at);
    CNCMachineWaitMotionEnd(wait);
    moveInProgress_ = false;
    RequestRefresh();
    return verdict;
}

void MachineCommandLayer::WaitForFirstStep(const Position& from) {
    const uint32_t start = clock_.TickCountMs();
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps. Besides the
    // timeout, the wait ends when the limit answer goes away, when X, Y or Z differs from the
    // start, or when an emergency stop or a lost link makes a step unlikely to come.
    while (clock_.TickCountMs() - start < kFirstStepWaitMs) {
        if (CNCMachineReadStatus() != CNCRES_LIMIT) return;
        const Position now = MachinePosition();
        if (now.x != from.x || now.y != from.y || now.z != from.z) return;
        if (flags_.emergencyStop || !linkActive_) return;
        ServeWaitingInterface(1, 1);
    }
}

int MachineCommandLayer::CNCMachineMove(int32_t x, int32_t y, int32_t z, bool absolute, int wait, int32_t speed) {
    // The exchange tests and takes the guard in one atomic step, so two callers cannot both start
    // a move. From here each way out has to release it: the range failure does so itself, the
    // normal path leaves it to SendMoveAndWait.
    if (moveInProgress_.exchange(true)) return -1;
    CNCMachineReadStatus();
    const int32_t delta[3] = {x, y, z};
    int32_t target[3];
    if (!OffsetTarget(delta, absolute, target)) {
        moveInProgress_ = false;
        return 0;
    }
    return SendMoveAndWait(CNCCMD_MOVE_FEED, target, 0, speed, wait);
}

int MachineCommandLayer::CNCMachineMoveTo(int32_t x, int32_t y, int32_t z, int wait, int32_t speed) {
    return CNCMachineMove(x, y, z, true, wait, speed);
}

// An axis exactly on its bound is not beyond it. With a minimum of 0 and X at -5, an X delta of
// -10 or 0 returns 0, while +10 leads back and passes. Because a delta of 0 counts as staying
// beyond, a jog along Y alone is also held back while X is outside. The first such axis in the
// order X, Y, Z is returned.
int MachineCommandLayer::AxisAtItsLimit(const int32_t delta[3]) const {
    const MachineTravel travel = Travel();
    const Position at = MachinePosition();
    const int32_t p[3] = {at.x, at.y, at.z};
    for (int axis = 0; axis < 3; ++axis) {
        if ((p[axis] < travel.min[axis] && delta[axis] <= 0) || (p[axis] > travel.max[axis] && delta[axis] >= 0))
            return axis;
    }
    return -1;
}

void MachineCommandLayer::ReportJogAtLimit(int axis) {
    const MachineTravel travel = Travel();
    const Position at = MachinePosition();
    const int32_t p[3] = {at.x, at.y, at.z};
    // Positions and travel are both in register steps, so the printed inches count from the
    // program's zero: 5000 steps at 10000 steps per inch show as 0.5000.
    Console("Jog stopped: %c stands at its limit, %.4f in (travel %c %.4f .. %.4f in)\r\n", "XYZ"[axis],
            p[axis] / settings_.resolutionDpi, "XYZ"[axis], travel.min[axis] / settings_.resolutionDpi,
            travel.max[axis] / settings_.resolutionDpi);
}

// Jogs are relative to the position just read and go out as rapid moves. The job check comes
// before the guard is taken, so a refusal during a job leaves nothing to release.
int MachineCommandLayer::CNCMachineJog(int32_t dx, int32_t dy, int32_t dz, int32_t speed) {
    if (flags_.jobRunning) return -1;
    if (moveInProgress_.exchange(true)) return -1;
    const bool atLimit = CNCMachineReadStatus() == CNCRES_LIMIT;
    const int32_t delta[3] = {dx, dy, dz};
    // At a limit, as a controller's limit does: no jog further into it
    // (every one would creep a step on), only away from it.
    const int limitAxis = atLimit ? AxisAtItsLimit(delta) : -1;
    int32_t target[3];
    if (limitAxis >= 0 || !OffsetTarget(delta, false, target)) {
        if (limitAxis >= 0) ReportJogAtLimit(limitAxis);
        moveInProgress_ = false;
        return 0;
    }
    // The speed is chosen from weakest to strongest: the jog rate, then the slower home search
    // rate when Z alone moves, then the caller's speed if it is above 0.
    int32_t rate = settings_.jogSps;
    if (dx == 0 && dy == 0 && dz != 0) rate = settings_.homeSearchSps;
    if (speed > 0) rate = speed;
    const int verdict = SendMoveAndWait(CNCCMD_MOVE_RAPID, target, MachinePosition().a, rate, 0);
    // A jog that ran into the limit says so where it stopped.
    if (CNCMachineReadStatus() == CNCRES_LIMIT) {
        const int axis = AxisAtItsLimit(delta);
        if (axis >= 0) ReportJogAtLimit(axis);
    }
    return verdict;
}

// The target is fixed once, and the repeats are absolute moves to it, so a repeat after a partial
// move covers just the remainder and cannot overshoot by a second full delta.
int MachineCommandLayer::CNCMachineMoveRelativeVerified(int32_t dx, int32_t dy, int32_t dz, int32_t speed) {
    clock_.SleepMs(20);
    CNCMachineWaitMotionEnd(0);
    CNCMachineReadStatus();
    const int32_t delta[3] = {dx, dy, dz};
    int32_t target[3];
    if (!OffsetTarget(delta, false, target)) return 1;
    CNCMachineMove(target[0], target[1], target[2], true, 0, speed);
    // With n starting at 5 there are up to five repeats after the first move. An emergency stop
    // ends them early, since moves are refused then.
    for (int n = 5;;) {
        const Position now = MachinePosition();
        if (now.x == target[0] && now.y == target[1] && now.z == target[2]) break;
        Debug("!!!POSERROR #%i %i, %i, %i\n", n, target[0] - now.x, target[1] - now.y, target[2] - now.z);
        if (flags_.emergencyStop) break;
        if (--n < 0) break;
        CNCMachineMove(target[0], target[1], target[2], true, 0, speed);
    }
    return 1;
}

// The given speed is along the path, while the result is the rate of the axis with the most steps.
// From (0, 0, 0) to (3000, 4000, 0) at 5000 the path is 5000 steps and the longest axis 4000, so
// the result is 4000.
int32_t MachineCommandLayer::CNCMachineAxisSpeed(int32_t x, int32_t y, int32_t z, int32_t speed) {
    const double ax = std::fabs(static_cast<double>(x) - lastTarget_[0].load());
    const double ay = std::fabs(static_cast<double>(y) - lastTarget_[1].load());
    const double az = std::fabs(static_cast<double>(z) - lastTarget_[2].load());
    // The small addend keeps the division below defined when the target equals the last one. The
    // rate then comes out as 0 and the speed itself is used, still held within 1 and maxSps.
    const double length = std::sqrt(ax * ax + ay * ay + az * az) + 0.00001;
    const double longest = std::max({ax, ay, az});
    // The rate never exceeds the speed asked for, so it fits 32 bits.
    const double rate = std::floor(speed * longest / length + 0.5);
    int64_t result = rate > 0 ? static_cast<int64_t>(rate) : speed;
    if (result <= 0) result = 1;
    if (result > settings_.maxSps) result = settings_.maxSps;
    return static_cast<int32_t>(result);
}

// --- Arcs ---

int MachineCommandLayer::SendStraightArcMove(const char* tag, int32_t sx, int32_t sy, int32_t ex, int32_t ey,
                                             int32_t endX, int32_t endY, int32_t endZ) {
    // The move goes to endX, endY and endZ; the s and e points and the tag serve the trace alone.
    // The trace turns steps per second into inches per minute: 4000 at 10000 steps per inch prints
    // F24.0.
    const int32_t feed = feedSpeed_.load();
    if (flags_.debugInfo) {
        Console(" ARC %s F%.1f X%i,Y%i X%i,Y%i Z%i\r\n", tag, feed * 60.0 / settings_.resolutionDpi, sx, sy, ex, ey,
                endZ);
    }
    MachineCommand command;
    command.Command = CNCCMD_MOVE_FEED;
    command.AxisX = endX;
    command.AxisY = endY;
    command.AxisZ = endZ;
    command.Speed = feed;
    command.Speed2 = secondSpeed_.load();
    return CNCMachineCommand(command);
}

int MachineCommandLayer::CNCMachineArc(double startX, double startY, double endX, double endY, double centreX,
                                       double centreY, int32_t direction, double endZ) {
    // The whole arc is checked against the step range before the first command goes out, so a
    // point that does not fit leaves nothing half drawn.
    const bool counterClockwise = direction > 0;
    int32_t s[2], e[2], c[2], z;
    if (!InchesToSteps(startX, &s[0]) || !InchesToSteps(startY, &s[1]) || !InchesToSteps(endX, &e[0]) ||
        !InchesToSteps(endY, &e[1]) || !InchesToSteps(centreX, &c[0]) || !InchesToSteps(centreY, &c[1]) ||
        !InchesToSteps(endZ, &z)) {
        Debug("Arc not sent: a point does not fit the step range");
        return 0;
    }
    // The sweep and the radius come from the arc's own centre in inches:
    // ends rounded to steps say little of the centre when they lie close
    // together (a nearly full circle).  Ends that coincide make a full turn.
    const double resolution = settings_.resolutionDpi;
    const double startAngle = std::atan2(startY - centreY, startX - centreX);
    const double endAngle = std::atan2(endY - centreY, endX - centreX);
    // atan2 gives angles within half a turn either side of 0, so the difference can be negative.
    // From 0 to 90 degrees counter-clockwise the sweep is 90; clockwise it is -90, which becomes
    // 270. A difference of 0 becomes a full turn.
    double sweep = counterClockwise ? endAngle - startAngle : startAngle - endAngle;
    if (sweep <= 0) sweep += 2 * std::numbers::pi;
    double r = std::hypot(startX - centreX, startY - centreY) * resolution;
    const double endRadius = std::hypot(endX - centreX, endY - centreY) * resolution;
    // The trace names the ends in counter-clockwise order.
    const int32_t* first = counterClockwise ? s : e;
    const int32_t* second = counterClockwise ? e : s;
    // With a radius of one step or less there is no circle left to walk, so a single straight move
    // goes to the end point. The tag tells in the trace whether the ends coincided.
    if (r <= 1) {
        const bool closed = s[0] == e[0] && s[1] == e[1];
        return SendStraightArcMove(closed ? "LN1" : "LN2", first[0], first[1], second[0], second[1], e[0], e[1], z);
    }
    // The counter-clockwise sweep from a0 to a1, a0 within one turn from 0.
    double a0 = counterClockwise ? startAngle : startAngle - sweep;
    // Two turns can be needed: a clockwise start angle of -180 degrees less a full turn of 360
    // gives -540, which reaches 180 only after the second addition.
    if (a0 < 0) a0 += 2 * std::numbers::pi;
    if (a0 < 0) a0 += 2 * std::numbers::pi;
    const double a1 = a0 + sweep;
    if (flags_.debugInfo) {
        Console(" ARC %s X%i,Y%i X%i,Y%i Z%i (%.3f\260)\r\n", counterClockwise ? "CCW" : "CW", first[0], first[1],
                second[0], second[1], z, sweep * kDegreesPerRadian);
    }
    // The pieces lie on the circle the controller walks, of a whole-step
    // radius: a piece's end off that circle is passed by up to several steps
    // where the circle runs steeply.  Their centre lies that radius from the
    // start along the start's own angle, so that they start exactly where
    // the arc starts.
    r = std::floor(r + 0.5);
    // Counter-clockwise the walk starts at a0 and rises, clockwise it starts at a1 and falls; both
    // name the arc's own start angle, give or take whole turns.
    const double startTurn = counterClockwise ? a0 : a1;
    const double centre[2] = {s[0] - r * std::cos(startTurn), s[1] - r * std::sin(startTurn)};
    // Where the controller stands as the pieces go: each quadrant piece is
    // walked from there, so its end carries the rounding of those before.
    int64_t at[2] = {lastTarget_[0].load(), lastTarget_[1].load()};
    if (counterClockwise) {
        // Each piece stays within one quadrant. An arc from 45 to 200 degrees becomes 45 to 90, 90
        // to 180 and 180 to 200, with q at 0, 1 and 2. A piece that is not queued ends the arc, as
        // the later ones would start from the wrong place.
        for (double cur = a0; cur < a1;) {
            const int q = static_cast<int>(std::floor(cur / kHalfPi));
            const double next = std::min(a1, (q + 1) * kHalfPi);
            if (CNCMachineArcPiece(false, q, r, cur, next, centre[0], centre[1], z, at) == 0) return 0;
            cur = next;
        }
    } else {
        for (double cur = a1; cur > a0;) {
            int q = static_cast<int>(std::floor(cur / kHalfPi));
            // Walking downwards, an angle exactly on a border belongs to the quadrant below. At
            // 180 degrees floor gives 2, whose lower border is 180 itself; without the decrement
            // the piece would have no length and the loop would not advance.
            if (q * kHalfPi == cur) q -= 1;
            const double next = std::max(a0, q * kHalfPi);
            if (CNCMachineArcPiece(true, q, r, cur, next, centre[0], centre[1], z, at) == 0) return 0;
            cur = next;
        }
    }
    // The walk's rounding (a step or two), and an end radius that differs
    // from the start's within the interpreter's tolerance, are taken up by a
    // straight step to the true end, so that arcs in a row do not drift.
    const int64_t slack = kArcEndSlackSteps + static_cast<int64_t>(std::ceil(std::fabs(endRadius - r)));
    const int64_t offX = e[0] - at[0], offY = e[1] - at[1];
    if ((offX != 0 || offY != 0) && std::abs(offX) <= slack && std::abs(offY) <= slack) {
        return SendStraightArcMove("LN4", static_cast<int32_t>(at[0]), static_cast<int32_t>(at[1]), e[0], e[1], e[0],
                                   e[1], z) != 0;
    }
    return 1;
}

int MachineCommandLayer::CNCMachineArcPiece(bool clockwise, int q, double r, double from, double to, double centreX,
                                            double centreY, int32_t endZ, int64_t at[2]) {
    // p1 and p2 are whole-step offsets from the centre. For r 100 from 0 to 90 degrees they are
    // (100, 0) and (0, 100), so a machine standing at (500, 200) ends the piece at (400, 300).
    const double p1[2] = {std::floor(r * std::cos(from) + 0.5), std::floor(r * std::sin(from) + 0.5)};
    const double p2[2] = {std::floor(r * std::cos(to) + 0.5), std::floor(r * std::sin(to) + 0.5)};
    // A piece whose ends share an X or a Y after rounding is too flat or too short for a quadrant
    // walk, so it becomes a feed move, and that is also the kind of piece that carries Z.
    const bool straight = p1[0] == p2[0] || p1[1] == p2[1];
    // A straight piece goes to its point on the circle; a quadrant piece is
    // walked about the centre the controller takes from where it stands.
    const double end[2] = {straight ? std::floor(p2[0] + centreX + 0.5) : at[0] + p2[0] - p1[0],
                           straight ? std::floor(p2[1] + centreY + 0.5) : at[1] + p2[1] - p1[1]};
    if (!FitsSteps(end[0]) || !FitsSteps(end[1])) {
        Debug("Arc piece not sent: its end does not fit the step range");
        return 0;
    }
    const int32_t endX = static_cast<int32_t>(end[0]), endY = static_cast<int32_t>(end[1]);
    const int32_t feed = feedSpeed_.load();
    int verdict;
    if (straight) {
        if (flags_.debugInfo) {
            Console(" ARC LN3 F%.1f  X%i Y%i Z%i\r\n", feed * 60.0 / settings_.resolutionDpi, endX, endY, endZ);
        }
        MachineCommand command;
        command.Command = CNCCMD_MOVE_FEED;
        command.AxisX = endX;
        command.AxisY = endY;
        command.AxisZ = endZ;
        command.Speed = feed;
        command.Speed2 = secondSpeed_.load();
        verdict = CNCMachineCommand(command);
    } else {
        // The arc command holds offsets from the centre without their signs, so the absolute end
        // of the piece is kept here, before the command is sent.
        arcEnd_[0] = endX;
        arcEnd_[1] = endY;
        MachineCommand command;
        command.Command = clockwise ? CNCCMD_ARC_CW : CNCCMD_ARC_CCW;
        command.Radius = static_cast<int32_t>(r);
        // The offsets are sent as magnitudes, and Quadrant tells which side of the centre they lie
        // on.
        command.AxisX = static_cast<int32_t>(std::fabs(p1[0]));
        command.AxisY = static_cast<int32_t>(std::fabs(p1[1]));
        command.EndX = static_cast<int32_t>(std::fabs(p2[0]));
        command.EndY = static_cast<int32_t>(std::fabs(p2[1]));
        // Maps any q to 1 to 4. An angle past a full turn gives q 5 and so quadrant 2; adding 4
        // before the second remainder keeps a negative q in range as well, since the C++ remainder
        // takes the sign of the dividend.
        command.Quadrant = static_cast<uint8_t>(1 + ((q % 4) + 4) % 4);
        command.Speed = feed;
        command.Speed2 = secondSpeed_.load();
        if (flags_.debugInfo) {
            Console(" ARC Q%i %s F%.1f dX%i,dY%i dX%i,dY%i R%5.2f (%5.2f\260,%5.2f\260)\r\n", command.Quadrant,
                    clockwise ? " CW" : "CCW", feed * 60.0 / settings_.resolutionDpi, static_cast<int>(p1[0]),
                    static_cast<int>(p1[1]), static_cast<int>(p2[0]), static_cast<int>(p2[1]), r,
                    from * kDegreesPerRadian, to * kDegreesPerRadian);
        }
        verdict = CNCMachineCommand(command);
    }
    if (verdict == 0) {
        Debug("Arc piece not queued");
    } else {
        // Moved on only once the piece is accepted, because the next piece and the closing step of
        // the arc both count from here.
        at[0] = endX, at[1] = endY;
    }
    return verdict;
}

// --- Position registers ---

int MachineCommandLayer::SendSetPosition(int32_t x, int32_t y, int32_t z, uint8_t mask, bool wait) {
    // The busy state is a count and not a flag, so this can run inside homing or probing without
    // ending their busy state early.
    busyCount_ += 1;
    RequestRefresh();
    CNCMachineReadStatus();
    const Position at = MachinePosition();
    MachineCommand command;
    command.Command = CNCCMD_SET_POSITION;
    // Mask bits 1, 2 and 4 select X, Y and Z. An axis that is not selected is filled with its
    // present reading.
    command.AxisX = (mask & 1) ? x : at.x;
    command.AxisY = (mask & 2) ? y : at.y;
    command.AxisZ = (mask & 4) ? z : at.z;
    command.Mask = mask;
    int verdict = CNCMachineCommand(command);
    // The machine stays where it stands: the registers' zero of X and Y
    // moves by what their reading changed.
    if (verdict != 0) {
        // Reading plus zero stays the same desk point: with X reading 12000 and a zero of 0,
        // setting X to 2000 moves the zero to 10000. This is done before the wait below replaces
        // the verdict of the set command.
        if (mask & 1) programZero_[0] = ClampToInt32(int64_t{programZero_[0].load()} + at.x - command.AxisX);
        if (mask & 2) programZero_[1] = ClampToInt32(int64_t{programZero_[1].load()} + at.y - command.AxisY);
    }
    if (wait) {
        MachineCommand waitCommand;
        waitCommand.Command = CNCCMD_WAIT;
        waitCommand.Speed = 3000;
        verdict = CNCMachineCommand(waitCommand);
    }
    CNCMachineReadStatus();
    busyCount_ -= 1;
    RequestRefresh();
    return verdict;
}

bool MachineCommandLayer::CNCMachineSetPositionX(int32_t x) {
    return SendSetPosition(x, 0, 0, 1, true) != 0;
}

bool MachineCommandLayer::CNCMachineSetPositionY(int32_t y) {
    return SendSetPosition(0, y, 0, 2, true) != 0;
}

bool MachineCommandLayer::SetHomeZ0(int32_t z) {
    const int32_t machineZ = position_[2].load();
    // The difference is formed in 64 bits so that registers of opposite sign cannot overflow in
    // the log line.
    Debug("SetHomeZ0 dZ = %i (%i - %i)\n", static_cast<int32_t>(int64_t{machineZ} - z), machineZ, z);
    return SendSetPosition(0, 0, z, 4, true) != 0;
}

bool MachineCommandLayer::CNCMachineSetPositionXYZ(int32_t x, int32_t y, int32_t z) {
    // Sets the three registers with one command and, unlike the single-axis setters, sends no
    // CNCCMD_WAIT after it.
    const int verdict = SendSetPosition(x, y, z, 7, false);
    Debug("PosXYZ Ack = %i", verdict);
    return verdict != 0;
}

bool MachineCommandLayer::PlaceProgramZero(int axis, int32_t deskSteps) {
    if (axis != 0 && axis != 1) return false;
    CNCMachineReadStatus();
    const Position at = MachinePosition();
    // The desk position is the reading plus the present zero; less deskSteps it gives the new
    // reading. At 12000 with a zero of 0, a program zero at 10000 gives 2000, and SendSetPosition
    // then works the stored zero out as 10000.
    const int64_t reading = int64_t{axis == 0 ? at.x : at.y} + programZero_[axis] - deskSteps;
    if (!FitsSteps(reading)) return false;
    const int32_t value = static_cast<int32_t>(reading);
    return axis == 0 ? CNCMachineSetPositionX(value) : CNCMachineSetPositionY(value);
}

MachineTravel MachineCommandLayer::Travel() const {
    MachineTravel travel = TravelOfSettings(settings_);
    // A desk travel of 0 to 120000 with the program's zero at 10000 reads -10000 to 110000. Z has
    // no program zero here and keeps its range.
    for (int axis = 0; axis < 2; ++axis) {
        const int64_t zero = programZero_[axis];
        travel.min[axis] = ClampToInt32(travel.min[axis] - zero);
        travel.max[axis] = ClampToInt32(travel.max[axis] - zero);
    }
    return travel;
}

// --- Safe height, homing, probing ---

bool MachineCommandLayer::CNCMachineMoveToSafeZ(bool force) {
    CNCMachineWaitMotionEnd(0);
    CNCMachineReadStatus();
    double height = settings_.safeHeightIn;
    // Written as a negated range so that NaN also falls back to 0.15 inch.
    if (!(height >= 0.05 && height <= 2.75)) height = 0.15;
    const int32_t safe = Steps(height);
    // Without force a tool at or above the safe height stays there, and false then means that no
    // move was needed. With force the tool goes to exactly that height, even downwards.
    if (!force && MachinePosition().z >= safe) return false;
    for (int attempt = 0; attempt < 210 && MachinePosition().z != safe; ++attempt) {
        // Every move is refused in the emergency stop.
        if (flags_.emergencyStop) break;
        const Position at = MachinePosition();
        CNCMachineMove(at.x, at.y, safe, true, 0, settings_.fastSps);
    }
    return MachinePosition().z == safe;
}

bool MachineCommandLayer::CNCMachineHomeXY() {
    busyCount_ += 1;
    // Both results are stored before they are combined, so Y is homed even when X fails.
    const bool x = CNCMachineHomeX();
    const bool y = CNCMachineHomeY();
    busyCount_ -= 1;
    RequestRefresh();
    return x && y;
}

bool MachineCommandLayer::CNCMachineHomeX() {
    return HomeAxis(0);
}

bool MachineCommandLayer::CNCMachineHomeY() {
    return HomeAxis(1);
}

void MachineCommandLayer::LogSwitchPosition(char axis, int32_t steps, bool control) {
    const double inches = steps / settings_.resolutionDpi;
    const char mark = control ? '*' : ' ';
    if (settings_.displayMillimetres) {
        Console("LS %c: %.3fmm/%.4f\" %c\r\n", axis, inches * 25.4, inches, mark);
    } else if (settings_.resolutionDpi > 10000.1) {
        Console("LS %c: %.5f\" %c\r\n", axis, inches, mark);
    } else {
        Console("LS %c: %.4f\" %c\r\n", axis, inches, mark);
    }
}

bool MachineCommandLayer::HomeAxis(int axis) {
    busyCount_ += 1;
    RequestRefresh();
    CNCMachineMoveToSafeZ(false);
    // The switches have to be free before the search: on a switch that is already tripped the
    // search would skip its approach and take the present place for the axis's switch.
    CNCMachineFreeLimitSwitches();
    // The search runs towards negative steps, 40 inches for X and 50 for Y, and the switch is
    // expected to end the move well before that.
    const int32_t distance = -Steps(axis == 0 ? 40.0 : 50.0);
    const bool found = CNCMachineSearchLimitSwitch(axis == 0 ? distance : 0, axis == 1 ? distance : 0, 0, 0,
                                                   settings_.homeSearchSps, settings_.homeTraverseSps);
    bool registerSet = false;
    if (found) {
        // Kept before the back-off by the home offset changes the position, so that the log shows
        // where the switch was found.
        const int32_t atSwitch = axis == 0 ? position_[0].load() : position_[1].load();
        CNCMachineWaitMotionEnd(0);
        const bool control = host_->IsControlKeyDown();
        LogSwitchPosition(axis == 0 ? 'X' : 'Y', atSwitch, control);
        const int32_t offset = Steps(axis == 0 ? settings_.homeOffsetXIn : settings_.homeOffsetYIn);
        CNCMachineMoveRelativeVerified(axis == 0 ? offset : 0, axis == 1 ? offset : 0, 0, settings_.fastSps);
        CNCMachineWaitMotionEnd(0);
        // With Control held the switch is only measured: the zero stays.
        if (control) {
            registerSet = true;
        } else if (!flags_.emergencyStop) {
            // Setting the register shifts programZero_ by the change in the reading, so the reset
            // to 0 has to come after it.
            registerSet = axis == 0 ? CNCMachineSetPositionX(0) : CNCMachineSetPositionY(0);
            // The registers count from the machine's zero again.
            if (registerSet) programZero_[axis] = 0;
        }
    }
    busyCount_ -= 1;
    RequestRefresh();
    return found && registerSet;
}

bool MachineCommandLayer::CNCMachineSearchLimitSwitch(int32_t dx, int32_t dy, int32_t dz, int wait, int32_t slowSpeed,
                                                      int32_t fastSpeed) {
    if (flags_.emergencyStop) return false;
    int inputs = CNCMachineReadInputs();
    // Bit 16 of the inputs is set while the switches are free. The relative move is repeated whole
    // until a switch trips, and parked requests are applied between the moves.
    while (SwitchesFree(inputs) && !flags_.emergencyStop) {
        CNCMachineMove(dx, dy, dz, false, wait, fastSpeed);
        inputs = CNCMachineReadInputs();
        if (!SwitchesFree(inputs)) break;
        CNCMachineApplyRequests(5);
        CNCMachineReadStatus();
        if (flags_.emergencyStop) return false;
    }
    // The fast approach stops somewhere past the switching point; single steps the other way then
    // find the place where the switch opens. Their number is bounded by about 0.0075 inch of
    // steps, so a switch that stays closed cannot hold the loop.
    const int32_t back[3] = {-Sign(dx), -Sign(dy), -Sign(dz)};
    int n = InchesToMachineSteps(0.0075, settings_.resolutionDpi);
    while (!SwitchesFree(inputs)) {
        if (flags_.emergencyStop) break;
        CNCMachineMove(back[0], back[1], back[2], false, wait, slowSpeed);
        inputs = CNCMachineReadInputs();
        CNCMachineReadStatus();
        clock_.SleepMs(2);
        if (--n < 0) break;
        if (flags_.emergencyStop) return false;
    }
    CNCMachineReadStatus();
    return !flags_.emergencyStop;
}

bool MachineCommandLayer::CNCMachineFreeLimitSwitches() {
    if (SwitchesFree(CNCMachineReadInputs())) return true;
    // The moves off a switch have to run while it is still tripped, so the limit check is
    // suppressed here. The loops below leave by break and not by return, so that the mode is set
    // back at the end.
    SetLimitInputMode(4, true);

    const Position at = MachinePosition();
    const int32_t rx = Steps(settings_.homeOffsetXIn), ry = Steps(settings_.homeOffsetYIn);
    const int32_t halfWidth = static_cast<int32_t>(settings_.deskWidthIn * settings_.resolutionDpi / 2);
    const int32_t halfHeight = static_cast<int32_t>(settings_.deskHeightIn * settings_.resolutionDpi / 2);
    // b picks the first entry of kFreeDirections from where the machine stands. The moves below
    // negate the entry: entry 4, (-1, -1), chosen when X and Y are both negative, moves towards
    // plus X and plus Y.
    int b;
    if (at.x > 0 && at.y > 0) {
        b = 5;
    } else if (at.x < -rx / 4) {
        b = at.y < -ry / 4 ? 4 : (at.y > halfHeight ? 7 : 0);
    } else if (at.y < -ry / 4) {
        b = at.x > halfWidth ? 6 : 2;
    } else {
        b = (at.x < 0 && at.y < 0) ? 4 : 0;
    }

    bool done = false;
    for (int k = 1; k <= 3 && !done; ++k) {
        // The step grows from 200 to 400 and 800. A round is skipped, and the search ended, when
        // three steps exceed one inch: at 1000 steps per inch 200 still runs, 400 does not.
        const int32_t d = 100 << k;
        if (settings_.resolutionDpi < 3.0 * d) break;
        // All eight directions are tried in table order from b, wrapping at the end, with up to
        // three moves each. An emergency stop also sets done, which is why the result is read from
        // the inputs afterwards.
        for (int j = 0; j < 8 && !done; ++j) {
            const int ux = kFreeDirections[(b + j) % 8][0], uy = kFreeDirections[(b + j) % 8][1];
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (SwitchesFree(CNCMachineReadInputs())) {
                    done = true;
                    break;
                }
                CNCMachineMove(-d * ux, -d * uy, 0, false, 0, settings_.homeSearchSps);
                CNCMachineReadStatus();
                ServeWaitingInterface(0, 0);
                if (flags_.emergencyStop) {
                    done = true;
                    break;
                }
            }
            // Takes back the three moves of a direction that did not help, so that the next one
            // starts from the same place.
            if (!done) CNCMachineMove(3 * d * ux, 3 * d * uy, 0, false, 0, settings_.homeSearchSps);
        }
    }
    SetLimitInputMode(1, false);
    return SwitchesFree(CNCMachineReadInputs());
}

bool MachineCommandLayer::CNCMachineProbeZ(int flag) {
    // The sensor is recognised by the same input bit as the limit switches, so a bit that is
    // already tripped would look like an immediate touch.
    if (!SwitchesFree(CNCMachineReadInputs())) return false;
    busyCount_ += 1;
    RequestRefresh();
    limitCheckSuppressed_ = true;
    clock_.SleepMs(1);
    const bool found = CNCMachineSearchLimitSwitch(0, 0, -Steps(2.0), flag, settings_.probeSps, settings_.probeSps);
    clock_.SleepMs(1);
    SetLimitInputMode(1, false);
    bool registerSet = false;
    if (found) {
        CNCMachineWaitMotionEnd(flag);
        const bool control = host_->IsControlKeyDown();
        LogSwitchPosition('Z', position_[2].load(), control);
        // Z 0 lies the home offset of Z below the sensor's trigger point.
        registerSet = control || SetHomeZ0(Steps(settings_.homeOffsetZIn));
        // The limit check is suppressed again for the lift away from the sensor and restored after
        // it. The lift is forced because with Control held the old zero remains, and Z may already
        // read above the safe height.
        SetLimitInputMode(4, true);
        clock_.SleepMs(10);
        CNCMachineMoveToSafeZ(true);
        clock_.SleepMs(10);
        SetLimitInputMode(1, false);
        CNCMachineReadInputs();
    }
    busyCount_ -= 1;
    RequestRefresh();
    return found && registerSet;
}

int MachineCommandLayer::CNCMachineDwell(double seconds) {
    // A zero, negative or NaN time, or one above 60 seconds, returns at once without waiting.
    if (!(seconds > 0) || seconds > 60) return 1;
    // Rounded up twice so the dwell is not cut short: 0.5 seconds gives 501 ms and then 251 ticks
    // of 2 ms, and the loop ends when the clock has passed that tick.
    const uint32_t ms = static_cast<uint32_t>(std::floor(seconds * 1000 + 1.5));
    const uint32_t deadline = clock_.Ticks2ms() + (ms + 1) / 2;
    // Wrap-around safe: until the clock has passed the deadline.
    while (static_cast<int32_t>(clock_.Ticks2ms() - deadline) <= 0) {
        // An emergency stop ends the dwell early; otherwise the interface and the parked requests
        // are served while it lasts.
        if (flags_.emergencyStop) break;
        ServeWaitingInterface(1, 8);
    }
    return 1;
}
