/*
 * Keeps the settings of a simulated controller and mirrors them into a status record. Initialise
 * resets the model, CreateStatus sends the configuration and fills the record, and SwitchOn and
 * ShutDown change the running state. Commands go through Send, which stamps them and calls Handle
 * directly, so their effect is in place when it returns. The record changes only when it is
 * written explicitly, mostly by CopyModelStatus, so that call must follow the commands it should
 * reflect.
 */
#include "app/machine/MotionModel.h"

#include <cmath>
#include <cstring>

namespace {

enum CommandType : int32_t {
    kMachineOn = 3,
    kMachineOff = 4,
    kAxisEnable = 5,
    kAxisDisable = 6,
    kAxisActivate = 9,
    kCoordinatedMode = 15,
    kAxisPositionLimits = 33,
    kAxisSetting = 34,
    kAxisSettingB = 35,
    kAxisSettingC = 36,
    kDefaultTrajectory = 37,
    kMaxTrajectoryVelocity = 38,
    kAxisVelocityLimit = 39,
    kAxisAccelerationLimit = 40,
    kTrajectoryAcceleration = 41,
    kAxesCount = 43,
    kHomePosition = 44,
    kAxisOutput = 45,
};

template <typename Header>
void SetHeader(Header& header, int32_t type, int32_t size) {
    header.type = type;
    header.size = size;
}

// Nanosecond settings in seconds.
constexpr double kServoCycleNs = 1000000, kTrajectoryCycleNs = 1000000, kThirdPeriodNs = 10000000;

}  // namespace

// Assigning a fresh object also drops the status record and restarts the counters, so CreateStatus
// has to come afterwards.
bool MotionModel::Initialise() {
    *this = MotionModel();
    enabled_ = true;
    inPosition_ = true;
    coordinated_ = true;
    servoCycle_ = kServoCycleNs * 1e-9;
    trajectoryCycle_ = kTrajectoryCycleNs * 1e-9;
    thirdPeriod_ = kThirdPeriodNs * 1e-9;
    // The trajectory cycle may not be shorter than the servo cycle, nor the third period shorter
    // than two trajectory cycles. Here 1, 1 and 10 ms pass.
    if (trajectoryCycle_ < servoCycle_ || thirdPeriod_ < 2 * trajectoryCycle_) return false;
    // Each period becomes a whole multiple of the one before, so the order matters: with a 1 ms
    // servo cycle, 2.6 ms would become 3 ms, and 10 ms would then become 9 ms.
    trajectoryCycle_ = std::round(trajectoryCycle_ / servoCycle_) * servoCycle_;
    thirdPeriod_ = std::round(thirdPeriod_ / trajectoryCycle_) * trajectoryCycle_;
    return true;
}

// Overwrites the size, sequence bytes and counter, so the caller fills in only the type, axis and
// values.
void MotionModel::Send(MotionCommand& command) {
    command.size = static_cast<int32_t>(sizeof(MotionCommand));
    // The byte wraps from 255 to 0, which does no harm because Handle only compares head with
    // tail.
    ++sequence_;
    command.sequenceHead = sequence_;
    command.sequenceTail = sequence_;
    command.counter = ++counter_;
    Handle(command);
}

