#pragma once
// The machine dialogs against a command layer over a simulated controller on
// a virtual clock: the test thread takes part in the clock, so every wait
// and timer of a dialog is exact and takes no wall time.  The back end
// records what reaches the spindle and answers the inputs and the status
// as the test sets them.

#include <atomic>
#include <mutex>
#include <vector>

#include "app/core/Clock.h"
#include "app/dialogs/MachineDialogContext.h"
#include "app/machine/MachineBackEnd.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/MachineResults.h"
#include "app/machine/SimulatedController.h"
#include "tests/dialogs/DialogFixture.h"

class RecordingSpindleBackEnd : public SimulatorBackEnd {
public:
    using SimulatorBackEnd::SimulatorBackEnd;
    struct Call {
        enum Kind { Outputs, Pwm } kind;
        int value;
    };
    int SetOutputs(uint8_t outputs) override {
        Record({Call::Outputs, outputs});
        return SimulatorBackEnd::SetOutputs(outputs);
    }
    int SetSpindlePwm(uint8_t pwm, double speed) override {
        Record({Call::Pwm, pwm});
        return SimulatorBackEnd::SetSpindlePwm(pwm, speed);
    }
    int ReadInputs() override { return inputs.load(); }
    int GetStatus(int32_t position[4]) override {
        if (failStatus) return CNCRES_TIMEOUT;
        return SimulatorBackEnd::GetStatus(position);
    }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.clear();
    }
    // Whether an output byte with the spindle bit was sent.
    bool SpindleSwitchedOn() {
        for (const Call& c : Calls())
            if (c.kind == Call::Outputs && (c.value & 4)) return true;
        return false;
    }
    int PwmCalls() {
        int n = 0;
        for (const Call& c : Calls()) n += c.kind == Call::Pwm;
        return n;
    }

    std::atomic<int> inputs{16};  // switches free, no fault
    std::atomic<bool> failStatus{false};

private:
    void Record(Call call) {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back(call);
    }
    std::mutex mutex_;
    std::vector<Call> calls_;
};

class MachineDialogTest : public DialogTest {
public:
    MachineDialogTest() : participant_(clock), sim(clock, flags), backEnd(sim), layer(backEnd, clock, flags) {
        EXPECT_TRUE(sim.SimStart());
        EXPECT_EQ(layer.CNCMachineInitialize(true), 1);
        MachineDialogs() = MachineDialogContext{};
        MachineDialogs().layer = &layer;
        MachineDialogs().flags = &flags;
    }
    ~MachineDialogTest() override {
        MachineDialogs() = MachineDialogContext{};
        sim.SimStop();
    }

    VirtualClock clock;

private:
    ClockParticipant participant_;

public:
    MachineStateFlags flags;
    SimulatedController sim;
    RecordingSpindleBackEnd backEnd;
    MachineCommandLayer layer;
};
