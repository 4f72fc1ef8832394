// The spindle and mist outputs, the spindle speed, the feed override, the
// input byte, the safety check and what blocks the release of an emergency
// stop, of the machine command layer.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineResults.h"
#include "app/machine/MachineTravel.h"

namespace {

constexpr int kMistBit = 1, kSpindleBit = 4;
// The two bits have opposite senses: 16 is set while the limit switches are free, 32 while the
// spindle reports a fault.
constexpr int kSwitchesFreeBit = 16, kSpindleFaultBit = 32;

}  // namespace

void MachineCommandLayer::SetLimitInputMode(uint8_t mode, bool suppressed) {
    {
        std::lock_guard<std::recursive_mutex> guard(commandLock_);
        backEnd_.SetInputMode(mode);
    }
    // While this is set, CNCMachineReadInputs leaves limitFlag_ at its last value.
    limitCheckSuppressed_ = suppressed;
}

// The output byte goes to the back end directly, not through the dispatcher,
// so that the outputs can be switched off in the emergency stop.
int MachineCommandLayer::SetOutputByte() {
    // Both bits are rebuilt from the flags because the byte is written whole: mist and spindle on
    // give 1 | 4 = 5.
    const uint8_t outputs = static_cast<uint8_t>((mistOn_ ? kMistBit : 0) | (spindleOn_ ? kSpindleBit : 0));
    std::lock_guard<std::recursive_mutex> guard(commandLock_);
    return backEnd_.SetOutputs(outputs);
}

int MachineCommandLayer::CNCMachineSpindle(bool on) {
    if (!outputsEnabled_) return 1;
    // exchange returns the previous state, so repeating a command does not move the on and off
    // times.
    const bool changed = spindleOn_.exchange(on) != on;
    SetOutputByte();
    CNCMachineSetSpindlePwm(spindlePwm_.load(), spindleSpeed_.load());
    if (changed) {
        // A spindle switched on with a PWM of 0 or during the emergency stop is not running, so it
        // stamps the off time.
        if (CNCMachineIsSpindleRunning()) {
            spindleOnTime_ = clock_.Ticks2ms();
        } else {
            spindleOffTime_ = clock_.Ticks2ms();
        }
    }
    RequestRefresh();
    return 1;
}

int MachineCommandLayer::CNCMachineMist(bool on) {
    if (!outputsEnabled_) return 1;
    mistOn_ = on;
    SetOutputByte();
    CNCMachineSetSpindlePwm(spindlePwm_.load(), spindleSpeed_.load());
    RequestRefresh();
    return 1;
}

int MachineCommandLayer::CNCMachineSpindleOnCW() {
    const int result = CNCMachineSpindle(true);
    RequestRefresh();
    return result;
}

// The spindle's direction is not an output: the same output as clockwise.
int MachineCommandLayer::CNCMachineSpindleOnCCW() {
    return CNCMachineSpindleOnCW();
}

int MachineCommandLayer::CNCMachineSpindleOff() {
    const int result = CNCMachineSpindle(false);
    RequestRefresh();
    return result;
}

bool MachineCommandLayer::CNCMachineIsSpindleRunning() const {
    return !flags_.emergencyStop && spindleOn_ && spindlePwm_ != 0;
}

// Returns whether the spindle still runs afterwards, which happens when the outputs are disabled,
// because CNCMachineSpindle then changes nothing.
bool MachineCommandLayer::CNCMachineSpindleOffIfOn() {
    if (CNCMachineIsSpindleRunning()) CNCMachineSpindleOff();
    return CNCMachineIsSpindleRunning();
}

