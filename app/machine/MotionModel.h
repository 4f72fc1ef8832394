#pragma once
// The three-axis motion-controller model that the interpreter configures at
// start-up.  It never moves: what the rest of the system reads from it is the
// status record (units 1.0, position at the machine origin, traverse rate)
// and the axis limits that its configuration hands to the canonical layer.
//
// Commands travel as messages with a sequence byte at both ends; the handler
// ignores a torn message (bytes differ) and a repeated command counter.

#include <cstdint>
#include <functional>

struct StatusHeader {
    int32_t type;
    int32_t size;
};

struct TaskStatus {
    StatusHeader header;  // 599
    int32_t mode, state, currentLine;
    char command[256];
    char file[256];
    int32_t activeGCodes[12];
    int32_t activeMCodes[7];
    double activeSettings[3];
    int32_t lastError;
};

struct TrajectoryStatus {
    StatusHeader header;  // 299
    double linearUnits, angularUnits;
    double position[3];
    double probePosition[3];
    double maxVelocity, maxAcceleration;
    int32_t axes;
    int32_t enabled, inPosition, coordinated;
    int32_t queue, motionDone;
};

struct AxisStatus {
    StatusHeader header;  // 199
    double minPositionLimit, maxPositionLimit;
    double maxVelocity, maxAcceleration;
    int32_t active, enabled;
};

struct MotionStatus {
    StatusHeader header;  // 399
    TrajectoryStatus trajectory;
    AxisStatus axis[3];
};

struct ToolStatus {
    StatusHeader header;  // 1199
    int32_t toolInSpindle, toolPrepped;
    int32_t toolNumbers[129];
};

struct IoStatus {
    StatusHeader header;  // 1699
    ToolStatus tool;
    StatusHeader coolant;  // 1399
    int32_t mist, flood;
    StatusHeader auxiliary;  // 1499
    StatusHeader spindle;    // 1299
    double spindleSpeed;
    int32_t spindleDirection;
    StatusHeader lubrication;  // 1599
};

struct StatusRecord {
    StatusHeader header;  // 1999
    TaskStatus task;
    MotionStatus motion;
    IoStatus io;
};

struct MotionCommand {
    int32_t type;
    int32_t size;
    uint8_t sequenceHead;
    int32_t counter;
    int32_t axis;
    double values[9];
    uint8_t sequenceTail;
};

// Axis limits that the configuration passes on to the canonical call layer.
struct AxisLimitSink {
    std::function<void(int axis, double velocity)> velocity;
    std::function<void(int axis, double acceleration)> acceleration;
};

class MotionModel {
public:
    static constexpr int kAxes = 3;

    // Resets the command channel and motion state and checks the cycle
    // times; false when they are inconsistent.
    bool Initialise();
    // Creates the status record, sends the axis and trajectory configuration
    // (limits go to the sink as they are sent) and copies the model's status
    // into the record.  False when the record cannot be made.
    bool CreateStatus(const AxisLimitSink& sink);
    // Machine on, every axis enabled, coordinated mode.
    void SwitchOn();
    // Axes disabled, machine off, trajectory stopped; the record is freed.
    void ShutDown();

    bool HasStatus() const { return hasStatus_; }
    StatusRecord& Status() { return status_; }
    const StatusRecord& Status() const { return status_; }

    // Sends one command: sequence bytes and counter, then the handler.
    void Send(MotionCommand& command);
    // The handler; public so that tests can hand it torn or repeated messages.
    void Handle(const MotionCommand& command);

    double AxisVelocityLimit(int axis) const { return axes_[axis].velocityLimit; }
    int ConfigurationChanges() const { return configurationChanges_; }
    bool Enabled() const { return enabled_; }
    bool AxisActive(int axis) const { return axes_[axis].active; }

private:
    struct AxisSettings {
        double minLimit = 0, maxLimit = 0;
        double velocityLimit = 0, tenTimesVelocity = 0;
        double accelerationLimit = 0;
        double setting = 0;
        double output[9] = {};
        bool active = false;
    };
    void SendAxis(int type, int axis, double a = 0, double b = 0);
    void CopyModelStatus();

    AxisSettings axes_[kAxes];
    int axesCount_ = 3;
    double linearUnits_ = 1.0, angularUnits_ = 1.0;
    double defaultVelocity_ = 0, defaultAcceleration_ = 0;
    double maxVelocity_ = 0, maxAcceleration_ = 0, acceleration_ = 0;
    double home_[6] = {};
    double servoCycle_ = 0, trajectoryCycle_ = 0, thirdPeriod_ = 0;
    bool enabled_ = false, inPosition_ = true, coordinated_ = false, freeMode_ = true;
    int configurationChanges_ = 0;
    int commandStatus_ = 0;
    uint8_t sequence_ = 0;
    int32_t counter_ = 0;
    int32_t lastCounter_ = -1;
    uint8_t lastSequence_ = 0;
    bool hasStatus_ = false;
    StatusRecord status_{};
};
