/*
 * Plays a motion controller in software: moves go into a queue, and a motion thread walks them
 * step by step in time with their speed. The move calls build a record and hand it to
 * SimQueueMove; SimMotionThread runs the front record through SimLine or SimArc, which advance the
 * registers, test the soft limits and sleep in SimStepDelay. lock_ guards the registers, limits
 * and zeros, while stop, flush and hold are flags polled between steps. SimStart must create the
 * queue before the thread begins, and SimStop joins the thread before deleting the queue.
 */
#include "app/machine/SimulatedController.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/machine/MachineResults.h"
#include "app/machine/MachineSteps.h"
#include "app/machine/MachineTravel.h"

namespace {

constexpr int32_t kMicrosecondsPerSecond = 1000000;

int32_t Sign(int64_t value) {
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

// A move's speed: the nearest whole step rate, within 1 .. the highest.
int32_t MoveSpeed(int32_t speed) {
    return std::clamp(speed, int32_t{1}, SimulatedController::kMaxStepRate);
}

// Signs of (centre - point) in each quadrant, index = quadrant code.
constexpr int kQuadrantSignX[5] = {0, -1, 1, 1, -1};
// Entry 0 is a filler, as SimArc turns away quadrant 0. In quadrant 1 the point lies right of and
// above the centre, so both signs are -1.
constexpr int kQuadrantSignY[5] = {0, -1, -1, 1, 1};

// The motion thread runs at the highest priority where the system grants it.
void RaiseToHighestPriority() {
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

}  // namespace

SimulatedController::SimulatedController(Clock& clock, MachineStateFlags& flags) : clock_(clock), flags_(flags) {}

SimulatedController::~SimulatedController() {
    if (thread_.Joinable()) {
        // The wait below sleeps on clock_ because a virtual clock must be moved on for the motion
        // thread to wake and see the request; Join alone would not do that.
        stopRequest_ = true;
        while (running_ && !stopped_) clock_.SleepMs(10);
        thread_.Join();
    }
}

// --- Start and stop ---

bool SimulatedController::SimStart() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (queue_) return false;
        queue_ = std::make_unique<TFIFOClass>(static_cast<int32_t>(sizeof(SimMoveRecord)), kQueueCapacity, false);
    }
    running_ = false;
    stopped_ = false;
    stopRequest_ = false;
    SimSetSoftLimits();
    if (thread_.Start([this] { SimMotionThread(); }, kMotionThreadStackBytes)) {
        while (!running_) clock_.SleepMs(10);
    }
    std::lock_guard<std::mutex> guard(lock_);
    return queue_ != nullptr;
}

bool SimulatedController::SimStop() {
    if (thread_.Joinable()) {
        flags_.emergencyStop = true;
        stopRequest_ = true;
        if (running_) {
            while (!stopped_) clock_.SleepMs(10);
        }
        thread_.Join();
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Only after the join: the motion thread uses queue_ without testing it for null.
    queue_.reset();
    return true;
}

// The soft limits keep following the old desk until SimSetSoftLimits runs again, as it does in
// SimStart.
void SimulatedController::SetDesk(const SimulatorDesk& desk) {
    std::lock_guard<std::mutex> guard(lock_);
    desk_ = desk;
}

SimulatorDesk SimulatedController::Desk() {
    std::lock_guard<std::mutex> guard(lock_);
    return desk_;
}

void SimulatedController::SimSetSoftLimits() {
    std::lock_guard<std::mutex> guard(lock_);
    const MachineTravel travel = DeskTravel(desk_.homeOffsetXIn, desk_.usableWidthIn, desk_.homeOffsetYIn,
                                            desk_.usableHeightIn, desk_.deskDepthIn, desk_.resolutionDpi);
    for (int axis = 0; axis < 3; ++axis) {
        limits_[2 * axis] = travel.min[axis];
        limits_[2 * axis + 1] = travel.max[axis];
    }
}

void SimulatedController::SoftLimits(int32_t limits[6]) {
    std::lock_guard<std::mutex> guard(lock_);
    for (int axis = 0; axis < 3; ++axis) {
        const Range range = RegisterLimitsLocked(axis);
        limits[2 * axis] = ClampToInt32(range.low);
        limits[2 * axis + 1] = ClampToInt32(range.high);
    }
}

// Turns machine limits into register readings; the caller holds lock_. registerZero_ is the
// machine position minus the register, so with X limits of 0 to 1000 and a zero of 300 the
// register may read -300 to 700. Z has no such zero and its limits are used as they are. The
// result is 64 bits wide because the difference can pass the int32 range.
SimulatedController::Range SimulatedController::RegisterLimitsLocked(int axis) const {
    const int64_t zero = axis < 2 ? registerZero_[axis] : 0;
    return {limits_[2 * axis] - zero, limits_[2 * axis + 1] - zero};
}

// --- Dispatcher operations ---

int SimulatedController::SimSetMode(uint8_t mode) {
    std::lock_guard<std::mutex> guard(lock_);
    mode_ = mode;
    return CNCRES_OK;
}

int SimulatedController::SimInit(int32_t, int32_t, int32_t) {
    return CNCRES_OK;
}

// Answers by rank: a tripped soft limit first, then motion done, then the number of queued moves.
// The running move is still in the queue, so a last move reads 1 until it has finished. A null
// pointer skips its axis.
int SimulatedController::SimGetStatus(int32_t* x, int32_t* y, int32_t* z, int32_t* a) {
    bool idle;
    int32_t count;
    int bits;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (x) *x = x_;
        if (y) *y = y_;
        if (z) *z = z_;
        if (a) *a = 0;
        idle = idle_;
        count = queue_ ? queue_->Count() : 0;
        bits = SoftLimitBitsLocked();
    }
    if (bits != 0) return CNCRES_LIMIT;
    if (idle && count == 0) return CNCRES_MOTION_DONE;
    return count;
}

