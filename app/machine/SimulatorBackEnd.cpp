/*
 * Passes machine commands on to the simulated controller sim_, one call per method, and returns
 * its answer code unchanged. The methods add no lock, queue or state of their own, so thread
 * safety and the order of moves rest with the controller. Positions come back through the caller's
 * array p, which must hold four values: X, Y, Z and A. A move method returns once the move is
 * queued, not once it has been executed, so a caller follows its progress through GetStatus.
 */
#include "app/machine/MachineBackEnd.h"
#include "app/machine/SimulatedController.h"

int SimulatorBackEnd::SetMode(uint8_t mode) {
    return sim_.SimSetMode(mode);
}
int SimulatorBackEnd::Init(int32_t port, int32_t blockLength, int32_t flag) {
    return sim_.SimInit(port, blockLength, flag);
}
int SimulatorBackEnd::GetStatus(int32_t p[4]) {
    return sim_.SimGetStatus(&p[0], &p[1], &p[2], &p[3]);
}
int SimulatorBackEnd::FeedHoldOn() {
    return sim_.SimFeedHoldOn();
}
int SimulatorBackEnd::FeedHoldOff() {
    return sim_.SimFeedHoldOff();
}
// May keep the caller waiting, because the simulator answers only after its motion thread has
// dropped the work.
int SimulatorBackEnd::StopMotion() {
    return sim_.SimStopMotion();
}
int SimulatorBackEnd::EmergencyStop() {
    return sim_.SimEmergencyStop();
}
int SimulatorBackEnd::SetPosition(int32_t x, int32_t y, int32_t z, int32_t a, uint8_t mask) {
    return sim_.SimSetPosition(x, y, z, a, mask);
}
// The two leading bytes are ignored; the simulator is asked for the same registers whatever they
// hold.
int SimulatorBackEnd::GetPosition(uint8_t, uint8_t, int32_t p[4]) {
    return sim_.SimGetPosition(&p[0], &p[1], &p[2], &p[3]);
}
int SimulatorBackEnd::GetPositionEx(int32_t param1, int32_t param2, int32_t p[4]) {
    return sim_.SimGetPositionEx(param1, param2, &p[0], &p[1], &p[2], &p[3]);
}
int SimulatorBackEnd::MoveFeed(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t secondSpeed,
                               int32_t p[4]) {
    return sim_.SimMoveFeed(x, y, z, a, speed, secondSpeed, &p[0], &p[1], &p[2], &p[3]);
}
int SimulatorBackEnd::MoveRapid(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, int32_t secondSpeed,
                                int32_t p[4]) {
    return sim_.SimMoveRapid(x, y, z, a, speed, secondSpeed, &p[0], &p[1], &p[2], &p[3]);
}
// The direction selects one of two simulator calls. The start and end are distances from the
// centre without a sign, so only quadrant tells on which side of the centre the piece lies.
int SimulatorBackEnd::Arc(bool clockwise, int32_t radius, int32_t startX, int32_t startY, int32_t endX, int32_t endY,
                          int32_t speed, int32_t secondSpeed, uint8_t quadrant, int32_t p[4]) {
    if (clockwise) {
        return sim_.SimArcCW(radius, startX, startY, endX, endY, speed, secondSpeed, quadrant, &p[0], &p[1], &p[2],
                             &p[3]);
    }
    return sim_.SimArcCCW(radius, startX, startY, endX, endY, speed, secondSpeed, quadrant, &p[0], &p[1], &p[2], &p[3]);
}
int SimulatorBackEnd::Wait(uint8_t mask, uint8_t mode, int32_t timeout) {
    return sim_.SimWait(mask, mode, timeout);
}
int SimulatorBackEnd::FeedOverride(int32_t value) {
    return sim_.SimFeedOverride(value);
}
int SimulatorBackEnd::Configure(int32_t maximumSpeed, int32_t three, int32_t invertStepPulse, int32_t zero,
                                int32_t timeout) {
    return sim_.SimConfigure(maximumSpeed, three, invertStepPulse, zero, timeout);
}
int SimulatorBackEnd::MoveAxes(int32_t x, int32_t y, int32_t z, int32_t a, int32_t speed, uint8_t mask, int32_t p[4]) {
    return sim_.SimMoveAxes(x, y, z, a, speed, mask, &p[0], &p[1], &p[2], &p[3]);
}
int SimulatorBackEnd::SetOutputs(uint8_t outputs) {
    return sim_.SimSetOutputs(outputs);
}
// With evaluate false the condition and its arguments are dropped, but the simulator still gets a
// call and the caller still gets an answer code.
int SimulatorBackEnd::Conditional(uint8_t mask, uint8_t mode, int32_t x, int32_t y, int32_t z, int32_t a,
                                  bool evaluate) {
    return evaluate ? sim_.SimConditional(mask, mode, x, y, z, a) : sim_.SimNop();
}
int SimulatorBackEnd::Nop() {
    return sim_.SimNop();
}
double SimulatorBackEnd::GetFirmwareVersion() {
    return sim_.SimGetFirmwareVersion();
}
int SimulatorBackEnd::Close() {
    return sim_.SimClose();
}
int SimulatorBackEnd::ApplySettings(int32_t acceleration, int32_t maximumSpeed, int32_t startSpeed, int32_t divider) {
    return sim_.SimApplySettings(acceleration, maximumSpeed, startSpeed, divider);
}
int SimulatorBackEnd::SetInputMode(uint8_t mode) {
    return sim_.SimSetInputMode(mode);
}
int SimulatorBackEnd::ReadInputs() {
    return sim_.SimReadInputs();
}
// The second argument has no effect here; only the PWM byte reaches the simulator.
int SimulatorBackEnd::SetSpindlePwm(uint8_t pwm, double) {
    return sim_.SimSetSpindlePwm(pwm);
}
int SimulatorBackEnd::Reset() {
    return sim_.SimReset();
}
