// A run keeps the system awake and the screen saver off from before its
// first move until after its last one, and lets both go when it ends, a
// refused run as well; what it asks of the system follows the power options.

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/ProcessEnvironment.h"
#include "tests/machine/RunThreadFixtures.h"

namespace {

// One request to the system, and how many moves the controller had taken
// when it came.
struct PowerRequest {
    std::string what;
    size_t movesBefore;
    bool operator==(const PowerRequest&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PowerRequest& r) {
    return out << r.what << " after " << r.movesBefore << " moves";
}

class RunPowerTest : public RunThreadTest {
protected:
    RunPowerTest() : saved_(GetSystemPowerHooks()) {}
    ~RunPowerTest() override {
        SetSystemPowerHooks(saved_);
        SetPowerOptions(false, false);
    }

    // Hooks that note every request with the moves taken so far; the screen
    // saver answers `saverActive`.
    void RecordRequests(int saverActive) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            requests_.clear();
        }
        SystemPowerHooks hooks;
        hooks.setExecutionState = [this](uint32_t flags) {
            char text[32];
            std::snprintf(text, sizeof text, "awake %08X", flags);
            Note(text);
            return true;
        };
        hooks.screenSaverActive = [this, saverActive] {
            Note("saver asked");
            return saverActive;
        };
        hooks.setScreenSaverActive = [this](bool on) { Note(on ? "saver on" : "saver off"); };
        SetSystemPowerHooks(hooks);
    }
    std::vector<PowerRequest> Requests() {
        std::lock_guard<std::mutex> guard(mutex_);
        return requests_;
    }

private:
    void Note(const std::string& what) {
        std::lock_guard<std::mutex> guard(mutex_);
        requests_.push_back({what, backEnd_.Events().size()});
    }
    SystemPowerHooks saved_;
    std::mutex mutex_;
    std::vector<PowerRequest> requests_;
};

TEST_F(RunPowerTest, ARunHoldsTheSystemAwakeAndTheScreenSaverOffFromItsFirstMoveToItsLast) {
    struct Case {
        const char* name;
        bool displayOn, screensaverOff;
        int saverActive;
        bool refused;  // the read-through refuses the program before any move
    };
    const Case cases[] = {
        {"no options", false, false, 1, false},
        {"display on", true, false, 1, false},
        {"screen saver off, active", false, true, 1, false},
        {"screen saver off, inactive", false, true, 0, false},
        {"both, active", true, true, 1, false},
        {"both, active, refused", true, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backEnd_.Clear();
        ASSERT_EQ(layer_.CNCMachineMoveTo(0, 0, 0, 0, layer_.Settings().fastSps), 1);
        layer_.CNCMachineWaitMotionEnd(0);
        backEnd_.Clear();
        RecordRequests(c.saverActive);
        SetPowerOptions(c.displayOn, c.screensaverOff);
        ASSERT_TRUE(runner_.RunProgram(c.refused ? "G20 G90\nG00 X20\nM2\n" : drill_));
        Serve();
        SetSystemPowerHooks({});
        const size_t moves = backEnd_.Events().size();
        if (c.refused) {
            EXPECT_EQ(moves, 0u);
        } else {
            EXPECT_GT(moves, 4u);
        }

        // Written from the options alone: the keep-awake flags, then the
        // screen saver's state asked and, when it was on, switched off; at
        // the end the flags go back to ES_CONTINUOUS and the saver on.
        std::vector<PowerRequest> expected;
        char awake[32];
        std::snprintf(awake, sizeof awake, "awake %08X", 0x80000001u | (c.displayOn ? 2u : 0u));
        expected.push_back({awake, 0});
        if (c.screensaverOff) expected.push_back({"saver asked", 0});
        if (c.screensaverOff && c.saverActive == 1) expected.push_back({"saver off", 0});
        expected.push_back({"awake 80000000", moves});
        if (c.screensaverOff && c.saverActive == 1) expected.push_back({"saver on", moves});
        EXPECT_EQ(Requests(), expected);
    }
}

}  // namespace