int SimulatedController::SimFeedHoldOn() {
    std::lock_guard<std::mutex> guard(lock_);
    paused_ = true;
    return CNCRES_OK;
}

int SimulatedController::SimFeedHoldOff() {
    std::lock_guard<std::mutex> guard(lock_);
    paused_ = false;
    return CNCRES_OK;
}

// Raises flushRequest_, which ends the running move through MoveAborted and makes the motion
// thread clear the queue, then waits until that thread withdraws it. An idle machine with an empty
// queue skips this, unless a soft limit is tripped: the status is then CNCRES_LIMIT and the flush
// is made all the same.
int SimulatedController::SimStopMotion() {
    if (SimGetStatus(nullptr, nullptr, nullptr, nullptr) != CNCRES_MOTION_DONE) {
        flushRequest_ = true;
        // Only the motion thread clears the request; without it nobody would.
        while (flushRequest_ && running_ && !stopped_) clock_.SleepMs(10);
    }
    return CNCRES_OK;
}

int SimulatedController::SimEmergencyStop() {
    // Flushed first: a hold released before that could let the held move take more steps.
    SimFlush();
    std::lock_guard<std::mutex> guard(lock_);
    paused_ = false;
    return CNCRES_OK;
}

// Bits 1, 2 and 4 of mask choose X, Y and Z. For X at 500 set to 0, registerZero_[0] grows by 500,
// so zero plus register still names the same place on the machine. The zero is changed before the
// register because it needs the old reading.
int SimulatedController::SimSetPosition(int32_t x, int32_t y, int32_t z, int32_t, uint8_t mask) {
    std::lock_guard<std::mutex> guard(lock_);
    // The machine stays where it stands: only what its registers read moves.
    if (mask & 1) registerZero_[0] += int64_t{x_} - x, x_ = x;
    if (mask & 2) registerZero_[1] += int64_t{y_} - y, y_ = y;
    if (mask & 4) z_ = z;
    return CNCRES_OK;
}

void SimulatedController::ReportPosition(int32_t* x, int32_t* y, int32_t* z, int32_t* a) {
    std::lock_guard<std::mutex> guard(lock_);
    if (x) *x = x_;
    if (y) *y = y_;
    if (z) *z = z_;
    if (a) *a = 0;
}

int SimulatedController::SimGetPosition(int32_t* x, int32_t* y, int32_t* z, int32_t* a) {
    ReportPosition(x, y, z, a);
    return CNCRES_OK;
}

int SimulatedController::SimGetPositionEx(int32_t, int32_t, int32_t* x, int32_t* y, int32_t* z, int32_t* a) {
    ReportPosition(x, y, z, a);
    return CNCRES_OK;
}