double MachineCommandLayer::SpindlePwmToRpm(uint8_t pwm) const {
    const int32_t maxPwm = std::max(settings_.maxPwm, int32_t{1});
    const int32_t minPwm = settings_.minPwm;
    if (pwm < minPwm) return 0;
    if (pwm >= maxPwm) return settings_.maxRpm;
    if (maxPwm - minPwm <= 0) return 0;
    // Interpolates, then rounds to the nearest 100. With PWM 50 to 250 and 5000 to 17000 rpm, a
    // PWM of 51 gives 5060, returned as 5100.
    const double rpm = settings_.minRpm +
                       (settings_.maxRpm - settings_.minRpm) * (pwm - minPwm) / static_cast<double>(maxPwm - minPwm);
    return std::floor(rpm * 0.01 + 0.5) * 100;
}

// With PWM 50 to 250 and 5000 to 17000 rpm, 11000 rpm gives the fraction 0.5 and a PWM of 150.
// 2500 rpm is raised to 5000 and gives 50, while 2499 gives 0. Infinity also gives 0, as it is
// tested before the cap.
int32_t MachineCommandLayer::SpindleRpmToPwm(double rpm) const {
    const int32_t maxPwm = std::max(settings_.maxPwm, int32_t{1});
    const int32_t minPwm = settings_.minPwm;
    const double minRpm = settings_.minRpm, maxRpm = settings_.maxRpm;
    if (!std::isfinite(rpm)) return 0;
    if (rpm > maxRpm) rpm = maxRpm;
    // Too slow for the spindle to run.
    if (rpm < minRpm / 2) return 0;
    if (rpm <= minRpm) rpm = minRpm;
    // A range without width leaves only the lowest value.
    const double span = maxRpm - minRpm;
    const double fraction = span > 0 ? (rpm - minRpm) / span : 0;
    const double pwm = std::floor(fraction * (maxPwm - minPwm) + 0.5) + minPwm;
    return static_cast<int32_t>(std::clamp(pwm, 0.0, 255.0));
}

// SpindleRpmToPwm keeps the PWM within 0 to 255, so the cast loses nothing. spindleRpm_ and the
// speed, in revolutions per second, follow the requested rpm even above the maximum.
int MachineCommandLayer::CNCMachineSetSpindleRpm(double rpm) {
    const int32_t pwm = SpindleRpmToPwm(rpm);
    spindleRpm_ = rpm;
    return CNCMachineSetSpindlePwm(static_cast<uint8_t>(pwm), rpm / 60);
}

int MachineCommandLayer::CNCMachineSetSpindlePwm(uint8_t pwm, double speed) {
    // Both values are kept because CNCMachineSpindle and CNCMachineMist send them again after each
    // output byte.
    spindlePwm_ = pwm;
    spindleSpeed_ = speed;
    std::lock_guard<std::recursive_mutex> guard(commandLock_);
    return backEnd_.SetSpindlePwm(pwm, speed);
}

