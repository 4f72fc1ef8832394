#pragma once
// The simulated controller: the machine back end that answers the command
// layer as a stepper-motor controller would.  It keeps an X, Y, Z position in
// steps and a queue of at most 230 moves, which a motion thread of its own
// executes step by step in real time on its clock: straight lines stepped
// along the major axis with an acceleration ramp, quarter-arc pieces walked
// as a midpoint circle.  Soft limits around the desk play the limit switches;
// setting the position registers moves what they read, not the machine, so
// the switches of X and Y stay at the desk's ends.
//
// Positions are steps, speeds steps per second (1 .. kMaxStepRate), periods
// microseconds.  Position, idle, paused and the queue are guarded by the
// controller's lock; the thread flags and the settings the motion thread
// reads during a move are atomic.  Producers never hold the lock while they
// sleep, and the motion thread never holds it while it executes a move.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/core/Clock.h"
#include "app/machine/MachineStateFlags.h"
#include "app/machine/TFIFOClass.h"
#include "platform/Thread.h"

// What a queued move does.
enum class SimMoveKind : int32_t { kRapidLine = 1, kFeedLine = 2, kClockwiseArc = 3, kCounterClockwiseArc = 4 };

// One queued move; zero-filled before its fields are set.
struct SimMoveRecord {
    SimMoveKind kind;
    int32_t X, Y, Z, A;  // lines: end point (A carried, not executed)
    int32_t speed;
    int32_t secondSpeed;     // carried, not executed
    int32_t radius;          // arcs
    int32_t startX, startY;  // arcs: the start point's distance from the centre (absolute values)
    int32_t endX, endY;      // arcs: the end point's distance from the centre (absolute values)
    uint8_t quadrant;        // arcs: 1..4
};

// What the soft limits are made of (the run's travel, DeskTravel): home
// offsets, the usable desk size and the Z travel either side of zero in
// inches, and the machine resolution in steps per inch.  The main window
// sends its settings' desk; until then Z may travel 10 in either way.
struct SimulatorDesk {
    double homeOffsetXIn = 1.035;
    double homeOffsetYIn = 0.1;
    double usableWidthIn = 11.3;
    double usableHeightIn = 9.9;
    double resolutionDpi = 10000;
    double deskDepthIn = 10.0;
};

class SimulatedController {
public:
    static constexpr int32_t kQueueCapacity = 231;
    // The highest step rate the settings allow; every speed is held below it.
    static constexpr int32_t kMaxStepRate = 110000;
    // Requested motion-thread stack; the thread layer raises it to 1 MiB.
    static constexpr size_t kMotionThreadStackBytes = 128000;

    // Soft-limit bits.
    static constexpr int kXBelow = 1, kXAbove = 4, kYBelow = 2, kYAbove = 8, kZBelow = 16, kZAbove = 32;

    explicit SimulatedController(Clock& clock = SystemClock(), MachineStateFlags& flags = MachineFlags());
    ~SimulatedController();
    SimulatedController(const SimulatedController&) = delete;
    SimulatedController& operator=(const SimulatedController&) = delete;

    // --- Start and stop ---
    // Creates the queue, sets the soft limits and starts the motion thread;
    // false when the queue already existed.
    bool SimStart();
    // Latches the emergency stop, stops the motion thread and destroys the queue.
    bool SimStop();
    // Soft limits from the desk: X from -home offset X to the usable width,
    // Y likewise, Z from -10 to +10 inches.
    void SimSetSoftLimits();
    void SetDesk(const SimulatorDesk& desk);
    SimulatorDesk Desk();