// The coordinates handed back are where the machine stands now, not the target of the move.
// CNCRES_BUSY means that the move was not queued and will not run unless it is sent again.
int SimulatedController::QueueAndReport(const SimMoveRecord& record, int32_t* x, int32_t* y, int32_t* z, int32_t* a) {
    const bool queued = SimQueueMove(record);
    ReportPosition(x, y, z, a);
    return queued ? CNCRES_OK : CNCRES_BUSY;
}

namespace {

// A zero-filled record of the kind with its speeds.
SimMoveRecord NewRecord(SimMoveKind kind, int32_t speed, int32_t second) {
    SimMoveRecord record;
    std::memset(&record, 0, sizeof record);
    record.kind = kind;
    record.speed = speed;
    record.secondSpeed = second;
    return record;
}

SimMoveRecord LineRecord(SimMoveKind kind, int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t second) {
    SimMoveRecord record = NewRecord(kind, speed, second);
    record.X = x;
    record.Y = y;
    record.Z = z;
    record.A = a;
    return record;
}

// Start and end are distances from the arc's centre, not positions; SimArc gives them their signs
// from the quadrant code.
SimMoveRecord ArcRecord(SimMoveKind kind, int32_t radius, int32_t startX, int32_t startY, int32_t endX, int32_t endY,
                        int32_t speed, int32_t second, uint8_t quadrant) {
    SimMoveRecord record = NewRecord(kind, speed, second);
    record.radius = radius;
    record.startX = startX;
    record.startY = startY;
    record.endX = endX;
    record.endY = endY;
    record.quadrant = quadrant;
    return record;
}

}  // namespace

int SimulatedController::SimMoveFeed(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t secondSpeed,
                                     int32_t* outX, int32_t* outY, int32_t* outZ, int32_t* outA) {
    return QueueAndReport(LineRecord(SimMoveKind::kFeedLine, x, y, z, a, speed, secondSpeed), outX, outY, outZ, outA);
}

int SimulatedController::SimMoveRapid(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t secondSpeed,
                                      int32_t* outX, int32_t* outY, int32_t* outZ, int32_t* outA) {
    return QueueAndReport(LineRecord(SimMoveKind::kRapidLine, x, y, z, a, speed, secondSpeed), outX, outY, outZ, outA);
}

int SimulatedController::SimArcCW(int32_t radius, int32_t startX, int32_t startY, int32_t endX, int32_t endY,
                                  int32_t speed, int32_t secondSpeed, uint8_t quadrant, int32_t* outX, int32_t* outY,
                                  int32_t* outZ, int32_t* outA) {
    return QueueAndReport(
        ArcRecord(SimMoveKind::kClockwiseArc, radius, startX, startY, endX, endY, speed, secondSpeed, quadrant), outX,
        outY, outZ, outA);
}

int SimulatedController::SimArcCCW(int32_t radius, int32_t startX, int32_t startY, int32_t endX, int32_t endY,
                                   int32_t speed, int32_t secondSpeed, uint8_t quadrant, int32_t* outX, int32_t* outY,
                                   int32_t* outZ, int32_t* outA) {
    return QueueAndReport(
        ArcRecord(SimMoveKind::kCounterClockwiseArc, radius, startX, startY, endX, endY, speed, secondSpeed, quadrant),
        outX, outY, outZ, outA);
}

int SimulatedController::SimMoveAxes(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, uint8_t, int32_t* outX,
                                     int32_t* outY, int32_t* outZ, int32_t* outA) {
    return QueueAndReport(LineRecord(SimMoveKind::kFeedLine, x, y, z, a, speed, 0), outX, outY, outZ, outA);
}

int SimulatedController::SimWait(int32_t, int32_t, int32_t) {
    return CNCRES_OK;
}

int SimulatedController::SimFeedOverride(int32_t value) {
    SimSetFeedOverride(value);
    return CNCRES_OK;
}

int SimulatedController::SimConfigure(int32_t maximumSpeed, int32_t three, int32_t invertStep, int32_t, int32_t) {
    std::lock_guard<std::mutex> guard(lock_);
    configuredMaximumSpeed_ = maximumSpeed;
    configuredThree_ = three;
    configuredInvertStep_ = invertStep;
    return CNCRES_OK;
}

int SimulatedController::SimSetOutputs(uint8_t outputs) {
    std::lock_guard<std::mutex> guard(lock_);
    outputs_ = outputs;
    return CNCRES_OK;
}

int SimulatedController::SimConditional(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return CNCRES_OK;
}

int SimulatedController::SimNop() {
    return CNCRES_OK;
}