int MachineCommandLayer::CNCMachineChangeFeed(int32_t delta) {
    // Added in 64 bits and clamped, so a step past the int32_t range stops at its end instead of
    // overflowing.
    const int64_t value = int64_t{feedOverride_.load()} + delta;
    return CNCMachineSetFeedOverride(static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
}

int MachineCommandLayer::CNCMachineSetFeedOverride(int32_t value) {
    feedOverride_ = value;
    Debug("Feed (%i)", value);
    MachineCommand command;
    command.Command = CNCCMD_FEED_OVERRIDE;
    command.Speed = value;
    CNCMachineCommand(command);
    RequestRefresh();
    return 1;
}

// Returns the raw byte, while limitFlag_ gets the switch bit inverted: inputs of 16 give 0, 0
// gives 16 and 48 gives 32.
int MachineCommandLayer::CNCMachineReadInputs() {
    int inputs;
    {
        std::lock_guard<std::recursive_mutex> guard(commandLock_);
        inputs = backEnd_.ReadInputs();
    }
    // 0 while the switches are free and no fault is reported.
    if (!limitCheckSuppressed_) limitFlag_ = (inputs & (kSwitchesFreeBit | kSpindleFaultBit)) ^ kSwitchesFreeBit;
    return inputs;
}

bool MachineCommandLayer::CNCMachineCheckSafety(int inputs) {
    // Inputs trigger a stop here only while a program runs outside a tool change. Clearing the
    // start makes a later fault wait its full delay again.
    if (!host_->IsGCodeRunning() || flags_.toolChange) {
        spindleFaultStart_ = 0;
        return true;
    }
    bool spindleFault = false, limitSwitch = false;
    if (settings_.checkSpindleFault) {
        const uint32_t now = clock_.Ticks2ms();
        if (!(inputs & kSpindleFaultBit)) {
            spindleFaultStart_ = 0;
        } else if (spindleFaultStart_ == 0) {
            // 0 means no fault seen, so a fault seen at clock 0 is noted as 1.
            spindleFaultStart_ = std::max(now, uint32_t{1});
        } else {
            // Milliseconds become 2 ms clock units, rounded up, with 20 ms as the least: 25 ms
            // gives 13. The signed difference survives a clock wrap: start 0xFFFFFFFE plus 10 is
            // 8, so at 9 the result is 1 and the fault counts.
            const uint32_t delayUnits = (static_cast<uint32_t>(std::max(settings_.spindleFaultMs, 20)) + 1) / 2;
            spindleFault = static_cast<int32_t>(now - (spindleFaultStart_ + delayUnits)) > 0;
        }
    }
    // A pressed switch counts at the first reading, without the delay a spindle fault has.
    if (!spindleFault && settings_.checkLimitSwitches && !(inputs & kSwitchesFreeBit)) limitSwitch = true;
    // A stop already in force is not triggered again, but the result stays false while the cause
    // lasts.
    if ((spindleFault || limitSwitch) && !flags_.emergencyStop) {
        Console(" EmStop (%s%s%s)!\n", spindleFault ? " SF " : "", limitSwitch ? " LS: " : "", "");
        DoEmStop(true);
        RequestRefresh();
    }
    return !(spindleFault || limitSwitch);
}

int MachineCommandLayer::CNCMachineCheckInputs() {
    const int inputs = CNCMachineReadInputs();
    CNCMachineCheckSafety(inputs);
    return inputs;
}

void MachineCommandLayer::CNCMachineEmStopWithCause() {
    if (!flags_.emergencyStop) {
        // Both causes are printed from the bits alone, whatever the settings say about checking
        // them.
        const int inputs = CNCMachineReadInputs();
        Console("\n EmStop (%s%s%s)!\n", (inputs & kSpindleFaultBit) ? " SF " : "",
                (inputs & kSwitchesFreeBit) ? "" : " LS: ", "");
    }
    DoEmStop(true);
}

std::string MachineCommandLayer::ReleaseBlocker() {
    if (!linkActive_) return "the controller does not answer";
    const int status = CNCMachineReadStatus();
    const int inputs = CNCMachineReadInputs();
    // A limit status from the controller counts even when the switch check is turned off.
    if (status == CNCRES_LIMIT || (settings_.checkLimitSwitches && !SwitchesFree(inputs))) {
        const MachineTravel travel = Travel();
        const Position at = MachinePosition();
        const int32_t p[3] = {at.x, at.y, at.z};
        for (int axis = 0; axis < 3; ++axis) {
            // The travel ends count as inside, and the first axis found outside, in the order X,
            // Y, Z, is the one named.
            if (p[axis] >= travel.min[axis] && p[axis] <= travel.max[axis]) continue;
            char text[96];
            // Dividing the position by resolutionDpi gives inches: -250 at 1000 prints as -0.2500.
            std::snprintf(text, sizeof text, "the %c axis stands beyond its travel, at %.4f in", "XYZ"[axis],
                          p[axis] / settings_.resolutionDpi);
            return text;
        }
        return "a limit switch is pressed";
    }
    if (settings_.checkSpindleFault && (inputs & kSpindleFaultBit)) return "the spindle reports a fault";
    // Relies on the numeric order of the result codes; CNCRES_LIMIT has already returned above
    // with its own text.
    if (status > CNCRES_LEVEL_MAX) return "the controller is not ready";
    return "";
}