void MotionModel::Handle(const MotionCommand& command) {
    if (command.sequenceHead != command.sequenceTail) return;  // torn
    // Only the last accepted counter is remembered. It starts at -1 and Send counts from 1, so the
    // first command is never taken for a repeat.
    if (command.counter == lastCounter_) return;
    lastCounter_ = command.counter;
    commandStatus_ = 0;
    // Null for -1 or an axis out of range: an axis command then stores nothing, though a
    // configuration command is still counted.
    AxisSettings* axis = command.axis >= 0 && command.axis < kAxes ? &axes_[command.axis] : nullptr;
    const double* v = command.values;
    switch (command.type) {
        case kMachineOn:
            enabled_ = true;
            break;
        case kMachineOff:
            enabled_ = false;
            break;
        case kAxisEnable:
        case kAxisDisable:
            break;
        case kAxisActivate:
            if (axis) axis->active = true;
            break;
        case kCoordinatedMode:
            if (freeMode_) coordinated_ = true;
            break;
        // These three are only counted; their values are not stored. CreateStatus writes the
        // position limits into axes_ itself.
        case kAxisPositionLimits:
        case kAxisSettingB:
        case kAxisSettingC:
            ++configurationChanges_;
            break;
        case kAxisSetting:
            ++configurationChanges_;
            if (axis) axis->setting = v[0];
            break;
        case kDefaultTrajectory:
            defaultVelocity_ = v[0];
            defaultAcceleration_ = v[1];
            break;
        case kMaxTrajectoryVelocity:
            ++configurationChanges_;
            maxVelocity_ = v[0];
            break;
        case kAxisVelocityLimit:
            ++configurationChanges_;
            if (axis) {
                axis->velocityLimit = v[0];
                axis->tenTimesVelocity = 10 * v[0];
            }
            break;
        case kAxisAccelerationLimit:
            ++configurationChanges_;
            if (axis) axis->accelerationLimit = v[0];
            break;
        case kTrajectoryAcceleration:
            acceleration_ = v[0];
            break;
        case kAxesCount:
            // A count outside 1 .. 3 is ignored and the previous one stays.
            if (v[0] >= 1 && v[0] <= 3) axesCount_ = static_cast<int>(v[0]);
            break;
        case kHomePosition:
            // Takes the first six of the nine values, the size of home_.
            std::memcpy(home_, v, sizeof home_);
            break;
        case kAxisOutput:
            ++configurationChanges_;
            if (axis) std::memcpy(axis->output, v, sizeof axis->output);
            break;
        default:
            // An unknown type is reported here, but its counter is already recorded, so an
            // immediate repeat is dropped.
            commandStatus_ = 1;
            break;
    }
    lastSequence_ = command.sequenceHead;
}

// Commands that address no single axis pass -1. The values beyond the first two stay zero, so
// kAxisOutput sent this way clears all nine outputs.
void MotionModel::SendAxis(int type, int axis, double a, double b) {
    MotionCommand command{};
    command.type = type;
    command.axis = axis;
    command.values[0] = a;
    command.values[1] = b;
    Send(command);
}