int SimulatedController::SimClose() {
    return CNCRES_OK;
}

int SimulatedController::SimApplySettings(int32_t acceleration, int32_t maximumSpeed, int32_t startSpeed,
                                          int32_t divider) {
    std::lock_guard<std::mutex> guard(lock_);
    // Every divisor below is at least 1.
    acceleration = std::max(acceleration, int32_t{1});
    divider = std::max(divider, int32_t{1});
    maximumSpeed = MoveSpeed(maximumSpeed);
    startSpeed = MoveSpeed(startSpeed);
    accelerationStep_ = acceleration / divider;
    maximumSpeed_ = maximumSpeed;
    startSpeed_ = startSpeed;
    // A start speed of 1000 gives 1000 microseconds. SimStepDelay uses this as the shortest period
    // of a move in the Constant phase.
    longestStepPeriod_ = kMicrosecondsPerSecond / startSpeed;
    return CNCRES_OK;
}

int SimulatedController::SimSetSpindlePwm(uint8_t pwm) {
    std::lock_guard<std::mutex> guard(lock_);
    spindlePwm_ = pwm;
    return CNCRES_OK;
}

int SimulatedController::SimReadInputs() {
    return SimSoftLimitBits() == 0 ? 16 : 15;
}

int SimulatedController::SimSetInputMode(uint8_t mode) {
    inputMode_ = mode;
    return CNCRES_OK;
}

int SimulatedController::SimFlush() {
    return SimStopMotion();
}

// Flushes before it touches the registers, so that the move in progress has ended when they are
// pulled back to the nearest limit. A line stopped at 1001 by a limit of 1000 is set to 1000,
// which ends the CNCRES_LIMIT answer.
int SimulatedController::SimReset() {
    SimFlush();
    {
        std::lock_guard<std::mutex> guard(lock_);
        paused_ = false;
        int32_t* const at[3] = {&x_, &y_, &z_};
        for (int axis = 0; axis < 3; ++axis) {
            const Range range = RegisterLimitsLocked(axis);
            *at[axis] = ClampToInt32(std::clamp<int64_t>(*at[axis], range.low, range.high));
        }
    }
    return SimGetStatus(nullptr, nullptr, nullptr, nullptr);
}

void SimulatedController::SimSetFeedOverride(int32_t value) {
    // Larger values slow the machine down: 400 gives 75 %, -240 gives 115 %.
    // Held within 1 .. 1000 % so that a period never divides by 0 or runs
    // backwards.
    const double percent = std::trunc(100.0 - value * 0.0025 * 25);
    feedOverride_ = static_cast<int32_t>(std::clamp(percent, 1.0, 1000.0));
}

bool SimulatedController::SimQueueMove(const SimMoveRecord& record) {
    bool queued = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Asking for two free places keeps one empty. Without a queue or its buffer the move is
        // refused just as when the queue is full.
        if (queue_ && queue_->Buffer && queue_->Free() >= 2) {
            queue_->Put(&record);
            queued = true;
        }
    }
    clock_.SleepMs(2);
    return queued;
}

// The caller holds lock_. A register exactly on a limit is still inside, and several axes can add
// their bits at once.
int SimulatedController::SoftLimitBitsLocked() const {
    static constexpr int kBelow[3] = {kXBelow, kYBelow, kZBelow}, kAbove[3] = {kXAbove, kYAbove, kZAbove};
    const int32_t at[3] = {x_, y_, z_};
    int bits = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const Range range = RegisterLimitsLocked(axis);
        if (at[axis] < range.low) bits |= kBelow[axis];
        if (at[axis] > range.high) bits |= kAbove[axis];
    }
    return bits;
}

uint8_t SimulatedController::Outputs() {
    std::lock_guard<std::mutex> guard(lock_);
    return outputs_;
}

uint8_t SimulatedController::SpindlePwm() {
    std::lock_guard<std::mutex> guard(lock_);
    return spindlePwm_;
}

int32_t SimulatedController::QueuedMoves() {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_ ? queue_->Count() : 0;
}

int SimulatedController::SimSoftLimitBits() {
    std::lock_guard<std::mutex> guard(lock_);
    return SoftLimitBitsLocked();
}

void SimulatedController::SetIdle(bool idle) {
    std::lock_guard<std::mutex> guard(lock_);
    idle_ = idle;
}

// --- Motion thread ---

