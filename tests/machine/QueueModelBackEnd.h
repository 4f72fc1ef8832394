#pragma once
// A fake controller for measuring and fuzzing the run thread: it answers
// every command at once, keeps the position at the last target, and models
// the controller's queue, which runs movesPerSecond moves a second on the
// steady clock (0: every move runs the moment it is queued).  It counts the
// status reads that found the queue empty while moves had been sent and the
// run was still feeding (starved polls).  The command layer calls it under
// its command lock: one call at a time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "app/machine/MachineBackEnd.h"
#include "app/machine/MachineResults.h"

class QueueModelBackEnd : public MachineBackEnd {
public:
    explicit QueueModelBackEnd(double movesPerSecond = 0) : rate_(movesPerSecond) {}

    int64_t Moves() const { return moves_; }
    int64_t StatusReads() const { return statusReads_; }
    int64_t HighestLevel() const { return highest_; }
    // Set while the run is feeding; an empty queue then counts as starved.
    std::atomic<bool> feeding{false};
    std::atomic<int64_t> starvedPolls{0};

    int SetMode(uint8_t) override { return CNCRES_OK; }
    int Init(int32_t, int32_t, int32_t) override { return CNCRES_OK; }
    int GetStatus(int32_t p[4]) override {
        Report(p);
        ++statusReads_;
        const int64_t level = Level();
        if (level == 0) {
            if (feeding && moves_ > 0) ++starvedPolls;
            return CNCRES_MOTION_DONE;
        }
        return static_cast<int>(std::min<int64_t>(level, CNCRES_LEVEL_MAX));
    }
    int FeedHoldOn() override { return CNCRES_OK; }
    int FeedHoldOff() override { return CNCRES_OK; }
    int StopMotion() override {
        done_ = moves_;
        return CNCRES_OK;
    }
    int EmergencyStop() override { return StopMotion(); }
    int SetPosition(int32_t x, int32_t y, int32_t z, int32_t, uint8_t mask) override {
        if (mask & 1) pos_[0] = x;
        if (mask & 2) pos_[1] = y;
        if (mask & 4) pos_[2] = z;
        return CNCRES_OK;
    }
    int GetPosition(uint8_t, uint8_t, int32_t p[4]) override {
        Report(p);
        return CNCRES_POSITION;
    }
    int GetPositionEx(int32_t, int32_t, int32_t p[4]) override { return GetPosition(0, 0, p); }
    int MoveFeed(int32_t x, int32_t y, int32_t z, int32_t, int32_t, int32_t, int32_t p[4]) override {
        return Queue(x, y, z, p);
    }
    int MoveRapid(int32_t x, int32_t y, int32_t z, int32_t, int32_t, int32_t, int32_t p[4]) override {
        return Queue(x, y, z, p);
    }
    int Arc(bool, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t, int32_t p[4]) override {
        return Queue(pos_[0], pos_[1], pos_[2], p);
    }
    int Wait(uint8_t, uint8_t, int32_t) override { return CNCRES_OK; }
    int FeedOverride(int32_t) override { return CNCRES_OK; }
    int Configure(int32_t, int32_t, int32_t, int32_t, int32_t) override { return CNCRES_OK; }
    int MoveAxes(int32_t x, int32_t y, int32_t z, int32_t, int32_t, uint8_t, int32_t p[4]) override {
        return Queue(x, y, z, p);
    }
    int SetOutputs(uint8_t) override { return CNCRES_OK; }
    int Conditional(uint8_t, uint8_t, int32_t, int32_t, int32_t, int32_t, bool) override { return CNCRES_OK; }
    int Nop() override { return CNCRES_OK; }
    double GetFirmwareVersion() override { return 3.0; }
    int Close() override { return CNCRES_OK; }
    int ApplySettings(int32_t, int32_t, int32_t, int32_t) override { return CNCRES_OK; }
    int SetInputMode(uint8_t) override { return CNCRES_OK; }
    int ReadInputs() override { return 16; }
    int SetSpindlePwm(uint8_t, double) override { return CNCRES_OK; }

private:
    using Steady = std::chrono::steady_clock;

    // Moves queued and not yet run.
    int64_t Level() {
        if (rate_ <= 0) {
            done_ = moves_;
        } else {
            const auto now = Steady::now();
            const double seconds = std::chrono::duration<double>(now - last_).count();
            const auto ran = static_cast<int64_t>(seconds * rate_);
            if (ran > 0) {
                done_ = std::min(moves_, done_ + ran);
                last_ = now;
            }
            if (done_ == moves_) last_ = now;
        }
        return moves_ - done_;
    }
    int Queue(int32_t x, int32_t y, int32_t z, int32_t p[4]) {
        if (Level() >= 230) return CNCRES_BUSY;
        pos_[0] = x, pos_[1] = y, pos_[2] = z;
        ++moves_;
        highest_ = std::max(highest_, moves_ - done_);
        Report(p);
        return CNCRES_OK;
    }
    void Report(int32_t p[4]) const {
        for (int i = 0; i < 3; ++i) p[i] = pos_[i];
    }

    double rate_;
    int64_t moves_ = 0, done_ = 0, statusReads_ = 0, highest_ = 0;
    int32_t pos_[3] = {0, 0, 0};
    Steady::time_point last_ = Steady::now();
};
