#pragma once
// The interpreter's canonical call layer: takes calls in program terms
// (program units, feed per minute, arcs in the selected plane), keeps the
// machine state in millimetres, computes a velocity (and acceleration) for
// each move from the axis limits, and records everything in inches through
// MachineOutput.  It also answers the interpreter's questions about the
// machine from the motion model's status record.

#include <cstdint>
#include <string>

#include "app/machine/MachineOutput.h"
#include "app/machine/MotionModel.h"

inline constexpr double kMillimetresToInches = 0.03937007874015748;

class CanonLayer {
public:
    CanonLayer(MachineOutput& output, MotionModel& model) : output_(output), model_(model) {}
    CanonLayer(const CanonLayer&) = default;
    // Copies the state, not the output and model it works on.
    CanonLayer& operator=(const CanonLayer& other);

    // Back to the state at process start (tests; a new interpreter).
    void Reset();

    // --- Recording calls ---
    void SET_ORIGIN_OFFSETS(double x, double y, double z);
    void STRAIGHT_RAPID(double x, double y, double z);
    void STRAIGHT_FEED(double x, double y, double z);
    void ARC_FEED(double firstEnd, double secondEnd, double firstCentre, double secondCentre, int rotation,
                  double axisEnd);
    void DWELL(double seconds);
    void SET_FEED_RATE(double ratePerMinute);
    void SET_MOTION_CONTROL_MODE(int mode, double tolerance);
    void SET_SPINDLE_SPEED(double speed);
    void START_SPINDLE_CLOCKWISE();
    void START_SPINDLE_COUNTERCLOCKWISE();
    void STOP_SPINDLE_TURNING();
    void CHANGE_TOOL(int slot);
    void SELECT_TOOL(int tool);
    void FLOOD_OFF();
    void FLOOD_ON();
    void MIST_OFF();
    void MIST_ON();
    void PROGRAM_STOP();
    void OPTIONAL_PROGRAM_STOP();
    void PROGRAM_END();
    void MESSAGE_MSG(const char* text);

    // --- State and trace calls ---
    void SELECT_LENGTH_UNITS(int units);
    void SELECT_PLANE(int plane);
    void USE_TOOL_LENGTH_OFFSET(double length);
    void START_SPEED_FEED_SYNCH(double ratio);
    void STOP_SPEED_FEED();
    void SET_MOTION_OUTPUT_BIT(int index);
    void CLEAR_MOTION_OUTPUT_BIT(int index);
    void SET_AUX_OUTPUT_BIT(int index);
    void CLEAR_AUX_OUTPUT_BIT(int index);

    // --- Set-up ---
    void SetVelocityLimit(int axis, double limit) { velocityLimit_[axis] = limit; }
    void SetAccelerationLimit(int axis, double limit) { accelerationLimit_[axis] = limit; }
    double VelocityLimit(int axis) const { return velocityLimit_[axis]; }
    double AccelerationLimit(int axis) const { return accelerationLimit_[axis]; }
    // Current position in millimetres (gcode_set_units_and_position).
    void SetCurrentPosition(double x, double y, double z);
    double CurrentX() const { return current_[0]; }
    double CurrentY() const { return current_[1]; }
    double CurrentZ() const { return current_[2]; }
    double FeedMillimetresPerSecond() const { return feed_; }
    // Whether a move was refused since the last call: an end point or arc
    // centre that is not finite or lies beyond kTravelBoundInches.  After a
    // refusal no move is recorded until it is taken.
    bool TakeRefusal();
    bool Refused() const { return refused_; }

    // --- Queries of the interpreter ---
    // Current position in program units for axis 0..2 (X, Y, Z); the layer's
    // own current position is taken over from the status record first.
    double GET_EXTERNAL_POSITION(int axis);
    // Reads the probe position: sets the current position to it and answers
    // it in program units (X, Y, Z).
    void GET_EXTERNAL_PROBE_POSITION(double* x, double* y, double* z);
    double GET_EXTERNAL_PROBE_VALUE() const { return 0; }
    double GET_EXTERNAL_FEED_RATE() const;
    double GET_EXTERNAL_LENGTH_UNITS() const;
    double GET_EXTERNAL_ANGLE_UNITS() const;
    int GET_EXTERNAL_TOOL_SLOT() const;
    int GET_EXTERNAL_TOOL() const;
    double GET_EXTERNAL_SPEED() const { return speed_; }
    int GET_EXTERNAL_SPINDLE() const;
    int GET_EXTERNAL_FLOOD() const;
    int GET_EXTERNAL_MIST() const;
    int GET_EXTERNAL_TOOL_MAX() const { return 128; }
    int GET_EXTERNAL_MOTION_CONTROL_MODE() const { return motionMode_; }
    double GET_EXTERNAL_MOTION_CONTROL_TOLERANCE() const { return motionTolerance_; }
    int GET_EXTERNAL_LENGTH_UNIT_TYPE() const { return units_; }
    int GET_EXTERNAL_PLANE() const { return plane_; }
    int IS_EXTERNAL_QUEUE_EMPTY() const;
    // The parameter file name when it fits size - 1 characters, else empty.
    std::string GET_EXTERNAL_PARAMETER_FILE_NAME(size_t size) const;

private:
    double Factor() const;
    double LinearUnits() const;
    // Velocity (and acceleration) records before a straight move to end (mm).
    void VelocityStep(const double end[3], bool traverse);
    void ToRecordEnd(double x, double y, double z, double end[3]) const;
    // False (and the refusal noted) for a point in millimetres that no move
    // may reach, or after an earlier refusal.
    bool Admit(const double mm[3]);

    MachineOutput& output_;
    MotionModel& model_;
    int units_ = 1;
    int plane_ = 1;
    double toolLengthOffset_ = 0;
    double origin_[6] = {};
    double current_[6] = {};
    double feed_ = 0;
    double speed_ = 0;
    int direction_ = 0;
    int motionMode_ = 0;
    double motionTolerance_ = 0;
    double velocityLimit_[3] = {};
    double accelerationLimit_[3] = {};
    bool linearMove_ = false;
    bool refused_ = false;
    std::string parameterFileName_;
};