void SimulatedController::SimMotionThread() {
    if (&clock_ == &SystemClock()) RaiseToHighestPriority();
    {
        ClockParticipant participant(clock_);
        running_ = true;
        while (!stopRequest_) {
            SimMoveRecord record;
            bool have = false;
            {
                std::lock_guard<std::mutex> guard(lock_);
                // While emergencyStop is set this happens on each round, so moves queued meanwhile
                // are thrown away and not run later.
                if ((flags_.emergencyStop || flushRequest_) && queue_->Count() > 0) {
                    queue_->Clear();
                    flags_.panelQueueLevel = 0;
                }
                // Copied under the lock but left in the queue, so the move runs without holding
                // lock_ and still counts as queued.
                if (const uint8_t* front = queue_->Front()) {
                    std::memcpy(&record, front, sizeof record);
                    have = true;
                }
            }
            if (have) {
                switch (record.kind) {
                    case SimMoveKind::kRapidLine:
                    case SimMoveKind::kFeedLine:
                        SimLine(record.X, record.Y, record.Z, record.speed);
                        break;
                    case SimMoveKind::kClockwiseArc:
                    case SimMoveKind::kCounterClockwiseArc:
                        SimArc(record.kind == SimMoveKind::kClockwiseArc, record.radius, record.startX, record.startY,
                               record.endX, record.endY, record.speed, record.quadrant);
                        break;
                }
                // Only this thread moves Read, so the record is taken off
                // only now: the status counts a move until it has run.
                if (queue_->Count() > 0) queue_->Pop();
            }
            clock_.SleepMs(have ? 1 : 10);
            if (!flags_.cncMode) clock_.SleepMs(30);
            if (flushRequest_) {
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    // Cleared before the request is withdrawn, because SimStopMotion returns as
                    // soon as flushRequest_ falls and the queue must be empty by then.
                    queue_->Clear();
                }
                flushRequest_ = false;
            }
        }
    }
    // Detached from the clock before saying so: a thread that waits for this
    // flag on a virtual clock must be able to move time on.
    stopped_ = true;
}

bool SimulatedController::MoveAborted() const {
    return stopRequest_ || flags_.emergencyStop || flushRequest_;
}

// True allows the next step. Aborts are tested inside the hold too, so a stop or flush ends a held
// move without waiting for the hold's release.
bool SimulatedController::SimWaitWhilePaused() {
    while (paused_) {
        if (MoveAborted()) return false;
        clock_.SleepMs(20);
    }
    return !MoveAborted();
}

// Ties go to Y, then X: 10, 10, 0 gives 1 and 10, 5, 10 gives 0. Z leads only when it is longer
// than both others.
int SimulatedController::MajorAxis(int64_t dx, int64_t dy, int64_t dz) {
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    dz = dz < 0 ? -dz : dz;
    if (dy >= dx && dy >= dz) return 1;
    if (dx >= dy && dx >= dz) return 0;
    return 2;
}

// Walks a straight line by integer error sums. The longest axis moves on every step, and the
// others join in when their error passes n, so all reach the target together. An abort or a
// tripped limit leaves the registers where they stand, and the next line is measured from there.
void SimulatedController::SimLine(int32_t x, int32_t y, int32_t z, int32_t speed) {
    int64_t delta[3];
    {
        std::lock_guard<std::mutex> guard(lock_);
        idle_ = false;
        delta[0] = int64_t{x} - x_;
        delta[1] = int64_t{y} - y_;
        delta[2] = int64_t{z} - z_;
    }
    int32_t sign[3];
    int64_t size[3];
    for (int axis = 0; axis < 3; ++axis) {
        sign[axis] = Sign(delta[axis]);
        size[axis] = delta[axis] < 0 ? -delta[axis] : delta[axis];
    }
    const int major = MajorAxis(delta[0], delta[1], delta[2]);
    const int64_t n = size[major];
    const double length =
        std::sqrt(static_cast<double>(delta[0]) * delta[0] + static_cast<double>(delta[1]) * delta[1] +
                  static_cast<double>(delta[2]) * delta[2]);
    if (std::trunc(length) > 0) {
        StepTiming timing;
        SetUpRamp(timing, MoveSpeed(speed), n);
        int64_t error[3] = {0, 0, 0};
        for (int64_t step = 0; step < n; ++step) {
            if (!SimWaitWhilePaused()) break;
            int32_t move[3] = {0, 0, 0};
            move[major] = sign[major];
            for (int axis = 0; axis < 3; ++axis) {
                if (axis == major) continue;
                error[axis] += 2 * size[axis];
                // With 10 steps in X and 4 in Y, Y's error runs 8, 16, 4, 12, 0, 8, 16, 4, 12, 0
                // and is lowered by 20 after each value above 10, so Y moves on steps 2, 4, 7 and
                // 9.
                if (error[axis] > n) {
                    move[axis] = sign[axis];
                    error[axis] -= 2 * n;
                }
            }
            bool tripped;
            {
                std::lock_guard<std::mutex> guard(lock_);
                x_ += move[0];
                y_ += move[1];
                z_ += move[2];
                // Tested after the step, so a line comes to rest one step outside the limit, where
                // SimGetStatus can report it.
                tripped = SoftLimitBitsLocked() != 0;
            }
            if (tripped) break;
            SimStepDelay(timing);
        }
    }
    SetIdle(true);
}

