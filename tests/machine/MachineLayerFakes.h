/*
 * Most back-end commands end in Record, which logs the call and picks its answer; those that
 * return a position fill it through Report first. On the host side, texts and posts collect until
 * the test reads them, and queued events run one at a time as DispatchOneEvent is called. Each
 * class guards its lists with one non-recursive mutex, so no method may hold it while calling
 * another that locks. Values a test may switch during a run are atomics outside that mutex.
 */
#pragma once
// Stand-ins around the machine command layer for its tests: a back end that
// answers from a script and records what it was sent, and a host that
// records what the layer reports and plays the user interface.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/machine/MachineBackEnd.h"
#include "app/machine/MachineCommand.h"
#include "app/machine/MachineHost.h"
#include "app/machine/MachineResults.h"

// Answers every command type with its scripted byte (235 unless set), the
// status with 236, and records each call.  Thread-safe.
class ScriptedBackEnd : public MachineBackEnd {
public:
    // Fields a command does not fill stay 0, and some are borrowed: an arc keeps its radius in x
    // and its quadrant in value, and a feed override keeps its value in speed.
    struct Call {
        int type;
        int32_t x, y, z, speed;
        int value;
    };

    // Drops the answers set per type, so an exception made with Answer must come after this call.
    // A negative answer, like the initial -1, turns the blanket answer off and brings back each
    // command's default.
    void AnswerAll(int answer) {
        std::lock_guard<std::mutex> guard(mutex_);
        all_ = answer;
        answers_.clear();
    }
    void Answer(int type, int answer) {
        std::lock_guard<std::mutex> guard(mutex_);
        answers_[type] = answer;
    }
    void SetPositionReport(int32_t x, int32_t y, int32_t z) {
        std::lock_guard<std::mutex> guard(mutex_);
        report_[0] = x;
        report_[1] = y;
        report_[2] = z;
    }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    // Includes calls that were answered with a scripted failure, since Record logs before it picks
    // the answer.
    int Count(int type) {
        std::lock_guard<std::mutex> guard(mutex_);
        int n = 0;
        for (const Call& call : calls_) n += call.type == type;
        return n;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.clear();
    }
    std::vector<int> Outputs() {
        std::lock_guard<std::mutex> guard(mutex_);
        return outputs_;
    }

    // The script does not reach these three: AnswerAll and Answer leave them alone, and they are
    // read without the mutex, hence the atomics.
    std::atomic<double> firmware{3.0};
    std::atomic<int> inputs{16};
    std::atomic<int> settingsAnswer{CNCRES_OK};

    // Types of the direct operations in the call list.
    static constexpr int kFirmware = 1003, kPwm = 1030, kInputMode = 1031;

    int SetMode(uint8_t) override { return Record(CNCCMD_SET_MODE); }
    int Init(int32_t, int32_t, int32_t) override { return Record(CNCCMD_INIT); }
    int GetStatus(int32_t p[4]) override {
        Report(p);
        return Record(CNCCMD_GET_STATUS, CNCRES_MOTION_DONE);
    }
    int FeedHoldOn() override { return Record(CNCCMD_FEED_HOLD_ON); }
    int FeedHoldOff() override { return Record(CNCCMD_FEED_HOLD_OFF); }
    int StopMotion() override { return Record(CNCCMD_STOP_MOTION); }
    int EmergencyStop() override { return Record(CNCCMD_EMERGENCY_STOP); }
    int SetPosition(int32_t x, int32_t y, int32_t z, int32_t, uint8_t) override {
        return Record(CNCCMD_SET_POSITION, CNCRES_OK, {CNCCMD_SET_POSITION, x, y, z, 0, 0});
    }
    int GetPosition(uint8_t, uint8_t, int32_t p[4]) override {
        Report(p);
        return Record(CNCCMD_GET_POSITION);
    }
    int GetPositionEx(int32_t, int32_t, int32_t p[4]) override {
        Report(p);
        return Record(CNCCMD_GET_POSITION_EX);
    }
    int MoveFeed(int32_t x, int32_t y, int32_t z, int32_t, int32_t speed, int32_t, int32_t p[4]) override {
        Report(p);
        return Record(CNCCMD_MOVE_FEED, CNCRES_OK, {CNCCMD_MOVE_FEED, x, y, z, speed, 0});
    }
    int MoveRapid(int32_t x, int32_t y, int32_t z, int32_t, int32_t speed, int32_t, int32_t p[4]) override {
        Report(p);
        return Record(CNCCMD_MOVE_RAPID, CNCRES_OK, {CNCCMD_MOVE_RAPID, x, y, z, speed, 0});
    }
    int Arc(bool clockwise, int32_t radius, int32_t, int32_t, int32_t, int32_t, int32_t speed, int32_t,
            uint8_t quadrant, int32_t p[4]) override {
        Report(p);
        const int type = clockwise ? CNCCMD_ARC_CW : CNCCMD_ARC_CCW;
        return Record(type, CNCRES_OK, {type, radius, 0, 0, speed, quadrant});
    }
    int Wait(uint8_t, uint8_t, int32_t) override { return Record(CNCCMD_WAIT); }
    int FeedOverride(int32_t value) override {
        return Record(CNCCMD_FEED_OVERRIDE, CNCRES_OK, {CNCCMD_FEED_OVERRIDE, 0, 0, 0, value, 0});
    }
    int Configure(int32_t, int32_t, int32_t, int32_t, int32_t) override { return Record(CNCCMD_CONFIGURE); }
    int MoveAxes(int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t, int32_t p[4]) override {
        Report(p);
        return Record(CNCCMD_MOVE_AXES);
    }
    int SetOutputs(uint8_t outputs) override {
        {
            // The lock ends with this block because Record takes the same mutex; holding it across
            // that call would deadlock.
            std::lock_guard<std::mutex> guard(mutex_);
            outputs_.push_back(outputs);
        }
        return Record(CNCCMD_SET_OUTPUTS, CNCRES_OK, {CNCCMD_SET_OUTPUTS, 0, 0, 0, 0, outputs});
    }
    int Conditional(uint8_t, uint8_t, int32_t, int32_t, int32_t, int32_t, bool) override {
        return Record(CNCCMD_CONDITIONAL);
    }
    int Nop() override { return Record(CNCCMD_NOP); }
    double GetFirmwareVersion() override {
        // Called for the log entry only: the scripted answer is dropped and the version comes from
        // firmware.
        Record(kFirmware);
        return firmware.load();
    }
    int Close() override { return CNCRES_OK; }
    // Like Close and ReadInputs, this does not go through Record, so it never shows up in Calls or
    // Count.
    int ApplySettings(int32_t, int32_t, int32_t, int32_t) override { return settingsAnswer.load(); }
    int SetInputMode(uint8_t mode) override { return Record(kInputMode, CNCRES_OK, {kInputMode, 0, 0, 0, 0, mode}); }
    int ReadInputs() override { return inputs.load(); }
    int SetSpindlePwm(uint8_t pwm, double) override { return Record(kPwm, CNCRES_OK, {kPwm, 0, 0, 0, 0, pwm}); }

private:
    // Picks the answer set for the type, else the blanket one if it is not negative, else
    // fallback. After AnswerAll(0) and then Answer(CNCCMD_NOP, 7), Nop returns 7 and Wait returns
    // 0. The type argument overwrites call.type, so a command with nothing to note can leave call
    // out.
    int Record(int type, int fallback = CNCRES_OK, Call call = {}) {
        std::lock_guard<std::mutex> guard(mutex_);
        call.type = type;
        calls_.push_back(call);
        auto found = answers_.find(type);
        if (found != answers_.end()) return found->second;
        if (all_ >= 0) return all_;
        return fallback;
    }
    // Fills three of the four entries; p[3] keeps what the caller had there. The callers do this
    // before Record, so a position is delivered even when the script answers with a failure.
    void Report(int32_t p[4]) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (int i = 0; i < 3; ++i) p[i] = report_[i];
    }

    std::mutex mutex_;
    int all_ = -1;
    std::map<int, int> answers_;
    int32_t report_[3] = {0, 0, 0};
    std::vector<Call> calls_;
    std::vector<int> outputs_;
};

