#pragma once
// What the command layer asks of a machine controller: one operation per
// command type, each answering one byte (MachineResults.h), plus the few
// operations the layer calls directly (firmware version, kinematics, input
// mode, inputs, outputs, spindle PWM).  Position outputs are X, Y, Z, A in
// steps, zeroed by the caller before the call.  The layer calls every
// operation under its command lock, so a back end sees one call at a time.

#include <cstdint>

class SimulatedController;

class MachineBackEnd {
public:
    virtual ~MachineBackEnd() = default;

    // --- One per command type ---
    virtual int SetMode(uint8_t mode) = 0;
    virtual int Init(int32_t port, int32_t blockLength, int32_t flag) = 0;
    // The queue level 0..232, CNCRES_MOTION_DONE at rest or CNCRES_LIMIT,
    // with the position.
    virtual int GetStatus(int32_t position[4]) = 0;
    virtual int FeedHoldOn() = 0;
    virtual int FeedHoldOff() = 0;
    // Returns only when the machine is at rest with its queue emptied.
    virtual int StopMotion() = 0;
    virtual int EmergencyStop() = 0;
    virtual int SetPosition(int32_t x, int32_t y, int32_t z, int32_t a, uint8_t mask) = 0;
    virtual int GetPosition(uint8_t mask, uint8_t mode, int32_t position[4]) = 0;
    virtual int GetPositionEx(int32_t param1, int32_t param2, int32_t position[4]) = 0;
    virtual int MoveFeed(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t secondSpeed,
                         int32_t position[4]) = 0;
    virtual int MoveRapid(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t secondSpeed,
                          int32_t position[4]) = 0;
    virtual int Arc(bool clockwise, int32_t radius, int32_t startX, int32_t startY, int32_t endX, int32_t endY,
                    int32_t speed, int32_t secondSpeed, uint8_t quadrant, int32_t position[4]) = 0;
    virtual int Wait(uint8_t mask, uint8_t mode, int32_t timeout) = 0;
    virtual int FeedOverride(int32_t value) = 0;
    virtual int Configure(int32_t maximumSpeed, int32_t three, int32_t invertStepPulse, int32_t zero,
                          int32_t timeout) = 0;
    virtual int MoveAxes(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, uint8_t mask,
                         int32_t position[4]) = 0;
    virtual int SetOutputs(uint8_t outputs) = 0;
    // evaluate false: only answer.
    virtual int Conditional(uint8_t mask, uint8_t mode, int32_t x, int32_t y, int32_t z, int32_t a, bool evaluate) = 0;
    virtual int Nop() = 0;

    // --- Called by the layer directly ---
    virtual double GetFirmwareVersion() = 0;
    virtual int Close() = 0;
    virtual int ApplySettings(int32_t acceleration, int32_t maximumSpeed, int32_t startSpeed, int32_t divider) = 0;
    virtual int SetInputMode(uint8_t mode) = 0;
    // Bit 4 set while all limit switches are free, bit 5 set on a spindle fault.
    virtual int ReadInputs() = 0;
    // speed: revolutions per second sent with the PWM value.
    virtual int SetSpindlePwm(uint8_t pwm, double speed) = 0;
    // The operator releases an emergency stop: the controller clears what
    // the stop left behind once its cause is gone.  A controller without a
    // reset of its own answers accepted.
    virtual int Reset() { return 235; }
};

// The simulated controller as a back end: every operation is the Sim*
// operation of the same name.
class SimulatorBackEnd : public MachineBackEnd {
public:
    explicit SimulatorBackEnd(SimulatedController& controller) : sim_(controller) {}

    int SetMode(uint8_t mode) override;
    int Init(int32_t port, int32_t blockLength, int32_t flag) override;
    int GetStatus(int32_t position[4]) override;
    int FeedHoldOn() override;
    int FeedHoldOff() override;
    int StopMotion() override;
    int EmergencyStop() override;
    int SetPosition(int32_t x, int32_t y, int32_t z, int32_t a, uint8_t mask) override;
    int GetPosition(uint8_t mask, uint8_t mode, int32_t position[4]) override;
    int GetPositionEx(int32_t param1, int32_t param2, int32_t position[4]) override;
    int MoveFeed(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t secondSpeed,
                 int32_t position[4]) override;
    int MoveRapid(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t secondSpeed,
                  int32_t position[4]) override;
    int Arc(bool clockwise, int32_t radius, int32_t startX, int32_t startY, int32_t endX, int32_t endY, int32_t speed,
            int32_t secondSpeed, uint8_t quadrant, int32_t position[4]) override;
    int Wait(uint8_t mask, uint8_t mode, int32_t timeout) override;
    int FeedOverride(int32_t value) override;
    int Configure(int32_t maximumSpeed, int32_t three, int32_t invertStepPulse, int32_t zero, int32_t timeout) override;
    int MoveAxes(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, uint8_t mask, int32_t position[4]) override;
    int SetOutputs(uint8_t outputs) override;
    int Conditional(uint8_t mask, uint8_t mode, int32_t x, int32_t y, int32_t z, int32_t a, bool evaluate) override;
    int Nop() override;
    double GetFirmwareVersion() override;
    int Close() override;
    int ApplySettings(int32_t acceleration, int32_t maximumSpeed, int32_t startSpeed, int32_t divider) override;
    int SetInputMode(uint8_t mode) override;
    int ReadInputs() override;
    int SetSpindlePwm(uint8_t pwm, double speed) override;
    int Reset() override;

private:
    SimulatedController& sim_;
};