// Walks an arc within one quadrant on distances from the centre; signs and exchanged axes are put
// back only when the registers are written. The centre comes from the present registers and the
// start distances, so the arc begins wherever the machine stands. A quadrant outside 1 to 4 moves
// nothing.
void SimulatedController::SimArc(bool clockwise, int32_t radius, int32_t startX, int32_t startY, int32_t endX,
                                 int32_t endY, int32_t speed, uint8_t quadrant) {
    if (quadrant < 1 || quadrant > 4) return;
    const int signX = kQuadrantSignX[quadrant], signY = kQuadrantSignY[quadrant];
    int64_t centreX, centreY;
    {
        std::lock_guard<std::mutex> guard(lock_);
        centreX = x_ + int64_t{startX} * signX;
        centreY = y_ + int64_t{startY} * signY;
    }
    // After the exchange the walk always runs with x falling and y rising.
    const bool swapped = clockwise ? endX > startX : endX >= startX;
    int64_t x = startX, y = startY, targetX = endX, targetY = endY;
    if (swapped) {
        std::swap(x, y);
        std::swap(targetX, targetY);
    }
    const int64_t r = radius;
    const int32_t v = MoveSpeed(speed);
    SetIdle(false);

    enum class Region { None, YStepping, XStepping };
    // While x exceeds y each step raises y; from the diagonal on each step lowers x. The axis that
    // changes faster thus moves every time and the path has no gaps.
    Region region = x > y ? Region::YStepping : (x >= targetX ? Region::XStepping : Region::None);
    // e is how far x*x + y*y exceeds r*r. ex and ey are what e gains when x falls or y rises by
    // one, and each grows by 2 after its step.
    int64_t e = x * x + y * y - r * r, ex = 1 - 2 * x, ey = 2 * y + 1;

    // Arcs have no ramp, so they run no faster than the start speed.
    const int32_t arcSpeed = std::min(v, startSpeed_.load());
    const int32_t straightPeriod = kMicrosecondsPerSecond / arcSpeed;
    // A diagonal step is about 1.414 times as long, so 1000 microseconds become 1414 to hold the
    // speed along the path.
    const int32_t diagonalPeriod = static_cast<int32_t>(int64_t{straightPeriod} * 1414 / 1000);
    StepTiming timing;
    timing.phase = RampPhase::Constant;

    while (region != Region::None) {
        if (!SimWaitWhilePaused()) break;
        bool diagonal = false;
        if (region == Region::YStepping && x <= y) {
            region = Region::XStepping;
            e = x * x + y * y - r * r;
            ex = 1 - 2 * x;
            ey = 2 * y + 1;
        }
        if (region == Region::YStepping) {
            y += 1;
            e += ey;
            ey += 2;
            // x falls when that brings the point nearer to the circle. For r = 5 from (5,0), e is
            // 1 at y = 1 and 4 at y = 2, too little; at y = 3 it is 9, 18 - 9 is above 0, and x
            // falls to 4, exactly on the circle.
            if (2 * e + ex > 0) {
                x -= 1;
                e += ex;
                ex += 2;
                diagonal = true;
            }
        } else {
            if (x < targetX) break;
            x -= 1;
            e += ex;
            ex += 2;
            if (2 * e + ey < 0) {
                y += 1;
                e += ey;
                ey += 2;
                diagonal = true;
            }
        }
        bool tripped;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const int64_t walkX = swapped ? y : x, walkY = swapped ? x : y;
            // Arc steps stop one step beyond a soft limit at most.
            const Range xRange = RegisterLimitsLocked(0), yRange = RegisterLimitsLocked(1);
            x_ = ClampToInt32(std::clamp<int64_t>(centreX - walkX * signX, xRange.low - 1, xRange.high + 1));
            y_ = ClampToInt32(std::clamp<int64_t>(centreY - walkY * signY, yRange.low - 1, yRange.high + 1));
            tripped = SoftLimitBitsLocked() != 0;
        }
        if (x <= targetX && y >= targetY) break;
        if (tripped) break;
        timing.basePeriod = diagonal ? diagonalPeriod : straightPeriod;
        SimStepDelay(timing);
    }
    SetIdle(true);
}