// Records the layer's texts and reports; plays the GUI thread, its events
// and the Control key.  Thread-safe.
class RecordingHost : public MachineHost {
public:
    void DebugLog(const std::string& text) override {
        std::lock_guard<std::mutex> guard(mutex_);
        debug_ += text;
    }
    void LogConsole(std::string_view text) override {
        std::lock_guard<std::mutex> guard(mutex_);
        console_ += text;
    }
    bool IsGCodeRunning() override { return gcodeRunning.load(); }
    void PostMachineError(int code, int value) override {
        std::lock_guard<std::mutex> guard(mutex_);
        posts_.push_back({code, value});
    }
    // Until MakeGuiThread is called, guiThread_ holds the default id, which matches no running
    // thread, so the answer is false everywhere.
    bool IsGuiThread() override {
        std::lock_guard<std::mutex> guard(mutex_);
        return guiThread_ == std::this_thread::get_id();
    }
    bool DispatchOneEvent() override {
        std::function<void()> event;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (events_.empty()) return false;
            event = std::move(events_.front());
            events_.erase(events_.begin());
        }
        // Runs with the mutex released, because the event may log to this host or post another
        // event, and both take the lock. An event posted from here goes to the back of the queue
        // and waits for a later dispatch.
        event();
        return true;
    }
    bool IsControlKeyDown() override { return controlDown.load(); }

    // The default argument is evaluated at the call, so a bare MakeGuiThread() names the calling
    // thread.
    void MakeGuiThread(std::thread::id id = std::this_thread::get_id()) {
        std::lock_guard<std::mutex> guard(mutex_);
        guiThread_ = id;
    }
    void PostEvent(std::function<void()> event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(std::move(event));
    }
    std::string Debug() {
        std::lock_guard<std::mutex> guard(mutex_);
        return debug_;
    }
    std::string Console() {
        std::lock_guard<std::mutex> guard(mutex_);
        return console_;
    }
    std::vector<std::pair<int, int>> Posts() {
        std::lock_guard<std::mutex> guard(mutex_);
        return posts_;
    }
    // Posts and queued events are kept.
    void ClearTexts() {
        std::lock_guard<std::mutex> guard(mutex_);
        debug_.clear();
        console_.clear();
    }

    std::atomic<bool> gcodeRunning{false};
    std::atomic<bool> controlDown{false};

private:
    std::mutex mutex_;
    std::string debug_, console_;
    std::vector<std::pair<int, int>> posts_;
    std::thread::id guiThread_;
    std::vector<std::function<void()>> events_;
};

// How often a text occurs in another.
inline int Occurrences(const std::string& text, const std::string& piece) {
    int n = 0;
    // Stepping on by one character counts overlapping hits: "aa" occurs twice in "aaa". An empty
    // piece matches at every position and at the end, which gives the length plus one.
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}