    // --- Operations of the command dispatcher; 235 unless stated ---
    int SimSetMode(uint8_t mode);
    double SimGetFirmwareVersion() const { return 3.0; }
    int SimInit(int32_t block, int32_t length, int32_t flag);
    // 253 while a soft limit is tripped, 236 when idle with nothing queued,
    // else the number of queued moves (the one executing included).
    int SimGetStatus(int32_t* x, int32_t* y, int32_t* z, int32_t* a);
    int SimFeedHoldOn();
    int SimFeedHoldOff();
    // Discards the queue and stops the move under way; returns when the
    // motion thread has done so (at once when idle with nothing queued).
    int SimStopMotion();
    int SimEmergencyStop();
    int SimSetPosition(int32_t x, int32_t y, int32_t z, int32_t a, uint8_t mask);
    int SimGetPosition(int32_t* x, int32_t* y, int32_t* z, int32_t* a);
    int SimGetPositionEx(int32_t param1, int32_t param2, int32_t* x, int32_t* y, int32_t* z, int32_t* a);
    // Moves answer 235 when queued and CNCRES_BUSY when the queue had fewer
    // than 2 free slots (nothing is queued then); both report the position.
    int SimMoveFeed(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t secondSpeed, int32_t* outX,
                    int32_t* outY, int32_t* outZ, int32_t* outA);
    int SimMoveRapid(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t secondSpeed, int32_t* outX,
                     int32_t* outY, int32_t* outZ, int32_t* outA);
    int SimArcCW(int32_t radius, int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t speed,
                 int32_t secondSpeed, uint8_t quadrant, int32_t* outX, int32_t* outY, int32_t* outZ, int32_t* outA);
    int SimArcCCW(int32_t radius, int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t speed,
                  int32_t secondSpeed, uint8_t quadrant, int32_t* outX, int32_t* outY, int32_t* outZ, int32_t* outA);
    int SimMoveAxes(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, uint8_t mask, int32_t* outX,
                    int32_t* outY, int32_t* outZ, int32_t* outA);
    int SimWait(int32_t mask, int32_t mode, int32_t timeout);
    int SimFeedOverride(int32_t value);
    int SimConfigure(int32_t maximumSpeed, int32_t three, int32_t invertStep, int32_t zero, int32_t timeout);
    int SimSetOutputs(uint8_t outputs);
    int SimConditional(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
    int SimNop();
    int SimClose();
    // Acceleration (steps/s² times the divider), maximum and start speed;
    // values below 1 are raised to 1 and speeds bounded by kMaxStepRate.
    int SimApplySettings(int32_t acceleration, int32_t maximumSpeed, int32_t startSpeed, int32_t divider);
    int SimSetSpindlePwm(uint8_t pwm);
    // 16 while the limit switches are free, else 15.
    int SimReadInputs();
    int SimSetInputMode(uint8_t mode);
    int SimFlush();
    // The reset after an emergency stop: the queue is flushed and an axis
    // that stands beyond its soft limit is put back on it, so the simulated
    // switch is free again; the status afterwards.
    int SimReset();

    // Percent = trunc(100 - value x 0.0625), held within 1 .. 1000.
    void SimSetFeedOverride(int32_t value);
    // Queues the record when at least 2 slots are free; sleeps 2 ms either way.
    bool SimQueueMove(const SimMoveRecord& record);
    int SimSoftLimitBits();
    // The axis a line steps along (0 X, 1 Y, 2 Z): the longest; ties go to
    // Y first, then X.
    static int MajorAxis(int64_t dx, int64_t dy, int64_t dz);

    // --- State for the panel and tests ---
    int32_t FeedOverridePercent() const { return feedOverride_.load(); }
    int32_t AccelerationStep() const { return accelerationStep_.load(); }
    int32_t MaximumSpeed() const { return maximumSpeed_.load(); }
    int32_t StartSpeed() const { return startSpeed_.load(); }
    bool Running() const { return running_.load(); }
    bool Idle() const { return idle_.load(); }
    // The output byte (bit 0 mist, bit 2 spindle), the spindle PWM value and
    // the input mode last set.
    uint8_t Outputs();
    uint8_t SpindlePwm();
    uint8_t InputMode() const { return inputMode_.load(); }
    // Moves in the queue, the one executing included.
    int32_t QueuedMoves();
    // Soft limits in the registers' steps: minimum and maximum of X, Y, Z.
    void SoftLimits(int32_t limits[6]);

private:
    enum class RampPhase { Constant, Accelerating, Cruising, Decelerating };
    struct StepTiming {
        RampPhase phase = RampPhase::Constant;
        int32_t targetSpeed = 0, currentSpeed = 0;
        int32_t period = 0;      // microseconds of the step just made
        int32_t basePeriod = 0;  // constant-period moves
        int64_t stepCount = 0, half = 0, decelerationStep = 0, steps = 0;
        double msAccumulator = 0;
    };

    void SimMotionThread();
    void SimLine(int32_t x, int32_t y, int32_t z, int32_t speed);
    void SimArc(bool clockwise, int32_t radius, int32_t startX, int32_t startY, int32_t endX, int32_t endY,
                int32_t speed, uint8_t quadrant);
    void SetUpRamp(StepTiming& timing, int32_t speed, int64_t steps);
    void SimStepDelay(StepTiming& timing);
    bool SimWaitWhilePaused();
    bool MoveAborted() const;
    int QueueAndReport(const SimMoveRecord& record, int32_t* x, int32_t* y, int32_t* z, int32_t* a);
    void ReportPosition(int32_t* x, int32_t* y, int32_t* z, int32_t* a);
    int SoftLimitBitsLocked() const;
    // An axis's soft limits in its register's steps.
    struct Range {
        int64_t low, high;
    };
    Range RegisterLimitsLocked(int axis) const;
    void SetIdle(bool idle);

    Clock& clock_;
    MachineStateFlags& flags_;
    std::mutex lock_;

    // Guarded by lock_.
    int32_t x_ = 0, y_ = 0, z_ = 0;
    std::unique_ptr<TFIFOClass> queue_;
    int32_t limits_[6] = {};  // min X, max X, min Y, max Y, min Z, max Z
    // Where the X and Y registers read 0, in steps from the machine's zero:
    // setting a register moves it, so the switches of X and Y stay at the
    // desk's ends.  Z's travel lies either side of its register's zero (the
    // work's surface), as the run's check has it.
    int64_t registerZero_[2] = {0, 0};
    SimulatorDesk desk_;
    uint8_t mode_ = 0, outputs_ = 0, spindlePwm_ = 0;
    int32_t configuredMaximumSpeed_ = 0, configuredThree_ = 0, configuredInvertStep_ = 0;

    std::atomic<uint8_t> inputMode_{0};
    std::atomic<bool> idle_{true};
    std::atomic<bool> paused_{false};
    std::atomic<bool> flushRequest_{false};
    std::atomic<bool> running_{false}, stopped_{false}, stopRequest_{false};
    std::atomic<int32_t> accelerationStep_{380000};
    std::atomic<int32_t> maximumSpeed_{40000};
    std::atomic<int32_t> startSpeed_{3000};
    std::atomic<int32_t> longestStepPeriod_{1000000 / 3000};
    std::atomic<int32_t> feedOverride_{100};

    mivra::platform::Thread thread_;
};

// The program's simulated controller, on the system clock.
SimulatedController& Simulator();