// Only a move whose speed lies above the start speed gets a ramp; a slower one keeps its own speed
// in the Constant phase. half is where a move that has not reached its target speed turns to
// slowing down: 100 steps give 49.
void SimulatedController::SetUpRamp(StepTiming& timing, int32_t speed, int64_t steps) {
    const int32_t start = startSpeed_.load();
    timing.targetSpeed = std::min(speed, maximumSpeed_.load());
    timing.currentSpeed = std::min(start, timing.targetSpeed);
    timing.period = kMicrosecondsPerSecond / timing.currentSpeed;
    timing.basePeriod = timing.period;
    timing.stepCount = 0;
    timing.steps = steps;
    timing.half = steps / 2 - 1;
    timing.phase = timing.targetSpeed > start ? RampPhase::Accelerating : RampPhase::Constant;
}

// Moves the ramp on by one step, then sleeps off the time owed. Acceleration and start speed are
// read anew on each call, so SimApplySettings also acts on a running move.
void SimulatedController::SimStepDelay(StepTiming& timing) {
    const int32_t accelerationStep = accelerationStep_.load();
    if (timing.phase == RampPhase::Accelerating) {
        if (timing.stepCount >= timing.half) {
            timing.phase = RampPhase::Decelerating;
        } else {
            // The gain shrinks as the speed rises, which makes the acceleration steady in time:
            // with an accelerationStep of 500000, 1000 becomes 1500 and then 1833.
            timing.currentSpeed += accelerationStep / timing.currentSpeed;
            if (timing.currentSpeed >= timing.targetSpeed) {
                timing.currentSpeed = timing.targetSpeed;
                timing.phase = RampPhase::Cruising;
                // Slowing down takes about as many steps as speeding up did. Of 1000 steps with
                // the target speed reached at step 100, the descent begins at 896, four steps
                // early.
                timing.decelerationStep = timing.steps - timing.stepCount - 4;
            }
            timing.period = kMicrosecondsPerSecond / timing.currentSpeed;
        }
    } else if (timing.phase == RampPhase::Cruising && timing.stepCount >= timing.decelerationStep) {
        timing.phase = RampPhase::Decelerating;
    }
    if (timing.phase == RampPhase::Decelerating) {
        timing.currentSpeed =
            std::max(timing.currentSpeed - accelerationStep / timing.currentSpeed, startSpeed_.load());
        timing.period = kMicrosecondsPerSecond / timing.currentSpeed;
    } else if (timing.phase == RampPhase::Constant) {
        // The feed override acts here only; these moves never run faster than
        // the start speed.
        const int64_t period = int64_t{timing.basePeriod} * 100 / feedOverride_.load();
        timing.period = ClampToInt32(std::max<int64_t>(period, longestStepPeriod_.load()));
        timing.currentSpeed = std::max(kMicrosecondsPerSecond / timing.period, 1);
    }
    timing.stepCount += 1;
    // SleepMs takes whole milliseconds, so shorter periods are gathered first: steps of 250
    // microseconds sleep once in four.
    timing.msAccumulator += timing.period / 1000.0;
    if (timing.msAccumulator >= 1.0) {
        const uint32_t before = clock_.TickCountMs();
        clock_.SleepMs(static_cast<uint32_t>(timing.msAccumulator));
        // Takes off the time that really passed. A sleep of 1 ms that lasted 3 leaves -2, and the
        // next steps run without sleeping until that is made up. The unsigned subtraction stays
        // right when the tick counter wraps.
        timing.msAccumulator -= static_cast<double>(clock_.TickCountMs() - before);
    }
}

// Built on the first call; its motion thread does not run until SimStart.
SimulatedController& Simulator() {
    static SimulatedController controller;
    return controller;
}