bool MotionModel::CreateStatus(const AxisLimitSink& sink) {
    status_ = StatusRecord{};
    SetHeader(status_.header, 1999, sizeof(StatusRecord));
    SetHeader(status_.task.header, 599, sizeof(TaskStatus));
    // Replaces the zeros of the fresh record, because 0 is itself a valid code (G0, M0).
    for (int32_t& code : status_.task.activeGCodes) code = -1;
    for (int32_t& code : status_.task.activeMCodes) code = -1;
    SetHeader(status_.motion.header, 399, sizeof(MotionStatus));
    SetHeader(status_.motion.trajectory.header, 299, sizeof(TrajectoryStatus));
    for (AxisStatus& axis : status_.motion.axis) SetHeader(axis.header, 199, sizeof(AxisStatus));
    SetHeader(status_.io.header, 1699, sizeof(IoStatus));
    SetHeader(status_.io.tool.header, 1199, sizeof(ToolStatus));
    // These four are bare headers, so their size covers the header alone; neighbours such as mist
    // and flood belong to IoStatus.
    SetHeader(status_.io.coolant, 1399, sizeof(StatusHeader));
    SetHeader(status_.io.auxiliary, 1499, sizeof(StatusHeader));
    SetHeader(status_.io.spindle, 1299, sizeof(StatusHeader));
    SetHeader(status_.io.lubrication, 1599, sizeof(StatusHeader));
    hasStatus_ = true;

    const double kVelocityLimit = 1.2, kAccelerationLimit = 120.0;
    // Seven of the eight commands per axis count as configuration changes, all but kAxisActivate.
    // With the maximum velocity below, a freshly initialised model ends at 3 x 7 + 1 = 22.
    for (int axis = 0; axis < kAxes; ++axis) {
        SendAxis(kAxisSetting, axis);
        SendAxis(kAxisPositionLimits, axis, -1.0, 1.0);
        axes_[axis].minLimit = -1.0;
        axes_[axis].maxLimit = 1.0;
        SendAxis(kAxisSettingC, axis);
        SendAxis(kAxisSettingB, axis);
        SendAxis(kAxisOutput, axis);
        SendAxis(kAxisVelocityLimit, axis, kVelocityLimit);
        // An empty sink function is skipped, and a negative limit would be passed on as 0.
        if (sink.velocity) sink.velocity(axis, kVelocityLimit < 0 ? 0 : kVelocityLimit);
        SendAxis(kAxisAccelerationLimit, axis, kAccelerationLimit);
        if (sink.acceleration) sink.acceleration(axis, kAccelerationLimit < 0 ? 0 : kAccelerationLimit);
        SendAxis(kAxisActivate, axis);
    }
    SendAxis(kAxesCount, -1, 3);
    linearUnits_ = 1.0;
    angularUnits_ = 1.0;
    const double maxVelocity = 6.0, maxAcceleration = 120.0;
    // Each default is held to its maximum: the velocity is the smaller of 0 and 6, so 0, and the
    // acceleration below is the smaller of 1 and 120, so 1.
    SendAxis(kDefaultTrajectory, -1, 0.0 > maxVelocity ? maxVelocity : 0.0, 1.0);
    SendAxis(kMaxTrajectoryVelocity, -1, maxVelocity);
    maxAcceleration_ = maxAcceleration;
    SendAxis(kTrajectoryAcceleration, -1, 1.0 > maxAcceleration ? maxAcceleration : 1.0);
    MotionCommand home{};
    home.type = kHomePosition;
    home.axis = -1;
    Send(home);
    // Must come last: until this copy the record still holds zeros for the limits and the axis
    // count.
    CopyModelStatus();
    return true;
}

void MotionModel::CopyModelStatus() {
    TrajectoryStatus& trajectory = status_.motion.trajectory;
    trajectory.linearUnits = linearUnits_;
    trajectory.angularUnits = angularUnits_;
    trajectory.maxVelocity = maxVelocity_;
    trajectory.maxAcceleration = maxAcceleration_;
    trajectory.axes = axesCount_;
    trajectory.enabled = enabled_;
    trajectory.inPosition = inPosition_;
    trajectory.coordinated = coordinated_;
    trajectory.motionDone = 1;
    // The axis field `enabled` is not copied, so what SwitchOn writes there survives.
    for (int axis = 0; axis < kAxes; ++axis) {
        AxisStatus& status = status_.motion.axis[axis];
        status.minPositionLimit = axes_[axis].minLimit;
        status.maxPositionLimit = axes_[axis].maxLimit;
        status.maxVelocity = axes_[axis].velocityLimit;
        status.maxAcceleration = axes_[axis].accelerationLimit;
        status.active = axes_[axis].active;
    }
}

void MotionModel::SwitchOn() {
    SendAxis(kMachineOn, -1);
    // The count comes from the record, so before CreateStatus it is 0 and no axis is enabled.
    for (int axis = 0; axis < status_.motion.trajectory.axes && axis < kAxes; ++axis) {
        SendAxis(kAxisEnable, axis);
        // Handle stores nothing for kAxisEnable, so the flag is set in the record directly.
        status_.motion.axis[axis].enabled = 1;
    }
    SendAxis(kCoordinatedMode, -1);
    CopyModelStatus();
}

void MotionModel::ShutDown() {
    for (int axis = 0; axis < kAxes; ++axis) SendAxis(kAxisDisable, axis);
    SendAxis(kMachineOff, -1);
    // No command clears this flag, so it is reset by hand. The axis settings keep their values
    // until the next Initialise.
    coordinated_ = false;
    hasStatus_ = false;
    status_ = StatusRecord{};
}
